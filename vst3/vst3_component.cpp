/*
 * Joins the plug-in's engine instance to a VST 3 host through one object that is component, audio
 * processor and edit controller together. Host calls end in instance_, which holds the sound
 * parameters, while the host's program number is kept beside it in programValue_. process() cuts a
 * block at automation points, and applyPoint() is the route shared by automation and
 * setParamNormalized(). A latency change is found by comparison with announcedLatency_, from a
 * timer that runs between initialize() and terminate() and from several host calls.
 * setupProcessing() stores the sample rate that setActive() applies again.
 */
#include "vst3/vst3_component.h"

#include "plugin/factory_presets.h"
#include "plugin/param_table.h"
#include "plugin/plugin_tail.h"
#include "plugin/state_blob.h"
#include "vst3/vst3_plug_view.h"
#include "vst3/vst3_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace tarvinole::plugin {

namespace {

using namespace vst3;

// Given to operator new in create() and to operator delete in release(); the two must agree.
constexpr std::size_t kComponentAlignment = 64;
// The highest program index, and so also the number of steps between programs. The normalized
// value of a program is its index divided by this.
constexpr int32 kLastProgram = kFactoryPresetCount - 1;
// Queues beyond this many take no part in splitting a block.
constexpr int32 kMaxSplitQueues = 32;
constexpr double kMinHostTempo = 20.0;
constexpr double kMaxHostTempo = 360.0;
constexpr std::size_t kValueTextSize = 128;

// A NaN fails both comparisons and comes out as 0.
double clampUnit(double value) { return value > 1.0 ? 1.0 : (value >= 0.0 ? value : 0.0); }

int32 programIndexFromNormalized(double value)
{
    // Rounds to the nearest program. If kLastProgram were 20, a value of 0.52 would give 10.4 and
    // so program 10.
    return std::clamp(static_cast<int32>(std::round(clampUnit(value) * kLastProgram)), 0, kLastProgram);
}

// The bus's channel pointers of the block's sample width, untyped.
void* const* channelPointers(const AudioBusBuffers& bus, bool wide)
{
    return wide ? reinterpret_cast<void* const*>(bus.channelBuffers64)
                : reinterpret_cast<void* const*>(bus.channelBuffers32);
}

// Sound parameter ids run from 0 without gaps, so an id that passes this test also serves as the
// row number in the parameter functions.
bool isSoundParam(ParamID id) { return id < static_cast<ParamID>(kParamCount); }

// Leading white space, a sign and decimal digits; trailing text is ignored.
// False when no digit is found; large numbers saturate.
bool readLeadingInteger(const char* text, int64& out)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    // Reads the sign and steps past it in one go. A second sign is not a digit, so "+-5" is
    // refused below.
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (*text < '0' || *text > '9')
        return false;
    int64 value = 0;
    // The cap is applied after every digit, so the product never exceeds ten times 1000000000 plus
    // 9, far inside the 64-bit range, however long the number is.
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min<int64>(value * 10 + (*text - '0'), 1000000000);
    out = negative ? -value : value;
    return true;
}

} // namespace

// Returns null when memory runs out instead of throwing. The object comes from aligned storage and
// placement new, so it must end through release() and not through a plain delete.
TarvinoleVst3Component* TarvinoleVst3Component::create()
{
    void* memory = ::operator new(sizeof(TarvinoleVst3Component), std::align_val_t{kComponentAlignment},
                                  std::nothrow);
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, sizeof(TarvinoleVst3Component));
    auto* component = new (memory) TarvinoleVst3Component();
    // Gives the later comparisons a starting point, so that the first check does not report the
    // initial latency as a change.
    component->announcedLatency_.store(reportedLatencySamples(component->instance_), std::memory_order_relaxed);
    return component;
}

TarvinoleVst3Component::~TarvinoleVst3Component()
{
    // Still set only if the host did not call terminate() after giving a handler, since
    // terminate() releases it and clears the pointer.
    if (componentHandler_ != nullptr)
        componentHandler_->release();
}

// ---- FUnknown ----

tresult PLUGIN_API TarvinoleVst3Component::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // Each interface is a separate base with its own address, so the pointer must be cast to
    // exactly the interface asked for before it becomes void*. FUnknown is reachable through
    // several bases; it is answered through IComponent each time, so that a host comparing
    // FUnknown pointers sees one object.
    void* face = nullptr;
    if (uidEquals(iid, FUnknown::iid) || uidEquals(iid, IPluginBase::iid) || uidEquals(iid, IComponent::iid))
        face = static_cast<IComponent*>(this);
    else if (uidEquals(iid, IAudioProcessor::iid))
        face = static_cast<IAudioProcessor*>(this);
    else if (uidEquals(iid, IEditController::iid))
        face = static_cast<IEditController*>(this);
    else if (uidEquals(iid, IUnitInfo::iid))
        face = static_cast<IUnitInfo*>(this);
    else if (uidEquals(iid, IProcessContextRequirements::iid))
        face = static_cast<IProcessContextRequirements*>(this);
    *obj = face;
    if (face == nullptr)
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API TarvinoleVst3Component::addRef()
{
    return static_cast<uint32>(refCount_.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 PLUGIN_API TarvinoleVst3Component::release()
{
    // The acquire and release order lets the thread that drops the last reference see what other
    // threads wrote before they dropped theirs. The count is kept in a local because the member is
    // gone once the object is destroyed.
    const int32 count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        // Undoes create() in reverse: first the destructor by hand, then the storage with the same
        // alignment.
        this->~TarvinoleVst3Component();
        ::operator delete(static_cast<void*>(this), std::align_val_t{kComponentAlignment});
    }
    return static_cast<uint32>(count);
}

// ---- IPluginBase ----

tresult PLUGIN_API TarvinoleVst3Component::initialize(FUnknown*)
{
    // A repeated call changes nothing. The ticker is tied to the calling thread's message loop, so
    // this and terminate() belong on the host's UI thread. The default sample rate holds until
    // setupProcessing() brings the real one.
    if (!initialised_) {
        initialised_ = true;
        instance_.setSampleRate(TarvinolePluginInstance::kDefaultSampleRate);
        latencyTicker_.start(
            [](void* self) { static_cast<TarvinoleVst3Component*>(self)->announceLatencyIfChanged(kLatencyChanged); },
            this);
    }
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::terminate()
{
    if (initialised_) {
        // The ticker stops before the handler is released, because its callback uses
        // componentHandler_. Clearing initialised_ afterwards allows a new initialize().
        latencyTicker_.stop();
        if (componentHandler_ != nullptr)
            componentHandler_->release();
        componentHandler_ = nullptr;
        initialised_ = false;
    }
    return kResultOk;
}

// ---- IComponent ----

tresult PLUGIN_API TarvinoleVst3Component::getControllerClassId(TUID) { return kNoInterface; }

tresult PLUGIN_API TarvinoleVst3Component::setIoMode(IoMode) { return kResultOk; }

int32 PLUGIN_API TarvinoleVst3Component::getBusCount(MediaType type, BusDirection)
{
    // One audio bus in each direction and no event buses.
    return type == kAudio ? 1 : 0;
}

tresult PLUGIN_API TarvinoleVst3Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    if (type != kAudio || index != 0)
        return kInvalidArgument;
    const SpeakerArrangement arrangement = dir == kInput ? inputArrangement_ : outputArrangement_;
    bus.mediaType = kAudio;
    bus.direction = dir;
    // An arrangement is a bit mask with one bit for each speaker, so the number of set bits is the
    // channel count: 2 for stereo, 1 for mono.
    bus.channelCount = std::popcount(arrangement);
    copyString128(bus.name, dir == kInput ? "Audio Input" : "Audio Output");
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo)
{
    // Channels map one to one from input to output, so the channel number is passed on as it came.
    if (inInfo.mediaType != kAudio || inInfo.busIndex != 0)
        return kNotImplemented;
    outInfo.mediaType = kAudio;
    outInfo.busIndex = 0;
    outInfo.channel = inInfo.channel;
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    if (type != kAudio || index != 0)
        return kInvalidArgument;
    // The flags are read by process(): with the input off the engine gets null input pointers and
    // zero input channels, and with the output off no audio is produced.
    if (dir == kInput)
        inputBusActive_ = state != 0;
    else if (dir == kOutput)
        outputBusActive_ = state != 0;
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::setActive(TBool state)
{
    if (state != 0) {
        // Applies the rate last stored by setupProcessing() again, before the latency is read
        // below.
        instance_.setSampleRate(sampleRate_);
        // The host reads the latency when it activates.
        announcedLatency_.store(reportedLatencySamples(instance_), std::memory_order_relaxed);
    } else {
        instance_.reset();
    }
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::getState(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    uint8 blob[kStateBlobSize];
    writeStateBlob(instance_, blob);
    int32 written = 0;
    // A short write counts as a failure, since a cut-off blob would lose part of the state.
    if (state->write(blob, static_cast<int32>(kStateBlobSize), &written) != kResultOk
        || written != static_cast<int32>(kStateBlobSize))
        return kInternalError;
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::setState(IBStream* state) { return readState(state); }

// Serves both setState() and setComponentState(), so a host that calls the two in turn loads the
// same state twice. An empty stream counts as success and leaves everything as it was.
tresult TarvinoleVst3Component::readState(IBStream* stream)
{
    if (stream == nullptr)
        return kInvalidArgument;
    uint8 blob[kStateBlobSize] = {};
    int32 total = 0;
    // A stream may deliver fewer bytes than asked for, so reading goes on until the blob is full
    // or the stream ends. If a blob of 100 bytes came as 60 and then 40, the second call would ask
    // for 40 at offset 60. A shorter state is passed on with its true length.
    while (total < static_cast<int32>(kStateBlobSize)) {
        const int32 wanted = static_cast<int32>(kStateBlobSize) - total;
        int32 got = 0;
        if (stream->read(blob + total, wanted, &got) != kResultOk || got <= 0)
            break;
        // A stream that claims more bytes than were asked for must not push the total past the
        // blob's size.
        total += std::min(got, wanted);
    }
    if (total == 0)
        return kResultOk;
    if (!instance_.setState(blob, static_cast<std::size_t>(total)))
        return kResultFalse;
    // Done before the host is told, because a host called through restartComponent() may read the
    // program value at once.
    syncProgramValueToPreset();
    announceLatencyIfChanged(kLatencyChanged | kParamValuesChanged);
    return kResultOk;
}

// ---- IAudioProcessor ----

tresult PLUGIN_API TarvinoleVst3Component::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                              SpeakerArrangement* outputs, int32 numOuts)
{
    if (inputs == nullptr || outputs == nullptr || numIns != 1 || numOuts != 1)
        return kResultFalse;
    const SpeakerArrangement in = inputs[0];
    const SpeakerArrangement out = outputs[0];
    // Stereo to stereo, mono to stereo and mono to mono are accepted, and stereo to mono is not. A
    // refusal leaves the stored arrangements untouched.
    const bool accepted = (in == kStereo && out == kStereo) || (in == kMono && out == kStereo)
                          || (in == kMono && out == kMono);
    if (!accepted)
        return kResultFalse;
    inputArrangement_ = in;
    outputArrangement_ = out;
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::getBusArrangement(BusDirection dir, int32 index,
                                                             SpeakerArrangement& arr)
{
    if (index != 0)
        return kInvalidArgument;
    arr = dir == kInput ? inputArrangement_ : outputArrangement_;
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API TarvinoleVst3Component::getLatencySamples()
{
    const uint32 latency = reportedLatencySamples(instance_);
    // The host now knows this figure, so the next check does not announce it again.
    announcedLatency_.store(latency, std::memory_order_relaxed);
    return latency;
}

void TarvinoleVst3Component::announceLatencyIfChanged(int32 flags)
{
    const uint32 latency = reportedLatencySamples(instance_);
    // Stored before the call, so a host that queries back from inside
    // restartComponent sees nothing new.
    if (announcedLatency_.exchange(latency, std::memory_order_relaxed) != latency && componentHandler_ != nullptr)
        componentHandler_->restartComponent(flags);
}

tresult PLUGIN_API TarvinoleVst3Component::setupProcessing(ProcessSetup& setup)
{
    // Written as a negated comparison so that a NaN sample rate is refused along with zero and
    // negative ones.
    if (!(setup.sampleRate > 0.0)
        || (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64))
        return kInvalidArgument;
    sampleRate_ = setup.sampleRate;
    instance_.setSampleRate(setup.sampleRate);
    announcedLatency_.store(reportedLatencySamples(instance_), std::memory_order_relaxed);
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::setProcessing(TBool state)
{
    if (state == 0)
        instance_.reset();
    return kResultOk;
}

uint32 PLUGIN_API TarvinoleVst3Component::getTailSamples() { return tailSamples(instance_); }

// Takes a normalized value. Ids that are neither a sound parameter nor the program are ignored
// without an error, so callers that must report them check first, as setParamNormalized() does.
void TarvinoleVst3Component::applyPoint(ParamID id, ParamValue value)
{
    if (isSoundParam(id))
        instance_.setParam(id, denormalizeParam(static_cast<int32_t>(id), value));
    else if (id == kProgramParamId)
        applyProgramPoint(value);
}

void TarvinoleVst3Component::applyProgramPoint(ParamValue value)
{
    const double clamped = clampUnit(value);
    // Stores the clamped value as sent, not rounded to a program, so the host reads back what it
    // wrote.
    programValue_.store(clamped, std::memory_order_relaxed);
    const int32 index = programIndexFromNormalized(clamped);
    // Loads a preset only when the program really differs. A host that repeats the same program
    // value during playback therefore does not wipe out edits made since the preset was loaded.
    if (index != std::clamp(instance_.currentFactoryPreset.load(), 0, kLastProgram))
        selectProgramFromHost(index);
}

// A program change from the host keeps Master Bypass and the latency mode,
// pushes no undo step and takes no lock, so it may run on the audio thread.
void TarvinoleVst3Component::selectProgramFromHost(int32 index)
{
    const int32 program = std::clamp(index, 0, kLastProgram);
    instance_.currentFactoryPreset.store(program);
    // A copy, because the next lines change it and the preset table must stay as it is.
    dsp::EngineSettings settings = kFactoryPresets[static_cast<std::size_t>(program)].settings;
    settings.zeroLatency = instance_.param(kParamZeroLatency) >= 0.5 ? 1 : 0;
    instance_.applyMixLock(settings);
    instance_.applySettingsToParams(settings, instance_.param(kParamBypass) >= 0.5);
    instance_.modified.store(false);
    // Set last, so that a thread which sees the flag also sees the settings stored before it.
    instance_.applyPending.store(true);
}

// Renders one block in segments that end where the next parameter change falls due, so a change
// takes effect at its own sample. Three phases follow one another: post the tempo, render the
// segments with the changes due at each start, then apply the points that are left.
tresult PLUGIN_API TarvinoleVst3Component::process(ProcessData& data)
{
    // A tempo that is not marked valid, not finite or outside 20 to 360 is not posted.
    if (const ProcessContext* context = data.processContext;
        context != nullptr && (context->state & ProcessContext::kTempoValid) != 0
        && std::isfinite(context->tempo) && context->tempo >= kMinHostTempo && context->tempo <= kMaxHostTempo)
        instance_.tempoMailbox.post(static_cast<float>(context->tempo));

    IParameterChanges* changes = data.inputParameterChanges;
    const int32 queueCount = changes != nullptr ? std::max(changes->getParameterCount(), 0) : 0;

    // A call without audio only delivers parameter changes. There is no time axis to spread them
    // over, so just the last point of each queue counts, and the limit on split queues does not
    // apply.
    if (data.numSamples <= 0 || data.numOutputs <= 0 || data.outputs == nullptr) {
        for (int32 q = 0; q < queueCount; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr)
                continue;
            const int32 last = queue->getPointCount() - 1;
            int32 offset = 0;
            ParamValue value = 0.0;
            if (last >= 0 && queue->getPoint(last, offset, value) == kResultOk)
                applyPoint(queue->getParameterId(), value);
        }
        return kResultOk;
    }

    AudioBusBuffers& output = data.outputs[0];
    if (output.numChannels <= 0 || !outputBusActive_)
        return kResultOk;
    // A set bit would tell the host that a channel is silent, so the flags are cleared before
    // sound is written.
    output.silenceFlags = 0;

    const AudioBusBuffers* input = nullptr;
    if (data.numInputs > 0 && data.inputs != nullptr && inputBusActive_ && data.inputs[0].numChannels >= 1)
        input = &data.inputs[0];
    const int32 inChannels = input != nullptr ? input->numChannels : 0;
    const bool wide = data.symbolicSampleSize == kSample64;

    const int32 splitQueues = std::min(queueCount, kMaxSplitQueues);
    // The next unread point of each queue, kept from one segment to the next so that no point is
    // applied twice. The fixed size avoids allocating memory on the audio thread.
    int32 cursors[kMaxSplitQueues] = {};
    // With 512 samples and points at 0, 100 and 300, the segments are 0 to 100, 100 to 300 and 300
    // to 512, each rendered after the point at its start is applied.
    for (int32 start = 0; start < data.numSamples;) {
        int32 end = data.numSamples;
        for (int32 q = 0; q < splitQueues; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr)
                continue;
            const ParamID id = queue->getParameterId();
            const int32 points = queue->getPointCount();
            for (; cursors[q] < points; ++cursors[q]) {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(cursors[q], offset, value) != kResultOk)
                    continue;
                // The first point still to come ends the segment if no other queue has an earlier
                // one. The cursor stays on it, so the next pass, which starts no later than that
                // offset, finds it again.
                if (offset > start) {
                    end = std::min(end, offset);
                    break;
                }
                applyPoint(id, value);
            }
        }
        const int32 length = end - start;
        if (length <= 0)
            break;
        void* const* outs = channelPointers(output, wide);
        if (outs == nullptr || outs[0] == nullptr)
            return kResultOk;
        void* const* ins = input != nullptr ? channelPointers(*input, wide) : nullptr;
        const std::size_t sampleBytes = wide ? sizeof(Sample64) : sizeof(Sample32);
        // Moves a channel pointer to the start of the segment, counting in bytes because the
        // sample type is only known at run time: start 100 is 400 bytes for 32-bit samples and 800
        // for 64-bit ones.
        auto at = [&](void* buffer) -> void* {
            return buffer != nullptr ? static_cast<char*>(buffer) + sampleBytes * static_cast<std::size_t>(start)
                                     : nullptr;
        };
        void* outL = at(outs[0]);
        void* outR = output.numChannels >= 2 ? at(outs[1]) : nullptr;
        void* inL = ins != nullptr ? at(ins[0]) : nullptr;
        // Without a right input channel the left one is used for both sides.
        void* inR = ins != nullptr && inChannels >= 2 && ins[1] != nullptr ? at(ins[1]) : inL;

        if (wide)
            instance_.processDouble(static_cast<const double*>(inL), static_cast<const double*>(inR),
                                    static_cast<double*>(outL), static_cast<double*>(outR), inChannels,
                                    output.numChannels, length);
        else
            instance_.process(static_cast<const float*>(inL), static_cast<const float*>(inR),
                              static_cast<float*>(outL), static_cast<float*>(outR), inChannels, output.numChannels,
                              length);
        // The engine is handed two channels at most, so further output channels are filled with
        // silence instead of keeping old buffer contents.
        for (int32 c = 2; c < output.numChannels; ++c)
            if (void* extra = at(outs[c]))
                std::memset(extra, 0, sampleBytes * static_cast<std::size_t>(length));
        start = end;
    }

    for (int32 q = 0; q < queueCount; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr)
            continue;
        const ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        // Picks up what the segments left over: points at or beyond the end of the block, such as
        // offset 512 in a block of 512, and whole queues from the 33rd on. Those have no cursor
        // and start at point 0. These changes are heard from the next block.
        for (int32 p = q < kMaxSplitQueues ? cursors[q] : 0; p < points; ++p) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) == kResultOk)
                applyPoint(id, value);
        }
    }
    return kResultOk;
}

// ---- IEditController ----

tresult PLUGIN_API TarvinoleVst3Component::setComponentState(IBStream* state) { return readState(state); }

int32 PLUGIN_API TarvinoleVst3Component::getParameterCount() { return kParameterCount; }

tresult PLUGIN_API TarvinoleVst3Component::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (paramIndex < 0 || paramIndex >= kParameterCount)
        return kInvalidArgument;
    std::memset(&info, 0, sizeof(info));
    info.unitId = kRootUnitId;
    // The program parameter is listed after the sound parameters, at the index just past their
    // last row.
    if (paramIndex == kParamCount) {
        info.id = kProgramParamId;
        copyString128(info.title, "Program");
        copyString128(info.shortTitle, "Prog");
        copyString128(info.units, "");
        // Steps are one fewer than choices: ten programs would give 9.
        info.stepCount = kLastProgram;
        info.defaultNormalizedValue = 0.0;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
        return kResultOk;
    }
    const ParamInfo& row = kParamInfos[static_cast<std::size_t>(paramIndex)];
    info.id = static_cast<ParamID>(row.id);
    copyString128(info.title, row.name);
    copyString128(info.shortTitle, row.shortName);
    copyString128(info.units, row.unit);
    info.stepCount = row.steps;
    // The table holds defaults in plain units, while the host expects 0 to 1.
    info.defaultNormalizedValue = paramToNormalized(row.id, row.defaultValue);
    info.flags = ParameterInfo::kCanAutomate;
    // Two steps mean three choices, the smallest number shown as a list. One step is a plain
    // switch, and zero marks a continuous parameter.
    if (row.steps >= 2)
        info.flags |= ParameterInfo::kIsList;
    if (row.isBypass)
        info.flags |= ParameterInfo::kIsBypass;
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                                 String128 string)
{
    // Points either at a name in the preset table or at the local buffer; both live until the copy
    // below.
    const char* text = nullptr;
    char buffer[kValueTextSize] = {};
    if (id == kProgramParamId) {
        text = kFactoryPresets[static_cast<std::size_t>(programIndexFromNormalized(valueNormalized))].name;
    } else if (isSoundParam(id)) {
        const auto row = static_cast<int32_t>(id);
        formatParamValue(row, denormalizeParam(row, valueNormalized), buffer, sizeof(buffer));
        text = buffer;
    } else {
        return kInvalidArgument;
    }
    if (string != nullptr)
        copyString128(string, text);
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::getParamValueByString(ParamID id, TChar* string,
                                                                 ParamValue& valueNormalized)
{
    if (string == nullptr)
        return kInvalidArgument;
    char text[kValueTextSize];
    narrowText(string, text, sizeof(text));
    if (id == kProgramParamId) {
        // An exact preset name is tried first, and only then a number, so a preset whose name
        // begins with digits is still found by its name.
        for (int32 i = 0; i < kFactoryPresetCount; ++i) {
            if (std::strcmp(text, kFactoryPresets[static_cast<std::size_t>(i)].name) == 0) {
                valueNormalized = static_cast<double>(i) / kLastProgram;
                return kResultOk;
            }
        }
        int64 number = 0;
        if (!readLeadingInteger(text, number))
            return kResultFalse;
        // The number is a program index counted from 0 and is held in range: if kLastProgram were
        // 20, "5" would give 0.25, "-4" would give 0 and "99" would give 1.
        valueNormalized = static_cast<double>(std::clamp<int64>(number, 0, kLastProgram)) / kLastProgram;
        return kResultOk;
    }
    if (!isSoundParam(id))
        return kInvalidArgument;
    const auto row = static_cast<int32_t>(id);
    double plain = 0.0;
    // Text that cannot be parsed leaves valueNormalized unchanged.
    if (!parseParamValueText(row, text, plain))
        return kResultFalse;
    valueNormalized = paramToNormalized(row, plain);
    return kResultOk;
}

ParamValue PLUGIN_API TarvinoleVst3Component::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    if (id == kProgramParamId)
        return std::round(clampUnit(valueNormalized) * kLastProgram);
    // The id is limited before the cast, because a large unsigned id such as 0xFFFFFFFF would turn
    // into -1 as a signed row number.
    return denormalizeParam(static_cast<int32_t>(std::min<ParamID>(id, kParamCount)), valueNormalized);
}

ParamValue PLUGIN_API TarvinoleVst3Component::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    // The division keeps fractions, and plain values outside the program range end at 0 or 1.
    if (id == kProgramParamId)
        return clampUnit(plainValue / kLastProgram);
    return paramToNormalized(static_cast<int32_t>(std::min<ParamID>(id, kParamCount)), plainValue);
}

ParamValue PLUGIN_API TarvinoleVst3Component::getParamNormalized(ParamID id)
{
    // Reading a parameter also checks the latency, so a change can reach the host before the next
    // timer tick.
    announceLatencyIfChanged(kLatencyChanged);
    if (id == kProgramParamId)
        return programValue_.load(std::memory_order_relaxed);
    if (!isSoundParam(id))
        return 0.0;
    return paramToNormalized(static_cast<int32_t>(id), instance_.param(id));
}

tresult PLUGIN_API TarvinoleVst3Component::setParamNormalized(ParamID id, ParamValue value)
{
    if (id != kProgramParamId && !isSoundParam(id))
        return kInvalidArgument;
    // Takes the same path as automation, so setting the program parameter here loads a preset. The
    // edit is not reported back to the host, which already knows the value.
    applyPoint(id, value);
    announceLatencyIfChanged(kLatencyChanged);
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::setComponentHandler(IComponentHandler* handler)
{
    // Without this test, setting the same handler again would release it before taking the new
    // reference, and that could destroy it.
    if (handler == componentHandler_)
        return kResultOk;
    if (componentHandler_ != nullptr)
        componentHandler_->release();
    componentHandler_ = handler;
    if (handler != nullptr)
        handler->addRef();
    return kResultOk;
}

IPlugView* PLUGIN_API TarvinoleVst3Component::createView(FIDString name)
{
    // A null name is taken to mean the editor; any other view type is refused.
    if (name != nullptr && std::strcmp(name, "editor") != 0)
        return nullptr;
    return TarvinoleVst3PlugView::create(*this);
}

void TarvinoleVst3Component::pushAllParamsToHost()
{
    if (componentHandler_ == nullptr)
        return;
    // Reports each sound parameter as its own complete edit, because the host expects
    // performEdit() between beginEdit() and endEdit(). The program parameter is not among them,
    // and without a handler nothing is sent.
    for (ParamID id = 0; id < static_cast<ParamID>(kParamCount); ++id) {
        const ParamValue normalized = paramToNormalized(static_cast<int32_t>(id), instance_.param(id));
        componentHandler_->beginEdit(id);
        componentHandler_->performEdit(id, normalized);
        componentHandler_->endEdit(id);
    }
}

void TarvinoleVst3Component::syncProgramValueToPreset()
{
    // The reverse of programIndexFromNormalized(): if kLastProgram were 20, preset 5 would be
    // stored as 0.25, which rounds back to 5. The clamp keeps the value within 0 to 1 whatever
    // index the instance holds.
    programValue_.store(static_cast<double>(std::clamp(instance_.currentFactoryPreset.load(), 0, kLastProgram))
                            / kLastProgram,
                        std::memory_order_relaxed);
}

// ---- IUnitInfo ----

int32 PLUGIN_API TarvinoleVst3Component::getUnitCount() { return 1; }

tresult PLUGIN_API TarvinoleVst3Component::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex != 0)
        return kInvalidArgument;
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    copyString128(info.name, "Root");
    // Ties the factory preset list to the only unit, which is how the host gets from the unit to
    // the program names.
    info.programListId = kFactoryProgramListId;
    return kResultOk;
}

int32 PLUGIN_API TarvinoleVst3Component::getProgramListCount() { return 1; }

tresult PLUGIN_API TarvinoleVst3Component::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    if (listIndex != 0)
        return kInvalidArgument;
    info.id = kFactoryProgramListId;
    copyString128(info.name, "Factory Presets");
    info.programCount = kFactoryPresetCount;
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::getProgramName(ProgramListID listId, int32 programIndex,
                                                          String128 name)
{
    if (listId != kFactoryProgramListId || programIndex < 0 || programIndex > kLastProgram)
        return kInvalidArgument;
    // A null buffer still gives success for a valid program; only the copy is skipped.
    if (name != nullptr)
        copyString128(name, kFactoryPresets[static_cast<std::size_t>(programIndex)].name);
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::getProgramInfo(ProgramListID listId, int32 programIndex,
                                                          CString attributeId, String128 attributeValue)
{
    if (listId != kFactoryProgramListId || programIndex < 0 || programIndex > kLastProgram || attributeId == nullptr)
        return kInvalidArgument;
    // Both attributes get the same answer, the preset's category name. Any other attribute is
    // reported as not available, which is distinct from the error for a bad list or index.
    if (std::strcmp(attributeId, kPlugTypeAttribute) != 0 && std::strcmp(attributeId, kMusicalCategoryAttribute) != 0)
        return kResultFalse;
    // The clamp keeps a category number outside the table from reading past the names.
    const int32 category = std::clamp(kFactoryPresets[static_cast<std::size_t>(programIndex)].category, 0,
                                      kFactoryCategoryCount - 1);
    if (attributeValue != nullptr)
        copyString128(attributeValue, kFactoryCategoryNames[static_cast<std::size_t>(category)]);
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }

tresult PLUGIN_API TarvinoleVst3Component::getProgramPitchName(ProgramListID, int32, int16, String128)
{
    return kResultFalse;
}

UnitID PLUGIN_API TarvinoleVst3Component::getSelectedUnit() { return kRootUnitId; }

tresult PLUGIN_API TarvinoleVst3Component::selectUnit(UnitID unitId)
{
    return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API TarvinoleVst3Component::getUnitByBus(MediaType type, BusDirection, int32 busIndex, int32,
                                                        UnitID& unitId)
{
    // Both the input and the output bus belong to the root unit, so the direction plays no part.
    if (type != kAudio || busIndex != 0)
        return kResultFalse;
    unitId = kRootUnitId;
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3Component::setUnitProgramData(int32, int32, IBStream*) { return kNotImplemented; }

// ---- IProcessContextRequirements ----

uint32 PLUGIN_API TarvinoleVst3Component::getProcessContextRequirements()
{
    // Tempo is the only context value process() reads, so nothing else is requested. A new use of
    // the context there needs its flag added here.
    return IProcessContextRequirements::kNeedTempo;
}

} // namespace tarvinole::plugin
