#include "plugin/plugin_tail.h"

#include "dsp/pre_delay.h"
#include "plugin/plugin_instance.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::plugin {

namespace {

// Ringing of the circuit and iron alone, without a tank.
constexpr double kPureCircuitTailSeconds = 0.15;
constexpr double kMaxTailSamples = 2000000000.0;
constexpr int32_t kMaxPreDelaySync = 8;
// At a rate of 1000 Hz the engine's pre-delay length in samples is its time
// in ms, so the tail shares the engine's sync divisions and tempo limits.
constexpr double kMillisecondRate = 1000.0;

double roundHalfAway(double value) { return std::round(value); }

} // namespace

uint32_t tailSamples(const TarvinolePluginInstance& instance)
{
    const double freeze = instance.params[kParamFreeze].load(std::memory_order_relaxed)
                          + instance.paramMod[kParamFreeze].load(std::memory_order_relaxed);
    if (std::isfinite(freeze) && roundHalfAway(std::clamp(freeze, 0.0, 1.0)) >= 0.5)
        return kInfiniteTailSamples;

    const double mode = roundHalfAway(instance.param(kParamRoutingMode));
    double seconds = kPureCircuitTailSeconds;
    if (mode != 0.0) {
        const double division = std::clamp(roundHalfAway(instance.param(kParamPreDelaySync)), 0.0,
                                           static_cast<double>(kMaxPreDelaySync));
        double preDelayMs = instance.param(kParamPreDelay);
        if (division >= 1.0)
            preDelayMs = dsp::preDelayLengthSamples(preDelayMs, static_cast<int32_t>(division),
                                                    instance.tempoMailbox.peek<0>(), kMillisecondRate);
        seconds = std::fma(preDelayMs, 0.001, instance.param(kParamDecay));
    }
    const double samples = seconds * instance.sampleRate;
    if (std::isnan(samples))
        return 0;
    return static_cast<uint32_t>(std::clamp(samples, 0.0, kMaxTailSamples));
}

uint32_t reportedLatencySamples(const TarvinolePluginInstance& instance)
{
    if (instance.param(kParamZeroLatency) >= 0.5)
        return 0;
    return static_cast<uint32_t>(std::max(instance.engine.latencySamples(), 0));
}

} // namespace tarvinole::plugin
