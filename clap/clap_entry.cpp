/*
 * Publishes the plug-in to a CLAP host and carries an instance through its life. A host starts at
 * clap_entry, asks it for the factory, reads the single descriptor and creates an instance by id;
 * the clap_plugin_t it gets back lives inside that instance and leads to the callbacks and
 * extension tables. Init has to run before the host can be notified through its extensions,
 * because it fetches their pointers. Latency and tail changes met while events are applied are
 * left as flags in the instance, and pluginOnMainThread turns them into host calls.
 */
#include "clap/tarvinole_clap_plugin.h"

#include "plugin/plugin_tail.h"
#include "ui/win/editor_api.h"

#include <cstring>
#include <new>

namespace tarvinole::clap {
namespace {

constexpr char kPluginId[] = "com.kestrivaune-audio.clap.kestrivaune";
constexpr char kMakerUrl[] = "https://kestrivaune-audio.com";
constexpr char kManualUrl[] = "https://kestrivaune-audio.com/manual";
constexpr char kSupportUrl[] = "https://kestrivaune-audio.com/support";
// CLAP gives no count for this list, so the closing nullptr is what ends it and must stay last.
constexpr const char* kFeatures[] = {"audio-effect", "reverb", "distortion", "filter", "stereo", nullptr};

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_1_2_11,
    kPluginId,
    "KESTRIVAUNE",
    "Kestrivaune Audio",
    kMakerUrl,
    kManualUrl,
    kSupportUrl,
    "1.0.0",
    "Real-Time SPICE Tube/Transformer Circuit & 1,024-Mode Non-Linear SAV Electro-Mechanical Resonator",
    kFeatures,
};

template <typename Extension>
const Extension* hostExtension(const clap_host_t* host, const char* id) {
    return static_cast<const Extension*>(host->get_extension(host, id));
}

bool pluginInit(const clap_plugin_t* plugin) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr)
        return true;
    // The lookup waits for init because CLAP forbids calling get_extension earlier, such as while
    // the factory creates the instance. A pointer stays null when the host lacks the extension, so
    // users of these fields test them first.
    const clap_host_t* host = self->host;
    if (host != nullptr && host->get_extension != nullptr) {
        self->hostLatency = hostExtension<clap_host_latency_t>(host, CLAP_EXT_LATENCY);
        self->hostParams = hostExtension<clap_host_params_t>(host, CLAP_EXT_PARAMS);
        self->hostGui = hostExtension<clap_host_gui_t>(host, CLAP_EXT_GUI);
        self->hostTail = hostExtension<clap_host_tail_t>(host, CLAP_EXT_TAIL);
    }
    return true;
}

void pluginDestroy(const clap_plugin_t* plugin) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr)
        return;
    // The editor reads the instance until it is gone.
    ui::editorDestroy(self->editor);
    self->editor = nullptr;
    // The instance was built by placement new in over-aligned storage, so it is destroyed by hand
    // and freed with the matching aligned operator delete. The host's clap_plugin_t is a member of
    // it and dies here too.
    self->~TarvinoleClapPlugin();
    ::operator delete(self, std::align_val_t{alignof(TarvinoleClapPlugin)});
}

bool pluginActivate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (self == nullptr || !(sampleRate > 0.0))
        return false;
    self->instance.setSampleRate(sampleRate);
    // The tail is counted in samples, so a new rate moves it.
    noteTailChange(*self);
    // Read after the new rate is set, so the comparison sees the latency this activation will run
    // with. CLAP lets latency change only during activation, which is why the host is told here,
    // while other places ask for a restart instead.
    const auto latency = static_cast<int32_t>(plugin::reportedLatencySamples(self->instance));
    if (latency == self->lastReportedLatency)
        return true;
    self->lastReportedLatency = latency;
    if (self->hostLatency != nullptr && self->hostLatency->changed != nullptr)
        self->hostLatency->changed(self->host);
    return true;
}

void pluginDeactivate(const clap_plugin_t* plugin) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr)
        return;
    // Clears the host's modulation offsets so that none carries over into the next activation. The
    // stored parameter values are left alone.
    for (auto& offset : self->instance.paramMod)
        offset.store(0.0, std::memory_order_relaxed);
}

bool pluginStartProcessing(const clap_plugin_t*) { return true; }

void pluginStopProcessing(const clap_plugin_t*) {}

void pluginReset(const clap_plugin_t* plugin) {
    if (TarvinoleClapPlugin* self = fromClap(plugin))
        self->instance.reset();
}

// The tables are shared by all instances, so the plugin pointer is not needed. An unknown id
// yields null, which tells the host that the extension is not supported.
const void* pluginGetExtension(const clap_plugin_t*, const char* id) {
    if (id == nullptr)
        return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &kAudioPortsExtension;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &kParamsExtension;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return &kStateExtension;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
        return &kLatencyExtension;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0)
        return &kTailExtension;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0)
        return &kGuiExtension;
    return nullptr;
}

void pluginOnMainThread(const clap_plugin_t* plugin) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr)
        return;
    // The exchange reads and clears the flag in one step, so several latency changes made before
    // this callback lead to one restart request. It comes first in the condition, so the flag is
    // cleared even when the host cannot restart.
    if (self->restartPending.exchange(0, std::memory_order_acq_rel) != 0 && self->host != nullptr &&
        self->host->request_restart != nullptr)
        self->host->request_restart(self->host);
    announceTailChange(*self);
}

uint32_t factoryGetPluginCount(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* factoryGetPluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* factoryCreatePlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) {
    if (host == nullptr || pluginId == nullptr || std::strcmp(pluginId, kPluginId) != 0)
        return nullptr;
    // The nothrow form turns a failed allocation into the null return below, which is how the
    // factory reports failure.
    void* memory = ::operator new(sizeof(TarvinoleClapPlugin), std::align_val_t{alignof(TarvinoleClapPlugin)},
                                  std::nothrow);
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, sizeof(TarvinoleClapPlugin));
    auto* self = new (memory) TarvinoleClapPlugin();
    self->host = host;
    // Seeds the record with the present tail, so noteTailChange stays quiet until the tail really
    // differs from this starting value.
    self->lastReportedTail.store(plugin::tailSamples(self->instance), std::memory_order_relaxed);
    // Filled by position, so the entries must keep the field order of clap_plugin_t: descriptor,
    // instance pointer, then the callbacks.
    self->plugin = clap_plugin_t{
        &kDescriptor,          self,
        pluginInit,            pluginDestroy,
        pluginActivate,        pluginDeactivate,
        pluginStartProcessing, pluginStopProcessing,
        pluginReset,           pluginProcess,
        pluginGetExtension,    pluginOnMainThread,
    };
    return &self->plugin;
}

const clap_plugin_factory_t kFactory = {factoryGetPluginCount, factoryGetPluginDescriptor, factoryCreatePlugin};

bool entryInit(const char*) { return true; }

void entryDeinit() {}

const void* entryGetFactory(const char* factoryId) {
    if (factoryId != nullptr && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &kFactory;
    return nullptr;
}

} // namespace
} // namespace tarvinole::clap

// Hosts look this symbol up by its exact name, hence the C linkage and the export.
extern "C" KESTRIVAUNE_CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_1_2_11,
    tarvinole::clap::entryInit,
    tarvinole::clap::entryDeinit,
    tarvinole::clap::entryGetFactory,
};
