/*
 * Fuzzes the settings record decoder: bytes it accepts are decoded, written, decoded and written
 * once more, and the two written records must be identical.
 */
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "plugin/settings_record.h"

using namespace tarvinole::plugin;

// A decoded record is sanitised, so writing and reading it again is exact.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarvinole::dsp::EngineSettings settings;
    TankPoints points;
    if (!decodeSettingsRecord(data, size, settings, points))
        return 0;
    uint8_t record[kSettingsRecordSize];
    FUZZ_CHECK(writeSettingsRecord(settings, points.x1, points.y1, points.x2, points.y2, record, sizeof record) ==
               kSettingsRecordSize);
    tarvinole::dsp::EngineSettings again;
    TankPoints againPoints;
    FUZZ_CHECK(decodeSettingsRecord(record, sizeof record, again, againPoints));
    uint8_t rewritten[kSettingsRecordSize];
    writeSettingsRecord(again, againPoints.x1, againPoints.y1, againPoints.x2, againPoints.y2, rewritten,
                        sizeof rewritten);
    // The input is not compared, since decoding may have changed values in it; the first written
    // record is the reference.
    FUZZ_CHECK(std::memcmp(record, rewritten, sizeof record) == 0);
    return 0;
}
