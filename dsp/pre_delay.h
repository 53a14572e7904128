#pragma once

#include <algorithm>
#include <cstdint>

namespace tarvinole::dsp {

// Pre-delay rings hold 2^18 floats per channel; lengths stay a few samples
// short of the ring so that the interpolated read never meets the writer.
inline constexpr uint32_t kPreDelayRingSize = 262144;
inline constexpr uint32_t kPreDelayRingMask = kPreDelayRingSize - 1;
inline constexpr double kMaxPreDelaySamples = 262140.0;

// Quarter-note beats of a tempo-synced division 1..8 (0 for manual).
double preDelaySyncBeats(int32_t sync);

// Pre-delay length in samples: the tempo-synced division when sync > 0
// (tempo taken within 30..300 bpm, at most 1000 ms), else the manual time.
double preDelayLengthSamples(double preDelayMs, int32_t preDelaySync, double tempoBpm, double sampleRate);

// Fractional read of one channel's ring at `delay` samples behind the slot
// just written; a delay of at most half a sample, or a missing ring, passes
// the input through. Slots older than the last `written` read as silence, so
// that clearing the ring needs no pass over its megabyte on the audio thread.
// Inline, since it runs for both channels every sample.
inline double readPreDelayRing(const float* ring, uint32_t writeIndex, double delay, double input,
                               uint32_t written = kPreDelayRingSize) {
    if (ring == nullptr || !(delay > 0.5)) return input;
    const double d = std::min(delay, kMaxPreDelaySamples);
    const auto whole = static_cast<uint32_t>(d);
    const double fraction = d - static_cast<double>(whole);
    const uint32_t i0 = (writeIndex - whole) & kPreDelayRingMask;
    const uint32_t i1 = (i0 - 1u) & kPreDelayRingMask;
    const double newer = whole < written ? ring[i0] : 0.0;
    const double older = whole + 1u < written ? ring[i1] : 0.0;
    return newer + fraction * (older - newer);
}

// Crossfade state between two pre-delay lengths: jumps longer than 24 samples
// glide by a raised cosine over 20 ms (at least 64 samples) instead of clicking.
struct PreDelayCrossfade {
    double delayA = 0.0;
    double delayB = 0.0;
    double position = 1.0;
    double step = 1.0 / 960.0;

    // Sets the crossfade step for a rate.
    void prepare(double sampleRate);
    // Both lengths become v at once and the crossfade settles.
    void jump(double v);
    bool settled() const { return position >= 1.0; }
    // Retarget rule: only when settled; a change above 24 samples starts a
    // crossfade from delay A to v, a smaller one takes v at once.
    void retarget(double v);
    // Raised-cosine weight of delay B at the current position.
    double weightB() const;
    // Moves the crossfade one sample on; returns true on the sample it ends,
    // when delay A has taken delay B and the caller should ask for the
    // length again through `continueTo`.
    bool advance();
    // After a finished crossfade: starts the next one when v is more than
    // 24 samples from delay A, else leaves the lengths as they are.
    void continueTo(double v);

    static constexpr double kJumpThresholdSamples = 24.0;
    static constexpr double kCrossfadeSeconds = 0.02;
    static constexpr double kMinCrossfadeSamples = 64.0;
};

} // namespace tarvinole::dsp
