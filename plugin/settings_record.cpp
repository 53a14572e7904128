/*
 * Packs a sound and two tank points into a fixed byte record and reads it back. Offset tables
 * drive both directions, so writer and reader agree on where those fields lie. The reader picks a
 * layout from version and length, checks declared size and CRC, then bounds what the layout holds
 * and leaves the rest at the settings' defaults. Outputs are assigned at the very end, after the
 * last check.
 */
#include "plugin/settings_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "plugin/crc32.h"
#include "plugin/little_endian.h"

namespace tarvinole::plugin {

namespace {

using dsp::EngineSettings;

constexpr uint8_t kMagic[4] = {'T', 'V', 'N', 'Q'};
constexpr size_t kMagicOffset = 0;
constexpr size_t kVersionOffset = 4;
constexpr size_t kSizeOffset = 8;
constexpr size_t kLevelMatchOffset = 100;
constexpr size_t kZeroLatencyOffset = 101;
constexpr size_t kFreezeOffset = 102;
constexpr size_t kCrcBytes = 4;

constexpr uint32_t kVersionV5 = 0x00050000u;
constexpr uint32_t kVersionV4 = 0x00040000u;

struct DoubleField {
    size_t offset;
    double EngineSettings::*member;
    double fallback;
    double minimum;
    double maximum;
};

// Clamp ranges are the record's own; some are wider than the parameters'.
constexpr DoubleField kDoubleFields[] = {
    {20, &EngineSettings::driveDb, 9.0, 0.0, 30.0},
    {28, &EngineSettings::iron, 0.55, 0.1, 1.5},
    {36, &EngineSettings::shimmer, 18.0, 0.0, 120.0},
    {44, &EngineSettings::decay, 2.8, 0.25, 12.0},
    {52, &EngineSettings::cutoffHz, 3600.0, 25.0, 20000.0},
    {60, &EngineSettings::resonance, 0.35, 0.0, 1.15},
    {68, &EngineSettings::morph, 0.0, 0.0, 1.0},
    {76, &EngineSettings::feedback, 0.25, 0.0, 1.5},
    {84, &EngineSettings::lowCutHz, 85.0, 20.0, 600.0},
    {92, &EngineSettings::mix, 0.45, 0.0, 1.0},
    {140, &EngineSettings::envAttackMs, 12.0, 1.0, 250.0},
    {148, &EngineSettings::envReleaseMs, 220.0, 10.0, 2000.0},
    {156, &EngineSettings::envDepth, 0.0, -1.0, 1.0},
    {168, &EngineSettings::lfoRateHz, 0.65, 0.05, 20.0},
    {180, &EngineSettings::lfoDepth, 0.0, -1.0, 1.0},
    {192, &EngineSettings::preDelayMs, 0.0, 0.0, 250.0},
    {204, &EngineSettings::width, 1.0, 0.0, 1.6},
    {212, &EngineSettings::brightness, 0.0, -1.0, 1.0},
    {220, &EngineSettings::trimDb, 0.0, -24.0, 24.0},
};

// The lower bound is 0 for all of these and is applied in the decoder: a circuit of -3 reads as 0,
// one of 7 as 2.
struct IntField {
    size_t offset;
    int32_t EngineSettings::*member;
    int32_t maximum;
};

constexpr IntField kIntFields[] = {
    {12, &EngineSettings::routingMode, 2},
    {16, &EngineSettings::circuit, 2},
    {164, &EngineSettings::envTarget, 5},
    {176, &EngineSettings::lfoWave, 4},
    {188, &EngineSettings::lfoTarget, 5},
    {200, &EngineSettings::preDelaySync, 8},
};

struct PointField {
    size_t offset;
    double TankPoints::*member;
    double fallback;
};

// Tank points are held inside this band on reading; the writer stores them as given.
constexpr double kTankPointMinimum = 0.05;
constexpr double kTankPointMaximum = 0.95;

constexpr PointField kPointFields[] = {
    {108, &TankPoints::x1, 0.68},
    {116, &TankPoints::y1, 0.34},
    {124, &TankPoints::x2, 0.32},
    {132, &TankPoints::y2, 0.71},
};

// 232 - 4 = 228, and the CRC covers the bytes before it.
constexpr size_t kCrcOffset = kSettingsRecordSize - kCrcBytes;
static_assert(kCrcOffset == 228, "the CRC closes the 232-byte record");
static_assert(kDoubleFields[std::size(kDoubleFields) - 1].offset + 8 == kCrcOffset,
              "trimDb is the last field before the CRC");
// Width ends at 204 + 8 = 212, lfoTarget at 188 + 4 = 192 and y2 at 132 + 8 = 140. Moving a field
// would break the reading of records already stored.
static_assert(kSettingsRecordSizeV5 - kCrcBytes == 212 && kSettingsRecordSizeV4 - kCrcBytes == 192 &&
                  kSettingsRecordSizeMinimal - kCrcBytes == 140,
              "older layouts end with their CRC right after their last field");

// A field exists in a layout when it ends before that layout's CRC.
constexpr bool layoutHolds(size_t layoutSize, size_t offset, size_t width)
{
    // With the 216-byte layout the limit is 212: width fits exactly, while brightness, ending at
    // 220, does not and keeps its default.
    return offset + width <= layoutSize - kCrcBytes;
}

double sanitised(double value, double fallback, double minimum, double maximum)
{
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, minimum, maximum);
}

// A version above the current one is read as the current layout, so a later format must keep these
// offsets to stay readable here. A known version with too few bytes drops to the minimal layout,
// where the size and CRC checks still decide.
size_t chooseLayout(uint32_t version, size_t length)
{
    if (version >= kSettingsRecordVersion && length >= kSettingsRecordSize)
        return kSettingsRecordSize;
    if (version == kVersionV5 && length >= kSettingsRecordSizeV5)
        return kSettingsRecordSizeV5;
    if (version == kVersionV4 && length >= kSettingsRecordSizeV4)
        return kSettingsRecordSizeV4;
    return kSettingsRecordSizeMinimal;
}

} // namespace

size_t writeSettingsRecord(const EngineSettings& settings, double x1, double y1, double x2, double y2,
                           uint8_t* out, size_t capacity)
{
    if (out == nullptr || capacity < kSettingsRecordSize)
        return 0;

    // Zeroing gives the unused bytes 103 to 107 a fixed value, so equal input yields equal bytes
    // and an equal CRC.
    uint8_t record[kSettingsRecordSize] = {};
    std::memcpy(record + kMagicOffset, kMagic, sizeof kMagic);
    writeU32(record, kVersionOffset, kSettingsRecordVersion);
    writeU32(record, kSizeOffset, static_cast<uint32_t>(kSettingsRecordSize));
    for (const IntField& field : kIntFields)
        writeI32(record, field.offset, settings.*field.member);
    for (const DoubleField& field : kDoubleFields)
        writeF64(record, field.offset, settings.*field.member);
    writeU8(record, kLevelMatchOffset, settings.levelMatch != 0 ? 1 : 0);
    writeU8(record, kZeroLatencyOffset, settings.zeroLatency != 0 ? 1 : 0);
    writeU8(record, kFreezeOffset, settings.freeze != 0 ? 1 : 0);
    const TankPoints points{x1, y1, x2, y2};
    for (const PointField& field : kPointFields)
        writeF64(record, field.offset, points.*field.member);
    // Must come last, since a later write to the record would invalidate it.
    writeU32(record, kCrcOffset, crc32(record, kCrcOffset));

    std::memcpy(out, record, kSettingsRecordSize);
    return kSettingsRecordSize;
}

bool decodeSettingsRecord(const uint8_t* bytes, size_t length, EngineSettings& settings,
                          TankPoints& points)
{
    // The length test goes before the reads: 144 bytes cover the magic, version and size fields.
    if (bytes == nullptr || length < kSettingsRecordSizeMinimal ||
        std::memcmp(bytes + kMagicOffset, kMagic, sizeof kMagic) != 0)
        return false;

    const size_t layout = chooseLayout(readU32(bytes, kVersionOffset), length);
    const size_t crcOffset = layout - kCrcBytes;
    // A declared size above the layout is accepted, a smaller one is not. The chosen layout is at
    // most length, so the CRC read stays inside the buffer.
    if (readU32(bytes, kSizeOffset) < layout || readU32(bytes, crcOffset) != crc32(bytes, crcOffset))
        return false;

    EngineSettings decoded;
    for (const IntField& field : kIntFields)
        if (layoutHolds(layout, field.offset, 4))
            decoded.*field.member = std::clamp(readI32(bytes, field.offset), 0, field.maximum);
    for (const DoubleField& field : kDoubleFields)
        if (layoutHolds(layout, field.offset, 8))
            decoded.*field.member =
                sanitised(readF64(bytes, field.offset), field.fallback, field.minimum, field.maximum);
    decoded.levelMatch = readU8(bytes, kLevelMatchOffset) != 0 ? 1 : 0;
    decoded.zeroLatency = readU8(bytes, kZeroLatencyOffset) != 0 ? 1 : 0;
    // The freeze byte predates its meaning: older layouts carried junk there.
    if (layout >= kSettingsRecordSizeV5)
        decoded.freeze = readU8(bytes, kFreezeOffset) != 0 ? 1 : 0;

    // No layout test is needed: the last point ends at 140, where even the minimal layout has its
    // CRC.
    TankPoints decodedPoints;
    for (const PointField& field : kPointFields)
        decodedPoints.*field.member = sanitised(readF64(bytes, field.offset), field.fallback,
                                                kTankPointMinimum, kTankPointMaximum);

    settings = decoded;
    points = decodedPoints;
    return true;
}

// Serves callers that hold the points as four separate doubles; these are assigned after success
// alone.
bool decodeSettingsRecord(const uint8_t* bytes, size_t length, EngineSettings& settings, double& x1,
                          double& y1, double& x2, double& y2)
{
    TankPoints points;
    if (!decodeSettingsRecord(bytes, length, settings, points))
        return false;
    x1 = points.x1;
    y1 = points.y1;
    x2 = points.x2;
    y2 = points.y2;
    return true;
}

} // namespace tarvinole::plugin
