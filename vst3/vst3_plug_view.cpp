/*
 * Embeds the shared editor in a host window and keeps three sizes in step: the view's, the
 * editor's and the one the host grants. Attaching creates the editor, and removal, a failed attach
 * or destruction of the view tears it down. A size change may start with the host through onSize
 * or with the view through askHostForSize, where resizeGuard_ stops one request from starting
 * another. Edits made in the editor arrive through callbacks, change the plug-in instance and are
 * then reported to the host's component handler.
 */
#include "vst3/vst3_plug_view.h"

#include "plugin/param_table.h"
#include "plugin/plugin_tail.h"
#include "ui/editor_layout.h"
#include "ui/editor_size.h"
#include "ui/win/editor_api.h"
#include "vst3/vst3_component.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tarvinole::ui {
// Each deliverable registers the editor window under a name of its own.
const wchar_t* const kEditorWindowClassName = L"KestrivauneD2DEditorWnd_VST3PRO";
} // namespace tarvinole::ui

namespace tarvinole::plugin {

using namespace vst3;

namespace {

// A content scale above this is a high-DPI monitor the host did not announce.
constexpr float kUnannouncedDpiThreshold = 1.01f;

// lround takes halves away from zero, so 2.5 becomes 3.
int32 roundToPixels(float value) { return static_cast<int32>(std::lround(value)); }

} // namespace

TarvinoleVst3PlugView* TarvinoleVst3PlugView::create(TarvinoleVst3Component& component)
{
    return new (std::nothrow) TarvinoleVst3PlugView(component);
}

// The first size comes from the stored zoom alone: the monitor is unknown
// until the view is attached.
TarvinoleVst3PlugView::TarvinoleVst3PlugView(TarvinoleVst3Component& component) : component_(&component)
{
    // The view may outlive the host's own hold on the component, so it takes a reference here and
    // gives it back in the destructor.
    component_->addRef();
    const float zoom = component_->pluginInstance().getUiScale();
    const float roundedWidth = std::round(ui::kDesignWidth * zoom);
    const float roundedHeight = std::round(ui::kDesignHeight * zoom);
    // Averages the width and height ratios after rounding to whole pixels. With a design of 1080
    // by 720 and a zoom of 1.25, the rounded size is 1350 by 900, and 0.625 + 0.625 gives 1.25.
    float fit = std::fma(roundedWidth, 1.0f / (2.0f * ui::kDesignWidth), roundedHeight / (2.0f * ui::kDesignHeight));
    // Must come before the clamp: clamp passes NaN through, and converting NaN to pixels has no
    // defined result.
    if (!std::isfinite(fit))
        fit = 1.0f;
    fit = std::clamp(fit, ui::kMinZoom, ui::kMaxZoom);
    width_ = roundToPixels(ui::kDesignWidth * fit);
    height_ = roundToPixels(ui::kDesignHeight * fit);
}

TarvinoleVst3PlugView::~TarvinoleVst3PlugView()
{
    // The editor goes first, because its callbacks hold this view and reach the plug-in through
    // component_.
    destroyEditor();
    component_->release();
}

void TarvinoleVst3PlugView::destroyEditor()
{
    // Makes repeated calls harmless, such as removed followed by the destructor.
    if (editor_ == nullptr)
        return;
    ui::editorDestroy(editor_);
    editor_ = nullptr;
}

// ---- FUnknown ----

tresult PLUGIN_API TarvinoleVst3PlugView::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // The two base interfaces have separate table pointers, so each cast may yield a different
    // address. FUnknown is always answered with the IPlugView face, which keeps the object's
    // identity the same for each query.
    void* face = nullptr;
    if (uidEquals(iid, FUnknown::iid) || uidEquals(iid, IPlugView::iid))
        face = static_cast<IPlugView*>(this);
    else if (uidEquals(iid, IPlugViewContentScaleSupport::iid))
        face = static_cast<IPlugViewContentScaleSupport*>(this);
    *obj = face;
    if (face == nullptr)
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API TarvinoleVst3PlugView::addRef()
{
    return static_cast<uint32>(refCount_.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 PLUGIN_API TarvinoleVst3PlugView::release()
{
    // Acquire-release order makes the other threads' earlier work visible to the thread that
    // deletes. The count is kept in a local because no member may be read after the delete.
    const int32 count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return static_cast<uint32>(count);
}

// ---- IPlugView ----

tresult PLUGIN_API TarvinoleVst3PlugView::isPlatformTypeSupported(FIDString type)
{
    return type != nullptr && std::strcmp(type, kPlatformTypeHWND) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API TarvinoleVst3PlugView::attached(void* parent, FIDString type)
{
    if (parent == nullptr || type == nullptr || std::strcmp(type, kPlatformTypeHWND) != 0 || component_ == nullptr)
        return kInvalidArgument;
    // A second attach without removed replaces the old editor instead of leaking it.
    destroyEditor();
    const HWND window = static_cast<HWND>(parent);
    // A scale announced by the host takes precedence over the one measured from the window.
    if (!hostScaleSet_)
        dpiScale_ = ui::getWindowDpiScale(window);
    // Keeps the size the host last knew, for the failure path and for the size request further
    // down.
    const int32 oldWidth = width_;
    const int32 oldHeight = height_;
    editor_ = ui::editorCreate(makeCallbacks(), component_->pluginInstance().getUiScale(), dpiScale_);
    if (editor_ == nullptr)
        return kOutOfMemory;
    ui::editorGetSize(editor_, width_, height_);
    // A host told of a failure does not call removed, so nothing is left behind.
    if (!ui::editorAttach(editor_, window)) {
        destroyEditor();
        width_ = oldWidth;
        height_ = oldHeight;
        return kResultFalse;
    }
    // The host laid out its window for a size without the DPI factor, so it has to be asked for
    // the larger one. At a scale of 1.5, a view of 1080 by 720 would ask for 1620 by 1080.
    if (!hostScaleSet_ && dpiScale_ > kUnannouncedDpiThreshold && frame_ != nullptr && !resizeGuard_) {
        const int32 wantedWidth = width_;
        const int32 wantedHeight = height_;
        // The old size goes back first, because askHostForSize falls back to width_ and height_
        // when the host refuses.
        width_ = oldWidth;
        height_ = oldHeight;
        askHostForSize(wantedWidth, wantedHeight);
    }
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3PlugView::removed()
{
    destroyEditor();
    return kResultOk;
}

// The editor's own child window receives wheel and keys.
tresult PLUGIN_API TarvinoleVst3PlugView::onWheel(float) { return kResultFalse; }

tresult PLUGIN_API TarvinoleVst3PlugView::onKeyDown(char16, int16, int16) { return kResultFalse; }

tresult PLUGIN_API TarvinoleVst3PlugView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult PLUGIN_API TarvinoleVst3PlugView::getSize(ViewRect* size)
{
    if (size == nullptr)
        return kInvalidArgument;
    *size = ViewRect{0, 0, width_, height_};
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3PlugView::onSize(ViewRect* newSize)
{
    if (newSize == nullptr)
        return kInvalidArgument;
    // Only the extent of the rectangle counts, not its position. The result may differ from what
    // the host passed, and getSize then reports the adjusted size.
    const ui::EditorSize size =
        ui::computeEditorSize(newSize->right - newSize->left, newSize->bottom - newSize->top, dpiScale_);
    width_ = size.width;
    height_ = size.height;
    // Tells askHostForSize that the host has already settled the size, so it must not overwrite it
    // with the requested one.
    if (resizeGuard_)
        sizedDuringRequest_ = true;
    if (editor_ != nullptr)
        ui::editorSetSize(editor_, width_, height_);
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3PlugView::onFocus(TBool) { return kResultOk; }

tresult PLUGIN_API TarvinoleVst3PlugView::setFrame(IPlugFrame* frame)
{
    // Stored without a reference; a null frame turns later size requests into refusals.
    frame_ = frame;
    return kResultOk;
}

tresult PLUGIN_API TarvinoleVst3PlugView::canResize() { return kResultTrue; }

tresult PLUGIN_API TarvinoleVst3PlugView::checkSizeConstraint(ViewRect* rect)
{
    if (rect == nullptr)
        return kInvalidArgument;
    const ui::EditorSize size = ui::computeEditorSize(rect->right - rect->left, rect->bottom - rect->top, dpiScale_);
    // Keeps the top left corner and moves the other two edges. With left 10, top 20 and an allowed
    // size of 1080 by 720, right becomes 1090 and bottom 740. The view's own size is left alone.
    rect->right = rect->left + size.width;
    rect->bottom = rect->top + size.height;
    return kResultOk;
}

// ---- IPlugViewContentScaleSupport ----

tresult PLUGIN_API TarvinoleVst3PlugView::setContentScaleFactor(ScaleFactor factor)
{
    // Stays set for the life of the view, so later attaches no longer measure the monitor.
    hostScaleSet_ = true;
    dpiScale_ = ui::sanitiseDpiScale(factor);
    const ui::EditorSize size = ui::editorSizeForZoom(component_->pluginInstance().getUiScale(), dpiScale_);
    const int32 oldWidth = width_;
    const int32 oldHeight = height_;
    width_ = size.width;
    height_ = size.height;
    if (editor_ != nullptr) {
        ui::editorSetDpiScale(editor_, dpiScale_);
        ui::editorSetSize(editor_, width_, height_);
    }
    // Without a frame the new size simply stands. With one, the old size is restored so that a
    // refusal can return to it, although the editor has already been drawn to the new scale.
    if (frame_ != nullptr && !resizeGuard_) {
        width_ = oldWidth;
        height_ = oldHeight;
        askHostForSize(size.width, size.height);
    }
    return kResultOk;
}

// ---- Size requests ----

bool TarvinoleVst3PlugView::askHostForSize(int32 width, int32 height)
{
    // A request made while the host is still inside resizeView is dropped, which prevents endless
    // recursion.
    if (resizeGuard_)
        return false;
    bool granted = false;
    if (frame_ != nullptr) {
        resizeGuard_ = true;
        sizedDuringRequest_ = false;
        ViewRect wanted{0, 0, width, height};
        // Only kResultOk counts as a grant. The host may call onSize during this call, which
        // changes width_, height_ and sizedDuringRequest_.
        granted = frame_->resizeView(this, &wanted) == kResultOk;
        resizeGuard_ = false;
    }
    if (!granted) {
        // Uses the members and not the requested size, so the editor returns to what the view
        // currently reports.
        fitEditorTo(width_, height_);
        return false;
    }
    // A host that answered with onSize has set the size it chose.
    if (!sizedDuringRequest_) {
        width_ = width;
        height_ = height;
        fitEditorTo(width_, height_);
    }
    return true;
}

void TarvinoleVst3PlugView::fitEditorTo(int32 width, int32 height)
{
    if (editor_ != nullptr)
        ui::editorSetSize(editor_, width, height);
}

// ---- Editor callbacks ----

ui::EditorHostCallbacks TarvinoleVst3PlugView::makeCallbacks()
{
    // Starts from the defaults and replaces only the callbacks that must reach the host. The
    // lambdas capture this, so the editor must not outlive the view.
    ui::EditorHostCallbacks callbacks = ui::makeDefaultCallbacks(component_->pluginInstance());
    callbacks.beginParamEdit = [this](uint32_t id) { vst3BeginParamEdit(id); };
    callbacks.setParam = [this](uint32_t id, double plain) { vst3SetParam(id, plain); };
    callbacks.endParamEdit = [this](uint32_t id) { vst3EndParamEdit(id); };
    callbacks.allParamsChanged = [this] { vst3AllParamsChanged(); };
    callbacks.loadFactoryPreset = [this](int index) { vst3LoadFactoryPreset(index); };
    callbacks.requestResize = [this](int width, int height, float) { vst3RequestResize(width, height); };
    return callbacks;
}

void TarvinoleVst3PlugView::vst3BeginParamEdit(uint32_t id)
{
    // The snapshot is taken before the gesture changes a value, and also when no handler is set,
    // so undo doesn't depend on the host.
    component_->pluginInstance().pushUndoSnapshot();
    if (IComponentHandler* handler = component_->componentHandler())
        handler->beginEdit(id);
}

// The stored value is the plain value converted to the host's normalised
// value and back, so the host and the sound agree on it exactly.
void TarvinoleVst3PlugView::vst3SetParam(uint32_t id, double plain)
{
    // The check comes before the cast to a signed row, so a huge id can't turn into a negative
    // index.
    if (id >= static_cast<uint32_t>(kParamCount))
        return;
    const auto row = static_cast<int32_t>(id);
    const double normalized = paramToNormalized(row, plain);
    component_->pluginInstance().setParam(id, denormalizeParam(row, normalized));
    if (IComponentHandler* handler = component_->componentHandler())
        handler->performEdit(id, normalized);
    // Runs after the new value is stored, since the comparison needs the latency that follows from
    // it.
    if (id == static_cast<uint32_t>(kParamZeroLatency))
        component_->announceLatencyIfChanged(kLatencyChanged);
}

void TarvinoleVst3PlugView::vst3EndParamEdit(uint32_t id)
{
    if (IComponentHandler* handler = component_->componentHandler())
        handler->endEdit(id);
}

// Undo, redo and A/B may switch Zero-Latency Live as well.
void TarvinoleVst3PlugView::vst3AllParamsChanged()
{
    // Many values may have changed at once, so all are sent instead of one performEdit per known
    // id.
    component_->pushAllParamsToHost();
    component_->announceLatencyIfChanged(kLatencyChanged);
}

void TarvinoleVst3PlugView::vst3LoadFactoryPreset(int index)
{
    // The order matters: the preset is loaded, the program value is brought into line with it, and
    // only then do the parameters go to the host. Latency is checked last, when the new values are
    // in place.
    component_->pluginInstance().loadFactoryPreset(index, true);
    component_->syncProgramValueToPreset();
    component_->pushAllParamsToHost();
    component_->announceLatencyIfChanged(kLatencyChanged);
}

// The editor has already stored its new zoom; a refused request puts it back.
void TarvinoleVst3PlugView::vst3RequestResize(int width, int height)
{
    // Resizing the editor from onSize may trigger this callback again; during a request of the
    // view's own it is ignored.
    if (resizeGuard_)
        return;
    askHostForSize(width, height);
}

} // namespace tarvinole::plugin
