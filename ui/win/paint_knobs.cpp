#include "ui/win/editor_painters.h"

namespace tarvinole::ui {

void paintKnobs(PaintContext&) {}

} // namespace tarvinole::ui
