/*
 * Saves, loads, lists and deletes the preset files of a plugin instance. A save fits the name to
 * its stored form, encodes the current sound, picks a file stem that no other preset's name
 * occupies and writes the file; a load decodes the whole file before handing it to
 * applyLoadedPreset. userPresetStem ties the instance to its current file, so a save sets it and
 * deleting that file clears it, both under presetMutex. Failed file operations are reported as
 * false, or as entries left out of the list.
 */
#include "plugin/user_presets.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "plugin/atomic_file.h"
#include "plugin/plugin_instance.h"
#include "plugin/preset_load.h"
#include "plugin/settings_folder.h"
#include "plugin/small_file.h"
#include "plugin/text_utf8.h"
#include "plugin/user_preset_file.h"

namespace tarvinole::plugin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPresetsFolderName = "Presets";
// Enough for any realistic family of names sharing one stem.
constexpr int kMaxStemVariants = 999;

TankPoints currentTankPoints(const TarvinolePluginInstance& instance)
{
    const std::array<float, 4> p = instance.tankPositions();
    return {p[0], p[1], p[2], p[3]};
}

bool hasPresetExtension(const fs::path& path)
{
    // The comparison is case-sensitive, so a file ending in ".ZQVPRESET" is neither listed nor
    // deleted.
    return pathToUtf8(path.extension()) == kUserPresetExtension;
}

fs::path presetPath(const fs::path& folder, const std::string& stem)
{
    return folder / pathFromUtf8(stem + std::string(kUserPresetExtension));
}

// The n-th stem of a name: the stem itself, then stem_2, stem_3 ... kept
// within the stem length.
std::string stemVariant(const std::string& stem, int n)
{
    if (n == 1)
        return stem;
    std::string suffix(1, '_');
    suffix += std::to_string(n);
    // The stem gives up just enough room for the suffix: with "_12", a 64-character stem keeps its
    // first 61 characters.
    return stem.substr(0, kUserPresetStemLength - suffix.size()) + suffix;
}

// Compares the name stored inside the file, since the stem alone cannot tell two names apart. A
// file that cannot be read or has the wrong magic counts as not matching, so its stem is passed
// over.
bool holdsPresetNamed(const fs::path& path, const std::string& name)
{
    const auto content = readSmallFile(path, kUserPresetFileMaxBytes);
    std::string storedName;
    std::string meta;
    return content &&
           readUserPresetTexts(reinterpret_cast<const uint8_t*>(content->data()), content->size(), storedName,
                               meta) &&
           storedName == name;
}

// The stem a preset of this name is saved under: the first variant of its
// stem that is free or already holds this very name. Never the file of another
// preset whose name happens to map to the same stem.
std::optional<std::string> stemForSaving(const fs::path& folder, const std::string& name)
{
    const std::string stem = userPresetStemFor(name);
    for (int n = 1; n <= kMaxStemVariants; ++n) {
        const std::string candidate = stemVariant(stem, n);
        const fs::path path = presetPath(folder, candidate);
        std::error_code error;
        // The link itself is examined, so a dangling link still counts as taken. A status that
        // fails for a reason other than a missing file does not make the stem free either. If "A
        // b" already owns A_b, a preset named "A_b" is saved as A_b_2.
        const fs::file_status status = fs::symlink_status(path, error);
        if (status.type() == fs::file_type::not_found || holdsPresetNamed(path, name))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

fs::path userPresetsFolder()
{
    const fs::path folder = settingsRoot() / pathFromUtf8(kPresetsFolderName);
    std::error_code error;
    fs::create_directories(folder, error);
    return folder;
}

bool TarvinolePluginInstance::saveUserPresetFile(std::string_view name, std::string_view meta)
{
    // This shortened form is used from here on. holdsPresetNamed compares against the text in the
    // file, so a name longer than 95 bytes would not find its own preset again if it were passed
    // in full.
    const std::string storedName = storedPresetText(name);
    if (storedName.empty())
        return false;
    // Windows would hand such a file to a device and report success.
    if (isReservedDeviceStem(userPresetStemFor(storedName)))
        return false;

    const auto image = encodeUserPresetFile(storedName, meta, buildStoredSettings(), currentTankPoints(*this));
    const fs::path folder = userPresetsFolder();
    const std::optional<std::string> stem = stemForSaving(folder, storedName);
    if (!stem || !writeFileAtomically(presetPath(folder, *stem),
                                      std::string_view(reinterpret_cast<const char*>(image.data()), image.size())))
        return false;

    {
        // Taken only after the file is written: a failed save leaves the name, the stem and the
        // modified flag as they were, and the lock is not held during disk work.
        std::lock_guard<std::mutex> lock(presetMutex);
        customPresetName = storedName;
        userPresetStem = *stem;
    }
    modified.store(false);
    return true;
}

bool TarvinolePluginInstance::loadUserPresetFile(const fs::path& path)
{
    const auto content = readSmallFile(path, kUserPresetFileMaxBytes);
    UserPresetContent preset;
    // Nothing in the instance changes until the CRC and the record have been accepted.
    if (!content ||
        !decodeUserPresetFile(reinterpret_cast<const uint8_t*>(content->data()), content->size(), preset))
        return false;

    applyLoadedPreset(*this, preset.settings, preset.points, std::move(preset.name), pathToUtf8(path.stem()));
    return true;
}

std::vector<UserPresetRecord> TarvinolePluginInstance::scanUserPresets() const
{
    std::vector<UserPresetRecord> records;
    std::error_code error;
    // The error_code form reports a missing or unreadable folder without throwing, and the list is
    // then empty.
    fs::directory_iterator entry(userPresetsFolder(), error);
    if (error)
        return records;
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        // The limit counts accepted presets in directory order, before sorting, so in a larger
        // folder the names listed are not necessarily the first in the alphabet.
        if (error || records.size() >= kUserPresetScanLimit)
            break;
        std::error_code entryError;
        const fs::path& path = entry->path();
        // A listing wants exactly 436 bytes, which is stricter than a load, and skips other files
        // without opening them. The CRC is not checked here, so a listed preset can still be
        // refused when it is loaded.
        if (!fs::is_regular_file(entry->status(entryError)) || entryError || !hasPresetExtension(path) ||
            entry->file_size(entryError) != kUserPresetFileSize || entryError)
            continue;
        const auto content = readSmallFile(path, kUserPresetFileSize);
        UserPresetRecord record;
        if (!content || !readUserPresetTexts(reinterpret_cast<const uint8_t*>(content->data()), content->size(),
                                             record.name, record.meta))
            continue;
        splitPresetMeta(record.meta, record.category, record.notes);
        record.path = path;
        // Favorites are looked up by file stem, not by the name shown.
        record.favorite = isUserFavorite(pathToUtf8(path.stem()));
        records.push_back(std::move(record));
    }
    // Names compare byte by byte, so "Zed" comes before "abc"; equal names keep their directory
    // order.
    std::stable_sort(records.begin(), records.end(),
                     [](const UserPresetRecord& a, const UserPresetRecord& b) { return a.name < b.name; });
    return records;
}

bool TarvinolePluginInstance::deleteUserPresetFile(const fs::path& path)
{
    if (!hasPresetExtension(path))
        return false;
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(userPresetsFolder(), error);
    if (error || folder.empty())
        return false;
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return false;
    // Both folders are resolved before they are compared, so relative parts and links in the
    // parent path do not matter. A file in a subfolder has a different parent and is refused.
    const fs::path parent = fs::weakly_canonical(absolute.parent_path(), error);
    // Only a file directly inside the presets folder is ever removed.
    if (error || parent != folder || !fs::is_regular_file(absolute, error) || error)
        return false;
    // remove returns false without an error when the file is already gone, and that counts as a
    // failure too.
    if (!fs::remove(absolute, error) || error)
        return false;

    const std::string stem = pathToUtf8(path.stem());
    std::lock_guard<std::mutex> lock(presetMutex);
    // The current sound has just lost its file, so it is marked as modified; customPresetName
    // keeps its text.
    if (stem == userPresetStem) {
        userPresetStem.clear();
        modified.store(true);
    }
    return true;
}

} // namespace tarvinole::plugin
