#pragma once

#include "clap/clap_abi.h"
#include "clap/gui_event_ring.h"
#include "plugin/plugin_instance.h"

#include <atomic>
#include <cstdint>

namespace tarvinole::ui {
struct EditorHandle;
}

namespace tarvinole::clap {

// One CLAP plug-in instance around one TarvinolePluginInstance.
//
// Threads: the main thread runs init, activation, the extensions and
// on_main_thread; the audio thread runs process (and the parameter flush
// while active). They meet in the instance's atomics, in the editor event
// ring (main produces, audio consumes) and in restartPending, which the audio
// thread raises by compare-and-exchange and the main thread takes by exchange.
// lastReportedLatency, the editor and hostScaleSet belong to the main thread.
// A tail change is found on either thread by comparing the tail with
// lastReportedTail; tailChangePending (compare-and-exchange, then a callback
// request) hands it to on_main_thread, which tells the host.
struct alignas(64) TarvinoleClapPlugin {
    clap_plugin_t plugin{};
    const clap_host_t* host = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_tail_t* hostTail = nullptr;
    plugin::TarvinolePluginInstance instance;
    int32_t lastReportedLatency = 114;
    std::atomic<uint8_t> restartPending{0};
    GuiEventRing editorEvents;
    ui::EditorHandle* editor = nullptr;
    // The host chose the DPI scale; until it does, the editor takes its window's.
    bool hostScaleSet = false;
    std::atomic<uint32_t> lastReportedTail{0};
    std::atomic<uint8_t> tailChangePending{0};
};

inline TarvinoleClapPlugin* fromClap(const clap_plugin_t* plugin) {
    return plugin != nullptr ? static_cast<TarvinoleClapPlugin*>(plugin->plugin_data) : nullptr;
}

// Audio side (clap_process.cpp).
clap_process_status pluginProcess(const clap_plugin_t* plugin, const clap_process_t* process);
void applyClapEvent(TarvinoleClapPlugin& self, const clap_event_header_t* event);
void flushGuiEvents(TarvinoleClapPlugin& self, const clap_output_events_t* out);

// Tail changes (clap_extensions.cpp). Any thread: when the tail differs from
// the one the host last read or was told, asks for a main-thread callback,
// only for a host that offers the tail extension. Main thread: tells that
// host when the tail still differs.
void noteTailChange(TarvinoleClapPlugin& self);
void announceTailChange(TarvinoleClapPlugin& self);

// Extension tables (clap_extensions.cpp, clap_gui.cpp).
extern const clap_plugin_gui_t kGuiExtension;
extern const clap_plugin_audio_ports_t kAudioPortsExtension;
extern const clap_plugin_params_t kParamsExtension;
extern const clap_plugin_state_t kStateExtension;
extern const clap_plugin_latency_t kLatencyExtension;
extern const clap_plugin_tail_t kTailExtension;

} // namespace tarvinole::clap
