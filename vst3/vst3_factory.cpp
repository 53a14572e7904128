/*
 * Answers the host's questions about the library and builds the one class it offers. A single
 * static factory is handed out with its count raised, and the host then reads the class
 * description in the narrow, extended or wide form. All three forms start from fillClassInfo2, so
 * they can't disagree. createInstance makes a component and lets the component's own
 * queryInterface choose the face that goes back to the caller.
 */
#include "vst3/vst3_factory.h"

#include "vst3/vst3_component.h"
#include "vst3/vst3_text.h"

#include <algorithm>

namespace tarvinole::plugin {

namespace {

constexpr const char* kVendor = "Kestrivaune Audio";
constexpr const char* kVendorUrl = "https://www.kestrivaune.audio";
constexpr const char* kVendorEmail = "mailto:support@kestrivaune.audio";
constexpr const char* kClassName = "KESTRIVAUNE";
constexpr const char* kSubCategories = "Fx|Reverb|Distortion";
constexpr const char* kClassVersion = "1.0.0";
constexpr const char* kSdkVersion = "VST 3.7.12";

// Its count starts at 1 on the library's own behalf. The first acquirePluginFactory call raises it
// to 2, and the matching release brings it back to 1.
TarvinoleVst3Factory gFactory;

// Assigns each member of the structure, so a caller may pass one that holds old data. Text goes
// through copyText8 with the size of the target field as its limit.
void fillClassInfo2(vst3::PClassInfo2& info)
{
    std::copy(kKestrivauneClassId.begin(), kKestrivauneClassId.end(), info.cid);
    info.cardinality = vst3::PClassInfo::kManyInstances;
    vst3::copyText8(info.category, sizeof(info.category), vst3::kVstAudioEffectClass);
    vst3::copyText8(info.name, sizeof(info.name), kClassName);
    info.classFlags = vst3::kSimpleModeSupported;
    vst3::copyText8(info.subCategories, sizeof(info.subCategories), kSubCategories);
    vst3::copyText8(info.vendor, sizeof(info.vendor), kVendor);
    vst3::copyText8(info.version, sizeof(info.version), kClassVersion);
    vst3::copyText8(info.sdkVersion, sizeof(info.sdkVersion), kSdkVersion);
}

// N is deduced from the array and counts characters. Passing sizeof instead would give twice the
// room, since a char16 takes two bytes: 128 for a 64-character field.
template <std::size_t N>
void widenField(vst3::char16 (&wide)[N], const vst3::char8* narrow)
{
    vst3::copyText16(wide, N, narrow);
}

} // namespace

vst3::IPluginFactory* acquirePluginFactory()
{
    gFactory.addRef();
    return &gFactory;
}

vst3::tresult PLUGIN_API TarvinoleVst3Factory::queryInterface(const vst3::TUID iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    // The three factory interfaces form a single inheritance chain, so one pointer serves all four
    // ids, including FUnknown.
    if (vst3::uidEquals(iid, vst3::FUnknown::iid) || vst3::uidEquals(iid, vst3::IPluginFactory::iid)
        || vst3::uidEquals(iid, vst3::IPluginFactory2::iid) || vst3::uidEquals(iid, vst3::IPluginFactory3::iid)) {
        addRef();
        *obj = static_cast<vst3::IPluginFactory3*>(this);
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

vst3::uint32 PLUGIN_API TarvinoleVst3Factory::addRef()
{
    // fetch_add returns the value before the addition, hence the + 1 to report the new count.
    return static_cast<vst3::uint32>(refCount_.fetch_add(1, std::memory_order_relaxed) + 1);
}

// The static object is never destroyed: a release that would reach 0 leaves
// the count at 1 and reports 0, however unbalanced the host's calls are.
vst3::uint32 PLUGIN_API TarvinoleVst3Factory::release()
{
    vst3::int32 count = refCount_.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so the new value is worked out afresh on each try. From 3
    // the loop stores 2 and returns 2; from 1 it stores 1 again and returns 0. Relaxed order is
    // enough because no release destroys the object.
    while (!refCount_.compare_exchange_weak(count, count > 1 ? count - 1 : 1, std::memory_order_relaxed)) {
    }
    return count > 1 ? static_cast<vst3::uint32>(count - 1) : 0u;
}

vst3::tresult PLUGIN_API TarvinoleVst3Factory::getFactoryInfo(vst3::PFactoryInfo* info)
{
    if (info == nullptr)
        return vst3::kInvalidArgument;
    vst3::copyText8(info->vendor, sizeof(info->vendor), kVendor);
    vst3::copyText8(info->url, sizeof(info->url), kVendorUrl);
    vst3::copyText8(info->email, sizeof(info->email), kVendorEmail);
    info->flags = vst3::PFactoryInfo::kUnicode;
    return vst3::kResultOk;
}

// The getters accept only index 0, so a second class needs changes there and in createInstance as
// well as here.
vst3::int32 PLUGIN_API TarvinoleVst3Factory::countClasses() { return 1; }

vst3::tresult PLUGIN_API TarvinoleVst3Factory::getClassInfo(vst3::int32 index, vst3::PClassInfo* info)
{
    if (index != 0 || info == nullptr)
        return vst3::kInvalidArgument;
    // PClassInfo has only the first four fields of the extended form, so a full description is
    // built locally and those four are copied. The category and name arrays share their size
    // constants, so the copies fit exactly.
    vst3::PClassInfo2 full{};
    fillClassInfo2(full);
    std::copy(std::begin(full.cid), std::end(full.cid), info->cid);
    info->cardinality = full.cardinality;
    std::copy(std::begin(full.category), std::end(full.category), info->category);
    std::copy(std::begin(full.name), std::end(full.name), info->name);
    return vst3::kResultOk;
}

vst3::tresult PLUGIN_API TarvinoleVst3Factory::getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info)
{
    if (index != 0 || info == nullptr)
        return vst3::kInvalidArgument;
    fillClassInfo2(*info);
    return vst3::kResultOk;
}

vst3::tresult PLUGIN_API TarvinoleVst3Factory::getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info)
{
    if (index != 0 || info == nullptr)
        return vst3::kInvalidArgument;
    vst3::PClassInfo2 full{};
    fillClassInfo2(full);
    std::copy(std::begin(full.cid), std::end(full.cid), info->cid);
    info->cardinality = full.cardinality;
    info->classFlags = full.classFlags;
    std::copy(std::begin(full.category), std::end(full.category), info->category);
    std::copy(std::begin(full.subCategories), std::end(full.subCategories), info->subCategories);
    // Only these four texts are wide in PClassInfoW; category and subCategories stay narrow and
    // are copied as they are.
    widenField(info->name, full.name);
    widenField(info->vendor, full.vendor);
    widenField(info->version, full.version);
    widenField(info->sdkVersion, full.sdkVersion);
    return vst3::kResultOk;
}

vst3::tresult PLUGIN_API TarvinoleVst3Factory::createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj)
{
    if (cid == nullptr || iid == nullptr || obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    // An unknown class id is answered before anything is allocated, and *obj is already null by
    // then.
    if (!vst3::uidEquals(cid, kKestrivauneClassId))
        return vst3::kNoInterface;
    TarvinoleVst3Component* component = TarvinoleVst3Component::create();
    if (component == nullptr)
        return vst3::kOutOfMemory;
    // On success the face adds its own reference, so releasing the creation reference below leaves
    // the caller as sole owner.
    const vst3::tresult result = component->queryInterface(iid, obj);
    // After a miss this drops the last reference and the component is gone.
    component->release();
    return result;
}

// The context is accepted but not kept, so no reference to it is taken.
vst3::tresult PLUGIN_API TarvinoleVst3Factory::setHostContext(vst3::FUnknown*) { return vst3::kResultOk; }

} // namespace tarvinole::plugin
