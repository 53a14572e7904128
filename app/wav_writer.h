#pragma once

#include <cstdint>
#include <filesystem>

namespace tarvinole::app {

// 24-bit stereo PCM WAV: a 44-byte header and 6 bytes a frame, nothing else.
inline constexpr uint64_t kWavHeaderBytes = 44;
inline constexpr uint64_t kWavBytesPerFrame = 6;

// Writes the two channels soft-clipped and with triangular dither. The dither
// generator starts afresh on every call, so equal input gives equal files.
// False for missing channels, no frames, a rate under 8000 Hz, more data than
// a RIFF size can hold, a path that cannot be opened or a failed write (a
// partly written file then stays on disk).
bool writeWav24(const std::filesystem::path& path, const float* left, const float* right, uint64_t frames,
                uint32_t sampleRate);

} // namespace tarvinole::app
