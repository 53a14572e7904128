#pragma once

#include <cstdint>

// How the 48 segments of the level meters and of the level-match bar light.
// Segment 0 is the bottom one; segment i sits at u = (i + 0.5) / 48.
namespace tarvinole::ui {

enum class MeterSegment : uint8_t { Dim, Lit, Hold };

// A level in dB on the meter scale: -54 dB and below give 0, +6 dB and above
// give 1 (a NaN gives 0).
float meterFraction(float levelDb);

// Segment i of a level meter at the normalised level and hold.
MeterSegment levelMeterSegment(int32_t segment, float level, float hold);

// True when segment i of the level-match bar is lit for the gain: the bar
// grows from the middle (0 dB), up for a gain, down for a cut, +-12 dB full scale.
bool levelMatchSegmentLit(int32_t segment, float gainDb);

} // namespace tarvinole::ui
