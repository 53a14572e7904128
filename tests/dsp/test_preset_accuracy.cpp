#include "preset_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using tarvinole::dsp::test::ChannelFingerprint;
using tarvinole::dsp::test::kBandCount;
using tarvinole::dsp::test::PresetReference;
using tarvinole::dsp::test::presetReferences;

// Faster arithmetic may move the output only this far below the render's level.
constexpr double kDifferenceLimitDb = -90.0;
// A sound that rings on by itself diverges from any reference after a while;
// its octave-band levels must still agree this closely.
constexpr double kBandToleranceDb = 0.1;
// Bands this far below the loudest one carry too little to compare.
constexpr double kBandFloorDb = 60.0;

class PresetAccuracy : public ::testing::TestWithParam<int> {};

void expectBandsAgree(const ChannelFingerprint& reference, const ChannelFingerprint& render, const char* side) {
    const double loudest = *std::max_element(reference.bandDb.begin(), reference.bandDb.end());
    for (int b = 0; b < kBandCount; ++b) {
        if (reference.bandDb[b] < loudest - kBandFloorDb) continue;
        EXPECT_NEAR(render.bandDb[b], reference.bandDb[b], kBandToleranceDb) << side << " band " << b;
    }
}

// Each factory sound's ten-second render of noise bursts, a sung note and
// drums lies within -90 dB of the reference engine's (or, for a sound that
// sustains on its own, within 0.1 dB in every octave band).
TEST_P(PresetAccuracy, RenderMatchesTheReferenceEngine) {
    const PresetReference& reference = presetReferences().at(static_cast<size_t>(GetParam()));
    SCOPED_TRACE(reference.name);
    const auto render =
        tarvinole::dsp::test::renderProgramme(reference.settings, tarvinole::dsp::test::makeProgramme());
    const auto f = tarvinole::dsp::test::fingerprint(render);
    if (reference.sustains) {
        expectBandsAgree(reference.fingerprint.left, f.left, "left");
        expectBandsAgree(reference.fingerprint.right, f.right, "right");
        return;
    }
    const double left = tarvinole::dsp::test::differenceDb(reference.fingerprint.left, f.left);
    const double right = tarvinole::dsp::test::differenceDb(reference.fingerprint.right, f.right);
    // Kept in the XML report, so that the headroom left to faster arithmetic can be read off.
    RecordProperty("differenceDb", std::to_string(std::max(left, right)));
    EXPECT_LE(left, kDifferenceLimitDb) << "left differs by " << left << " dB";
    EXPECT_LE(right, kDifferenceLimitDb) << "right differs by " << right << " dB";
}

// The renders take seconds each; the sanitizer run leaves them out.
INSTANTIATE_TEST_SUITE_P(LongHolds, PresetAccuracy,
                         ::testing::Range(0, static_cast<int>(presetReferences().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Preset" + std::to_string(info.param + 1);
                         });

// Prints the reference rows for the engine under test, in the source form of
// preset_reference.cpp; run it only on the engine the others compare against.
TEST(PresetAccuracyReference, DISABLED_PrintReferenceRows) {
    for (const PresetReference& row : presetReferences())
        tarvinole::dsp::test::printReferenceRow(row.name, row.settings);
}

} // namespace
