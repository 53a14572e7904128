#pragma once

#include "dsp/engine.h"
#include "dsp/engine_settings.h"
#include "plugin/factory_presets.h"
#include "plugin/mailbox.h"
#include "plugin/param_table.h"
#include "plugin/settings_from_params.h"
#include "plugin/user_presets.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tarvinole::plugin {

// The one object every deliverable embeds: engine, parameters, bypass
// crossfade, preset side and the UI-to-audio hand-over.
//
// Threads:
// - Audio thread (standalone output thread, host process thread) owns the
//   engine while it processes, the bypass crossfade, the block scratch and the
//   dry rings; it runs process/processDouble and, in the plug-ins, setParam
//   for host automation, and it writes the tempo mailbox.
// - UI thread (message loop or host main thread) runs construction, the
//   loaders, undo/redo, A/B, state, favourites and the editor's calls.
// - They meet only through atomics: params and paramMod (whole doubles,
//   written by exchange), the flags modified / applyPending / mixLock /
//   abSlotBActive, currentFactoryPreset, uiScale, the mailboxes (values first,
//   then the pending byte with release; taken with an acquire exchange at
//   block start) and the engine's telemetry double buffer.
// - presetMutex guards the preset side (A/B slots, undo ring and indices,
//   favourites, preset name and stem); it is never taken on the audio thread
//   and never held across file access or parameter writes.
// - setSampleRate and reset change what process uses; callers never run them
//   while a block is processed on another thread.
class alignas(64) TarvinolePluginInstance {
public:
    static constexpr int32_t kMaxChunkFrames = 2048;
    static constexpr int32_t kBypassRingSize = 256;
    static constexpr int32_t kUndoSlots = 32;
    static constexpr double kDefaultSampleRate = 48000.0;
    static constexpr double kMinSampleRate = 8000.0;
    static constexpr double kMaxSampleRate = 384000.0;
    static constexpr float kMinUiScale = 0.75f;
    static constexpr float kMaxUiScale = 2.0f;
    // Crash strength of host automation of Spring Crash; the editor's button uses its own.
    static constexpr float kAutomationCrashStrength = 1.1f;

    TarvinolePluginInstance();
    TarvinolePluginInstance(const TarvinolePluginInstance&) = delete;
    TarvinolePluginInstance& operator=(const TarvinolePluginInstance&) = delete;

    // ---- Rate, reset and block entry ----
    void setSampleRate(double rate);
    void reset();
    // 32-bit block entry; numInputs and numOutputs are channel counts.
    void process(const float* inL, const float* inR, float* outL, float* outR, int32_t numInputs,
                 int32_t numOutputs, int32_t numFrames);
    // 64-bit block entry of the plug-ins: the same procedure with a dry copy
    // kept in double precision.
    void processDouble(const double* inL, const double* inR, double* outL, double* outR, int32_t numInputs,
                       int32_t numOutputs, int32_t numFrames);

    // ---- Parameters ----
    void setParam(uint32_t id, double value);
    double param(uint32_t id) const;
    // All 30 values as one plain array (each read whole, no lock).
    ParamValues paramSnapshot() const;
    ParamValues paramModSnapshot() const;
    bool masterBypassOn() const;

    // Settings for the engine: parameters plus host modulation offsets.
    dsp::EngineSettings buildEngineSettings() const;
    // The live sound as every stored capture takes it (undo, A/B, state,
    // presets, preset text): without modulation offsets.
    dsp::EngineSettings buildStoredSettings() const;
    // Writes a sound and the bypass state into the parameters (never Spring
    // Crash); marks the sound modified when a value other than bypass moved.
    void applySettingsToParams(const dsp::EngineSettings& settings, bool bypass);
    // Keeps the Mix Lock fields of the current parameters when Mix Lock is on.
    void applyMixLock(dsp::EngineSettings& settings) const;

    // ---- Tank points and UI scale ----
    void setTankPositions(double x1, double y1, double x2, double y2);
    // The points last stored by setTankPositions: x1, y1, x2, y2.
    std::array<float, 4> tankPositions() const;
    void setUiScale(float scale);
    float getUiScale() const;

    // ---- Undo history and A/B compare (UI thread) ----
    void pushUndoSnapshot();
    void resetUndoHistory();
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void toggleAbSlot();
    void copyLiveToInactiveAbSlot();
    void toggleMixLock();

    // ---- Records, state, presets and favourites: members defined in their own files ----
    // All run on the UI thread (or the host's main thread).
    // Host state (state_blob.cpp): restores any accepted form; false, and
    // nothing changed, when none fits. The writer is writeStateBlob.
    bool setState(const uint8_t* bytes, size_t length);

    // Factory presets and the preset name (factory_preset_loading.cpp, preset_names.cpp).
    void loadFactoryPreset(int32_t index, bool pushUndo);
    std::string currentPresetName() const;
    // The name with " *" once the sound was changed.
    std::string currentPresetDisplayName() const;
    std::string currentUserPresetStem() const;

    // Favourites (favorites.cpp). The files are re-read before every rewrite,
    // so toggles made by another instance survive.
    void loadFavorites();
    void saveFavorites();
    bool isFactoryFavorite(int32_t index) const;
    bool isUserFavorite(std::string_view stem) const;
    bool isCurrentPresetFavorite() const;
    void toggleFactoryFavorite(int32_t index);
    void toggleUserFavorite(std::string_view stem);
    void toggleCurrentPresetFavorite();

    // User preset files (user_presets.cpp).
    bool saveUserPresetFile(std::string_view name, std::string_view meta);
    bool loadUserPresetFile(const std::filesystem::path& path);
    std::vector<UserPresetRecord> scanUserPresets() const;
    bool deleteUserPresetFile(const std::filesystem::path& path);

    // Preset text for the clipboard (preset_xml.cpp).
    std::string presetToXml() const;
    bool importPresetXml(std::string_view text);
    // ---- end of records, state, presets and favourites ----

    // ---- Data. The engine comes first. ----
    dsp::Engine engine;

    double sampleRate = kDefaultSampleRate;

    // Bypass crossfade (audio thread; snapped by setSampleRate and reset).
    double bypassCoef = 0.002;
    double bypassGain = 0.0;   // dry share: 0 processed, 1 dry
    double bypassTarget = 0.0; // 0 or 1
    bool bypassRamping = false;

    // Plain parameter values and host modulation offsets (the CLAP plug-in
    // alone writes paramMod).
    std::array<std::atomic<double>, kParamCount> params{};
    std::array<std::atomic<double>, kParamCount> paramMod{};

    // Sound bookkeeping.
    std::atomic<int32_t> currentFactoryPreset{0};
    std::atomic<bool> modified{false};
    std::atomic<bool> applyPending{true};
    std::atomic<float> uiScale{1.0f};
    std::atomic<bool> mixLock{false};
    std::atomic<bool> abSlotBActive{false};

    // Preset side, guarded by presetMutex.
    mutable std::mutex presetMutex;
    dsp::EngineSettings abSlotA{};
    dsp::EngineSettings abSlotB{};
    std::array<dsp::EngineSettings, kUndoSlots> undoRing{};
    int32_t undoOldest = 0;
    int32_t undoNewest = 0;
    int32_t undoCursor = 0;
    std::array<uint8_t, kFactoryPresetCount> factoryFavorites{};
    std::vector<std::string> userFavorites;
    std::string customPresetName;
    std::string userPresetStem;

    // UI-to-audio mailboxes, taken at the start of each block.
    Mailbox<float> tempoMailbox{120.0f};                   // bpm
    Mailbox<float> crashMailbox{1.0f};                     // strength
    Mailbox<float, float, float> strikeMailbox{0.5f, 0.5f, 2.0f}; // x, y, strength
    Mailbox<bool, float, float> dragMailboxA{false, 0.5f, 0.5f};  // held, x, y
    Mailbox<bool, float, float> dragMailboxB{false, 0.5f, 0.5f};  // held, x, y
    Mailbox<float, float, float, float> tankPositionMailbox{0.68f, 0.34f, 0.32f, 0.71f}; // x1, y1, x2, y2

    // Block scratch (audio thread).
    std::array<float, kMaxChunkFrames> inputScratchL{};
    std::array<float, kMaxChunkFrames> inputScratchR{};
    std::array<float, kMaxChunkFrames> outputScratchL{};
    std::array<float, kMaxChunkFrames> outputScratchR{};
    std::array<float, kBypassRingSize> bypassDryRingL{};
    std::array<float, kBypassRingSize> bypassDryRingR{};
    int32_t bypassDryWrite = 0;
    std::array<double, kBypassRingSize> bypassDryRingDoubleL{};
    std::array<double, kBypassRingSize> bypassDryRingDoubleR{};
    int32_t bypassDryWriteDouble = 0;

private:
    // Audio thread: hands the mailboxes' contents to the engine and its tank.
    void applyPendingTankEvents();
    // The start of every block: events, settings, bypass target.
    void beginBlock();
    void snapBypassToParam();
    void clearBypassRings();
    template <typename Sample>
    void processBlock(const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int32_t numInputs,
                      int32_t numOutputs, int32_t numFrames);
};

} // namespace tarvinole::plugin
