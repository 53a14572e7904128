/*
 * Bounces a stem by copying the live instance's state into a second instance and running the
 * source, then silence, through it in fixed blocks. The silence lasts for the latency plus a tail
 * length read from the copied parameters. The output is then treated as one long buffer in which
 * start, floor and end mark the part to keep, and only that part is faded and handed to the WAV
 * writer.
 */
#include "app/offline_export.h"

#include "app/wav_writer.h"
#include "plugin/param_table.h"
#include "plugin/plugin_instance.h"
#include "plugin/state_blob.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>

namespace tarvinole::app {

namespace {

using plugin::TarvinolePluginInstance;

constexpr double kMinRate = 8000.0;
constexpr double kDefaultRate = 48000.0;
constexpr int32_t kBlockFrames = 512;
constexpr double kPureCircuitTailSeconds = 0.15;
constexpr double kFrozenTailSeconds = 4.0;
constexpr double kDecayTailFactor = 1.15;
constexpr double kMinTailSeconds = 0.5;
constexpr double kMaxTailSeconds = 10.0;
constexpr double kKeptAfterSourceSeconds = 0.1;
constexpr double kFadeSeconds = 0.035;
constexpr float kSilenceLevel = 1.25e-4f;

// The cases are tested in order, so routing mode 0 gives the short tail even with freeze on.
// Otherwise a decay of 2 and a pre-delay of 40 give 1.15 * 2 + 0.04 = 2.34 s.
double tailSeconds(const TarvinolePluginInstance& instance) {
    if (std::lround(instance.param(plugin::kParamRoutingMode)) == 0) {
        return kPureCircuitTailSeconds;
    }
    if (instance.param(plugin::kParamFreeze) >= 0.5) {
        return kFrozenTailSeconds;
    }
    const double tail = kDecayTailFactor * instance.param(plugin::kParamDecay) +
                        0.001 * instance.param(plugin::kParamPreDelay);
    // The upper bound also limits how much memory a long decay can ask for.
    return std::clamp(tail, kMinTailSeconds, kMaxTailSeconds);
}

// Both inputs must have equal length, and so must both outputs, as only the left ones are
// measured. The last block may be shorter than 512 frames.
void renderThrough(TarvinolePluginInstance& instance, const std::vector<float>& left, const std::vector<float>& right,
                   std::vector<float>& outLeft, std::vector<float>& outRight) {
    const size_t sourceFrames = left.size();
    const size_t total = outLeft.size();
    std::array<float, kBlockFrames> inLeft{};
    std::array<float, kBlockFrames> inRight{};
    for (size_t start = 0; start < total; start += kBlockFrames) {
        const size_t count = std::min<size_t>(kBlockFrames, total - start);
        for (size_t i = 0; i < count; ++i) {
            const size_t frame = start + i;
            inLeft[i] = frame < sourceFrames ? left[frame] : 0.0f;
            inRight[i] = frame < sourceFrames ? right[frame] : 0.0f;
        }
        instance.process(inLeft.data(), inRight.data(), outLeft.data() + start, outRight.data() + start, 2, 2,
                         static_cast<int32_t>(count));
    }
}

// End of the audible part: trailing frames at or below the silence level go,
// but never below `floor`.
size_t trimmedEnd(const std::vector<float>& left, const std::vector<float>& right, size_t floor) {
    // A frame goes only if both channels are at or below the level, about -78 dB of full scale, so
    // a sound in one channel keeps both.
    size_t end = left.size();
    while (end > floor && std::max(std::fabs(left[end - 1]), std::fabs(right[end - 1])) <= kSilenceLevel) {
        --end;
    }
    return end;
}

void fadeOut(std::vector<float>& left, std::vector<float>& right, size_t start, size_t length, size_t fadeFrames) {
    // The quarter limit keeps a short result from being mostly fade. When it gives 0 the loop does
    // not run, so the division by m is never reached.
    const size_t m = std::min(fadeFrames, length / 4);
    for (size_t i = 0; i < m; ++i) {
        const auto gain = static_cast<float>(0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(i) /
                                                                     static_cast<double>(m))));
        // Works backwards from the last frame, which gets gain 0; halfway through the fade the
        // gain is 0.5.
        const size_t frame = start + length - 1 - i;
        left[frame] *= gain;
        right[frame] *= gain;
    }
}

} // namespace

bool renderOfflineExport(const TarvinolePluginInstance& live, const std::vector<float>& left,
                         const std::vector<float>& right, double sampleRate, const std::filesystem::path& path,
                         double& seconds) {
    if (left.empty() || right.size() != left.size()) {
        return false;
    }
    std::array<uint8_t, plugin::kStateBlobSize> state{};
    plugin::writeStateBlob(live, state.data());
    // A rate below 8000, or one that is not a number, becomes 48000.
    const double rate = sampleRate >= kMinRate ? sampleRate : kDefaultRate;
    try {
        // The instance embeds a whole engine: the heap, aligned as its type asks.
        auto instance = std::make_unique<TarvinolePluginInstance>();
        instance->setState(state.data(), state.size());
        instance->setSampleRate(rate);

        // Negative latency is raised to 0 before the cast, which would otherwise turn it into a
        // huge size.
        const size_t latency =
            instance->param(plugin::kParamZeroLatency) >= 0.5
                ? 0
                : static_cast<size_t>(std::max(instance->engine.latencySamples(), 0));
        const auto tail = static_cast<size_t>(std::lround(rate * tailSeconds(*instance)));
        const size_t sourceFrames = left.size();
        const size_t total = sourceFrames + latency + tail;
        std::vector<float> outLeft(total, 0.0f);
        std::vector<float> outRight(total, 0.0f);
        renderThrough(*instance, left, right, outLeft, outRight);
        // Frees the engine before trimming and writing, which need only the buffers.
        instance.reset();

        const size_t start = std::min(latency, total - 1);
        // At 48000 Hz, with 48000 source frames and a latency of 100, the floor is 100 + 48000 +
        // 4800 = 52900.
        const size_t floor =
            std::min(start + sourceFrames + static_cast<size_t>(kKeptAfterSourceSeconds * rate), total);
        const auto fadeFrames = static_cast<size_t>(kFadeSeconds * rate);
        // The fade gets its own frames after the trimmed end, so it falls on near-silence unless
        // the buffer ends first.
        const size_t end = std::min(trimmedEnd(outLeft, outRight, floor) + fadeFrames, total);
        const size_t length = end > start ? end - start : 0;
        if (length == 0) {
            return false;
        }
        fadeOut(outLeft, outRight, start, length, fadeFrames);
        // Set before the write, so it changes even when the writer returns false.
        seconds = static_cast<double>(length) / rate;
        return writeWav24(path, outLeft.data() + start, outRight.data() + start, length,
                          static_cast<uint32_t>(std::lround(rate)));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace tarvinole::app
