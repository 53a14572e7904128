/*
 * Runs the audio callback: it takes the host tempo, sends out the editor's queued edits, then
 * renders the block with input events applied at their sample positions. pluginProcess picks the
 * sample format, renderBlock cuts the block at event times, and renderSegment passes the shifted
 * channel pointers to the instance. The event index is passed by reference, so pluginProcess can
 * apply whatever renderBlock left over. applyClapEvent and flushGuiEvents also serve paramsFlush,
 * so neither may rely on an audio block being present.
 */
#include "clap/tarvinole_clap_plugin.h"

#include "plugin/plugin_tail.h"

#include <cmath>

namespace tarvinole::clap {
namespace {

constexpr double kMinHostTempo = 20.0;
constexpr double kMaxHostTempo = 360.0;

void takeHostTempo(TarvinoleClapPlugin& self, const clap_event_transport_t* transport) {
    if (transport == nullptr || (transport->flags & CLAP_TRANSPORT_HAS_TEMPO) == 0)
        return;
    const double tempo = transport->tempo;
    // A tempo outside the range is dropped, not clamped: 400 posts nothing. The finite test also
    // keeps NaN and infinity out of the mailbox.
    if (std::isfinite(tempo) && tempo >= kMinHostTempo && tempo <= kMaxHostTempo)
        self.instance.tempoMailbox.post(static_cast<float>(tempo));
}

// Reads through the list pointer without a test, so it may be called only for an index below the
// event count, which pluginProcess sets to 0 for a null list.
const clap_event_header_t* inputEvent(const clap_input_events_t* events, uint32_t index) {
    return events->get != nullptr ? events->get(events, index) : nullptr;
}

template <typename Sample>
Sample* const* channels(const clap_audio_buffer_t& buffer);

template <>
float* const* channels<float>(const clap_audio_buffer_t& buffer) { return buffer.data32; }

template <>
double* const* channels<double>(const clap_audio_buffer_t& buffer) { return buffer.data64; }

// Renders the frames from begin up to but not including end. Channel pointers are moved forward by
// begin, and a missing channel stays null, because adding an offset to null would make it look
// like a real buffer.
template <typename Sample>
void renderSegment(TarvinoleClapPlugin& self, const clap_process_t& process, uint32_t inChannels,
                   uint32_t outChannels, uint32_t begin, uint32_t end) {
    const Sample* inL = nullptr;
    const Sample* inR = nullptr;
    if (inChannels > 0) {
        Sample* const* in = channels<Sample>(process.audio_inputs[0]);
        if (in != nullptr) {
            if (in[0] != nullptr)
                inL = in[0] + begin;
            // A mono input, or a stereo one without a right buffer, feeds the left channel to both
            // sides. When the left is missing too, this remains null.
            inR = (inChannels >= 2 && in[1] != nullptr) ? in[1] + begin : inL;
        }
    }
    Sample* outL = nullptr;
    Sample* outR = nullptr;
    Sample* const* out = channels<Sample>(process.audio_outputs[0]);
    if (out != nullptr && outChannels >= 1) {
        if (out[0] != nullptr)
            outL = out[0] + begin;
        if (outChannels >= 2 && out[1] != nullptr)
            outR = out[1] + begin;
    }
    const auto frames = static_cast<int32_t>(end - begin);
    const auto numIn = static_cast<int32_t>(inChannels);
    const auto numOut = static_cast<int32_t>(outChannels);
    if constexpr (sizeof(Sample) == sizeof(double))
        self.instance.processDouble(inL, inR, outL, outR, numIn, numOut, frames);
    else
        self.instance.process(inL, inR, outL, outR, numIn, numOut, frames);
}

// Renders the block in segments cut at the times of the input events, each
// event applied at the start of its segment.
template <typename Sample>
void renderBlock(TarvinoleClapPlugin& self, const clap_process_t& process, uint32_t eventCount, uint32_t& next) {
    const clap_input_events_t* events = process.in_events;
    const uint32_t frames = process.frames_count;
    uint32_t inChannels = 0;
    if (process.audio_inputs_count != 0 && process.audio_inputs != nullptr)
        inChannels = process.audio_inputs[0].channel_count;
    const uint32_t outChannels = process.audio_outputs[0].channel_count;

    // With 256 frames and events at 0, 100, 100 and 300, the first pass applies the event at 0 and
    // renders 0 to 100. The second applies both events at 100 and, as 300 lies beyond the block,
    // renders 100 to 256. The event at 300 is left for the caller.
    uint32_t begin = 0;
    while (begin < frames) {
        uint32_t end = frames;
        for (; next < eventCount; ++next) {
            const clap_event_header_t* event = inputEvent(events, next);
            // An event that comes late in the list, say time 40 when begin is already 100, is
            // applied at once instead of being skipped. A null event also passes through here, and
            // applyClapEvent ignores it.
            if (event != nullptr && event->time > begin)
                break;
            applyClapEvent(self, event);
        }
        if (next < eventCount) {
            const clap_event_header_t* event = inputEvent(events, next);
            // The loop above stopped at an event later than begin, so cutting here still leaves at
            // least one frame to render.
            if (event != nullptr && event->time < frames)
                end = event->time > begin ? event->time : begin;
        }
        if (end > begin)
            renderSegment<Sample>(self, process, inChannels, outChannels, begin, end);
        begin = end;
    }
}

} // namespace

clap_process_status pluginProcess(const clap_plugin_t* plugin, const clap_process_t* process) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || process == nullptr)
        return CLAP_PROCESS_ERROR;

    takeHostTempo(*self, process->transport);
    // Goes ahead of the input events, so edits waiting from the editor reach the host even in a
    // block without audio.
    flushGuiEvents(*self, process->out_events);

    const clap_input_events_t* events = process->in_events;
    const uint32_t eventCount = (events != nullptr && events->size != nullptr) ? events->size(events) : 0;
    uint32_t next = 0;

    // renderBlock reads audio_outputs[0] without checking it, so this test has to come first.
    const bool hasAudio =
        process->audio_outputs_count != 0 && process->audio_outputs != nullptr && process->frames_count != 0;
    if (hasAudio) {
        const clap_audio_buffer_t& out = process->audio_outputs[0];
        // Double is used only when the host supplies 64-bit data and no 32-bit data; if both are
        // present, float wins.
        if (out.data64 != nullptr && out.data32 == nullptr)
            renderBlock<double>(*self, *process, eventCount, next);
        else
            renderBlock<float>(*self, *process, eventCount, next);
    }
    // Catches events timed at or past the end of the block, and the whole list when there was no
    // audio to render, so their parameter changes still take effect.
    for (; next < eventCount; ++next)
        applyClapEvent(*self, inputEvent(events, next));
    // Events and the host tempo (through a synced pre-delay) move the tail.
    noteTailChange(*self);
    return CLAP_PROCESS_CONTINUE;
}

void applyClapEvent(TarvinoleClapPlugin& self, const clap_event_header_t* event) {
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;
    if (event->type == CLAP_EVENT_PARAM_VALUE) {
        const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
        if (value->param_id >= static_cast<uint32_t>(plugin::kParamCount))
            return;
        const uint32_t before = plugin::reportedLatencySamples(self.instance);
        self.instance.setParam(value->param_id, value->value);
        // Most parameter changes should end here; a restart is sought only when the value just
        // stored has altered the reported latency.
        if (plugin::reportedLatencySamples(self.instance) == before || self.host == nullptr)
            return;
        uint8_t idle = 0;
        // Only the change that moves the flag from 0 to 1 asks for a callback. pluginOnMainThread
        // resets the flag and makes the actual restart request.
        if (self.restartPending.compare_exchange_strong(idle, 1, std::memory_order_acq_rel) &&
            self.host->request_callback != nullptr)
            self.host->request_callback(self.host);
    } else if (event->type == CLAP_EVENT_PARAM_MOD) {
        const auto* mod = reinterpret_cast<const clap_event_param_mod_t*>(event);
        if (mod->param_id >= static_cast<uint32_t>(plugin::kParamCount))
            return;
        // A non-finite amount becomes 0, meaning no offset. The store replaces the earlier amount
        // and does not add to it: 0.2 followed by 0.3 leaves 0.3. The parameter's own value is
        // untouched.
        const double amount = std::isfinite(mod->amount) ? mod->amount : 0.0;
        self.instance.paramMod[mod->param_id].store(amount, std::memory_order_relaxed);
    }
}

void flushGuiEvents(TarvinoleClapPlugin& self, const clap_output_events_t* out) {
    const bool canPush = out != nullptr && out->try_push != nullptr;
    self.editorEvents.drain([&](const GuiParamEvent& entry) {
        // The queue is drained even when the host offers no output list, so those entries are
        // discarded and not sent late in some later block.
        if (!canPush)
            return;
        if (entry.type == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value_t event{};
            // The second field is the event time: 0 places the edit at the start of the block.
            event.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE,
                            CLAP_EVENT_IS_LIVE};
            event.param_id = entry.id;
            event.cookie = nullptr;
            // In CLAP, -1 is a wildcard for note, port, channel and key, so the value applies to
            // the parameter as a whole and not to a single voice.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = entry.value;
            out->try_push(out, &event.header);
        } else {
            // Gesture begin and end share this struct, so the type is taken from the queued entry
            // and no value is sent.
            clap_event_param_gesture_t event{};
            event.header = {sizeof(clap_event_param_gesture_t), 0, CLAP_CORE_EVENT_SPACE_ID, entry.type,
                            CLAP_EVENT_IS_LIVE};
            event.param_id = entry.id;
            out->try_push(out, &event.header);
        }
    });
}

} // namespace tarvinole::clap
