// The editor's events reach the host through the plug-in's ring, drained by
// process and by the parameter flush.

#include "clap/tarvinole_clap_plugin.h"
#include "clap_test_host.h"

#include <gtest/gtest.h>

// Here the plug-in is linked into the test program instead of being loaded as a library, which
// gives access to the C++ object behind the C interface.
extern "C" const clap_plugin_entry_t clap_entry;

using namespace clap_test;

namespace {

TEST(GuiEventRing, HoldsAtMost127EventsInOrder) {
    tarvinole::clap::GuiEventRing ring;
    // Of 200 pushes the first 127 are accepted and the other 73 refused. A full ring never
    // overwrites older events, so what drains is 0 to 126 in order.
    for (uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(ring.push(CLAP_EVENT_PARAM_VALUE, i % 30, static_cast<double>(i)), i < 127) << i;
    std::vector<double> drained;
    ring.drain([&](const tarvinole::clap::GuiParamEvent& e) { drained.push_back(e.value); });
    ASSERT_EQ(drained.size(), 127u);
    for (size_t i = 0; i < drained.size(); ++i)
        EXPECT_EQ(drained[i], static_cast<double>(i));
    // Emptied: the ring takes a full load again, across the wrap.
    for (uint32_t i = 0; i < 127; ++i)
        EXPECT_TRUE(ring.push(CLAP_EVENT_PARAM_GESTURE_BEGIN, 1, 0.0));
    EXPECT_FALSE(ring.push(CLAP_EVENT_PARAM_GESTURE_END, 1, 0.0));
}

// Gives each test its own initialised but inactive plug-in. The fixture only destroys it, so a
// test that activates it must also deactivate it.
class RingThroughPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
        plugin = factory->create_plugin(factory, &host.host, factory->get_plugin_descriptor(factory, 0)->id);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->init(plugin));
        // Reaches the object that owns the ring, so tests can push events the way the editor does.
        // The pointer is valid only until destroy.
        self = tarvinole::clap::fromClap(plugin);
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    }
    void TearDown() override { plugin->destroy(plugin); }

    TestHost host;
    const clap_plugin_t* plugin = nullptr;
    tarvinole::clap::TarvinoleClapPlugin* self = nullptr;
    const clap_plugin_params_t* params = nullptr;
};

TEST_F(RingThroughPlugin, ProcessSendsGesturesAndValuesAsLiveEvents) {
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 64));
    // A value is framed by a begin and an end gesture, and the host must receive the three in that
    // order to record them as one edit.
    self->editorEvents.push(CLAP_EVENT_PARAM_GESTURE_BEGIN, 6, 0.0);
    self->editorEvents.push(CLAP_EVENT_PARAM_VALUE, 6, 2500.0);
    self->editorEvents.push(CLAP_EVENT_PARAM_GESTURE_END, 6, 0.0);
    OutputEvents out;
    std::vector<float> in(64, 0.0f), outL(64), outR(64);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    clap_audio_buffer_t input{ins, nullptr, 2, 0, 0};
    clap_audio_buffer_t output{outs, nullptr, 2, 0, 0};
    // Zeroed, so there is no input event list; the ring must be drained all the same.
    clap_process_t process{};
    process.frames_count = 64;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.out_events = out.list();
    EXPECT_EQ(plugin->process(plugin, &process), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(out.events.size(), 3u);
    EXPECT_EQ(out.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    // A 16-byte header plus the 4-byte parameter id. The value event below has 56 bytes, as its
    // cookie, note fields, padding and 8-byte value come on top.
    EXPECT_EQ(out.events[0].size, 20u);
    EXPECT_EQ(out.events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out.events[1].size, 56u);
    EXPECT_EQ(out.events[1].id, 6u);
    EXPECT_EQ(out.events[1].value, 2500.0);
    EXPECT_EQ(out.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const CapturedEvent& e : out.events)
        EXPECT_EQ(e.flags, CLAP_EVENT_IS_LIVE);
    // Drained once: the next block sends nothing.
    out.events.clear();
    plugin->process(plugin, &process);
    EXPECT_TRUE(out.events.empty());
    plugin->deactivate(plugin);
}

TEST_F(RingThroughPlugin, FlushDrainsWithoutInputAndLosesEventsWithoutOutput) {
    // The ring is overfilled on purpose: values 0 to 126 fit and the rest are lost, which explains
    // the front and back expected below.
    for (uint32_t i = 0; i < 200; ++i)
        self->editorEvents.push(CLAP_EVENT_PARAM_VALUE, 2, static_cast<double>(i));
    OutputEvents out;
    params->flush(plugin, nullptr, out.list());
    ASSERT_EQ(out.events.size(), 127u);
    EXPECT_EQ(out.events.front().value, 0.0);
    EXPECT_EQ(out.events.back().value, 126.0);

    self->editorEvents.push(CLAP_EVENT_PARAM_VALUE, 2, 1.0);
    // A flush without an output list still empties the ring. The pushed 1.0 is discarded and not
    // kept for the next flush, which therefore sends nothing.
    params->flush(plugin, nullptr, nullptr);
    out.events.clear();
    params->flush(plugin, nullptr, out.list());
    EXPECT_TRUE(out.events.empty());
}

} // namespace
