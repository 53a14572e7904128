#pragma once

// The editor's three pictures, built into every deliverable so that no file
// has to lie beside a plug-in.

#include <cstddef>
#include <cstdint>

namespace tarvinole::ui {

struct EmbeddedPicture {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The chassis background, a 1620 x 1080 PNG.
EmbeddedPicture backgroundPicture();
// The knob cap (128 x 128) and the logo (64 x 64): rows of premultiplied
// R, G, B, A bytes.
EmbeddedPicture knobPicture();
EmbeddedPicture logoPicture();

} // namespace tarvinole::ui
