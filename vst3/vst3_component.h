#pragma once

#include "plugin/plugin_instance.h"
#include "vst3/vst3_component_abi.h"
#include "vst3/vst3_controller_abi.h"
#include "vst3/vst3_processor_abi.h"
#include "vst3/vst3_units_abi.h"
#include "vst3/ui_thread_ticker.h"

#include <atomic>

namespace tarvinole::plugin {

// The whole plug-in instance as the host sees it: component, audio
// processor, edit controller, unit info and context requirements in one
// object, with one reference count and one interface table for all faces.
//
// Threads:
// - Host audio thread: process (and possibly setProcessing). It writes the
//   instance only through its atomic parameter store and mailboxes, and the
//   program value, which is atomic.
// - Host UI thread: everything else, including creation, set-up, state, the
//   controller and unit faces, and the component handler, which the audio
//   thread never touches.
// - Latency changes made on the audio thread (host automation of
//   Zero-Latency Live) are found by the UI thread: it compares the latency
//   with the one the host was last told (announcedLatency_, atomic) at each
//   parameter query and edit, and on a ticker from its own message loop
//   while initialised, and then asks the host to restart.
class TarvinoleVst3Component final : public vst3::IComponent,
                                     public vst3::IAudioProcessor,
                                     public vst3::IEditController,
                                     public vst3::IUnitInfo,
                                     public vst3::IProcessContextRequirements {
public:
    static constexpr vst3::ParamID kProgramParamId = 1000;
    static constexpr vst3::ProgramListID kFactoryProgramListId = 1;
    static constexpr vst3::int32 kParameterCount = kParamCount + 1;

    // A new component with one reference, 64-byte aligned and zero-filled
    // before construction; nullptr when memory is short.
    static TarvinoleVst3Component* create();

    // FUnknown, for all faces.
    vst3::tresult PLUGIN_API queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 PLUGIN_API addRef() override;
    vst3::uint32 PLUGIN_API release() override;

    // IPluginBase, shared by the component and controller faces.
    vst3::tresult PLUGIN_API initialize(vst3::FUnknown* context) override;
    vst3::tresult PLUGIN_API terminate() override;

    // IComponent.
    vst3::tresult PLUGIN_API getControllerClassId(vst3::TUID classId) override;
    vst3::tresult PLUGIN_API setIoMode(vst3::IoMode mode) override;
    vst3::int32 PLUGIN_API getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult PLUGIN_API getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                                        vst3::BusInfo& bus) override;
    vst3::tresult PLUGIN_API getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
    vst3::tresult PLUGIN_API activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                                         vst3::TBool state) override;
    vst3::tresult PLUGIN_API setActive(vst3::TBool state) override;
    // Also IEditController::setState and getState: the controller keeps no state of its own.
    vst3::tresult PLUGIN_API setState(vst3::IBStream* state) override;
    vst3::tresult PLUGIN_API getState(vst3::IBStream* state) override;

    // IAudioProcessor.
    vst3::tresult PLUGIN_API setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                                vst3::SpeakerArrangement* outputs, vst3::int32 numOuts) override;
    vst3::tresult PLUGIN_API getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                               vst3::SpeakerArrangement& arr) override;
    vst3::tresult PLUGIN_API canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 PLUGIN_API getLatencySamples() override;
    vst3::tresult PLUGIN_API setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult PLUGIN_API setProcessing(vst3::TBool state) override;
    vst3::tresult PLUGIN_API process(vst3::ProcessData& data) override;
    vst3::uint32 PLUGIN_API getTailSamples() override;

    // IEditController.
    vst3::tresult PLUGIN_API setComponentState(vst3::IBStream* state) override;
    vst3::int32 PLUGIN_API getParameterCount() override;
    vst3::tresult PLUGIN_API getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
    vst3::tresult PLUGIN_API getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                                   vst3::String128 string) override;
    vst3::tresult PLUGIN_API getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                                   vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue PLUGIN_API normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
    vst3::ParamValue PLUGIN_API plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
    vst3::ParamValue PLUGIN_API getParamNormalized(vst3::ParamID id) override;
    vst3::tresult PLUGIN_API setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult PLUGIN_API setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* PLUGIN_API createView(vst3::FIDString name) override;

    // IUnitInfo.
    vst3::int32 PLUGIN_API getUnitCount() override;
    vst3::tresult PLUGIN_API getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) override;
    vst3::int32 PLUGIN_API getProgramListCount() override;
    vst3::tresult PLUGIN_API getProgramListInfo(vst3::int32 listIndex, vst3::ProgramListInfo& info) override;
    vst3::tresult PLUGIN_API getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                            vst3::String128 name) override;
    vst3::tresult PLUGIN_API getProgramInfo(vst3::ProgramListID listId, vst3::int32 programIndex,
                                            vst3::CString attributeId, vst3::String128 attributeValue) override;
    vst3::tresult PLUGIN_API hasProgramPitchNames(vst3::ProgramListID listId, vst3::int32 programIndex) override;
    vst3::tresult PLUGIN_API getProgramPitchName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                                 vst3::int16 midiPitch, vst3::String128 name) override;
    vst3::UnitID PLUGIN_API getSelectedUnit() override;
    vst3::tresult PLUGIN_API selectUnit(vst3::UnitID unitId) override;
    vst3::tresult PLUGIN_API getUnitByBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 busIndex,
                                          vst3::int32 channel, vst3::UnitID& unitId) override;
    vst3::tresult PLUGIN_API setUnitProgramData(vst3::int32 listOrUnitId, vst3::int32 programIndex,
                                                vst3::IBStream* data) override;

    // IProcessContextRequirements.
    vst3::uint32 PLUGIN_API getProcessContextRequirements() override;

    // For the editor view, on the UI thread.
    TarvinolePluginInstance& pluginInstance() { return instance_; }
    vst3::IComponentHandler* componentHandler() const { return componentHandler_; }
    // Tells the host every sound parameter's value as one begin/perform/end
    // edit each, after the editor changed many at once; nothing without a handler.
    void pushAllParamsToHost();
    // The program parameter follows the instance's current factory preset.
    void syncProgramValueToPreset();
    // Asks the host to restart with `flags` when the latency moved since the
    // host was last told.
    void announceLatencyIfChanged(vst3::int32 flags);

private:
    TarvinoleVst3Component() = default;
    ~TarvinoleVst3Component();

    void applyPoint(vst3::ParamID id, vst3::ParamValue value);
    void applyProgramPoint(vst3::ParamValue value);
    void selectProgramFromHost(vst3::int32 index);
    vst3::tresult readState(vst3::IBStream* stream);

    std::atomic<vst3::int32> refCount_{1};
    std::atomic<double> programValue_{0.0};
    bool initialised_ = false;
    bool inputBusActive_ = true;
    bool outputBusActive_ = true;
    vst3::SpeakerArrangement inputArrangement_ = vst3::kStereo;
    vst3::SpeakerArrangement outputArrangement_ = vst3::kStereo;
    double sampleRate_ = TarvinolePluginInstance::kDefaultSampleRate;
    vst3::IComponentHandler* componentHandler_ = nullptr;
    std::atomic<vst3::uint32> announcedLatency_{0};
    vst3::UiThreadTicker latencyTicker_;
    TarvinolePluginInstance instance_;
};

} // namespace tarvinole::plugin
