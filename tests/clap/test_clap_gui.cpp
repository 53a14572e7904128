// The gui extension as a host uses it: created, sized and scaled by the
// host, embedded in its window, destroyed.

#include "clap/tarvinole_clap_plugin.h"
#include "clap_gui_fixture.h"
#include "tests/vst3/editor_picture.h"
#include "ui/editor_layout.h"

#include <gtest/gtest.h>

// The entry linked into this program, used by the picture test. The fixture's tests get theirs
// from the loaded library instead.
extern "C" const clap_plugin_entry_t clap_entry;

using namespace clap_test;
using tarvinole::test::EditorHostWindow;

namespace {

// The query and create must agree on each pair of api and floating flag. The name is matched
// exactly, so upper case is refused.
TEST_F(ClapGui, OnlyAnEmbeddedWin32WindowIsOffered) {
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    };
    const Case cases[] = {
        {"win32", false, true}, {"win32", true, false}, {"cocoa", false, false}, {"x11", false, false},
        {"WIN32", false, false}, {nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.api != nullptr ? c.api : "(null)");
        EXPECT_EQ(gui->is_api_supported(plugin, c.api, c.floating), c.supported);
        EXPECT_EQ(gui->create(plugin, c.api, c.floating), c.supported);
        // Also runs after a refused create, so destroy has to do nothing when there is no editor.
        gui->destroy(plugin);
    }
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(plugin, &api, &floating));
    EXPECT_STREQ(api, "win32");
    EXPECT_FALSE(floating);
    // Either output pointer being null is enough for a refusal.
    EXPECT_FALSE(gui->get_preferred_api(plugin, nullptr, &floating));
    EXPECT_FALSE(gui->get_preferred_api(plugin, &api, nullptr));
    EXPECT_FALSE(gui->set_transient(plugin, nullptr));
}

TEST_F(ClapGui, CallsThatNeedAnEditorFailWithoutOne) {
    uint32_t width = 0;
    uint32_t height = 0;
    EditorHostWindow window(1080, 720);
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = window.hwnd();
    // The parent window is valid here, so the missing editor is the one reason for these calls to
    // fail.
    EXPECT_FALSE(gui->set_scale(plugin, 1.5));
    EXPECT_FALSE(gui->get_size(plugin, &width, &height));
    EXPECT_FALSE(gui->set_size(plugin, 1080, 720));
    EXPECT_FALSE(gui->set_parent(plugin, &parent));
    gui->destroy(plugin);
    EXPECT_EQ(window.editorWindow(kEditorClass), nullptr);

    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(gui->get_size(plugin, nullptr, &height));
    // A filled-in struct with a null window handle must be refused just like a null struct.
    parent.win32 = nullptr;
    EXPECT_FALSE(gui->set_parent(plugin, &parent));
    EXPECT_FALSE(gui->set_parent(plugin, nullptr));
    // An editor exists by now, but its window appears only once set_parent has accepted a parent.
    EXPECT_EQ(window.editorWindow(kEditorClass), nullptr);
    // A second create keeps the editor and what the host set on it.
    ASSERT_TRUE(gui->set_scale(plugin, 2.0));
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
    // 1080 * 2 is 2160. A second create that started afresh would give 1080.
    EXPECT_EQ(editorSize().cx, 2160);
}

TEST_F(ClapGui, HostScaleAndSizeFitTheEditorShapeAndKeepTheZoom) {
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
    struct Case {
        double scale;
        LONG width;
        LONG height;
    };
    // The scale is held between 0.5 and 4: 8.0 gives 1080 * 4 = 4320 and 0.1 gives 540. NaN
    // follows 8.0 on purpose, to show that it falls back to 1 rather than keeping the earlier
    // scale.
    const Case cases[] = {{8.0, 4320, 2880}, {std::nan(""), 1080, 720}, {1.5, 1620, 1080}, {0.1, 540, 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        ASSERT_TRUE(gui->set_scale(plugin, c.scale));
        EXPECT_EQ(editorSize().cx, c.width);
        EXPECT_EQ(editorSize().cy, c.height);
    }
    ASSERT_TRUE(gui->set_scale(plugin, 1.0));
    // The shape is fixed, so the zoom comes out as the mean of both ratios: 1500 / 1080 is 1.389,
    // 720 / 720 is 1, and their mean 1.194 gives 1290 by 860.
    ASSERT_TRUE(gui->set_size(plugin, 1500, 720));
    EXPECT_EQ(editorSize().cx, 1290);
    EXPECT_EQ(editorSize().cy, 860);
    EXPECT_NEAR(storedZoom(), 1.194f, 0.002f);
    // The largest possible request must neither overflow nor be refused; the zoom stops at 2,
    // hence 2160.
    ASSERT_TRUE(gui->set_size(plugin, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(editorSize().cx, 2160);

    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(plugin, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1080u);
    EXPECT_EQ(hints.aspect_ratio_height, 720u);
    EXPECT_FALSE(gui->get_resize_hints(plugin, nullptr));
    EXPECT_TRUE(gui->can_resize(plugin));
}

// adjust_size only answers what a size would become. Without an editor it reckons at scale 1: 2000
// by 500 gives ratios 1.852 and 0.694, mean 1.273, so 1375 by 917. The zoom does not go under
// 0.75: at scale 2, a request for 1080 by 720 would be zoom 0.5 and becomes 1080 * 2 * 0.75 = 1620
// wide.
TEST_F(ClapGui, AdjustSizeAnswersTheEditorsSizingRuleWithoutChangingIt) {
    struct Case {
        double scale; // 0: no editor
        uint32_t width, height;
        uint32_t adjustedWidth, adjustedHeight;
    };
    const Case cases[] = {
        {0.0, 2000, 500, 1375, 917},
        {2.0, 1080, 720, 1620, 1080},
        {1.5, 1620, 1080, 1620, 1080},
        {1.0, 100, 100, 810, 540},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        if (c.scale > 0.0) {
            ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
            ASSERT_TRUE(gui->set_scale(plugin, c.scale));
        }
        const SIZE before = c.scale > 0.0 ? editorSize() : SIZE{};
        uint32_t width = c.width;
        uint32_t height = c.height;
        ASSERT_TRUE(gui->adjust_size(plugin, &width, &height));
        EXPECT_EQ(width, c.adjustedWidth);
        EXPECT_EQ(height, c.adjustedHeight);
        // Asking must leave the open editor at the size it had before.
        if (c.scale > 0.0) {
            EXPECT_EQ(editorSize().cx, before.cx);
            EXPECT_EQ(editorSize().cy, before.cy);
        }
        // Each case begins without an editor, so one case's scale cannot reach the next.
        gui->destroy(plugin);
    }
    uint32_t width = 0;
    EXPECT_FALSE(gui->adjust_size(plugin, &width, nullptr));
}

// A host that never sets the scale gets the editor at the DPI of the window
// it embeds it in.
TEST_F(ClapGui, TheEditorOpensInTheHostWindowAtThatWindowsDpi) {
    EditorHostWindow window(1080, 720);
    ASSERT_TRUE(open(window));
    const float monitorScale = windowDpiScale(window.hwnd());
    const HWND editor = window.editorWindow(kEditorClass);
    // The window and the gui's own answer are both checked, as they could drift apart; at a scale
    // of 1.5 both are 1620 wide.
    expectWindowSize(editor, static_cast<LONG>(scaled(1080, monitorScale)), static_cast<LONG>(scaled(720, monitorScale)));
    EXPECT_EQ(editorSize().cx, static_cast<LONG>(scaled(1080, monitorScale)));
    EXPECT_TRUE(host.resizeRequests.empty()) << "the size the host laid out was already right";
    EXPECT_TRUE(IsWindowVisible(editor));
    EXPECT_EQ(GetParent(editor), window.hwnd());
    // Hide and show act on the embedded window and must report success.
    EXPECT_TRUE(gui->hide(plugin));
    EXPECT_TRUE(gui->show(plugin));
    gui->suggest_title(plugin, "Track 1");

    // Closing removes the child window but leaves the host's window, so the same parent can take a
    // second editor.
    gui->destroy(plugin);
    EditorHostWindow::pump();
    EXPECT_EQ(window.editorWindow(kEditorClass), nullptr);
    ASSERT_TRUE(open(window));
    EXPECT_NE(window.editorWindow(kEditorClass), nullptr);
}

TEST_F(ClapGui, AHostThatDestroysItsWindowFirstCanStillDestroyTheGui) {
    {
        EditorHostWindow window(1080, 720);
        ASSERT_TRUE(open(window));
        // Windows destroys child windows along with their parent, so the editor's window is
        // already gone when gui->destroy runs below.
        window.destroy();
    }
    gui->destroy(plugin);
    EditorHostWindow other(1080, 720);
    ASSERT_TRUE(open(other));
    ASSERT_NE(other.editorWindow(kEditorClass), nullptr);
    // Destroying the plug-in with its gui open closes the editor first.
    plugin->destroy(plugin);
    // Keeps TearDown from destroying the plug-in a second time.
    plugin = nullptr;
    EditorHostWindow::pump();
    EXPECT_EQ(other.editorWindow(kEditorClass), nullptr);
}

// The plug-in's objects linked into this program, so that its editor can be
// drawn off-screen: under Wine a child window's Direct2D output never
// reaches a screen capture.
TEST(ClapGuiPicture, TheHostedEditorDrawsItsWholeFace) {
    // This test has no fixture, so it creates and destroys its plug-in by hand, with the host
    // declared first so that it outlives the plug-in.
    TestHost host;
    const auto* factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host.host, kGuiPluginId);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    EditorHostWindow window(1080, 720);
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
    // The scale is set before the size is read, so window and picture are both 1620 by 1080.
    ASSERT_TRUE(gui->set_scale(plugin, 1.5));
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(gui->get_size(plugin, &width, &height));
    window.setClientSize(static_cast<int>(width), static_cast<int>(height));
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = window.hwnd();
    ASSERT_TRUE(gui->set_parent(plugin, &parent));
    EditorHostWindow::pump(200);
    // DRIVE turned up by a drag, so the picture shows an edit.
    const tarvinole::ui::KnobLayout& drive = tarvinole::ui::kKnobLayout[0];
    tarvinole::test::dragUp(window.editorWindow(kEditorClass), drive.knobRect.x + drive.knobRect.w / 2,
                            drive.knobRect.y + drive.knobRect.h / 2, 10, 12);
    // Reaching the C++ object behind the C handle works because this plug-in came from the code
    // linked into this program.
    tarvinole::clap::TarvinoleClapPlugin* self = tarvinole::clap::fromClap(plugin);
    ASSERT_NE(self->editor, nullptr);
    // The picture must be taken while the gui is open, since the editor object belongs to it.
    EXPECT_TRUE(tarvinole::test::renderEditorPng(self->editor, static_cast<int>(width), static_cast<int>(height),
                                                 tarvinole::test::artifactPath(L"clap_hosted_editor.png")));
    gui->destroy(plugin);
    plugin->destroy(plugin);
}

} // namespace
