/*
 * Sets up what the application tests share: Media Foundation and COM for the whole run, throwaway
 * folders on disk, and measurements on rendered audio. A WAV is read whole through readFileBytes,
 * checked against one fixed header layout, then split into two float channels that the level,
 * loudness and tone functions can measure. Those functions keep no state between calls.
 */
#include "tests/app/lab_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <system_error>

#include <windows.h>
#include <mfapi.h>

namespace tarvinole::app::test {

namespace {

// Media Foundation and COM for the whole test program, as the program starts them.
class MediaFoundationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        MFStartup(MF_VERSION, MFSTARTUP_FULL);
    }
    void TearDown() override {
        // Shutdown mirrors SetUp in reverse, as Media Foundation was started on top of COM.
        MFShutdown();
        CoUninitialize();
    }
};

// Registered during static initialisation, so it is in place before the tests run; GoogleTest owns
// the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MediaFoundationEnvironment);

uint32_t readU32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Little-endian, with the sign taken from bit 23: bytes FF FF FF give 16777215 - 16777216 = -1.
// Positive full scale 0x7FFFFF becomes exactly 1.0.
float read24(const uint8_t* at) {
    int32_t value = at[0] | (at[1] << 8) | (at[2] << 16);
    if (value & 0x800000) value -= 0x1000000;
    return static_cast<float>(value) / 8388607.0f;
}

} // namespace

TempFolder::TempFolder() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            (L"kestrivaune_lab_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(seed()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a file that is still open from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty vector, which readWav24 then refuses by its size.
std::vector<uint8_t> readFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool readWav24(const std::filesystem::path& path, Wav24& out) {
    const std::vector<uint8_t> bytes = readFileBytes(path);
    // The size test comes first because the tag comparisons and readU32 index the header
    // unchecked. On failure `out` is left untouched.
    if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 16) != "WAVEfmt " ||
        std::string(bytes.begin() + 36, bytes.begin() + 40) != "data") {
        return false;
    }
    const uint32_t dataBytes = readU32(bytes, 40);
    // A frame is two 3-byte samples, so one second at 48 kHz is 288000 data bytes in a file of
    // 288044.
    if (dataBytes % 6 != 0 || bytes.size() != 44 + static_cast<size_t>(dataBytes)) {
        return false;
    }
    out.sampleRate = readU32(bytes, 24);
    const size_t frames = dataBytes / 6;
    out.left.resize(frames);
    out.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        out.left[i] = read24(&bytes[44 + 6 * i]);
        out.right[i] = read24(&bytes[44 + 6 * i + 3]);
    }
    return true;
}

double rmsDb(const float* samples, size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    // Ten times the log of the mean square equals twenty times the log of the RMS. The 1e-30 floor
    // makes silence or an empty stretch -300 dB.
    return 10.0 * std::log10(std::max(sum / std::max<size_t>(count, 1), 1e-30));
}

double loudnessLufs(const float* left, const float* right, size_t count) {
    struct Biquad {
        double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
        double run(double x) {
            const double y = b0 * x + z1;
            // The order matters: z1 must take the old z2 before the next line replaces it.
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    double sum = 0.0;
    for (const float* channel : {left, right}) {
        // The filters are built anew for each channel, so the left channel's state does not leak
        // into the right.
        Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
        Biquad highPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
        double energy = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const double y = highPass.run(shelf.run(channel[i]));
            energy += y * y;
        }
        sum += energy / static_cast<double>(std::max<size_t>(count, 1));
    }
    return -0.691 + 10.0 * std::log10(std::max(sum, 1e-30));
}

// Correlates the samples with a cosine and a sine and scales by 2 / count. It is exact when the
// stretch holds whole cycles: a 440 Hz sine of amplitude 0.5 over 48000 samples at 48 kHz sums to
// 12000 and gives 0.5. The count must be above zero.
double toneAmplitude(const float* samples, size_t count, double hz, double rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double re = 0.0;
    double im = 0.0;
    for (size_t i = 0; i < count; ++i) {
        re += samples[i] * std::cos(w * static_cast<double>(i));
        im -= samples[i] * std::sin(w * static_cast<double>(i));
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(count);
}

} // namespace tarvinole::app::test
