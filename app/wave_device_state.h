#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <windows.h>
#include <mmreg.h>
#include <mmsystem.h>

namespace tarvinole::app {

inline constexpr int32_t kWaveBufferCount = 4;
inline constexpr uint32_t kBlockFrames = 512;
inline constexpr uint32_t kDeviceRate = 48000;

// One wave-audio device with its queue of four buffers and the thread that
// serves it. The UI thread opens, starts, stops and closes it; the device
// thread only refills (output) or drains (input) the buffers the driver has
// finished, waking on `event` (auto-reset, signalled by the driver) or after
// 15 ms. `stop` is the UI thread's request to end, written by exchange.
template <typename Handle>
struct WaveDeviceState {
    Handle device = nullptr;
    HANDLE event = nullptr;
    uint8_t isFloat = 1;
    std::atomic<uint8_t> stop{0};
    std::thread thread;
    std::array<WAVEHDR, kWaveBufferCount> headers{};
    std::array<std::vector<uint8_t>, kWaveBufferCount> buffers;
};

// The device format: 48 kHz stereo, 32-bit float or the 16-bit fallback.
WAVEFORMATEX waveFormat(bool isFloat);

// A result sample for the 16-bit device: clamped to +-1, scaled by 32767 and
// cut towards zero.
int16_t pcm16FromSample(float sample);

} // namespace tarvinole::app
