#pragma once

#include <cstdint>

namespace tarvinole::plugin::vst3 {

// Calls a function every few tens of milliseconds on the thread that started
// it, from that thread's message loop (a host's UI thread always has one), so
// the plug-in can tell the host of changes the audio thread made without a
// host call arriving first. UI thread only: start and stop on the same thread.
class UiThreadTicker {
public:
    using Tick = void (*)(void* context);

    UiThreadTicker() = default;
    UiThreadTicker(const UiThreadTicker&) = delete;
    UiThreadTicker& operator=(const UiThreadTicker&) = delete;
    ~UiThreadTicker() { stop(); }

    void start(Tick tick, void* context);
    void stop();

private:
    uintptr_t timerId_ = 0;
};

} // namespace tarvinole::plugin::vst3
