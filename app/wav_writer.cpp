/*
 * Turns two float channels into a 24-bit stereo WAV file. writeWav24 checks its arguments, creates
 * the folder, writes the finished header and then converts and writes the frames in chunks, so
 * memory use does not grow with the length. The header carries the final sizes from the start and
 * is not patched later, which is why the frame count must be known beforehand. Each sample is
 * soft-clipped, dithered, rounded and packed low byte first.
 */
#include "app/wav_writer.h"

#include "app/live_input_fifo.h"
#include "plugin/little_endian.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <system_error>
#include <vector>

namespace tarvinole::app {

namespace {

// Leaves room for the 36 header bytes that the 32-bit RIFF size also counts. At 6 bytes a frame
// the limit is 715827840 frames.
constexpr uint64_t kMaxDataBytes = 0xFFFFFF00u;
constexpr uint32_t kMinSampleRate = 8000;
constexpr uint64_t kChunkFrames = 4096;
constexpr float kFullScale24 = 8388607.0f;
constexpr long kMaxSample24 = 8388607;
constexpr uint32_t kDitherSeed = 0x9E3779B9u;
// 65537 / 2^55: a 16-bit step of the generator stays below one 24-bit step.
constexpr float kDitherScale = 1.8190172e-12f;

// The linear congruential generator of the dither; each step yields 16 bits.
class DitherSource {
public:
    float next() {
        state_ = 1664525u * state_ + 1013904223u;
        // Takes bits 8 to 23, because the lowest bits of such a generator repeat after very short
        // periods.
        return static_cast<float>((state_ >> 8) & 0xFFFFu) * kDitherScale;
    }

private:
    uint32_t state_ = kDitherSeed;
};

void writeU16(uint8_t* out, size_t offset, uint16_t value) {
    out[offset] = static_cast<uint8_t>(value);
    out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

std::array<uint8_t, kWavHeaderBytes> makeHeader(uint64_t frames, uint32_t sampleRate) {
    const auto dataBytes = static_cast<uint32_t>(frames * kWavBytesPerFrame);
    std::array<uint8_t, kWavHeaderBytes> header{};
    std::copy_n("RIFF", 4, header.begin());
    uint8_t* out = header.data();
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    plugin::writeU32(out, 4, 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, header.begin() + 8);
    plugin::writeU32(out, 16, 16);
    writeU16(out, 20, 1);
    writeU16(out, 22, 2);
    plugin::writeU32(out, 24, sampleRate);
    // Bytes per second: 6 * 48000 = 288000.
    plugin::writeU32(out, 28, static_cast<uint32_t>(kWavBytesPerFrame) * sampleRate);
    writeU16(out, 32, static_cast<uint16_t>(kWavBytesPerFrame));
    writeU16(out, 34, 24);
    std::copy_n("data", 4, header.begin() + 36);
    plugin::writeU32(out, 40, dataBytes);
    return header;
}

void put24(uint8_t* at, float sample, float ditherA, float ditherB) {
    // The difference of two uniform values is triangular, centred on zero and less than one 24-bit
    // step either way.
    const float dither = ditherA - ditherB;
    long value = std::lroundf((softClipInput(sample) + dither) * kFullScale24);
    // Dither is added after the soft clip and can push a sample past full scale, where the packed
    // 24 bits would wrap to the opposite sign.
    value = std::clamp(value, -kMaxSample24, kMaxSample24);
    // The unsigned cast keeps the two's complement bits, so -1 is stored as FF FF FF.
    const auto bits = static_cast<uint32_t>(value);
    at[0] = static_cast<uint8_t>(bits);
    at[1] = static_cast<uint8_t>(bits >> 8);
    at[2] = static_cast<uint8_t>(bits >> 16);
}

} // namespace

bool writeWav24(const std::filesystem::path& path, const float* left, const float* right, uint64_t frames,
                uint32_t sampleRate) {
    if (left == nullptr || right == nullptr || frames == 0 || sampleRate < kMinSampleRate) {
        return false;
    }
    // Dividing the limit avoids an overflow in frames * 6 and ensures that the 32-bit cast in
    // makeHeader loses nothing.
    if (frames > kMaxDataBytes / kWavBytesPerFrame) {
        return false;
    }
    if (path.has_parent_path()) {
        std::error_code ignored;
        // A failure here is not reported by itself; it shows when the file cannot be opened.
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return false;
    }
    const auto header = makeHeader(frames, sampleRate);
    if (!file.write(reinterpret_cast<const char*>(header.data()), header.size())) {
        return false;
    }
    DitherSource dither;
    std::vector<uint8_t> chunk(kChunkFrames * kWavBytesPerFrame);
    for (uint64_t start = 0; start < frames; start += kChunkFrames) {
        // The last chunk may be shorter: 10000 frames are written as 4096, 4096 and 1808.
        const uint64_t count = std::min(kChunkFrames, frames - start);
        for (uint64_t i = 0; i < count; ++i) {
            // Drawn into named values because the evaluation order of function arguments is
            // unspecified, and equal input has to give equal files.
            const float r1 = dither.next();
            const float r2 = dither.next();
            const float r3 = dither.next();
            const float r4 = dither.next();
            uint8_t* frame = &chunk[i * kWavBytesPerFrame];
            put24(frame, left[start + i], r1, r2);
            put24(frame + 3, right[start + i], r3, r4);
        }
        if (!file.write(reinterpret_cast<const char*>(chunk.data()),
                        static_cast<std::streamsize>(count * kWavBytesPerFrame))) {
            return false;
        }
    }
    // Pushes out buffered bytes, so that a late write error still reaches the result.
    file.flush();
    return file.good();
}

} // namespace tarvinole::app
