#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/factory_presets.h"

// The two favourite files of the settings folder: "favorites.txt" (0-based
// factory preset indices) and "user_favorites.txt" (user preset stems), one
// entry per line with CR LF line ends.
namespace tarvinole::plugin {

using FactoryFavoriteFlags = std::array<uint8_t, kFactoryPresetCount>;

constexpr std::string_view kFactoryFavoritesFileName = "favorites.txt";
constexpr std::string_view kUserFavoritesFileName = "user_favorites.txt";
constexpr uintmax_t kFactoryFavoritesMaxBytes = 16384;
constexpr uintmax_t kUserFavoritesMaxBytes = 32768;
constexpr size_t kFavoritesMaxEntries = 512;

// Whitespace-separated decimal indices, at most 512, up to the first item
// that is not an integer; indices outside the factory rows are skipped.
FactoryFavoriteFlags parseFactoryFavorites(std::string_view text);

// One stem a line, trailing white space removed, empty lines skipped, at most 512.
std::vector<std::string> parseUserFavorites(std::string_view text);

std::string formatFactoryFavorites(const FactoryFavoriteFlags& flags);
std::string formatUserFavorites(const std::vector<std::string>& stems);

// Each nullopt when its file is missing, not a regular file, too large or unreadable.
struct FavoriteFiles {
    std::optional<FactoryFavoriteFlags> factory;
    std::optional<std::vector<std::string>> user;
};

FavoriteFiles readFavoriteFiles(const std::filesystem::path& folder);

// Creates the folder when needed and rewrites both files whole.
bool writeFavoriteFiles(const std::filesystem::path& folder, const FactoryFavoriteFlags& flags,
                        const std::vector<std::string>& stems);

} // namespace tarvinole::plugin
