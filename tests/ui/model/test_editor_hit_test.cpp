/*
 * Checks which editor element a mouse press reaches, in the editor's design coordinates. One table
 * covers the closed editor, where the button pressed can change the answer; another covers an open
 * menu, whose presses fall on an item, on the panel around the items or outside. The last test
 * covers what an outside press does next. Expected positions sit on or just beside edges, so a
 * change to the layout has to be followed here.
 */
#include "ui/editor_hit_test.h"

#include <gtest/gtest.h>

namespace tarvinole::ui {
namespace {

// One press and the answer expected for it. The index is -1 for elements that exist once and for
// presses that hit nothing.
struct PressCase {
    float x;
    float y;
    bool right;
    EditorHitKind kind;
    int32_t index;
};

TEST(EditorPressTest, EachElementAnswersToItsButtonsInOrder)
{
    // Many points lie exactly on an edge, since edges belong to the element: (198, 10) is the
    // upper left corner of the first strip item and (1060, 38) the lower right corner of the last
    // one listed. Sums such as 546 + 171 + 1 spell out origin, pitch and one unit further in. The
    // envelope target is two columns across and one row down, which in rows of three is 1 * 3 + 2
    // = 5.
    const PressCase cases[] = {
        // The grip's hit area is larger than its strokes and wins over the status row.
        {1054, 694, false, EditorHitKind::ResizeGrip, -1},
        {1080, 720, false, EditorHitKind::ResizeGrip, -1},
        {1053, 700, false, EditorHitKind::None, -1},
        {1060, 700, true, EditorHitKind::None, -1},
        {198, 10, false, EditorHitKind::TopStrip, 0},
        {1060, 38, false, EditorHitKind::TopStrip, 17},
        {440, 24, false, EditorHitKind::TopStrip, static_cast<int32_t>(TopStripItem::PresetName)},
        {225, 24, false, EditorHitKind::None, -1}, // between Undo and Redo
        // Right presses in the strip count only on zoom, language and help.
        {920, 24, true, EditorHitKind::TopStrip, static_cast<int32_t>(TopStripItem::ZoomMenu)},
        {980, 24, true, EditorHitKind::TopStrip, static_cast<int32_t>(TopStripItem::LanguageMenu)},
        {1040, 24, true, EditorHitKind::TopStrip, static_cast<int32_t>(TopStripItem::Help)},
        {650, 24, true, EditorHitKind::None, -1},
        {20, 51, false, EditorHitKind::RoutingTab, 0},
        {526, 79, false, EditorHitKind::RoutingTab, 2},
        {530, 79, false, EditorHitKind::None, -1}, // between the routing and circuit tabs
        {546 + 171 + 1, 60, false, EditorHitKind::CircuitTab, 1},
        {100, 60, true, EditorHitKind::None, -1},
        {470, 585, false, EditorHitKind::SyncButton, -1},
        {298 + 76 * 2 + 1, 604 + 33 + 1, false, EditorHitKind::EnvTarget, 5},
        {738 + 63 * 4, 574, false, EditorHitKind::LfoWave, 4},
        {738 + 105, 606, false, EditorHitKind::LfoTarget, 1},
        {18, 88, false, EditorHitKind::TankPad, -1},
        {618, 410, true, EditorHitKind::TankPad, -1},
        {700, 200, false, EditorHitKind::None, -1}, // meters are not playable
        // Knobs: the value box opens on the left button only.
        {57, 470, false, EditorHitKind::Knob, 0},
        {57, 520, false, EditorHitKind::KnobValueBox, 0},
        {57, 520, true, EditorHitKind::Knob, 0},
        {930, 480, false, EditorHitKind::Knob, 12},
        {246, 650, false, EditorHitKind::KnobValueBox, 16},
        {94.5f, 450, false, EditorHitKind::None, -1}, // between two big knobs
        {300, 700, false, EditorHitKind::None, -1},   // status line
    };
    for (const PressCase& c : cases) {
        const EditorHit hit = hitTestEditorPress(c.x, c.y, c.right);
        EXPECT_EQ(hit.kind, c.kind) << "(" << c.x << ", " << c.y << ") right " << c.right;
        EXPECT_EQ(hit.index, c.index) << "(" << c.x << ", " << c.y << ") right " << c.right;
    }
}

TEST(EditorPressTest, KnobsAreFoundByTheirHitRectangles)
{
    // Opposite corners and the centre must give the same knob. Since corners count as inside, this
    // also fails if two hit areas touch at one of these points and the wrong knob answers.
    for (int32_t i = 0; i < kKnobCount; ++i) {
        const UiRect& r = kKnobLayout[static_cast<size_t>(i)].hitRect;
        EXPECT_EQ(knobAtPoint(r.x, r.y), i);
        EXPECT_EQ(knobAtPoint(r.right(), r.bottom()), i);
        EXPECT_EQ(knobAtPoint(r.centerX(), r.centerY()), i);
    }
    EXPECT_EQ(knobAtPoint(0, 0), -1);
}

// As PressCase, for a press while the given menu is open. An index belongs to zoom steps and
// languages; the other kinds use -1.
struct MenuCase {
    OpenMenu menu;
    float x;
    float y;
    MenuHitKind kind;
    int32_t index;
};

TEST(OpenMenuPressTest, ItemsPanelAndOutside)
{
    // Zoom items start 24.5 apart from y = 70, so the last one starts at 192.5 and the press at
    // 214.5 is still in it. The press at 93 falls in the gap before the second item at 94.5 and
    // gives Panel, not Outside. Languages are 24 apart from y = 71: 71 + 72 + 10 = 153 is item 3.
    const MenuCase cases[] = {
        {OpenMenu::Zoom, 856, 70, MenuHitKind::ZoomStep, 0},
        {OpenMenu::Zoom, 900, 70 + 24.5f * 5 + 22, MenuHitKind::ZoomStep, 5},
        {OpenMenu::Zoom, 900, 93, MenuHitKind::Panel, -1},
        {OpenMenu::Zoom, 850, 100, MenuHitKind::Panel, -1},
        {OpenMenu::Zoom, 1003, 100, MenuHitKind::Outside, -1},
        {OpenMenu::Language, 900, 71 + 24 * 3 + 10, MenuHitKind::Language, 3},
        {OpenMenu::Language, 900, 71 + 24 * 6, MenuHitKind::Language, 6},
        {OpenMenu::Language, 900, 260, MenuHitKind::AutoLanguage, -1},
        {OpenMenu::Language, 836, 260, MenuHitKind::Panel, -1},
        {OpenMenu::Language, 900, 290, MenuHitKind::Outside, -1},
        {OpenMenu::Help, 800, 90, MenuHitKind::HelpHints, -1},
        {OpenMenu::Help, 800, 130, MenuHitKind::HelpManual, -1},
        {OpenMenu::Help, 800, 108, MenuHitKind::Panel, -1},
        {OpenMenu::Help, 740, 100, MenuHitKind::Outside, -1},
    };
    for (const MenuCase& c : cases) {
        const MenuHit hit = hitTestOpenMenu(c.menu, c.x, c.y);
        EXPECT_EQ(hit.kind, c.kind) << static_cast<int>(c.menu) << " at (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(hit.index, c.index) << static_cast<int>(c.menu) << " at (" << c.x << ", " << c.y << ")";
    }
}

TEST(OpenMenuPressTest, APressOnAnotherMenuButtonOpensThatMenu)
{
    // The buttons' positions come from the shared layout, so these cases follow a moved button,
    // unlike the fixed coordinates in the tables above.
    const UiRect zoom = topStripRect(TopStripItem::ZoomMenu);
    const UiRect language = topStripRect(TopStripItem::LanguageMenu);
    const UiRect help = topStripRect(TopStripItem::Help);
    EXPECT_EQ(menuOpenedByOutsidePress(OpenMenu::Zoom, language.centerX(), language.centerY()), OpenMenu::Language);
    EXPECT_EQ(menuOpenedByOutsidePress(OpenMenu::Zoom, help.centerX(), help.centerY()), OpenMenu::Help);
    EXPECT_EQ(menuOpenedByOutsidePress(OpenMenu::Language, zoom.centerX(), zoom.centerY()), OpenMenu::Zoom);
    EXPECT_EQ(menuOpenedByOutsidePress(OpenMenu::Help, language.centerX(), language.centerY()), OpenMenu::Language);
    // Its own button just closes it, as does anything else.
    EXPECT_EQ(menuOpenedByOutsidePress(OpenMenu::Zoom, zoom.centerX(), zoom.centerY()), OpenMenu::None);
    // A point on no menu button opens nothing.
    EXPECT_EQ(menuOpenedByOutsidePress(OpenMenu::Help, 300, 300), OpenMenu::None);
}

} // namespace
} // namespace tarvinole::ui
