// The tank panel: the plate heat map and its pickup markers, the springs,
// the circuit view without a tank, the level meters and the scopes.

#include "paint_test_support.h"

#include "ui/editor_layout.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tarvinole::ui {
namespace {

using test::blendOver;
using test::colourDistance;
using test::PaintTest;
using test::Rgba;
using test::toRgba;
using Telemetry = dsp::MetalVisualTelemetry;

// Most tests here write made-up values into the telemetry, render, and compare single pixels with
// colours worked out by hand; translucent colours are first blended over this panel colour. The
// plate, spring and circuit views are chosen by the routing mode: 2, 1 and 0. The meter and scope
// tests fill their own telemetry ranges and the held peaks. The last fixture instead plays audio
// through the instance and connects its real telemetry, so it checks for brightness and variation
// rather than exact colours.
constexpr Rgba kPanel{0.015f, 0.02f, 0.03f, 1};
// The point colours have alpha 0.95. The marker checks compare with toRgba of them, unblended, and
// their tolerances of 0.08 and 0.15 leave room for what shows through.
constexpr UiColor kPointA{1.0f, 0.76f, 0.24f, 0.95f};
constexpr UiColor kPointB{0.26f, 0.90f, 1.0f, 0.95f};

class TankViewPaintTest : public PaintTest {
protected:
    // The surface is a 16 by 16 grid stored row by row, so row 2, column 3 is offset 35.
    void setSurface(int32_t row, int32_t column, float v) { telemetry(Telemetry::kSurface + 16 * row + column) = v; }
    // The order is x then y for point A, followed by x then y for point B, the same order
    // padMarkerPoint takes its arguments.
    void setTankPoints(float x1, float y1, float x2, float y2) {
        telemetry(Telemetry::kTankPoints + 0) = x1;
        telemetry(Telemetry::kTankPoints + 1) = y1;
        telemetry(Telemetry::kTankPoints + 2) = x2;
        telemetry(Telemetry::kTankPoints + 3) = y2;
    }
    Rgba cellCentre(int32_t row, int32_t column) const {
        const UiRect cell = plateCellRect(row, column);
        return at(cell.centerX(), cell.centerY());
    }
    // The midpoint of the first stroke of spring line k over a flat surface.
    Rgba springStart(int32_t line) const {
        // On a flat surface the stroke starts on the baseline and ends 12 sin(0.9166667) below it,
        // so its middle lies at half of that, about 4.8 units down. This holds while the surface
        // values are zero; a displaced surface moves the second point.
        const float y = kSpringBaselines[static_cast<size_t>(line)] + 6.0f * std::sin(0.9166667f);
        return at(kSpringLineStartX + kSpringLineStepX * 0.5f, y);
    }
};

TEST_F(TankViewPaintTest, PlateHeatMapShowsTheSurfaceSignWithNanAsFaintBlue) {
    setParam(plugin::kParamRoutingMode, 2);
    // Gives the rest of the plate a mixed pattern of both signs. It has to run before the four
    // special cells are set, or it would overwrite them.
    for (int32_t k = 0; k < 16; ++k)
        for (int32_t l = 0; l < 16; ++l) setSurface(k, l, 0.3f * std::sin(0.7f * k) * std::cos(0.45f * l));
    setSurface(2, 3, 0.5f);     // amber at m = 0.775
    setSurface(2, 4, -2.0f);    // blue, full
    setSurface(2, 5, 0.0f);     // the floor, amber side
    setSurface(2, 6, std::numeric_limits<float>::quiet_NaN());
    setTankPoints(0.2f, 0.8f, 0.85f, 0.15f);
    render("tank_plate");

    // Brightness is 1.55 times the magnitude, here 0.775. It is capped at 1, which -2 reaches with
    // the full blue, and never falls below 0.05: zero gives amber times 0.05, so 0.98 becomes
    // 0.049.
    const float m = 0.5f * 1.55f;
    EXPECT_LT(colourDistance(cellCentre(2, 3), Rgba{0.98f * m, 0.6f * m, 0.2f * m, 1}), 0.02f);
    EXPECT_LT(colourDistance(cellCentre(2, 4), Rgba{0.22f, 0.82f, 1.0f, 1}), 0.02f);
    EXPECT_LT(colourDistance(cellCentre(2, 5), Rgba{0.049f, 0.03f, 0.01f, 1}), 0.02f);
    // NaN gets the same 0.05 floor as zero but on the blue side. That is the outcome of a test for
    // v >= 0, which NaN fails like every ordered comparison.
    EXPECT_LT(colourDistance(cellCentre(2, 6), Rgba{0.011f, 0.041f, 0.05f, 1}), 0.02f);

    // The pickups: a disc and a ring, A amber and B blue, where the points say.
    const UiPoint a = padMarkerPoint(0.2f, 0.8f);
    const UiPoint b = padMarkerPoint(0.85f, 0.15f);
    EXPECT_LT(colourDistance(at(a), toRgba(kPointA)), 0.08f);
    EXPECT_LT(colourDistance(at(b), toRgba(kPointB)), 0.08f);
    // The ring lies 10 units from the centre. It is probed to the right of A and above B, so both
    // axes are covered, with a wider tolerance because the sample falls on a thin line.
    EXPECT_LT(colourDistance(at(a.x + 10.0f, a.y), toRgba(kPointA)), 0.15f);
    EXPECT_LT(colourDistance(at(b.x, b.y - 10.0f), toRgba(kPointB)), 0.15f);
}

TEST_F(TankViewPaintTest, SpringsDrawFourLinesAndNoMarkers) {
    setParam(plugin::kParamRoutingMode, 1);
    // The points are supplied although no marker is expected. Their absence then comes from the
    // spring mode and not from missing data.
    setTankPoints(0.68f, 0.34f, 0.32f, 0.71f);
    render("tank_spring");
    const Rgba warm{0.98f, 0.62f, 0.24f, 1};
    const Rgba cool{0.28f, 0.86f, 1.0f, 1};
    // The first pair of lines is warm and the second pair cool. All four are sampled half way
    // along their first stroke.
    EXPECT_LT(colourDistance(springStart(0), warm), 0.12f);
    EXPECT_LT(colourDistance(springStart(1), warm), 0.12f);
    EXPECT_LT(colourDistance(springStart(2), cool), 0.12f);
    EXPECT_LT(colourDistance(springStart(3), cool), 0.12f);
    // Where the plate's markers would be there is only the panel.
    EXPECT_LT(colourDistance(at(padMarkerPoint(0.68f, 0.34f)), kPanel), 0.03f);
    EXPECT_LT(colourDistance(at(padMarkerPoint(0.32f, 0.71f)), kPanel), 0.03f);
}

TEST_F(TankViewPaintTest, SpringLinesFollowTheSurface) {
    setParam(plugin::kParamRoutingMode, 1);
    // Surface value 0 at index 0 and 1 at index 2 (i = 1 reads trunc(2.125) = 2).
    telemetry(Telemetry::kSurface + 2) = 1.0f;
    render("tank_spring_displaced");
    // Line 0 (amplitude 26) reaches y 152 + 26 + 12 sin(0.9166667) at its second point.
    const float y1 = 152.0f + 26.0f + 12.0f * std::sin(0.9166667f);
    const Rgba warm{0.98f, 0.62f, 0.24f, 1};
    // Three quarters along the stroke the line is at about y 178.6. With a flat surface it would
    // be near 159.1, so the sample point cannot match an undisplaced line.
    EXPECT_LT(colourDistance(at(kSpringLineStartX + kSpringLineStepX * 0.75f, 152.0f + 0.75f * (y1 - 152.0f)), warm),
              0.15f);
}

TEST_F(TankViewPaintTest, PureCircuitShowsRingsAroundAGlowingCore) {
    setParam(plugin::kParamRoutingMode, 0);
    render("tank_circuit");
    const UiColor accent = accentColor(false, 0);
    // The core is translucent, so its expected colour is a blend: in red, 1.0 at alpha 0.85 over
    // 0.015 gives about 0.852.
    EXPECT_LT(colourDistance(at(kTankPadCenter), blendOver(UiColor{1.0f, 0.56f, 0.16f, 0.85f}, kPanel)), 0.03f);
    const Rgba innerRing = blendOver(withAlpha(accent, 0.78f), kPanel);
    const Rgba outerRing = blendOver(withAlpha(accent, 0.34f), kPanel);
    // The inner ring is probed 42 units to the right and the outer one 98 units up. Both use the
    // accent, at alpha 0.78 and 0.34, so mixing up the two rings would show as a wrong brightness.
    EXPECT_LT(colourDistance(at(kTankPadCenter.x + 42.0f, kTankPadCenter.y), innerRing), 0.08f);
    EXPECT_LT(colourDistance(at(kTankPadCenter.x, kTankPadCenter.y - 98.0f), outerRing), 0.08f);
    // Between the rings: the panel.
    EXPECT_LT(colourDistance(at(kTankPadCenter.x + 56.0f, kTankPadCenter.y), kPanel), 0.03f);
}

TEST_F(TankViewPaintTest, EachCircuitTintsTheCircuitView) {
    setParam(plugin::kParamRoutingMode, 0);
    for (int32_t circuit = 0; circuit < 3; ++circuit) {
        setParam(plugin::kParamCircuit, circuit);
        render("tank_circuit_" + std::to_string(circuit));
        // The expected colour follows the circuit index, with the alpha of the inner ring. This
        // probe is on the left side, opposite the one in the previous test.
        const Rgba ring = blendOver(withAlpha(accentColor(false, circuit), 0.78f), kPanel);
        EXPECT_LT(colourDistance(at(kTankPadCenter.x - 42.0f, kTankPadCenter.y), ring), 0.08f) << circuit;
    }
}

// Works out the three looks of a meter segment from its base colour: lit as it is, dim when above
// the level, and brightened where a peak is held. Tests read the centre of each segment through
// meterSegmentRect, which takes the meter's left edge and width, so the same helper serves the
// narrow level meters and the wide match bar.
class MeterPaintTest : public PaintTest {
protected:
    Rgba segment(float x, float width, int32_t i) const {
        const UiRect r = meterSegmentRect(x, width, i);
        return at(r.centerX(), r.centerY());
    }
    static Rgba dim(int32_t i) {
        const UiColor c = meterSegmentColor(i);
        // An unlit segment keeps 12 % of its colour at alpha 0.65, so its place on the meter
        // remains faintly visible over the panel.
        return blendOver(UiColor{0.12f * c.r, 0.12f * c.g, 0.12f * c.b, 0.65f}, kPanel);
    }
    static Rgba held(int32_t i) {
        const UiColor c = meterSegmentColor(i);
        // Adding 0.35 to each channel moves the colour toward white. The cap at 1 is needed
        // because a channel of 0.8 would otherwise become 1.15 and match no pixel.
        return Rgba{std::min(c.r + 0.35f, 1.0f), std::min(c.g + 0.35f, 1.0f), std::min(c.b + 0.35f, 1.0f), 1};
    }
};

TEST_F(MeterPaintTest, LevelMetersLightToTheLevelWithTheHoldAbove) {
    // Input left 0 dB with a hold at 0 dB; input right -24 dB; outputs silent, output right holding +3 dB.
    telemetry(Telemetry::kLevelsDb + 2) = 0.0f;
    telemetry(Telemetry::kLevelsDb + 3) = -24.0f;
    telemetry(Telemetry::kLevelsDb + 4) = -90.0f;
    telemetry(Telemetry::kLevelsDb + 5) = -90.0f;
    editor().peakHolds.levelDb = {0.0f, -90.0f, -90.0f, 3.0f};
    render("meters_levels");
    const float w = kLevelMeterWidth;
    for (int32_t i = 0; i < kMeterSegmentCount; ++i) {
        SCOPED_TRACE(i);
        const Rgba lit = toRgba(meterSegmentColor(i));
        // The expected numbers fit 0.8 segment per dB counted from -54 dB: 0 dB gives 43.2, so the
        // hold is in segment 43; -24 dB gives 24 lit segments; +3 dB gives 45.6, so segment 45. A
        // level of -90 lights nothing, and a hold of -90 shows no bright segment.
        const Rgba inLeft = i < 43 ? lit : i == 43 ? held(i) : dim(i);
        EXPECT_LT(colourDistance(segment(kLevelMeterX[0], w, i), inLeft), 0.03f);
        EXPECT_LT(colourDistance(segment(kLevelMeterX[1], w, i), i < 24 ? lit : dim(i)), 0.03f);
        EXPECT_LT(colourDistance(segment(kLevelMeterX[2], w, i), dim(i)), 0.03f);
        EXPECT_LT(colourDistance(segment(kLevelMeterX[3], w, i), i == 45 ? held(i) : dim(i)), 0.03f);
    }
}

TEST_F(MeterPaintTest, LevelMatchBarGrowsFromTheMiddle) {
    const Rgba lit = blendOver(UiColor{0.26f, 0.94f, 0.72f, 0.95f}, kPanel);
    const Rgba unlit = blendOver(UiColor{0.08f, 0.12f, 0.18f, 0.55f}, kPanel);
    struct Case {
        float gainDb;
        int32_t first;
        int32_t last;
    };
    // Segments 23 and 24 are the centre and stay lit at 0 dB. Each dB adds two segments on its
    // side: -6 dB reaches from 23 down to 11, and +12 dB would reach 48 but ends at 47.
    for (const Case& c : {Case{0.0f, 23, 24}, Case{12.0f, 23, 47}, Case{-6.0f, 11, 24}}) {
        telemetry(Telemetry::kLevelMatchDb) = c.gainDb;
        render("meters_match_" + std::to_string(static_cast<int>(c.gainDb)));
        for (int32_t i = 0; i < kMeterSegmentCount; ++i) {
            const bool on = i >= c.first && i <= c.last;
            EXPECT_LT(colourDistance(segment(kMatchMeterLeft, kMatchMeterRight - kMatchMeterLeft, i), on ? lit : unlit),
                      0.03f)
                << c.gainDb << " dB, segment " << i;
        }
    }
}

TEST_F(MeterPaintTest, ScopesDrawTheCurveBandsAndTraces) {
    for (int32_t i = 0; i < 128; ++i) {
        telemetry(Telemetry::kBhField + i) = 0.5f;
        // The flux runs from -1 at sample 0 to exactly 1 at sample 127 while the field stays at
        // 0.5, which turns the loop into a straight vertical line that is easy to probe.
        telemetry(Telemetry::kBhFlux + i) = -1.0f + 2.0f * static_cast<float>(i) / 127.0f;
        telemetry(Telemetry::kEnvelopeTrace + i) = 0.75f;
        telemetry(Telemetry::kLfoTrace + i) = -0.5f;
    }
    const float bands[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    for (int32_t b = 0; b < 4; ++b) telemetry(Telemetry::kBandEnergy + b) = bands[b];
    setParam(plugin::kParamCircuit, 2);
    render("meters_scopes");

    // The B-H trace is a vertical line at H = 0.5 in the accent colour.
    const Rgba accent = toRgba(accentColor(false, 2));
    EXPECT_LT(colourDistance(at(kBhScopeCenter.x + 39.0f, kBhScopeCenter.y), accent), 0.1f);
    EXPECT_LT(colourDistance(at(kBhScopeCenter.x + 39.0f, kBhScopeCenter.y - 60.0f), accent), 0.1f);
    // The scope's centre is H = 0, where this trace never passes, so the bare panel must show
    // there.
    EXPECT_LT(colourDistance(at(kBhScopeCenter.x, kBhScopeCenter.y), kPanel), 0.03f);

    // Bands: filled up to 254 - 150 v, the empty band keeps its 0.04 floor.
    for (int32_t b = 0; b < 4; ++b) {
        // The floor is applied before asking for the rectangle, so the probes follow the bar as
        // drawn. The band at 0 has its top at 254 - 6 = 248, and the probe 3 units above that must
        // already be panel.
        const float v = std::max(bands[b], 0.04f);
        const UiRect bar = bandBarRect(b, v);
        const float fb = static_cast<float>(b);
        const UiColor bandColour{0.24f + 0.25f * fb, 0.84f - 0.06f * fb, 1.0f - 0.25f * fb, 0.92f};
        const Rgba colour = blendOver(bandColour, kPanel);
        EXPECT_LT(colourDistance(at(bar.centerX(), bar.bottom() - 2.0f), colour), 0.03f) << b;
        EXPECT_LT(colourDistance(at(bar.centerX(), bar.y - 3.0f), kPanel), 0.03f) << b;
    }

    // Envelope at 0.75: its line at y 324 with the amber fill below; LFO at -0.5: its line at y 364.
    EXPECT_LT(colourDistance(at(850.0f, 324.0f), Rgba{1.0f, 0.68f, 0.22f, 1}), 0.1f);
    EXPECT_LT(colourDistance(at(850.0f, 364.0f), Rgba{0.26f, 0.90f, 1.0f, 1}), 0.1f);
    // At y 385 the sample is below both lines. The expected colour is the envelope's fill alone,
    // so the LFO trace must add no fill of its own there.
    const Rgba envelopeFill = blendOver(UiColor{1.0f, 0.64f, 0.18f, 0.16f}, kPanel);
    EXPECT_LT(colourDistance(at(850.0f, 385.0f), envelopeFill), 0.03f);
    EXPECT_LT(colourDistance(at(850.0f, 315.0f), kPanel), 0.03f);
}

} // namespace
} // namespace tarvinole::ui

namespace tarvinole::ui {
namespace {

// A frame of the running engine: a second of decaying chord bursts through
// each tank, the telemetry read at paint time as in the editor window.
class LiveFramePaintTest : public test::PaintTest {
protected:
    static constexpr double kTwoPi = 6.283185307179586;
    void playBursts() {
        // 96 blocks of 512 make 49152 samples, about 1.02 seconds at 48 kHz.
        constexpr int32_t kBlock = 512;
        std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
        const double rate = instance().sampleRate;
        int64_t n = 0;
        for (int32_t block = 0; block < 96; ++block) {
            for (int32_t i = 0; i < kBlock; ++i, ++n) {
                // The time restarts every 12000 samples, counted across blocks. The fifth burst
                // begins at sample 48000, so each call ends 1152 samples into a fresh, loud attack
                // and the meters have something to show when the frame is painted.
                const double t = static_cast<double>(n % 12000) / rate;
                const double envelope = std::exp(-t * 9.0);
                const double s = std::sin(kTwoPi * 196.0 * t) + 0.6 * std::sin(kTwoPi * 247.0 * t) +
                                 0.4 * std::sin(kTwoPi * 294.0 * t);
                // The three sines add up to at most 2.0, so the left input stays within 0.70 and
                // the right within 0.60. The unequal gains keep the two channels different.
                inL[static_cast<size_t>(i)] = static_cast<float>(0.35 * envelope * s);
                inR[static_cast<size_t>(i)] = static_cast<float>(0.30 * envelope * s);
            }
            instance().process(inL.data(), inR.data(), outL.data(), outR.data(), 2, 2, kBlock);
        }
    }
};

TEST_F(LiveFramePaintTest, EachTankShowsTheRunningEngine) {
    // Replaces just the telemetry reader. With the real one in place the frame shows what the
    // instance measured, not values written by the test.
    editor().callbacks.readTelemetry = makeDefaultCallbacks(instance()).readTelemetry;
    setParam(plugin::kParamDrive, 14.0);
    setParam(plugin::kParamEnvTarget, 0);
    setNormalized(plugin::kParamEnvDepth, 0.8);
    setNormalized(plugin::kParamLfoDepth, 0.75);
    for (int32_t mode : {2, 1, 0}) {
        SCOPED_TRACE(mode);
        setParam(plugin::kParamRoutingMode, mode);
        // The audio has to run after the mode change and before the render, so the telemetry comes
        // from the tank being shown.
        playBursts();
        render("live_mode" + std::to_string(mode));
        // The input meters move, and so does the transformer's trace.
        EXPECT_GT(canvas.region(meterSegmentRect(kLevelMeterX[0], kLevelMeterWidth, 20)).mean.luminance(), 0.3f);
        // A flat area has a standard deviation near zero, so this asks for a visible trace without
        // fixing its shape, which depends on the running engine.
        EXPECT_GT(canvas.region(rectFromCorners(790, 100, 980, 260)).luminanceStdDev, 0.02f);
        if (mode == 2) {
            // The plate is no longer a flat field.
            EXPECT_GT(canvas.region(rectFromCorners(28, 98, 608, 400)).luminanceStdDev, 0.02f);
        }
    }
}

} // namespace
} // namespace tarvinole::ui
