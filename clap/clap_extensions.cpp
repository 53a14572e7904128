/*
 * Implements the audio port, parameter, state, latency and tail extensions, together with the tail
 * notification that the other callbacks share. Parameter callbacks check ids against kParamCount
 * before using them. Loading a state can move values, latency and tail at once, so stateLoad
 * follows up on all three and then refreshes the editor. A tail change is told in two steps:
 * noteTailChange compares the tail with lastReportedTail and asks the host for a callback, and
 * announceTailChange, run from that callback, does the telling. tailGet updates the same record.
 */
#include "clap/tarvinole_clap_plugin.h"

#include "plugin/param_table.h"
#include "plugin/plugin_tail.h"
#include "plugin/state_blob.h"
#include "ui/win/editor_api.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace tarvinole::clap {
namespace {

uint32_t audioPortsCount(const clap_plugin_t*, bool) { return 1; }

bool audioPortsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (index != 0 || info == nullptr)
        return false;
    std::memset(info, 0, sizeof(*info));
    info->id = 0;
    std::snprintf(info->name, sizeof(info->name), "%s", isInput ? "Audio Input" : "Audio Output");
    // The common sample size matters because pluginProcess chooses float or double from the output
    // buffer alone and then reads the input in that same format.
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // Names port 0 of the opposite direction as the partner, which allows the host to pass one
    // buffer as both input and output.
    info->in_place_pair = 0;
    return true;
}

// Derives the flags from the step count. With steps 0 a parameter is continuous and can be
// modulated, unless it is the bypass; with steps 1 it is stepped; with steps 3 it is stepped and
// also an enum. The bypass flag is added on top of these, so a bypass row with steps 1 ends up
// automatable, stepped and bypass.
uint32_t paramFlags(const plugin::ParamInfo& row) {
    uint32_t flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (row.steps == 0 && !row.isBypass)
        flags |= CLAP_PARAM_IS_MODULATABLE;
    if (row.steps >= 1)
        flags |= CLAP_PARAM_IS_STEPPED;
    if (row.steps >= 2)
        flags |= CLAP_PARAM_IS_ENUM;
    if (row.isBypass)
        flags |= CLAP_PARAM_IS_BYPASS;
    return flags;
}

uint32_t paramsCount(const clap_plugin_t*) { return plugin::kParamCount; }

bool paramsGetInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
    if (index >= static_cast<uint32_t>(plugin::kParamCount) || info == nullptr)
        return false;
    const plugin::ParamInfo& row = plugin::kParamInfos[index];
    std::memset(info, 0, sizeof(*info));
    // The host passes this id back to the other callbacks, which accept it only below kParamCount,
    // so the ids in the table have to stay in that range.
    info->id = static_cast<clap_id>(row.id);
    info->flags = paramFlags(row);
    info->cookie = nullptr;
    std::snprintf(info->name, sizeof(info->name), "%s", row.name);
    std::snprintf(info->module, sizeof(info->module), "%s", row.group);
    info->min_value = row.minimum;
    info->max_value = row.maximum;
    info->default_value = row.defaultValue;
    return true;
}

bool paramsGetValue(const clap_plugin_t* plugin, clap_id id, double* out) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || out == nullptr || id >= static_cast<uint32_t>(plugin::kParamCount))
        return false;
    // The stored value alone: host modulation is never reported back.
    *out = self->instance.param(id);
    return true;
}

bool paramsValueToText(const clap_plugin_t*, clap_id id, double value, char* display, uint32_t size) {
    if (id >= static_cast<uint32_t>(plugin::kParamCount) || display == nullptr || size == 0)
        return false;
    plugin::formatParamValue(static_cast<int32_t>(id), value, display, size);
    return true;
}

bool paramsTextToValue(const clap_plugin_t*, clap_id id, const char* display, double* out) {
    if (out == nullptr || id >= static_cast<uint32_t>(plugin::kParamCount) || display == nullptr)
        return false;
    return plugin::parseParamValueText(static_cast<int32_t>(id), display, *out);
}

// Lets parameters move without an audio block. Input events go through the same applyClapEvent as
// in pluginProcess, in list order and with their times ignored, and the editor's queued edits go
// out afterwards.
void paramsFlush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr)
        return;
    if (in != nullptr && in->size != nullptr) {
        const uint32_t count = in->size(in);
        for (uint32_t i = 0; i < count; ++i)
            applyClapEvent(*self, in->get != nullptr ? in->get(in, i) : nullptr);
    }
    flushGuiEvents(*self, out);
    noteTailChange(*self);
}

bool stateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || stream == nullptr || stream->write == nullptr)
        return false;
    std::array<uint8_t, plugin::kStateBlobSize> buffer{};
    plugin::writeStateBlob(self->instance, buffer.data());
    size_t written = 0;
    // A stream may take fewer bytes than offered, so the rest is offered again. For a blob of 1000
    // bytes of which 600 are taken, the second pass offers 400 from offset 600.
    while (written < buffer.size()) {
        const int64_t n = stream->write(stream, buffer.data() + written, buffer.size() - written);
        // Zero counts as failure as well, since a stream that takes nothing would keep this loop
        // running forever.
        if (n <= 0)
            return false;
        // Caps the count at what was offered, so a stream that claims more cannot push the
        // position past the end of the buffer.
        written += static_cast<size_t>(n) < buffer.size() - written ? static_cast<size_t>(n) : buffer.size() - written;
    }
    return true;
}

bool stateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || stream == nullptr || stream->read == nullptr)
        return false;
    std::array<uint8_t, plugin::kStateBlobSize> buffer{};
    size_t got = 0;
    while (got < buffer.size()) {
        const int64_t n = stream->read(stream, buffer.data() + got, buffer.size() - got);
        if (n < 0)
            return false;
        // Zero marks the end of the stream, not an error. A shorter blob is still handed on with
        // its real length, and setState decides whether to accept it.
        if (n == 0)
            break;
        got += static_cast<size_t>(n) < buffer.size() - got ? static_cast<size_t>(n) : buffer.size() - got;
    }
    // Must be taken before setState, which may replace the settings that the latency depends on.
    const uint32_t latencyBefore = plugin::reportedLatencySamples(self->instance);
    // A rejected blob returns before the host or the editor is notified.
    if (!self->instance.setState(buffer.data(), got))
        return false;
    const clap_host_t* host = self->host;
    if (host != nullptr) {
        if (self->hostParams != nullptr && self->hostParams->rescan != nullptr)
            self->hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
        // The new latency can be reported only in the next activation, so the host is asked to
        // restart the plug-in.
        if (plugin::reportedLatencySamples(self->instance) != latencyBefore && host->request_restart != nullptr)
            host->request_restart(host);
    }
    noteTailChange(*self);
    ui::editorInvalidate(self->editor);
    return true;
}

uint32_t latencyGet(const clap_plugin_t* plugin) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    return self != nullptr ? plugin::reportedLatencySamples(self->instance) : 0;
}

// The host now knows this tail.
uint32_t tailGet(const clap_plugin_t* plugin) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr)
        return 0;
    const uint32_t tail = plugin::tailSamples(self->instance);
    self->lastReportedTail.store(tail, std::memory_order_relaxed);
    return tail;
}

bool hostTakesTailChanges(const TarvinoleClapPlugin& self) {
    return self.host != nullptr && self.hostTail != nullptr && self.hostTail->changed != nullptr;
}

} // namespace

// Takes no note when the tail equals the last one reported. Otherwise it raises a flag and asks
// for one callback. If 48000 was reported and the tail moves to 96000 and then to 24000 before the
// callback runs, the second move finds the flag already at 1 and adds no request;
// announceTailChange then reads 24000 for itself.
void noteTailChange(TarvinoleClapPlugin& self) {
    if (!hostTakesTailChanges(self) || self.host->request_callback == nullptr)
        return;
    if (plugin::tailSamples(self.instance) == self.lastReportedTail.load(std::memory_order_relaxed))
        return;
    uint8_t idle = 0;
    if (self.tailChangePending.compare_exchange_strong(idle, 1, std::memory_order_acq_rel))
        self.host->request_callback(self.host);
}

// A host that read the tail since the request already has it.
void announceTailChange(TarvinoleClapPlugin& self) {
    // The flag is cleared before the tail is read, so a change that lands after the reading can
    // raise a new request instead of being lost.
    if (self.tailChangePending.exchange(0, std::memory_order_acq_rel) == 0 || !hostTakesTailChanges(self))
        return;
    const uint32_t tail = plugin::tailSamples(self.instance);
    if (self.lastReportedTail.exchange(tail, std::memory_order_relaxed) != tail)
        self.hostTail->changed(self.host);
}

// These tables are filled by position and must follow the member order of the CLAP structs.
const clap_plugin_audio_ports_t kAudioPortsExtension = {audioPortsCount, audioPortsGet};
const clap_plugin_params_t kParamsExtension = {paramsCount,       paramsGetInfo,     paramsGetValue,
                                               paramsValueToText, paramsTextToValue, paramsFlush};
const clap_plugin_state_t kStateExtension = {stateSave, stateLoad};
const clap_plugin_latency_t kLatencyExtension = {latencyGet};
const clap_plugin_tail_t kTailExtension = {tailGet};

} // namespace tarvinole::clap
