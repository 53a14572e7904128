/*
 * Keeps the shared UI preferences in memory and in step with a small text file that other modules
 * may also write. load fills the cache from detection, overlaid by the file; the setters change it
 * and mark the key as chosen; save reads the file again, merges key by key and writes the result.
 * synced_ is the baseline that tells a key changed here from one left alone. The free functions at
 * the end apply this to one process-wide cache.
 */
#include "ui/ui_prefs.h"

#include "plugin/atomic_file.h"
#include "plugin/settings_folder.h"
#include "plugin/small_file.h"

#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvinole::ui {

namespace {

constexpr std::string_view kHintsKey = "popover_hints=";
constexpr std::string_view kLanguageKey = "ui_lang=";

// Dropping '\r' lets a file with Windows line ends still compare equal to "auto".
std::string_view trimTrailing(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    return line;
}

#ifdef _WIN32
// Symbolic links and mount points; other reparse points (cloud placeholders,
// deduplicated files) are ordinary files to a reader.
bool isLinkOrMountPoint(const std::filesystem::path& path)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    // dwReserved0 holds the reparse tag only when the reparse attribute is set, so the attribute
    // is tested first.
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}
#else
bool isLinkOrMountPoint(const std::filesystem::path&) { return false; }
#endif

// A link or junction could point the reader anywhere; only a plain file counts.
bool isPlainFile(const std::filesystem::path& path)
{
    std::error_code error;
    // symlink_status looks at the link itself; status would follow it and report the target's
    // type.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return !error && std::filesystem::is_regular_file(status) && !isLinkOrMountPoint(path);
}

} // namespace

UiPrefsFileValues parseUiPrefsText(std::string_view text, UiLanguage detected)
{
    UiPrefsFileValues values;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = trimTrailing(line);
        if (line.size() >= kHintsKey.size() && line.substr(0, kHintsKey.size()) == kHintsKey) {
            const std::string_view rest = line.substr(kHintsKey.size());
            // A '0' anywhere after the key means off; everything else, even nothing, means on.
            values.hints = rest.find('0') != std::string_view::npos ? 0 : 1;
        } else if (line.size() >= kLanguageKey.size() && line.substr(0, kLanguageKey.size()) == kLanguageKey) {
            const std::string_view rest = line.substr(kLanguageKey.size());
            // An unknown code matches neither branch and keeps what an earlier line set.
            if (rest.empty() || rest == "auto") {
                values.language = detected;
                values.explicitLanguage = false;
            } else if (const ParsedLanguage parsed = parseLanguageCode(rest.data(), rest.size()); parsed.valid) {
                values.language = parsed.language;
                values.explicitLanguage = true;
            }
        }
    }
    return values;
}

std::string formatUiPrefsText(const UiPrefs& prefs)
{
    std::string text(kHintsKey);
    text += prefs.hints != 0 ? "1\n" : "0\n";
    text += kLanguageKey;
    // A language that follows the system is written as "auto", not as its code, so the next
    // process to load it detects afresh.
    text += prefs.explicitLanguage == 1 ? languageCodeLower(prefs.language) : "auto";
    text += '\n';
    return text;
}

UiPrefsCache::UiPrefsCache(std::filesystem::path file, Detector detect)
    : file_(std::move(file)), detect_(detect)
{
}

UiPrefsFileValues UiPrefsCache::readFile(UiLanguage detected) const
{
    if (!isPlainFile(file_))
        return {};
    const std::optional<std::string> text = plugin::readSmallFile(file_, kUiPrefsMaxBytes);
    if (!text)
        return {};
    return parseUiPrefsText(*text, detected);
}

void UiPrefsCache::load()
{
    if (values_.loaded())
        return;
    const UiLanguage detected = detect_();
    UiPrefs found{1, detected, 0};
    const UiPrefsFileValues file = readFile(detected);
    if (file.hints)
        found.hints = *file.hints;
    if (file.language) {
        found.language = *file.language;
        found.explicitLanguage = *file.explicitLanguage ? 1 : 0;
    }
    // Only unloaded fields are filled, so a value put in through values() before loading survives.
    // synced_ still takes the found value, and a difference makes save treat that key as changed.
    if (values_.hints == -1)
        values_.hints = found.hints;
    if (values_.language == -1)
        values_.language = found.language;
    if (values_.explicitLanguage == -1)
        values_.explicitLanguage = found.explicitLanguage;
    synced_ = found;
}

void UiPrefsCache::setHints(int32_t hints)
{
    load();
    values_.hints = hints != 0 ? 1 : 0;
    hintsChosen_ = true;
}

void UiPrefsCache::setLanguage(UiLanguage language, bool explicitChoice)
{
    load();
    values_.language = clampUiLanguage(language);
    values_.explicitLanguage = explicitChoice ? 1 : 0;
    languageChosen_ = true;
}

void UiPrefsCache::save()
{
    load();
    UiPrefs out = values_;
    out.language = clampUiLanguage(out.language);
    // An "auto" in the file resolves to the language held here; that is enough, since "auto" is
    // then written back without a code.
    const UiPrefsFileValues file = readFile(out.language);
    // The comparison also catches edits made directly through values(), which set no chosen flag.
    const bool hintsChanged = hintsChosen_ || values_.hints != synced_.hints;
    const bool languageChanged = languageChosen_ || values_.language != synced_.language ||
                                 values_.explicitLanguage != synced_.explicitLanguage;
    if (!hintsChanged && file.hints)
        out.hints = *file.hints;
    if (!languageChanged && file.language) {
        out.language = *file.language;
        out.explicitLanguage = *file.explicitLanguage ? 1 : 0;
    }

    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // A file that cannot be written is kept as it was; nothing is reported.
    plugin::writeFileAtomically(file_, formatUiPrefsText(out));
    // The baseline is values_, not out. If this cache holds hints 1 and the file's newer 0 was
    // kept, a baseline of 0 would make hints look changed at the next save and overwrite that 0
    // with 1.
    synced_ = values_;
    hintsChosen_ = false;
    languageChosen_ = false;
}

namespace {

UiPrefsCache& processCache()
{
    // Built on first use; the Detector parameter picks the detectUiLanguage overload without
    // arguments.
    static UiPrefsCache cache(plugin::settingsRoot() / kUiPrefsFileName, &detectUiLanguage);
    return cache;
}

} // namespace

// Does not load by itself: the fields read -1 until something has loaded or set them.
UiPrefs& uiPrefs() { return processCache().values(); }

void loadUiPrefs() { processCache().load(); }

void saveUiPrefs() { processCache().save(); }

void setUiHints(bool on)
{
    processCache().setHints(on ? 1 : 0);
    processCache().save();
}

void setUiLanguage(UiLanguage language, bool explicitChoice)
{
    processCache().setLanguage(language, explicitChoice);
    processCache().save();
}

UiLanguage uiLanguage()
{
    // Once the cache is loaded this returns at once, so later changes to the file by other modules
    // are not seen here.
    loadUiPrefs();
    return clampUiLanguage(uiPrefs().language);
}

} // namespace tarvinole::ui
