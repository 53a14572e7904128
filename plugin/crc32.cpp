#include "plugin/crc32.h"

namespace tarvinole::plugin {

namespace {
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
}

// Bit by bit on purpose: records are a few hundred bytes, a table buys nothing.
uint32_t crc32(const uint8_t* bytes, size_t length)
{
    if (bytes == nullptr)
        return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
    }
    return ~crc;
}

} // namespace tarvinole::plugin
