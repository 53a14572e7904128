/*
 * Translates the painters' layout types into Direct2D calls. Every shape and text drawn directly
 * here goes through recoloured, which sets the context's shared brush just before the draw, so no
 * colour carries over from an earlier call. The UTF-8 overloads convert their text and pass it on
 * to the wide versions.
 */
#include "ui/win/paint_primitives.h"

#include "ui/wide_text.h"

namespace tarvinole::ui {

namespace {

// Returns the brush so that it can stand as a draw argument: arguments are evaluated before the
// call, so the colour is set by the time the primitive is drawn. Direct2D applies it to later
// draws and leaves earlier ones as they were.
ID2D1SolidColorBrush* recoloured(PaintContext& context, const UiColor& colour) {
    context.brush->SetColor(D2D1::ColorF(colour.r, colour.g, colour.b, colour.a));
    return context.brush;
}

} // namespace

void fillRect(PaintContext& context, const UiRect& rect, const UiColor& colour) {
    context.target->FillRectangle(toD2dRect(rect), recoloured(context, colour));
}

void fillRoundedRect(PaintContext& context, const UiRect& rect, float radius, const UiColor& colour) {
    context.target->FillRoundedRectangle(D2D1::RoundedRect(toD2dRect(rect), radius, radius),
                                         recoloured(context, colour));
}

// Direct2D centres the stroke on the outline, so half of width falls outside rect.
void strokeRoundedRect(PaintContext& context, const UiRect& rect, float radius, const UiColor& colour, float width) {
    context.target->DrawRoundedRectangle(D2D1::RoundedRect(toD2dRect(rect), radius, radius),
                                         recoloured(context, colour), width);
}

void fillDisc(PaintContext& context, UiPoint centre, float radius, const UiColor& colour) {
    context.target->FillEllipse(D2D1::Ellipse(D2D1::Point2F(centre.x, centre.y), radius, radius),
                                recoloured(context, colour));
}

void strokeCircle(PaintContext& context, UiPoint centre, float radius, const UiColor& colour, float width) {
    context.target->DrawEllipse(D2D1::Ellipse(D2D1::Point2F(centre.x, centre.y), radius, radius),
                                recoloured(context, colour), width);
}

void strokeLine(PaintContext& context, UiPoint from, UiPoint to, const UiColor& colour, float width) {
    context.target->DrawLine(D2D1::Point2F(from.x, from.y), D2D1::Point2F(to.x, to.y), recoloured(context, colour),
                             width);
}

void drawText(PaintContext& context, IDWriteTextFormat* format, const std::u16string& text, const UiRect& rect,
              const UiColor& colour) {
    if (format == nullptr || text.empty()) return;
    // The length counts UTF-16 units, not characters: a symbol beyond U+FFFF followed by " MIX"
    // counts 6.
    context.target->DrawText(asWideChars(text), static_cast<UINT32>(text.size()), format, toD2dRect(rect),
                             recoloured(context, colour));
}

void drawText(PaintContext& context, IDWriteTextFormat* format, const char* utf8, const UiRect& rect,
              const UiColor& colour) {
    // Tested here as well as in the wide overload, so that a missing format skips the conversion.
    if (format == nullptr) return;
    drawText(context, format, utf8ToWide(utf8), rect, colour);
}

void drawButton(PaintContext& context, const UiRect& rect, const char* caption, bool active, const UiColor& base,
                float opacity) {
    // A named local keeps the converted text alive until drawButton returns.
    const std::u16string wide = utf8ToWide(caption);
    // Just three channels are handed over, so base.a has no effect; transparency comes from
    // opacity.
    const float rgb[3] = {base.r, base.g, base.b};
    drawButton(context, rect.x, rect.y, rect.w, rect.h, caption ? asWideChars(wide) : nullptr, active, rgb, opacity);
}

} // namespace tarvinole::ui
