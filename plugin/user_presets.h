#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// User presets on disk: the "Presets" folder of the settings folder and one
// entry of its listing. The save, load, scan and delete operations are
// members of TarvinolePluginInstance.
namespace tarvinole::plugin {

constexpr size_t kUserPresetScanLimit = 1024;
constexpr uintmax_t kUserPresetFileMaxBytes = 65536;

// One preset found by a scan.
struct UserPresetRecord {
    std::string name;
    std::string meta;
    std::string category;
    std::string notes;
    std::filesystem::path path;
    bool favorite = false;
};

// settingsRoot() / "Presets", created (with its parents) on every call; a
// failure to create is left to the file operations to notice.
std::filesystem::path userPresetsFolder();

} // namespace tarvinole::plugin
