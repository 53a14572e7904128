// The switches and text lines around the knobs: top strip, tabs, the
// modulation grids, the status line and the readout.

#include "paint_test_support.h"

#include "ui/ui_prefs.h"
#include "ui/ui_strings.h"
#include "ui/wide_text.h"

namespace tarvinole::ui {
namespace {

using test::colourDistance;
using test::PaintTest;
using test::Rgba;
using test::kInactiveFill;
using test::activeFill;

// Reads buttons by the colour of their face: a test sets parameters, instance switches or editor
// fields, renders, and compares the sampled fill with the active or inactive one. rowSeen does
// this for a whole row and returns a string, so one comparison shows both that the right button is
// lit and that its neighbours are not. Text is checked by brightness, by counting pixels of a
// colour, or by comparison with an earlier frame. State carries over from one render to the next
// within a test, so steps build on each other unless they are undone.
class TopStripPaintTest : public PaintTest {
protected:
    // A point of a button's face above its caption, clear of the outline.
    Rgba face(const UiRect& rect) const { return at(rect.centerX(), rect.y + 3.5f); }

    // Which buttons of a row show as active, as text: '#' active, '.' inactive, '?' neither.
    template <typename RectOf>
    std::string rowSeen(int32_t count, RectOf rectOf, const UiColor& base, float tolerance = 0.05f) const {
        std::string seen;
        for (int32_t i = 0; i < count; ++i) {
            const Rgba c = face(rectOf(i));
            // The active fill is tested first. A '?' means the face matched neither fill, for
            // example because it was faded or lit in another button's colour, and so fails the
            // comparison.
            seen += colourDistance(c, activeFill(base)) < tolerance ? '#'
                    : colourDistance(c, kInactiveFill) < tolerance  ? '.'
                                                                    : '?';
        }
        return seen;
    }
};

TEST_F(TopStripPaintTest, TabsLightTheRoutingModeAndCircuitInTheAccent) {
    for (int32_t mode = 0; mode < 3; ++mode) {
        for (int32_t circuit = 0; circuit < 3; ++circuit) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " circuit " << circuit);
            setParam(plugin::kParamRoutingMode, mode);
            setParam(plugin::kParamCircuit, circuit);
            render("tabs_mode" + std::to_string(mode) + "_circuit" + std::to_string(circuit));
            // The accent follows the circuit, not the mode. The routing tab must therefore change
            // colour when another circuit is chosen, which is why all nine combinations are drawn.
            const UiColor accent = accentColor(false, circuit);
            // Starts with nothing lit and marks one place: mode 1 gives ".#.".
            std::string routing(3, '.'), circuits(3, '.');
            routing[static_cast<size_t>(mode)] = '#';
            circuits[static_cast<size_t>(circuit)] = '#';
            EXPECT_EQ(rowSeen(3, routingTabRect, accent), routing);
            EXPECT_EQ(rowSeen(3, circuitTabRect, accent), circuits);
            // The preset name box is outlined in the same accent.
            const UiRect& name = topStripRect(TopStripItem::PresetName);
            // This sample lies on the outline itself, where antialiasing mixes in the background,
            // so the tolerance is wider than for a face.
            EXPECT_LT(colourDistance(at(name.centerX(), name.y), Rgba{accent.r, accent.g, accent.b, 1}), 0.2f);
        }
    }
}

TEST_F(TopStripPaintTest, SwitchesShowTheirParameters) {
    struct Case {
        const char* name;
        int32_t param;
        TopStripItem item;
        UiColor base;
    };
    const Case cases[] = {
        {"freeze", plugin::kParamFreeze, TopStripItem::Freeze, {0.36f, 0.94f, 1.0f, 1}},
        {"level_match", plugin::kParamLevelMatch, TopStripItem::LevelMatch, {0.25f, 0.92f, 0.62f, 1}},
        {"zero_latency", plugin::kParamZeroLatency, TopStripItem::ZeroLatency, {0.3f, 0.84f, 1.0f, 1}},
        {"bypass", plugin::kParamBypass, TopStripItem::Bypass, {1.0f, 0.42f, 0.32f, 1}},
    };
    for (const Case& c : cases) {
        // Off comes first, so each switch ends on and stays on for the cases after it. By the time
        // bypass is drawn the other three are active, and since each button is compared with its
        // own base colour this does not disturb the result.
        for (double on : {0.0, 1.0}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << on);
            setParam(c.param, on);
            render(std::string("switch_") + c.name + (on > 0 ? "_on" : "_off"));
            const Rgba seen = face(topStripRect(c.item));
            EXPECT_LT(colourDistance(seen, on > 0 ? activeFill(c.base) : kInactiveFill), 0.05f);
        }
    }
}

TEST_F(TopStripPaintTest, CrashAndFreezeFadeWithoutATankAndFreezeKeepsItsState) {
    setParam(plugin::kParamFreeze, 1.0);
    setParam(plugin::kParamRoutingMode, 2);
    render("strip_freeze_plate");
    const UiRect& freeze = topStripRect(TopStripItem::Freeze);
    const UiRect& crash = topStripRect(TopStripItem::Crash);
    // The outline and the caption are measured while a tank is present. The later limits are
    // fractions of these readings, so they do not depend on exact colours.
    const float freezeOutline = at(freeze.centerX(), freeze.y).luminance();
    const float crashCaption = canvas.region(crash).maxLuminance;

    setParam(plugin::kParamRoutingMode, 0);
    render("strip_freeze_circuit");
    EXPECT_LT(at(freeze.centerX(), freeze.y).luminance(), freezeOutline * 0.7f);
    EXPECT_LT(canvas.region(crash).maxLuminance, crashCaption * 0.8f);
    // Still active: the faded face keeps the freeze tint (blue over green over red).
    const Rgba face = this->face(freeze);
    // A faded fill matches neither the active nor the inactive colour exactly. Comparing blue with
    // red still shows that the freeze tint is there.
    EXPECT_GT(face.b, face.r + 0.02f);
}

TEST_F(TopStripPaintTest, SlotBAndFavouriteAndMixLockLight) {
    // The first frame shows the three switches unlit, so the lit faces below come from the toggles
    // and not from the starting state.
    render("strip_slot_a");
    EXPECT_LT(colourDistance(face(topStripRect(TopStripItem::AbToggle)), kInactiveFill), 0.05f);
    EXPECT_LT(colourDistance(face(topStripRect(TopStripItem::MixLock)), kInactiveFill), 0.05f);
    EXPECT_LT(colourDistance(face(topStripRect(TopStripItem::Favorite)), kInactiveFill), 0.05f);
    instance().toggleAbSlot();
    instance().toggleMixLock();
    instance().toggleCurrentPresetFavorite();
    render("strip_slot_b");
    EXPECT_LT(colourDistance(face(topStripRect(TopStripItem::AbToggle)), activeFill({1.0f, 0.72f, 0.24f, 1})), 0.05f);
    // The copy button stays inactive even with slot B selected: it is an action and has no state
    // to show.
    EXPECT_LT(colourDistance(face(topStripRect(TopStripItem::AbCopy)), kInactiveFill), 0.05f);
    EXPECT_LT(colourDistance(face(topStripRect(TopStripItem::MixLock)), activeFill({1.0f, 0.72f, 0.22f, 1})), 0.05f);
    EXPECT_LT(colourDistance(face(topStripRect(TopStripItem::Favorite)), activeFill({1.0f, 0.78f, 0.22f, 1})), 0.05f);
    // Toggled a second time so the preset's favourite mark ends as it began. The checks above are
    // non-fatal, so this line is reached even when one of them fails.
    instance().toggleCurrentPresetFavorite();
}

TEST_F(TopStripPaintTest, GridsLightTheChosenTargetsAndWave) {
    // A different index is used for each row, 5, 3 and 1, so a grid that reads another row's
    // parameter lights the wrong cell.
    setParam(plugin::kParamEnvTarget, 5);
    setParam(plugin::kParamLfoWave, 3);
    setParam(plugin::kParamLfoTarget, 1);
    setParam(plugin::kParamPreDelaySync, 7);
    render("grids_chosen");
    EXPECT_EQ(rowSeen(kModTargetCount, envTargetGridRect, {1.0f, 0.68f, 0.22f, 1}), ".....#");
    EXPECT_EQ(rowSeen(kLfoWaveCount, lfoWaveRowRect, {0.24f, 0.88f, 1.0f, 1}), "...#.");
    EXPECT_EQ(rowSeen(kModTargetCount, lfoTargetGridRect, {0.24f, 0.88f, 1.0f, 1}), ".#....");
    // The sync button lights for a chosen note value, here 7, and goes dark at 0, the manual
    // setting.
    EXPECT_LT(colourDistance(face(kSyncButtonRect), activeFill({0.32f, 0.84f, 1.0f, 1})), 0.05f);
    setParam(plugin::kParamPreDelaySync, 0);
    render("grids_manual_sync");
    EXPECT_LT(colourDistance(face(kSyncButtonRect), kInactiveFill), 0.05f);
}

TEST_F(TopStripPaintTest, StatusLineDrawsOnlyItsText) {
    editor().status.clear();
    render("status_empty");
    // The empty line is measured first, so the brightness gained in the second frame is due to the
    // text alone.
    const test::RegionStats empty = canvas.region(kStatusLineRect);
    editor().status = u"\u2713 Loaded User Preset.";
    render("status_text");
    const test::RegionStats text = canvas.region(kStatusLineRect);
    EXPECT_GT(text.maxLuminance, empty.maxLuminance + 0.3f);
}

TEST_F(TopStripPaintTest, ReadoutIsDrawnInTheAccent) {
    setParam(plugin::kParamCircuit, 1);
    render("readout_circuit1");
    const UiColor accent = accentColor(false, 1);
    // Counts pixels close to the accent instead of probing a point, because where the strokes of
    // the digits fall depends on the font.
    EXPECT_GT(canvas.countNear(kReadoutRect, Rgba{accent.r, accent.g, accent.b, 1}, 0.08f), 40);
}

TEST_F(TopStripPaintTest, WithoutTextFormatsEveryShapeStillDraws) {
    editor().status = u"\u2713 Loaded User Preset.";
    // The menu is opened so that its rows are among the shapes drawn without any text format.
    editor().menus.languageOpen = true;
    // Resetting a ComPtr leaves it null, so the painting code meets six missing formats and has to
    // leave out the text without giving up the rest of the frame.
    for (ComPtr<IDWriteTextFormat>* format : {&editor().titleFormat, &editor().labelFormat, &editor().textFormat,
                                              &editor().valueFormat, &editor().captionFormat, &editor().bodyFormat})
        format->reset();
    render("no_text_formats");
    // No text anywhere: status line, readout, knob values, tab captions.
    EXPECT_LT(canvas.region(kStatusLineRect).maxLuminance, 0.3f);
    EXPECT_LT(canvas.region(kReadoutRect).maxLuminance, 0.3f);
    const UiRect& value = kKnobLayout[0].valueRect;
    // The area is inset by 4 units on each side to leave out the outline, which would otherwise
    // supply the brightest pixel.
    EXPECT_LT(canvas.region(UiRect{value.x + 4, value.y + 4, value.w - 8, value.h - 8}).maxLuminance, 0.1f);
    const UiRect tab = routingTabRect(0);
    // The tab's face has a colour of its own, so brightness would say little here. A deviation
    // near zero shows that nothing is written on it.
    EXPECT_LT(canvas.region(UiRect{tab.x + 10, tab.y + 8, tab.w - 20, tab.h - 16}).luminanceStdDev, 0.01f);
    // The shapes are all there: the active tab, the menu's active row, the grid.
    EXPECT_EQ(rowSeen(3, routingTabRect, accentColor(false, 0)), "..#");
    EXPECT_LT(colourDistance(face(languageMenuItemRect(0)), activeFill({1.0f, 0.76f, 0.30f, 1})), 0.05f);
    EXPECT_EQ(rowSeen(kLfoWaveCount, lfoWaveRowRect, {0.24f, 0.88f, 1.0f, 1}), "#....");
}

TEST_F(TopStripPaintTest, KoreanAndChineseDrawTheirGlyphs) {
    // Pin the cached preferences so the frame reads them without a file.
    UiPrefs& prefs = uiPrefs();
    // A copy by value, since prefs refers to the shared object. This fixture has no TearDown for
    // the preferences, so the test itself puts them back at the end.
    const UiPrefs saved = prefs;
    const UiRect languageLabel = rectFromCorners(975, 12, 1018, 36);
    prefs = UiPrefs{1, kLanguageEnglish, 1};
    render("language_en");
    const std::vector<Rgba> english = capture(languageLabel);
    for (UiLanguage language : {kLanguageKorean, kLanguageChinese, kLanguageJapanese}) {
        prefs = UiPrefs{1, language, 1};
        // The status text is set by the test in the language being drawn; changing the preference
        // alone would not rewrite a message already stored in the editor.
        editor().status = utf8ToWide(uiString(language, kStringReady));
        render(std::string("language_") + languageCodeLower(language));
        // Text reaches well into the status line: the glyphs were found.
        EXPECT_GT(canvas.region(rectFromCorners(60, 690, 400, 711)).maxLuminance, 0.6f) << language;
        // The language button names the language instead of "EN".
        EXPECT_GT(canvas.region(languageLabel).maxLuminance, 0.6f) << language;
        // Brightness shows that some label was drawn, and this comparison shows that it is no
        // longer the English one.
        EXPECT_GT(differingPixels(capture(languageLabel), english), 100) << language;
    }
    prefs = saved;
}

} // namespace
} // namespace tarvinole::ui
