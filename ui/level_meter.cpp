/*
 * Decides segment by segment how the meters light, from values passed in and with no memory of
 * earlier frames. meterFraction maps dB to 0..1, the scale on which levelMeterSegment compares
 * level and hold with a segment's centre.
 */
#include "ui/level_meter.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::ui {

namespace {

constexpr int32_t kSegments = 48;
constexpr float kDbSpan = 60.0f;
constexpr float kZeroOffset = 0.9f;
constexpr float kHoldVisible = 0.02f;
constexpr float kLevelVisible = 0.005f;
constexpr float kMatchFullScaleSpan = 24.0f;
// The middle segments light at 0 dB, so the bar never vanishes.
constexpr float kMatchMiddleMargin = 0.015f;

float segmentPosition(int32_t segment) { return (static_cast<float>(segment) + 0.5f) / kSegments; }

float unitClamped(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

} // namespace

// 0 dB gives 0.9 and -6 dB gives 0.8.
float meterFraction(float levelDb) { return unitClamped(levelDb / kDbSpan + kZeroOffset); }

MeterSegment levelMeterSegment(int32_t segment, float level, float hold) {
    // A hold of 1 gives 48, cut to the top segment, 47. Hold is tested first, so it shows over a
    // lit segment.
    const int32_t holdSegment = std::clamp(static_cast<int32_t>(kSegments * unitClamped(hold)), 0, kSegments - 1);
    if (segment == holdSegment && hold > kHoldVisible) return MeterSegment::Hold;
    if (segmentPosition(segment) <= level && level > kLevelVisible) return MeterSegment::Lit;
    return MeterSegment::Dim;
}

bool levelMatchSegmentLit(int32_t segment, float gainDb) {
    // An unreadable gain shows as 0 dB.
    const float v = std::isnan(gainDb) ? 0.5f : std::clamp(gainDb / kMatchFullScaleSpan + 0.5f, 0.0f, 1.0f);
    const float u = segmentPosition(segment);
    // 6 dB gives v = 0.75 and lights segments 23 to 36; 0 dB lights only 23 and 24.
    return std::min(v, 0.5f) - kMatchMiddleMargin <= u && u <= std::max(v, 0.5f) + kMatchMiddleMargin;
}

} // namespace tarvinole::ui
