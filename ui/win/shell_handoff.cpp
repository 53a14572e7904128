/*
 * Sends paths and web addresses through one function, open(), which passes them to an installed
 * replacement or, when there is none, to the Windows shell. The manual takes the same route: the
 * module's folder, the settings folder and the UI language yield a target, and its local page goes
 * before its web address.
 */
#include "ui/win/shell_handoff.h"

#include "plugin/settings_folder.h"
#include "plugin/text_utf8.h"
#include "ui/offline_manual.h"
#include "ui/ui_prefs.h"

#include <utility>

#include <windows.h>
#include <shellapi.h>

namespace tarvinole::ui {

namespace {

ShellOpener& installedOpener()
{
    // Created on first use, and empty until setShellOpener() fills it, which open() reads as "use
    // the shell".
    static ShellOpener opener;
    return opener;
}

void open(const std::wstring& target)
{
    if (const ShellOpener& opener = installedOpener()) {
        opener(target);
        return;
    }
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace

ShellOpener setShellOpener(ShellOpener opener) { return std::exchange(installedOpener(), std::move(opener)); }

void shellOpenPath(const std::filesystem::path& target) { open(target.wstring()); }

void shellOpenAddress(const std::string& address) { open(plugin::utf8ToWide(std::string_view(address))); }

std::filesystem::path currentModuleFolder()
{
    HMODULE module = nullptr;
    // The address of this function lies in the program, the VST 3 library or
    // the CLAP library, whichever this copy of the editor was linked into.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&currentModuleFolder), &module))
        return {};
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer size means the path was cut off. The buffer then doubles
        // from 260 to 520, 1040 and so on, and the search ends with an empty path if 33280 is
        // still too short.
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        if (name.size() >= 32768)
            return {};
        name.resize(name.size() * 2);
    }
    return std::filesystem::path(name).parent_path();
}

void openUserManual()
{
    const ManualTarget target =
        resolveManualTarget(currentModuleFolder(), plugin::settingsRoot(), languageCodeLower(uiLanguage()));
    if (!target.page.empty())
        shellOpenPath(target.page);
    else
        shellOpenAddress(target.webAddress);
}

} // namespace tarvinole::ui
