#pragma once

#include <filesystem>

namespace tarvinole::plugin {

// The per-user folder that holds favourites, user presets and UI preferences:
// "Kestrivaune" in the roaming application data (APPDATA), or in the public
// user folder when APPDATA is unset, empty or not absolute. Not created here.
std::filesystem::path settingsRoot();

} // namespace tarvinole::plugin
