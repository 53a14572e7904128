#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvinole::app {

// Captured input on its way from the capture thread to the renderer.
//
// One writer (the capture thread) and one reader (the thread that renders).
// The writer stores samples, then publishes writeCount with release order; the
// reader copies samples, then publishes readCount with release order; each
// loads the other's counter with acquire order. The counters only grow; frame
// n lives at index n mod kFrames, and the ring holds at most kFrames - 1.
struct LiveInputFifo {
    static constexpr uint64_t kFrames = 32768;
    static constexpr uint64_t kMask = kFrames - 1;
    static constexpr uint64_t kMaxHeld = kFrames - 1;

    alignas(32) std::array<float, kFrames> left{};
    alignas(32) std::array<float, kFrames> right{};
    std::atomic<uint64_t> writeCount{0};
    std::atomic<uint64_t> readCount{0};

    // Capture thread: soft-clips and stores frames in order until the ring is
    // full; the rest are dropped. Returns the frames stored.
    uint64_t push(const float* inLeft, const float* inRight, uint64_t count);
    // Rendering thread: up to count frames; the rest of both destinations is zeroed.
    uint64_t read(float* outLeft, float* outRight, uint64_t count);
    // Only while neither thread runs (before the capture device opens).
    void resetCounters();
};

// A gentle knee just below full scale for captured samples (and the WAV
// writer): transparent up to 0.99655, never above 0.99988 in magnitude;
// infinity and not-a-number become 0.
float softClipInput(float x);

} // namespace tarvinole::app
