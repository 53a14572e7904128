// Loads Kestrivaune.clap the way a host does and drives it through its ABI.

#include "clap_test_host.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace clap_test;

namespace {

// Spelled in full because the factory compares ids with case: the same letters in capitals are
// expected to yield no plug-in.
constexpr char kPluginId[] = "com.kestrivaune-audio.clap.kestrivaune";

// Takes the running executable's full path and keeps what ends at the last separator, so
// C:\build\tests.exe with Kestrivaune.clap gives C:\build\Kestrivaune.clap. The library is then
// found whatever the current directory is. Without a separator, find_last_of returns npos, npos +
// 1 wraps to 0 and the bare file name remains.
std::wstring besideThisProgram(const wchar_t* file) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + file;
}

// The library is loaded once for the whole suite and shared through the static members, while each
// test builds its own Instance. Sound, parameters and host counters therefore do not carry over
// from one test to the next.
class ClapModule : public ::testing::Test {
protected:
    // The order is fixed by the ABI: the entry comes from the loaded module, init must succeed
    // before get_factory may be asked, and Instance needs the factory. An ASSERT that fails here
    // returns at once and leaves the later pointers null.
    static void SetUpTestSuite() {
        module_ = LoadLibraryW(besideThisProgram(L"Kestrivaune.clap").c_str());
        ASSERT_NE(module_, nullptr);
        entry_ = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(module_, "clap_entry"));
        ASSERT_NE(entry_, nullptr);
        ASSERT_TRUE(entry_->init("Kestrivaune.clap"));
        factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE(factory_, nullptr);
    }

    static void TearDownTestSuite() {
        // deinit has to run before FreeLibrary, since its code lives in the module. Either pointer
        // may still be null when the set-up stopped early.
        if (entry_ != nullptr)
            entry_->deinit();
        if (module_ != nullptr)
            FreeLibrary(module_);
        // Pointers into an unloaded library would dangle; null lets a repeated run of the suite
        // start from the same state as the first.
        module_ = nullptr;
        entry_ = nullptr;
        factory_ = nullptr;
    }

    // One plug-in of the loaded library with a host of its own; deactivated
    // and destroyed when the test leaves its scope.
    struct Instance {
        // The tail choice is stored before create_plugin, so the plug-in finds the final answer
        // whenever it asks the host. ASSERT cannot be used in a constructor because it returns a
        // value-less result, so a failed creation leaves plugin null and the test has to check
        // that itself.
        explicit Instance(bool hostOffersTail = true) {
            host.offersTail = hostOffersTail;
            plugin = factory_->create_plugin(factory_, &host.host, kPluginId);
            EXPECT_NE(plugin, nullptr);
            if (plugin != nullptr) {
                EXPECT_TRUE(plugin->init(plugin));
            }
        }
        // A copy would destroy the same plug-in a second time, and the plug-in was created with
        // the address of this very object's host.
        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;
        // CLAP wants a plug-in deactivated before it is destroyed. The host member is released
        // only after this body, so callbacks made during either call still find it.
        ~Instance() {
            if (plugin == nullptr)
                return;
            if (active)
                plugin->deactivate(plugin);
            plugin->destroy(plugin);
        }

        // Remembers the plug-in's answer, so that a refused activation is not followed by a
        // deactivate in the destructor. Blocks may then hold from 1 up to maxFrames frames.
        bool activate(double rate, uint32_t maxFrames = 4096) {
            active = plugin->activate(plugin, rate, 1, maxFrames);
            return active;
        }
        // Clearing the flag keeps the destructor from deactivating a second time.
        void deactivate() {
            plugin->deactivate(plugin);
            active = false;
        }
        // The ABI hands back an untyped pointer, so nothing checks that T belongs to id; the
        // caller must pair them correctly. An id the plug-in does not offer gives null.
        template <typename T>
        const T* extension(const char* id) const {
            return static_cast<const T*>(plugin->get_extension(plugin, id));
        }
        const clap_plugin_params_t* params() const { return extension<clap_plugin_params_t>(CLAP_EXT_PARAMS); }
        const clap_plugin_state_t* state() const { return extension<clap_plugin_state_t>(CLAP_EXT_STATE); }
        // Starts from NaN, which equals nothing: if get_value refuses the id and writes nothing,
        // an EXPECT_EQ on the result fails instead of matching a leftover number.
        double value(clap_id id) const {
            double v = std::nan("");
            params()->get_value(plugin, id, &v);
            return v;
        }
        // Passes no output list, so only the host-to-plug-in direction is exercised. It works on
        // an inactive plug-in as well, which lets tests set parameters before activation.
        void flush(const InputEvents& events) const { params()->flush(plugin, events.list(), nullptr); }

        TestHost host;
        const clap_plugin_t* plugin = nullptr;
        bool active = false;
    };

    static HMODULE module_;
    static const clap_plugin_entry_t* entry_;
    static const clap_plugin_factory_t* factory_;
};

HMODULE ClapModule::module_ = nullptr;
const clap_plugin_entry_t* ClapModule::entry_ = nullptr;
const clap_plugin_factory_t* ClapModule::factory_ = nullptr;

// Runs one stereo block of the given precision through a plug-in.
template <typename Sample>
struct StereoBlock {
    // The input depends on nothing but the frame index, so two blocks of equal length feed two
    // plug-ins identical samples. The channels differ in level, pitch and phase: frame 0 is 0 on
    // the left and 0.25 * sin(0.4), about 0.097, on the right, which would expose swapped
    // channels.
    explicit StereoBlock(uint32_t frames) : inL(frames), inR(frames), outL(frames), outR(frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            inL[i] = static_cast<Sample>(0.3 * std::sin(0.031 * i));
            inR[i] = static_cast<Sample>(0.25 * std::sin(0.017 * i + 0.4));
        }
    }

    // Builds the whole process call from the block's own vectors, one port each way. The frame
    // count is the vector length, which must not exceed the maxFrames given at activation. A block
    // can be run repeatedly: the input stays as it is and the outputs are overwritten.
    clap_process_status run(const clap_plugin_t* plugin, const clap_input_events_t* events,
                            const clap_output_events_t* out = nullptr, const clap_event_transport_t* transport = nullptr) {
        Sample* ins[2] = {inL.data(), inR.data()};
        Sample* outs[2] = {outL.data(), outR.data()};
        clap_audio_buffer_t input{};
        clap_audio_buffer_t output{};
        input.channel_count = 2;
        output.channel_count = 2;
        // Only one pair of pointers is set; value initialisation leaves the other null. That is
        // how the plug-in learns which precision this block has.
        if constexpr (sizeof(Sample) == sizeof(double)) {
            input.data64 = ins;
            output.data64 = outs;
        } else {
            input.data32 = ins;
            output.data32 = outs;
        }
        clap_process_t process{};
        // In CLAP, -1 says that no steady time is available.
        process.steady_time = -1;
        process.frames_count = static_cast<uint32_t>(outL.size());
        process.transport = transport;
        process.audio_inputs = &input;
        process.audio_outputs = &output;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = events;
        process.out_events = out;
        return plugin->process(plugin, &process);
    }

    std::vector<Sample> inL, inR, outL, outR;
};

TEST_F(ClapModule, EntryAndFactoryAnswerOnlyWhatTheyOffer) {
    EXPECT_EQ(entry_->clap_version.major, 1u);
    EXPECT_EQ(entry_->clap_version.minor, 2u);
    EXPECT_EQ(entry_->clap_version.revision, 11u);
    EXPECT_EQ(entry_->get_factory(nullptr), nullptr);
    // A name that merely resembles the real factory id must be turned down, not matched loosely.
    EXPECT_EQ(entry_->get_factory("clap.plugin-factory.v2"), nullptr);

    EXPECT_EQ(factory_->get_plugin_count(factory_), 1u);
    // One plug-in means index 0 is the only valid one, so 1 is the first index out of range.
    EXPECT_EQ(factory_->get_plugin_descriptor(factory_, 1), nullptr);
    const clap_plugin_descriptor_t* descriptor = factory_->get_plugin_descriptor(factory_, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->id, kPluginId);
    EXPECT_STREQ(descriptor->name, "KESTRIVAUNE");
    EXPECT_STREQ(descriptor->vendor, "Kestrivaune Audio");
    EXPECT_STREQ(descriptor->version, "1.0.0");
    // Compares the last 17 of the id's 38 characters, from offset 21 on, so the vendor part in
    // front is left out of this check.
    const std::string id = descriptor->id;
    EXPECT_EQ(id.substr(id.size() - std::strlen(".clap.kestrivaune")), ".clap.kestrivaune");
    std::vector<std::string> features;
    // CLAP ends the feature list with a null pointer instead of giving a count. The comparison
    // below covers order as well as content.
    for (const char* const* f = descriptor->features; *f != nullptr; ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "reverb", "distortion", "filter", "stereo"}));

    TestHost host;
    // Each call spoils one argument: an id that differs only in case, no host, then no id.
    EXPECT_EQ(factory_->create_plugin(factory_, &host.host, "COM.KESTRIVAUNE-AUDIO.CLAP.KESTRIVAUNE"), nullptr);
    EXPECT_EQ(factory_->create_plugin(factory_, nullptr, kPluginId), nullptr);
    EXPECT_EQ(factory_->create_plugin(factory_, &host.host, nullptr), nullptr);
}

TEST_F(ClapModule, ActivationReportsLatencyOnlyWhenItChanges) {
    // The counts rest on a fresh plug-in already standing at 114 samples: 48 and 44.1 kHz keep
    // that and tell the host nothing, while 95 at 96 kHz and 0 with parameter 13 on each cause one
    // call.
    struct Case {
        double rate;
        bool zeroLatency;
        uint32_t latency;
        int changedCalls;
    };
    const Case cases[] = {
        {48000.0, false, 114, 0},
        {44100.0, false, 114, 0},
        {96000.0, false, 95, 1},
        {48000.0, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Instance p;
        ASSERT_NE(p.plugin, nullptr);
        if (c.zeroLatency) {
            // The switch is flushed before activation, so the first activate already works out its
            // latency with it set.
            InputEvents events;
            events.value(0, 13, 1.0);
            p.flush(events);
        }
        EXPECT_TRUE(p.activate(c.rate));
        EXPECT_EQ(p.host.latencyChanged, c.changedCalls);
        EXPECT_EQ(p.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(p.plugin), c.latency);
        // A second activation at the same rate finds the latency it had, so the running count must
        // not move: at 96 kHz it stays 1 and does not become 2.
        p.deactivate();
        EXPECT_TRUE(p.activate(c.rate));
        EXPECT_EQ(p.host.latencyChanged, c.changedCalls);
    }
}

TEST_F(ClapModule, ActivationRefusesRatesThatAreNotPositive) {
    Instance p;
    ASSERT_NE(p.plugin, nullptr);
    // NaN is neither above nor below zero, so a check written as rate <= 0 would let it through.
    // Each refusal leaves the plug-in inactive, ready for the valid attempt that follows.
    for (double rate : {0.0, -44100.0, std::nan("")})
        EXPECT_FALSE(p.activate(rate));
    EXPECT_TRUE(p.activate(1.0e6)); // clamped to 384 kHz
    // At the clamped rate no latency is left, unlike the 114 samples at 48 kHz and the 95 at 96
    // kHz.
    EXPECT_EQ(p.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(p.plugin), 0u);
}

TEST_F(ClapModule, ExtensionsAreTheSixItOffers) {
    Instance p;
    ASSERT_NE(p.plugin, nullptr);
    for (const char* id :
         {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_LATENCY, CLAP_EXT_TAIL, CLAP_EXT_GUI})
        EXPECT_NE(p.plugin->get_extension(p.plugin, id), nullptr) << id;
    // Two of these are real ids with one character too many, which a comparison by prefix would
    // accept.
    for (const char* id : {"clap.note-ports", "clap.gui.", "clap.params.", ""})
        EXPECT_EQ(p.plugin->get_extension(p.plugin, id), nullptr) << id;
    EXPECT_EQ(p.plugin->get_extension(p.plugin, nullptr), nullptr);
}

TEST_F(ClapModule, AudioPortsAreOneStereoPairEachWay) {
    Instance p;
    ASSERT_NE(p.plugin, nullptr);
    const auto* ports = p.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    // Input and output must describe themselves alike except for the name, so both directions run
    // through the same checks.
    for (bool isInput : {true, false}) {
        EXPECT_EQ(ports->count(p.plugin, isInput), 1u);
        clap_audio_port_info_t info{};
        // The refusals come first, with an index one past the end and with nowhere to write; the
        // valid call then fills the zeroed struct.
        EXPECT_FALSE(ports->get(p.plugin, 1, isInput, &info));
        EXPECT_FALSE(ports->get(p.plugin, 0, isInput, nullptr));
        ASSERT_TRUE(ports->get(p.plugin, 0, isInput, &info));
        EXPECT_STREQ(info.name, isInput ? "Audio Input" : "Audio Output");
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_EQ(info.flags, 11u);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.id, 0u);
        // Port ids need to be unique only within a direction, so both ports can be 0. Each names
        // the other as its in-place pair, which allows a host to pass one buffer for input and
        // output.
        EXPECT_EQ(info.in_place_pair, 0u);
    }
}

TEST_F(ClapModule, ParameterInfosCarryPlainRangesAndFlags) {
    Instance p;
    ASSERT_NE(p.plugin, nullptr);
    const clap_plugin_t* plugin = p.plugin;
    const auto* params = p.params();
    ASSERT_EQ(params->count(plugin), 30u);
    // Starts with the common value and overwrites the exceptions. The index sets do not overlap,
    // so the order of the writes does not matter: 11 entries change and 19 keep 1056.
    std::array<uint32_t, 30> expectedFlags{};
    expectedFlags.fill(1056);
    for (int id : {12, 13, 26, 27})
        expectedFlags[id] = 33;
    expectedFlags[14] = 49;
    for (int id : {0, 1, 18, 20, 22, 24})
        expectedFlags[id] = 0x10021;
    for (uint32_t i = 0; i < 30; ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(plugin, i, &info));
        // Ids equal indices here, which is why the other tests can address parameters by plain
        // numbers from 0 to 29.
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(info.flags, expectedFlags[i]) << i;
        EXPECT_LE(info.min_value, info.default_value);
        EXPECT_GE(info.max_value, info.default_value);
        // A round trip from value to text and back, made with the value a fresh plug-in holds.
        double value = -1.0;
        ASSERT_TRUE(params->get_value(plugin, i, &value));
        char text[64];
        ASSERT_TRUE(params->value_to_text(plugin, i, value, text, sizeof(text)));
        double parsed = -1.0;
        ASSERT_TRUE(params->text_to_value(plugin, i, text, &parsed)) << text;
        // Displayed text is rounded, so 1 % of the range is allowed. For parameter 24, with a
        // range of 0 to 8, that is 0.08, still far too little for a neighbouring whole step to
        // pass.
        EXPECT_NEAR(parsed, value, 0.01 * (info.max_value - info.min_value) + 1e-9) << i << " " << text;
    }
    clap_param_info_t info{};
    ASSERT_TRUE(params->get_info(plugin, 24, &info));
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 8.0);
    EXPECT_EQ(info.default_value, 0.0);
    ASSERT_TRUE(params->get_info(plugin, 6, &info));
    EXPECT_STREQ(info.module, "Filter");
    EXPECT_STREQ(info.name, "Reverb Tone Cutoff");
    // Index 30 is the first past the end, and the value and text calls must refuse it too. A text
    // buffer with no room or no address is refused as well.
    EXPECT_FALSE(params->get_info(plugin, 30, &info));
    double value = 0.0;
    EXPECT_FALSE(params->get_value(plugin, 30, &value));
    char text[8];
    EXPECT_FALSE(params->value_to_text(plugin, 2, 1.0, text, 0));
    EXPECT_FALSE(params->value_to_text(plugin, 2, 1.0, nullptr, 8));
    EXPECT_FALSE(params->text_to_value(plugin, 30, "1", &value));
}

// A value event at sample 256 must act at sample 256, not at the block start.
template <typename Sample>
void valueEventActsAtItsSample(const clap_plugin_t* plain, const clap_plugin_t* changed) {
    // Both blocks hold the same input and both plug-ins must be equally fresh, so the trim event
    // is the only thing that can make the outputs differ.
    StereoBlock<Sample> a(512), b(512);
    InputEvents none;
    InputEvents trim;
    trim.value(256, 29, 12.0);
    ASSERT_EQ(a.run(plain, none.list()), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(b.run(changed, trim.list()), CLAP_PROCESS_CONTINUE);
    // Begins at the block length, so identical outputs leave 512 and fail the check. An event
    // applied at the block start would show up before sample 256, and one put off to the next
    // block would leave 512.
    size_t firstDifference = a.outL.size();
    for (size_t i = 0; i < a.outL.size(); ++i) {
        // Exact comparison is intended: up to the event both plug-ins compute the same thing from
        // the same samples, so even the last bit must agree.
        if (a.outL[i] != b.outL[i] || a.outR[i] != b.outR[i]) {
            firstDifference = i;
            break;
        }
    }
    EXPECT_EQ(firstDifference, 256u);
}

TEST_F(ClapModule, ValueEventsSplitTheBlockAtTheirTimeInBothPrecisions) {
    for (int precision = 0; precision < 2; ++precision) {
        // A new pair for each precision, because plug-ins that had already run the float pass
        // would enter the double pass with different histories.
        Instance a, b;
        ASSERT_TRUE(a.activate(48000.0, 512));
        ASSERT_TRUE(b.activate(48000.0, 512));
        ASSERT_TRUE(a.plugin->start_processing(a.plugin));
        ASSERT_TRUE(b.plugin->start_processing(b.plugin));
        if (precision == 0)
            valueEventActsAtItsSample<float>(a.plugin, b.plugin);
        else
            valueEventActsAtItsSample<double>(a.plugin, b.plugin);
        // The event changes the parameter itself and not just this block's sound, so it is still
        // readable afterwards.
        EXPECT_EQ(b.value(29), 12.0);
        a.plugin->stop_processing(a.plugin);
        b.plugin->stop_processing(b.plugin);
    }
}

TEST_F(ClapModule, ModulationReachesTheSoundButNeverTheValueOrTheState) {
    Instance p;
    ASSERT_TRUE(p.activate(48000.0, 512));
    // Saved before any modulation, as the reference for the bytes compared at the end.
    MemoryStream before;
    ASSERT_TRUE(p.state()->save(p.plugin, &before.out));
    const double drive = p.value(2);

    InputEvents events;
    // One valid offset, one that is not a number, and one for id 40, beyond the 30 parameters. The
    // block must finish normally with all three in its list.
    events.mod(0, 2, 5.0);
    events.mod(10, 3, std::nan(""));
    events.mod(20, 40, 1.0);
    StereoBlock<float> block(256);
    EXPECT_EQ(block.run(p.plugin, events.list()), CLAP_PROCESS_CONTINUE);

    EXPECT_EQ(p.value(2), drive);
    MemoryStream saved;
    ASSERT_TRUE(p.state()->save(p.plugin, &saved.out));
    // Comparing whole states also catches an offset that leaked into a parameter this test does
    // not read one by one.
    EXPECT_EQ(saved.bytes, before.bytes);

    // Deactivation clears the offsets and leaves the value alone.
    p.deactivate();
    EXPECT_EQ(p.value(2), drive);
}

TEST_F(ClapModule, BlocksWithoutAudioStillApplyTheirEvents) {
    Instance p;
    ASSERT_TRUE(p.activate(48000.0, 512));
    InputEvents events;
    // Two events share time 0, so list order decides: 21 comes later and must win over 20.
    events.value(0, 2, 20.0);
    events.value(0, 2, 21.0);
    events.value(0, 3, 1.0, 7); // a foreign event space changes nothing
    // Zeroed, so there are no audio buffers and no ports at all. Hosts may send such a block just
    // to deliver events, and the plug-in must not touch the missing buffers.
    clap_process_t process{};
    process.frames_count = 0;
    process.in_events = events.list();
    EXPECT_EQ(p.plugin->process(p.plugin, &process), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(p.value(2), 21.0);
    EXPECT_NE(p.value(3), 1.0);
    EXPECT_EQ(p.plugin->process(p.plugin, nullptr), CLAP_PROCESS_ERROR);
}

TEST_F(ClapModule, FlushWhileInactiveSetsValues) {
    Instance p;
    InputEvents events;
    events.value(0, 6, 1234.0);
    OutputEvents out;
    p.params()->flush(p.plugin, events.list(), out.list());
    // With no input list there is nothing to apply, and the value set just before must stay.
    p.params()->flush(p.plugin, nullptr, out.list());
    EXPECT_EQ(p.value(6), 1234.0);
    // Values that came from the host are not sent back to it.
    EXPECT_TRUE(out.events.empty());
}

TEST_F(ClapModule, ZeroLatencyAutomationAsksForOneRestart) {
    Instance p;
    ASSERT_TRUE(p.activate(48000.0, 512));
    InputEvents events;
    // On at sample 0 and off again at 100: two switches in one block, ending where it began, still
    // add up to a single callback request.
    events.value(0, 13, 1.0);
    events.value(100, 13, 0.0);
    StereoBlock<float> block(256);
    block.run(p.plugin, events.list());
    EXPECT_EQ(p.host.callbackRequests, 1);
    p.plugin->on_main_thread(p.plugin);
    EXPECT_EQ(p.host.restartRequests, 1);
    // The first call used up the pending request, so another one must not ask the host to restart
    // again.
    p.plugin->on_main_thread(p.plugin);
    EXPECT_EQ(p.host.restartRequests, 1);
}

TEST_F(ClapModule, HostTempoWithinRangeIsTaken) {
    Instance p;
    ASSERT_TRUE(p.activate(48000.0, 512));
    const auto* tail = p.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    // The tail follows a synced pre-delay, so it shows which tempo was taken.
    InputEvents sync;
    // These two settings make the tail depend on tempo. They are flushed ahead, so each block
    // below differs from the last in its transport alone.
    sync.value(0, 0, 2.0);
    sync.value(0, 24, 1.0);
    p.flush(sync);
    clap_event_transport_t transport{};
    transport.header = {sizeof(transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    // The tempo field counts only when this flag is set.
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
    StereoBlock<float> block(64);
    // A beat lasts 1 s at 60 BPM and 0.25 s at 240, that is 48000 against 12000 samples at this
    // rate, so the slower tempo must give the longer tail.
    transport.tempo = 60.0;
    block.run(p.plugin, nullptr, nullptr, &transport);
    const uint32_t slow = tail->get(p.plugin);
    transport.tempo = 240.0;
    block.run(p.plugin, nullptr, nullptr, &transport);
    const uint32_t fast = tail->get(p.plugin);
    EXPECT_GT(slow, fast);
    // Values outside the range are dropped, not clamped: the tail must stay exactly where 240 BPM
    // left it. The limits thus lie between 10 and 60 below and between 240 and 400 above.
    for (double ignored : {10.0, 400.0, std::nan(""), -120.0}) {
        transport.tempo = ignored;
        block.run(p.plugin, nullptr, nullptr, &transport);
        EXPECT_EQ(tail->get(p.plugin), fast) << ignored;
    }
}

TEST_F(ClapModule, StateTravelsThroughShortAndFailingStreams) {
    Instance a, b;
    InputEvents edits;
    edits.value(0, 2, 17.5);
    edits.value(0, 13, 1.0);
    edits.value(0, 5, 6.25);
    a.flush(edits);

    MemoryStream chunked;
    // Streams may move fewer bytes than asked, so save has to loop: 480 bytes in pieces of 100
    // take five writes, the last one of 80.
    chunked.chunk = 100;
    ASSERT_TRUE(a.state()->save(a.plugin, &chunked.out));
    EXPECT_EQ(chunked.bytes.size(), 480u);

    MemoryStream failing;
    failing.chunk = 100;
    failing.failAfterCalls = 1;
    // A failure after the first piece must reach the caller as false; a partly written state is no
    // success.
    EXPECT_FALSE(a.state()->save(a.plugin, &failing.out));

    MemoryStream empty;
    EXPECT_FALSE(b.state()->load(b.plugin, &empty.in));
    EXPECT_NE(b.value(2), 17.5);

    MemoryStream brokenRead;
    brokenRead.bytes = chunked.bytes;
    brokenRead.chunk = 100;
    // Reading breaks off after two pieces, at most 200 of 480 bytes. Plug-in b must keep its old
    // sound, so a state is taken over only once it has arrived whole.
    brokenRead.failAfterCalls = 2;
    EXPECT_FALSE(b.state()->load(b.plugin, &brokenRead.in));
    EXPECT_NE(b.value(2), 17.5);

    // 37 does not divide 480: twelve reads bring 444 bytes and a thirteenth the last 36, so load
    // must also cope with a short final piece.
    chunked.chunk = 37;
    ASSERT_TRUE(b.state()->load(b.plugin, &chunked.in));
    // The failed loads above must not have announced anything, so this one rescan belongs to the
    // successful load.
    EXPECT_EQ(b.host.rescans, 1);
    EXPECT_EQ(b.host.lastRescanFlags, CLAP_PARAM_RESCAN_VALUES);
    EXPECT_EQ(b.host.restartRequests, 1); // Zero-Latency Live came with the state
    for (uint32_t id : {2u, 5u, 13u})
        EXPECT_EQ(a.value(id), b.value(id)) << id;
    MemoryStream again;
    ASSERT_TRUE(b.state()->save(b.plugin, &again.out));
    // Equal bytes show that nothing is rounded or reordered on the way through a second plug-in.
    EXPECT_EQ(again.bytes, chunked.bytes);

    // The same state again changes no latency and asks for no restart.
    chunked.position = 0;
    // The first load had read to the end, hence the rewind. The restart count is cumulative, so 1
    // means that nothing was added.
    ASSERT_TRUE(b.state()->load(b.plugin, &chunked.in));
    EXPECT_EQ(b.host.restartRequests, 1);
}

TEST_F(ClapModule, TailFollowsTheSoundAndFreeze) {
    Instance p;
    ASSERT_TRUE(p.activate(44100.0, 512));
    const auto* tail = p.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    InputEvents pure;
    pure.value(0, 0, 0.0);
    p.flush(pure);
    // 6615 samples at 44100 Hz are 0.15 s. The flush alone is enough to move the answer; no block
    // has to run in between.
    EXPECT_EQ(tail->get(p.plugin), 6615u);
    InputEvents freeze;
    freeze.value(0, 26, 1.0);
    p.flush(freeze);
    // A frozen sound never dies away, and CLAP reads a tail this large as infinite.
    EXPECT_EQ(tail->get(p.plugin), 0xFFFFFFFFu);
}

// A host that keeps the tail it read would cut a frozen or lengthened tail:
// every change reaches it through one main-thread callback.
TEST_F(ClapModule, TailChangesReachTheHostFromTheMainThread) {
    // The lambdas capture nothing, so they convert to a plain function pointer. Each change must
    // end with exactly one callback request and must leave it undelivered for the loop to check.
    struct Case {
        const char* name;
        void (*change)(Instance& p);
    };
    const Case cases[] = {
        {"freeze by a flush",
         [](Instance& p) {
             InputEvents freeze;
             freeze.value(0, 26, 1.0);
             p.flush(freeze);
         }},
        {"decay by an event in a block",
         [](Instance& p) {
             InputEvents decay;
             decay.value(10, 5, 9.0);
             StereoBlock<float> block(64);
             block.run(p.plugin, decay.list());
         }},
        {"host tempo under a synced pre-delay",
         [](Instance& p) {
             InputEvents sync;
             // Switching the sync on changes the tail by itself. That change is delivered, read
             // and wiped from the counters first, so only the tempo can account for the request
             // the loop counts.
             sync.value(0, 24, 8.0);
             StereoBlock<float> block(64);
             block.run(p.plugin, sync.list());
             p.plugin->on_main_thread(p.plugin);
             p.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL)->get(p.plugin);
             p.host.callbackRequests = 0;
             p.host.tailChanged = 0;
             clap_event_transport_t transport{};
             transport.header = {sizeof(transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
             transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
             transport.tempo = 60.0;
             block.run(p.plugin, nullptr, nullptr, &transport);
         }},
        {"a new sample rate",
         [](Instance& p) {
             // The length in samples depends on the rate, so the same sound needs a new tail after
             // this.
             p.deactivate();
             p.activate(96000.0, 512);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance p;
        ASSERT_TRUE(p.activate(48000.0, 512));
        // The plate rings with decay and pre-delay.
        InputEvents plate;
        plate.value(0, 0, 2.0);
        p.flush(plate);
        // Delivers whatever the plate setting left pending. Reading the tail and zeroing the
        // counters then give each case a known start.
        p.plugin->on_main_thread(p.plugin);
        const auto* tail = p.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
        const uint32_t before = tail->get(p.plugin);
        p.host.callbackRequests = 0;
        p.host.tailChanged = 0;
        c.change(p);
        // The change may only ask for a callback; tail_changed has to wait until on_main_thread
        // runs.
        EXPECT_EQ(p.host.callbackRequests, 1);
        EXPECT_EQ(p.host.tailChanged, 0) << "told outside the main thread's callback";
        p.plugin->on_main_thread(p.plugin);
        EXPECT_EQ(p.host.tailChanged, 1);
        EXPECT_NE(tail->get(p.plugin), before);
        // With the change already told, a further callback must stay silent.
        p.plugin->on_main_thread(p.plugin);
        EXPECT_EQ(p.host.tailChanged, 1);
    }
}

TEST_F(ClapModule, UnchangedTailOrAHostWithoutTheExtensionGetsNoTailCall) {
    {
        Instance p;
        ASSERT_TRUE(p.activate(48000.0, 512));
        InputEvents drive;
        // Drive alters the sound but not the tail's length, so not even a callback is requested.
        drive.value(0, 2, 20.0);
        StereoBlock<float> block(64);
        block.run(p.plugin, drive.list());
        p.plugin->on_main_thread(p.plugin);
        EXPECT_EQ(p.host.callbackRequests, 0);
        EXPECT_EQ(p.host.tailChanged, 0);
    }
    {
        // The freeze does change the tail here, but a host without the tail extension has nothing
        // to be told, so the callback is spared too.
        Instance p(false);
        ASSERT_TRUE(p.activate(96000.0, 512));
        InputEvents freeze;
        freeze.value(0, 26, 1.0);
        p.flush(freeze);
        p.plugin->on_main_thread(p.plugin);
        EXPECT_EQ(p.host.callbackRequests, 0);
        EXPECT_EQ(p.host.tailChanged, 0);
    }
    {
        // A host that read the new tail before the callback ran already has it.
        Instance p;
        ASSERT_TRUE(p.activate(48000.0, 512));
        InputEvents freeze;
        freeze.value(0, 26, 1.0);
        p.flush(freeze);
        // Reading the tail counts as telling the host: the plug-in measures later changes against
        // the value last read, so the pending callback finds no difference.
        EXPECT_EQ(p.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL)->get(p.plugin), 0xFFFFFFFFu);
        p.plugin->on_main_thread(p.plugin);
        EXPECT_EQ(p.host.tailChanged, 0);
    }
}

TEST_F(ClapModule, FourChannelOutputGetsOnlyItsFirstPairWritten) {
    Instance p;
    ASSERT_TRUE(p.activate(48000.0, 128));
    std::vector<float> in(128, 0.1f);
    // 7.0 marks untouched memory. Any write shows, silence included, so the check does not depend
    // on what the effect makes of the input.
    std::vector<std::vector<float>> out(4, std::vector<float>(128, 7.0f));
    float* ins[2] = {in.data(), in.data()};
    float* outs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    std::vector<double> unused(128, 5.0);
    // All four 64-bit channels share one marked vector, so a write to any of them would disturb
    // the 5.0.
    double* outs64[4] = {unused.data(), unused.data(), unused.data(), unused.data()};
    clap_audio_buffer_t input{};
    input.data32 = ins;
    input.channel_count = 2;
    clap_audio_buffer_t output{};
    output.data32 = outs;
    output.data64 = outs64; // both present: 32-bit wins
    output.channel_count = 4;
    clap_process_t process{};
    process.frames_count = 128;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    EXPECT_EQ(p.plugin->process(p.plugin, &process), CLAP_PROCESS_CONTINUE);
    EXPECT_NE(out[0][100], 7.0f);
    EXPECT_NE(out[1][100], 7.0f);
    // Channels beyond the stereo pair keep the host's contents; they are not cleared either.
    EXPECT_EQ(out[2][100], 7.0f);
    EXPECT_EQ(out[3][100], 7.0f);
    EXPECT_EQ(unused[100], 5.0);
}

} // namespace
