#include "plugin/plugin_instance.h"
#include "plugin/state_blob.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using tarvinole::plugin::TarvinolePluginInstance;
namespace plugin = tarvinole::plugin;

constexpr int32_t kFrames = 64;
constexpr double kRate = 48000.0;
// Steady blocks between two events, so that each event meets a settled engine.
constexpr int32_t kSettleBlocks = 6;

enum class Event {
    Parameter,
    Routing,
    Circuit,
    FactoryPreset,
    State,
    Undo,
    AbSwitch,
    Crash,
    Strike,
    TankPoints,
    Freeze,
};

const char* eventName(Event e) {
    switch (e) {
    case Event::Parameter: return "parameter (decay)";
    case Event::Routing: return "routing mode";
    case Event::Circuit: return "circuit";
    case Event::FactoryPreset: return "factory preset";
    case Event::State: return "host state";
    case Event::Undo: return "undo / redo";
    case Event::AbSwitch: return "A/B";
    case Event::Crash: return "crash";
    case Event::Strike: return "strike";
    case Event::TankPoints: return "tank points";
    case Event::Freeze: return "freeze";
    }
    return "";
}

// What the UI thread or the host does for the n-th event of a kind; the
// instance takes it at the start of the next block.
class EventSource {
public:
    // Host states, undo steps and A/B slots all move between the default
    // plate sound and a spring on the diode circuit, so that each crosses
    // both a layout and a circuit switch.
    explicit EventSource(TarvinolePluginInstance& instance) : instance_(instance) {
        writeStateBlob(instance_, stateA_.data());
        instance_.setParam(plugin::kParamRoutingMode, 1.0);
        instance_.setParam(plugin::kParamCircuit, 2.0);
        instance_.setParam(plugin::kParamDecay, 6.0);
        writeStateBlob(instance_, stateB_.data());
        instance_.setState(stateA_.data(), stateA_.size());
        instance_.pushUndoSnapshot();
        instance_.copyLiveToInactiveAbSlot();
        instance_.setParam(plugin::kParamRoutingMode, 1.0);
        instance_.setParam(plugin::kParamCircuit, 2.0);
    }

    void fire(Event e, int64_t n) {
        const bool odd = (n & 1) != 0;
        switch (e) {
        case Event::Parameter: instance_.setParam(plugin::kParamDecay, odd ? 2.0 : 5.0); break;
        case Event::Routing: instance_.setParam(plugin::kParamRoutingMode, static_cast<double>(n % 3)); break;
        case Event::Circuit: instance_.setParam(plugin::kParamCircuit, static_cast<double>(n % 3)); break;
        case Event::FactoryPreset:
            instance_.loadFactoryPreset(static_cast<int32_t>(n % plugin::kFactoryPresetCount), false);
            break;
        case Event::State:
            if (odd) instance_.setState(stateB_.data(), stateB_.size());
            else instance_.setState(stateA_.data(), stateA_.size());
            break;
        case Event::Undo:
            if (odd) instance_.redo();
            else instance_.undo();
            break;
        case Event::AbSwitch: instance_.toggleAbSlot(); break;
        case Event::Crash: instance_.crashMailbox.post(1.5f); break;
        case Event::Strike: instance_.strikeMailbox.post(odd ? 0.3f : 0.7f, odd ? 0.6f : 0.2f, 2.0f); break;
        case Event::TankPoints:
            if (odd) instance_.tankPositionMailbox.post(0.2f, 0.8f, 0.75f, 0.25f);
            else instance_.tankPositionMailbox.post(0.68f, 0.34f, 0.32f, 0.71f);
            break;
        case Event::Freeze: instance_.setParam(plugin::kParamFreeze, odd ? 1.0 : 0.0); break;
        }
    }

private:
    TarvinolePluginInstance& instance_;
    std::array<uint8_t, 480> stateA_{};
    std::array<uint8_t, 480> stateB_{};
};

// The first 64-frame block after one event against a steady block of the same
// sound, at 48 kHz on noise. The timed value is the event block; the counter
// "vs_steady" divides its mean by the mean steady block measured beside it, and
// "worst_vs_steady" is the slowest event block over the mean steady block.
void blockAfterEvent(benchmark::State& state) {
    const auto event = static_cast<Event>(state.range(0));
    auto instance = std::make_unique<TarvinolePluginInstance>();
    instance->setSampleRate(kRate);
    EventSource source(*instance);

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        inL[i] = dist(rng);
        inR[i] = dist(rng);
    }
    auto block = [&] {
        instance->process(inL.data(), inR.data(), outL.data(), outR.data(), 2, 2, kFrames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    };
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    for (int32_t warm = 0; warm < 200; ++warm) block();

    double steadyTotal = 0.0;
    int64_t steadyCount = 0;
    double eventTotal = 0.0;
    double worst = 0.0;
    int64_t n = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kSettleBlocks; ++i) {
            const auto t0 = Clock::now();
            block();
            const auto t1 = Clock::now();
            // The block just before the event is the steady reference.
            if (i == kSettleBlocks - 1) {
                steadyTotal += seconds(t0, t1);
                ++steadyCount;
            }
        }
        source.fire(event, n++);
        const auto t0 = Clock::now();
        block();
        const auto t1 = Clock::now();
        const double t = seconds(t0, t1);
        eventTotal += t;
        worst = std::max(worst, t);
        state.SetIterationTime(t);
    }
    const double steady = steadyTotal / static_cast<double>(std::max<int64_t>(steadyCount, 1));
    state.counters["steady_us"] = steady * 1e6;
    state.counters["vs_steady"] = eventTotal / static_cast<double>(std::max<int64_t>(n, 1)) / steady;
    state.counters["worst_vs_steady"] = worst / steady;
    state.SetLabel(eventName(event));
}

BENCHMARK(blockAfterEvent)
    ->DenseRange(static_cast<int>(Event::Parameter), static_cast<int>(Event::Freeze))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
