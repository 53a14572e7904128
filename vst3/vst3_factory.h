#pragma once

#include "vst3/vst3_factory_abi.h"

#include <atomic>

namespace tarvinole::plugin {

// The plug-in's class id, the same in the class descriptions and in createInstance.
inline constexpr vst3::Uid kKestrivauneClassId = vst3::makeUid(0x6B3E1A57, 0x9C2D4F80, 0xA1E7B35D, 0x4C09F2E8);

// The library's one class factory: a static object that lives as long as the
// library. Any thread may call it; its only mutable member is the atomic
// reference count, which never falls below 1.
class TarvinoleVst3Factory final : public vst3::IPluginFactory3 {
public:
    vst3::tresult PLUGIN_API queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 PLUGIN_API addRef() override;
    vst3::uint32 PLUGIN_API release() override;

    vst3::tresult PLUGIN_API getFactoryInfo(vst3::PFactoryInfo* info) override;
    vst3::int32 PLUGIN_API countClasses() override;
    vst3::tresult PLUGIN_API getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override;
    vst3::tresult PLUGIN_API createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj) override;

    vst3::tresult PLUGIN_API getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override;

    vst3::tresult PLUGIN_API getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info) override;
    vst3::tresult PLUGIN_API setHostContext(vst3::FUnknown* context) override;

private:
    std::atomic<vst3::int32> refCount_{1};
};

// The static factory, its count raised for the caller.
vst3::IPluginFactory* acquirePluginFactory();

} // namespace tarvinole::plugin
