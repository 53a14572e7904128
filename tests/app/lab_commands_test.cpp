// The top-bar commands through onTopBarCommand, with their status texts in
// English and Korean; a recorded take saved as a WAV; the blind test's two
// sides matched in loudness and time.

#include "app/builtin_stems.h"
#include "app/lab_app_win.h"
#include "app/top_bar.h"
#include "plugin/param_table.h"
#include "tests/app/lab_test_support.h"
#include "ui/ui_prefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace tarvinole::app {
namespace {

// Tests read their input files from here and never write to it; what they write goes into a
// TempFolder.
const std::filesystem::path kFixtures = KESTRIVAUNE_LAB_FIXTURES;

// The UI language for one test, in memory only (the preferences file is never written).
class LanguageScope {
public:
    // The preferences are loaded before the language is read, so saved_ holds the loaded value and
    // the destructor puts that one back. Only the language field is touched.
    explicit LanguageScope(ui::UiLanguage language) {
        ui::loadUiPrefs();
        saved_ = ui::uiPrefs().language;
        ui::uiPrefs().language = language;
    }
    ~LanguageScope() { ui::uiPrefs().language = saved_; }

private:
    int32_t saved_ = 0;
};

// The program as start-up leaves it: stem 0 loaded.
std::unique_ptr<LabAppWin> makeApp() {
    // Every call gives a separate program object, so recordings, blind-test state and parameters
    // set by one test or one language pass never reach the next.
    auto app = std::make_unique<LabAppWin>();
    loadBuiltinStem(0, 48000.0, app->stemLeft, app->stemRight);
    // Off-screen, as in the self-test: the file dialogs take the pending
    // paths and live input needs no device.
    app->offscreen = 1;
    return app;
}

// The pattern has to take the name first as %ls and the seconds second as a floating-point number.
// With L"take.wav" and 4.0, a pattern holding '%ls' and %.1f gives 'take.wav' and 4.0.
std::wstring format(const wchar_t* pattern, const std::wstring& name, double seconds) {
    wchar_t text[320];
    std::swprintf(text, 320, pattern, name.c_str(), seconds);
    return text;
}

// One row of the status-text table. The steps run first on a new program; the expected texts are
// functions of the same temporary folder, called after the steps. The name becomes the test's
// suffix, so it has to be unique and made of letters, digits or underscores.
struct CommandCase {
    const char* name;
    std::function<void(LabAppWin&, const test::TempFolder&)> steps;
    std::function<std::wstring(const test::TempFolder&)> english;
    std::function<std::wstring(const test::TempFolder&)> korean;
};

// The returned function keeps the pointer, not a copy of the characters, so the argument has to
// outlive the table. String literals do.
std::function<std::wstring(const test::TempFolder&)> text(const wchar_t* t) {
    return [t](const test::TempFolder&) { return std::wstring(t); };
}

// The commands run in the order given, on the calling thread. A toggle listed twice is switched on
// and then off again, which is how the table's "off" rows reach their state.
void commands(LabAppWin& app, std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) app.onTopBarCommand(id);
}

// Each row checks only the status left by its last command; texts set by the commands before it
// are overwritten. A failure text that the program does not translate appears twice, once for each
// language column.
const CommandCase kCases[] = {
    {"PauseThenResume", [](LabAppWin& a, auto&) { commands(a, {kPlayPause}); },
     text(L"⏹ Playback Paused (tactile tank & Spring Crash remain live for recording!)."),
     text(L"⏹ 샘플 일시정지 — 마우스로 탱크를 직접 연주하고 [REC WAV]로 녹음할 수 있습니다!")},
    {"Resume", [](LabAppWin& a, auto&) { commands(a, {kPlayPause, kPlayPause}); }, text(L"▶ Playback Resumed."),
     text(L"▶ 샘플 재생 중 — 노브 조작 및 [REC WAV] 실시간 녹음 가능")},
    {"StemChosen", [](LabAppWin& a, auto&) { commands(a, {kStemKeys}); },
     text(L"▶ Playing Studio Stem: Studio Keys & Synth"), text(L"▶ 스튜디오 스템 재생: Studio Keys & Synth")},
    {"BlindOn", [](LabAppWin& a, auto&) { commands(a, {kBlindToggle}); },
     text(L"🎲 BLIND DRY/WET TEST ON! Compare [Opt X] vs [Opt Y] (LUFS matched), click [Reveal X/Y], or click [Blind "
          L"ON] to exit."),
     text(L"🎲 블라인드 원음/이펙트 비교 ON! [Opt X]와 [Opt Y]를 비교한 뒤 [Reveal X/Y]로 확인하세요 (재클릭 시 종료).")},
    {"BlindOff", [](LabAppWin& a, auto&) { commands(a, {kBlindToggle, kBlindToggle}); },
     text(L"✓ Exited Blind Test — Returned to normal KESTRIVAUNE studio output."),
     text(L"✓ 블라인드 테스트 종료 — 일반 스튜디오 출력(KESTRIVAUNE 활성) 모드로 복귀했습니다.")},
    {"OptionBeforeBlindOn", [](LabAppWin& a, auto&) { commands(a, {kOptionY}); },
     text(L"💡 Click [Blind A/B] first to start a randomized Dry vs. KESTRIVAUNE blind listening test!"),
     text(L"💡 먼저 좌측 [Blind A/B] 버튼을 눌러 무작위 원음/이펙트 블라인드 비교 모드를 시작해 주세요!")},
    {"OptionX", [](LabAppWin& a, auto&) { commands(a, {kBlindToggle, kOptionY, kOptionX}); },
     text(L"🎧 Listening to [Opt X] — compare with [Opt Y], then click [Reveal X/Y] to unveil."),
     text(L"🎧 현재 [Opt X] 청음 중 — [Opt Y]와 비교한 뒤 [Reveal X/Y]로 정답을 확인하세요.")},
    {"OptionY", [](LabAppWin& a, auto&) { commands(a, {kBlindToggle, kOptionY}); },
     text(L"🎧 Listening to [Opt Y] — compare with [Opt X], then click [Reveal X/Y] to unveil."),
     text(L"🎧 현재 [Opt Y] 청음 중 — [Opt X]와 비교한 뒤 [Reveal X/Y]로 정답을 확인하세요.")},
    {"RevealXProcessed",
     [](LabAppWin& a, auto&) {
         commands(a, {kBlindToggle});
         // The side is set after the toggle because switching the test on draws it at random; a
         // value stored earlier would be overwritten. With it fixed, the revealed text is known.
         a.blindXProcessed.store(1);
         commands(a, {kReveal});
     },
     text(L"👁 REVEALED: Option X = KESTRIVAUNE WET  |  Option Y = Original DRY"),
     text(L"👁 정답 공개: Option X = KESTRIVAUNE 이펙트 ON  |  Option Y = 원본 DRY")},
    {"RevealXDry",
     [](LabAppWin& a, auto&) {
         commands(a, {kBlindToggle});
         // The opposite draw, so both possible answers are covered whatever the random start gave.
         a.blindXProcessed.store(0);
         commands(a, {kReveal});
     },
     text(L"👁 REVEALED: Option X = Original DRY     |  Option Y = KESTRIVAUNE WET"),
     text(L"👁 정답 공개: Option X = 원본 DRY     |  Option Y = KESTRIVAUNE 이펙트 ON")},
    {"LiveOn", [](LabAppWin& a, auto&) { commands(a, {kLiveInput}); },
     text(L"🎙 LIVE INPUT ON (0 ms Live Mode engaged — use headphones or an audio interface to avoid speaker "
          L"feedback!)"),
     text(L"🎙 실시간 마이크/악기 입력 ON (0ms 라이브 모드 자동 적용 — 스피커 하울링 방지를 위해 헤드폰 사용을 "
          L"권장합니다!)")},
    {"LiveOff", [](LabAppWin& a, auto&) { commands(a, {kLiveInput, kLiveInput}); },
     text(L"🎙 Live Input OFF — Returned to Studio Stem playback."),
     text(L"🎙 실시간 입력 종료 — 내장 스튜디오 샘플 재생 모드로 돌아왔습니다.")},
    {"RecordingStarted", [](LabAppWin& a, auto&) { commands(a, {kRecord}); },
     text(L"⏺ RECORDING LIVE OUTPUT... Play the tank or tweak knobs. Click [⏹ 00:xx] again to save 24-bit WAV!"),
     text(L"⏺ 실시간 녹음 중... 노브 조작·탱크 연주·마이크 입력이 그대로 녹음됩니다. [⏹ 00:xx] 클릭 시 WAV로 저장!")},
    {"RecordingWithoutMemoryForTheTake",
     [](LabAppWin& a, auto&) {
         a.takeLimit = 1ull << 40; // four terabytes a channel
         commands(a, {kRecord});
     },
     text(L"✕ Not enough memory to start a 10-minute recording."), text(L"✕ 메모리가 부족하여 녹음을 시작할 수 없습니다.")},
    {"EmptyTakeEndsTheRecordingStatus", [](LabAppWin& a, auto&) { commands(a, {kRecord, kRecord}); },
     text(L"Live recording stopped — nothing was recorded."), text(L"녹음이 중지되었습니다 — 녹음된 내용이 없습니다.")},
    {"TakeSaved",
     [](LabAppWin& a, const test::TempFolder& f) {
         commands(a, {kRecord});
         a.renderBlocks(375); // 192,000 frames: 4.0 s
         // The path has to be in place before the second record command, since stopping the take
         // is what saves it.
         a.pendingSavePath = (f / L"take.wav").wstring();
         commands(a, {kRecord});
     },
     [](auto&) { return format(L"✓ Saved Live Recording: '%ls' (24-bit Stereo WAV, %.1fs)", L"take.wav", 4.0); },
     [](auto&) { return format(L"✓ 실시간 녹음 WAV 저장 완료: '%ls' (24-bit Stereo, %.1f초)", L"take.wav", 4.0); }},
    {"TakeNotWritten",
     [](LabAppWin& a, const test::TempFolder& f) {
         commands(a, {kRecord});
         // Two blocks make the take non-empty. Without them the stop would report that nothing was
         // recorded and the write would not be tried.
         a.renderBlocks(2);
         // A folder already bearing the file's name makes the write fail without depending on
         // permissions, which may not hold back the user running the tests.
         std::filesystem::create_directories(f / L"taken.wav");
         a.pendingSavePath = (f / L"taken.wav").wstring();
         commands(a, {kRecord});
     },
     text(L"✕ Failed to write WAV file — check destination folder permissions."),
     text(L"✕ Failed to write WAV file — check destination folder permissions.")},
    {"ExportWritten",
     [](LabAppWin& a, const test::TempFolder& f) {
         a.instance.setParam(plugin::kParamRoutingMode, 0.0);
         // Export saves within its single command, so the path is set before it. Any length from
         // about 4.05 s to 4.15 s prints as the expected 4.1.
         a.pendingSavePath = (f / L"bounce.wav").wstring();
         commands(a, {kExport});
     },
     // The 4-second fallback pluck, its 0.1 s floor and 35 ms: 4.135 s at most.
     [](auto&) { return format(L"✓ Exported Processed 24-Bit WAV: '%ls' (%.1fs incl. reverb tail)", L"bounce.wav", 4.1); },
     [](auto&) { return format(L"✓ 고속 WAV 변환 저장 완료: '%ls' (24-bit Stereo, 잔향 포함 %.1f초)", L"bounce.wav", 4.1); }},
    {"ExportNotWritten",
     [](LabAppWin& a, const test::TempFolder& f) {
         a.instance.setParam(plugin::kParamRoutingMode, 0.0);
         std::filesystem::create_directories(f / L"bounce.wav");
         a.pendingSavePath = (f / L"bounce.wav").wstring();
         commands(a, {kExport});
     },
     text(L"✕ Failed to export WAV file — check destination folder permissions."),
     text(L"✕ Failed to export WAV file — check destination folder permissions.")},
    {"UserFileLoaded",
     [](LabAppWin& a, auto&) {
         // The path stands in for the open dialog's answer. The expected text shows the file name
         // whole in quotes, but without its extension on the button.
         a.pendingOpenPath = (kFixtures / L"stereo_44k_440_660.wav").wstring();
         commands(a, {kLoadFile});
     },
     text(L"✓ Loaded 'stereo_44k_440_660.wav' — Switch stems anytime & click [stereo_44k_440_660] to return!"),
     text(L"✓ 'stereo_44k_440_660.wav' 로드 완료 — 내장 샘플과 1클릭 비교 가능 • [Export WAV] 지원")},
    {"UserFileUndecodable",
     [](LabAppWin& a, const test::TempFolder& f) {
         // The name ends in .wav but the 3000 bytes hold no RIFF header, so the refusal has to
         // come from the content and not from the extension.
         test::writeFileBytes(f / L"notes.wav", std::vector<uint8_t>(3000, 'x'));
         a.pendingOpenPath = (f / L"notes.wav").wstring();
         commands(a, {kLoadFile});
     },
     text(L"✕ Could not decode audio file — supported formats: WAV, MP3, M4A, FLAC."),
     text(L"✕ 오디오 파일을 읽을 수 없습니다 (지원 포맷: WAV, MP3, M4A, FLAC).")},
};

class CommandStatusTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandStatusTest, StatusLineInEnglishAndKorean) {
    const CommandCase& c = GetParam();
    // German stands for a language without status texts of its own: it has to fall back to
    // English.
    for (const ui::UiLanguage language : {ui::kLanguageEnglish, ui::kLanguageKorean, ui::kLanguageGerman}) {
        // Declared before the program, so it is destroyed after it: the language stays in force
        // for the program's whole life and is restored even if a step throws.
        const LanguageScope scope(language);
        test::TempFolder folder;
        auto app = makeApp();
        c.steps(*app, folder);
        const std::wstring expected = language == ui::kLanguageKorean ? c.korean(folder) : c.english(folder);
        EXPECT_EQ(app->statusText, expected) << c.name << " in language " << language;
    }
}

// The row's own name replaces the default index in the test's name, so a failure or a filter names
// the command case directly.
INSTANTIATE_TEST_SUITE_P(Commands, CommandStatusTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandTest, StemCommandRestartsFromFrameZeroAndStopsLiveInputFirst) {
    auto app = makeApp();
    app->onTopBarCommand(kLiveInput);
    ASSERT_EQ(app->liveInput.load(), 1);
    app->renderBlocks(3);
    // One command has to do three things: end live input, choose the stem at index 4 and start it
    // from the beginning.
    app->onTopBarCommand(kStemBass);
    EXPECT_EQ(app->liveInput.load(), 0);
    EXPECT_EQ(app->stemIndex, 4);
    EXPECT_EQ(app->stemPosition, 0u);
    EXPECT_EQ(app->playing.load(), 1);
    EXPECT_EQ(app->instance.param(plugin::kParamZeroLatency), 0.0) << "Zero-Latency Live given back";
    // Three blocks move the position on by 3 × 512 = 1536 frames, so the zero checked below can
    // only come from a restart, not from a position that never moved.
    app->renderBlocks(3);
    app->onTopBarCommand(kStemBass);
    EXPECT_EQ(app->stemPosition, 0u) << "the same stem again restarts it";
}

TEST(CommandTest, LiveInputForcesZeroLatencyAndMarksTheSoundOnlyWhenItChanged) {
    auto app = makeApp();
    // Cleared first, so a flag found set afterwards comes from the live-input command alone.
    app->instance.modified.store(false);
    app->onTopBarCommand(kLiveInput);
    EXPECT_EQ(app->instance.param(plugin::kParamZeroLatency), 1.0);
    EXPECT_TRUE(app->instance.modified.load());
    app->onTopBarCommand(kLiveInput);
    EXPECT_EQ(app->instance.param(plugin::kParamZeroLatency), 0.0);

    // The second half starts with the parameter already on. Setting it may itself mark the sound
    // as modified, so the flag is cleared after this line and before live input starts.
    app->instance.setParam(plugin::kParamZeroLatency, 1.0);
    app->instance.modified.store(false);
    app->onTopBarCommand(kLiveInput);
    EXPECT_FALSE(app->instance.modified.load()) << "already on: nothing changed";
    app->onTopBarCommand(kLiveInput);
    EXPECT_EQ(app->instance.param(plugin::kParamZeroLatency), 1.0) << "the remembered state comes back";
}

TEST(CommandTest, PlayPauseWhileLiveStopsLiveInputThenToggles) {
    auto app = makeApp();
    app->onTopBarCommand(kLiveInput);
    // A single press both leaves live input and pauses. If it only left live input, playing would
    // still be 1.
    app->onTopBarCommand(kPlayPause);
    EXPECT_EQ(app->liveInput.load(), 0);
    EXPECT_EQ(app->playing.load(), 0);
}

TEST(CommandTest, OptionBeforeBlindTestChangesNothingAndRevealKeepsItsAnswer) {
    auto app = makeApp();
    app->onTopBarCommand(kOptionY);
    EXPECT_EQ(app->blindChoiceY.load(), 0);
    EXPECT_EQ(app->blindTest.load(), 0);
    app->onTopBarCommand(kBlindToggle);
    EXPECT_EQ(app->blindChoiceY.load(), 0) << "a new test starts on option X";
    app->onTopBarCommand(kReveal);
    const std::wstring first = app->statusText;
    // A second reveal has to repeat the first answer: it neither draws the sides again nor ends
    // the test.
    app->onTopBarCommand(kReveal);
    EXPECT_EQ(app->statusText, first);
    EXPECT_EQ(app->blindTest.load(), 1);
}

TEST(CommandTest, BlindTestDrawsBothSidesOverManyStarts) {
    auto app = makeApp();
    int processedX = 0;
    // The first toggle of each round starts a test and draws a side, the second ends it, so the
    // side is read between them. With a fair draw, 64 equal results have a chance of 2 in 2^64, so
    // the checks do not fail by bad luck.
    for (int i = 0; i < 64; ++i) {
        app->onTopBarCommand(kBlindToggle);
        processedX += app->blindXProcessed.load();
        app->onTopBarCommand(kBlindToggle);
    }
    EXPECT_GT(processedX, 0);
    EXPECT_LT(processedX, 64);
}

// Memory for a take that cannot be set aside (more than exists, or more than
// a vector can hold) leaves the recorder idle and empty, with nothing for the
// renderer to append to.
TEST(CommandTest, TakeThatCannotBeReservedDoesNotStartRecording) {
    // At 4 bytes a sample, 2^40 samples are 4 TiB, which a vector can ask for but not get
    // (std::bad_alloc). 2^62 samples would be 2^64 bytes, beyond what a vector can hold
    // (std::length_error). Both kinds of failure have to end in the same idle state.
    for (const uint64_t limit : {1ull << 40, 1ull << 62}) {
        auto app = makeApp();
        app->takeLimit = limit;
        app->onTopBarCommand(kRecord);
        EXPECT_EQ(app->recording.load(), 0) << limit;
        EXPECT_EQ(app->recordCapacity, 0u) << limit;
        EXPECT_EQ(app->recordLeft.capacity(), 0u) << limit;
        // Rendering after the refused start shows that the renderer does not append to the storage
        // that was never set aside.
        app->renderBlocks(2);
        EXPECT_TRUE(app->recordLeft.empty());
    }
}

TEST(CommandTest, RecordedTakeIsSavedAsA24BitWavOfTheRecordedLength) {
    test::TempFolder folder;
    auto app = makeApp();
    app->onTopBarCommand(kRecord);
    app->renderBlocks(48);
    // The count is in frames, not samples: 48 blocks of 512 give 24,576, for left and right
    // together.
    EXPECT_EQ(app->recordFrames.load(), 48u * 512u);
    app->pendingSavePath = (folder / L"take.wav").wstring();
    app->onTopBarCommand(kRecord);
    EXPECT_EQ(app->recording.load(), 0);
    // Stopping has to reset the count and release the storage as well as write the file, so the
    // next take starts from nothing.
    EXPECT_EQ(app->recordFrames.load(), 0u);
    EXPECT_EQ(app->recordLeft.capacity(), 0u) << "the take's storage went with it";
    // 24,576 frames × 2 channels × 3 bytes are 147,456 bytes; the 44-byte header makes 147,500. An
    // extra chunk or a lost block would change the size.
    EXPECT_EQ(std::filesystem::file_size(folder / L"take.wav"), 147500u);
    test::Wav24 wav;
    ASSERT_TRUE(test::readWav24(folder / L"take.wav", wav));
    EXPECT_EQ(wav.sampleRate, 48000u);
    EXPECT_EQ(wav.left.size(), 24576u);
    // Size and length alone would also fit a silent file; the level rules that out.
    EXPECT_GT(test::rmsDb(wav.left.data(), wav.left.size()), -50.0) << "the take holds the playing stem";
}

// The blind test's two sides over the same passage of the stem: the
// unprocessed side is delayed by the engine's latency and brought to the
// processed side's loudness, so neither gives the answer away.
TEST(BlindTestTest, BothSidesMeasureTheSameLoudnessAndLineUpInTime) {
    auto app = makeApp();
    // With the plugin's own level match off and the trim at 6, equal loudness has to come from the
    // blind test's matching.
    app->instance.setParam(plugin::kParamLevelMatch, 0.0);
    app->instance.setParam(plugin::kParamTrim, 6.0);
    // Without latency the two sides would line up by themselves and the lag check below would
    // prove nothing.
    ASSERT_GT(app->instance.engine.latencySamples(), 0);
    // 564 blocks × 512 frames are 288,768 frames, about 6 s at 48 kHz.
    app->renderBlocks(6 * 94); // the match settles on the material
    app->onTopBarCommand(kBlindToggle);
    // Fixes the random draw: option X is the processed side, so choice 0 below hears it and choice
    // 1 hears the unprocessed one.
    app->blindXProcessed.store(1);

    // 375 × 512 = 192,000 frames, which is 4 s at 48 kHz.
    constexpr int32_t kPassageBlocks = 375; // the whole 4-second loop
    // Appends one whole pass of the loop to the given channels. Both calls start at stem frame 0,
    // so equal indexes in the two recordings belong to the same moment of the material.
    auto listen = [&](int32_t choiceY, std::vector<float>& left, std::vector<float>& right) {
        app->blindChoiceY.store(static_cast<uint8_t>(choiceY));
        // 20 blocks are 10,240 frames, about 213 ms.
        app->renderBlocks(20); // the 12 ms crossfade is long over
        {
            // The position is changed under the stem's mutex. The inner scope gives the mutex up
            // before rendering starts, because a std::mutex cannot be taken twice by one thread.
            std::lock_guard<std::mutex> lock(app->stemMutex);
            app->stemPosition = 0;
        }
        // The block is interleaved: frame i has its left sample at 2i and its right sample at 2i +
        // 1.
        std::vector<float> block(2 * kBlockFrames);
        for (int32_t b = 0; b < kPassageBlocks; ++b) {
            app->renderAudioBlock(block.data(), nullptr);
            for (uint32_t i = 0; i < kBlockFrames; ++i) {
                left.push_back(block[2 * i]);
                right.push_back(block[2 * i + 1]);
            }
        }
    };
    std::vector<float> processedL, processedR, dryL, dryR;
    listen(0, processedL, processedR);
    listen(1, dryL, dryR);

    const double processed = test::loudnessLufs(processedL.data(), processedR.data(), processedL.size());
    const double dry = test::loudnessLufs(dryL.data(), dryR.data(), dryL.size());
    EXPECT_NEAR(dry, processed, 0.5) << "processed " << processed << " LUFS, unprocessed " << dry << " LUFS";

    // The lag at which the two sides correlate best.
    int32_t bestLag = 0;
    // Lower than any sum that can occur, so the first lag is always taken, even when its
    // correlation is negative.
    double best = -1e300;
    // The range reaches past the engine's latency on both sides, so a missing delay or one applied
    // twice would show as a lag instead of falling outside the search.
    for (int32_t lag = -200; lag <= 200; ++lag) {
        double sum = 0.0;
        // Leaving 400 samples free at each end keeps i + lag inside the recording for every lag of
        // ±200, and gives each lag the same number of terms, so the sums can be compared directly.
        // A positive lag means the unprocessed side comes later. Every third sample is enough and
        // saves time.
        for (size_t i = 400; i + 400 < dryL.size(); i += 3) sum += double(processedL[i]) * dryL[i + lag];
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    // Unaligned, the sides would sit the engine's 114 samples apart; what is
    // left is the circuit's own phase, a few samples at most.
    EXPECT_LE(std::abs(bestLag), 3) << "best lag " << bestLag;
}

} // namespace
} // namespace tarvinole::app
