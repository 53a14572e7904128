// A picture of the editor the view hosts. Under Wine a child window's
// Direct2D output never reaches a screen capture, so the editor is drawn
// off-screen at the hosted editor's size, from the hosted plug-in's own
// state, by the same editor code linked into this program.

#include "plugin/plugin_instance.h"
#include "tests/vst3/editor_picture.h"
#include "tests/vst3/vst3_plugin_fixture.h"

#include <memory>

namespace tarvinole::ui {
// The editor linked into this program registers under a name of its own.
const wchar_t* const kEditorWindowClassName = L"KestrivauneD2DEditorWnd_VST3TEST";
} // namespace tarvinole::ui

namespace tarvinole::plugin::vst3::test {
namespace {

using tarvinole::test::EditorHostWindow;

class ViewPictureTest : public PluginTest {};

TEST_F(ViewPictureTest, TheHostedEditorDrawsItsWholeFace)
{
    IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EditorHostWindow host(size.right, size.bottom);
    ASSERT_EQ(view->attached(host.hwnd(), kPlatformTypeHWND), kResultOk);
    EditorHostWindow::pump(200);
    const HWND editor = host.editorWindow(L"KestrivauneD2DEditorWnd_VST3PRO");
    ASSERT_NE(editor, nullptr);
    const SIZE shown = tarvinole::test::clientSize(editor);

    MemoryStream state;
    ASSERT_EQ(component->getState(&state), kResultOk);
    auto instance = std::make_unique<TarvinolePluginInstance>();
    ASSERT_TRUE(instance->setState(state.bytes.data(), state.bytes.size()));
    ui::EditorHandle* copy = ui::editorCreate(ui::makeDefaultCallbacks(*instance), instance->getUiScale(), 1.0f);
    EXPECT_TRUE(tarvinole::test::renderEditorPng(copy, shown.cx, shown.cy,
                                                 tarvinole::test::artifactPath(L"vst3_hosted_editor.png")));
    ui::editorDestroy(copy);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->release(), 0u);
}

} // namespace
} // namespace tarvinole::plugin::vst3::test
