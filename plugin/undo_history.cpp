/*
 * Keeps the undo ring and the two A/B sounds of a plugin instance. pushUndoSnapshot stores the
 * live sound as the step to return to, so it has to run before a change; undo and redo then move a
 * cursor between the oldest and newest slots. From a reset, one push leaves the old sound in slot
 * 0 and the cursor at 1. Sounds to restore are copied out under presetMutex and written to the
 * parameters once the lock is released, and applyPending is raised last.
 */
#include "plugin/plugin_instance.h"

namespace tarvinole::plugin {

namespace {

int32_t nextUndoSlot(int32_t index) {
    return (index + 1) % TarvinolePluginInstance::kUndoSlots;
}

int32_t previousUndoSlot(int32_t index) {
    // Adding kUndoSlots first keeps the remainder from going negative: index 0 wraps to kUndoSlots
    // - 1.
    return (index + TarvinolePluginInstance::kUndoSlots - 1) % TarvinolePluginInstance::kUndoSlots;
}

} // namespace

void TarvinolePluginInstance::pushUndoSnapshot() {
    const dsp::EngineSettings live = buildStoredSettings();
    std::lock_guard<std::mutex> lock(presetMutex);
    undoRing[undoCursor] = live;
    const int32_t next = nextUndoSlot(undoCursor);
    undoCursor = next;
    // Redo steps beyond the cursor are dropped.
    undoNewest = next;
    // The ring is full, so the oldest step is given up. The cursor must not land on undoOldest
    // here, because equal indices mean that there is nothing to undo.
    if (next == undoOldest) {
        undoOldest = nextUndoSlot(undoOldest);
    }
    // Placeholder: the next undo overwrites it with the sound after the change.
    undoRing[next] = live;
}

// Equal indices make both canUndo and canRedo false; sounds left in the other slots can no longer
// be reached.
void TarvinolePluginInstance::resetUndoHistory() {
    const dsp::EngineSettings live = buildStoredSettings();
    std::lock_guard<std::mutex> lock(presetMutex);
    undoRing[0] = live;
    undoOldest = 0;
    undoNewest = 0;
    undoCursor = 0;
}

void TarvinolePluginInstance::undo() {
    dsp::EngineSettings target;
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        if (undoCursor == undoOldest) {
            return;
        }
        // Redo returns here, including changes made since the last push.
        undoRing[undoCursor] = buildStoredSettings();
        undoCursor = previousUndoSlot(undoCursor);
        target = undoRing[undoCursor];
    }
    applySettingsToParams(target, masterBypassOn());
    // Raised after the parameters are written: the release order lets a thread that reads the flag
    // with acquire order see those writes too.
    applyPending.store(true, std::memory_order_release);
}

void TarvinolePluginInstance::redo() {
    dsp::EngineSettings target;
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        if (undoCursor == undoNewest) {
            return;
        }
        undoCursor = nextUndoSlot(undoCursor);
        target = undoRing[undoCursor];
    }
    applySettingsToParams(target, masterBypassOn());
    applyPending.store(true, std::memory_order_release);
}

bool TarvinolePluginInstance::canUndo() const {
    std::lock_guard<std::mutex> lock(presetMutex);
    return undoCursor != undoOldest;
}

bool TarvinolePluginInstance::canRedo() const {
    std::lock_guard<std::mutex> lock(presetMutex);
    return undoCursor != undoNewest;
}

void TarvinolePluginInstance::toggleAbSlot() {
    dsp::EngineSettings target;
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        // The live sound goes into the slot being left before the flag flips, so edits made there
        // are back on the next toggle.
        const dsp::EngineSettings live = buildStoredSettings();
        if (abSlotBActive.load(std::memory_order_relaxed)) {
            abSlotB = live;
            abSlotBActive.store(false, std::memory_order_relaxed);
            target = abSlotA;
        } else {
            abSlotA = live;
            abSlotBActive.store(true, std::memory_order_relaxed);
            target = abSlotB;
        }
    }
    // The compare switches whole sounds, mix and trim included: no Mix Lock here.
    applySettingsToParams(target, masterBypassOn());
    applyPending.store(true, std::memory_order_release);
}

// Overwrites the slot that is not playing; the live sound and the active flag stay as they are, so
// a toggle right afterwards brings back the same stored settings.
void TarvinolePluginInstance::copyLiveToInactiveAbSlot() {
    const dsp::EngineSettings live = buildStoredSettings();
    std::lock_guard<std::mutex> lock(presetMutex);
    if (abSlotBActive.load(std::memory_order_relaxed)) {
        abSlotA = live;
    } else {
        abSlotB = live;
    }
}

void TarvinolePluginInstance::toggleMixLock() {
    mixLock.store(!mixLock.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace tarvinole::plugin
