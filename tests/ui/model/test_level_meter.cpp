#include "ui/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tarvinole::ui {
namespace {

// The 48 segments bottom first: '#' lit, 'H' hold, '.' dim.
std::string meterText(float levelDb, float holdDb) {
    std::string text;
    for (int32_t i = 0; i < 48; ++i) {
        const MeterSegment s = levelMeterSegment(i, meterFraction(levelDb), meterFraction(holdDb));
        text += s == MeterSegment::Hold ? 'H' : s == MeterSegment::Lit ? '#' : '.';
    }
    return text;
}

std::string matchText(float gainDb) {
    std::string text;
    for (int32_t i = 0; i < 48; ++i) text += levelMatchSegmentLit(i, gainDb) ? '#' : '.';
    return text;
}

TEST(LevelMeter, DecibelsMapOntoTheSixtyDecibelScale) {
    EXPECT_FLOAT_EQ(meterFraction(0.0f), 0.9f);
    EXPECT_FLOAT_EQ(meterFraction(-54.0f), 0.0f);
    EXPECT_FLOAT_EQ(meterFraction(-90.0f), 0.0f);
    EXPECT_FLOAT_EQ(meterFraction(6.0f), 1.0f);
    EXPECT_FLOAT_EQ(meterFraction(20.0f), 1.0f);
    EXPECT_FLOAT_EQ(meterFraction(-24.0f), 0.5f);
    EXPECT_FLOAT_EQ(meterFraction(std::nanf("")), 0.0f);
}

TEST(LevelMeter, SegmentsLightUpToTheLevelWithTheHoldAbove) {
    EXPECT_EQ(meterText(-90.0f, -90.0f), std::string(48, '.'));
    EXPECT_EQ(meterText(0.0f, -90.0f), std::string(43, '#') + std::string(5, '.'));
    EXPECT_EQ(meterText(0.0f, 0.0f), std::string(43, '#') + "H" + std::string(4, '.'));
    // A hold at full scale sits on the top segment.
    EXPECT_EQ(meterText(-24.0f, 12.0f), std::string(24, '#') + std::string(23, '.') + "H");
    // The hold is drawn over a lit segment.
    EXPECT_EQ(meterText(6.0f, -23.0f), std::string(24, '#') + "H" + std::string(23, '#'));
    // A hold just above the floor stays hidden, as does a barely moving level.
    EXPECT_EQ(meterText(-53.5f, -53.5f), std::string(48, '.'));
}

TEST(LevelMeter, MatchBarGrowsFromTheMiddle) {
    EXPECT_EQ(matchText(0.0f), std::string(23, '.') + "##" + std::string(23, '.'));
    EXPECT_EQ(matchText(12.0f), std::string(23, '.') + std::string(25, '#'));
    EXPECT_EQ(matchText(30.0f), std::string(23, '.') + std::string(25, '#'));
    EXPECT_EQ(matchText(-12.0f), std::string(25, '#') + std::string(23, '.'));
    EXPECT_EQ(matchText(6.0f), std::string(23, '.') + std::string(14, '#') + std::string(11, '.'));
    EXPECT_EQ(matchText(std::nanf("")), matchText(0.0f));
}

} // namespace
} // namespace tarvinole::ui
