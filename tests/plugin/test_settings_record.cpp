/*
 * Pins down the binary settings record byte by byte, and what its reader does with damaged, older
 * and out-of-range input. Records are made with the real writer, then edited in place and given a
 * new CRC, because the reader refuses a wrong CRC before a changed field could be seen. Version
 * and buffer length together select a layout; the older ones are shorter cuts of the current one,
 * so their missing fields come from the defaults. A successful read still clamps or replaces bad
 * values, while a refused one leaves the outputs alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "plugin/crc32.h"
#include "plugin/little_endian.h"
#include "plugin/settings_record.h"
#include "tests/plugin/record_test_support.h"

namespace tarvinole::plugin {
namespace {

using dsp::EngineSettings;
using testing::distinctiveSettings;
using testing::sameSettings;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<uint8_t> recordOf(const EngineSettings& s, const TankPoints& p = {0.25, 0.75, 0.125, 0.875})
{
    std::vector<uint8_t> bytes(kSettingsRecordSize);
    // EXPECT and not ASSERT, since a failing ASSERT returns void and does not compile in a
    // function with a result.
    EXPECT_EQ(writeSettingsRecord(s, p.x1, p.y1, p.x2, p.y2, bytes.data(), bytes.size()), kSettingsRecordSize);
    return bytes;
}

void resealCrc(std::vector<uint8_t>& bytes)
{
    // The CRC fills the last four bytes and covers everything before them, so the vector must be
    // exactly one record long.
    const size_t crcAt = bytes.size() - 4;
    writeU32(bytes.data(), crcAt, crc32(bytes.data(), crcAt));
}

// An older layout: the current record cut short, its version and size set and
// its CRC moved to the new end.
std::vector<uint8_t> olderRecord(const EngineSettings& s, uint32_t version, size_t size)
{
    std::vector<uint8_t> bytes = recordOf(s);
    // Fields common to two layouts sit at the same offsets, so a cut is enough. At 144 bytes the
    // new CRC lands at 140, over what was the envelope attack.
    bytes.resize(size);
    writeU32(bytes.data(), 4, version);
    writeU32(bytes.data(), 8, static_cast<uint32_t>(size));
    resealCrc(bytes);
    return bytes;
}

// Assembles the bytes from the highest offset down, without the plugin's little-endian helpers, so
// that a byte-order mistake shared by writer and reader would still show.
double rawDouble(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | bytes[offset + static_cast<size_t>(i)];
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t rawInt(const std::vector<uint8_t>& bytes, size_t offset)
{
    // The top byte is widened to unsigned first: as a promoted int, a byte of 0x80 or more shifted
    // by 24 would reach the sign bit.
    return static_cast<int32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

TEST(SettingsRecord, RoundTripsEveryFieldBitForBit)
{
    const EngineSettings written = distinctiveSettings();
    const std::vector<uint8_t> bytes = recordOf(written);
    EngineSettings read;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(decodeSettingsRecord(bytes.data(), bytes.size(), read, x1, y1, x2, y2));
    EXPECT_TRUE(sameSettings(read, written));
    EXPECT_EQ(x1, 0.25);
    EXPECT_EQ(y1, 0.75);
    EXPECT_EQ(x2, 0.125);
    EXPECT_EQ(y2, 0.875);
}

TEST(SettingsRecord, FieldsSitAtTheirFixedOffsets)
{
    const EngineSettings s = distinctiveSettings();
    const std::vector<uint8_t> bytes = recordOf(s);
    EXPECT_EQ(std::memcmp(bytes.data(), "TVNQ", 4), 0);
    EXPECT_EQ(rawInt(bytes, 4), 0x00060000);
    EXPECT_EQ(rawInt(bytes, 8), 232);

    // These offsets are the stored format. Moving a field would make records already saved come
    // back wrong; the layouts so far have grown at the end, each with its own version and size.
    const struct {
        size_t offset;
        int32_t value;
    } ints[] = {{12, s.routingMode}, {16, s.circuit},  {164, s.envTarget},
                {176, s.lfoWave},    {188, s.lfoTarget}, {200, s.preDelaySync}};
    for (const auto& f : ints)
        EXPECT_EQ(rawInt(bytes, f.offset), f.value) << "offset " << f.offset;

    const struct {
        size_t offset;
        double value;
    } doubles[] = {{20, s.driveDb},      {28, s.iron},          {36, s.shimmer},    {44, s.decay},
                   {52, s.cutoffHz},     {60, s.resonance},     {68, s.morph},      {76, s.feedback},
                   {84, s.lowCutHz},     {92, s.mix},           {108, 0.25},        {116, 0.75},
                   {124, 0.125},         {132, 0.875},          {140, s.envAttackMs}, {148, s.envReleaseMs},
                   {156, s.envDepth},    {168, s.lfoRateHz},    {180, s.lfoDepth},  {192, s.preDelayMs},
                   {204, s.width},       {212, s.brightness},   {220, s.trimDb}};
    for (const auto& f : doubles)
        EXPECT_EQ(rawDouble(bytes, f.offset), f.value) << "offset " << f.offset;

    EXPECT_EQ(bytes[100], 0);  // level match off
    EXPECT_EQ(bytes[101], 1);  // zero latency on
    EXPECT_EQ(bytes[102], 1);  // freeze on
    for (size_t i = 103; i < 108; ++i)
        EXPECT_EQ(bytes[i], 0) << "reserved byte " << i;
    // The CRC covers bytes 0 to 227 and sits right after them, which makes 228 + 4 = 232 bytes.
    EXPECT_EQ(static_cast<uint32_t>(rawInt(bytes, 228)), crc32(bytes.data(), 228));
}

TEST(SettingsRecord, WritesAnyNonZeroSwitchAsOne)
{
    EngineSettings s;
    s.levelMatch = 7;
    s.zeroLatency = 0x80;
    s.freeze = 2;
    const std::vector<uint8_t> bytes = recordOf(s);
    EXPECT_EQ(bytes[100], 1);
    EXPECT_EQ(bytes[101], 1);
    EXPECT_EQ(bytes[102], 1);
}

TEST(SettingsRecord, WriterRefusesSmallOrMissingBuffers)
{
    // One byte short of a record. The 0xAB fill shows that a refused write leaves the buffer as it
    // was, instead of filling it as far as it goes.
    std::vector<uint8_t> small(231, 0xAB);
    EXPECT_EQ(writeSettingsRecord(EngineSettings{}, 0.5, 0.5, 0.5, 0.5, small.data(), small.size()), 0u);
    EXPECT_EQ(small, std::vector<uint8_t>(231, 0xAB));
    EXPECT_EQ(writeSettingsRecord(EngineSettings{}, 0.5, 0.5, 0.5, 0.5, nullptr, 232), 0u);
}

TEST(SettingsRecord, EverySingleBitFlipIsRefused)
{
    const std::vector<uint8_t> good = recordOf(distinctiveSettings());
    for (size_t byte = 0; byte < good.size(); ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            // Not resealed, so a flip is caught by the CRC at the latest, which detects every
            // single-bit error; flips within the stored CRC fail the comparison as well.
            std::vector<uint8_t> bad = good;
            bad[byte] ^= static_cast<uint8_t>(1u << bit);
            EngineSettings out;
            TankPoints points;
            // The version field alone may pick another layout; the CRC still guards it.
            EXPECT_FALSE(decodeSettingsRecord(bad.data(), bad.size(), out, points))
                << "byte " << byte << " bit " << bit;
        }
}

TEST(SettingsRecord, FailureLeavesOutputsUntouched)
{
    std::vector<uint8_t> bad = recordOf(distinctiveSettings());
    bad[50] ^= 1;
    EngineSettings out = distinctiveSettings();
    // Starting values that no decoded point can have, as points are clamped to between 0.05 and
    // 0.95.
    double x1 = -1, y1 = -2, x2 = -3, y2 = -4;
    EXPECT_FALSE(decodeSettingsRecord(bad.data(), bad.size(), out, x1, y1, x2, y2));
    EXPECT_TRUE(sameSettings(out, distinctiveSettings()));
    EXPECT_EQ(x1, -1);
    EXPECT_EQ(y1, -2);
    EXPECT_EQ(x2, -3);
    EXPECT_EQ(y2, -4);
}

TEST(SettingsRecord, RefusesShortWrongMagicAndSmallSizeField)
{
    EngineSettings out;
    TankPoints points;
    std::vector<uint8_t> bytes = recordOf(distinctiveSettings());
    // One byte less than the smallest layout, 144.
    EXPECT_FALSE(decodeSettingsRecord(bytes.data(), 143, out, points));
    EXPECT_FALSE(decodeSettingsRecord(nullptr, 232, out, points));

    std::vector<uint8_t> magic = bytes;
    magic[3] = 'R';
    // Resealed so that the magic is the sole thing wrong; otherwise the CRC would explain the
    // refusal.
    resealCrc(magic);
    EXPECT_FALSE(decodeSettingsRecord(magic.data(), magic.size(), out, points));

    // The size field is a lower bound and not an exact length: 231 is too small for this layout,
    // while 4096 passes although the buffer holds 232 bytes.
    const struct {
        uint32_t sizeField;
        bool accepted;
    } sizes[] = {{100, false}, {231, false}, {232, true}, {4096, true}};
    for (const auto& c : sizes) {
        std::vector<uint8_t> sized = recordOf(distinctiveSettings());
        writeU32(sized.data(), 8, c.sizeField);
        resealCrc(sized);
        EXPECT_EQ(decodeSettingsRecord(sized.data(), sized.size(), out, points), c.accepted) << c.sizeField;
    }
}

// Which fields an older layout carries; the rest keep the defaults.
struct LayoutCase {
    const char* label;
    uint32_t version;
    size_t size;
    bool hasModulation;  // envelope and LFO fields
    bool hasPreDelay;    // pre-delay, sync, width, freeze
    bool hasTail;        // brightness and trim
};

TEST(SettingsRecord, OlderLayoutsReadTheirFieldsAndDefaultTheRest)
{
    // Version 0 reads as the 144-byte layout and a version above the current one as the 232-byte
    // layout, so a newer record still opens as long as it keeps the known fields in place.
    const LayoutCase cases[] = {
        {"216-byte", 0x00050000u, 216, true, true, false},
        {"196-byte", 0x00040000u, 196, true, false, false},
        {"144-byte", 0x00030000u, 144, false, false, false},
        {"144-byte, version 0", 0u, 144, false, false, false},
        {"232-byte, future version", 0x00070000u, 232, true, true, true},
    };
    const EngineSettings written = distinctiveSettings();
    const EngineSettings defaults;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> bytes = olderRecord(written, c.version, c.size);
        EngineSettings read;
        TankPoints points;
        ASSERT_TRUE(decodeSettingsRecord(bytes.data(), bytes.size(), read, points));
        EXPECT_EQ(read.routingMode, written.routingMode);
        EXPECT_EQ(read.mix, written.mix);
        EXPECT_EQ(read.zeroLatency, written.zeroLatency);
        EXPECT_EQ(points.y2, 0.875);
        const EngineSettings& mod = c.hasModulation ? written : defaults;
        EXPECT_EQ(read.envAttackMs, mod.envAttackMs);
        EXPECT_EQ(read.envReleaseMs, mod.envReleaseMs);
        EXPECT_EQ(read.envDepth, mod.envDepth);
        EXPECT_EQ(read.envTarget, mod.envTarget);
        EXPECT_EQ(read.lfoRateHz, mod.lfoRateHz);
        EXPECT_EQ(read.lfoWave, mod.lfoWave);
        EXPECT_EQ(read.lfoDepth, mod.lfoDepth);
        EXPECT_EQ(read.lfoTarget, mod.lfoTarget);
        const EngineSettings& pre = c.hasPreDelay ? written : defaults;
        EXPECT_EQ(read.preDelayMs, pre.preDelayMs);
        EXPECT_EQ(read.preDelaySync, pre.preDelaySync);
        EXPECT_EQ(read.width, pre.width);
        // Byte 102 exists in the shorter layouts as well and holds 1 here, but for them the reader
        // leaves freeze at its default.
        EXPECT_EQ(read.freeze, pre.freeze) << "the freeze byte is only read from 216 bytes on";
        const EngineSettings& tail = c.hasTail ? written : defaults;
        EXPECT_EQ(read.brightness, tail.brightness);
        EXPECT_EQ(read.trimDb, tail.trimDb);
    }
}

TEST(SettingsRecord, KnownVersionTooShortFallsBackToTheMinimalLayout)
{
    // A current record handed over one byte short is not a 232-byte record:
    // its CRC at 140 does not match, so it fails ...
    const std::vector<uint8_t> current = recordOf(distinctiveSettings());
    EngineSettings read;
    TankPoints points;
    EXPECT_FALSE(decodeSettingsRecord(current.data(), 231, read, points));

    // ... and with a valid CRC at 140 it is read as the 144-byte layout.
    std::vector<uint8_t> minimal = current;
    // Overwrites the first half of the envelope attack at 140, which the 144-byte layout does not
    // read. The version still names the 232-byte layout, so here the buffer length decides.
    writeU32(minimal.data(), 140, crc32(minimal.data(), 140));
    ASSERT_TRUE(decodeSettingsRecord(minimal.data(), 231, read, points));
    EXPECT_EQ(read.driveDb, distinctiveSettings().driveDb);
    EXPECT_EQ(read.envAttackMs, EngineSettings{}.envAttackMs);
    EXPECT_EQ(read.trimDb, 0.0);
}

// A double to plant at an offset and the member it should come back in; offset and member must
// name the same field.
struct SanitiseCase {
    const char* label;
    size_t offset;
    double stored;
    double EngineSettings::*field;
    double expected;
};

TEST(SettingsRecord, NonFiniteAndOutOfRangeDoublesAreSanitised)
{
    // Infinities count as broken and give the default, not the nearest limit: drive at minus
    // infinity becomes 9. Finite values are clamped, so decay 20 becomes 12. The rows marked as
    // kept lie inside the range, and 1.14 for resonance shows that its upper limit is above 1.
    const SanitiseCase cases[] = {
        {"drive NaN", 20, kNaN, &EngineSettings::driveDb, 9.0},
        {"drive -inf", 20, -kInf, &EngineSettings::driveDb, 9.0},
        {"decay 20", 44, 20.0, &EngineSettings::decay, 12.0},
        {"decay 0.26 kept", 44, 0.26, &EngineSettings::decay, 0.26},
        {"cutoff 10", 52, 10.0, &EngineSettings::cutoffHz, 25.0},
        {"resonance 1.14 kept", 60, 1.14, &EngineSettings::resonance, 1.14},
        {"feedback +inf", 76, kInf, &EngineSettings::feedback, 0.25},
        {"mix -3", 92, -3.0, &EngineSettings::mix, 0.0},
        {"release 1e300", 148, 1e300, &EngineSettings::envReleaseMs, 2000.0},
        {"lfo rate NaN", 168, kNaN, &EngineSettings::lfoRateHz, 0.65},
        {"width 5", 204, 5.0, &EngineSettings::width, 1.6},
        {"brightness -2", 212, -2.0, &EngineSettings::brightness, -1.0},
        {"trim -inf", 220, -kInf, &EngineSettings::trimDb, 0.0},
    };
    for (const SanitiseCase& c : cases) {
        std::vector<uint8_t> bytes = recordOf(distinctiveSettings());
        // Written into the finished bytes, so the value reaches the reader whatever the writer
        // does with such input.
        writeF64(bytes.data(), c.offset, c.stored);
        resealCrc(bytes);
        EngineSettings read;
        TankPoints points;
        ASSERT_TRUE(decodeSettingsRecord(bytes.data(), bytes.size(), read, points)) << c.label;
        EXPECT_EQ(read.*c.field, c.expected) << c.label;
    }
}

TEST(SettingsRecord, IntegersSwitchesAndTankPointsAreSanitised)
{
    std::vector<uint8_t> bytes = recordOf(distinctiveSettings());
    writeI32(bytes.data(), 12, 7);    // routing mode
    writeI32(bytes.data(), 16, -1);   // circuit
    writeI32(bytes.data(), 176, 99);  // LFO wave
    writeI32(bytes.data(), 200, std::numeric_limits<int32_t>::min());  // sync
    bytes[100] = 5;                   // level match
    // Points follow the same rule: infinity and NaN give the default for that coordinate, 0.68 and
    // 0.34, while 3 and -3 are cut to 0.95 and 0.05.
    writeF64(bytes.data(), 108, kInf);
    writeF64(bytes.data(), 116, kNaN);
    writeF64(bytes.data(), 124, 3.0);
    writeF64(bytes.data(), 132, -3.0);
    resealCrc(bytes);
    EngineSettings read;
    TankPoints points;
    ASSERT_TRUE(decodeSettingsRecord(bytes.data(), bytes.size(), read, points));
    EXPECT_EQ(read.routingMode, 2);
    EXPECT_EQ(read.circuit, 0);
    EXPECT_EQ(read.lfoWave, 4);
    EXPECT_EQ(read.preDelaySync, 0);
    EXPECT_EQ(read.levelMatch, 1);
    EXPECT_EQ(points.x1, 0.68);
    EXPECT_EQ(points.y1, 0.34);
    EXPECT_EQ(points.x2, 0.95);
    EXPECT_EQ(points.y2, 0.05);
}

} // namespace
} // namespace tarvinole::plugin
