// Decoding through Media Foundation (Wine's GStreamer underneath): formats,
// rate conversion, channel layouts, the 90-second cut, refusals, and the
// built-in stems with their synthetic fallback.

#include "app/audio_file_decoder.h"
#include "app/builtin_stems.h"
#include "tests/app/lab_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace tarvinole::app {
namespace {

const std::filesystem::path kFixtures = KESTRIVAUNE_LAB_FIXTURES;
const std::filesystem::path kStems = KESTRIVAUNE_STEMS_DIR;

struct FormatCase {
    const char* file;
    size_t expectedFrames;
    size_t tolerance; // lossy codecs add priming and padding
};

class DecodeFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Each file holds 440 Hz on the left and 660 Hz on the right at -6 dBFS:
// after decoding to 48 kHz the left channel carries 440 Hz, the right 660 Hz.
TEST_P(DecodeFormatTest, DecodesToFortyEightKilohertzStereoKeepingTheChannels) {
    const FormatCase c = GetParam();
    std::vector<float> left, right;
    ASSERT_TRUE(decodeAudioFile(kFixtures / c.file, 48000.0, left, right)) << c.file;
    ASSERT_EQ(left.size(), right.size());
    EXPECT_NEAR(static_cast<double>(left.size()), static_cast<double>(c.expectedFrames),
                static_cast<double>(c.tolerance));
    // Measure away from the ends, where codecs ramp in and out.
    const size_t from = 4800, count = 38400;
    ASSERT_GT(left.size(), from + count);
    EXPECT_NEAR(test::toneAmplitude(&left[from], count, 440.0, 48000.0), 0.5, 0.05);
    EXPECT_LT(test::toneAmplitude(&left[from], count, 660.0, 48000.0), 0.02);
    EXPECT_NEAR(test::toneAmplitude(&right[from], count, 660.0, 48000.0), 0.5, 0.05);
    EXPECT_LT(test::toneAmplitude(&right[from], count, 440.0, 48000.0), 0.02);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormatTest,
                         ::testing::Values(
                             // 88,200 frames at 44.1 kHz become exactly 96,000 at 48 kHz.
                             FormatCase{"stereo_44k_440_660.wav", 96000, 0},
                             // Already at 48 kHz: copied frame for frame.
                             FormatCase{"stereo_48k_440_660.flac", 72000, 0},
                             FormatCase{"stereo_44k_440_660.mp3", 96000, 2400},
                             FormatCase{"stereo_44k_440_660.m4a", 96000, 2400}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

TEST(DecodeAudioFileTest, MonoFillsBothChannelsWithTheSameSamples) {
    std::vector<float> left, right;
    ASSERT_TRUE(decodeAudioFile(kFixtures / "mono_22k_300.wav", 48000.0, left, right));
    EXPECT_NEAR(static_cast<double>(left.size()), 48000.0, 1.0);
    EXPECT_EQ(left, right);
    EXPECT_NEAR(test::toneAmplitude(&left[4800], 38400, 300.0, 48000.0), 0.5, 0.05);
}

TEST(DecodeAudioFileTest, LongFilesAreCutAtNinetySeconds) {
    std::vector<float> left, right;
    ASSERT_TRUE(decodeAudioFile(kFixtures / "mono_8k_100s.wav", 48000.0, left, right));
    EXPECT_EQ(left.size(), 90u * 48000u);
    // The cut keeps audio to its end: the last second still holds the tone.
    EXPECT_GT(test::toneAmplitude(&left[left.size() - 48000], 48000, 200.0, 48000.0), 0.2);
}

TEST(DecodeAudioFileTest, ShortestAcceptedFileHasSixtyFourFrames) {
    std::vector<float> left = {1.0f}, right = {2.0f};
    EXPECT_FALSE(decodeAudioFile(kFixtures / "frames_63.wav", 48000.0, left, right));
    EXPECT_EQ(left, std::vector<float>{1.0f}) << "a refusal leaves the outputs as they were";
    EXPECT_EQ(right, std::vector<float>{2.0f});
    ASSERT_TRUE(decodeAudioFile(kFixtures / "frames_64.wav", 48000.0, left, right));
    EXPECT_EQ(left.size(), 64u);
}

TEST(DecodeAudioFileTest, RefusesWhatIsNotAnAudioFile) {
    test::TempFolder folder;
    test::writeFileBytes(folder / L"notes.wav", std::vector<uint8_t>(4000, 'x'));
    std::filesystem::create_directories(folder / L"folder.wav");
    for (const auto& path : {folder / L"notes.wav", folder / L"folder.wav", folder / L"missing.wav"}) {
        std::vector<float> left = {3.0f}, right = {4.0f};
        EXPECT_FALSE(decodeAudioFile(path, 48000.0, left, right)) << path.string();
        EXPECT_EQ(left.size(), 1u);
    }
}

// A header may claim any rate. The decoder must neither ask for memory by
// the claim (12 s at 2 GHz would be 96 GB a channel) nor end the program.
TEST(DecodeAudioFileTest, AbsurdClaimedRateNeitherExhaustsMemoryNorCrashes) {
    test::TempFolder folder;
    const uint32_t rate = 2000000000u;
    const uint32_t frames = 4000;
    std::vector<uint8_t> bytes(44 + 4 * frames, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::copy_n("RIFF", 4, bytes.begin());
    put32(4, 36 + 4 * frames);
    std::copy_n("WAVEfmt ", 8, bytes.begin() + 8);
    put32(16, 16);
    bytes[20] = 1;
    bytes[22] = 2;
    put32(24, rate);
    put32(28, rate * 4u);
    bytes[32] = 4;
    bytes[34] = 16;
    std::copy_n("data", 4, bytes.begin() + 36);
    put32(40, 4 * frames);
    for (uint32_t i = 0; i < frames; ++i) bytes[44 + 4 * i + 1] = static_cast<uint8_t>(i);
    test::writeFileBytes(folder / L"claims_2ghz.wav", bytes);

    std::vector<float> left, right;
    if (decodeAudioFile(folder / L"claims_2ghz.wav", 48000.0, left, right)) {
        EXPECT_GE(left.size(), 64u);
        EXPECT_LT(left.size(), 100000u);
    }
}

// Each shipped stem decodes to the recording itself: ffmpeg's decode of the
// same file (made at build time) gives the length, up to the codec's priming
// and padding, and the level of each channel.
TEST(BuiltinStemTest, EveryShippedStemDecodesToItsRecording) {
    int checked = 0;
    for (int32_t index = 0; index < kBuiltinStemCount; ++index) {
        const std::filesystem::path file = kStems / kBuiltinStemFiles[index];
        if (!std::filesystem::exists(file)) continue;
        ++checked;
        std::vector<float> left, right, referenceLeft, referenceRight;
        ASSERT_TRUE(decodeAudioFile(file, 48000.0, left, right)) << file.string();
        const auto reference = kFixtures / (L"reference_" + file.stem().wstring() + L".wav");
        ASSERT_TRUE(decodeAudioFile(reference, 48000.0, referenceLeft, referenceRight)) << reference.string();
        EXPECT_EQ(left.size(), right.size());
        EXPECT_NEAR(static_cast<double>(left.size()), static_cast<double>(referenceLeft.size()), 2112.0)
            << file.string();
        std::vector<float> synthLeft, synthRight;
        synthesizeStem(index, 48000.0, synthLeft, synthRight);
        EXPECT_NE(left.size(), synthLeft.size()) << "not the 4-second fallback";
        const double level = test::rmsDb(left.data(), left.size());
        EXPECT_GT(level, -40.0) << file.string();
        EXPECT_NEAR(level, test::rmsDb(referenceLeft.data(), referenceLeft.size()), 0.2) << file.string();
        EXPECT_NEAR(test::rmsDb(right.data(), right.size()),
                    test::rmsDb(referenceRight.data(), referenceRight.size()), 0.2)
            << file.string();
    }
    if (checked == 0) GTEST_SKIP() << "no stems in " << kStems.string();
    EXPECT_EQ(checked, kBuiltinStemCount);
}

TEST(BuiltinStemTest, FallbackIsAFourSecondPluckOfItsOwnPitch) {
    std::vector<float> vocalLeft, vocalRight, bassLeft, bassRight;
    synthesizeStem(0, 48000.0, vocalLeft, vocalRight);
    synthesizeStem(4, 48000.0, bassLeft, bassRight);
    ASSERT_EQ(vocalLeft.size(), 192000u);
    EXPECT_NE(vocalLeft, bassLeft);
    for (size_t i = 0; i < vocalLeft.size(); i += 997) {
        ASSERT_FLOAT_EQ(vocalRight[i], vocalLeft[i] * 0.96f);
        ASSERT_LE(std::fabs(vocalLeft[i]), 0.4f);
    }
    // The lower tone of the fifth: 196 Hz for the first stem, 306 Hz for the fifth.
    EXPECT_GT(test::toneAmplitude(vocalLeft.data(), 48000, 196.0, 48000.0),
              10 * test::toneAmplitude(vocalLeft.data(), 48000, 306.0, 48000.0));
    EXPECT_GT(test::toneAmplitude(bassLeft.data(), 48000, 306.0, 48000.0),
              10 * test::toneAmplitude(bassLeft.data(), 48000, 196.0, 48000.0));
}

TEST(BuiltinStemTest, MissingStemFilesGiveTheFallbackAndAnIndexOutOfRangeIsClamped) {
    // The test program's folder has no Stems folder next to it.
    if (std::filesystem::exists(std::filesystem::current_path() / "app" / "stems")) GTEST_SKIP();
    std::vector<float> left, right, synthLeft, synthRight;
    loadBuiltinStem(9, 48000.0, left, right);
    synthesizeStem(5, 48000.0, synthLeft, synthRight);
    EXPECT_EQ(left, synthLeft);
    EXPECT_EQ(right, synthRight);
}

} // namespace
} // namespace tarvinole::app
