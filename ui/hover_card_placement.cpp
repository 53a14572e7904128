#include "ui/hover_card_placement.h"

#include <algorithm>

namespace tarvinole::ui {

namespace {

constexpr float kMinLeft = 18.0f;
constexpr float kMaxLeft = 710.0f;
constexpr float kMinTop = 46.0f;
constexpr float kMaxTop = 582.0f;
// Anchors below this line get the card above them.
constexpr float kAboveFromY = 320.0f;
constexpr float kAboveOffset = 114.0f;
constexpr float kBelowGap = 10.0f;
// A tall anchor (the tank view) gets the card just inside its top.
constexpr float kTallAnchorHeight = 200.0f;
constexpr float kTallAnchorInset = 12.0f;

} // namespace

UiRect placeHoverCard(const UiRect& anchor) {
    const float left = std::clamp(anchor.centerX() - kHoverCardWidth * 0.5f, kMinLeft, kMaxLeft);
    float top = anchor.y > kAboveFromY ? anchor.y - kAboveOffset : anchor.bottom() + kBelowGap;
    if (anchor.h > kTallAnchorHeight) top = anchor.y + kTallAnchorInset;
    top = std::clamp(top, kMinTop, kMaxTop);
    return UiRect{left, top, kHoverCardWidth, kHoverCardHeight};
}

} // namespace tarvinole::ui
