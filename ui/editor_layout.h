#pragma once

// The editor's geometry in its 1080 x 720 design space (single precision,
// origin top left, y down). Painting, input, hover help and the GUI self-test
// all read these one description; nothing here depends on a window.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvinole::ui {

inline constexpr float kDesignWidth = 1080.0f;
inline constexpr float kDesignHeight = 720.0f;

// {x, y, w, h}: left, top, width, height.
struct UiRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    // Edges included; a NaN coordinate is never inside.
    constexpr bool contains(float px, float py) const {
        return x <= px && px <= x + w && y <= py && py <= y + h;
    }
    constexpr float right() const { return x + w; }
    constexpr float bottom() const { return y + h; }
    constexpr float centerX() const { return x + w * 0.5f; }
    constexpr float centerY() const { return y + h * 0.5f; }
};

// A rectangle given by its left-top and right-bottom corners.
constexpr UiRect rectFromCorners(float x0, float y0, float x1, float y1) {
    return UiRect{x0, y0, x1 - x0, y1 - y0};
}

struct UiPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// ---- Design scale ----

// Each axis on its own, never below 0.25: the editor stretches with its target.
float designScaleX(float pixelWidth);
float designScaleY(float pixelHeight);

// ---- Top strip ----

enum class TopStripItem : int32_t {
    Undo = 0,
    Redo,
    AbToggle,
    AbCopy,
    PrevPreset,
    Favorite,
    PresetName,
    NextPreset,
    SavePreset,
    MixLock,
    Crash,
    Freeze,
    LevelMatch,
    ZeroLatency,
    Bypass,
    ZoomMenu,
    LanguageMenu,
    Help,
};

inline constexpr int32_t kTopStripItemCount = 18;
inline constexpr float kTopStripY = 10.0f;
inline constexpr float kTopStripHeight = 28.0f;

inline constexpr std::array<UiRect, kTopStripItemCount> kTopStripRects = {{
    {198, kTopStripY, 26, kTopStripHeight},  {226, kTopStripY, 26, kTopStripHeight},
    {254, kTopStripY, 26, kTopStripHeight},  {282, kTopStripY, 26, kTopStripHeight},
    {311, kTopStripY, 21, kTopStripHeight},  {334, kTopStripY, 24, kTopStripHeight},
    {360, kTopStripY, 160, kTopStripHeight}, {522, kTopStripY, 21, kTopStripHeight},
    {545, kTopStripY, 27, kTopStripHeight},  {576, kTopStripY, 49, kTopStripHeight},
    {628, kTopStripY, 62, kTopStripHeight},  {693, kTopStripY, 64, kTopStripHeight},
    {760, kTopStripY, 44, kTopStripHeight},  {807, kTopStripY, 46, kTopStripHeight},
    {856, kTopStripY, 39, kTopStripHeight},  {898, kTopStripY, 53, kTopStripHeight},
    {954, kTopStripY, 68, kTopStripHeight},  {1025, kTopStripY, 35, kTopStripHeight},
}};

constexpr const UiRect& topStripRect(TopStripItem item) {
    return kTopStripRects[static_cast<size_t>(item)];
}

// ---- Knobs ----

struct KnobLayout {
    int32_t paramId;
    const char* label; // UTF-8
    UiRect hitRect;
    UiRect knobRect;
    UiRect valueRect;
    uint8_t bipolar; // 1: the arc is measured from the top of the dial
    uint8_t small;   // 1: small knob geometry
};

inline constexpr int32_t kKnobCount = 19;
inline constexpr int32_t kBigKnobCount = 14;

namespace layout_detail {
// The big knobs sit in one row with a pitch of 74 from x 22.
constexpr KnobLayout bigKnob(int32_t column, int32_t paramId, const char* label, uint8_t bipolar) {
    const float x = 22.0f + 74.0f * static_cast<float>(column);
    return KnobLayout{paramId, label, {x, 418, 71, 128}, {x + 7.5f, 438, 56, 56}, {x + 3.5f, 516, 64, 21},
                      bipolar, 0};
}
// The small knobs sit in the lower row with a pitch of 88.
constexpr KnobLayout smallKnob(float x, int32_t paramId, const char* label, uint8_t bipolar) {
    return KnobLayout{paramId, label, {x, 574, 84, 98}, {x + 16, 590, 52, 52}, {x + 5, 647, 74, 20}, bipolar, 1};
}
} // namespace layout_detail

inline constexpr std::array<KnobLayout, kKnobCount> kKnobLayout = {{
    layout_detail::bigKnob(0, 2, "DRIVE", 0),
    layout_detail::bigKnob(1, 3, "CORE FLUX", 0),
    layout_detail::bigKnob(2, 23, "PRE-DELAY", 0),
    layout_detail::bigKnob(3, 4, "SHIMMER", 0),
    layout_detail::bigKnob(4, 5, "DECAY T60", 0),
    layout_detail::bigKnob(5, 28, "DAMP TILT", 1),
    layout_detail::bigKnob(6, 9, "FEEDBACK", 0),
    layout_detail::bigKnob(7, 6, "ZDF CUTOFF", 0),
    layout_detail::bigKnob(8, 7, "RESO Q", 0),
    layout_detail::bigKnob(9, 8, "MORPH", 0),
    layout_detail::bigKnob(10, 10, "LOW-CUT", 0),
    layout_detail::bigKnob(11, 25, "WIDTH", 0),
    layout_detail::bigKnob(12, 11, "DRY / WET", 0),
    layout_detail::bigKnob(13, 29, "OUT TRIM", 1),
    layout_detail::smallKnob(28, 15, "ENV ATK", 0),
    layout_detail::smallKnob(116, 16, "ENV REL", 0),
    layout_detail::smallKnob(204, 17, "ENV DEPTH", 1),
    layout_detail::smallKnob(556, 19, "LFO RATE", 0),
    layout_detail::smallKnob(644, 21, "LFO DEPTH", 1),
}};

// Angles in radians on screen (y down, so growing angles turn clockwise).
inline constexpr float kKnobStartAngle = 2.3561945f; // 3 pi / 4, lower left
inline constexpr float kKnobSweep = 4.712389f;       // 3 pi / 2
inline constexpr float kKnobEndAngle = 7.0685835f;   // 9 pi / 4, lower right
inline constexpr float kKnobTopAngle = 4.712389f;

struct KnobGeometry {
    float dotRingRadius;
    int32_t dotSteps; // dots = steps + 1, both ends included
    float dotGlowRadius;
    float dotCoreRadius;
    float dotHighlightRadius;
    float pictureHalfSide;
    float pointerStartRadius;
    float pointerShadowEndRadius;
    float pointerEndRadius;
    float pointerTipRadius;
};

inline constexpr KnobGeometry kBigKnobGeometry{24.92f, 20, 4.1f, 2.05f, 0.9225f, 20.8f,
                                               5.824f, 16.64f, 16.224f, 16.432f};
inline constexpr KnobGeometry kSmallKnobGeometry{22.51f, 18, 3.7f, 1.85f, 0.8325f, 18.8f,
                                                 5.264f, 15.04f, 14.664f, 14.852f};

constexpr const KnobGeometry& knobGeometry(const KnobLayout& knob) {
    return knob.small ? kSmallKnobGeometry : kBigKnobGeometry;
}
constexpr UiPoint knobCenter(const KnobLayout& knob) {
    return UiPoint{knob.knobRect.centerX(), knob.knobRect.centerY()};
}
// Angle of a normalised value 0..1 on the dial.
constexpr float knobValueAngle(float normalized) { return kKnobStartAngle + kKnobSweep * normalized; }
// Where a knob's arc is measured from: the top for a bipolar knob.
constexpr float knobReferenceAngle(const KnobLayout& knob) {
    return knob.bipolar ? kKnobTopAngle : kKnobStartAngle;
}

// ---- Zoom ----

inline constexpr std::array<float, 6> kZoomSteps = {0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
inline constexpr float kMinZoom = 0.75f;
inline constexpr float kMaxZoom = 2.0f;

// ---- Fixed regions ----

inline constexpr UiRect kLogoRect = rectFromCorners(20, 8, 50, 41);
inline constexpr UiRect kTitleRect = rectFromCorners(54, 6, 200, 24);

constexpr UiRect routingTabRect(int32_t i) { return UiRect{20.0f + 170.0f * static_cast<float>(i), 51, 166, 28}; }
constexpr UiRect circuitTabRect(int32_t i) { return UiRect{546.0f + 171.0f * static_cast<float>(i), 51, 168, 28}; }

inline constexpr UiRect kTankPanelRect{18, 88, 1044, 322};
inline constexpr float kTankPanelRadius = 5.0f;
inline constexpr UiRect kTankPadRect = rectFromCorners(18, 88, 618, 410);
inline constexpr UiPoint kTankPadCenter{318, 249};

// Plate grid cell, row k and column l in 0..15.
constexpr UiRect plateCellRect(int32_t row, int32_t column) {
    const float l = static_cast<float>(column);
    const float k = static_cast<float>(row);
    return rectFromCorners(28.0f + 36.2f * l, 98.0f + 18.8f * k, 62.6f + 36.2f * l, 115.2f + 18.8f * k);
}
// Where a tank point (px, py in 0..1, y up) is marked on the pad.
constexpr UiPoint padMarkerPoint(float px, float py) { return UiPoint{28.0f + 576.0f * px, 396.0f - 298.0f * py}; }

inline constexpr std::array<float, 4> kSpringBaselines = {152, 216, 280, 344};
inline constexpr float kSpringLineStartX = 44.0f;
inline constexpr float kSpringLineStepX = 4.5666671f;
inline constexpr int32_t kSpringLineSteps = 120;

inline constexpr UiRect kMeterSeparatorRect = rectFromCorners(620, 88, 623, 410);
inline constexpr UiRect kScopeSeparatorRect = rectFromCorners(773, 88, 776, 410);
inline constexpr UiRect kInputMeterCaptionRect = rectFromCorners(628, 92, 676, 106);
inline constexpr UiRect kMatchMeterCaptionRect = rectFromCorners(680, 92, 716, 106);
inline constexpr UiRect kOutputMeterCaptionRect = rectFromCorners(720, 92, 768, 106);

// Level meters: input L, input R, output L, output R.
inline constexpr std::array<float, 4> kLevelMeterX = {634, 653, 724, 743};
inline constexpr float kLevelMeterWidth = 15.0f;
inline constexpr float kMatchMeterLeft = 690.0f;
inline constexpr float kMatchMeterRight = 706.0f;
inline constexpr int32_t kMeterSegmentCount = 48;
// Segment i of 48, from the bottom, of a bar starting at x with the given width.
constexpr UiRect meterSegmentRect(float x, float width, int32_t i) {
    const float fi = static_cast<float>(i);
    return rectFromCorners(x, 387.46667f - 5.8333335f * fi, x + width, 392.0f - 5.8333335f * fi);
}

inline constexpr UiPoint kBhScopeCenter{884, 180};
inline constexpr float kBhScopeFieldScale = 78.0f;
inline constexpr float kBhScopeFluxScale = 68.0f;
// Band bar b (0..3) at height v (0.04..1).
constexpr UiRect bandBarRect(int32_t b, float v) {
    const float fb = static_cast<float>(b);
    return rectFromCorners(994.0f + 15.0f * fb, 254.0f - 150.0f * v, 1005.0f + 15.0f * fb, 254.0f);
}
inline constexpr float kScopeLeft = 784.0f;
inline constexpr float kScopeStepX = 2.11023617f;
inline constexpr float kEnvelopeScopeBaseY = 396.0f;
inline constexpr float kEnvelopeScopeHeight = 96.0f;
inline constexpr float kLfoScopeCenterY = 342.0f;
inline constexpr float kLfoScopeHalfHeight = 44.0f;

inline constexpr UiRect kSyncButtonRect{416, 574, 108, 22};
constexpr UiRect envTargetGridRect(int32_t i) {
    return UiRect{298.0f + 76.0f * static_cast<float>(i % 3), 604.0f + 33.0f * static_cast<float>(i / 3), 72, 27};
}
constexpr UiRect lfoWaveRowRect(int32_t i) { return UiRect{738.0f + 63.0f * static_cast<float>(i), 574, 59, 24}; }
constexpr UiRect lfoTargetGridRect(int32_t i) {
    return UiRect{738.0f + 105.0f * static_cast<float>(i % 3), 606.0f + 32.0f * static_cast<float>(i / 3), 101, 27};
}
inline constexpr int32_t kModTargetCount = 6;
inline constexpr int32_t kLfoWaveCount = 5;

inline constexpr UiRect kStatusLineRect = rectFromCorners(28, 688, 854, 713);
inline constexpr UiRect kReadoutRect = rectFromCorners(856, 688, 1046, 713);
// The three grip strokes lie inside this square.
inline constexpr UiRect kResizeGripRect = rectFromCorners(1062, 702, 1075, 715);

inline constexpr float kMenuRadius = 9.0f;
inline constexpr UiRect kZoomMenuRect = rectFromCorners(848, 44, 1002, 228);
inline constexpr UiRect kZoomMenuTitleRect = rectFromCorners(858, 51, 992, 67);
constexpr UiRect zoomMenuItemRect(int32_t i) { return UiRect{856, 70.0f + 24.5f * static_cast<float>(i), 138, 22}; }
inline constexpr UiRect kLanguageMenuRect = rectFromCorners(832, 44, 1062, 284);
inline constexpr UiRect kLanguageMenuTitleRect = rectFromCorners(844, 52, 1050, 68);
constexpr UiRect languageMenuItemRect(int32_t j) { return UiRect{842, 71.0f + 24.0f * static_cast<float>(j), 210, 21.5f}; }
inline constexpr UiRect kLanguageMenuAutoItemRect{842, 245, 210, 26};
inline constexpr UiRect kHelpMenuRect = rectFromCorners(742, 44, 1062, 160);
inline constexpr UiRect kHelpMenuTitleRect = rectFromCorners(754, 52, 1050, 68);
inline constexpr UiRect kHelpMenuHintsItemRect{754, 71, 296, 34};
inline constexpr UiRect kHelpMenuManualItemRect{754, 112, 296, 34};

inline constexpr UiRect kBrowserPanelRect = rectFromCorners(80, 52, 1000, 676);
inline constexpr float kBrowserPanelRadius = 12.0f;

inline constexpr float kHoverCardWidth = 352.0f;
inline constexpr float kHoverCardHeight = 104.0f;
inline constexpr float kHoverCardRadius = 8.5f;

} // namespace tarvinole::ui
