#include "ui/win/editor_painters.h"

namespace tarvinole::ui {

void paintPresetBrowser(PaintContext&) {}

} // namespace tarvinole::ui
