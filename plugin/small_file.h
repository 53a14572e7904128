#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarvinole::plugin {

// The whole content of a regular file (links followed) of at most maxBytes
// bytes; nullopt for anything else, including a size that cannot be read.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, uintmax_t maxBytes);

} // namespace tarvinole::plugin
