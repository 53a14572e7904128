#pragma once

#include "ui/editor_host_callbacks.h"
#include "vst3/vst3_controller_abi.h"

#include <atomic>

namespace tarvinole::ui {
struct EditorHandle;
}

namespace tarvinole::plugin {

class TarvinoleVst3Component;

// The shared editor as a VST 3 host embeds it: a child window of the host's
// window, the host's size negotiation and content scale, and the editor's
// edits routed to the component handler.
//
// Threads: every operation, every editor callback and every host call made
// from them runs on the host's UI thread, the thread that owns the editor
// window; only the reference count is atomic. The view holds one reference on
// its component and none on the host's frame, whose life the host guarantees
// while it is set.
class TarvinoleVst3PlugView final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport {
public:
    // A new view with one reference, sized from the stored zoom without any
    // DPI factor; nullptr when memory is short.
    static TarvinoleVst3PlugView* create(TarvinoleVst3Component& component);

    vst3::tresult PLUGIN_API queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 PLUGIN_API addRef() override;
    vst3::uint32 PLUGIN_API release() override;

    vst3::tresult PLUGIN_API isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult PLUGIN_API attached(void* parent, vst3::FIDString type) override;
    vst3::tresult PLUGIN_API removed() override;
    vst3::tresult PLUGIN_API onWheel(float distance) override;
    vst3::tresult PLUGIN_API onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult PLUGIN_API onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult PLUGIN_API getSize(vst3::ViewRect* size) override;
    vst3::tresult PLUGIN_API onSize(vst3::ViewRect* newSize) override;
    vst3::tresult PLUGIN_API onFocus(vst3::TBool state) override;
    vst3::tresult PLUGIN_API setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult PLUGIN_API canResize() override;
    vst3::tresult PLUGIN_API checkSizeConstraint(vst3::ViewRect* rect) override;

    vst3::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

private:
    explicit TarvinoleVst3PlugView(TarvinoleVst3Component& component);
    ~TarvinoleVst3PlugView();

    ui::EditorHostCallbacks makeCallbacks();
    void destroyEditor();
    // Asks the host's frame for a new size. When the host refuses (or there
    // is no frame to ask), the view keeps its old size and the editor is
    // fitted back to it, so the stored zoom matches what is on screen. False
    // when the size was not granted; nothing is asked while a request of the
    // view's own is under way.
    bool askHostForSize(vst3::int32 width, vst3::int32 height);
    void fitEditorTo(vst3::int32 width, vst3::int32 height);

    // The editor's callbacks routed through the host.
    void vst3BeginParamEdit(uint32_t id);
    void vst3SetParam(uint32_t id, double plain);
    void vst3EndParamEdit(uint32_t id);
    void vst3AllParamsChanged();
    void vst3LoadFactoryPreset(int index);
    void vst3RequestResize(int width, int height);

    std::atomic<vst3::int32> refCount_{1};
    TarvinoleVst3Component* component_ = nullptr;
    vst3::IPlugFrame* frame_ = nullptr;
    ui::EditorHandle* editor_ = nullptr;
    float dpiScale_ = 1.0f;
    bool hostScaleSet_ = false;
    vst3::int32 width_ = 1080;
    vst3::int32 height_ = 720;
    bool resizeGuard_ = false;
    // Set when the host answers a request of the view's own with onSize.
    bool sizedDuringRequest_ = false;
};

} // namespace tarvinole::plugin
