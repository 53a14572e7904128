#pragma once

// The editor's colours, text formats and the few rules that derive a colour
// or a fade from state. Colours are straight (not premultiplied) RGBA in 0..1.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvinole::ui {

struct UiColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

inline constexpr UiColor kWindowBackgroundColor{0.042f, 0.049f, 0.064f, 1.0f};
inline constexpr UiColor kTankPanelColor{0.015f, 0.02f, 0.03f, 1.0f};
inline constexpr UiColor kSeparatorColor{0.18f, 0.23f, 0.30f, 1.0f};
inline constexpr UiColor kMenuPanelColor{0.032f, 0.042f, 0.06f, 0.988f};
inline constexpr UiColor kPrimaryTextColor{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr UiColor kStatusTextColor{0.88f, 0.90f, 0.95f, 1.0f};

// The frame's accent: the freeze colour while Infinite Freeze is on, else the
// circuit's (an out-of-range circuit reads as the nearest one).
UiColor accentColor(bool freezeOn, int32_t circuit);

// True when the parameter has no effect in the routing mode (the tank's
// parameters without a tank).
bool isParamDimmed(int32_t routingMode, int32_t paramId);
inline constexpr float kDimmedOpacity = 0.35f;
// CRASH and FREEZE without a tank.
inline constexpr float kTanklessButtonOpacity = 0.36f;

// Colour (alpha 1) of level segment i of 48 on the meter ramp.
UiColor meterSegmentColor(int32_t segment);

// ---- Text formats ----

enum class TextAlign : uint8_t { Leading, Center };
enum class ParagraphAlign : uint8_t { Top, Center };

enum class TextFormatId : int32_t { Title = 0, Label, Text, Value, Caption, Body };
inline constexpr int32_t kTextFormatCount = 6;

// One of the six formats, all normal style and stretch, locale "en-us", with
// the default word wrapping. The
// fallback family is used where the wanted one is not installed (as under
// Wine), so that text always draws.
struct TextFormatSpec {
    const char* name;
    const char16_t* family;
    const char16_t* fallbackFamily;
    int32_t weight;
    float size;
    TextAlign horizontal;
    ParagraphAlign vertical;
};

inline constexpr const char16_t* kTextLocale = u"en-us";

inline constexpr std::array<TextFormatSpec, kTextFormatCount> kTextFormats = {{
    {"titleFormat", u"Segoe UI", u"DejaVu Sans", 900, 14.2f, TextAlign::Leading, ParagraphAlign::Top},
    {"labelFormat", u"Segoe UI", u"DejaVu Sans", 700, 9.2f, TextAlign::Center, ParagraphAlign::Center},
    {"textFormat", u"Segoe UI", u"DejaVu Sans", 700, 9.6f, TextAlign::Leading, ParagraphAlign::Center},
    {"valueFormat", u"Consolas", u"DejaVu Sans Mono", 600, 9.1f, TextAlign::Center, ParagraphAlign::Center},
    {"captionFormat", u"Segoe UI", u"DejaVu Sans", 900, 7.0f, TextAlign::Center, ParagraphAlign::Center},
    {"bodyFormat", u"Segoe UI", u"DejaVu Sans", 500, 9.2f, TextAlign::Leading, ParagraphAlign::Top},
}};

constexpr const TextFormatSpec& textFormatSpec(TextFormatId id) { return kTextFormats[static_cast<size_t>(id)]; }

} // namespace tarvinole::ui
