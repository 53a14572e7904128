/*
 * Calls a function every 50 milliseconds by way of a Windows thread timer. start() files the
 * timer's id with the function and its context in a registry shared by all tickers, onTimer()
 * looks the id up there, and stop() removes the entry. One mutex guards the registry.
 */
#include "vst3/ui_thread_ticker.h"

#include <windows.h>

#include <mutex>
#include <vector>

namespace tarvinole::plugin::vst3 {
namespace {

constexpr UINT kTickMilliseconds = 50;

struct Registration {
    UINT_PTR timerId;
    UiThreadTicker::Tick tick;
    void* context;
};

// Thread timers carry no context of their own, so live tickers are found by
// their timer id. A tick that arrives after its ticker stopped finds nothing.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Registration>& registry() {
    static std::vector<Registration> registrations;
    return registrations;
}

void CALLBACK onTimer(HWND, UINT, UINT_PTR timerId, DWORD) {
    UiThreadTicker::Tick tick = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        for (const Registration& r : registry()) {
            if (r.timerId == timerId) {
                tick = r.tick;
                context = r.context;
                break;
            }
        }
    }
    // Called after the lock is released, because the function may itself start or stop a ticker,
    // and that locks the same non-recursive mutex.
    if (tick != nullptr)
        tick(context);
}

} // namespace

void UiThreadTicker::start(Tick tick, void* context) {
    stop();
    const UINT_PTR id = SetTimer(nullptr, 0, kTickMilliseconds, onTimer);
    // With no timer, timerId_ stays 0, so a later stop() has nothing to do.
    if (id == 0)
        return;
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().push_back({id, tick, context});
    timerId_ = id;
}

void UiThreadTicker::stop() {
    if (timerId_ == 0)
        return;
    KillTimer(nullptr, timerId_);
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& registrations = registry();
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        if (it->timerId == timerId_) {
            registrations.erase(it);
            break;
        }
    }
    timerId_ = 0;
}

} // namespace tarvinole::plugin::vst3
