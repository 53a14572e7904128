#pragma once

#include "app/blind_test_monitor.h"
#include "app/live_input_fifo.h"
#include "app/wave_device_state.h"
#include "plugin/plugin_instance.h"
#include "ui/win/com_ptr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>

namespace tarvinole::ui {
struct EditorHandle;
}

namespace tarvinole::app {

// The standalone program's application object: one per process, on the heap
// (64-byte aligned, as the instance it embeds asks).
//
// Threads and what they own:
// - UI thread: the windows, the editor, the top-bar graphics, the commands,
//   the stem and user-file loads, the file dialogs, the export; it writes the
//   switches (playing, liveInput, blindTest, blindXProcessed, blindChoiceY,
//   recording) by atomic exchange.
// - Output thread (or the UI thread in renderBlocks, when there is no output
//   thread): renderAudioBlock, the instance's block entry, monitorGain, the
//   blind monitor and the render scratch.
// - Capture thread: the writing end of liveFifo.
// They meet through stemMutex and recordMutex (locked by the UI thread, only
// tried by the renderer: a busy lock gives one silent or unrecorded block),
// the single-producer ring, the atomic switches, recordFrames (atomic, read by
// the top bar's paint) and resetPending (an instance reset handed to the
// renderer, so that it falls between two blocks).
class alignas(64) LabAppWin {
public:
    static constexpr uint32_t kRecordRate = 48000;
    static constexpr uint64_t kRecordCapacity = 28800000; // 10 minutes at 48 kHz
    static constexpr int32_t kUserStemIndex = 6;

    LabAppWin() = default;
    LabAppWin(const LabAppWin&) = delete;
    LabAppWin& operator=(const LabAppWin&) = delete;
    // Both device threads are joined and both devices closed before this runs.
    ~LabAppWin() = default;

    // ---- Windows (lab_main_window.cpp) ----
    void layout(int32_t clientWidth, int32_t clientHeight);
    void releaseGraphics();

    // ---- Commands (top_bar_commands.cpp) ----
    void onTopBarCommand(int32_t id);

    // ---- Audio (render_audio_block.cpp) ----
    // Exactly one destination is given: 512 interleaved frames.
    void renderAudioBlock(float* floatOut, int16_t* pcmOut);
    void renderBlocks(int32_t count);

    // ---- Sources (user_stem.cpp) ----
    bool loadUserStem(const std::wstring& path);
    void openStemFile();
    // Makes the two channels the playing stem from frame 0, with the tank reset
    // between two blocks of the renderer.
    void replaceStem(std::vector<float>&& left, std::vector<float>&& right);

    // ---- WAV files (wav_save.cpp) ----
    bool promptSaveWavPath(const std::wstring& defaultName, std::wstring& path);

    // ---- Self-test (gui_self_test.cpp) ----
    bool captureWindowPng(const std::filesystem::path& path);

    // ---- Data, in the documented order ----
    HWND mainWindow = nullptr;
    HWND topBarWindow = nullptr;
    plugin::TarvinolePluginInstance instance;
    ui::EditorHandle* editor = nullptr;
    float editorZoom = 1.0f;
    float baseScale = 1.0f;
    uint8_t resizeGuard = 0;
    ui::ComPtr<ID2D1Factory> d2dFactory;
    ui::ComPtr<IDWriteFactory> dwriteFactory;
    ui::ComPtr<ID2D1DCRenderTarget> topBarTarget;
    ui::ComPtr<IDWriteTextFormat> buttonFormat;
    ui::ComPtr<IDWriteTextFormat> statusFormat;
    std::mutex stemMutex;
    std::vector<float> stemLeft;
    std::vector<float> stemRight;
    uint64_t stemPosition = 0;
    std::atomic<uint8_t> playing{1};
    std::atomic<uint8_t> liveInput{0};
    std::atomic<uint8_t> blindTest{0};
    std::atomic<uint8_t> blindXProcessed{0};
    std::atomic<uint8_t> blindChoiceY{0};
    uint8_t savedZeroLatency = 0;
    double monitorGain = 1.0;
    std::mutex recordMutex;
    std::vector<float> recordLeft;
    std::vector<float> recordRight;
    uint64_t recordCapacity = 0;
    uint32_t recordRate = kRecordRate;
    std::atomic<uint8_t> recording{0};
    std::atomic<uint64_t> recordFrames{0};
    LiveInputFifo liveFifo;
    int32_t stemIndex = 0;
    std::wstring userStemPath;
    std::wstring userStemName;
    std::wstring statusText;
    uint8_t offscreen = 0;
    std::wstring pendingOpenPath;
    std::wstring pendingSavePath;
    WaveDeviceState<HWAVEOUT> output;
    WaveDeviceState<HWAVEIN> input;

    // Frame limit a new take reserves (UI thread); a test may ask for more than fits.
    uint64_t takeLimit = kRecordCapacity;

    // ---- Renderer's own state (output thread) ----
    std::atomic<uint8_t> resetPending{0};
    BlindTestMonitor blindMonitor;
    alignas(32) std::array<float, kBlockFrames> scratchInL{};
    alignas(32) std::array<float, kBlockFrames> scratchInR{};
    alignas(32) std::array<float, kBlockFrames> scratchWetL{};
    alignas(32) std::array<float, kBlockFrames> scratchWetR{};
    alignas(32) std::array<float, kBlockFrames> scratchOutL{};
    alignas(32) std::array<float, kBlockFrames> scratchOutR{};

private:
    // UI thread: resets the instance at once when no output thread runs,
    // else leaves it to the renderer's next block. Called with stemMutex held.
    void requestInstanceReset();
    // Renderer: takes a pending reset before the block is processed.
    void applyPendingReset();
    void readSource(bool& resetTaken);
    void appendToRecording();
};

} // namespace tarvinole::app
