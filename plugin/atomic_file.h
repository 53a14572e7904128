#pragma once

#include <filesystem>
#include <string_view>

namespace tarvinole::plugin {

// Writes `content` whole to `target`: into a temporary file beside it, flushed
// and closed, then renamed over the target, so a crash or a full disk never
// leaves a truncated file behind. True only when the target now holds it.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view content);

} // namespace tarvinole::plugin
