/*
 * Renders on one thread while a second one sends every kind of user action at the same instance,
 * and counts samples that are not finite or exceed the ceiling. The audio thread does a fixed
 * number of blocks and then raises audioDone, which ends the UI loop. Results leave the threads
 * through atomics and are judged after both have been joined.
 */
#include "plugin/plugin_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace tarvinole::plugin {
namespace {

// One thread renders while another plays the user: knobs, crash, tank points,
// gestures, undo and A/B, telemetry reads. Run under ThreadSanitizer this
// shows every shared value is handed over atomically.
TEST(InstanceThreads, RenderingBesideUiTrafficStaysFiniteAndBounded) {
    // Both lambdas capture by reference, so the instance and the atomics must live until the joins
    // at the end.
    auto instance = std::make_unique<TarvinolePluginInstance>();
    instance->setSampleRate(48000);

    constexpr int32_t kBlocks = 100;
    constexpr int32_t kFrames = 512;
    // The limiter's promise, which the declick after it keeps too.
    constexpr float kCeiling = 1.95f;
    std::atomic<bool> audioDone{false};
    std::atomic<int64_t> badSamples{0};
    std::atomic<int64_t> uiRounds{0};

    std::thread audio([&] {
        // Each thread has a generator of its own, since sharing one would itself be a data race.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
        std::vector<double> inD(kFrames), outD(kFrames);
        int64_t bad = 0;
        for (int32_t block = 0; block < kBlocks; ++block) {
            for (int32_t i = 0; i < kFrames; ++i) {
                inL[i] = sample(rng);
                inR[i] = sample(rng);
                inD[i] = inL[i];
            }
            // Host-side traffic on the audio thread: automation and tempo.
            instance->setParam(kParamCrash, block % 7 == 0 ? 1.0 : 0.0);
            // Tempos run from 60 to 159, inside the accepted range, so each one takes effect.
            instance->tempoMailbox.post(static_cast<float>(60 + block));
            // Blocks 2, 5, 8 and so on use the 64-bit entry, which makes the two entries alternate
            // on one engine.
            if (block % 3 == 2) {
                instance->processDouble(inD.data(), inD.data(), outD.data(), nullptr, 2, 1, kFrames);
                for (double x : outD) {
                    // Written as the negation of "good", so that NaN is counted too.
                    bad += !(std::isfinite(x) && std::fabs(x) <= kCeiling);
                }
            } else {
                instance->process(inL.data(), inR.data(), outL.data(), outR.data(), 2, 2, kFrames);
                for (int32_t i = 0; i < kFrames; ++i) {
                    bad += !(std::isfinite(outL[i]) && std::fabs(outL[i]) <= kCeiling);
                    bad += !(std::isfinite(outR[i]) && std::fabs(outR[i]) <= kCeiling);
                }
            }
        }
        badSamples = bad;
        // Set last: the UI loop runs until it sees this, and ui.join would otherwise never return.
        audioDone = true;
    });

    std::thread ui([&] {
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        dsp::MetalVisualTelemetry telemetry;
        for (int64_t round = 0; !audioDone.load(); ++round) {
            const auto id = static_cast<uint32_t>(rng() % kParamCount);
            // Crash stays with the audio thread, which toggles it above. A second writer would
            // disturb its rising edges, so this thread posts to the mailbox instead.
            if (id != kParamCrash) {
                const double value = round % 97 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                     : denormalizeParam(static_cast<int32_t>(id), unit(rng));
                instance->setParam(id, value);
            }
            instance->paramMod[rng() % kParamCount].store(unit(rng) - 0.5);
            switch (round % 8) {
            case 0: instance->setTankPositions(unit(rng), unit(rng), unit(rng), unit(rng)); break;
            case 1: instance->crashMailbox.post(1.15f); break;
            case 2: instance->strikeMailbox.post(0.3f, 0.7f, 2.2f); break;
            case 3:
                // This case is reached with round % 16 equal to 3 or 11, so the first argument
                // alternates between true and false.
                instance->dragMailboxA.post(round % 16 == 3, 0.4f, 0.6f);
                instance->dragMailboxB.post(round % 16 == 3, 0.6f, 0.4f);
                break;
            case 4: instance->pushUndoSnapshot(); break;
            case 5: instance->undo(); break;
            case 6: instance->toggleAbSlot(); break;
            default:
                instance->engine.readTelemetry(telemetry);
                // Spans 0.5 to 2.5, beyond both ends of the allowed scale.
                instance->setUiScale(static_cast<float>(0.5 + 2 * unit(rng)));
                (void)instance->modified.load();
                break;
            }
            uiRounds = round + 1;
            std::this_thread::yield();
        }
    });

    audio.join();
    ui.join();
    EXPECT_EQ(badSamples.load(), 0);
    // Without a single UI round the clean audio would prove nothing about sharing.
    EXPECT_GT(uiRounds.load(), 0);
}

} // namespace
} // namespace tarvinole::plugin
