#pragma once

#include "ui/ui_language.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The UI choices every deliverable on the machine shares: hover help cards on
// or off, the UI language, and whether that language was chosen by the user.
// They live in "ui_prefs.cfg" in the settings folder and in a process-wide
// cache. UI thread only: the cache takes no lock.
namespace tarvinole::ui {

inline constexpr uintmax_t kUiPrefsMaxBytes = 4096;
inline constexpr const char* kUiPrefsFileName = "ui_prefs.cfg";

// Each value is -1 while not loaded.
struct UiPrefs {
    int32_t hints = -1;             // 1 hover help cards on, 0 off
    int32_t language = -1;          // the UiLanguage in use
    int32_t explicitLanguage = -1;  // 1 chosen by the user, 0 follows the system

    bool loaded() const { return hints != -1 && language != -1 && explicitLanguage != -1; }
};

// What one file says; a key that is absent or unusable stays empty.
struct UiPrefsFileValues {
    std::optional<int32_t> hints;
    std::optional<UiLanguage> language;
    std::optional<bool> explicitLanguage; // set together with language
};

// Reads the lines of a preferences file; `detected` stands for "auto".
UiPrefsFileValues parseUiPrefsText(std::string_view text, UiLanguage detected);

// The file's content for the given values: exactly two lines.
std::string formatUiPrefsText(const UiPrefs& prefs);

// One cache bound to one file. A module keeps one (uiPrefs below); tests make
// several to stand for the program and the plug-ins sharing a file.
class UiPrefsCache {
public:
    using Detector = UiLanguage (*)();

    UiPrefsCache(std::filesystem::path file, Detector detect);

    UiPrefs& values() { return values_; }

    // Fills the values still -1, once.
    void load();

    // A user's choice: stored even when it equals what this cache already
    // holds, since another module may have written something else meanwhile.
    void setHints(int32_t hints);
    void setLanguage(UiLanguage language, bool explicitChoice);

    // Writes the cache. The file is read again first: a key this cache has not
    // changed since it last read or wrote the file keeps the file's newer
    // value, so two modules never overwrite each other's latest choice.
    void save();

private:
    UiPrefsFileValues readFile(UiLanguage detected) const;

    std::filesystem::path file_;
    Detector detect_;
    UiPrefs values_;
    UiPrefs synced_; // the values at this cache's last read or write of the file
    bool hintsChosen_ = false;
    bool languageChosen_ = false;
};

// The process-wide cache on the settings folder's file.
UiPrefs& uiPrefs();
void loadUiPrefs();
void saveUiPrefs();

// The editor's menus and quick gestures: load, set, save.
void setUiHints(bool on);
void setUiLanguage(UiLanguage language, bool explicitChoice);

// The current UI language, after loading the preferences; clamped to 0..6.
UiLanguage uiLanguage();

} // namespace tarvinole::ui
