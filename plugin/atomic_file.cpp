#include "plugin/atomic_file.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>

namespace tarvinole::plugin {

namespace {

// Unique within the process, and unlikely to meet another process's name.
std::filesystem::path temporaryBeside(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string suffix(1, '.');
    suffix += std::to_string(static_cast<unsigned long long>(ticks) & 0xFFFFFFu);
    suffix += '-';
    suffix += std::to_string(counter.fetch_add(1));
    suffix += ".tmp";
    std::filesystem::path name = target.filename();
    name += suffix;
    return target.parent_path() / name;
}

bool writeWhole(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream)
        return false;
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
    stream.flush();
    stream.close();
    return !stream.fail();
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& target, std::string_view content)
{
    std::error_code error;
    if (target.filename().empty() || std::filesystem::is_directory(target, error))
        return false;
    const std::filesystem::path temporary = temporaryBeside(target);
    if (!writeWhole(temporary, content)) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    // A device name or a file system that drops writes would still look fine
    // up to here; the target must really hold the bytes.
    const uintmax_t size = std::filesystem::file_size(target, error);
    return !error && size == content.size() && std::filesystem::is_regular_file(target, error);
}

} // namespace tarvinole::plugin
