#include "ui/win/editor_painters.h"

namespace tarvinole::ui {

bool paintOpenMenu(PaintContext&) { return false; }
void paintHoverCard(PaintContext&) {}

} // namespace tarvinole::ui
