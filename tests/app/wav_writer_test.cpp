// The 24-bit WAV writer: the exact file layout, dither and soft clip, refusals.

#include "app/wav_writer.h"
#include "tests/app/lab_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tarvinole::app {
namespace {

using test::TempFolder;

// The top byte is widened to uint32_t before its shift, because a byte of 0x80 or more shifted
// left by 24 as an int would run into the sign bit.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16At(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// Reads one packed sample back as a signed number. The header takes 44 bytes, a frame 6 and a
// channel 3, so frame 2, channel 1 starts at 44 + 12 + 3 = 59. Bit 23 is the sign: FF FF FF reads
// as 16777215, less 16777216 gives -1.
int32_t sampleAt(const std::vector<uint8_t>& b, size_t frame, int channel) {
    const size_t at = 44 + 6 * frame + 3 * channel;
    int32_t v = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
    return (v & 0x800000) ? v - 0x1000000 : v;
}

TEST(WavWriterTest, HeaderDescribes24BitStereoAndTheFileEndsAfterTheLastFrame) {
    TempFolder folder;
    // The counts sit just below, on and just above 4096, so a frame lost or doubled at a block
    // edge of that size shows. The path is reused and the counts grow, so each write has to
    // replace the earlier file; appending would break the size check.
    for (uint64_t frames : {1ull, 4095ull, 4096ull, 4097ull, 10000ull}) {
        std::vector<float> l(frames, 0.25f), r(frames, -0.25f);
        const auto path = folder / L"take.wav";
        ASSERT_TRUE(writeWav24(path, l.data(), r.data(), frames, 44100));
        const std::vector<uint8_t> b = test::readFileBytes(path);
        ASSERT_EQ(b.size(), 44 + 6 * frames) << frames;
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        // The RIFF size leaves out its own 8-byte chunk header: one frame makes a 50-byte file and
        // a size of 42.
        EXPECT_EQ(u32At(b, 4), 36 + 6 * frames);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32At(b, 16), 16u);
        EXPECT_EQ(u16At(b, 20), 1u);
        EXPECT_EQ(u16At(b, 22), 2u);
        EXPECT_EQ(u32At(b, 24), 44100u);
        EXPECT_EQ(u32At(b, 28), 6u * 44100u);
        EXPECT_EQ(u16At(b, 32), 6u);
        EXPECT_EQ(u16At(b, 34), 24u);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(u32At(b, 40), 6 * frames);
        // Left then right in each frame, within a step of dither of the value.
        EXPECT_NEAR(sampleAt(b, frames - 1, 0), std::lround(0.25 * 8388607), 1);
        // 0.25 * 8388607 is 2097151.75, which rounds to 2097152. The margin of one step also shows
        // that the soft clip leaves this level alone.
        EXPECT_NEAR(sampleAt(b, frames - 1, 1), -std::lround(0.25 * 8388607), 1);
    }
}

// The dither has to be repeatable: a generator seeded from the clock, or one that carries its
// state from one call to the next, would make the second file differ.
TEST(WavWriterTest, SameInputGivesByteIdenticalFiles) {
    TempFolder folder;
    std::vector<float> l(9000), r(9000);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = static_cast<float>(std::sin(0.01 * i) * 0.7);
        r[i] = static_cast<float>(std::cos(0.013 * i) * 0.3);
    }
    ASSERT_TRUE(writeWav24(folder / L"a.wav", l.data(), r.data(), l.size(), 48000));
    ASSERT_TRUE(writeWav24(folder / L"b.wav", l.data(), r.data(), l.size(), 48000));
    EXPECT_EQ(test::readFileBytes(folder / L"a.wav"), test::readFileBytes(folder / L"b.wav"));
}

TEST(WavWriterTest, SamplesAreSoftClippedAndDitheredNeverReachingTheNegativeExtreme) {
    TempFolder folder;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Full scale, far over full scale and NaN take the first five frames. NaN has no level to
    // clip, so it is expected to come out as silence.
    std::vector<float> l = {1.0f, -1.0f, 50.0f, -50.0f, nan, 0.0f};
    std::vector<float> r = {0.0f, 0.0f, 0.0f, 0.0f, nan, 0.0f};
    // Many silent frames show the dither's spread.
    l.resize(5000, 0.0f);
    // Both channels must grow together, since the writer gets one frame count for the two
    // pointers.
    r.resize(5000, 0.0f);
    ASSERT_TRUE(writeWav24(folder / L"clip.wav", l.data(), r.data(), l.size(), 48000));
    const std::vector<uint8_t> b = test::readFileBytes(folder / L"clip.wav");
    // Full scale lands near 8381351, and an input of 50 near 8387600, still short of 8388607. The
    // negative inputs mirror these, so -8388608 is not reached.
    EXPECT_NEAR(sampleAt(b, 0, 0), std::lround(0.999135 * 8388607), 20);
    EXPECT_NEAR(sampleAt(b, 1, 0), -std::lround(0.999135 * 8388607), 20);
    EXPECT_NEAR(sampleAt(b, 2, 0), std::lround(0.99988 * 8388607), 20);
    EXPECT_NEAR(sampleAt(b, 3, 0), -std::lround(0.99988 * 8388607), 20);
    bool sawNonZero = false;
    // Starts at the NaN frame, so it is held to the same one-step limit as true silence.
    for (size_t frame = 4; frame < l.size(); ++frame) {
        for (int channel = 0; channel < 2; ++channel) {
            const int32_t v = sampleAt(b, frame, channel);
            ASSERT_GE(v, -1) << frame;
            ASSERT_LE(v, 1) << frame;
            sawNonZero = sawNonZero || v != 0;
        }
    }
    EXPECT_TRUE(sawNonZero) << "silence carries the triangular dither";
}

TEST(WavWriterTest, RefusesWhatCannotBeAValidFile) {
    TempFolder folder;
    std::vector<float> l(16, 0.1f), r(16, 0.1f);
    struct Case {
        const char* why;
        const float* left;
        const float* right;
        uint64_t frames;
        uint32_t rate;
    };
    // The last case claims 715,827,841 frames while the buffers hold 16, so the writer has to
    // refuse on the count before it reads a sample.
    const Case cases[] = {
        {"no left channel", nullptr, r.data(), 16, 48000},
        {"no right channel", l.data(), nullptr, 16, 48000},
        {"no frames", l.data(), r.data(), 0, 48000},
        {"rate under 8000 Hz", l.data(), r.data(), 16, 7999},
        {"more data than a RIFF size holds", l.data(), r.data(), 0xFFFFFF00ull / 6 + 1, 48000},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(writeWav24(folder / L"refused.wav", c.left, c.right, c.frames, c.rate)) << c.why;
        // A refusal must come before the file is created, or an empty file would stay behind.
        EXPECT_FALSE(std::filesystem::exists(folder / L"refused.wav")) << c.why;
    }
    // 8000 Hz is the lowest accepted rate, the other side of the 7999 case.
    EXPECT_TRUE(writeWav24(folder / L"ok.wav", l.data(), r.data(), 16, 8000));
}

TEST(WavWriterTest, MakesMissingFoldersAndFailsOnAPathItCannotOpen) {
    TempFolder folder;
    std::vector<float> l(16, 0.1f), r(16, 0.1f);
    const auto nested = folder / L"a" / L"b" / L"take.wav";
    ASSERT_TRUE(writeWav24(nested, l.data(), r.data(), 16, 48000));
    EXPECT_EQ(std::filesystem::file_size(nested), 44u + 6u * 16u);
    // A folder already has the target's name, so opening it as a file fails and the writer must
    // report that.
    std::filesystem::create_directories(folder / L"a_folder.wav");
    EXPECT_FALSE(writeWav24(folder / L"a_folder.wav", l.data(), r.data(), 16, 48000));
}

} // namespace
} // namespace tarvinole::app
