// The renderer: sources, the stem loop, the instance reset of a stem change,
// the recorder, the blind-test crossfade and the 16-bit conversion.

#include "app/audio_devices.h"
#include "app/lab_app_win.h"
#include "plugin/param_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <thread>

namespace tarvinole::app {
namespace {

class RenderTest : public ::testing::Test {
protected:
    std::unique_ptr<LabAppWin> app = std::make_unique<LabAppWin>();
    std::vector<float> block = std::vector<float>(2 * kBlockFrames);

    void render(int32_t blocks = 1) {
        for (int32_t i = 0; i < blocks; ++i) app->renderAudioBlock(block.data(), nullptr);
    }
    static std::vector<float> ramp(size_t frames) {
        std::vector<float> s(frames);
        for (size_t i = 0; i < frames; ++i) s[i] = 0.001f * static_cast<float>(i + 1);
        return s;
    }
    static float peak(const std::array<float, kBlockFrames>& s) {
        float p = 0.0f;
        for (float x : s) p = std::max(p, std::fabs(x));
        return p;
    }
    // A plate with a long decay, rung by a burst of noise for a second.
    void ringTheTank() {
        app->instance.setParam(plugin::kParamRoutingMode, 2.0);
        app->instance.setParam(plugin::kParamDecay, 8.0);
        std::vector<float> burst(48000);
        uint32_t state = 1;
        for (float& x : burst) {
            state = state * 1664525u + 1013904223u;
            x = 0.5f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        }
        app->replaceStem(std::vector<float>(burst), std::move(burst));
        render(94);
    }
};

TEST_F(RenderTest, StemLoopsOverItsLength) {
    app->replaceStem(ramp(100), ramp(100));
    render();
    EXPECT_EQ(app->stemPosition, 512u % 100u);
    for (uint32_t i = 0; i < kBlockFrames; ++i) {
        ASSERT_FLOAT_EQ(app->scratchInL[i], 0.001f * static_cast<float>(i % 100 + 1)) << i;
    }
}

TEST_F(RenderTest, PausedOrBusyStemGivesASilentBlockWithoutWaiting) {
    app->replaceStem(ramp(1000), ramp(1000));
    app->playing.store(0);
    render();
    EXPECT_EQ(peak(app->scratchInL), 0.0f);
    EXPECT_EQ(app->stemPosition, 0u);

    app->playing.store(1);
    std::mutex handshake;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread uiThread([&] {
        std::lock_guard<std::mutex> stem(app->stemMutex);
        std::unique_lock<std::mutex> lock(handshake);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(handshake);
        changed.wait(lock, [&] { return held; });
    }
    render();
    EXPECT_EQ(peak(app->scratchInL), 0.0f) << "a busy stem lock gives one silent block";
    EXPECT_EQ(app->stemPosition, 0u);
    {
        std::lock_guard<std::mutex> lock(handshake);
        release = true;
    }
    changed.notify_all();
    uiThread.join();
    render();
    EXPECT_FLOAT_EQ(app->scratchInL[0], 0.001f);
}

TEST_F(RenderTest, LiveInputReplacesTheStemAndAnEmptyRingIsSilence) {
    app->replaceStem(ramp(1000), ramp(1000));
    app->liveInput.store(1);
    const std::vector<float> captured(10, 0.25f);
    app->liveFifo.push(captured.data(), captured.data(), 10);
    render();
    EXPECT_FLOAT_EQ(app->scratchInL[9], 0.25f);
    EXPECT_EQ(app->scratchInL[10], 0.0f);
    render();
    EXPECT_EQ(peak(app->scratchInL), 0.0f);
    EXPECT_EQ(app->stemPosition, 0u) << "the stem does not advance under live input";
}

TEST_F(RenderTest, StemChangeWithoutAnOutputThreadResetsTheTankAtOnce) {
    ringTheTank();
    ASSERT_GT(peak(app->scratchWetL), 1e-3f) << "the tank rings";
    app->replaceStem(std::vector<float>(1000, 0.0f), std::vector<float>(1000, 0.0f));
    EXPECT_EQ(app->resetPending.load(), 0);
    render();
    EXPECT_LT(peak(app->scratchWetL), 1e-6f) << "the old stem's tail does not ring into the new one";
}

// While the output thread runs, the UI thread never resets the instance
// itself: the reset waits for the renderer and falls before its next block.
TEST_F(RenderTest, StemChangeWhileTheOutputThreadRunsResetsBetweenTwoBlocks) {
    ringTheTank();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    app->output.thread = std::thread([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
    });
    app->replaceStem(std::vector<float>(1000, 0.0f), std::vector<float>(1000, 0.0f));
    EXPECT_EQ(app->resetPending.load(), 1);
    render();
    EXPECT_EQ(app->resetPending.load(), 0);
    EXPECT_LT(peak(app->scratchWetL), 1e-6f);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    app->output.thread.join();
}

TEST_F(RenderTest, RecorderStopsAppendingAtItsCapacityAndStaysSet) {
    app->replaceStem(ramp(1000), ramp(1000));
    {
        std::lock_guard<std::mutex> lock(app->recordMutex);
        app->recordCapacity = 1024;
        app->recordLeft.reserve(1024);
        app->recordRight.reserve(1024);
    }
    app->recording.store(1);
    render(2);
    EXPECT_EQ(app->recordLeft.size(), 1024u);
    EXPECT_EQ(app->recordFrames.load(), 1024u);
    // The take holds what was heard.
    for (uint32_t i = 0; i < kBlockFrames; ++i) {
        ASSERT_EQ(app->recordLeft[512 + i], block[2 * i]) << i;
        ASSERT_EQ(app->recordRight[512 + i], block[2 * i + 1]) << i;
    }
    render();
    EXPECT_EQ(app->recordLeft.size(), 1024u);
    EXPECT_EQ(app->recording.load(), 1);
}

// A block that raced a stop finds the flag still set but the take gone: it
// appends nothing, so nothing is allocated on the audio thread.
TEST_F(RenderTest, BlockThatRacedAStopNeitherAppendsNorAllocates) {
    app->recording.store(1);
    {
        std::lock_guard<std::mutex> lock(app->recordMutex);
        app->recordCapacity = 0;
    }
    render(3);
    EXPECT_TRUE(app->recordLeft.empty());
    EXPECT_EQ(app->recordLeft.capacity(), 0u);
    EXPECT_EQ(app->recordRight.capacity(), 0u);
}

TEST_F(RenderTest, BlindCrossfadeMovesTowardsTheChosenSideWithATwelveMillisecondConstant) {
    app->replaceStem(ramp(1000), ramp(1000));
    app->blindTest.store(1);
    app->blindXProcessed.store(1);
    app->blindChoiceY.store(0);
    render(4);
    EXPECT_EQ(app->monitorGain, 1.0) << "X processed and X heard: the output stays processed";
    for (uint32_t i = 0; i < kBlockFrames; ++i) ASSERT_EQ(app->scratchOutL[i], app->scratchWetL[i]);
    app->blindChoiceY.store(1);
    render();
    // 63 % of the way after 576 samples, e^(-512/576) left after one block.
    EXPECT_NEAR(app->monitorGain, std::exp(-512.0 / 576.0), 1e-4);
}

// The device path as the program runs it (Wine's null ALSA device here): the
// time-critical thread keeps the queue full through the instance, stem
// changes meanwhile reset the tank between its blocks, and shutdown joins
// the thread before the device closes.
TEST_F(RenderTest, OutputThreadPlaysTheStemThroughTheInstance) {
    app->replaceStem(ramp(48000), ramp(48000));
    startAudioOutput(*app);
    ASSERT_NE(app->output.device, nullptr) << "no wave-out device";
    ASSERT_TRUE(app->output.thread.joinable());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint64_t position = 0;
    {
        std::lock_guard<std::mutex> lock(app->stemMutex);
        position = app->stemPosition;
    }
    EXPECT_GT(position, 4u * kBlockFrames) << "the output thread renders the stem";
    for (int i = 0; i < 5; ++i) {
        app->replaceStem(ramp(48000), ramp(48000));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    EXPECT_EQ(app->resetPending.load(), 0) << "each reset was taken by the renderer";
    stopAudioOutput(*app);
    EXPECT_FALSE(app->output.thread.joinable());
    EXPECT_EQ(app->output.device, nullptr);
    EXPECT_EQ(app->output.event, nullptr);
}

TEST(Pcm16Test, ResultsAreClampedScaledAndCutTowardsZero) {
    const std::pair<float, int16_t> cases[] = {
        {1.2f, 32767}, {-1.0f, -32767}, {-1.5f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {0.0f, 0}};
    for (const auto& [in, out] : cases) EXPECT_EQ(pcm16FromSample(in), out) << in;
}

} // namespace
} // namespace tarvinole::app
