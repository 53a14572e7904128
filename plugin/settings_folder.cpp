#include "plugin/settings_folder.h"

#include <cstdlib>
#include <string>

namespace tarvinole::plugin {

namespace {

constexpr const char* kProductFolder = "Kestrivaune";

#ifdef _WIN32
// Read as UTF-16 so that a user name outside the ANSI code page survives.
std::filesystem::path environmentAppData()
{
    const wchar_t* value = _wgetenv(L"APPDATA");
    return value != nullptr ? std::filesystem::path(std::wstring(value)) : std::filesystem::path();
}

std::filesystem::path publicUserFolder() { return std::filesystem::path(L"C:\\Users\\Public"); }
#else
std::filesystem::path environmentAppData()
{
    const char* value = std::getenv("APPDATA");
    return value != nullptr ? std::filesystem::path(std::string(value)) : std::filesystem::path();
}

// The native build has no public user folder; an absolute shared one stands in.
std::filesystem::path publicUserFolder() { return std::filesystem::path("/tmp"); }
#endif

} // namespace

std::filesystem::path settingsRoot()
{
    std::filesystem::path base = environmentAppData();
    // An empty or relative value would scatter files into the working folder.
    if (base.empty() || !base.is_absolute())
        base = publicUserFolder();
    return base / kProductFolder;
}

} // namespace tarvinole::plugin
