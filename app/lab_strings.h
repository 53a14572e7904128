/*
 * Keeps the program's status-line wording and stem names as compile-time constants, so showing a
 * message only selects a pointer and needs no allocation. A caller takes a pair and lets pick
 * choose the language by a flag passed at that moment, so a later language switch affects the next
 * pick and not text already copied out. Some texts are whole messages, one is a prefix and others
 * are printf formats whose arguments must fit both languages. The two arrays at the end are
 * parallel: one index names the same stem in both.
 */
#pragma once

// The standalone program's own texts: English, and Korean when the UI
// language is Korean. A pair with one text is shown in English in both.
namespace tarvinole::app {

// Both pointers refer to string literals, so a pair owns nothing and copying it is cheap. English
// must be set, since it is what pick falls back to; Korean may be null.
struct LabText {
    const wchar_t* english;
    const wchar_t* korean;

    // The null test is what makes a one-language pair usable: kTakeNotWritten.pick(true) gives its
    // English text, while kBlindOn.pick(true) gives the Korean one. The result points to a literal
    // and stays valid for the whole run.
    const wchar_t* pick(bool korean_) const { return korean_ && korean != nullptr ? korean : english; }
};

// Start-up hint of the status line.
inline constexpr LabText kStatusHint = {
    L"Playing: [Studio Lead Vocal] \u2022 [REC WAV] Live Tape Recorder \u2022 [Export WAV] 1s File Bounce \u2022 Drag "
    L"WAV/MP3 here!",
    L"재생 중: [스튜디오 보컬] \u2022 상단 [REC WAV] 실시간 연주 녹음 \u2022 [Export WAV] 1초 파일 변환 \u2022 WAV/MP3 "
    L"드래그 지원"};

inline constexpr LabText kPlaybackOn = {L"▶ Playback Resumed.",
                                        L"▶ 샘플 재생 중 — 노브 조작 및 [REC WAV] 실시간 녹음 가능"};
// The claim about the tank holds because renderAudioBlock feeds silence through the instance while
// playback is off, so it still sounds and can still be recorded.
inline constexpr LabText kPlaybackOff = {
    L"⏹ Playback Paused (tactile tank & Spring Crash remain live for recording!).",
    L"⏹ 샘플 일시정지 — 마우스로 탱크를 직접 연주하고 [REC WAV]로 녹음할 수 있습니다!"};
// A prefix ending in a space, ready for a stem name to follow directly.
inline constexpr LabText kStemChosen = {L"▶ Playing Studio Stem: ", L"▶ 스튜디오 스템 재생: "};
inline constexpr LabText kLiveInputOff = {L"🎙 Live Input OFF — Returned to Studio Stem playback.",
                                          L"🎙 실시간 입력 종료 — 내장 스튜디오 샘플 재생 모드로 돌아왔습니다."};
inline constexpr LabText kLiveInputOn = {
    L"🎙 LIVE INPUT ON (0 ms Live Mode engaged — use headphones or an audio interface to avoid speaker feedback!)",
    L"🎙 실시간 마이크/악기 입력 ON (0ms 라이브 모드 자동 적용 — 스피커 하울링 방지를 위해 헤드폰 사용을 권장합니다!)"};
inline constexpr LabText kNoInputDevice = {
    L"✕ No active Windows microphone or audio interface input found.",
    L"✕ 오디오 입력 장치(마이크/인터페이스)를 찾을 수 없거나 권한이 꺼져 있습니다."};
// The bracketed clock stands for the record button's label, which recordClockText builds while a
// take runs.
inline constexpr LabText kRecordingStarted = {
    L"⏺ RECORDING LIVE OUTPUT... Play the tank or tweak knobs. Click [⏹ 00:xx] again to save 24-bit WAV!",
    L"⏺ 실시간 녹음 중... 노브 조작·탱크 연주·마이크 입력이 그대로 녹음됩니다. [⏹ 00:xx] 클릭 시 WAV로 저장!"};
// Shown when the memory for a take cannot be set aside.
inline constexpr LabText kRecordingNoMemory = {
    L"✕ Not enough memory to start a 10-minute recording.",
    L"✕ 메모리가 부족하여 녹음을 시작할 수 없습니다."};
inline constexpr LabText kRecordingEmpty = {L"Live recording stopped — nothing was recorded.",
                                            L"녹음이 중지되었습니다 — 녹음된 내용이 없습니다."};
// printf formats: file name, seconds.
inline constexpr LabText kTakeSaved = {L"✓ Saved Live Recording: '%ls' (24-bit Stereo WAV, %.1fs)",
                                       L"✓ 실시간 녹음 WAV 저장 완료: '%ls' (24-bit Stereo, %.1f초)"};
// Null here makes pick return the English text under both languages.
inline constexpr LabText kTakeNotWritten = {L"✕ Failed to write WAV file — check destination folder permissions.",
                                            nullptr};
inline constexpr LabText kTakeSaveCancelled = {L"Live recording save canceled.", L"녹음 저장이 취소되었습니다."};
// A printf format taking a wide string, then a double. Both languages must keep that order and
// those types, because the same arguments serve either one.
inline constexpr LabText kExportWritten = {L"✓ Exported Processed 24-Bit WAV: '%ls' (%.1fs incl. reverb tail)",
                                           L"✓ 고속 WAV 변환 저장 완료: '%ls' (24-bit Stereo, 잔향 포함 %.1f초)"};
inline constexpr LabText kExportNotWritten = {
    L"✕ Failed to export WAV file — check destination folder permissions.", nullptr};
inline constexpr LabText kBlindOn = {
    L"🎲 BLIND DRY/WET TEST ON! Compare [Opt X] vs [Opt Y] (LUFS matched), click [Reveal X/Y], or click [Blind ON] "
    L"to exit.",
    L"🎲 블라인드 원음/이펙트 비교 ON! [Opt X]와 [Opt Y]를 비교한 뒤 [Reveal X/Y]로 확인하세요 (재클릭 시 종료)."};
inline constexpr LabText kBlindOff = {
    L"✓ Exited Blind Test — Returned to normal KESTRIVAUNE studio output.",
    L"✓ 블라인드 테스트 종료 — 일반 스튜디오 출력(KESTRIVAUNE 활성) 모드로 복귀했습니다."};
inline constexpr LabText kBlindNotOn = {
    L"💡 Click [Blind A/B] first to start a randomized Dry vs. KESTRIVAUNE blind listening test!",
    L"💡 먼저 좌측 [Blind A/B] 버튼을 눌러 무작위 원음/이펙트 블라인드 비교 모드를 시작해 주세요!"};
inline constexpr LabText kOptionXHeard = {
    L"🎧 Listening to [Opt X] — compare with [Opt Y], then click [Reveal X/Y] to unveil.",
    L"🎧 현재 [Opt X] 청음 중 — [Opt Y]와 비교한 뒤 [Reveal X/Y]로 정답을 확인하세요."};
inline constexpr LabText kOptionYHeard = {
    L"🎧 Listening to [Opt Y] — compare with [Opt X], then click [Reveal X/Y] to unveil.",
    L"🎧 현재 [Opt Y] 청음 중 — [Opt X]와 비교한 뒤 [Reveal X/Y]로 정답을 확인하세요."};
// True when blindXProcessed is nonzero: renderAudioBlock then sends the processed signal for X and
// the dry one for Y.
inline constexpr LabText kRevealXProcessed = {
    L"👁 REVEALED: Option X = KESTRIVAUNE WET  |  Option Y = Original DRY",
    L"👁 정답 공개: Option X = KESTRIVAUNE 이펙트 ON  |  Option Y = 원본 DRY"};
inline constexpr LabText kRevealXDry = {
    L"👁 REVEALED: Option X = Original DRY     |  Option Y = KESTRIVAUNE WET",
    L"👁 정답 공개: Option X = 원본 DRY     |  Option Y = KESTRIVAUNE 이펙트 ON"};
inline constexpr LabText kUndecodable = {
    L"✕ Could not decode audio file — supported formats: WAV, MP3, M4A, FLAC.",
    L"✕ 오디오 파일을 읽을 수 없습니다 (지원 포맷: WAV, MP3, M4A, FLAC)."};
// A dropped path longer than the drop buffer is refused, never cut.
inline constexpr LabText kDropPathTooLong = {
    L"✕ The dropped file's path is too long to open (at most 259 characters).",
    L"✕ 드롭한 파일의 경로가 너무 길어 열 수 없습니다 (최대 259자)."};

// Display names of the six built-in stems (status line) and their file-name words (export).
inline constexpr const wchar_t* kStemDisplayNames[6] = {L"Studio Lead Vocal",     L"Studio Drum Kit",
                                                        L"Clean Electric Guitar", L"Studio Keys & Synth",
                                                        L"Electric Bass",         L"2-Bus Mastering Mix"};
// Same order as kStemDisplayNames, so index 5 is "2-Bus Mastering Mix" there and "MixBus" here.
// The words hold no spaces or punctuation, which suits a file name.
inline constexpr const wchar_t* kStemFileWords[6] = {L"Vocal", L"Drums", L"Guitar", L"Keys", L"Bass", L"MixBus"};

} // namespace tarvinole::app
