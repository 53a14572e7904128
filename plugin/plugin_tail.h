#pragma once

#include <cstdint>

namespace tarvinole::plugin {

class TarvinolePluginInstance;

// The answer for a sound that rings forever (Infinite Freeze).
inline constexpr uint32_t kInfiniteTailSamples = 0xFFFFFFFFu;

// How long the effect keeps sounding after its input stops, in samples at
// the instance's rate: 0.15 s without a tank, else pre-delay plus decay.
// Runs on the host's UI thread while blocks may be processed: it only reads
// atomics (parameters, modulation offsets, the tempo mailbox's value) and the
// rate, which changes only outside processing.
uint32_t tailSamples(const TarvinolePluginInstance& instance);

// The latency the plug-ins report to their hosts: none with Zero-Latency
// Live, else the engine's. Reads atomics only, like the tail.
uint32_t reportedLatencySamples(const TarvinolePluginInstance& instance);

} // namespace tarvinole::plugin
