/*
 * Declares the binary contract through which a host configures and drives audio processing, using
 * plain structs and pure virtual interfaces. The host settles bus arrangements and a sample size,
 * passes a ProcessSetup, then calls process() with a ProcessData for each block, which points to
 * the audio buffers, parameter queues and transport context. Field offsets and the order of
 * virtual methods both belong to that contract. The static_asserts pin the struct layouts, but
 * nothing here checks the method order.
 */
#pragma once

// The audio processor face: arrangements, set-up, the block call with its
// parameter queues and transport context, and the context requirements.

#include "vst3/vst3_base.h"
#include "vst3/vst3_component_abi.h"

namespace tarvinole::plugin::vst3 {

using ParamID = uint32;
using ParamValue = double;
using SpeakerArrangement = uint64;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;

// An arrangement is a bit set with one bit per speaker, so the number of set bits is the channel
// count: kStereo is 1 | 2 = 3, two channels. Mono has its own bit, 19, and so does not compare
// equal to kSpeakerL. The shifts are done in int before widening, so a speaker at bit 31 or above
// would need a 64-bit one.
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
inline constexpr SpeakerArrangement kSpeakerM = 1 << 19;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

inline constexpr uint32 kNoTail = 0;
// A marker rather than a length: adding samples to it would wrap around in uint32.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

#pragma pack(push, 8)

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    // Both members share one pointer slot, and symbolicSampleSize in the block data decides which
    // may be read: kSample32 selects channelBuffers32, kSample64 selects channelBuffers64.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

// Test the matching valid bit in state before reading an optional field, for example kTempoValid
// before tempo. The sample rate and projectTimeSamples have no such bit. The first three flags
// report transport activity instead of validity.
struct ProcessContext {
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

#pragma pack(pop)

// The three int32 fields end at byte 12, and the double needs 8-byte alignment, so four padding
// bytes put sampleRate at 16.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8
              && offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8);
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8
              && offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80
              && offsetof(ProcessContext, chord) == 88 && offsetof(ProcessContext, frameRate) == 96
              && offsetof(ProcessContext, samplesToNextClock) == 104);

// Holds one parameter's changes within a block, each a value at a sample offset from the block
// start. Values are normalised to 0..1. The index in addPoint is an output, unlike the one in
// getPoint.
struct IParamValueQueue : FUnknown {
    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID PLUGIN_API getParameterId() = 0;
    virtual int32 PLUGIN_API getPointCount() = 0;
    virtual tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

struct IParameterChanges : FUnknown {
    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32 PLUGIN_API getParameterCount() = 0;
    virtual IParamValueQueue* PLUGIN_API getParameterData(int32 index) = 0;
    virtual IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) = 0;
};

// Event lists travel in the block data; this effect reads none.
struct IEventList;

#pragma pack(push, 8)

// A block may hold fewer samples than maxSamplesPerBlock, even zero when the host only flushes
// parameter changes, so numSamples must bound every buffer loop.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

#pragma pack(pop)

// These offsets assume 8-byte pointers: five int32 fields take 20 bytes, padding brings inputs to
// 24, and the seven pointers end at 80. A 32-bit build stops here.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24
              && offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, inputEvents) == 56
              && offsetof(ProcessData, processContext) == 72);

// Virtual slots follow declaration order after those of FUnknown, so inserting or reordering
// methods would make a host call the wrong one. setupProcessing comes before setProcessing(true),
// which precedes normal process() calls.
struct IAudioProcessor : FUnknown {
    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    virtual tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 PLUGIN_API getLatencySamples() = 0;
    virtual tresult PLUGIN_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult PLUGIN_API setProcessing(TBool state) = 0;
    virtual tresult PLUGIN_API process(ProcessData& data) = 0;
    virtual uint32 PLUGIN_API getTailSamples() = 0;
};

struct IProcessContextRequirements : FUnknown {
    // These request bits are numbered separately from ProcessContext::StatesAndFlags and must not
    // be mixed with them: 1 << 10 means transport state here but a valid tempo there.
    enum Flags : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };
    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    virtual uint32 PLUGIN_API getProcessContextRequirements() = 0;
};

} // namespace tarvinole::plugin::vst3
