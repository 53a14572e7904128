// Both plug-in formats write the same host state: a state saved by one loads
// in the other and comes back byte for byte.

#include "clap_test_host.h"
#include "tests/vst3/vst3_plugin_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

namespace vst = tarvinole::plugin::vst3;
namespace vt = tarvinole::plugin::vst3::test;

// Cuts the executable's path after its last separator, so the library is looked for next to the
// test program and not in the current directory.
std::wstring clapLibraryPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + L"Kestrivaune.clap";
}

// Owns the loaded library and one plug-in in it, which is never activated: saving, loading and
// flushing need no running audio. If the library cannot be loaded, the constructor stops and
// plugin stays null, which the test checks before use.
struct ClapPlugin {
    ClapPlugin() {
        module = LoadLibraryW(clapLibraryPath().c_str());
        if (module == nullptr)
            return;
        const auto* entry = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(module, "clap_entry"));
        entry->init("");
        const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        // Takes the id from the first descriptor, so it need not be repeated here.
        plugin = factory->create_plugin(factory, &host.host, factory->get_plugin_descriptor(factory, 0)->id);
        plugin->init(plugin);
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    }
    ~ClapPlugin() {
        // The plug-in goes before the library, because destroy runs code inside it.
        if (plugin != nullptr)
            plugin->destroy(plugin);
        if (module != nullptr)
            FreeLibrary(module);
    }
    clap_test::TestHost host;
    HMODULE module = nullptr;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_params_t* params = nullptr;
};

TEST(StateInterop, Vst3StateLoadsInClapAndComesBackByteForByte) {
    // Declared first and so released last, after the plug-in it created.
    vt::LoadedModule vst3Module;
    ASSERT_NE(vst3Module.factory(), nullptr);
    vt::Plugin vst3Plugin;
    ASSERT_TRUE(vst3Plugin.create(vst3Module.factory()));
    // A sound away from the defaults: drive, decay and a program change.
    vst3Plugin.controller->setParamNormalized(2, 0.8);
    vst3Plugin.controller->setParamNormalized(5, 0.3);
    vst3Plugin.controller->setParamNormalized(14, 1.0);

    vt::MemoryStream fromVst3;
    ASSERT_EQ(vst3Plugin.component->getState(&fromVst3), vst::kResultOk);
    ASSERT_EQ(fromVst3.bytes.size(), 480u);

    ClapPlugin clap;
    ASSERT_NE(clap.plugin, nullptr);
    clap_test::MemoryStream toClap;
    // Each fixture has a stream type of its own, so the bytes are copied across unchanged.
    toClap.bytes.assign(fromVst3.bytes.begin(), fromVst3.bytes.end());
    ASSERT_TRUE(clap.state->load(clap.plugin, &toClap.in));
    clap_test::MemoryStream fromClap;
    ASSERT_TRUE(clap.state->save(clap.plugin, &fromClap.out));
    // Loading and saving again must reproduce all 480 bytes; a value rounded by a unit conversion
    // would show here.
    EXPECT_EQ(fromClap.bytes, toClap.bytes);

    // And back: a sound edited in the CLAP plug-in restores in the VST 3 one.
    clap_test::InputEvents edit;
    edit.value(0, 6, 900.0);
    // The plug-in is inactive, so the flush is what brings the edit into the next saved state.
    clap.params->flush(clap.plugin, edit.list(), nullptr);
    clap_test::MemoryStream edited;
    ASSERT_TRUE(clap.state->save(clap.plugin, &edited.out));
    vt::MemoryStream toVst3;
    toVst3.bytes.assign(edited.bytes.begin(), edited.bytes.end());
    ASSERT_EQ(vst3Plugin.component->setState(&toVst3), vst::kResultOk);
    vt::MemoryStream again;
    ASSERT_EQ(vst3Plugin.component->getState(&again), vst::kResultOk);
    // The four-iterator form also compares lengths, so a shorter state with the right beginning
    // does not pass.
    EXPECT_TRUE(std::equal(again.bytes.begin(), again.bytes.end(), edited.bytes.begin(), edited.bytes.end()));
    vst3Plugin.destroy();
}

} // namespace
