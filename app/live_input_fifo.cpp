/*
 * Moves captured audio through a ring, limiting each sample on the way in. Push and read each
 * advance only their own counter and use the other's to learn how much room or data exists.
 */
#include "app/live_input_fifo.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tarvinole::app {

namespace {

constexpr float kKnee = 0.99655f;
constexpr float kKneeRange = 0.00333f;
// 1 / kKneeRange, so that the knee keeps the slope of 1 where it starts.
constexpr float kKneeSlope = 300.3003f;
constexpr uint32_t kExponentMask = 0x7F800000u;

} // namespace

float softClipInput(float x) {
    // All exponent bits set means infinity or not-a-number.
    if ((std::bit_cast<uint32_t>(x) & kExponentMask) == kExponentMask) {
        return 0.0f;
    }
    const float a = std::fabs(x);
    if (a <= kKnee) {
        return x;
    }
    // Tanh stays within 1, so the sum cannot pass 0.99988; an input of 1.0 gives about 0.99914.
    const float clipped = std::fma(kKneeRange, std::tanh((a - kKnee) * kKneeSlope), kKnee);
    return std::copysign(clipped, x);
}

uint64_t LiveInputFifo::push(const float* inLeft, const float* inRight, uint64_t count) {
    uint64_t written = writeCount.load(std::memory_order_relaxed);
    const uint64_t consumed = readCount.load(std::memory_order_acquire);
    // With 40000 written and 10000 consumed, 30000 are held and 2767 fit.
    const uint64_t room = kMaxHeld - std::min(kMaxHeld, written - consumed);
    const uint64_t n = std::min(room, count);
    for (uint64_t i = 0; i < n; ++i) {
        left[written & kMask] = softClipInput(inLeft[i]);
        right[written & kMask] = softClipInput(inRight[i]);
        ++written;
    }
    // Publishing after the copies keeps the reader from seeing unfilled frames.
    writeCount.store(written, std::memory_order_release);
    return n;
}

uint64_t LiveInputFifo::read(float* outLeft, float* outRight, uint64_t count) {
    uint64_t position = readCount.load(std::memory_order_relaxed);
    const uint64_t available = writeCount.load(std::memory_order_acquire) - position;
    const uint64_t n = std::min(available, count);
    for (uint64_t i = 0; i < n; ++i) {
        outLeft[i] = left[position & kMask];
        outRight[i] = right[position & kMask];
        ++position;
    }
    // A late writer yields silence, not stale samples.
    std::fill(outLeft + n, outLeft + count, 0.0f);
    std::fill(outRight + n, outRight + count, 0.0f);
    readCount.store(position, std::memory_order_release);
    return n;
}

void LiveInputFifo::resetCounters() {
    writeCount.store(0, std::memory_order_relaxed);
    readCount.store(0, std::memory_order_relaxed);
}

} // namespace tarvinole::app
