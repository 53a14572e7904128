/*
 * Compares crc32 with known checksums of short texts, then with high bytes and a null pointer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/crc32.h"

namespace tarvinole::plugin {
namespace {

struct CrcCase {
    const char* text;
    uint32_t expected;
};

TEST(Crc32, MatchesZlibCheckValues)
{
    const CrcCase cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    // strlen leaves the terminating NUL out of the checksum.
    for (const CrcCase& c : cases)
        EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.expected) << c.text;
}

TEST(Crc32, HighBytesAndMissingInput)
{
    const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(crc32(ones, sizeof ones), 0xFFFFFFFFu);
    // A null pointer must give 0 whatever the length says, without reading the 10 bytes.
    EXPECT_EQ(crc32(nullptr, 10), 0u);
}

} // namespace
} // namespace tarvinole::plugin
