/*
 * Stores integers and floating-point values as bytes, least significant first, and reads them
 * back. The unsigned 32- and 64-bit functions do the shifting; the signed and floating-point ones
 * convert to or from the same bit pattern and pass it on. The caller must make sure that offset
 * plus the field's width stays inside the buffer.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Explicit little-endian field access for the stored records: every field is
// read or written byte by byte at its offset, whatever the host's byte order.
namespace tarvinole::plugin {

inline void writeU8(uint8_t* out, size_t offset, uint8_t value) { out[offset] = value; }

inline void writeU32(uint8_t* out, size_t offset, uint32_t value)
{
    // 0x11223344 is stored as 44 33 22 11: for i = 1 the shift leaves 0x112233 and the cast keeps
    // 0x33.
    for (size_t i = 0; i < 4; ++i)
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void writeI32(uint8_t* out, size_t offset, int32_t value)
{
    // The conversion is modulo 2^32, so -1 becomes four FF bytes.
    writeU32(out, offset, static_cast<uint32_t>(value));
}

inline void writeU64(uint8_t* out, size_t offset, uint64_t value)
{
    for (size_t i = 0; i < 8; ++i)
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void writeF32(uint8_t* out, size_t offset, float value)
{
    static_assert(sizeof(float) == 4, "IEEE-754 single precision expected");
    uint32_t bits = 0;
    // memcpy takes the bits unchanged and avoids the aliasing violation of a pointer cast.
    std::memcpy(&bits, &value, sizeof bits);
    writeU32(out, offset, bits);
}

inline void writeF64(uint8_t* out, size_t offset, double value)
{
    static_assert(sizeof(double) == 8, "IEEE-754 double precision expected");
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    writeU64(out, offset, bits);
}

inline uint8_t readU8(const uint8_t* in, size_t offset) { return in[offset]; }

inline uint32_t readU32(const uint8_t* in, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(in[offset + i]) << (8 * i);
    return value;
}

inline int32_t readI32(const uint8_t* in, size_t offset)
{
    return static_cast<int32_t>(readU32(in, offset));
}

inline uint64_t readU64(const uint8_t* in, size_t offset)
{
    uint64_t value = 0;
    // The cast must come before the shift, because a byte promotes only to int, which is too
    // narrow for shifts up to 56.
    for (size_t i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(in[offset + i]) << (8 * i);
    return value;
}

inline float readF32(const uint8_t* in, size_t offset)
{
    const uint32_t bits = readU32(in, offset);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double readF64(const uint8_t* in, size_t offset)
{
    const uint64_t bits = readU64(in, offset);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace tarvinole::plugin
