// Knob gestures of the editor window, driven by window messages under Wine.

#include "test_editor_input_support.h"

#include "plugin/param_table.h"
#include "ui/wide_text.h"
#include "ui/win/editor_input.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvinole::ui {
namespace {

using test::EditorInputFixture;

// Sends mouse, wheel, keyboard and timer messages to an editor window and checks the results in
// three places: the parameter values of the plug-in instance, the editor's gesture, hover and
// edit-box state, and a log of the begin, set and end calls the host would see. A test puts its
// parameter at a known value, plays a gesture with the fixture's helpers, then reads those places
// back. Several tests clear the log or the undo history after that setup, so that the counts cover
// the gesture alone. Undo and redo serve as a second check that a whole gesture is one step.
constexpr uint32_t kMixParam = 11;  // DRY / WET, knob 12
constexpr uint32_t kDriveParam = 2; // DRIVE, knob 0
// Knob indices and parameter ids are separate numberings: DRY / WET is knob 12 but parameter 11,
// so one drag shows as dragKnob 12 and as "begin 11" in the log.
constexpr int32_t kMixKnob = 12;

// The result is in design units, which equal client pixels only at zoom 1. The index goes into the
// layout table unchecked, so it must be a valid knob.
UiPoint knobCentre(int32_t knob) { return knobCenter(kKnobLayout[static_cast<size_t>(knob)]); }

class KnobInput : public EditorInputFixture {};

TEST_F(KnobInput, DragOf175DesignUnitsSweepsTheKnobEndToEndAsOneGesture)
{
    struct Case {
        float zoom;
        bool rightButton;
        WPARAM keys;
        double pixels;
        double expected; // normalised, from 0
    };
    // The expected value is pixels / zoom / 175, divided by ten when fine. So 70 pixels at zoom 1
    // give 0.4, and 175 pixels at zoom 2 are 87.5 design units and give 0.5.
    const Case cases[] = {
        {1.0f, false, 0, 175.0, 1.0},
        {1.0f, false, 0, 70.0, 0.4},
        {1.0f, false, MK_SHIFT, 175.0, 0.1},  // Shift: ten times finer
        {1.0f, true, 0, 175.0, 0.1},          // the right button is fine from the start
        {2.0f, false, 0, 175.0, 0.5},         // at zoom 2 the same pixels are half the design distance
        {2.0f, false, 0, 350.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " right " << c.rightButton << " keys "
                                          << c.keys << " pixels " << c.pixels);
        attach(c.zoom);
        instance->setParam(kMixParam, 0.0);
        // Cleared after the attach and the reset to 0, so the counts at the end of the loop see
        // this drag only.
        log.edits.clear();
        const UiPoint centre = knobCentre(kMixKnob);
        if (c.rightButton)
            rightDown(centre.x, centre.y, c.keys);
        else
            leftDown(centre.x, centre.y, c.keys);
        ASSERT_EQ(editor().gesture.dragKnob, kMixKnob);
        EXPECT_EQ(GetCapture(), window);
        // Moves are sent in whole client pixels, so the press point is scaled and rounded once and
        // both moves are measured from it. Taking design units here would blur the half-pixel
        // case.
        const int x = static_cast<int>(std::lround(centre.x * scaleX()));
        const int y = static_cast<int>(std::lround(centre.y * scaleY()));
        // In two moves, the second with half a pixel left over from the first.
        const int first = static_cast<int>(c.pixels / 2);
        moveClient(x, y - first, c.keys);
        moveClient(x, y - static_cast<int>(c.pixels), c.keys);
        EXPECT_NEAR(normalized(kMixParam), c.expected, 1e-9);
        if (c.rightButton)
            rightUp(centre.x, centre.y);
        else
            leftUp(centre.x, centre.y);
        EXPECT_EQ(editor().gesture.dragKnob, -1);
        EXPECT_NE(GetCapture(), window);
        EXPECT_EQ(log.count("begin 11"), 1);
        // One set for each of the two moves: neither the press nor the release writes a value.
        EXPECT_EQ(log.count("set 11"), 2);
        EXPECT_EQ(log.count("end 11"), 1);
    }
}

TEST_F(KnobInput, DraggingPastTheEndHoldsTheEndAndShiftOnlyRefinesTheMovesItHolds)
{
    instance->setParam(kMixParam, 0.0);
    const UiPoint centre = knobCentre(kMixKnob);
    leftDown(centre.x, centre.y);
    const int x = static_cast<int>(centre.x);
    const int y = static_cast<int>(centre.y);
    moveClient(x, y - 100);
    moveClient(x, y - 100 - 175, MK_SHIFT); // 175 fine pixels: +0.1
    EXPECT_NEAR(normalized(kMixParam), 0.0 + 100.0 / 175.0 + 0.1, 1e-9);
    // 1725 more coarse pixels are worth almost ten full ranges, so the result must be exactly 1.0,
    // without a tolerance.
    moveClient(x, y - 2000);
    EXPECT_EQ(normalized(kMixParam), 1.0);
    leftUp(centre.x, centre.y);
}

TEST_F(KnobInput, InTheForegroundTheCursorHidesAndStaysWhereTheDragBegan)
{
    SetWindowLongPtrW(parent, GWL_EXSTYLE, 0);
    SetForegroundWindow(parent);
    // Windows may refuse the foreground to a process, and the cursor checks below depend on having
    // it, so a refusal skips the test instead of failing it.
    if (GetForegroundWindow() != parent)
        GTEST_SKIP() << "the test window cannot become the foreground window here";
    instance->setParam(kMixParam, 0.0);
    const UiPoint centre = knobCentre(kMixKnob);
    POINT start{static_cast<LONG>(centre.x), static_cast<LONG>(centre.y)};
    ClientToScreen(window, &start);
    SetCursorPos(start.x, start.y);
    leftDown(centre.x, centre.y);
    EXPECT_TRUE(editor().gesture.cursorHidden);
    // Five steps of 35 units add up to the 175 of a full sweep. The cursor is read afresh in each
    // pass because the editor may have put it back since the last step; the check after the loop
    // expects it at the starting height.
    for (int step = 0; step < 5; ++step) {
        POINT now{};
        GetCursorPos(&now);
        SetCursorPos(now.x, now.y - 35);
        move(centre.x, centre.y - 35.0f * static_cast<float>(step + 1));
    }
    EXPECT_NEAR(normalized(kMixParam), 1.0, 1e-9);
    POINT after{};
    GetCursorPos(&after);
    EXPECT_EQ(after.y, start.y);
    leftUp(centre.x, centre.y);
    EXPECT_FALSE(editor().gesture.cursorHidden);
}

TEST_F(KnobInput, LosingTheCaptureMidDragStillEndsTheGesture)
{
    const UiPoint centre = knobCentre(kMixKnob);
    leftDown(centre.x, centre.y);
    moveClient(static_cast<int>(centre.x), static_cast<int>(centre.y) - 20);
    ReleaseCapture(); // the system takes the capture away: WM_CAPTURECHANGED
    EXPECT_EQ(editor().gesture.dragKnob, -1);
    EXPECT_EQ(log.count("end 11"), 1);
    EXPECT_FALSE(editor().gesture.cursorHidden);
    // The button is still physically down when the capture goes, so its release arrives late. It
    // must not log a second end for a gesture that is already closed.
    leftUp(centre.x, centre.y);
    EXPECT_EQ(log.count("end 11"), 1);
}

TEST_F(KnobInput, DragIsOneUndoStep)
{
    instance->setParam(kMixParam, 0.25);
    const UiPoint centre = knobCentre(kMixKnob);
    leftDown(centre.x, centre.y);
    // Ten separate moves, 50 pixels in all, so an undo step per move would show: one undo would
    // then fall short of 0.25.
    for (int step = 1; step <= 10; ++step)
        moveClient(static_cast<int>(centre.x), static_cast<int>(centre.y) - 5 * step);
    leftUp(centre.x, centre.y);
    const double dragged = instance->param(kMixParam);
    ASSERT_GT(dragged, 0.25);

    const UiRect undo = topStripRect(TopStripItem::Undo);
    const UiRect redo = topStripRect(TopStripItem::Redo);
    click(undo.centerX(), undo.centerY());
    EXPECT_DOUBLE_EQ(instance->param(kMixParam), 0.25);
    // Undo can change many parameters at once, so it is announced by one notice for all of them
    // and not by begin, set and end.
    EXPECT_EQ(log.allParamsChanged, 1);
    click(redo.centerX(), redo.centerY());
    EXPECT_DOUBLE_EQ(instance->param(kMixParam), dragged);
    EXPECT_EQ(log.allParamsChanged, 2);
    // Nothing further to redo: nothing happens, nobody is told.
    click(redo.centerX(), redo.centerY());
    EXPECT_EQ(log.allParamsChanged, 2);
}

// One notch is 0.012 of the range, so 0.5 becomes 0.512. With Shift a notch is 0.0015, an eighth
// and not the tenth that drags use, so one notch back gives 0.5105.
TEST_F(KnobInput, WheelNotchMovesTwelveThousandthsOfTheRangeAndFinerWithShift)
{
    instance->setParam(kMixParam, plugin::denormalizeParam(kMixParam, 0.5));
    const UiPoint centre = knobCentre(kMixKnob);
    // A result of 0 means the editor handled the message.
    EXPECT_EQ(wheel(centre.x, centre.y, 120), 0);
    EXPECT_NEAR(normalized(kMixParam), 0.512, 1e-9);
    wheel(centre.x, centre.y, -120, MK_SHIFT);
    EXPECT_NEAR(normalized(kMixParam), 0.5105, 1e-9);
    EXPECT_EQ(log.count("begin 11"), 2);
    EXPECT_EQ(log.count("end 11"), 2);

    // Over no knob the wheel is passed on and changes nothing.
    const double before = instance->param(kMixParam);
    wheel(700, 200, 120);
    EXPECT_EQ(instance->param(kMixParam), before);
    // Two notches of three entries each; a wheel turn over empty space must not even open a
    // gesture.
    EXPECT_EQ(log.edits.size(), 6u);
}

TEST_F(KnobInput, DoubleClickRestoresTheDefault)
{
    instance->setParam(kMixParam, 0.93);
    const UiPoint centre = knobCentre(kMixKnob);
    doubleClick(centre.x, centre.y);
    EXPECT_DOUBLE_EQ(instance->param(kMixParam), plugin::kParamInfos[kMixParam].defaultValue);
    // A single undo brings 0.93 back although the first click of the pair also opened a gesture,
    // because that click left the value as it was.
    instance->undo();
    EXPECT_DOUBLE_EQ(instance->param(kMixParam), 0.93);
}

TEST_F(KnobInput, DoubleClickOnAButtonActsAsASecondClick)
{
    const UiRect bypass = topStripRect(TopStripItem::Bypass);
    click(bypass.centerX(), bypass.centerY());
    EXPECT_EQ(instance->param(14), 1.0);
    // Windows sends this message in place of the second button-down, so a handler that ignored it
    // on buttons would lose every other click of a fast series.
    send(WM_LBUTTONDBLCLK, MK_LBUTTON, clientAt(bypass.centerX(), bypass.centerY()));
    leftUp(bypass.centerX(), bypass.centerY());
    EXPECT_EQ(instance->param(14), 0.0);

    const UiRect plate = routingTabRect(2);
    instance->setParam(0, 0.0);
    send(WM_LBUTTONDBLCLK, MK_LBUTTON, clientAt(plate.centerX(), plate.centerY()));
    // Read with no release sent: a tab commits on the press.
    EXPECT_EQ(instance->param(0), 2.0);
}

TEST_F(KnobInput, TypedValueCommitsAtTheNextPressAsOneEdit)
{
    const KnobLayout& drive = kKnobLayout[0];
    instance->setParam(kDriveParam, 3.0);
    click(drive.valueRect.centerX(), drive.valueRect.centerY());
    // An assertion that stops the test, since the following lines use the edit box's handle.
    ASSERT_NE(editor().valueEdit, nullptr);
    EXPECT_EQ(editor().valueEditKnob, 0);
    EXPECT_EQ(GetFocus(), editor().valueEdit);
    char expected[64];
    plugin::formatParamValue(kDriveParam, 3.0, expected, sizeof expected);
    wchar_t shown[64] = {};
    GetWindowTextW(editor().valueEdit, shown, 64);
    EXPECT_EQ(wideToUtf8(shown), expected);
    RECT box{};
    GetWindowRect(editor().valueEdit, &box);
    EXPECT_EQ(box.right - box.left, static_cast<LONG>(std::lround(drive.valueRect.w)));
    EXPECT_EQ(box.bottom - box.top, static_cast<LONG>(std::lround(drive.valueRect.h + 2.0f)));

    SetWindowTextW(editor().valueEdit, L"12.5");
    // Enter stays in the box: only the next press commits.
    SendMessageW(editor().valueEdit, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(instance->param(kDriveParam), 3.0);
    log.edits.clear();
    // This point lies over no knob, so the press does nothing except commit and close the box.
    click(700, 200);
    EXPECT_EQ(editor().valueEdit, nullptr);
    EXPECT_EQ(editor().valueEditKnob, -1);
    EXPECT_DOUBLE_EQ(instance->param(kDriveParam), 12.5);
    EXPECT_EQ(log.edits, (std::vector<std::string>{"begin 2", "set 2", "end 2"}));

    click(drive.valueRect.centerX(), drive.valueRect.centerY());
    // Text that is not a number closes the box too, but keeps 12.5 and logs no edit, so the host
    // sees no empty gesture.
    SetWindowTextW(editor().valueEdit, L"loud");
    log.edits.clear();
    click(700, 200);
    EXPECT_DOUBLE_EQ(instance->param(kDriveParam), 12.5);
    EXPECT_TRUE(log.edits.empty());
    EXPECT_EQ(editor().valueEdit, nullptr);
}

TEST_F(KnobInput, PressOnADimmedTankKnobShowsTheNoticeAndStillDrags)
{
    instance->setParam(0, 0.0);
    const UiPoint decay = knobCentre(4);
    leftDown(decay.x, decay.y);
    // rfind with position 0 tests for a prefix. Only the start and one later phrase are compared,
    // so the wording between them can change freely.
    EXPECT_EQ(editor().status.rfind(u"ℹ Mode B (Pure Analog Circuit) is active", 0), 0u);
    EXPECT_NE(editor().status.find(u"to hear reverb tank knobs."), std::u16string::npos);
    EXPECT_EQ(editor().gesture.dragKnob, 4);
    leftUp(decay.x, decay.y);
}

TEST_F(KnobInput, SwitchRowsCommitTheirValues)
{
    struct Case {
        UiRect rect;
        uint32_t param;
        double value;
    };
    // Each control's index is also the value it commits: the third circuit tab, index 2, sets
    // parameter 1 to 2.0.
    const Case cases[] = {
        {routingTabRect(1), 0, 1.0},     {circuitTabRect(2), 1, 2.0},  {envTargetGridRect(4), 18, 4.0},
        {lfoWaveRowRect(3), 20, 3.0},    {lfoTargetGridRect(5), 22, 5.0},
    };
    for (const Case& c : cases) {
        click(c.rect.centerX(), c.rect.centerY());
        EXPECT_EQ(instance->param(c.param), c.value) << "param " << c.param;
    }
    // The sync button steps through its nine values and wraps.
    instance->setParam(24, 8.0);
    click(kSyncButtonRect.centerX(), kSyncButtonRect.centerY());
    EXPECT_EQ(instance->param(24), 0.0);
    click(kSyncButtonRect.centerX(), kSyncButtonRect.centerY());
    EXPECT_EQ(instance->param(24), 1.0);
}

TEST_F(KnobInput, EveryGestureIsOneUndoStep)
{
    const KnobLayout& drive = kKnobLayout[0];
    const UiPoint mix = knobCentre(kMixKnob);
    struct Gesture {
        const char* name;
        uint32_t param;
        std::function<void()> run;
        // The first click of a double-click begins a knob gesture of its own.
        bool oneStep = true;
    };
    // The wheel entry sends 360, three notches in one message, which must still be a single undo
    // step.
    const Gesture gestures[] = {
        {"drag", kMixParam,
         [&] {
             leftDown(mix.x, mix.y);
             moveClient(static_cast<int>(mix.x), static_cast<int>(mix.y) - 30);
             moveClient(static_cast<int>(mix.x), static_cast<int>(mix.y) - 60);
             leftUp(mix.x, mix.y);
         }},
        {"wheel", kMixParam, [&] { wheel(mix.x, mix.y, 360); }},
        {"double-click", kMixParam, [&] { doubleClick(mix.x, mix.y); }, false},
        {"typed value", kDriveParam,
         [&] {
             click(drive.valueRect.centerX(), drive.valueRect.centerY());
             SetWindowTextW(editor().valueEdit, L"19");
             click(700, 200);
         }},
        {"tab", 0, [&] { click(routingTabRect(1).centerX(), routingTabRect(1).centerY()); }},
        {"switch", 12,
         [&] {
             const UiRect r = topStripRect(TopStripItem::LevelMatch);
             click(r.centerX(), r.centerY());
         }},
    };
    for (const Gesture& g : gestures) {
        // These starting values differ from what the gestures produce, such as tab 2 before a
        // click on tab 1, or the check for a change would fail. The history is reset after them so
        // that the setup leaves no steps of its own to undo.
        instance->setParam(kMixParam, 0.1);
        instance->setParam(kDriveParam, 2.0);
        instance->setParam(0, 2.0);
        instance->setParam(12, 1.0);
        instance->resetUndoHistory();
        const double before = instance->param(g.param);
        g.run();
        const double after = instance->param(g.param);
        EXPECT_NE(after, before) << g.name;
        instance->undo();
        EXPECT_EQ(instance->param(g.param), before) << g.name;
        // Asked after one undo, when a gesture of a single step has left nothing behind it.
        if (g.oneStep)
            EXPECT_FALSE(instance->canUndo()) << g.name << " made more than one step";
        instance->redo();
        EXPECT_EQ(instance->param(g.param), after) << g.name;
    }
}

TEST_F(KnobInput, HoverFollowsTheMouseBetweenGestures)
{
    move(500, 300);
    EXPECT_FLOAT_EQ(editor().hover.x, 500.0f);
    EXPECT_FLOAT_EQ(editor().hover.y, 300.0f);
    EXPECT_TRUE(editor().hover.inside);
    // Leaving also clears leaveTracking. The position itself stays at 500, which the drag check
    // below relies on.
    send(WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(editor().hover.inside);
    EXPECT_FALSE(editor().hover.leaveTracking);

    // During a drag the mouse drives the knob, not the hover point.
    const UiPoint centre = knobCentre(kMixKnob);
    leftDown(centre.x, centre.y);
    move(100, 100);
    EXPECT_FLOAT_EQ(editor().hover.x, 500.0f);
    leftUp(centre.x, centre.y);
}

TEST_F(KnobInput, TimerHoldsMeterPeaks)
{
    auto& levels = editor().telemetry.values;
    const size_t inputLeft = dsp::MetalVisualTelemetry::kLevelsDb + 2;
    levels[inputLeft] = -6.0f;
    // The first tick takes the louder level over at once; holding only matters when the level
    // falls.
    send(WM_TIMER, 1, 0);
    EXPECT_EQ(editor().peakHolds.levelDb[0], -6.0f);
    levels[inputLeft] = -40.0f;
    // After the peak the hold lasts 71 ticks at the lower level. The 72nd lowers it by one step of
    // about 0.288 dB, not straight to -40.
    for (int tick = 0; tick < 71; ++tick)
        send(WM_TIMER, 1, 0);
    EXPECT_EQ(editor().peakHolds.levelDb[0], -6.0f);
    send(WM_TIMER, 1, 0);
    EXPECT_EQ(editor().peakHolds.levelDb[0], -6.0f - 0.28800002f);
    EXPECT_EQ(editor().peakHolds.levelDb[1], -90.0f);
}

} // namespace
} // namespace tarvinole::ui
