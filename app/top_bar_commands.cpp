// What a click on one of the 15 top-bar buttons does. UI thread; the audio
// side of each switch is the renderer's.

#include "app/audio_devices.h"
#include "app/builtin_stems.h"
#include "app/lab_app_win.h"
#include "app/lab_main_window.h"
#include "app/lab_strings.h"
#include "app/offline_export.h"
#include "app/top_bar.h"
#include "app/wav_writer.h"
#include "plugin/param_table.h"
#include "ui/win/editor_api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <random>
#include <stdexcept>

namespace tarvinole::app {

namespace {

// swprintf counts the terminator in this limit, so a message has room for 319 characters.
constexpr size_t kFormattedChars = 320;
constexpr const wchar_t* kTakeDefaultName = L"KESTRIVAUNE_Live_Take.wav";
constexpr const wchar_t* kExportSuffix = L"_KESTRIVAUNE.wav";
// Built-in stems are loaded and exports rendered at this rate. user_stem.cpp decodes user files
// with its own constant of the same value, so the two have to change together.
constexpr double kStemRate = 48000.0;

// The format has to take a wide string first and a double second, because the arguments are passed
// in that fixed order.
std::wstring formatted(const wchar_t* format, const std::wstring& fileName, double seconds) {
    wchar_t text[kFormattedChars];
    std::swprintf(text, kFormattedChars, format, fileName.c_str(), seconds);
    return text;
}

// Keeps the extension: C:\takes\a.wav gives a.wav.
std::wstring fileNameOf(const std::wstring& path) { return std::filesystem::path(path).filename().wstring(); }

} // namespace

// A case normally sets statusText and leaves through break, so that the invalidation at the end
// shows the new text and button states. A return skips that repaint. An id without a case changes
// nothing and only repaints.
void LabAppWin::onTopBarCommand(int32_t id) {
    const bool korean = labUiIsKorean();
    auto status = [&](const LabText& text) { statusText = text.pick(korean); };
    switch (id) {
    case kPlayPause: {
        if (liveInput.load() != 0) {
            stopLiveInput(*this);
        }
        // Read only after live input has been stopped. 0 turns into 1 and any other value into 0.
        const bool nowPlaying = playing.load() == 0;
        playing.exchange(nowPlaying ? 1 : 0);
        status(nowPlaying ? kPlaybackOn : kPlaybackOff);
        break;
    }
    case kStemVocal: case kStemDrums: case kStemGuitar: case kStemKeys: case kStemBass: case kStemMixBus: {
        // Relies on the six stem ids being consecutive and in the order of the stem tables:
        // kStemKeys is 4 and gives index 3.
        const int32_t stem = id - kStemVocal;
        if (liveInput.load() != 0) {
            stopLiveInput(*this);
        }
        std::vector<float> left;
        std::vector<float> right;
        // The samples are prepared in local vectors, so stemMutex is held only for the swap inside
        // replaceStem.
        loadBuiltinStem(stem, kStemRate, left, right);
        replaceStem(std::move(left), std::move(right));
        stemIndex = stem;
        playing.exchange(1);
        statusText = std::wstring(kStemChosen.pick(korean)) + kStemDisplayNames[stem];
        break;
    }
    case kLoadFile:
        // With a built-in stem playing, this button goes straight back to the user file loaded
        // last. With the user file already chosen, or none loaded yet, it opens the dialog. A
        // waiting pendingOpenPath takes precedence over the way back.
        if (!userStemPath.empty() && stemIndex != kUserStemIndex && pendingOpenPath.empty()) {
            loadUserStem(userStemPath);
        } else {
            openStemFile();
        }
        // No repaint is needed here: loadUserStem invalidates the bar on success and on failure,
        // and a cancelled dialog changes nothing.
        return;
    case kBlindToggle:
        // exchange returns the old value, so a nonzero result means that the test was running and
        // has just ended.
        if (blindTest.exchange(blindTest.load() != 0 ? 0 : 1) != 0) {
            status(kBlindOff);
        } else {
            std::random_device randomSource;
            // One random bit decides for the whole test whether X is the processed signal.
            // Listening starts on X, whatever was chosen in an earlier test.
            blindXProcessed.exchange(static_cast<uint8_t>(randomSource() & 1u));
            blindChoiceY.exchange(0);
            status(kBlindOn);
        }
        break;
    case kOptionX:
    case kOptionY:
        if (blindTest.load() != 0) {
            blindChoiceY.exchange(id == kOptionY ? 1 : 0);
            status(id == kOptionY ? kOptionYHeard : kOptionXHeard);
        } else {
            status(kBlindNotOn);
        }
        break;
    case kReveal:
        if (blindTest.load() != 0) {
            // Revealing neither ends the test nor draws again, so X and Y keep their meaning until
            // the test is switched off and on.
            status(blindXProcessed.load() != 0 ? kRevealXProcessed : kRevealXDry);
        } else {
            status(kBlindNotOn);
        }
        break;
    case kLiveInput:
        if (liveInput.load() != 0) {
            stopLiveInput(*this);
            status(kLiveInputOff);
        } else if (startLiveInput(*this)) {
            // The parameter is touched only once the device has started. The old value tells
            // whether this was a real change: 0.0 marks the instance as modified, 1.0 does not.
            // Stopping live input does not put the old value back.
            const double old = instance.params[plugin::kParamZeroLatency].exchange(1.0);
            if (std::fabs(old - 1.0) > 1e-9) {
                instance.modified.store(true);
            }
            if (editor != nullptr) ui::editorInvalidate(editor);
            status(kLiveInputOn);
        } else {
            status(kNoInputDevice);
        }
        break;
    case kRecord:
        if (recording.load() == 0) {
            bool reserved = true;
            {
                // Rate, buffers, capacity and frame count are set up under one lock, and the
                // recording flag goes up last, when all of them are ready.
                std::lock_guard<std::mutex> lock(recordMutex);
                recordRate = kRecordRate;
                recordLeft.clear();
                recordRight.clear();
                // Reserved here, so that the renderer only copies; memory
                // that runs short is reported instead of ending the program.
                try {
                    recordLeft.reserve(static_cast<size_t>(takeLimit));
                    recordRight.reserve(static_cast<size_t>(takeLimit));
                    recordCapacity = takeLimit;
                } catch (const std::bad_alloc&) {
                    reserved = false;
                } catch (const std::length_error&) {
                    reserved = false;
                }
                if (!reserved) {
                    // The first reserve may have succeeded before the second failed. Swapping with
                    // an empty vector gives that memory back, which clear() would not do.
                    std::vector<float>().swap(recordLeft);
                    std::vector<float>().swap(recordRight);
                    recordCapacity = 0;
                }
                recordFrames.store(0);
                if (reserved) recording.exchange(1);
            }
            if (!reserved) {
                status(kRecordingNoMemory);
                break;
            }
            if (mainWindow != nullptr) SetTimer(mainWindow, kRecordClockTimer, kRecordClockPeriodMs, nullptr);
            status(kRecordingStarted);
        } else {
            if (mainWindow != nullptr) KillTimer(mainWindow, kRecordClockTimer);
            // The flag goes down before the buffers are taken away.
            recording.exchange(0);
            std::vector<float> left;
            std::vector<float> right;
            uint32_t rate = kRecordRate;
            {
                // Moving the take out keeps the lock short: the save dialog and the file writing
                // below run without it. The rate is read under the same lock, so it belongs to
                // these samples.
                std::lock_guard<std::mutex> lock(recordMutex);
                left = std::move(recordLeft);
                right = std::move(recordRight);
                // A moved-from vector has no guaranteed content, so both are set to empty
                // explicitly.
                recordLeft = {};
                recordRight = {};
                recordCapacity = 0;
                rate = recordRate;
                recordFrames.store(0);
            }
            if (left.empty()) {
                status(kRecordingEmpty);
                break;
            }
            std::wstring path;
            // The local vectors now hold the only copy of the take, so it is gone after a
            // cancelled dialog or a failed write.
            if (!promptSaveWavPath(kTakeDefaultName, path)) {
                status(kTakeSaveCancelled);
                break;
            }
            if (writeWav24(path, left.data(), right.data(), left.size(), rate)) {
                // 96000 frames at a rate of 48000 are shown as 2.0 seconds; the max keeps the
                // divisor above zero.
                statusText = formatted(kTakeSaved.pick(korean), fileNameOf(path),
                                       static_cast<double>(left.size()) / std::max<uint32_t>(rate, 1));
            } else {
                status(kTakeNotWritten);
            }
        }
        break;
    case kExport: {
        std::vector<float> left;
        std::vector<float> right;
        {
            // Copied rather than moved, since the stem stays in use for playback. The slow
            // rendering then works on the copy without the lock.
            std::lock_guard<std::mutex> lock(stemMutex);
            left = stemLeft;
            right = stemRight;
        }
        if (left.empty()) {
            return;
        }
        const std::wstring defaultName =
            (stemIndex == kUserStemIndex && !userStemName.empty()
                 ? userStemName
                 : std::wstring(kStemFileWords[std::clamp(stemIndex, 0, kBuiltinStemCount - 1)])) +
            kExportSuffix;
        std::wstring path;
        if (!promptSaveWavPath(defaultName, path)) {
            break;
        }
        double seconds = 0.0;
        if (renderOfflineExport(instance, left, right, kStemRate, path, seconds)) {
            statusText = formatted(kExportWritten.pick(korean), fileNameOf(path), seconds);
        } else {
            status(kExportNotWritten);
        }
        break;
    }
    default:
        break;
    }
    if (topBarWindow != nullptr) {
        InvalidateRect(topBarWindow, nullptr, FALSE);
    }
}

} // namespace tarvinole::app
