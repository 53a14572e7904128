#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Where the local HTML manual is looked for, the bridge copy that opens it in
// the editor's language, and the web manual used when none is installed.
namespace tarvinole::ui {

inline constexpr const char* kManualFileName = "KESTRIVAUNE_User_Manual.html";
inline constexpr const char* kManualBridgeFileName = "KESTRIVAUNE_Studio_Manual_Active.html";
inline constexpr const char* kOldManualBridgeFileName = "open_manual_bridge.html";
inline constexpr const char* kWebManualAddress = "https://kestrivaune-audio.com/manual";
// The manual is one self-contained page of a few hundred kilobytes.
inline constexpr uintmax_t kManualMaxBytes = 16u * 1024u * 1024u;

// The places the manual may be, in the order they are tried. Candidates that
// name no fixed place are resolved against moduleFolder (the folder of the
// program or plug-in file that holds this code), never against the host's
// working folder; without a module folder they are left out.
std::vector<std::filesystem::path> manualCandidates(const std::filesystem::path& moduleFolder,
                                                    const std::filesystem::path& settingsFolder);

// The first candidate that is a regular file, or an empty path. Only
// absolute candidates are tried.
std::filesystem::path findLocalManualPath(const std::vector<std::filesystem::path>& candidates);

// The manual with the script that forces the language: just before the first
// "</head>", or in front of everything when there is none. A code that is not
// a plain language code (letters, digits, '-') reads as "en", so no text can
// reach the page's script through it.
std::string makeManualBridgeContent(std::string_view manual, const char* code);

// Writes the bridge page into settingsFolder and returns the path to open:
// the bridge, the manual itself when it cannot be read or copied, or an
// empty path when there is no manual.
std::filesystem::path makeManualBridge(const std::filesystem::path& manual, const char* code,
                                       const std::filesystem::path& settingsFolder);

// The web manual with "?lang=" and the code.
std::string webManualAddress(const char* code);

// What the help menu's manual row opens: a local page, or else a web address.
struct ManualTarget {
    std::filesystem::path page;
    std::string webAddress;
};

ManualTarget resolveManualTarget(const std::filesystem::path& moduleFolder,
                                 const std::filesystem::path& settingsFolder, const char* code);

} // namespace tarvinole::ui
