#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "dsp/engine_settings.h"

namespace tarvinole::plugin::testing {

// A sound whose every field differs from the defaults and lies inside every
// clamp range, so a lost or swapped field shows.
inline dsp::EngineSettings distinctiveSettings()
{
    dsp::EngineSettings s;
    s.routingMode = 1;
    s.circuit = 2;
    s.driveDb = 17.25;
    s.iron = 1.125;
    s.shimmer = 64.5;
    s.decay = 6.75;
    s.cutoffHz = 1234.5;
    s.resonance = 0.875;
    s.morph = 0.625;
    s.feedback = 1.0625;
    s.lowCutHz = 321.0;
    s.mix = 0.8125;
    s.levelMatch = 0;
    s.zeroLatency = 1;
    s.envAttackMs = 33.5;
    s.envReleaseMs = 777.0;
    s.envDepth = -0.4375;
    s.envTarget = 3;
    s.lfoRateHz = 7.5;
    s.lfoWave = 4;
    s.lfoDepth = 0.5625;
    s.lfoTarget = 5;
    s.preDelayMs = 123.25;
    s.preDelaySync = 6;
    s.width = 1.375;
    s.freeze = 1;
    s.brightness = -0.3125;
    s.trimDb = -7.5;
    return s;
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Field by field, doubles bit for bit.
inline ::testing::AssertionResult sameSettings(const dsp::EngineSettings& a, const dsp::EngineSettings& b)
{
#define KESTRIVAUNE_FIELD(f)                                                                          \
    if (!(a.f == b.f || sameBits(static_cast<double>(a.f), static_cast<double>(b.f))))                 \
        return ::testing::AssertionFailure() << #f << ": " << +a.f << " vs " << +b.f;
    KESTRIVAUNE_FIELD(routingMode) KESTRIVAUNE_FIELD(circuit) KESTRIVAUNE_FIELD(driveDb)
    KESTRIVAUNE_FIELD(iron) KESTRIVAUNE_FIELD(shimmer) KESTRIVAUNE_FIELD(decay) KESTRIVAUNE_FIELD(cutoffHz)
    KESTRIVAUNE_FIELD(resonance) KESTRIVAUNE_FIELD(morph) KESTRIVAUNE_FIELD(feedback)
    KESTRIVAUNE_FIELD(lowCutHz) KESTRIVAUNE_FIELD(mix) KESTRIVAUNE_FIELD(levelMatch)
    KESTRIVAUNE_FIELD(zeroLatency) KESTRIVAUNE_FIELD(envAttackMs) KESTRIVAUNE_FIELD(envReleaseMs)
    KESTRIVAUNE_FIELD(envDepth) KESTRIVAUNE_FIELD(envTarget) KESTRIVAUNE_FIELD(lfoRateHz)
    KESTRIVAUNE_FIELD(lfoWave) KESTRIVAUNE_FIELD(lfoDepth) KESTRIVAUNE_FIELD(lfoTarget)
    KESTRIVAUNE_FIELD(preDelayMs) KESTRIVAUNE_FIELD(preDelaySync) KESTRIVAUNE_FIELD(width)
    KESTRIVAUNE_FIELD(freeze) KESTRIVAUNE_FIELD(brightness) KESTRIVAUNE_FIELD(trimDb)
#undef KESTRIVAUNE_FIELD
    return ::testing::AssertionSuccess();
}

// Points APPDATA at a fresh temporary folder for one test and restores it after.
class TemporarySettingsFolder {
public:
    // `nameTail` (UTF-8) ends the folder's name, to try names beyond ASCII.
    explicit TemporarySettingsFolder(const std::string& nameTail = "");
    ~TemporarySettingsFolder();
    TemporarySettingsFolder(const TemporarySettingsFolder&) = delete;
    TemporarySettingsFolder& operator=(const TemporarySettingsFolder&) = delete;

    const std::filesystem::path& appData() const { return appData_; }
    std::filesystem::path productFolder() const { return appData_ / "Kestrivaune"; }
    std::filesystem::path presetsFolder() const { return productFolder() / "Presets"; }

private:
    std::filesystem::path appData_;
    bool hadValue_ = false;
    std::string oldValue_;
};

// Sets (UTF-8 value) or unsets (nullptr) one environment variable on every platform.
void setEnvironment(const char* name, const char* value);

} // namespace tarvinole::plugin::testing
