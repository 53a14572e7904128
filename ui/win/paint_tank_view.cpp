#include "ui/win/editor_painters.h"

namespace tarvinole::ui {

void paintTankView(PaintContext&) {}

} // namespace tarvinole::ui
