// The editor's own gestures in a hosted view: edits, switches, presets and
// zoom reach the host through the component handler and the frame.

#include "tests/vst3/vst3_view_fixture.h"
#include "ui/editor_layout.h"

namespace tarvinole::plugin::vst3::test {
namespace {

// The zoom menu asks the host for the new size through the frame.
TEST_F(ViewTest, AZoomChosenInTheEditorIsAskedOfTheHostAndUndoneWhenRefused)
{
    struct Case {
        PlugFrame::Answer answer;
        int item;
        int32 width;
        int32 height;
        float zoom;
    };
    // The expected sizes are 1080 x 720 times the zoom, such as 1080 * 1.5 = 1620. The refused
    // case keeps the starting size and a zoom of 1.
    const Case cases[] = {
        {PlugFrame::Answer::GrantWithOnSize, 3, 1620, 1080, 1.5f},
        {PlugFrame::Answer::GrantSilently, 2, 1350, 900, 1.25f},
        {PlugFrame::Answer::Refuse, 5, 1080, 720, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The plug-in is shared by all rounds, so the zoom saved by the round before has to be
        // reset before the view is created.
        setStoredZoom(1.0f);
        openView();
        // Announcing a scale of 1 keeps the monitor's own scale out of the sizes, and lets the
        // layout's design coordinates serve directly as click positions.
        ASSERT_EQ(scaleFace()->setContentScaleFactor(1.0f), kResultOk);
        EditorHostWindow host(1080, 720);
        attachInto(host);
        const HWND editor = host.editorWindow(kEditorClass);
        ASSERT_NE(editor, nullptr);
        frame.answer = c.answer;
        // Drops requests made while attaching, so the count below covers the menu choice alone.
        frame.requests.clear();
        const ui::UiRect menu = ui::topStripRect(ui::TopStripItem::ZoomMenu);
        // The first click opens the menu, and the second can then hit the item inside it.
        tarvinole::test::clickAt(editor, menu.x + menu.w / 2, menu.y + menu.h / 2);
        const ui::UiRect item = ui::zoomMenuItemRect(c.item);
        tarvinole::test::clickAt(editor, item.x + item.w / 2, item.y + item.h / 2);
        EditorHostWindow::pump();
        ASSERT_EQ(frame.requests.size(), 1u);
        expectSize(size(), c.width, c.height);
        expectWindowSize(editor, c.width, c.height);
        EXPECT_NEAR(storedZoom(), c.zoom, 1e-5f);
        EXPECT_EQ(view->removed(), kResultOk);
        // Released within the loop because the next openView overwrites the pointer; the null
        // keeps TearDown from releasing it again.
        EXPECT_EQ(view->release(), 0u);
        view = nullptr;
    }
}

TEST_F(ViewTest, AKnobDragReachesTheHostAsOneEditOnTheUiThread)
{
    openView();
    EditorHostWindow host(1080, 720);
    attachInto(host);
    const HWND editor = host.editorWindow(kEditorClass);
    ASSERT_NE(editor, nullptr);
    const double before = controller->getParamNormalized(2);
    takeCalls();
    const ui::KnobLayout& drive = ui::kKnobLayout[0];
    ASSERT_EQ(drive.paramId, 2);
    tarvinole::test::dragUp(editor, drive.knobRect.x + drive.knobRect.w / 2, drive.knobRect.y + drive.knobRect.h / 2,
                            5, 7);
    const auto calls = takeCalls();
    // The shortest valid gesture is a begin, one value and an end.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, 'b');
    EXPECT_EQ(calls.back().kind, 'e');
    double last = before;
    // Skips the begin and end entries and checks those between. An upward drag must not lower the
    // value, though equal neighbours are allowed.
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, 'p');
        EXPECT_GE(calls[i].normalized, last);
        last = calls[i].normalized;
    }
    for (const auto& call : calls)
        EXPECT_EQ(call.value, 2);
    EXPECT_GT(last, before);
    // The last value told to the host must be the one the controller holds, or automation would
    // record something else than what is set.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(2), last) << "the host and the sound agree";
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(ViewTest, ZeroLatencyFromTheEditorRestartsTheHostBetweenItsEdits)
{
    openView();
    EditorHostWindow host(1080, 720);
    attachInto(host);
    const HWND editor = host.editorWindow(kEditorClass);
    ASSERT_NE(editor, nullptr);
    // The click must start from a nonzero latency; otherwise the drop to 0 at the end would prove
    // nothing.
    ASSERT_GT(processor->getLatencySamples(), 0u);
    takeCalls();
    const ui::UiRect button = ui::topStripRect(ui::TopStripItem::ZeroLatency);
    tarvinole::test::clickAt(editor, button.x + button.w / 2, button.y + button.h / 2);
    const auto calls = takeCalls();
    // The order is part of the check: the restart comes after the new value, so a host asking for
    // the latency then can get the new one, and before the edit is closed.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, 'b');
    EXPECT_EQ(calls[1].kind, 'p');
    EXPECT_EQ(calls[1].normalized, 1.0);
    EXPECT_EQ(calls[2].kind, 'r');
    EXPECT_EQ(calls[2].value, kLatencyChanged);
    EXPECT_EQ(calls[3].kind, 'e');
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(ViewTest, AFactoryPresetFromTheEditorTellsTheHostEveryParameterAndTheProgram)
{
    openView();
    EditorHostWindow host(1080, 720);
    attachInto(host);
    const HWND editor = host.editorWindow(kEditorClass);
    ASSERT_NE(editor, nullptr);
    takeCalls();
    const ui::UiRect next = ui::topStripRect(ui::TopStripItem::NextPreset);
    tarvinole::test::clickAt(editor, next.x + next.w / 2, next.y + next.h / 2);
    const auto calls = takeCalls();
    // Thirty parameters with a begin, a value and an end each make 90 calls, leaving no room for a
    // restart or an edit of the program itself.
    ASSERT_EQ(calls.size(), 90u);
    // Edits arrive in id order, three entries apiece: id 2 takes entries 6, 7 and 8.
    for (int32 id = 0; id < 30; ++id) {
        EXPECT_EQ(calls[3 * id].kind, 'b');
        EXPECT_EQ(calls[3 * id + 1].kind, 'p');
        EXPECT_DOUBLE_EQ(calls[3 * id + 1].normalized, controller->getParamNormalized(static_cast<ParamID>(id)));
        EXPECT_EQ(calls[3 * id + 2].kind, 'e');
        EXPECT_EQ(calls[3 * id].value, id);
    }
    // One step on from program 0 is index 1 of 71 steps. The program is read from the controller,
    // as it is not among the logged edits.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kProgramParam), 1.0 / 71.0);
    EXPECT_EQ(view->removed(), kResultOk);
}

} // namespace
} // namespace tarvinole::plugin::vst3::test
