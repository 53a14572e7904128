// The one function that produces every block the program hears.

#include "app/lab_app_win.h"
#include "ui/win/editor_api.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace tarvinole::app {

namespace {

struct AlignedFree {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t(32)); }
};

} // namespace

void LabAppWin::requestInstanceReset() {
    if (output.thread.joinable()) {
        resetPending.store(1, std::memory_order_release);
    } else {
        resetPending.store(0, std::memory_order_relaxed);
        instance.reset();
    }
}

void LabAppWin::applyPendingReset() {
    if (resetPending.exchange(0, std::memory_order_acquire) != 0) {
        instance.reset();
        blindMonitor.reset();
    }
}

void LabAppWin::readSource(bool& resetTaken) {
    if (liveInput.load(std::memory_order_acquire) != 0) {
        liveFifo.read(scratchInL.data(), scratchInR.data(), kBlockFrames);
        return;
    }
    if (playing.load(std::memory_order_acquire) == 0) {
        return;
    }
    std::unique_lock<std::mutex> lock(stemMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    // Taken under the lock that guarded the swap: the reset and the new
    // stem's first frame arrive in the same block.
    resetTaken = true;
    applyPendingReset();
    const size_t length = stemLeft.size();
    if (length == 0) {
        return;
    }
    uint64_t position = stemPosition % length;
    for (uint32_t i = 0; i < kBlockFrames; ++i) {
        scratchInL[i] = stemLeft[position];
        scratchInR[i] = stemRight[position];
        position = position + 1 == length ? 0 : position + 1;
    }
    stemPosition = position;
}

void LabAppWin::appendToRecording() {
    std::unique_lock<std::mutex> lock(recordMutex, std::try_to_lock);
    // The flag is read under the lock: a stop that took the take away in
    // between leaves a capacity of 0, so nothing is appended (and nothing
    // allocated) into the emptied buffers.
    if (!lock.owns_lock() || recording.load(std::memory_order_acquire) == 0) {
        return;
    }
    const uint64_t held = recordLeft.size();
    const uint64_t remaining = recordCapacity > held ? recordCapacity - held : 0;
    const uint64_t room = std::min<uint64_t>(remaining, recordLeft.capacity() - held);
    const auto count = static_cast<size_t>(std::min<uint64_t>(kBlockFrames, room));
    recordLeft.insert(recordLeft.end(), scratchOutL.begin(), scratchOutL.begin() + count);
    recordRight.insert(recordRight.end(), scratchOutR.begin(), scratchOutR.begin() + count);
    recordFrames.store(recordLeft.size(), std::memory_order_release);
}

void LabAppWin::renderAudioBlock(float* floatOut, int16_t* pcmOut) {
    scratchInL.fill(0.0f);
    scratchInR.fill(0.0f);
    scratchWetL.fill(0.0f);
    scratchWetR.fill(0.0f);
    scratchOutL.fill(0.0f);
    scratchOutR.fill(0.0f);

    bool resetTaken = false;
    readSource(resetTaken);
    if (!resetTaken) {
        applyPendingReset();
    }

    // Every block runs through the instance, silence too, so the tank rings on
    // and the editor's telemetry keeps moving.
    instance.process(scratchInL.data(), scratchInR.data(), scratchWetL.data(), scratchWetR.data(), 2, 2,
                     static_cast<int32_t>(kBlockFrames));

    const bool blind = blindTest.load(std::memory_order_acquire) != 0;
    const bool hearingY = blindChoiceY.load(std::memory_order_acquire) != 0;
    const bool xProcessed = blindXProcessed.load(std::memory_order_acquire) != 0;
    // The unprocessed side is heard when Y is chosen and X is processed, or X is chosen and Y is.
    const double target = blind && hearingY == xProcessed ? 0.0 : 1.0;
    blindMonitor.process(scratchInL.data(), scratchInR.data(), scratchWetL.data(), scratchWetR.data(),
                         scratchOutL.data(), scratchOutR.data(), kBlockFrames, instance.engine.latencySamples(),
                         target, monitorGain);

    for (uint32_t i = 0; i < kBlockFrames; ++i) {
        if (floatOut != nullptr) {
            floatOut[2 * i] = scratchOutL[i];
            floatOut[2 * i + 1] = scratchOutR[i];
        } else if (pcmOut != nullptr) {
            pcmOut[2 * i] = pcm16FromSample(scratchOutL[i]);
            pcmOut[2 * i + 1] = pcm16FromSample(scratchOutR[i]);
        }
    }
    appendToRecording();
}

void LabAppWin::renderBlocks(int32_t count) {
    std::unique_ptr<float[], AlignedFree> buffer(
        new (std::align_val_t(32)) float[static_cast<size_t>(kBlockFrames) * 2]());
    for (int32_t i = 0; i < count; ++i) {
        renderAudioBlock(buffer.get(), nullptr);
    }
    if (topBarWindow != nullptr) {
        InvalidateRect(topBarWindow, nullptr, FALSE);
    }
    if (editor != nullptr) {
        ui::editorInvalidate(editor);
    }
}

} // namespace tarvinole::app
