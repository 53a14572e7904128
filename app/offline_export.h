#pragma once

#include <filesystem>
#include <vector>

namespace tarvinole::plugin {
class TarvinolePluginInstance;
}

namespace tarvinole::app {

// Renders the stem through a copy of the live sound, faster than real time,
// and writes it as a 24-bit WAV: the engine's latency dropped, the reverb
// tail kept, trailing silence trimmed (never into the first 0.1 s after the
// source), 35 ms added back and faded to 0. The copy lives on the heap for
// the call alone, so the live instance and the output thread are untouched
// beyond a brief hold of the preset mutex. False, and nothing written, for an
// empty source, channels of different lengths, an empty result or memory that
// runs short; false from the writer otherwise. UI thread.
bool renderOfflineExport(const plugin::TarvinolePluginInstance& live, const std::vector<float>& left,
                         const std::vector<float>& right, double sampleRate, const std::filesystem::path& path,
                         double& seconds);

} // namespace tarvinole::app
