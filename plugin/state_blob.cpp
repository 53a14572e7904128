/*
 * Saves and restores an instance's state as a byte blob holding two sound records, a few switches,
 * the preset index and the UI scale, closed by a CRC. Restoring tries the known forms from largest
 * to smallest, then a bare record. Decoding yields a plain DecodedState whose flags tell which
 * optional parts were present, and setState applies those and leaves the instance's other values
 * alone. Access to the A/B slots is guarded by presetMutex.
 */
#include "plugin/state_blob.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "plugin/crc32.h"
#include "plugin/factory_presets.h"
#include "plugin/little_endian.h"
#include "plugin/plugin_instance.h"

namespace tarvinole::plugin {

namespace {

constexpr size_t kCrcBytes = 4;

// Offsets of one accepted form; nullopt where the form lacks the field.
struct StateLayout {
    StateForm form;
    size_t size;
    // Passed as the length to the record decoder, so it also limits which record layout can be
    // chosen.
    size_t recordSize;
    size_t bypassOffset;
    std::optional<size_t> mixLockOffset;
    std::optional<size_t> slotBActiveOffset;
    size_t presetOffset;
    std::optional<size_t> zoomOffset;
    std::optional<size_t> secondRecordOffset;
};

// Order matters: decodeStateBlob takes the first form that fits and verifies, and kCurrent relies
// on row 0 being the form that is written.
constexpr StateLayout kLayouts[] = {
    {StateForm::Full480, kStateBlobSize, kSettingsRecordSize, 232, 233, 234, 236, 240, 244},
    {StateForm::Full448, 448, kSettingsRecordSizeV5, 216, 217, 218, 220, 224, 228},
    {StateForm::Short212, 212, kSettingsRecordSizeV4, 196, std::nullopt, std::nullopt, 200, 204,
     std::nullopt},
    {StateForm::Short156, 156, kSettingsRecordSizeMinimal, 144, std::nullopt, std::nullopt, 148,
     std::nullopt, std::nullopt},
};

constexpr const StateLayout& kCurrent = kLayouts[0];
// 244 + 232 + 4 = 480.
static_assert(*kCurrent.secondRecordOffset + kSettingsRecordSize + kCrcBytes == kStateBlobSize,
              "the second record ends right before the CRC");
static_assert(*kLayouts[1].secondRecordOffset + kSettingsRecordSizeV5 + kCrcBytes == 448,
              "the 448-byte form embeds two 216-byte records");

// Out-of-range indices are pulled to the first or last row, on writing as well as on reading.
int32_t clampPresetIndex(int32_t index) { return std::clamp(index, 0, kFactoryPresetCount - 1); }

bool decodeLayout(const StateLayout& layout, const uint8_t* bytes, DecodedState& out)
{
    const size_t crcOffset = layout.size - kCrcBytes;
    // This CRC spans the whole form, in addition to the one inside each record. The caller must
    // have checked that the buffer reaches layout.size.
    if (readU32(bytes, crcOffset) != crc32(bytes, crcOffset))
        return false;
    DecodedState decoded;
    if (!decodeSettingsRecord(bytes, layout.recordSize, decoded.live, decoded.points))
        return false;
    decoded.form = layout.form;
    decoded.bypass = readU8(bytes, layout.bypassOffset) != 0;
    decoded.hasPresetIndex = true;
    decoded.factoryPreset = clampPresetIndex(readI32(bytes, layout.presetOffset));
    if (layout.zoomOffset) {
        decoded.hasUiScale = true;
        decoded.uiScale = readF32(bytes, *layout.zoomOffset);
    }
    if (layout.mixLockOffset && layout.slotBActiveOffset) {
        decoded.hasMixLockAndSlots = true;
        decoded.mixLock = readU8(bytes, *layout.mixLockOffset) != 0;
        decoded.slotBActive = readU8(bytes, *layout.slotBActiveOffset) != 0;
    }
    if (layout.secondRecordOffset) {
        TankPoints ignored;
        // A second record that fails is not fatal: the flag becomes false and the live sound is
        // still restored. Its points are dropped because both slots share the set read from the
        // first record.
        decoded.hasInactiveSlot = decodeSettingsRecord(bytes + *layout.secondRecordOffset,
                                                       layout.recordSize, decoded.inactiveSlot, ignored);
    }
    out = decoded;
    return true;
}

} // namespace

void encodeStateBlob(const StateSnapshot& snapshot, uint8_t* out480)
{
    uint8_t blob[kStateBlobSize] = {};
    const TankPoints& p = snapshot.points;
    writeSettingsRecord(snapshot.live, p.x1, p.y1, p.x2, p.y2, blob, kSettingsRecordSize);
    writeU8(blob, kCurrent.bypassOffset, snapshot.bypass ? 1 : 0);
    writeU8(blob, *kCurrent.mixLockOffset, snapshot.mixLock ? 1 : 0);
    writeU8(blob, *kCurrent.slotBActiveOffset, snapshot.slotBActive ? 1 : 0);
    writeI32(blob, kCurrent.presetOffset, clampPresetIndex(snapshot.factoryPreset));
    writeF32(blob, *kCurrent.zoomOffset, snapshot.uiScale);
    writeSettingsRecord(snapshot.inactiveSlot, p.x1, p.y1, p.x2, p.y2,
                        blob + *kCurrent.secondRecordOffset, kSettingsRecordSize);
    writeU32(blob, kStateBlobSize - kCrcBytes, crc32(blob, kStateBlobSize - kCrcBytes));
    std::memcpy(out480, blob, kStateBlobSize);
}

bool decodeStateBlob(const uint8_t* bytes, size_t length, DecodedState& out)
{
    if (bytes == nullptr)
        return false;
    // Trailing bytes are tolerated, and a failed form lets the shorter ones try: 480 damaged bytes
    // are also tested as 448, 212 and 156.
    for (const StateLayout& layout : kLayouts)
        if (length >= layout.size && decodeLayout(layout, bytes, out))
            return true;
    // Any record layout with its own CRC restores the sound alone.
    DecodedState bare;
    if (!decodeSettingsRecord(bytes, length, bare.live, bare.points))
        return false;
    out = bare;
    return true;
}

void writeStateBlob(const TarvinolePluginInstance& instance, uint8_t* out480)
{
    StateSnapshot snapshot;
    snapshot.live = instance.buildStoredSettings();
    const std::array<float, 4> points = instance.tankPositions();
    snapshot.points = {points[0], points[1], points[2], points[3]};
    {
        // Holding the lock across the flag and the copy keeps the two consistent, so the slot
        // saved is the one not in use: A when B is active.
        std::lock_guard<std::mutex> lock(instance.presetMutex);
        snapshot.slotBActive = instance.abSlotBActive.load();
        snapshot.inactiveSlot = snapshot.slotBActive ? instance.abSlotA : instance.abSlotB;
    }
    snapshot.bypass = instance.masterBypassOn();
    snapshot.mixLock = instance.mixLock.load();
    snapshot.factoryPreset = instance.currentFactoryPreset.load();
    snapshot.uiScale = instance.getUiScale();
    encodeStateBlob(snapshot, out480);
}

bool TarvinolePluginInstance::setState(const uint8_t* bytes, size_t length)
{
    // Decoding finishes before the first store, so a refused blob leaves the instance unchanged.
    DecodedState state;
    if (!decodeStateBlob(bytes, length, state))
        return false;

    if (state.hasPresetIndex)
        currentFactoryPreset.store(state.factoryPreset);
    if (state.hasMixLockAndSlots)
        mixLock.store(state.mixLock);
    if (state.hasUiScale)
        setUiScale(state.uiScale);
    // The live sound also fills the active slot: with slotBActive set, B gets the live sound and A
    // the second record.
    if (state.hasMixLockAndSlots) {
        std::lock_guard<std::mutex> lock(presetMutex);
        abSlotBActive.store(state.slotBActive);
        // A damaged second record leaves both slots as they were.
        if (state.hasInactiveSlot) {
            (state.slotBActive ? abSlotB : abSlotA) = state.live;
            (state.slotBActive ? abSlotA : abSlotB) = state.inactiveSlot;
        }
    }
    setTankPositions(state.points.x1, state.points.y1, state.points.x2, state.points.y2);
    applySettingsToParams(state.live, state.bypass);
    // The 212-byte and 156-byte forms keep the existing undo steps.
    if (state.form == StateForm::Full480 || state.form == StateForm::Full448)
        resetUndoHistory();
    applyPending.store(true);
    return true;
}

} // namespace tarvinole::plugin
