#pragma once

// Fixed-size text fields of the host protocol. Every text this plug-in hands
// over is ASCII, so one byte becomes one 16-bit unit of the same value.

#include "vst3/vst3_base.h"

#include <cstddef>

namespace tarvinole::plugin::vst3 {

// Copies `text` into an 8-bit field of `size` bytes and zero-fills the rest;
// the last byte always stays zero.
inline void copyText8(char8* field, std::size_t size, const char* text)
{
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < size; ++i)
        field[i] = text[i];
    for (; i < size; ++i)
        field[i] = '\0';
}

// Widens `text` into a 16-bit field of `units` units, zero-filled after the
// copied characters (at most units - 1 of them).
inline void copyText16(char16* field, std::size_t units, const char* text)
{
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < units; ++i)
        field[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    for (; i < units; ++i)
        field[i] = 0;
}

inline void copyString128(String128 field, const char* text) { copyText16(field, 128, text); }

// Narrows a host text for parsing: units above 127 become '?', so such text
// fails to match rather than being misread; at most size - 1 units.
inline void narrowText(const char16* text, char* out, std::size_t size)
{
    std::size_t i = 0;
    for (; text != nullptr && text[i] != 0 && i + 1 < size; ++i)
        out[i] = text[i] < 128 ? static_cast<char>(text[i]) : '?';
    out[i] = '\0';
}

} // namespace tarvinole::plugin::vst3
