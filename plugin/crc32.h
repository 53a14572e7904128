#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvinole::plugin {

// Reflected CRC-32 (polynomial 0xEDB88320, zlib's checksum) that closes every
// stored record; 0 bytes give 0.
uint32_t crc32(const uint8_t* bytes, size_t length);

} // namespace tarvinole::plugin
