#include "tests/plugin/record_test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace tarvinole::plugin::testing {

void setEnvironment(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

TemporarySettingsFolder::TemporarySettingsFolder()
{
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    appData_ = std::filesystem::temp_directory_path() /
               ("kestrivaune-test-" + std::to_string(ticks) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(appData_);
    if (const char* old = std::getenv("APPDATA")) {
        hadValue_ = true;
        oldValue_ = old;
    }
    setEnvironment("APPDATA", appData_.string().c_str());
}

TemporarySettingsFolder::~TemporarySettingsFolder()
{
    setEnvironment("APPDATA", hadValue_ ? oldValue_.c_str() : nullptr);
    std::error_code error;
    std::filesystem::remove_all(appData_, error);
}

} // namespace tarvinole::plugin::testing
