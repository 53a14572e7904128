// The small widgets several regions share: the pill button, and the help,
// language, save and undo/redo buttons of the top strip.

#include "ui/win/editor_painters.h"

#include "ui/ui_strings.h"
#include "ui/wide_text.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

namespace tarvinole::ui {

namespace {

constexpr float kButtonRadius = 4.5f;

// All drawing here shares the one brush of the context, so this recolours it for every later draw
// call too. Some callers pass the result straight on; others call it only to set the colour for
// the line(), text() or fill that follows.
ID2D1SolidColorBrush* colour(PaintContext& context, float r, float g, float b, float a) {
    context.brush->SetColor(D2D1::ColorF(r, g, b, a));
    return context.brush;
}

D2D1_ROUNDED_RECT rounded(const D2D1_RECT_F& rect, float radius) { return D2D1::RoundedRect(rect, radius, radius); }

// Uses whatever colour the brush holds, so the caller sets it first.
void line(PaintContext& context, float x0, float y0, float x1, float y1, float width) {
    context.target->DrawLine(D2D1::Point2F(x0, y0), D2D1::Point2F(x1, y1), context.brush, width);
}

void text(PaintContext& context, const wchar_t* caption, const D2D1_RECT_F& rect) {
    if (context.editor.labelFormat && caption != nullptr && caption[0] != 0) {
        context.target->DrawText(caption, static_cast<UINT32>(std::wcslen(caption)),
                                 context.editor.labelFormat.get(), rect, context.brush);
    }
}

} // namespace

// An active button takes its look from baseColour: the fill is 30 percent of it and the outline
// the full colour, so 1.0, 0.5, 0.2 is filled with 0.3, 0.15, 0.06. An inactive button is grey
// whatever the base colour, but the three values are read in both cases, so the pointer must not
// be null. Opacity scales the alpha of fill, outline and caption alike.
void drawButton(PaintContext& context, float x, float y, float w, float h, const wchar_t* caption, bool active,
                const float baseColour[3], float opacity) {
    const float r = baseColour[0];
    const float g = baseColour[1];
    const float b = baseColour[2];
    const D2D1_ROUNDED_RECT shape = rounded(D2D1::RectF(x, y, x + w, y + h), kButtonRadius);
    if (active) {
        context.target->FillRoundedRectangle(shape, colour(context, 0.3f * r, 0.3f * g, 0.3f * b, 0.94f * opacity));
        context.target->DrawRoundedRectangle(shape, colour(context, r, g, b, 0.95f * opacity), 1.1f);
    } else {
        context.target->FillRoundedRectangle(shape, colour(context, 0.068f, 0.082f, 0.11f, 0.92f * opacity));
        context.target->DrawRoundedRectangle(shape, colour(context, 0.21f, 0.26f, 0.33f, 0.75f * opacity), 0.85f);
    }
    if (context.editor.labelFormat && caption != nullptr) {
        if (active) {
            colour(context, 1.0f, 1.0f, 1.0f, opacity);
        } else {
            colour(context, 0.78f, 0.82f, 0.88f, opacity);
        }
        context.target->DrawText(caption, static_cast<UINT32>(std::wcslen(caption)), context.editor.labelFormat.get(),
                                 D2D1::RectF(x, y, x + w, y + h), context.brush);
    }
}

// The two flags are shown separately. An open menu wins over the hints in the choice of fill,
// either one lights the outline and the caption, and the dot in the corner follows hintsOn alone.
void drawHelpButton(PaintContext& context, const D2D1_RECT_F& rect, bool hintsOn, bool menuOpen) {
    const bool lit = hintsOn || menuOpen;
    const D2D1_ROUNDED_RECT shape = rounded(rect, kButtonRadius);
    if (menuOpen) {
        colour(context, 0.14f, 0.32f, 0.44f, 0.94f);
    } else if (hintsOn) {
        colour(context, 0.085f, 0.19f, 0.27f, 0.94f);
    } else {
        colour(context, 0.068f, 0.082f, 0.11f, 0.92f);
    }
    context.target->FillRoundedRectangle(shape, context.brush);
    if (lit) {
        context.target->DrawRoundedRectangle(shape, colour(context, 0.34f, 0.88f, 1.0f, 0.92f), 1.1f);
        colour(context, 1.0f, 1.0f, 1.0f, 1.0f);
    } else {
        context.target->DrawRoundedRectangle(shape, colour(context, 0.24f, 0.30f, 0.40f, 0.72f), 0.85f);
        colour(context, 0.78f, 0.82f, 0.88f, 1.0f);
    }
    // The question mark sits 1.5 units left of centre, away from the dot drawn in the upper right
    // corner.
    text(context, L"?", D2D1::RectF(rect.left - 1.5f, rect.top, rect.right - 1.5f, rect.bottom));
    if (hintsOn) {
        colour(context, 0.32f, 0.96f, 0.82f, 0.98f);
    } else {
        colour(context, 0.35f, 0.42f, 0.52f, 0.55f);
    }
    context.target->FillEllipse(D2D1::Ellipse(D2D1::Point2F(rect.right - 6.2f, rect.top + 6.2f), 1.8f, 1.8f),
                                context.brush);
}

void drawLanguageButton(PaintContext& context, const D2D1_RECT_F& rect, int32_t language, bool menuOpen) {
    const D2D1_ROUNDED_RECT shape = rounded(rect, 4.8f);
    if (menuOpen) {
        context.target->FillRoundedRectangle(shape, colour(context, 0.22f, 0.16f, 0.07f, 0.94f));
        context.target->DrawRoundedRectangle(shape, colour(context, 1.0f, 0.76f, 0.30f, 0.96f), 1.2f);
        // This colour, set after fill and outline have used the brush, is the one the globe below
        // is drawn in.
        colour(context, 1.0f, 0.82f, 0.38f, 0.98f);
    } else {
        context.target->FillRoundedRectangle(shape, colour(context, 0.075f, 0.098f, 0.135f, 0.94f));
        context.target->DrawRoundedRectangle(shape, colour(context, 0.36f, 0.62f, 0.82f, 0.78f), 0.9f);
        colour(context, 0.44f, 0.88f, 1.0f, 0.94f);
    }
    // The globe: its outline, one meridian and the equator.
    const float cx = rect.left + 11.0f;
    const float cy = (rect.top + rect.bottom) * 0.5f;
    context.target->DrawEllipse(D2D1::Ellipse(D2D1::Point2F(cx, cy), 5.3f, 5.3f), context.brush, 1.15f);
    context.target->DrawEllipse(D2D1::Ellipse(D2D1::Point2F(cx, cy), 2.544f, 5.3f), context.brush, 1.1f);
    // The equator spans the outline exactly: the centre at 11.0 minus and plus the radius 5.3
    // gives 5.7 and 16.3. A change to the globe's centre or radius has to be repeated in these two
    // numbers.
    line(context, rect.left + 5.7f, cy, rect.left + 16.3f, cy, 1.1f);

    colour(context, 1.0f, 1.0f, 1.0f, 1.0f);
    const std::u16string caption = utf8ToWide(languageShortName(clampUiLanguage(language))) + u"\u25BE";
    // The caption starts at 19.0, to the right of the globe, whose outline ends at 16.3.
    text(context, asWideChars(caption), D2D1::RectF(rect.left + 19.0f, rect.top, rect.right - 2.0f, rect.bottom));
}

void drawSaveButton(PaintContext& context, const D2D1_RECT_F& rect, bool lit) {
    // The accent colour, amber when lit and light blue otherwise. It is used for the button's
    // outline and again for the upper block of the document icon.
    const float icon[3] = {lit ? 1.0f : 0.36f, lit ? 0.72f : 0.86f, lit ? 0.24f : 1.0f};
    const D2D1_ROUNDED_RECT shape = rounded(rect, kButtonRadius);
    if (lit) {
        context.target->FillRoundedRectangle(shape, colour(context, 0.24f, 0.17f, 0.07f, 0.94f));
        context.target->DrawRoundedRectangle(shape, colour(context, icon[0], icon[1], icon[2], 0.95f), 1.15f);
        colour(context, 1.0f, 0.88f, 0.62f, 0.96f);
    } else {
        context.target->FillRoundedRectangle(shape, colour(context, 0.075f, 0.098f, 0.135f, 0.94f));
        context.target->DrawRoundedRectangle(shape, colour(context, icon[0], icon[1], icon[2], 0.75f), 0.9f);
        colour(context, 0.90f, 0.95f, 1.0f, 0.96f);
    }
    // A document with a folded corner.
    const float cx = (rect.left + rect.right) * 0.5f;
    const float cy = (rect.top + rect.bottom) * 0.5f;
    // Five corners, with the first repeated as the sixth point, so that five strokes from point i
    // to i + 1 close the shape. The slanted stroke from the second to the third point is the
    // folded corner.
    const D2D1_POINT_2F outline[6] = {
        {cx - 6.2f, cy - 6.2f}, {cx + 3.2f, cy - 6.2f}, {cx + 6.2f, cy - 3.2f},
        {cx + 6.2f, cy + 6.2f}, {cx - 6.2f, cy + 6.2f}, {cx - 6.2f, cy - 6.2f},
    };
    for (int32_t i = 0; i < 5; ++i) {
        line(context, outline[i].x, outline[i].y, outline[i + 1].x, outline[i + 1].y, 1.45f);
    }
    // Both blocks recolour the brush, so they come after the outline, which still needs the colour
    // chosen with the button's state.
    context.target->FillRectangle(D2D1::RectF(cx - 3.8f, cy - 5.4f, cx + 2.8f, cy - 1.6f),
                                  colour(context, icon[0], icon[1], icon[2], 1.0f));
    context.target->FillRectangle(D2D1::RectF(cx - 4.0f, cy + 0.2f, cx + 4.0f, cy + 5.2f),
                                  colour(context, 0.92f, 0.96f, 1.0f, 0.88f));
}

void drawUndoRedoButton(PaintContext& context, float x, float y, float w, float h, bool isRedo, bool enabled) {
    const D2D1_ROUNDED_RECT shape = rounded(D2D1::RectF(x, y, x + w, y + h), kButtonRadius);
    if (enabled) {
        context.target->FillRoundedRectangle(shape, colour(context, 0.11f, 0.25f, 0.35f, 0.94f));
        context.target->DrawRoundedRectangle(shape, colour(context, 0.36f, 0.88f, 1.0f, 0.95f), 1.1f);
        colour(context, 1.0f, 1.0f, 1.0f, 1.0f);
    } else {
        context.target->FillRoundedRectangle(shape, colour(context, 0.068f, 0.082f, 0.11f, 0.92f));
        context.target->DrawRoundedRectangle(shape, colour(context, 0.19f, 0.23f, 0.30f, 0.65f), 0.85f);
        colour(context, 0.5f, 0.56f, 0.66f, 0.78f);
    }
    // Redo is undo mirrored: its arc turns the other way around a centre one unit to the left.
    const float s = isRedo ? -1.0f : 1.0f;
    const float cx = x + w * 0.5f;
    const float cy = y + h * 0.5f;
    const float a0 = isRedo ? 2.0106194f : 1.1309735f;
    const float a1 = isRedo ? -0.6911504f : -2.4504423f;
    constexpr float kRadius = 5.6f;
    constexpr int32_t kStrokes = 16;
    const float arcX = cx + s;
    const float arcY = cy + 1.8f;
    // The arc is drawn as 16 short chords. The end angle of one stroke is computed like the start
    // angle of the next, so the pieces join without a gap. For undo the sweep is about -3.58
    // radians, or -0.22 for each stroke.
    for (int32_t i = 0; i < kStrokes; ++i) {
        const float t0 = a0 + (a1 - a0) * static_cast<float>(i) / kStrokes;
        const float t1 = a0 + (a1 - a0) * static_cast<float>(i + 1) / kStrokes;
        line(context, arcX + kRadius * std::cos(t0), arcY + kRadius * std::sin(t0), arcX + kRadius * std::cos(t1),
             arcY + kRadius * std::sin(t1), 2.15f);
    }
    const float tx = cx + s + kRadius * std::cos(a1);
    const float ty = cy + kRadius * std::sin(a1);
    // Both strokes of the arrow head start at this tip. For undo cos(a1) is about -0.77, which
    // puts the tip near cx - 6.5; for redo the cosine is +0.77 and s is -1, which puts it near cx
    // + 6.5 at the same height.
    const float px = cx - 2.2f * s + kRadius * std::cos(a1);
    const float py = ty + 3.8f;
    line(context, px, py, tx + 2.4f * s, ty - 1.0f, 2.1f);
    line(context, px, py, tx + 2.8f * s, ty + 4.4f, 2.1f);
}

} // namespace tarvinole::ui
