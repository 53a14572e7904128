#include "ui/win/editor_painters.h"

namespace tarvinole::ui {

void paintMetersAndScopes(PaintContext&) {}

} // namespace tarvinole::ui
