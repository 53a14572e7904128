/*
 * Hands out pictures as views straight into the module's read-only data, where the assembler has
 * placed each file's bytes between a start label and an end label. A getter pairs those two labels
 * with a fixed width and height; nothing is copied or decoded, so the bytes stay valid as long as
 * the module is loaded and must not be freed. Raw pictures pass a size check first, while the PNG
 * is handed out as it is.
 */
#include "ui/win/embedded_pictures.h"

// The assembler copies the files in at build time; KESTRIVAUNE_PICTURES_DIR
// is the folder that holds them.
#define KESTRIVAUNE_EMBED(symbol, file)                                                                    \
    asm(".section .rdata,\"dr\"\n"                                                                         \
        ".balign 16\n"                                                                                     \
        ".globl " #symbol "\n" #symbol ":\n"                                                               \
        ".incbin \"" KESTRIVAUNE_PICTURES_DIR "/" file "\"\n"                                              \
        ".globl " #symbol "_end\n" #symbol "_end:\n"                                                       \
        ".text\n")

// The symbol must match a declaration in the extern "C" block below. The macro ends by switching
// back to .text, so that code emitted after it does not land in the read-only data section.
KESTRIVAUNE_EMBED(kestrivaune_background_png, "editor_background.png");
KESTRIVAUNE_EMBED(kestrivaune_knob_rgba, "knob_cap.rgba");
KESTRIVAUNE_EMBED(kestrivaune_logo_rgba, "tube_logo.rgba");

extern "C" {
extern const uint8_t kestrivaune_background_png[];
extern const uint8_t kestrivaune_background_png_end[];
extern const uint8_t kestrivaune_knob_rgba[];
extern const uint8_t kestrivaune_knob_rgba_end[];
extern const uint8_t kestrivaune_logo_rgba[];
extern const uint8_t kestrivaune_logo_rgba_end[];
}

namespace tarvinole::ui {

namespace {

EmbeddedPicture picture(const uint8_t* begin, const uint8_t* end, int32_t width, int32_t height) {
    return EmbeddedPicture{begin, static_cast<size_t>(end - begin), width, height};
}

// A raw picture whose file does not hold exactly its pixels is not used.
EmbeddedPicture rawPicture(const uint8_t* begin, const uint8_t* end, int32_t width, int32_t height) {
    const EmbeddedPicture p = picture(begin, end, width, height);
    // 128 x 128 x 4 needs exactly 65536 bytes, and 64 x 64 x 4 needs 16384. On a mismatch the
    // caller gets null bytes and zero sizes.
    return p.size == static_cast<size_t>(width) * static_cast<size_t>(height) * 4 ? p : EmbeddedPicture{};
}

} // namespace

EmbeddedPicture backgroundPicture() {
    return picture(kestrivaune_background_png, kestrivaune_background_png_end, 1620, 1080);
}

EmbeddedPicture knobPicture() { return rawPicture(kestrivaune_knob_rgba, kestrivaune_knob_rgba_end, 128, 128); }

EmbeddedPicture logoPicture() { return rawPicture(kestrivaune_logo_rgba, kestrivaune_logo_rgba_end, 64, 64); }

} // namespace tarvinole::ui
