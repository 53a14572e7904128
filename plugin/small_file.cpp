/*
 * Loads a file into a string after checking its kind and size, reporting failure through an empty
 * optional. The limit is tested before memory is reserved.
 */
#include "plugin/small_file.h"

#include <fstream>
#include <system_error>

namespace tarvinole::plugin {

std::optional<std::string> readSmallFile(const std::filesystem::path& path, uintmax_t maxBytes)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error)
        return std::nullopt;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > maxBytes)
        return std::nullopt;

    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string content(static_cast<size_t>(size), '\0');
    stream.read(content.data(), static_cast<std::streamsize>(content.size()));
    // The file may have shrunk since its size was read; keep what arrived.
    content.resize(static_cast<size_t>(stream.gcount()));
    // A short read sets the end and fail bits, not bad, so a shrunken file still returns its
    // bytes.
    if (stream.bad())
        return std::nullopt;
    return content;
}

} // namespace tarvinole::plugin
