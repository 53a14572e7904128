/*
 * Turns favourites into two text files and back, and keeps a plugin instance's in-memory copy in
 * step with them. Loading reads and parses the files first and then swaps the result in under
 * presetMutex; saving copies the members under that mutex, then formats and writes with it
 * released. A toggle fixes the state the user wants, adopts what is on disk, applies the wanted
 * state and saves. Each of these steps takes the lock for itself, so none may be called with
 * presetMutex already held.
 */
#include "plugin/favorites.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <system_error>

#include "plugin/atomic_file.h"
#include "plugin/plugin_instance.h"
#include "plugin/settings_folder.h"
#include "plugin/small_file.h"
#include "plugin/text_utf8.h"

namespace tarvinole::plugin {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

FactoryFavoriteFlags parseFactoryFavorites(std::string_view text)
{
    FactoryFavoriteFlags flags{};
    const char* pos = text.data();
    const char* const end = text.data() + text.size();
    // The bound counts numbers parsed rather than flags set, so repeated and out-of-range indices
    // use it up too.
    for (size_t count = 0; count < kFavoritesMaxEntries; ++count) {
        while (pos != end && isSpace(*pos))
            ++pos;
        // from_chars takes no plus sign; a stream read of an integer does.
        const char* digits = (pos != end && *pos == '+') ? pos + 1 : pos;
        // With the plus skipped, from_chars would still accept a minus, so "+-5" is caught here
        // and ends the list.
        if (digits != pos && digits != end && *digits == '-')
            break;
        int32_t value = 0;
        const auto [next, error] = std::from_chars(digits, end, value);
        // Ends the list at the end of the text, at a word and at a number too large for int32_t.
        // Flags already set stay: "3 7 x 9" marks rows 3 and 7.
        if (error != std::errc())
            break;
        if (value >= 0 && value < kFactoryPresetCount)
            flags[static_cast<size_t>(value)] = 1;
        pos = next;
    }
    return flags;
}

std::vector<std::string> parseUserFavorites(std::string_view text)
{
    std::vector<std::string> stems;
    size_t start = 0;
    // Only kept stems count towards the limit; blank lines do not.
    while (start < text.size() && stems.size() < kFavoritesMaxEntries) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // This also strips the CR that the search for '\n' leaves on the line. Leading spaces stay
        // part of the stem.
        while (!line.empty() && isSpace(line.back()))
            line.remove_suffix(1);
        if (!line.empty())
            stems.emplace_back(line);
        // For a last line without a newline, end is text.size(), so start passes it and the loop
        // stops.
        start = end + 1;
    }
    return stems;
}

std::string formatFactoryFavorites(const FactoryFavoriteFlags& flags)
{
    std::string text;
    // Rows 0 and 5 set give "0\r\n5\r\n", which parseFactoryFavorites turns back into the same
    // flags.
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i] != 0) {
            text += std::to_string(i);
            text += kLineEnd;
        }
    return text;
}

std::string formatUserFavorites(const std::vector<std::string>& stems)
{
    std::string text;
    for (const std::string& stem : stems)
        if (!stem.empty()) {
            text += stem;
            text += kLineEnd;
        }
    return text;
}

FavoriteFiles readFavoriteFiles(const std::filesystem::path& folder)
{
    FavoriteFiles files;
    // Text that was read but lists nothing still fills the optional, so callers can tell "no
    // favourites" from "could not read".
    if (auto text = readSmallFile(folder / pathFromUtf8(kFactoryFavoritesFileName), kFactoryFavoritesMaxBytes))
        files.factory = parseFactoryFavorites(*text);
    if (auto text = readSmallFile(folder / pathFromUtf8(kUserFavoritesFileName), kUserFavoritesMaxBytes))
        files.user = parseUserFavorites(*text);
    return files;
}

bool writeFavoriteFiles(const std::filesystem::path& folder, const FactoryFavoriteFlags& flags,
                        const std::vector<std::string>& stems)
{
    std::error_code error;
    // The error_code overload keeps a filesystem failure from throwing; the return value depends
    // on the two writes alone.
    std::filesystem::create_directories(folder, error);
    // Both writes run before their results are combined, so a failure of the first does not skip
    // the second.
    const bool factoryWritten =
        writeFileAtomically(folder / pathFromUtf8(kFactoryFavoritesFileName), formatFactoryFavorites(flags));
    const bool userWritten =
        writeFileAtomically(folder / pathFromUtf8(kUserFavoritesFileName), formatUserFavorites(stems));
    return factoryWritten && userWritten;
}

void TarvinolePluginInstance::loadFavorites()
{
    FavoriteFiles files = readFavoriteFiles(settingsRoot());
    std::lock_guard<std::mutex> lock(presetMutex);
    // An unreadable file means an empty set here, whereas adoptFavoriteFiles keeps what is in
    // memory.
    factoryFavorites = files.factory.value_or(FactoryFavoriteFlags{});
    userFavorites = std::move(files.user).value_or(std::vector<std::string>{});
}

void TarvinolePluginInstance::saveFavorites()
{
    FactoryFavoriteFlags flags;
    std::vector<std::string> stems;
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        flags = factoryFavorites;
        stems = userFavorites;
    }
    writeFavoriteFiles(settingsRoot(), flags, stems);
}

bool TarvinolePluginInstance::isFactoryFavorite(int32_t index) const
{
    if (index < 0 || index >= kFactoryPresetCount)
        return false;
    std::lock_guard<std::mutex> lock(presetMutex);
    return factoryFavorites[static_cast<size_t>(index)] != 0;
}

bool TarvinolePluginInstance::isUserFavorite(std::string_view stem) const
{
    if (stem.empty())
        return false;
    std::lock_guard<std::mutex> lock(presetMutex);
    // Stems match byte for byte, so case matters.
    return std::find(userFavorites.begin(), userFavorites.end(), stem) != userFavorites.end();
}

bool TarvinolePluginInstance::isCurrentPresetFavorite() const
{
    const std::string stem = currentUserPresetStem();
    // A non-empty user preset stem takes precedence over the factory index.
    if (!stem.empty())
        return isUserFavorite(stem);
    return isFactoryFavorite(std::clamp(currentFactoryPreset.load(), 0, kFactoryPresetCount - 1));
}

namespace {

// Another instance may have rewritten the files since this one read them:
// take the files' contents first, so its toggles are kept.
void adoptFavoriteFiles(TarvinolePluginInstance& instance)
{
    FavoriteFiles files = readFavoriteFiles(settingsRoot());
    std::lock_guard<std::mutex> lock(instance.presetMutex);
    if (files.factory)
        instance.factoryFavorites = *files.factory;
    if (files.user)
        instance.userFavorites = std::move(*files.user);
}

} // namespace

void TarvinolePluginInstance::toggleFactoryFavorite(int32_t index)
{
    if (index < 0 || index >= kFactoryPresetCount)
        return;
    const auto row = static_cast<size_t>(index);
    // The user asked for the opposite of what this instance shows.
    uint8_t wanted = 0;
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        wanted = factoryFavorites[row] != 0 ? 0 : 1;
    }
    // This may replace the whole array, so it must run after wanted is fixed and before the row is
    // written. If the row shows off here but another instance has already turned it on, wanted is
    // 1 and the row stays on instead of flipping back.
    adoptFavoriteFiles(*this);
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        factoryFavorites[row] = wanted;
    }
    saveFavorites();
}

void TarvinolePluginInstance::toggleUserFavorite(std::string_view stem)
{
    if (stem.empty())
        return;
    // isUserFavorite locks presetMutex, which is not recursive, so it is called outside the locked
    // block below.
    const bool wanted = !isUserFavorite(stem);
    adoptFavoriteFiles(*this);
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        const auto found = std::find(userFavorites.begin(), userFavorites.end(), stem);
        // The adopted list may already be in the wanted state; testing both conditions avoids
        // erasing a missing stem or adding a duplicate.
        if (!wanted && found != userFavorites.end())
            userFavorites.erase(found);
        else if (wanted && found == userFavorites.end())
            userFavorites.emplace_back(stem);
    }
    saveFavorites();
}

void TarvinolePluginInstance::toggleCurrentPresetFavorite()
{
    const std::string stem = currentUserPresetStem();
    if (!stem.empty())
        toggleUserFavorite(stem);
    else
        toggleFactoryFavorite(std::clamp(currentFactoryPreset.load(), 0, kFactoryPresetCount - 1));
}

} // namespace tarvinole::plugin
