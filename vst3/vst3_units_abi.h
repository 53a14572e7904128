/*
 * Lets a host discover units and their program lists through a query interface that fills
 * fixed-layout structs. The host walks units and lists by index, then follows
 * UnitInfo::programListId to the ProgramListInfo with the same id. Program names and attributes
 * are then fetched by list id and program index, so an id and an index are not interchangeable.
 */
#pragma once

// The unit face: one root unit and its program list.

#include "vst3/vst3_base.h"
#include "vst3/vst3_component_abi.h"
#include "vst3/vst3_controller_abi.h"

namespace tarvinole::plugin::vst3 {

using ProgramListID = int32;

inline constexpr UnitID kRootUnitId = 0;
// Zero is a real unit id, so absence needs a negative value: the root has id 0 and parent -1.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

#pragma pack(push, 8)

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

#pragma pack(pop)

// A String128 takes 128 two-byte units, or 256 bytes, so UnitInfo is 4 + 4 + 256 + 4 = 268 with no
// padding.
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);

struct IUnitInfo : FUnknown {
    static constexpr Uid iid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    virtual int32 PLUGIN_API getUnitCount() = 0;
    virtual tresult PLUGIN_API getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 PLUGIN_API getProgramListCount() = 0;
    virtual tresult PLUGIN_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    // As a parameter, String128 decays to a pointer into the caller's storage, so sizeof(name)
    // would not give the 256-byte capacity.
    virtual tresult PLUGIN_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult PLUGIN_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                              String128 attributeValue) = 0;
    virtual tresult PLUGIN_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult PLUGIN_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                   String128 name) = 0;
    virtual UnitID PLUGIN_API getSelectedUnit() = 0;
    virtual tresult PLUGIN_API selectUnit(UnitID unitId) = 0;
    virtual tresult PLUGIN_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                            UnitID& unitId) = 0;
    virtual tresult PLUGIN_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};

// Attribute ids of IUnitInfo::getProgramInfo.
inline constexpr CString kPlugTypeAttribute = "PlugType";
inline constexpr CString kMusicalCategoryAttribute = "MusicalCategory";

} // namespace tarvinole::plugin::vst3
