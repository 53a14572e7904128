#pragma once

// Shapes and texts in design units for the region painters. Each call
// recolours the frame's one brush and draws one primitive; none creates a
// Direct2D resource.

#include "ui/editor_layout.h"
#include "ui/editor_theme.h"
#include "ui/win/editor_painters.h"

#include <string>

namespace tarvinole::ui {

inline UiColor withAlpha(UiColor colour, float alpha) {
    colour.a = alpha;
    return colour;
}

inline D2D1_RECT_F toD2dRect(const UiRect& rect) { return D2D1::RectF(rect.x, rect.y, rect.right(), rect.bottom()); }

// The frame state's accent (alpha 1).
inline UiColor frameAccent(const PaintContext& context) {
    return UiColor{context.state.accent[0], context.state.accent[1], context.state.accent[2], 1.0f};
}

void fillRect(PaintContext& context, const UiRect& rect, const UiColor& colour);
void fillRoundedRect(PaintContext& context, const UiRect& rect, float radius, const UiColor& colour);
void strokeRoundedRect(PaintContext& context, const UiRect& rect, float radius, const UiColor& colour, float width);
void fillDisc(PaintContext& context, UiPoint centre, float radius, const UiColor& colour);
void strokeCircle(PaintContext& context, UiPoint centre, float radius, const UiColor& colour, float width);
void strokeLine(PaintContext& context, UiPoint from, UiPoint to, const UiColor& colour, float width);

// Draws the text laid out in the rectangle by the format's alignment; a
// missing format or an empty text draws nothing.
void drawText(PaintContext& context, IDWriteTextFormat* format, const std::u16string& text, const UiRect& rect,
              const UiColor& colour);
// The same for UTF-8 text.
void drawText(PaintContext& context, IDWriteTextFormat* format, const char* utf8, const UiRect& rect,
              const UiColor& colour);

// drawButton over a layout rectangle with a UTF-8 caption.
void drawButton(PaintContext& context, const UiRect& rect, const char* caption, bool active, const UiColor& base,
                float opacity = 1.0f);

} // namespace tarvinole::ui
