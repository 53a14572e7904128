// The gui extension: the shared editor embedded in a host window, its size
// rules, and the editor's edits on their way to the host. Everything here runs
// on the host's main thread, the thread that owns the editor window.

#include "clap/tarvinole_clap_plugin.h"

#include "plugin/plugin_tail.h"
#include "ui/editor_layout.h"
#include "ui/editor_size.h"
#include "ui/win/editor_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarvinole::ui {
// Each deliverable registers the editor window under a name of its own.
const wchar_t* const kEditorWindowClassName = L"KestrivauneD2DEditorWnd_CLAPPRO";
} // namespace tarvinole::ui

namespace tarvinole::clap {
namespace {

bool isEmbeddedWin32(const char* api, bool isFloating) {
    return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_WIN32) == 0 && !isFloating;
}

int32_t toPixels(uint32_t size) {
    return static_cast<int32_t>(std::min<uint32_t>(size, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
}

void requestFlush(const TarvinoleClapPlugin& self) {
    if (self.hostParams != nullptr && self.hostParams->request_flush != nullptr)
        self.hostParams->request_flush(self.host);
}

void rescanValues(const TarvinoleClapPlugin& self) {
    if (self.hostParams != nullptr && self.hostParams->rescan != nullptr)
        self.hostParams->rescan(self.host, CLAP_PARAM_RESCAN_VALUES);
}

void requestRestart(const TarvinoleClapPlugin& self) {
    if (self.host->request_restart != nullptr)
        self.host->request_restart(self.host);
}

// Asks the host for a new editor size; a host without the gui extension
// cannot grant it.
bool askHostForSize(const TarvinoleClapPlugin& self, int32_t width, int32_t height) {
    return self.hostGui != nullptr && self.hostGui->request_resize != nullptr &&
           self.hostGui->request_resize(self.host, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// The size the editor window shows now: the host sized it, the editor only
// asks for a change.
bool shownEditorSize(ui::EditorHandle* editor, int32_t& width, int32_t& height) {
    RECT client{};
    const HWND window = ui::editorGetHwnd(editor);
    if (window == nullptr || !GetClientRect(window, &client))
        return false;
    width = client.right - client.left;
    height = client.bottom - client.top;
    return true;
}

// ---- The editor's callbacks routed through the host ----

void clapBeginParamEdit(TarvinoleClapPlugin& self, uint32_t id) {
    self.instance.pushUndoSnapshot();
    self.editorEvents.push(CLAP_EVENT_PARAM_GESTURE_BEGIN, id, 0.0);
    requestFlush(self);
}

void clapSetParam(TarvinoleClapPlugin& self, uint32_t id, double plain) {
    if (id >= static_cast<uint32_t>(plugin::kParamCount))
        return;
    const uint32_t latencyBefore = plugin::reportedLatencySamples(self.instance);
    self.instance.setParam(id, plain);
    // The host gets the value as stored, that is clamped.
    self.editorEvents.push(CLAP_EVENT_PARAM_VALUE, id, self.instance.param(id));
    requestFlush(self);
    if (id == static_cast<uint32_t>(plugin::kParamZeroLatency) &&
        plugin::reportedLatencySamples(self.instance) != latencyBefore)
        requestRestart(self);
    noteTailChange(self);
}

void clapEndParamEdit(TarvinoleClapPlugin& self, uint32_t id) {
    self.editorEvents.push(CLAP_EVENT_PARAM_GESTURE_END, id, 0.0);
    requestFlush(self);
}

// Undo, redo and A/B may switch Zero-Latency Live as well.
void clapAllParamsChanged(TarvinoleClapPlugin& self) {
    rescanValues(self);
    if (static_cast<int32_t>(plugin::reportedLatencySamples(self.instance)) != self.lastReportedLatency)
        requestRestart(self);
    noteTailChange(self);
}

void clapLoadFactoryPreset(TarvinoleClapPlugin& self, int index) {
    const uint32_t latencyBefore = plugin::reportedLatencySamples(self.instance);
    self.instance.loadFactoryPreset(index, true);
    rescanValues(self);
    if (plugin::reportedLatencySamples(self.instance) != latencyBefore)
        requestRestart(self);
    noteTailChange(self);
}

// The editor has already stored its new zoom; when the host refuses, the
// editor is fitted back to the size it shows, and the zoom with it. A host
// that agrees calls set_size.
void clapRequestResize(TarvinoleClapPlugin& self, int width, int height) {
    int32_t shownWidth = 0;
    int32_t shownHeight = 0;
    const bool shown = shownEditorSize(self.editor, shownWidth, shownHeight);
    if (!askHostForSize(self, width, height) && shown)
        ui::editorSetSize(self.editor, shownWidth, shownHeight);
}

ui::EditorHostCallbacks makeCallbacks(TarvinoleClapPlugin& self) {
    TarvinoleClapPlugin* const p = &self;
    ui::EditorHostCallbacks callbacks = ui::makeDefaultCallbacks(self.instance);
    callbacks.beginParamEdit = [p](uint32_t id) { clapBeginParamEdit(*p, id); };
    callbacks.setParam = [p](uint32_t id, double plain) { clapSetParam(*p, id, plain); };
    callbacks.endParamEdit = [p](uint32_t id) { clapEndParamEdit(*p, id); };
    callbacks.allParamsChanged = [p] { clapAllParamsChanged(*p); };
    callbacks.loadFactoryPreset = [p](int index) { clapLoadFactoryPreset(*p, index); };
    callbacks.requestResize = [p](int width, int height, float) { clapRequestResize(*p, width, height); };
    return callbacks;
}

// ---- The gui extension ----

bool guiIsApiSupported(const clap_plugin_t*, const char* api, bool isFloating) {
    return isEmbeddedWin32(api, isFloating);
}

bool guiGetPreferredApi(const clap_plugin_t*, const char** api, bool* isFloating) {
    if (api == nullptr || isFloating == nullptr)
        return false;
    *api = CLAP_WINDOW_API_WIN32;
    *isFloating = false;
    return true;
}

// Until the editor has a window, the system's DPI is the best guess of the
// monitor it will appear on.
bool guiCreate(const clap_plugin_t* plugin, const char* api, bool isFloating) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || !isEmbeddedWin32(api, isFloating))
        return false;
    if (self->editor != nullptr)
        return true;
    self->hostScaleSet = false;
    self->editor =
        ui::editorCreate(makeCallbacks(*self), self->instance.getUiScale(), ui::getWindowDpiScale(nullptr));
    return self->editor != nullptr;
}

void guiDestroy(const clap_plugin_t* plugin) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || self->editor == nullptr)
        return;
    ui::editorDestroy(self->editor);
    self->editor = nullptr;
    self->hostScaleSet = false;
}

bool guiSetScale(const clap_plugin_t* plugin, double scale) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || self->editor == nullptr)
        return false;
    self->hostScaleSet = true;
    ui::editorSetDpiScale(self->editor, ui::sanitiseDpiScale(static_cast<float>(scale)));
    return true;
}

bool guiGetSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || self->editor == nullptr || width == nullptr || height == nullptr)
        return false;
    int32_t w = 0;
    int32_t h = 0;
    ui::editorGetSize(self->editor, w, h);
    *width = static_cast<uint32_t>(std::max(w, 0));
    *height = static_cast<uint32_t>(std::max(h, 0));
    return true;
}

bool guiCanResize(const clap_plugin_t*) { return true; }

bool guiGetResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    if (hints == nullptr)
        return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = true;
    hints->aspect_ratio_width = static_cast<uint32_t>(ui::kDesignWidth);
    hints->aspect_ratio_height = static_cast<uint32_t>(ui::kDesignHeight);
    return true;
}

// The editor's sizing rule, without changing the editor.
bool guiAdjustSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || width == nullptr || height == nullptr)
        return false;
    const float s = ui::sanitiseDpiScale(self->editor != nullptr ? ui::editorGetDpiScale(self->editor) : 1.0f);
    float zoom = std::fma(static_cast<float>(*width), 0.00046296295f / s,
                          static_cast<float>(*height) * (0.00069444446f / s));
    if (!std::isfinite(zoom))
        zoom = 1.0f;
    zoom = std::clamp(zoom, ui::kMinZoom, ui::kMaxZoom);
    *width = static_cast<uint32_t>(std::lround(s * ui::kDesignWidth * zoom));
    *height = static_cast<uint32_t>(std::lround(s * ui::kDesignHeight * zoom));
    return true;
}

bool guiSetSize(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || self->editor == nullptr)
        return false;
    ui::editorSetSize(self->editor, toPixels(width), toPixels(height));
    return true;
}

// A host that never sets the scale gets the editor at its window's DPI; when
// that changes the size, the host is asked for the new one, and a refusal
// fits the editor back into the size the host laid out.
bool guiSetParent(const clap_plugin_t* plugin, const clap_window_t* window) {
    TarvinoleClapPlugin* self = fromClap(plugin);
    if (self == nullptr || self->editor == nullptr || window == nullptr || window->win32 == nullptr)
        return false;
    const HWND parent = static_cast<HWND>(window->win32);
    int32_t laidOutWidth = 0;
    int32_t laidOutHeight = 0;
    ui::editorGetSize(self->editor, laidOutWidth, laidOutHeight);
    if (!self->hostScaleSet) {
        const float windowScale = ui::getWindowDpiScale(parent);
        if (windowScale != ui::editorGetDpiScale(self->editor))
            ui::editorSetDpiScale(self->editor, windowScale);
    }
    if (!ui::editorAttach(self->editor, parent))
        return false;
    int32_t width = 0;
    int32_t height = 0;
    ui::editorGetSize(self->editor, width, height);
    if ((width != laidOutWidth || height != laidOutHeight) && !askHostForSize(*self, width, height))
        ui::editorSetSize(self->editor, laidOutWidth, laidOutHeight);
    return true;
}

bool guiSetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }

void guiSuggestTitle(const clap_plugin_t*, const char*) {}

bool guiShow(const clap_plugin_t*) { return true; }

bool guiHide(const clap_plugin_t*) { return true; }

} // namespace

const clap_plugin_gui_t kGuiExtension = {
    guiIsApiSupported, guiGetPreferredApi, guiCreate,      guiDestroy,      guiSetScale,
    guiGetSize,        guiCanResize,       guiGetResizeHints, guiAdjustSize, guiSetSize,
    guiSetParent,      guiSetTransient,    guiSuggestTitle, guiShow,         guiHide,
};

} // namespace tarvinole::clap
