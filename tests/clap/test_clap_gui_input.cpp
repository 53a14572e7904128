// The editor's own gestures in a hosted gui: edits reach the host as gesture
// and value events, switches and presets as restarts and rescans, the zoom as
// a size request, and the tail they move as a tail change.

#include "clap_gui_fixture.h"
#include "ui/editor_layout.h"

#include <gtest/gtest.h>

#include <utility>

using namespace clap_test;
using tarvinole::test::EditorHostWindow;

namespace {

// A host records automation between gesture begin and end, so the order matters as much as the
// values: begin first, end last, values between.
TEST_F(ClapGui, AKnobDragReachesTheHostAsGestureAndValueEvents) {
    EditorHostWindow window(1080, 720);
    ASSERT_TRUE(open(window));
    const HWND editor = window.editorWindow(kEditorClass);
    ASSERT_NE(editor, nullptr);
    const tarvinole::ui::KnobLayout& drive = tarvinole::ui::kKnobLayout[0];
    const double before = value(2);
    // Opening the editor may have asked for a flush, so the count starts at the drag.
    host.flushRequests = 0;
    tarvinole::test::dragUp(editor, drive.knobRect.x + drive.knobRect.w / 2, drive.knobRect.y + drive.knobRect.h / 2,
                            5, 7);
    const std::vector<CapturedEvent> events = flushEvents();
    // The least a drag can send is a begin, one value and an end.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(host.flushRequests, static_cast<int>(events.size())) << "each event asks for a flush";
    EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    double last = before;
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].id, 2u);
        EXPECT_EQ(events[i].flags, CLAP_EVENT_IS_LIVE);
        // The first and last events are the gesture marks, which carry no value to compare.
        if (i == 0 || i + 1 == events.size())
            continue;
        EXPECT_EQ(events[i].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(events[i].size, sizeof(clap_event_param_value_t));
        // The drag goes upwards, so values may repeat but must not fall.
        EXPECT_GE(events[i].value, last);
        last = events[i].value;
    }
    EXPECT_GT(last, before);
    // An exact match is wanted: if the event carried the raw drag position and the plug-in stored
    // a rounded one, host and plug-in would disagree.
    EXPECT_EQ(value(2), last) << "the host gets the value as stored";
    // Flushing empties the queue, so no event is delivered twice.
    EXPECT_TRUE(flushEvents().empty());
}

TEST_F(ClapGui, EditorSwitchesAndPresetsTellTheHostWhatChanged) {
    EditorHostWindow window(1080, 720);
    ASSERT_TRUE(open(window));
    const HWND editor = window.editorWindow(kEditorClass);
    ASSERT_NE(editor, nullptr);
    // Clicks go to the middle of a control, in the layout's own coordinates.
    const auto centre = [](const tarvinole::ui::UiRect& r) { return std::pair<float, float>{r.x + r.w / 2, r.y + r.h / 2}; };

    // Zero-Latency Live changes the latency: the host must restart the plug-in.
    const auto zero = centre(tarvinole::ui::topStripRect(tarvinole::ui::TopStripItem::ZeroLatency));
    tarvinole::test::clickAt(editor, zero.first, zero.second);
    EXPECT_EQ(host.restartRequests, 1);
    std::vector<CapturedEvent> events = flushEvents();
    // A click on a switch is a whole gesture: begin, value, end. That is why index 1 holds the new
    // value.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].id, 13u);
    EXPECT_EQ(events[1].value, 1.0);

    // A factory preset is one rescan of values, no events.
    host.rescans = 0;
    const auto next = centre(tarvinole::ui::topStripRect(tarvinole::ui::TopStripItem::NextPreset));
    tarvinole::test::clickAt(editor, next.first, next.second);
    EXPECT_EQ(host.rescans, 1);
    // The flags must equal this one alone, because a preset changes values and not the parameters'
    // names or ranges.
    EXPECT_EQ(host.lastRescanFlags, CLAP_PARAM_RESCAN_VALUES);
    EXPECT_TRUE(flushEvents().empty());
}

TEST_F(ClapGui, ADecayDragMovesTheTailTheHostIsToldOf) {
    EditorHostWindow window(1080, 720);
    ASSERT_TRUE(open(window));
    const HWND editor = window.editorWindow(kEditorClass);
    ASSERT_NE(editor, nullptr);
    // The plate, whose tail follows the decay.
    const tarvinole::ui::UiRect plate{20.0f + 170.0f * 2, 51, 166, 28};
    tarvinole::test::clickAt(editor, plate.x + plate.w / 2, plate.y + plate.h / 2);
    // Stops here if the click missed, since the tail checks below depend on this mode.
    ASSERT_EQ(value(0), 2.0);
    // Settles whatever the routing click left pending, so the counts below belong to the drag
    // alone.
    plugin->on_main_thread(plugin);
    const auto* tail = static_cast<const clap_plugin_tail_t*>(plugin->get_extension(plugin, CLAP_EXT_TAIL));
    const uint32_t before = tail->get(plugin);
    host.callbackRequests = 0;
    host.tailChanged = 0;
    const tarvinole::ui::KnobLayout& decay = tarvinole::ui::kKnobLayout[4];
    // Guards against a reordered knob table, which would turn another knob without notice.
    ASSERT_EQ(decay.paramId, 5);
    tarvinole::test::dragUp(editor, decay.knobRect.x + decay.knobRect.w / 2, decay.knobRect.y + decay.knobRect.h / 2,
                            3, 9);
    // A drag moves the value several times but asks for one callback, as a request already waiting
    // covers the later moves.
    EXPECT_EQ(host.callbackRequests, 1);
    // Plays the host answering that request; the tail change must have been announced once by the
    // time this returns.
    plugin->on_main_thread(plugin);
    EXPECT_EQ(host.tailChanged, 1);
    EXPECT_GT(tail->get(plugin), before);
}

// The zoom menu asks the host for the new size; a refusal leaves the editor
// and the saved zoom as they were.
TEST_F(ClapGui, AZoomChosenInTheEditorIsAskedOfTheHostAndUndoneWhenRefused) {
    struct Case {
        bool grant;
        int item;
        LONG width, height;
        float zoom;
    };
    // Item 3 is zoom 1.5, so 1620 by 1080 at scale 1. The refused case has to end at the size and
    // zoom it began with.
    const Case cases[] = {{true, 3, 1620, 1080, 1.5f}, {false, 5, 1080, 720, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EditorHostWindow window(1080, 720);
        ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
        ASSERT_TRUE(gui->set_scale(plugin, 1.0));
        // The plug-in is shared by both cases and the first leaves its zoom at 1.5, so each case
        // goes back to zoom 1 before it opens.
        ASSERT_TRUE(gui->set_size(plugin, 1080, 720));
        ASSERT_TRUE(open(window));
        const HWND editor = window.editorWindow(kEditorClass);
        ASSERT_NE(editor, nullptr);
        host.grantResize = c.grant;
        // Drops the requests of the previous case, as index 0 is read below.
        host.resizeRequests.clear();
        const tarvinole::ui::UiRect menu = tarvinole::ui::topStripRect(tarvinole::ui::TopStripItem::ZoomMenu);
        // The first click opens the menu; only then does the second one meet an item.
        tarvinole::test::clickAt(editor, menu.x + menu.w / 2, menu.y + menu.h / 2);
        const tarvinole::ui::UiRect item = tarvinole::ui::zoomMenuItemRect(c.item);
        tarvinole::test::clickAt(editor, item.x + item.w / 2, item.y + item.h / 2);
        ASSERT_EQ(host.resizeRequests.size(), 1u);
        // A host that agrees resizes its window and then the editor.
        if (c.grant) {
            // The test host has only recorded the request, so the test does what an agreeing host
            // would do next.
            window.setClientSize(static_cast<int>(host.resizeRequests[0].first),
                                 static_cast<int>(host.resizeRequests[0].second));
            ASSERT_TRUE(gui->set_size(plugin, host.resizeRequests[0].first, host.resizeRequests[0].second));
        }
        EditorHostWindow::pump();
        expectWindowSize(editor, c.width, c.height);
        EXPECT_EQ(editorSize().cx, c.width);
        // The saved zoom is checked apart from the window, because a refusal must undo both.
        EXPECT_NEAR(storedZoom(), c.zoom, 1e-5f);
        gui->destroy(plugin);
    }
}

} // namespace
