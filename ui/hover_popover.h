#pragma once

#include "ui/editor_host_callbacks.h"
#include "ui/editor_layout.h"
#include "ui/ui_language.h"

#include <cstdint>
#include <string>

namespace tarvinole::dsp {
struct MetalVisualTelemetry;
}

// The hover help card: which control lies under the mouse and what its card
// says. Built afresh at every paint that shows it; UI thread only.
namespace tarvinole::ui {

struct HoverPopover {
    uint8_t visible = 0;
    uint8_t warm = 0;    // 1 the warm border colour, 0 the cool one
    UiRect anchor;       // the control the card describes, in design units
    std::string title;   // UTF-8
    std::string value;   // short value or badge
    std::string line1;   // body
    std::string line2;   // hint
};

// Fills a visible card from a group of four strings (title, badge, body,
// hint); a given value text takes the badge's place.
void fillPopover(HoverPopover& card, const UiRect& anchor, const char* const* group, bool warm,
                 const char* value = nullptr);

// The card for the design point (x, y) in the given language, or an empty card
// when no control lies there. Parameters are read through getParam (their
// defaults when it is unset).
HoverPopover buildHoverPopover(float x, float y, const EditorHostCallbacks& callbacks,
                               const dsp::MetalVisualTelemetry& telemetry, bool mixLockOn, UiLanguage language);

// The same in the current UI language.
HoverPopover buildHoverPopover(float x, float y, const EditorHostCallbacks& callbacks,
                               const dsp::MetalVisualTelemetry& telemetry, bool mixLockOn);

} // namespace tarvinole::ui
