/*
 * Lets tests use real preset files without touching the user's own settings. ScopedSettingsFolder
 * changes APPDATA for the whole process, so it must be built before the instance that is to use
 * it, and overlapping ones must end in reverse order. RecordingHost then wraps that instance in
 * callbacks that note each request.
 */
#pragma once

// A temporary settings folder and an instance that lives in it, for the
// preset browser's tests with real preset files.

#include "plugin/plugin_instance.h"
#include "plugin/text_utf8.h"
#include "ui/editor_host_callbacks.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvinole::ui::testing {

// A null value removes the variable. On Windows an empty string does that, because _wputenv_s
// treats it as a removal.
inline void setEnvironmentVariable(const char* name, const char* value)
{
#ifdef _WIN32
    _wputenv_s(plugin::utf8ToWide(name).c_str(), plugin::utf8ToWide(value != nullptr ? value : "").c_str());
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Points APPDATA at a fresh folder while it lives, then removes the folder.
class ScopedSettingsFolder {
public:
    ScopedSettingsFolder()
    {
        static std::atomic<unsigned> counter{0};
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        // The counter keeps folders apart that one process creates within the same clock tick.
        appData_ = std::filesystem::temp_directory_path() /
                   ("kestrivaune-ui-test-" + std::to_string(ticks) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(appData_);
        if (const char* old = std::getenv("APPDATA")) {
            hadValue_ = true;
            // Copied before APPDATA changes, since the pointer from getenv may not survive that.
            oldValue_ = old;
        }
        setEnvironmentVariable("APPDATA", plugin::pathToUtf8(appData_).c_str());
    }
    ~ScopedSettingsFolder()
    {
        setEnvironmentVariable("APPDATA", hadValue_ ? oldValue_.c_str() : nullptr);
        std::error_code error;
        // The error_code overload reports a failed removal instead of throwing from the
        // destructor.
        std::filesystem::remove_all(appData_, error);
    }
    ScopedSettingsFolder(const ScopedSettingsFolder&) = delete;
    ScopedSettingsFolder& operator=(const ScopedSettingsFolder&) = delete;

    std::filesystem::path presetsFolder() const { return appData_ / "Kestrivaune" / "Presets"; }

private:
    std::filesystem::path appData_;
    bool hadValue_ = false;
    std::string oldValue_;
};

// Callbacks over an instance that record what the browser asked of the host.
struct RecordingHost {
    std::vector<int32_t> factoryLoads;
    int32_t allParamsChangedCalls = 0;

    // The callbacks capture this host and the raw instance pointer, so both must outlive them.
    EditorHostCallbacks callbacks(plugin::TarvinolePluginInstance* instance)
    {
        EditorHostCallbacks result;
        result.instance = instance;
        result.getPresetIndex = [instance] { return instance ? instance->currentFactoryPreset.load() : 0; };
        result.loadFactoryPreset = [this, instance](int index) {
            // Recorded before the null check, so a request without an instance still shows.
            factoryLoads.push_back(index);
            if (instance)
                instance->loadFactoryPreset(index, true);
        };
        result.allParamsChanged = [this] { ++allParamsChangedCalls; };
        return result;
    }
};

} // namespace tarvinole::ui::testing
