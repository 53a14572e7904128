#pragma once

// The host protocol's basic types, result codes, interface ids and the
// interfaces every other family builds on. Declared here from the published
// binary interface (Windows x64, COM-compatible), not taken from any kit.

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define PLUGIN_API __stdcall
#else
#define PLUGIN_API
#endif

namespace tarvinole::plugin::vst3 {

using int8 = char;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using CString = const char8*;
using FIDString = const char8*;
using TUID = int8[16];
using String128 = TChar[128];

static_assert(sizeof(char16) == 2 && sizeof(TUID) == 16);

// The COM-compatible result codes the host expects on Windows.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);

// One interface or class id in its 16 stored bytes.
using Uid = std::array<int8, 16>;

// The COM (GUID) byte order: the first word and the two halves of the second
// are stored little-endian, the last two words big-endian.
constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
{
    auto byte = [](uint32 word, int shift) { return static_cast<int8>((word >> shift) & 0xFFu); };
    return Uid{byte(l1, 0),  byte(l1, 8),  byte(l1, 16), byte(l1, 24),
               byte(l2, 16), byte(l2, 24), byte(l2, 0),  byte(l2, 8),
               byte(l3, 24), byte(l3, 16), byte(l3, 8),  byte(l3, 0),
               byte(l4, 24), byte(l4, 16), byte(l4, 8),  byte(l4, 0)};
}

// Compares the 16 bytes at `id` with a known id; a null id matches nothing.
inline bool uidEquals(const int8* id, const Uid& known)
{
    if (id == nullptr)
        return false;
    for (std::size_t i = 0; i < known.size(); ++i)
        if (id[i] != known[i])
            return false;
    return true;
}

struct FUnknown {
    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    virtual tresult PLUGIN_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 PLUGIN_API addRef() = 0;
    virtual uint32 PLUGIN_API release() = 0;
};

struct IPluginBase : FUnknown {
    static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    virtual tresult PLUGIN_API initialize(FUnknown* context) = 0;
    virtual tresult PLUGIN_API terminate() = 0;
};

// Seek origins of IBStream::seek.
enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

struct IBStream : FUnknown {
    static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    virtual tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult PLUGIN_API tell(int64* pos) = 0;
};

} // namespace tarvinole::plugin::vst3
