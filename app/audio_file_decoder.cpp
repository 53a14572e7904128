/*
 * Turns an audio file into two float vectors at a wanted rate, using a Media Foundation source
 * reader. The reader is told to deliver float samples, its resulting channel count and rate are
 * read back, and samples are then pulled one by one, with their frames appended to a left and a
 * right vector of equal length. If the rates differ, both vectors go through linear interpolation.
 * The work happens in local vectors that are moved to the caller's outputs at the very end, so a
 * failure on the way leaves those outputs as they were.
 */
#include "app/audio_file_decoder.h"

#include "ui/win/com_ptr.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

namespace tarvinole::app {

namespace {

using ui::ComPtr;

constexpr DWORD kFirstAudioStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
constexpr uint32_t kDefaultChannels = 2;
constexpr uint32_t kDefaultRate = 48000;
constexpr uint32_t kMinRate = 8000;
// Length cap, counted at the stream's own rate: 90 s at 48000 Hz is 4,320,000 frames per channel.
constexpr uint64_t kMaxSeconds = 90;
constexpr uint64_t kReservedSeconds = 12;
// The reservation follows the claimed rate only up to the highest rate the
// effect runs at, so a header that claims an absurd rate cannot ask for
// gigabytes before a single sample has arrived.
constexpr uint64_t kMaxReservedRate = 384000;
// Shortest decode that is accepted, and also the shortest result resampleLinear produces.
constexpr size_t kMinFrames = 64;
constexpr double kMinTargetRate = 8000.0;
constexpr uint32_t kExponentMask = 0x7F800000u;

// An exponent field of all ones marks infinity or NaN in a 32-bit IEEE float, so one mask test
// catches both.
float finiteOrZero(float x) {
    return (std::bit_cast<uint32_t>(x) & kExponentMask) == kExponentMask ? 0.0f : x;
}

struct StreamFormat {
    uint32_t channels = kDefaultChannels;
    uint32_t rate = kDefaultRate;
};

// Falls back to the defaults for whatever the reader does not report. The channel count is at
// least 1 and the rate at least 8000, so later divisions by them cannot hit zero.
StreamFormat readStreamFormat(IMFSourceReader* reader) {
    StreamFormat format;
    ComPtr<IMFMediaType> current;
    if (FAILED(reader->GetCurrentMediaType(kFirstAudioStream, current.put())) || !current) {
        return format;
    }
    UINT32 value = 0;
    if (SUCCEEDED(current->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &value))) {
        format.channels = std::max<uint32_t>(value, 1);
    }
    if (SUCCEEDED(current->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &value))) {
        format.rate = value < kMinRate + 1 ? kMinRate : value;
    }
    return format;
}

// Appends the whole frames of one locked buffer until the cap is reached.
void appendFrames(const float* samples, size_t frames, uint32_t channels, uint64_t cap, std::vector<float>& left,
                  std::vector<float>& right) {
    // Mono reads channel 0 twice; with more than two channels, those after the second are dropped.
    const size_t secondChannel = channels >= 2 ? 1 : 0;
    for (size_t i = 0; i < frames && left.size() < cap; ++i) {
        const float* frame = samples + i * channels;
        left.push_back(finiteOrZero(frame[0]));
        right.push_back(finiteOrZero(frame[secondChannel]));
    }
}

// Holds a media buffer locked for reading and unlocks it on every way out.
class LockedBuffer {
public:
    explicit LockedBuffer(IMFMediaBuffer* buffer) : buffer_(buffer) {
        locked_ = SUCCEEDED(buffer_->Lock(&bytes_, nullptr, &length_));
    }
    LockedBuffer(const LockedBuffer&) = delete;
    LockedBuffer& operator=(const LockedBuffer&) = delete;
    ~LockedBuffer() {
        if (locked_) buffer_->Unlock();
    }
    bool locked() const { return locked_; }
    const float* samples() const { return reinterpret_cast<const float*>(bytes_); }
    size_t bytes() const { return length_; }

private:
    // Not owned: the buffer has to outlive this object, as it does in appendSample, where the
    // ComPtr is declared first and so released last.
    IMFMediaBuffer* buffer_;
    BYTE* bytes_ = nullptr;
    DWORD length_ = 0;
    bool locked_ = false;
};

// Copies the whole frames of one sample.
void appendSample(IMFSample* sample, uint32_t channels, uint64_t cap, std::vector<float>& left,
                  std::vector<float>& right) {
    ComPtr<IMFMediaBuffer> buffer;
    // A sample that cannot be made contiguous is skipped, and reading goes on with the next one.
    if (FAILED(sample->ConvertToContiguousBuffer(buffer.put())) || !buffer) {
        return;
    }
    const LockedBuffer locked(buffer.get());
    if (locked.locked()) {
        // The length is in bytes: stereo float uses 8 per frame, so 4100 bytes give 512 frames and
        // the last 4 are ignored.
        appendFrames(locked.samples(), locked.bytes() / (sizeof(float) * channels), channels, cap, left, right);
    }
}

// Reads the whole stream at its own rate; throws std::bad_alloc when memory runs short.
bool readAllFrames(IMFSourceReader* reader, const StreamFormat& format, std::vector<float>& left,
                   std::vector<float>& right) {
    const uint64_t cap = kMaxSeconds * format.rate;
    const uint64_t reserve = kReservedSeconds * std::min<uint64_t>(format.rate, kMaxReservedRate);
    left.reserve(reserve);
    right.reserve(reserve);
    while (left.size() < cap) {
        DWORD flags = 0;
        ComPtr<IMFSample> sample;
        // A read error ends the loop like the end of the stream does; what was decoded so far is
        // kept if it reaches kMinFrames.
        if (FAILED(reader->ReadSample(kFirstAudioStream, 0, nullptr, &flags, nullptr, sample.put()))) {
            break;
        }
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM) {
            break;
        }
        // A successful read may carry no sample, for example at a gap in the stream, so this is
        // not taken as the end.
        if (!sample) {
            continue;
        }
        appendSample(sample.get(), format.channels, cap, left, right);
    }
    return left.size() >= kMinFrames;
}

// Steps through the input at sourceRate / rate. From 44100 to 48000 Hz the step is 0.91875, so
// output 1 lies 0.91875 of the way from input 0 to input 1. The input must not be empty, since
// frames - 1 would wrap around.
void resampleLinear(const std::vector<float>& in, double sourceRate, double targetRate, std::vector<float>& out) {
    const size_t frames = in.size();
    const double rate = std::max(targetRate, kMinTargetRate);
    const auto count = static_cast<size_t>(
        std::max<long long>(std::llround(static_cast<double>(frames) * rate / sourceRate), kMinFrames));
    const double step = sourceRate / rate;
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const double p = static_cast<double>(i) * step;
        const size_t k = std::min(static_cast<size_t>(p), frames - 1);
        // At the end both indices stop at the last frame, so their difference is 0 and that frame
        // is held.
        const size_t k2 = std::min(k + 1, frames - 1);
        const auto fraction = static_cast<float>(p - static_cast<double>(k));
        out[i] = in[k] + fraction * (in[k2] - in[k]);
    }
}

} // namespace

bool decodeAudioFile(const std::filesystem::path& path, double targetRate, std::vector<float>& left,
                     std::vector<float>& right) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    ComPtr<IMFSourceReader> reader;
    if (FAILED(MFCreateSourceReaderFromURL(path.c_str(), nullptr, reader.put())) || !reader) {
        return false;
    }
    ComPtr<IMFMediaType> floatType;
    if (FAILED(MFCreateMediaType(floatType.put())) ||
        FAILED(floatType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) ||
        FAILED(floatType->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Float)) ||
        FAILED(reader->SetCurrentMediaType(kFirstAudioStream, nullptr, floatType.get()))) {
        return false;
    }
    // Read after the float type is set, so that it describes the samples ReadSample will deliver.
    const StreamFormat format = readStreamFormat(reader.get());
    try {
        std::vector<float> decodedLeft;
        std::vector<float> decodedRight;
        if (!readAllFrames(reader.get(), format, decodedLeft, decodedRight)) {
            return false;
        }
        reader.reset();
        const auto sourceRate = static_cast<double>(format.rate);
        if (std::fabs(sourceRate - targetRate) < 1.0) {
            left = std::move(decodedLeft);
            right = std::move(decodedRight);
            return true;
        }
        std::vector<float> resampledLeft;
        std::vector<float> resampledRight;
        // Both channels have the same length and so get the same output count.
        resampleLinear(decodedLeft, sourceRate, targetRate, resampledLeft);
        resampleLinear(decodedRight, sourceRate, targetRate, resampledRight);
        left = std::move(resampledLeft);
        right = std::move(resampledRight);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        // The vectors throw this when a requested size exceeds what they can ever hold.
        return false;
    }
}

} // namespace tarvinole::app
