/*
 * Declares the binary contract for parameters and the editor window, in both directions between
 * plug-in and host. The host reads parameters and obtains a view through IEditController, then
 * embeds and sizes that view through IPlugView. Calls going back to the host use IComponentHandler
 * for edits and restarts, and IPlugFrame for size requests. Parameter values cross in normalised
 * form, and the controller converts them to and from plain values and text.
 */
#pragma once

// The edit controller face, the host's component handler and the editor view.

#include "vst3/vst3_base.h"
#include "vst3/vst3_processor_abi.h"

namespace tarvinole::plugin::vst3 {

using UnitID = int32;

#pragma pack(push, 8)

// Describes one parameter to the host. By the VST 3 convention a stepCount of 0 means continuous,
// 1 a switch, and n gives n + 1 states, so 3 steps make four choices.
struct ParameterInfo {
    // Each flag is one bit of the flags field and they combine with a bitwise or: an automatable
    // list is 1 + 8 = 9. The values jump from bit 4 to bit 15, so they can't be renumbered in
    // sequence.
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Holds edges, not a size: the width is right - left and the height is bottom - top, so {10, 20,
// 1090, 740} is 1080 by 720.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

#pragma pack(pop)

// Three 256-byte strings after the 4-byte id put stepCount at 772. The 8-byte default value then
// falls on 776, a multiple of 8, so no padding is needed.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4
              && offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516
              && offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776
              && offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ViewRect) == 16);

// Flags of IComponentHandler::restartComponent.
enum RestartFlags : int32 {
    // One restart call can report several changes: kIoChanged with kLatencyChanged is 2 + 8 = 10.
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
};

// An edit gesture is beginEdit, any number of performEdit calls, then endEdit, with the same id
// throughout. The host relies on the pairing to group the changes when it records automation.
struct IComponentHandler : FUnknown {
    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    virtual tresult PLUGIN_API beginEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult PLUGIN_API endEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API restartComponent(int32 flags) = 0;
};

// The frame and the view name each other in their methods, so one must be declared ahead.
struct IPlugView;

struct IPlugFrame : FUnknown {
    static constexpr Uid iid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    // The host may call the view's onSize before this returns, so the caller must be ready for
    // re-entry.
    virtual tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

struct IPlugView : FUnknown {
    static constexpr Uid iid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult PLUGIN_API isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult PLUGIN_API attached(void* parent, FIDString type) = 0;
    virtual tresult PLUGIN_API removed() = 0;
    virtual tresult PLUGIN_API onWheel(float distance) = 0;
    virtual tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult PLUGIN_API getSize(ViewRect* size) = 0;
    virtual tresult PLUGIN_API onSize(ViewRect* newSize) = 0;
    virtual tresult PLUGIN_API onFocus(TBool state) = 0;
    virtual tresult PLUGIN_API setFrame(IPlugFrame* frame) = 0;
    virtual tresult PLUGIN_API canResize() = 0;
    virtual tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) = 0;
};

// The one platform type this plug-in's view embeds in.
inline constexpr const char8* kPlatformTypeHWND = "HWND";

struct IPlugViewContentScaleSupport : FUnknown {
    using ScaleFactor = float;
    static constexpr Uid iid = makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
    virtual tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) = 0;
};

// Interfaces carry nothing but their table pointer, so a face is one pointer wide.
static_assert(sizeof(IPlugFrame) == sizeof(void*) && sizeof(IPlugView) == sizeof(void*)
              && sizeof(IPlugViewContentScaleSupport) == sizeof(void*));
static_assert(sizeof(IPlugViewContentScaleSupport::ScaleFactor) == 4);

// Component state and controller state are separate streams: setComponentState receives what the
// component saved, setState what the controller saved. A class deriving from both this and
// IComponent overrides the two setState and getState pairs with a single body each, as their
// signatures match.
struct IEditController : IPluginBase {
    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    virtual tresult PLUGIN_API setComponentState(IBStream* state) = 0;
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;
    virtual int32 PLUGIN_API getParameterCount() = 0;
    virtual tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // An array parameter decays to a pointer, so the compiler doesn't check the size. The
    // implementation must keep the text and its terminator within 128 characters.
    virtual tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue PLUGIN_API getParamNormalized(ParamID id) = 0;
    virtual tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* PLUGIN_API createView(FIDString name) = 0;
};

} // namespace tarvinole::plugin::vst3
