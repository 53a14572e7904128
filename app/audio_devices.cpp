/*
 * Connects the app to the Windows wave API, playing rendered blocks on the default output and
 * capturing the default input into a ring. Both directions share one scheme: buffers are prepared
 * and queued, the device signals an event when one is finished, and a worker thread scans the
 * headers, handles the finished ones and queues them again. Starting goes event, device, buffers,
 * thread; stopping sets the flag, wakes and joins the thread, then tears the device down. A null
 * device or event means that part is not open, which lets the stop functions run after a failed
 * start.
 */
#include "app/audio_devices.h"

#include "app/lab_app_win.h"
#include "plugin/param_table.h"
#include "ui/win/editor_api.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::app {

namespace {

// Upper bound on one wait, so the loops look at the headers and the stop flag again after 15 ms
// even if no signal arrives.
constexpr DWORD kWakeTimeoutMs = 15;
// Maps -32768 to -1.0 and 32767 to about 0.99997.
constexpr float kPcmInputScale = 1.0f / 32768.0f;

uint32_t bufferBytes(bool isFloat) { return waveFormat(isFloat).nBlockAlign * kBlockFrames; }

// The headers keep raw pointers into the vectors, so this runs before they are prepared, and the
// vectors must not be resized while the device holds them. isFloat has to be set already, because
// it decides the byte count.
template <typename Handle>
void sizeBuffers(WaveDeviceState<Handle>& state) {
    const uint32_t bytes = bufferBytes(state.isFloat != 0);
    for (int32_t k = 0; k < kWaveBufferCount; ++k) {
        state.buffers[k].assign(bytes, 0);
        state.headers[k] = WAVEHDR{};
        state.headers[k].lpData = reinterpret_cast<LPSTR>(state.buffers[k].data());
        state.headers[k].dwBufferLength = bytes;
    }
}

// Exactly one of the two pointers is set, matching the sample format the device was opened with.
void renderInto(LabAppWin& app, WAVEHDR& header) {
    if (app.output.isFloat != 0) {
        app.renderAudioBlock(reinterpret_cast<float*>(header.lpData), nullptr);
    } else {
        app.renderAudioBlock(nullptr, reinterpret_cast<int16_t*>(header.lpData));
    }
}

void audioOutputThread(LabAppWin& app) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    while (app.output.stop.load(std::memory_order_acquire) == 0) {
        WaitForSingleObject(app.output.event, kWakeTimeoutMs);
        if (app.output.stop.load(std::memory_order_acquire) != 0) {
            break;
        }
        // The event resets itself after one wait, so a single wake-up may stand for several
        // finished buffers; scanning the whole set catches up.
        for (WAVEHDR& header : app.output.headers) {
            if ((header.dwFlags & WHDR_DONE) != 0) {
                renderInto(app, header);
                waveOutWrite(app.output.device, &header, sizeof(WAVEHDR));
            }
        }
    }
}

// De-interleaves one finished capture buffer into the ring.
void drainCaptureBuffer(LabAppWin& app, const WAVEHDR& header, float* left, float* right) {
    const bool isFloat = app.input.isFloat != 0;
    const uint32_t blockAlign = waveFormat(isFloat).nBlockAlign;
    // A buffer can come back partly filled: 10 bytes of 16-bit stereo give 2 frames and the odd 2
    // bytes are dropped. The cap keeps the writes inside the caller's kBlockFrames arrays.
    const uint32_t frames = std::min<uint32_t>(header.dwBytesRecorded / blockAlign, kBlockFrames);
    if (isFloat) {
        const auto* samples = reinterpret_cast<const float*>(header.lpData);
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = samples[2 * i];
            right[i] = samples[2 * i + 1];
        }
    } else {
        const auto* samples = reinterpret_cast<const int16_t*>(header.lpData);
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = static_cast<float>(samples[2 * i]) * kPcmInputScale;
            right[i] = static_cast<float>(samples[2 * i + 1]) * kPcmInputScale;
        }
    }
    if (frames >= 1) {
        app.liveFifo.push(left, right, frames);
    }
}

void audioInputThread(LabAppWin& app) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    float left[kBlockFrames];
    float right[kBlockFrames];
    while (app.input.stop.load(std::memory_order_acquire) == 0) {
        WaitForSingleObject(app.input.event, kWakeTimeoutMs);
        if (app.input.stop.load(std::memory_order_acquire) != 0) {
            break;
        }
        for (WAVEHDR& header : app.input.headers) {
            if ((header.dwFlags & WHDR_DONE) == 0) {
                continue;
            }
            drainCaptureBuffer(app, header, left, right);
            // Stop may have been requested during the copy; the buffer is then held back instead
            // of being queued again.
            if (app.input.stop.load(std::memory_order_acquire) == 0) {
                waveInAddBuffer(app.input.device, &header, sizeof(WAVEHDR));
            }
        }
    }
}

bool openOutput(LabAppWin& app) {
    for (const bool isFloat : {true, false}) {
        const WAVEFORMATEX format = waveFormat(isFloat);
        if (waveOutOpen(&app.output.device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(app.output.event), 0,
                        CALLBACK_EVENT) == MMSYSERR_NOERROR) {
            app.output.isFloat = isFloat ? 1 : 0;
            return true;
        }
        // The stop function takes a non-null device as open, so a failed attempt must not leave a
        // value behind.
        app.output.device = nullptr;
    }
    return false;
}

bool openInput(LabAppWin& app) {
    for (const bool isFloat : {true, false}) {
        const WAVEFORMATEX format = waveFormat(isFloat);
        if (waveInOpen(&app.input.device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(app.input.event), 0,
                       CALLBACK_EVENT) == MMSYSERR_NOERROR) {
            app.input.isFloat = isFloat ? 1 : 0;
            return true;
        }
        app.input.device = nullptr;
    }
    return false;
}

} // namespace

WAVEFORMATEX waveFormat(bool isFloat) {
    WAVEFORMATEX format{};
    format.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kDeviceRate;
    format.wBitsPerSample = isFloat ? 32 : 16;
    // Float gives 2 * 32 / 8 = 8 bytes per frame, 16-bit gives 2 * 16 / 8 = 4. Buffer sizes and
    // captured frame counts both derive from this.
    format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return format;
}

// Clamps, then truncates towards zero: 0.5 gives 16383, and -1 or less gives -32767, so -32768
// does not occur.
int16_t pcm16FromSample(float sample) {
    return static_cast<int16_t>(32767.0f * std::clamp(sample, -1.0f, 1.0f));
}

void startAudioOutput(LabAppWin& app) {
    app.output.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // If only the device fails, the event stays open with no thread beside it; stopAudioOutput
    // closes it.
    if (app.output.event == nullptr || !openOutput(app)) {
        return;
    }
    sizeBuffers(app.output);
    // The buffers are filled on the calling thread before the worker exists, so the two do not
    // render at once and playback begins with a full queue.
    for (WAVEHDR& header : app.output.headers) {
        waveOutPrepareHeader(app.output.device, &header, sizeof(WAVEHDR));
        renderInto(app, header);
        waveOutWrite(app.output.device, &header, sizeof(WAVEHDR));
    }
    // A flag left at 1 by an earlier stop would make the new thread leave its loop at once.
    app.output.stop.exchange(0);
    app.output.thread = std::thread(audioOutputThread, std::ref(app));
}

void stopAudioOutput(LabAppWin& app) {
    // Flag first, then event: the woken thread tests the flag right after its wait.
    app.output.stop.exchange(1);
    if (app.output.event != nullptr) {
        SetEvent(app.output.event);
    }
    if (app.output.thread.joinable()) {
        app.output.thread.join();
    }
    if (app.output.device != nullptr) {
        // The reset takes back buffers that are still queued; a queued header cannot be
        // unprepared, and the device cannot close while it holds one.
        waveOutReset(app.output.device);
        for (WAVEHDR& header : app.output.headers) {
            waveOutUnprepareHeader(app.output.device, &header, sizeof(WAVEHDR));
        }
        waveOutClose(app.output.device);
        app.output.device = nullptr;
    }
    if (app.output.event != nullptr) {
        CloseHandle(app.output.event);
        app.output.event = nullptr;
    }
}

bool startLiveInput(LabAppWin& app) {
    app.savedZeroLatency = app.instance.param(plugin::kParamZeroLatency) >= 0.5 ? 1 : 0;
    if (app.offscreen != 0) {
        app.liveInput.exchange(1);
        return true;
    }
    // Already running: going on would assign over a joinable std::thread, which terminates the
    // program.
    if (app.input.device != nullptr) {
        return true;
    }
    if (waveInGetNumDevs() == 0) {
        return false;
    }
    app.liveFifo.resetCounters();
    app.input.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (app.input.event == nullptr || !openInput(app)) {
        if (app.input.event != nullptr) {
            CloseHandle(app.input.event);
        }
        app.input.event = nullptr;
        app.input.device = nullptr;
        return false;
    }
    sizeBuffers(app.input);
    for (WAVEHDR& header : app.input.headers) {
        waveInPrepareHeader(app.input.device, &header, sizeof(WAVEHDR));
        waveInAddBuffer(app.input.device, &header, sizeof(WAVEHDR));
    }
    // Started after the buffers are queued, so the first frames have somewhere to go.
    waveInStart(app.input.device);
    app.input.stop.exchange(0);
    app.input.thread = std::thread(audioInputThread, std::ref(app));
    app.liveInput.exchange(1);
    return true;
}

void stopLiveInput(LabAppWin& app) {
    // The old value tells whether live input was on, so a repeated call leaves the parameter
    // alone.
    const bool was = app.liveInput.exchange(0) != 0;
    app.input.stop.exchange(1);
    if (app.input.event != nullptr) {
        SetEvent(app.input.event);
    }
    if (app.input.thread.joinable()) {
        // Joined before the reset below, so the thread can no longer queue buffers while they are
        // being withdrawn.
        app.input.thread.join();
    }
    if (app.input.device != nullptr) {
        waveInReset(app.input.device);
        for (WAVEHDR& header : app.input.headers) {
            waveInUnprepareHeader(app.input.device, &header, sizeof(WAVEHDR));
        }
        waveInClose(app.input.device);
        app.input.device = nullptr;
    }
    if (app.input.event != nullptr) {
        CloseHandle(app.input.event);
        app.input.event = nullptr;
    }
    if (was) {
        const double restored = app.savedZeroLatency != 0 ? 1.0 : 0.0;
        const double old = app.instance.params[plugin::kParamZeroLatency].exchange(restored);
        // The instance counts as modified only when the restored value differs from the current
        // one.
        if (std::fabs(old - restored) > 1e-9) {
            app.instance.modified.store(true);
        }
        if (app.editor != nullptr) {
            ui::editorInvalidate(app.editor);
        }
    }
}

} // namespace tarvinole::app
