/*
 * Plays the host's side of the CLAP interface in memory: it answers the plug-in's callbacks, feeds
 * it events, catches those it sends and lends it streams. Each type fills a C table with
 * captureless lambdas and stores its own address in the table's context pointer, through which a
 * callback finds its object again. An object must therefore not be copied or moved once built, as
 * the copy's table would still point at the first one. The counters are plain integers without
 * locking, so callbacks may not arrive from two threads at once.
 */
#pragma once

// A small CLAP host of the test's own: host callbacks that count what the
// plug-in asks for, event lists and streams built from vectors.

#include "clap/clap_abi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace clap_test {

// Tests set a counter to zero just before the action they measure, since creating the plug-in or
// opening its editor may already have raised it.
struct TestHost {
    clap_host_t host{};
    clap_host_latency_t latency{};
    clap_host_params_t params{};
    clap_host_gui_t gui{};
    clap_host_tail_t tail{};
    // When false, the tail extension is answered with null and the plug-in meets a host that does
    // not have it.
    bool offersTail = true;
    int latencyChanged = 0;
    int tailChanged = 0;
    int flushRequests = 0;
    // The gui's size requests and the answer they get.
    bool grantResize = true;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    int rescans = 0;
    // Holds the flags of the latest rescan only; earlier ones are overwritten.
    uint32_t lastRescanFlags = 0;
    int restartRequests = 0;
    int callbackRequests = 0;

    TestHost() {
        host.clap_version = CLAP_VERSION_1_2_11;
        host.host_data = this;
        host.name = "test host";
        host.vendor = "tests";
        host.url = "";
        host.version = "1";
        // Extensions are handed out as pointers into this object, so they live as long as the host
        // does. An id outside the list gets null, which is how CLAP says "not supported".
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<TestHost*>(h->host_data);
            if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
                return &self->latency;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
                return &self->params;
            if (std::strcmp(id, CLAP_EXT_GUI) == 0)
                return &self->gui;
            if (std::strcmp(id, CLAP_EXT_TAIL) == 0 && self->offersTail)
                return &self->tail;
            return nullptr;
        };
        host.request_restart = [](const clap_host_t* h) { ++static_cast<TestHost*>(h->host_data)->restartRequests; };
        // Nothing is counted here, but the pointer has to be set, because the plug-in may call it.
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t* h) { ++static_cast<TestHost*>(h->host_data)->callbackRequests; };
        latency.changed = [](const clap_host_t* h) { ++static_cast<TestHost*>(h->host_data)->latencyChanged; };
        tail.changed = [](const clap_host_t* h) { ++static_cast<TestHost*>(h->host_data)->tailChanged; };
        params.rescan = [](const clap_host_t* h, uint32_t flags) {
            auto* self = static_cast<TestHost*>(h->host_data);
            ++self->rescans;
            self->lastRescanFlags = flags;
        };
        params.clear = [](const clap_host_t*, clap_id, uint32_t) {};
        params.request_flush = [](const clap_host_t* h) { ++static_cast<TestHost*>(h->host_data)->flushRequests; };
        // Records the size even when the answer is no, and resizes nothing itself. A test that
        // plays an agreeing host has to resize its window and call set_size afterwards.
        gui.request_resize = [](const clap_host_t* h, uint32_t width, uint32_t height) {
            auto* self = static_cast<TestHost*>(h->host_data);
            self->resizeRequests.emplace_back(width, height);
            return self->grantResize;
        };
    }
};

// Input events of mixed kinds, kept in their own storage.
class InputEvents {
public:
    // The callbacks look the events up at each call, so events may still be added after list() was
    // handed out.
    InputEvents() {
        list_.ctx = this;
        list_.size = [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<const InputEvents*>(l->ctx)->offsets_.size());
        };
        list_.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            auto* self = static_cast<const InputEvents*>(l->ctx);
            if (i >= self->offsets_.size())
                return nullptr;
            // The address is worked out from the offset at each call, because a later add() can
            // move the byte block. A header pointer is good only until then.
            return reinterpret_cast<const clap_event_header_t*>(self->bytes_.data() + self->offsets_[i]);
        };
    }

    // Events are listed in the order of the calls and are not sorted, so add them with rising
    // times. The `space` argument lets a test send the same event type under a foreign space id.
    void value(uint32_t time, clap_id id, double v, uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
        clap_event_param_value_t e{};
        e.header = {sizeof(e), time, space, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        // In CLAP -1 is the wildcard for note, port, channel and key, so the value applies to the
        // whole parameter rather than one voice.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = v;
        add(&e, sizeof(e));
    }

    // A modulation carries an offset from the parameter's value, not a new value.
    void mod(uint32_t time, clap_id id, double amount) {
        clap_event_param_mod_t e{};
        e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.amount = amount;
        add(&e, sizeof(e));
    }

    const clap_input_events_t* list() const { return &list_; }

private:
    void add(const void* event, size_t size) {
        // Keep every event 8-byte aligned, as hosts do.
        const size_t offset = (bytes_.size() + 7) & ~size_t{7};
        bytes_.resize(offset + size);
        std::memcpy(bytes_.data() + offset, event, size);
        offsets_.push_back(offset);
    }

    clap_input_events_t list_{};
    std::vector<uint8_t> bytes_;
    // One start offset per event. Events differ in size, so an index alone could not find them in
    // the bytes.
    std::vector<size_t> offsets_;
};

// A copy of the fields that tests compare, because the plug-in's event need not outlive the push.
// `value` stays 0 for events that carry none.
struct CapturedEvent {
    uint16_t type;
    uint32_t size;
    clap_id id;
    double value;
    uint32_t flags;
};

class OutputEvents {
public:
    OutputEvents() {
        list_.ctx = this;
        list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
            auto* self = static_cast<OutputEvents*>(l->ctx);
            CapturedEvent c{e->type, e->size, 0, 0.0, e->flags};
            if (e->type == CLAP_EVENT_PARAM_VALUE) {
                const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
                c.id = v->param_id;
                c.value = v->value;
            } else {
                // Events other than values are read as gestures, so the id has meaning for gesture
                // begin and end.
                c.id = reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id;
            }
            self->events.push_back(c);
            // The list never reports itself full, so the plug-in has no reason to hold events
            // back.
            return true;
        };
    }
    const clap_output_events_t* list() const { return &list_; }
    std::vector<CapturedEvent> events;

private:
    clap_output_events_t list_{};
};

// A stream over a byte vector that moves at most `chunk` bytes a call and can
// fail after a number of calls.
struct MemoryStream {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    // A small chunk forces the plug-in to loop over partial reads and writes.
    size_t chunk = SIZE_MAX;
    int failAfterCalls = -1;
    // Counts only while a failure is armed, and reads and writes share it.
    int calls = 0;
    clap_ostream_t out{};
    clap_istream_t in{};

    MemoryStream() {
        out.ctx = this;
        in.ctx = this;
        out.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<MemoryStream*>(s->ctx);
            // With failAfterCalls at 2, calls 0 and 1 pass and the third takes no bytes. At -1 the
            // first test stops the expression and nothing fails.
            if (self->failAfterCalls >= 0 && self->calls++ >= self->failAfterCalls)
                return 0;
            const size_t n = std::min<size_t>(size, self->chunk);
            const auto* p = static_cast<const uint8_t*>(buffer);
            self->bytes.insert(self->bytes.end(), p, p + n);
            return static_cast<int64_t>(n);
        };
        in.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<MemoryStream*>(s->ctx);
            if (self->failAfterCalls >= 0 && self->calls++ >= self->failAfterCalls)
                return -1;
            // Takes the least of the request, the chunk and what is left: 10 bytes at position 8
            // with a chunk of 4 give 2. At the end that is 0, which a reader takes as end of
            // stream, while the failure above is -1.
            const size_t n = std::min<size_t>({static_cast<size_t>(size), self->chunk, self->bytes.size() - self->position});
            std::memcpy(buffer, self->bytes.data() + self->position, n);
            self->position += n;
            return static_cast<int64_t>(n);
        };
    }
};

} // namespace clap_test
