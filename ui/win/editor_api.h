#pragma once

// The editor as the front ends see it: an opaque handle and free functions.
// Everything runs on the thread that owns the editor window, except
// editorDetach and editorDestroy, which a host may call from any thread.

#include "ui/editor_host_callbacks.h"
#include "ui/editor_size.h"

#include <cstdint>

#include <windows.h>

struct ID2D1RenderTarget;

namespace tarvinole::ui {

class D2DEditorWnd;

// A small owned box around one editor; every function does nothing (and
// returns its neutral value) when the box holds none.
struct EditorHandle {
    D2DEditorWnd* editor = nullptr;
};

struct EditorRenderMetrics {
    float dpiX = 96.0f;
    float dpiY = 96.0f;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
};

EditorHandle* editorCreate(const EditorHostCallbacks& callbacks, float zoom, float dpiScale);
bool editorAttach(EditorHandle* handle, HWND parent);
void editorDetach(EditorHandle* handle);
void editorDestroy(EditorHandle* handle);
void editorSetDpiScale(EditorHandle* handle, float dpiScale);
void editorSetSize(EditorHandle* handle, int32_t width, int32_t height);
void editorInvalidate(EditorHandle* handle);
HWND editorGetHwnd(EditorHandle* handle);
float editorGetZoom(EditorHandle* handle);
bool editorGetRenderMetrics(EditorHandle* handle, EditorRenderMetrics& metrics);
// Current pixel size; 1080 x 720 when the box holds no editor.
void editorGetSize(EditorHandle* handle, int32_t& width, int32_t& height);
// 1.0 when the box holds no editor.
float editorGetDpiScale(EditorHandle* handle);
// Paints the editor onto any render target (screenshots); the caller has begun drawing.
void editorRenderTo(EditorHandle* handle, ID2D1RenderTarget* target, float offsetX, float offsetY, float width,
                    float height);

float getWindowDpiScale(HWND window);

// Each deliverable defines its own editor window class name, so that two
// deliverables loaded in one host process never share a window procedure.
extern const wchar_t* const kEditorWindowClassName;

} // namespace tarvinole::ui
