#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Hands documents, folders and web addresses to the shell's "open" verb, and
// opens the user manual. Tests replace the opener so that no browser or
// explorer window appears.
namespace tarvinole::ui {

// Receives the target as UTF-16 (a path or an address).
using ShellOpener = std::function<void(const std::wstring& target)>;

// Installs an opener in place of the shell and returns the one it replaces;
// an empty opener restores the shell.
ShellOpener setShellOpener(ShellOpener opener);

// The result of the shell call is not checked: a missing handler shows the
// shell's own message.
void shellOpenPath(const std::filesystem::path& target);
void shellOpenAddress(const std::string& address);

// The folder of the module (program or plug-in file) that holds this code,
// not the host's; empty when it cannot be found.
std::filesystem::path currentModuleFolder();

// The help menu's manual row: the local manual through its language bridge,
// or the web manual when none is installed, in the current UI language.
void openUserManual();

} // namespace tarvinole::ui
