/*
 * Feeds the same arbitrary bytes to both favourites parsers and aborts when formatting a parsed
 * result and parsing it again gives something different.
 */
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "plugin/favorites.h"

using namespace tarvinole::plugin;

// Both favourite files read back exactly what was written from them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const FactoryFavoriteFlags flags = parseFactoryFavorites(text);
    FUZZ_CHECK(parseFactoryFavorites(formatFactoryFavorites(flags)) == flags);

    const std::vector<std::string> stems = parseUserFavorites(text);
    FUZZ_CHECK(stems.size() <= kFavoritesMaxEntries);
    for (const std::string& stem : stems)
        FUZZ_CHECK(!stem.empty());
    // Compares the parsed lists, not the text, because the input itself may be untidy.
    FUZZ_CHECK(parseUserFavorites(formatUserFavorites(stems)) == stems);
    return 0;
}
