#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvinole::clap {

// One editor edit on its way to the host.
struct GuiParamEvent {
    uint16_t type = 0; // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
    uint32_t id = 0;   // parameter 0..29
    double value = 0.0; // plain value; 0 for gestures
};

// Single-producer single-consumer ring of editor events.
// Producer: the editor on the main thread (push). Consumer: process or the
// parameter flush, whichever runs (drain); the host never runs both at once.
// The producer writes the entry before it publishes the write index; the
// consumer publishes the read index after it has finished with the entries.
class GuiEventRing {
public:
    static constexpr uint32_t kSlots = 128;
    static constexpr uint32_t kMask = kSlots - 1;

    // False, and nothing stored, when 127 events already wait.
    bool push(uint16_t type, uint32_t id, double value) {
        const uint32_t write = writeIndex_.load(std::memory_order_relaxed);
        const uint32_t next = (write + 1) & kMask;
        if (next == readIndex_.load(std::memory_order_acquire))
            return false;
        entries_[write] = GuiParamEvent{type, id, value};
        writeIndex_.store(next, std::memory_order_release);
        return true;
    }

    // Hands every waiting event to `deliver` in order and consumes it,
    // delivered or not.
    template <typename Deliver>
    void drain(Deliver&& deliver) {
        uint32_t read = readIndex_.load(std::memory_order_relaxed);
        const uint32_t write = writeIndex_.load(std::memory_order_acquire);
        while (read != write) {
            deliver(entries_[read]);
            read = (read + 1) & kMask;
        }
        readIndex_.store(read, std::memory_order_release);
    }

private:
    std::array<GuiParamEvent, kSlots> entries_{};
    std::atomic<uint32_t> writeIndex_{0};
    std::atomic<uint32_t> readIndex_{0};
};

} // namespace tarvinole::clap
