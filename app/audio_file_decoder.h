#pragma once

#include <filesystem>
#include <vector>

namespace tarvinole::app {

// Decodes any file Media Foundation reads (WAV, MP3, M4A, FLAC) to two float
// channels at the target rate: the first 90 seconds, a mono file filling both
// channels, non-finite samples stored as 0, linear resampling when the rates
// differ by 1 Hz or more. False, and both outputs untouched, for a missing or
// non-regular path, an unreadable file, fewer than 64 frames, or memory that
// runs short; UI thread, with Media Foundation started.
bool decodeAudioFile(const std::filesystem::path& path, double targetRate, std::vector<float>& left,
                     std::vector<float>& right);

} // namespace tarvinole::app
