/*
 * Points APPDATA at a new folder for one test: the constructor creates the folder and saves the
 * old value, and the destructor puts that value back before it deletes the folder.
 */
#include "tests/plugin/record_test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "plugin/text_utf8.h"

namespace tarvinole::plugin::testing {

void setEnvironment(const char* name, const char* value)
{
#ifdef _WIN32
    _wputenv_s(utf8ToWide(name).c_str(), utf8ToWide(value != nullptr ? value : "").c_str());
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

TemporarySettingsFolder::TemporarySettingsFolder(const std::string& nameTail)
{
    // Two folders made in the same clock tick still get different names.
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    appData_ = std::filesystem::temp_directory_path() /
               pathFromUtf8("kestrivaune-test-" + std::to_string(ticks) + "-" + std::to_string(counter++) + nameTail);
    std::filesystem::create_directories(appData_);
    if (const char* old = std::getenv("APPDATA")) {
        hadValue_ = true;
        // Copied into a string because setting the variable may invalidate getenv's pointer.
        oldValue_ = old;
    }
    setEnvironment("APPDATA", pathToUtf8(appData_).c_str());
}

TemporarySettingsFolder::~TemporarySettingsFolder()
{
    setEnvironment("APPDATA", hadValue_ ? oldValue_.c_str() : nullptr);
    // With an error code a failed delete doesn't throw out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(appData_, error);
}

} // namespace tarvinole::plugin::testing
