/*
 * Loads the plug-in library from the folder of the running test program, creates one plug-in
 * through the CLAP factory and gives each test its gui and params extensions beside a counting
 * host. Tests call open() to embed the editor in a window, act on it, then read the outcome
 * through flushEvents(), value(), editorSize() or storedZoom(). Setup runs from library to entry,
 * factory, plug-in and extensions; teardown destroys the plug-in before it lets the library go.
 */
#pragma once

// A plug-in of the shipped library and the gui extension, used the way a host
// uses it: the editor embedded in a real top-level window.

#include "clap_test_host.h"
#include "plugin/plugin_instance.h"
#include "tests/vst3/editor_host_window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <memory>
#include <string>

namespace clap_test {

using tarvinole::test::EditorHostWindow;

inline constexpr char kGuiPluginId[] = "com.kestrivaune-audio.clap.kestrivaune";
inline const wchar_t* const kEditorClass = L"KestrivauneD2DEditorWnd_CLAPPRO";

// The host window's monitor scale; a high-DPI run must really be one.
inline float windowDpiScale(HWND window) {
    const float scale = tarvinole::test::monitorScale(window);
    // An expected scale of 0 means that none was demanded, so whatever the monitor reads is
    // accepted.
    const float expected = tarvinole::test::expectedMonitorScale();
    EXPECT_TRUE(expected == 0.0f || scale == expected) << "the monitor reads " << scale << ", not " << expected;
    return scale;
}

inline uint32_t scaled(float design, float scale) { return static_cast<uint32_t>(std::lround(design * scale)); }

inline std::wstring pluginBesideThisProgram(const wchar_t* file) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // The + 1 keeps the separator, so the file name can be appended directly. Without a separator
    // npos + 1 wraps to 0 and the bare file name is left.
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + file;
}

// One plug-in of the shipped library with a host of its own.
class ClapGui : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp early and skips the test body, but TearDown still runs; that is
    // why it checks both pointers for null.
    void SetUp() override {
        module = LoadLibraryW(pluginBesideThisProgram(L"Kestrivaune.clap").c_str());
        ASSERT_NE(module, nullptr);
        const auto* entry = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(module, "clap_entry"));
        ASSERT_NE(entry, nullptr);
        const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        plugin = factory->create_plugin(factory, &host.host, kGuiPluginId);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->init(plugin));
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        ASSERT_NE(gui, nullptr);
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    }

    void TearDown() override {
        // A test that destroys the plug-in itself must set this pointer to null, or it would be
        // destroyed twice.
        if (plugin != nullptr)
            plugin->destroy(plugin);
        // The editor's window procedure lives in the library, so pending messages are handled
        // while its code is still loaded.
        EditorHostWindow::pump();
        if (module != nullptr)
            FreeLibrary(module);
    }

    // The editor created and embedded the way hosts do: create, size, parent.
    bool open(EditorHostWindow& window) {
        if (!gui->create(plugin, CLAP_WINDOW_API_WIN32, false))
            return false;
        uint32_t width = 0;
        uint32_t height = 0;
        if (!gui->get_size(plugin, &width, &height))
            return false;
        // The window takes the editor's size before embedding, so the child fits from the start.
        window.setClientSize(static_cast<int>(width), static_cast<int>(height));
        clap_window_t parent{};
        parent.api = CLAP_WINDOW_API_WIN32;
        parent.win32 = window.hwnd();
        // A failed set_parent skips show. A test may call create and set a scale before open(),
        // because a second create keeps the existing editor.
        const bool attached = gui->set_parent(plugin, &parent) && gui->show(plugin);
        EditorHostWindow::pump();
        return attached;
    }

    SIZE editorSize() {
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_TRUE(gui->get_size(plugin, &width, &height));
        return SIZE{static_cast<LONG>(width), static_cast<LONG>(height)};
    }

    // The editor's events as the host receives them at its next flush.
    std::vector<CapturedEvent> flushEvents() {
        OutputEvents out;
        params->flush(plugin, nullptr, out.list());
        return out.events;
    }

    // Reads the zoom as a saved project would hold it: the state is saved to memory, loaded into a
    // fresh instance and asked for there, so the open editor cannot hide a value that was not
    // stored.
    float storedZoom() {
        const auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        MemoryStream stream;
        EXPECT_TRUE(state->save(plugin, &stream.out));
        auto instance = std::make_unique<tarvinole::plugin::TarvinolePluginInstance>();
        EXPECT_TRUE(instance->setState(stream.bytes.data(), stream.bytes.size()));
        return instance->getUiScale();
    }

    double value(clap_id id) {
        // NaN equals nothing, so if get_value writes no value an equality check fails instead of
        // matching a leftover number.
        double v = std::nan("");
        params->get_value(plugin, id, &v);
        return v;
    }

    HMODULE module = nullptr;
    // The plug-in is created with a pointer into this object, which must therefore stay in place
    // until TearDown has destroyed the plug-in.
    TestHost host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_params_t* params = nullptr;
};

inline void expectWindowSize(HWND window, LONG width, LONG height) {
    // This ASSERT returns from the helper only; the calling test carries on after the failure.
    ASSERT_NE(window, nullptr) << "no editor window";
    const SIZE s = tarvinole::test::clientSize(window);
    EXPECT_EQ(s.cx, width);
    EXPECT_EQ(s.cy, height);
}

} // namespace clap_test
