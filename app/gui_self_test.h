#pragma once

#include <string>

#include <windows.h>

namespace tarvinole::app {

// Builds the real main window, top bar and editor off-screen at 150 %,
// drives them with synthetic clicks, checks state and geometry, saves six
// PNG screenshots and "gui_self_test_report.txt" into `folder`, and returns
// the number of failed checks, or 1 when the windows could not be created
// (the report then says so). The user's UI preferences file, which the
// language clicks rewrite, is put back as it was. UI thread, no audio device.
int runGuiSelfTest(HINSTANCE module, const std::wstring& folder);

} // namespace tarvinole::app
