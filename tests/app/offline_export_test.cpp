// The offline export: the length rule (latency dropped, tail, trim, 35 ms
// kept, fade), time alignment with the source, and its refusals.

#include "app/offline_export.h"
#include "plugin/param_table.h"
#include "plugin/plugin_instance.h"
#include "tests/app/lab_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarvinole::app {
namespace {

using plugin::TarvinolePluginInstance;

class OfflineExportTest : public ::testing::Test {
protected:
    std::unique_ptr<TarvinolePluginInstance> live = std::make_unique<TarvinolePluginInstance>();
    test::TempFolder folder;

    // A source of `seconds` with one click at `clickFrame` over a quiet tone.
    static std::vector<float> source(double seconds, size_t clickFrame) {
        std::vector<float> s(static_cast<size_t>(seconds * 48000.0));
        for (size_t i = 0; i < s.size(); ++i) s[i] = 0.05f * static_cast<float>(std::sin(2.0 * 3.14159 * 220.0 * i / 48000.0));
        s[clickFrame] = 0.9f;
        return s;
    }
};

TEST_F(OfflineExportTest, PureCircuitExportDropsTheLatencyKeepsThirtyFiveMillisecondsAndFadesToZero) {
    live->setParam(plugin::kParamRoutingMode, 0.0);
    ASSERT_EQ(live->engine.latencySamples(), 114);
    const std::vector<float> stem = source(10.0, 24000);
    double seconds = 0.0;
    const auto path = folder / L"Vocal_KESTRIVAUNE.wav";
    ASSERT_TRUE(renderOfflineExport(*live, stem, stem, 48000.0, path, seconds));

    test::Wav24 wav;
    ASSERT_TRUE(test::readWav24(path, wav));
    EXPECT_EQ(wav.sampleRate, 48000u);
    const size_t frames = wav.left.size();
    // N = 480000 + 114 + 7200; the trim never reaches into the 0.1 s after the source.
    EXPECT_GE(frames, 486480u);
    EXPECT_LE(frames, 487200u);
    EXPECT_DOUBLE_EQ(seconds, static_cast<double>(frames) / 48000.0);

    // The click stands where it stood in the source: the latency is dropped.
    const auto peak = std::max_element(wav.left.begin(), wav.left.begin() + 48000,
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_NEAR(static_cast<double>(peak - wav.left.begin()), 24000.0, 2.0);

    // The last 1,680 frames fade to zero: the final frame is dither only.
    EXPECT_LE(std::fabs(wav.left.back()), 2.0f / 8388607.0f);
    EXPECT_LE(std::fabs(wav.right.back()), 2.0f / 8388607.0f);
    const size_t fadeStart = frames - 1680;
    EXPECT_GT(std::fabs(wav.left[fadeStart - 5000]), 0.0f);
}

TEST_F(OfflineExportTest, LongDecayTailIsCappedAtTenSeconds) {
    live->setParam(plugin::kParamRoutingMode, 2.0);
    live->setParam(plugin::kParamDecay, 10.0);
    live->setParam(plugin::kParamPreDelay, 250.0);
    const std::vector<float> stem = source(0.5, 100);
    double seconds = 0.0;
    ASSERT_TRUE(renderOfflineExport(*live, stem, stem, 48000.0, folder / L"long.wav", seconds));
    EXPECT_LE(seconds, 0.5 + 10.0 + 1e-9);
    EXPECT_GT(seconds, 0.5 + 0.1);
}

TEST_F(OfflineExportTest, ExportLeavesTheLiveSoundAsItWas) {
    live->setParam(plugin::kParamDrive, 21.0);
    const plugin::ParamValues before = live->paramSnapshot();
    const std::vector<float> stem = source(0.5, 100);
    double seconds = 0.0;
    ASSERT_TRUE(renderOfflineExport(*live, stem, stem, 48000.0, folder / L"x.wav", seconds));
    EXPECT_EQ(live->paramSnapshot(), before);
}

TEST_F(OfflineExportTest, RefusesAnEmptySourceOrChannelsOfDifferentLengths) {
    const std::vector<float> empty;
    const std::vector<float> shortChannel(1000, 0.1f);
    const std::vector<float> longChannel(1001, 0.1f);
    double seconds = -1.0;
    EXPECT_FALSE(renderOfflineExport(*live, empty, empty, 48000.0, folder / L"a.wav", seconds));
    EXPECT_FALSE(renderOfflineExport(*live, shortChannel, longChannel, 48000.0, folder / L"a.wav", seconds));
    EXPECT_FALSE(std::filesystem::exists(folder / L"a.wav"));
    EXPECT_EQ(seconds, -1.0);
}

} // namespace
} // namespace tarvinole::app
