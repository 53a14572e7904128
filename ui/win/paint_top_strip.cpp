#include "ui/win/editor_painters.h"

namespace tarvinole::ui {

void paintTopStripAndTabs(PaintContext&) {}
void paintControlsAndStatus(PaintContext&) {}

} // namespace tarvinole::ui
