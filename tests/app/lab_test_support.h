#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvinole::app::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::wstring& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A 24-bit stereo WAV as writeWav24 leaves it, samples scaled back to +-1.
struct Wav24 {
    uint32_t sampleRate = 0;
    std::vector<float> left;
    std::vector<float> right;
};
// False when the header is not the writer's 44-byte form or the size disagrees.
bool readWav24(const std::filesystem::path& path, Wav24& out);

// Root-mean-square level in dB of a stretch of samples.
double rmsDb(const float* samples, size_t count);
// Ungated loudness in LUFS of a 48 kHz stereo stretch (the K-weighting of
// ITU-R BS.1770 with its published 48 kHz coefficients).
double loudnessLufs(const float* left, const float* right, size_t count);
// Amplitude of the component at `hz` (Goertzel over the whole stretch).
double toneAmplitude(const float* samples, size_t count, double hz, double rate);

} // namespace tarvinole::app::test
