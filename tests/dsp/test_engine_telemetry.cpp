/*
 * Feeds noise or silence through the engine chunk by chunk and checks the telemetry record it
 * publishes. A reader sees only the front record, so a value read is the one left by the latest
 * publication, not necessarily by the latest chunk. Tests that follow a value from chunk to chunk
 * therefore use 2048 samples, which is enough to publish every time. The last test moves the
 * reading to a second thread and checks relations inside one record, which a copy mixed from two
 * publications would break.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace tarvinole::dsp {
namespace {

using T = MetalVisualTelemetry;
using testing::StereoBuffer;
using testing::makeEngine;
using testing::noise;

MetalVisualTelemetry readFront(const Engine& engine) {
    MetalVisualTelemetry t;
    engine.readTelemetry(t);
    return t;
}

// The count of samples restarts at each publication and drops the excess. With chunks of 64, 12
// make 768 and 13 make 832; carrying the extra 32 over would bring the second publication after 12
// chunks (32 + 768 = 800), yet all three must take 13. Chunks of 100 show that exactly 800 is
// enough.
TEST(EngineTelemetry, PublishesAboutEvery800Samples) {
    struct Case {
        int32_t chunk;
        int32_t chunksPerPublication;
    };
    for (const Case c : {Case{64, 13}, Case{2048, 1}, Case{800, 1}, Case{100, 8}}) {
        auto engine = makeEngine(48000.0, EngineSettings{});
        const StereoBuffer in = noise(static_cast<size_t>(c.chunk), 0.2f);
        StereoBuffer out(static_cast<size_t>(c.chunk));
        for (int32_t publication = 0; publication < 3; ++publication) {
            for (int32_t k = 1; k <= c.chunksPerPublication; ++k) {
                const int32_t before = engine->telemetryFrontIndex();
                engine->processChunk(in.left.data(), in.right.data(), out.left.data(), out.right.data(), c.chunk);
                const bool flipped = engine->telemetryFrontIndex() != before;
                // Fails on an early flip as well as on a missing one.
                ASSERT_EQ(flipped, k == c.chunksPerPublication) << "chunk " << c.chunk << " #" << k;
            }
        }
    }
}

TEST(EngineTelemetry, RecordCarriesLevelsPointsAndTankPicture) {
    EngineSettings s;
    s.routingMode = 2;
    auto engine = makeEngine(48000.0, s);
    // The first two positions lie outside the accepted range and read back below as 0.05 and 0.95;
    // the NaN reads back as 0.5.
    engine->applyTankPositions(0.01, 2.0, 0.5, std::nan(""));
    StereoBuffer in = noise(4096, 0.5f);
    for (float& v : in.right)
        v *= 0.1f;
    StereoBuffer out(4096);
    engine->processChunk(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 2048);
    engine->processChunk(in.left.data() + 2048, in.right.data() + 2048, out.left.data() + 2048,
                         out.right.data() + 2048, 2048);
    const MetalVisualTelemetry t = readFront(*engine);
    const float* v = t.values.data();

    // The expected peaks are about -6.0 and -26.0 dB. Half a decibel of tolerance allows for noise
    // whose largest sample falls short of its nominal amplitude.
    EXPECT_NEAR(v[T::kLevelsDb + 2], 20.0 * std::log10(0.5), 0.5);   // input left
    EXPECT_NEAR(v[T::kLevelsDb + 3], 20.0 * std::log10(0.05), 0.5);  // input right
    EXPECT_EQ(v[T::kLevelsDb + 0], std::max(v[T::kLevelsDb + 2], v[T::kLevelsDb + 3]));
    EXPECT_EQ(v[T::kLevelsDb + 1], std::max(v[T::kLevelsDb + 4], v[T::kLevelsDb + 5]));
    EXPECT_GT(v[T::kLevelsDb + 4], -60.0f);

    EXPECT_FLOAT_EQ(v[T::kTankPoints + 0], 0.05f);
    EXPECT_FLOAT_EQ(v[T::kTankPoints + 1], 0.95f);
    EXPECT_FLOAT_EQ(v[T::kTankPoints + 2], 0.5f);
    EXPECT_FLOAT_EQ(v[T::kTankPoints + 3], 0.5f);

    float surfaceMagnitude = 0.0f;
    for (int32_t i = 0; i < 256; ++i)
        surfaceMagnitude = std::max(surfaceMagnitude, std::fabs(v[T::kSurface + i]));
    EXPECT_GT(surfaceMagnitude, 0.0f);
    // Seen as a 16 by 16 grid, the surface gives the overview every other row and column: row 3,
    // column 5 reads index 32 * 3 + 2 * 5 = 106, which is grid row 6, column 10.
    for (int32_t row = 0; row < 8; ++row)
        for (int32_t column = 0; column < 8; ++column)
            EXPECT_EQ(v[T::kSurfaceOverview + 8 * row + column], v[T::kSurface + 32 * row + 2 * column]);
    for (int32_t band = 0; band < 4; ++band) {
        EXPECT_GE(v[T::kBandEnergy + band], 0.0f);
        EXPECT_LE(v[T::kBandEnergy + band], 1.0f);
    }
    EXPECT_GT(v[T::kBandEnergy + 0], 0.0f);
    EXPECT_TRUE(std::isfinite(v[T::kCircuitVoltage]));
    EXPECT_GT(v[T::kCircuitVoltage], 100.0f);
    for (int32_t i = 0; i < 128; ++i) {
        EXPECT_LE(std::fabs(v[T::kBhField + i]), 1.2f);
        EXPECT_LE(std::fabs(v[T::kBhFlux + i]), 1.2f);
    }
}

TEST(EngineTelemetry, PeaksFallPerChunkAndResetClearsTheCombinedOnes) {
    auto engine = makeEngine(48000.0, EngineSettings{});
    const StereoBuffer loud = noise(2048, 0.9f);
    const StereoBuffer quiet(2048);
    StereoBuffer out(2048);
    engine->processChunk(loud.left.data(), loud.right.data(), out.left.data(), out.right.data(), 2048);
    const float first = readFront(*engine).values[T::kLevelsDb + 2];
    engine->processChunk(quiet.left.data(), quiet.right.data(), out.left.data(), out.right.data(), 2048);
    const float second = readFront(*engine).values[T::kLevelsDb + 2];
    // A silent chunk cannot raise the held peak, so only its decay shows: a factor of 0.88, or
    // -1.11 dB.
    EXPECT_NEAR(second - first, 20.0 * std::log10(0.88), 1e-3);

    // The reset alters the front record without a further chunk. The combined slots 0 and 1 drop
    // to the -100 dB floor, while slot 2 keeps its held peak.
    engine->reset();
    const MetalVisualTelemetry afterReset = readFront(*engine);
    EXPECT_FLOAT_EQ(afterReset.values[T::kLevelsDb + 0], -100.0f);
    EXPECT_FLOAT_EQ(afterReset.values[T::kLevelsDb + 1], -100.0f);
    EXPECT_FLOAT_EQ(afterReset.values[T::kLevelsDb + 2], second);

    // At 1.11 dB per chunk an input peak near 0 dB needs about 90 chunks to reach the floor, so
    // 200 leave a wide margin for the other slots too.
    for (int32_t i = 0; i < 200; ++i)
        engine->processChunk(quiet.left.data(), quiet.right.data(), out.left.data(), out.right.data(), 2048);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(readFront(*engine).values[T::kLevelsDb + i], -100.0f);
}

TEST(EngineTelemetry, ModulationAmountsShowOnlyWhileTheMatrixRuns) {
    for (double depth : {0.0, 1.0}) {
        EngineSettings s;
        s.lfoDepth = depth;
        s.lfoTarget = 2;
        s.lfoRateHz = 5.0;
        auto engine = makeEngine(48000.0, s);
        const StereoBuffer in = noise(2048, 0.3f);
        StereoBuffer out(2048);
        float largest = 0.0f;
        // A chunk covers about 0.21 of a 5 Hz cycle, so 30 of them sample some six cycles at
        // varied phases and at least one should catch an amount above 0.5.
        for (int32_t i = 0; i < 30; ++i) {
            engine->processChunk(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 2048);
            const MetalVisualTelemetry t = readFront(*engine);
            for (int32_t target = 0; target < 6; ++target) {
                const float amount = t.values[T::kModAmounts + target];
                ASSERT_LE(std::fabs(amount), 1.0f);
                if (target != 2) {
                    ASSERT_EQ(amount, 0.0f);
                }
            }
            largest = std::max(largest, std::fabs(t.values[T::kModAmounts + 2]));
        }
        if (depth == 0.0)
            EXPECT_EQ(largest, 0.0f);
        else
            EXPECT_GT(largest, 0.5f);
    }
}

// A reader on another thread copies whole records while the engine renders:
// the values that belong together always agree.
TEST(EngineTelemetry, ConcurrentReaderSeesWholeRecords) {
    auto engine = makeEngine(48000.0, EngineSettings{});
    std::atomic<bool> done{false};
    std::atomic<int32_t> inconsistent{0};
    std::atomic<int32_t> copies{0};
    std::thread reader([&] {
        // The reader may copy before the first publication, so the initial record has to satisfy
        // both relations as well.
        MetalVisualTelemetry t;
        while (!done.load(std::memory_order_acquire)) {
            engine->readTelemetry(t);
            const float* v = t.values.data();
            const bool levelsAgree = v[T::kLevelsDb] == std::max(v[T::kLevelsDb + 2], v[T::kLevelsDb + 3]) &&
                                     v[T::kLevelsDb + 1] == std::max(v[T::kLevelsDb + 4], v[T::kLevelsDb + 5]);
            bool overviewAgrees = true;
            // Reads the overview from the very start of the record, so this check depends on
            // kSurfaceOverview being 0.
            for (int32_t i = 0; i < 64; ++i)
                overviewAgrees = overviewAgrees && v[i] == v[T::kSurface + 32 * (i / 8) + 2 * (i % 8)];
            if (!levelsAgree || !overviewAgrees)
                inconsistent.fetch_add(1);
            copies.fetch_add(1);
        }
    });
    StereoBuffer out(256);
    for (int32_t block = 0; block < 300; ++block) {
        // The level and the noise change with each block, so successive records differ and a mixed
        // copy would be noticed. Chunks of 256 publish on every fourth one (1024 samples), about
        // 75 times in all.
        const StereoBuffer in = noise(256, 0.02f * static_cast<float>(block % 40), static_cast<uint32_t>(block));
        engine->processChunk(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 256);
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_GT(copies.load(), 0);
    EXPECT_EQ(inconsistent.load(), 0);
}

} // namespace
} // namespace tarvinole::dsp
