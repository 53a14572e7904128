#pragma once

#include "ui/editor_layout.h"

// Where the hover help card goes for the control it describes: centred on it,
// above a control in the lower half and below one in the upper half, inside
// the editor below the top strip.
namespace tarvinole::ui {

// The card's rectangle (kHoverCardWidth x kHoverCardHeight) for an anchor.
UiRect placeHoverCard(const UiRect& anchor);

} // namespace tarvinole::ui
