/*
 * Lays out the records and interfaces through which a host lists a library's classes and creates
 * objects from them. The host asks for the number of classes, reads a description by index, and
 * passes the class id found there to createInstance. Each later factory interface extends the one
 * before it, so a host that knows only an older one finds its methods in the same table slots. The
 * records are fixed byte for byte and checked by assertions.
 */
#pragma once

// Class factory interfaces and the descriptions a host reads before it
// creates anything.

#include "vst3/vst3_base.h"

namespace tarvinole::plugin::vst3 {

#pragma pack(push, 8)

struct PFactoryInfo {
    // Values are single bits to be combined in flags. Bit 2 has no name here, so they go from 2
    // straight to 8.
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    static constexpr int32 kNameSize = 64;
    static constexpr int32 kURLSize = 256;
    static constexpr int32 kEmailSize = 128;

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

struct PClassInfo {
    // The largest int32, which stands for no limit on the number of instances.
    enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

// Begins with the same four fields as PClassInfo, at the same offsets, and adds the rest from byte
// 116 on.
struct PClassInfo2 {
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;
    static constexpr int32 kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// Keeps the field order of PClassInfo2 but widens name, vendor, version and sdkVersion to char16.
// Category and subCategories remain char8, so a block copy between the two forms would misplace
// everything after the name.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[PClassInfo2::kSubCategoriesSize];
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};

#pragma pack(pop)

static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, category) == 20
              && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116
              && offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248
              && offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
// The wide name takes 64 * 2 = 128 bytes, which moves classFlags from 116 to 52 + 128 = 180.
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52
              && offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, subCategories) == 184
              && offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440
              && offsetof(PClassInfoW, sdkVersion) == 568);

// Class flags of the extended class descriptions.
enum ComponentFlags : uint32 { kDistributable = 1 << 0, kSimpleModeSupported = 1 << 1 };

inline constexpr const char8* kVstAudioEffectClass = "Audio Module Class";

struct IPluginFactory : FUnknown {
    static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 PLUGIN_API countClasses() = 0;
    virtual tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // Both ids are passed as raw bytes in spite of the string type. An id may contain zero bytes,
    // as that of IPluginFactory2 does, so string functions must not be used on them.
    virtual tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// New methods go only at the end of the chain; changing the base would shift the slots of every
// interface derived from it.
struct IPluginFactory2 : IPluginFactory {
    static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

struct IPluginFactory3 : IPluginFactory2 {
    static constexpr Uid iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult PLUGIN_API setHostContext(FUnknown* context) = 0;
};

} // namespace tarvinole::plugin::vst3
