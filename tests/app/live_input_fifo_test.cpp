// The captured-input path: the soft knee and the single-producer ring.

#include "app/live_input_fifo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace tarvinole::app {
namespace {

TEST(SoftClipInputTest, KneeIsTransparentBelowItAndBoundedAboveIt) {
    struct Case {
        float in;
        float expected;
        float tolerance;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A tolerance of 0 demands the very same value below the knee. Inputs of 2 and -3 both end at
    // the bound of 0.99988, with the sign kept, and anything not finite becomes 0.
    const Case cases[] = {
        {0.5f, 0.5f, 0.0f},          {0.99655f, 0.99655f, 0.0f}, {-0.8f, -0.8f, 0.0f},
        {1.0f, 0.999135f, 2e-6f},    {2.0f, 0.99988f, 1e-6f},    {-3.0f, -0.99988f, 1e-6f},
        {inf, 0.0f, 0.0f},           {-inf, 0.0f, 0.0f},         {std::nanf(""), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(softClipInput(c.in), c.expected, c.tolerance) << "input " << c.in;
    }
}

TEST(SoftClipInputTest, KneeIsContinuousAndMonotonic) {
    float previous = softClipInput(0.99f);
    // The sweep crosses the knee just above 0.99655 in steps of 1e-5. The output may rise by no
    // more than the input does; the extra 1e-6 covers float rounding near 1.
    for (float x = 0.99f; x < 1.2f; x += 1e-5f) {
        const float y = softClipInput(x);
        ASSERT_GE(y, previous) << x;
        ASSERT_LE(y - previous, 1.1e-5f) << "a jump at " << x;
        ASSERT_LT(y, 0.99988f + 1e-6f);
        previous = y;
    }
}

class LiveInputFifoTest : public ::testing::Test {
protected:
    std::unique_ptr<LiveInputFifo> fifo = std::make_unique<LiveInputFifo>();
    // Filled with -7, a value no test pushes, so a zero found after a read was written by that
    // read.
    std::vector<float> outLeft = std::vector<float>(512, -7.0f);
    std::vector<float> outRight = std::vector<float>(512, -7.0f);

    // The right channel is the negated left, so swapped channels would show. The small step keeps
    // long ramps under the knee, where samples pass unchanged: 16000 frames from 0.1 only reach
    // 0.116.
    void pushRamp(uint64_t frames, float first) {
        std::vector<float> l(frames), r(frames);
        for (uint64_t i = 0; i < frames; ++i) {
            l[i] = first + 1e-6f * static_cast<float>(i);
            r[i] = -l[i];
        }
        fifo->push(l.data(), r.data(), frames);
    }
};

TEST_F(LiveInputFifoTest, ShortRingGivesWhatItHoldsThenZeros) {
    pushRamp(10, 0.25f);
    EXPECT_EQ(fifo->read(outLeft.data(), outRight.data(), 512), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(outLeft[i], 0.25f + 1e-6f * i);
        EXPECT_FLOAT_EQ(outRight[i], -(0.25f + 1e-6f * i));
    }
    // The read reports 10 frames but still fills the rest of the 512 with zeros, so a renderer can
    // use the whole block.
    for (int i = 10; i < 512; ++i) ASSERT_EQ(outLeft[i], 0.0f) << i;
    EXPECT_EQ(fifo->read(outLeft.data(), outRight.data(), 512), 0u);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(outLeft[i] + outRight[i], 0.0f) << i;
}

TEST_F(LiveInputFifoTest, FullRingDropsUntilTheReaderCatchesUp) {
    pushRamp(LiveInputFifo::kFrames - 1, 0.1f);
    EXPECT_EQ(fifo->writeCount.load(), LiveInputFifo::kFrames - 1);
    std::vector<float> more(64, 0.9f);
    // The ring counts as full at kFrames - 1 frames, so this push takes nothing and returns 0.
    EXPECT_EQ(fifo->push(more.data(), more.data(), 64), 0u);
    EXPECT_EQ(fifo->read(outLeft.data(), outRight.data(), 512), 512u);
    // The oldest frame is still first: a full ring refuses the new frames and does not overwrite
    // those waiting.
    EXPECT_FLOAT_EQ(outLeft[0], 0.1f);
    EXPECT_EQ(fifo->push(more.data(), more.data(), 600), 512u);
}

TEST_F(LiveInputFifoTest, CapturedSamplesAreCleanedBeforeTheyEnterTheRing) {
    const float l[3] = {std::nanf(""), 4.0f, 0.5f};
    const float r[3] = {std::numeric_limits<float>::infinity(), -4.0f, -0.5f};
    // The clipping happens in push, so the reader gets finite samples within the bound: 4.0
    // arrives as 0.99988, while 0.5 is below the knee and arrives exactly.
    fifo->push(l, r, 3);
    fifo->read(outLeft.data(), outRight.data(), 3);
    EXPECT_EQ(outLeft[0], 0.0f);
    EXPECT_EQ(outRight[0], 0.0f);
    EXPECT_NEAR(outLeft[1], 0.99988f, 1e-6f);
    EXPECT_NEAR(outRight[1], -0.99988f, 1e-6f);
    EXPECT_EQ(outLeft[2], 0.5f);
}

// One capture thread and one reader: every frame arrives once, in order,
// across many wraps of the ring.
TEST_F(LiveInputFifoTest, ConcurrentWriterAndReaderKeepOrder) {
    constexpr uint64_t kTotal = 400000;
    std::thread writer([&] {
        // Writes of 333 and reads of 512 frames do not line up, so the ring wraps at changing
        // places within a block.
        std::vector<float> l(333), r(333);
        uint64_t next = 0;
        while (next < kTotal) {
            const uint64_t n = std::min<uint64_t>(333, kTotal - next);
            for (uint64_t i = 0; i < n; ++i) {
                l[i] = static_cast<float>((next + i) % 1000) * 1e-4f;
                r[i] = -l[i];
            }
            // Only the accepted frames count. Those refused by a full ring are built again and
            // offered in the next round, so none are lost.
            next += fifo->push(l.data(), r.data(), n);
            std::this_thread::yield();
        }
    });
    uint64_t received = 0;
    // Gathered in a flag because a fatal assertion inside the loop would return while the writer
    // is still joinable, and destroying such a thread ends the program.
    bool inOrder = true;
    while (received < kTotal) {
        const uint64_t n = fifo->read(outLeft.data(), outRight.data(), 512);
        for (uint64_t i = 0; i < n; ++i) {
            // The same expression as in the writer, so exact comparison holds. The values stay
            // below 0.1 and pass the knee unchanged.
            const float expected = static_cast<float>((received + i) % 1000) * 1e-4f;
            inOrder = inOrder && outLeft[i] == expected && outRight[i] == -expected;
        }
        // Only real frames are counted; the zeros that pad a short read are neither compared nor
        // added.
        received += n;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
}

} // namespace
} // namespace tarvinole::app
