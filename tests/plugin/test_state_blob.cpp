/*
 * Checks saving a plugin instance to a state blob and restoring it through setState. A blob starts
 * with the record of the live sound, followed by switches, preset index and zoom, then a second
 * record for the slot that is not live, and an outer CRC. The records carry their own CRCs as
 * well, so the live sound survives damage further on. Shorter forms and a bare record bring back
 * fewer parts, and a state whose first record cannot be read changes nothing. Tests fill one
 * instance, edit and reseal its bytes, and observe the other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugin/crc32.h"
#include "plugin/little_endian.h"
#include "plugin/plugin_instance.h"
#include "plugin/settings_record.h"
#include "plugin/state_blob.h"
#include "tests/plugin/record_test_support.h"

namespace tarvinole::plugin {
namespace {

using dsp::EngineSettings;
using testing::distinctiveSettings;
using testing::sameSettings;

// Drive serves as the tag by which the tests tell one slot from another.
EngineSettings slotSound(double driveDb)
{
    EngineSettings s;
    s.routingMode = 0;
    s.driveDb = driveDb;
    s.mix = 0.25;
    return s;
}

std::vector<uint8_t> blobOf(const TarvinolePluginInstance& instance)
{
    std::vector<uint8_t> blob(kStateBlobSize);
    writeStateBlob(instance, blob.data());
    return blob;
}

// Takes the offset explicitly because a blob nests CRCs: the records inside must be sealed before
// the outer one, which covers their bytes too.
void resealAt(std::vector<uint8_t>& bytes, size_t crcOffset)
{
    writeU32(bytes.data(), crcOffset, crc32(bytes.data(), crcOffset));
}

// A record in an older layout: the current one cut short and resealed.
std::vector<uint8_t> olderRecord(const EngineSettings& s, uint32_t version, size_t size)
{
    std::vector<uint8_t> record(kSettingsRecordSize);
    writeSettingsRecord(s, 0.25, 0.75, 0.125, 0.875, record.data(), record.size());
    record.resize(size);
    writeU32(record.data(), 4, version);
    writeU32(record.data(), 8, static_cast<uint32_t>(size));
    resealAt(record, size - 4);
    return record;
}

class StateBlobTest : public ::testing::Test {
protected:
    StateBlobTest() : source(std::make_unique<TarvinolePluginInstance>()), target(std::make_unique<TarvinolePluginInstance>()) {}

    // A source whose every stored part differs from a fresh instance.
    void dialInSource(bool slotBActive)
    {
        {
            // The inner block releases the lock before the instance's own methods run; std::mutex
            // is not recursive, so a method that also took it would deadlock.
            std::lock_guard<std::mutex> lock(source->presetMutex);
            source->abSlotA = slotSound(3.0);
            source->abSlotB = slotSound(4.0);
            source->abSlotBActive.store(slotBActive);
        }
        source->applySettingsToParams(distinctiveSettings(), true);
        source->setTankPositions(0.25, 0.75, 0.125, 0.875);
        source->setUiScale(1.5f);
        source->currentFactoryPreset.store(17);
        source->mixLock.store(true);
    }

    // Target slots and history that a partial restore must leave alone.
    void markTarget()
    {
        std::lock_guard<std::mutex> lock(target->presetMutex);
        target->abSlotA = slotSound(21.0);
        target->abSlotB = slotSound(22.0);
    }

    struct Observed {
        ParamValues params;
        bool mixLock;
        bool slotBActive;
        EngineSettings slotA;
        EngineSettings slotB;
        int32_t preset;
        float uiScale;
        std::array<float, 4> points;
        bool canUndo;
    };

    static Observed observe(const TarvinolePluginInstance& instance)
    {
        std::lock_guard<std::mutex> lock(instance.presetMutex);
        // Built while the lock is held, so slots and undo cursors belong to one moment. The values
        // follow the declaration order of Observed, which a new member must respect.
        return {instance.paramSnapshot(),
                instance.mixLock.load(),
                instance.abSlotBActive.load(),
                instance.abSlotA,
                instance.abSlotB,
                instance.currentFactoryPreset.load(),
                instance.getUiScale(),
                instance.tankPositions(),
                instance.undoCursor != instance.undoOldest};
    }

    static void expectSame(const Observed& a, const Observed& b)
    {
        EXPECT_EQ(a.params, b.params);
        EXPECT_EQ(a.mixLock, b.mixLock);
        EXPECT_EQ(a.slotBActive, b.slotBActive);
        EXPECT_TRUE(sameSettings(a.slotA, b.slotA));
        EXPECT_TRUE(sameSettings(a.slotB, b.slotB));
        EXPECT_EQ(a.preset, b.preset);
        EXPECT_EQ(a.uiScale, b.uiScale);
        EXPECT_EQ(a.points, b.points);
        EXPECT_EQ(a.canUndo, b.canUndo);
    }

    // Declared first and thus destroyed last, so both instances live entirely while the settings
    // folder is redirected.
    testing::TemporarySettingsFolder folder;
    std::unique_ptr<TarvinolePluginInstance> source;
    std::unique_ptr<TarvinolePluginInstance> target;
};

TEST_F(StateBlobTest, RestoresEverythingIntoAFreshInstance)
{
    for (bool slotBActive : {false, true}) {
        SCOPED_TRACE(slotBActive ? "slot B live" : "slot A live");
        dialInSource(slotBActive);
        target = std::make_unique<TarvinolePluginInstance>();
        ASSERT_TRUE(target->setState(blobOf(*source).data(), kStateBlobSize));
        const Observed restored = observe(*target);
        EXPECT_EQ(restored.params, source->paramSnapshot());
        EXPECT_TRUE(target->masterBypassOn());
        EXPECT_TRUE(restored.mixLock);
        EXPECT_EQ(restored.slotBActive, slotBActive);
        EXPECT_EQ(restored.preset, 17);
        EXPECT_EQ(restored.uiScale, 1.5f);
        EXPECT_EQ(restored.points, (std::array<float, 4>{0.25f, 0.75f, 0.125f, 0.875f}));
        // The live sound takes the live slot's place; the other slot comes back as it was.
        const EngineSettings& live = slotBActive ? restored.slotB : restored.slotA;
        const EngineSettings& other = slotBActive ? restored.slotA : restored.slotB;
        // A blob has room for two sounds, so the live slot's earlier content is not kept. With
        // slot A live, A comes back as the dialled-in sound instead of drive 3, and B with drive
        // 4.
        EXPECT_TRUE(sameSettings(live, source->buildStoredSettings()));
        EXPECT_TRUE(sameSettings(other, slotSound(slotBActive ? 3.0 : 4.0)));
        EXPECT_TRUE(target->applyPending.load());
        EXPECT_FALSE(target->canUndo()) << "a full restore restarts the history";
    }
}

TEST_F(StateBlobTest, StoredSoundCarriesNoHostModulation)
{
    dialInSource(false);
    // If the offset were saved, it would become part of the base value, and modulation would be
    // added on top of it after a restore.
    source->paramMod[kParamDrive].store(5.0);
    ASSERT_TRUE(target->setState(blobOf(*source).data(), kStateBlobSize));
    EXPECT_EQ(target->param(kParamDrive), source->param(kParamDrive));
}

TEST_F(StateBlobTest, BlobFieldsSitAtTheirOffsets)
{
    dialInSource(true);
    // The parts add up: first record 0 to 231, switches from 232, index at 236, zoom at 240,
    // second record 244 to 475, CRC at 476, 480 bytes in all.
    const std::vector<uint8_t> blob = blobOf(*source);
    EXPECT_EQ(blob[232], 1);  // bypass
    EXPECT_EQ(blob[233], 1);  // Mix Lock
    EXPECT_EQ(blob[234], 1);  // slot B live
    EXPECT_EQ(blob[235], 0);
    EXPECT_EQ(readI32(blob.data(), 236), 17);
    EXPECT_EQ(readF32(blob.data(), 240), 1.5f);
    EXPECT_EQ(std::memcmp(blob.data() + 244, "TVNQ", 4), 0);
    EXPECT_EQ(readU32(blob.data(), 476), crc32(blob.data(), 476));
}

TEST_F(StateBlobTest, DamagedSecondRecordKeepsTheSlots)
{
    dialInSource(false);
    markTarget();
    std::vector<uint8_t> blob = blobOf(*source);
    // Lands in the second record, 56 bytes in. Resealing the outer CRC leaves that record's own
    // CRC as the sole failure. The live slot is then not replaced by the live sound either: both
    // slots keep their marks.
    blob[300] ^= 0x10;
    resealAt(blob, 476);
    ASSERT_TRUE(target->setState(blob.data(), blob.size()));
    const Observed restored = observe(*target);
    EXPECT_EQ(restored.params, source->paramSnapshot());
    EXPECT_TRUE(restored.mixLock);
    EXPECT_EQ(restored.preset, 17);
    EXPECT_TRUE(sameSettings(restored.slotA, slotSound(21.0)));
    EXPECT_TRUE(sameSettings(restored.slotB, slotSound(22.0)));
}

TEST_F(StateBlobTest, WrongOuterCrcRestoresOnlyTheLiveSoundUnbypassed)
{
    dialInSource(true);
    markTarget();
    target->pushUndoSnapshot();
    std::vector<uint8_t> blob = blobOf(*source);
    // Damages the outer CRC itself, so everything beyond the first record is left unused while
    // that record's own CRC still holds. Bypass ends up off although the blob has it on.
    blob[476] ^= 0xFF;
    const Observed before = observe(*target);
    ASSERT_TRUE(target->setState(blob.data(), blob.size()));
    const Observed after = observe(*target);
    EXPECT_FALSE(target->masterBypassOn());
    EXPECT_TRUE(sameSettings(target->buildStoredSettings(), source->buildStoredSettings()));
    EXPECT_EQ(after.points, (std::array<float, 4>{0.25f, 0.75f, 0.125f, 0.875f}));
    EXPECT_EQ(after.preset, before.preset);
    EXPECT_EQ(after.uiScale, before.uiScale);
    EXPECT_EQ(after.mixLock, before.mixLock);
    EXPECT_EQ(after.slotBActive, before.slotBActive);
    EXPECT_TRUE(sameSettings(after.slotA, before.slotA));
    EXPECT_TRUE(sameSettings(after.slotB, before.slotB));
    EXPECT_TRUE(after.canUndo) << "the history is left alone";
}

TEST_F(StateBlobTest, Form448RestoresLikeTheFullForm)
{
    const EngineSettings live = distinctiveSettings();
    std::vector<uint8_t> blob = olderRecord(live, 0x00050000u, 216);
    // Two 216-byte records with the rest between and after them: switches from 216, index at 220,
    // zoom at 224, second record 228 to 443, CRC at 444.
    blob.resize(448);
    blob[216] = 1;  // bypass
    blob[217] = 1;  // Mix Lock
    blob[218] = 1;  // slot B live
    writeI32(blob.data(), 220, 40);
    writeF32(blob.data(), 224, 0.75f);
    const std::vector<uint8_t> second = olderRecord(slotSound(5.0), 0x00050000u, 216);
    std::copy(second.begin(), second.end(), blob.begin() + 228);
    resealAt(blob, 444);

    ASSERT_TRUE(target->setState(blob.data(), blob.size()));
    const Observed restored = observe(*target);
    EXPECT_TRUE(target->masterBypassOn());
    EXPECT_TRUE(restored.mixLock);
    EXPECT_TRUE(restored.slotBActive);
    EXPECT_EQ(restored.preset, 40);
    EXPECT_EQ(restored.uiScale, 0.75f);
    // Slot B is live, so the second record belongs to slot A.
    EXPECT_EQ(restored.slotA.driveDb, 5.0);
    EXPECT_EQ(target->param(kParamWidth), 137.5);
    EXPECT_EQ(target->param(kParamTrim), 0.0) << "216-byte records carry no trim";
}

TEST_F(StateBlobTest, ShortFormsRestoreExactlyTheirSubsets)
{
    markTarget();
    target->mixLock.store(true);
    target->setUiScale(1.25f);
    const Observed before = observe(*target);
    const EngineSettings live = distinctiveSettings();

    std::vector<uint8_t> form212 = olderRecord(live, 0x00040000u, 196);
    // The 196-byte record is followed by bypass at 196, index at 200, zoom at 204 and the CRC at
    // 208; Mix Lock and the second slot have no place in it.
    form212.resize(212);
    form212[196] = 1;
    writeI32(form212.data(), 200, 9);
    writeF32(form212.data(), 204, 1.75f);
    resealAt(form212, 208);
    ASSERT_TRUE(target->setState(form212.data(), form212.size()));
    Observed after = observe(*target);
    EXPECT_TRUE(target->masterBypassOn());
    EXPECT_EQ(after.preset, 9);
    EXPECT_EQ(after.uiScale, 1.75f);
    EXPECT_EQ(target->param(kParamEnvRelease), 777.0);
    EXPECT_EQ(target->param(kParamPreDelay), 0.0) << "196-byte records carry no pre-delay";
    EXPECT_EQ(after.mixLock, before.mixLock);
    EXPECT_TRUE(sameSettings(after.slotA, before.slotA));
    EXPECT_TRUE(sameSettings(after.slotB, before.slotB));

    // Applied on top of the previous restore, so the zoom of 1.75 must still be there afterwards.
    // Here bypass sits at 144, the index at 148 and the CRC at 152.
    std::vector<uint8_t> form156 = olderRecord(live, 0x00030000u, 144);
    form156.resize(156);
    form156[144] = 0;
    writeI32(form156.data(), 148, 33);
    resealAt(form156, 152);
    ASSERT_TRUE(target->setState(form156.data(), form156.size()));
    after = observe(*target);
    EXPECT_FALSE(target->masterBypassOn());
    EXPECT_EQ(after.preset, 33);
    EXPECT_EQ(after.uiScale, 1.75f) << "the 156-byte form has no zoom";
    EXPECT_EQ(target->param(kParamEnvRelease), 220.0) << "144-byte records carry the defaults";
    EXPECT_EQ(after.mixLock, before.mixLock);
}

TEST_F(StateBlobTest, BareRecordRestoresTheSoundWithBypassOff)
{
    // Starting with bypass on makes its being off afterwards the restore's doing. A bare record
    // has no preset index, so the 5 must stay.
    target->setParam(kParamBypass, 1.0);
    target->currentFactoryPreset.store(5);
    std::vector<uint8_t> record(kSettingsRecordSize);
    writeSettingsRecord(distinctiveSettings(), 0.25, 0.75, 0.125, 0.875, record.data(), record.size());
    ASSERT_TRUE(target->setState(record.data(), record.size()));
    EXPECT_FALSE(target->masterBypassOn());
    EXPECT_TRUE(sameSettings(target->buildStoredSettings(), distinctiveSettings()));
    EXPECT_EQ(target->currentFactoryPreset.load(), 5);
}

TEST_F(StateBlobTest, RefusedStatesChangeNothing)
{
    markTarget();
    target->setParam(kParamDrive, 12.0);
    // Cleared so that a refused state that still asked for an apply would be noticed.
    target->applyPending.store(false);
    const Observed before = observe(*target);
    std::vector<uint8_t> valid = blobOf(*source);
    // 143 bytes fall one short of the smallest record, and zeros lack the magic. Byte 20 lies in
    // the first record and is covered by its CRC and the outer one, so no live sound is left to
    // fall back on, unlike a blob where the outer CRC alone is wrong.
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"143 bytes of a valid blob", std::vector<uint8_t>(valid.begin(), valid.begin() + 143)},
        {"480 zero bytes", std::vector<uint8_t>(480, 0)},
        {"record with a broken CRC", [&] {
             std::vector<uint8_t> bad = valid;
             bad[20] ^= 1;
             return bad;
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(target->setState(c.bytes.data(), c.bytes.size())) << c.label;
        expectSame(observe(*target), before);
        EXPECT_FALSE(target->applyPending.load()) << c.label;
    }
    EXPECT_FALSE(target->setState(nullptr, 480));
}

TEST_F(StateBlobTest, IndexAndZoomAreClamped)
{
    const struct {
        int32_t storedIndex;
        float storedZoom;
        int32_t index;
        float zoom;
    } cases[] = {{500, 5.0f, 71, 2.0f}, {-3, 0.1f, 0, 0.75f}};
    for (const auto& c : cases) {
        std::vector<uint8_t> blob = blobOf(*source);
        // A valid CRC does not vouch for the values: index and zoom are brought into 0 to 71 and
        // 0.75 to 2.0, and the state is still accepted.
        writeI32(blob.data(), 236, c.storedIndex);
        writeF32(blob.data(), 240, c.storedZoom);
        resealAt(blob, 476);
        ASSERT_TRUE(target->setState(blob.data(), blob.size()));
        EXPECT_EQ(target->currentFactoryPreset.load(), c.index);
        EXPECT_EQ(target->getUiScale(), c.zoom);
    }
}

TEST_F(StateBlobTest, MixLockDoesNotFilterARestore)
{
    dialInSource(false);
    source->mixLock.store(false);
    // The lock is on and mix and trim are set apart from the source, so a restore that went
    // through the lock would keep 5 and 6. A saved state must come back whole, lock setting
    // included.
    target->mixLock.store(true);
    target->setParam(kParamMix, 5.0);
    target->setParam(kParamTrim, 6.0);
    std::vector<uint8_t> blob = blobOf(*source);
    ASSERT_TRUE(target->setState(blob.data(), blob.size()));
    EXPECT_EQ(target->param(kParamMix), source->param(kParamMix));
    EXPECT_EQ(target->param(kParamTrim), source->param(kParamTrim));
    EXPECT_FALSE(target->mixLock.load()) << "the state's own Mix Lock is restored";
}

} // namespace
} // namespace tarvinole::plugin
