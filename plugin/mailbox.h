#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <tuple>

namespace tarvinole::plugin {

// A one-shot hand-over of a few values to the audio thread.
//
// Writer (one thread per mailbox): stores the values, then raises the pending
// byte with release order. Reader (the audio thread, at block start): takes
// the byte with an acquire exchange and only then reads the values. Each value
// is an atomic of its own, so a writer that posts again while the reader is
// still reading never tears a value; several posts within one block collapse
// to the last written values.
template <typename... Values>
class Mailbox {
public:
    static_assert((std::atomic<Values>::is_always_lock_free && ...), "mailbox values must be lock-free");

    using Payload = std::tuple<Values...>;

    explicit Mailbox(Values... initial) : values_(initial...) {}

    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Stores one value without raising the flag (a writer that changes only
    // part of the payload, then calls raise()).
    template <std::size_t I>
    void set(std::tuple_element_t<I, Payload> value) {
        std::get<I>(values_).store(value, std::memory_order_relaxed);
    }

    // Reads one value without taking the flag (display, the tail rule).
    template <std::size_t I>
    std::tuple_element_t<I, Payload> peek() const {
        return std::get<I>(values_).load(std::memory_order_relaxed);
    }

    void raise() { pending_.store(1, std::memory_order_release); }

    void post(Values... values) {
        storeAll(std::index_sequence_for<Values...>{}, values...);
        raise();
    }

    bool isPending() const { return pending_.load(std::memory_order_acquire) != 0; }

    // Audio thread: true and the values when something was posted since the
    // last take.
    bool take(Payload& out) {
        if (pending_.exchange(0, std::memory_order_acquire) == 0) {
            return false;
        }
        out = loadAll(std::index_sequence_for<Values...>{});
        return true;
    }

private:
    template <std::size_t... I>
    void storeAll(std::index_sequence<I...>, Values... values) {
        (std::get<I>(values_).store(values, std::memory_order_relaxed), ...);
    }

    template <std::size_t... I>
    Payload loadAll(std::index_sequence<I...>) const {
        return Payload{std::get<I>(values_).load(std::memory_order_relaxed)...};
    }

    std::tuple<std::atomic<Values>...> values_;
    std::atomic<uint8_t> pending_{0};
};

} // namespace tarvinole::plugin
