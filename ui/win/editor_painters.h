#pragma once

// The painters of one editor frame. paintEditor (the frame) reads the frame
// state once, then hands the same context to each region painter in a fixed
// order. Painters draw in design units (the target's transform scales them),
// recolour the frame's one brush for every shape, and change no state.

#include "ui/win/d2d_editor_wnd.h"

#include <cstdint>

namespace tarvinole::ui {

// What a frame reads before it draws.
struct PaintFrameState {
    int32_t routingMode = 2;
    int32_t circuit = 0;
    bool levelMatchOn = true;
    bool zeroLatencyOn = false;
    bool bypassOn = false;
    bool freezeOn = false;
    int32_t envelopeTarget = 0;
    int32_t lfoWave = 0;
    int32_t lfoTarget = 0;
    int32_t preDelaySync = 0;
    bool undoAvailable = false;
    bool redoAvailable = false;
    bool abSlotBActive = false;
    bool mixLockOn = false;
    bool modified = false;
    int32_t presetIndex = 0;
    bool favourite = false;
    bool hoverHintsOn = true;
    int32_t language = 0;
    float accent[3] = {1.0f, 1.0f, 1.0f};
};

struct PaintContext {
    D2DEditorWnd& editor;
    ID2D1RenderTarget* target;
    ID2D1SolidColorBrush* brush;
    ID2D1Bitmap* backgroundBitmap;
    ID2D1Bitmap* knobBitmap;
    ID2D1Bitmap* logoBitmap;
    bool offscreen;
    PaintFrameState state;
};

// One complete frame; the caller has begun drawing and ends it afterwards.
void paintEditor(D2DEditorWnd& editor, ID2D1RenderTarget* target, ID2D1Bitmap* backgroundBitmap,
                 ID2D1Bitmap* knobBitmap, ID2D1Bitmap* logoBitmap, float offsetX, float offsetY, float pixelWidth,
                 float pixelHeight, bool offscreen);

// Regions, in the order the frame draws them.
void paintTopStripAndTabs(PaintContext& context);
void paintTankView(PaintContext& context);
void paintMetersAndScopes(PaintContext& context);
void paintKnobs(PaintContext& context);
void paintControlsAndStatus(PaintContext& context); // sync button, grids, status line, readout, grip
void paintPresetBrowser(PaintContext& context);
// The first open menu (zoom, language, help); false when none is open.
bool paintOpenMenu(PaintContext& context);
void paintHoverCard(PaintContext& context);

// Widgets several regions share. Colours are straight RGB in 0..1.
void drawButton(PaintContext& context, float x, float y, float w, float h, const wchar_t* caption, bool active,
                const float baseColour[3], float opacity);
void drawHelpButton(PaintContext& context, const D2D1_RECT_F& rect, bool hintsOn, bool menuOpen);
void drawLanguageButton(PaintContext& context, const D2D1_RECT_F& rect, int32_t language, bool menuOpen);
void drawSaveButton(PaintContext& context, const D2D1_RECT_F& rect, bool lit);
void drawUndoRedoButton(PaintContext& context, float x, float y, float w, float h, bool isRedo, bool enabled);

} // namespace tarvinole::ui
