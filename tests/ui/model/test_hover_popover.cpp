/*
 * Points at fixed editor positions and checks the hover card built there: title, value, text
 * lines, anchor and warmth. A fixture holds the parameters and telemetry; a test changes them
 * first, then calls at(), which builds a new card from the current state. The positions are plain
 * coordinates tied to the editor layout, so a moved control needs new ones here. The last test
 * fills a card directly, without any hit test.
 */
#include "ui/hover_popover.h"

#include "dsp/metal_visual_telemetry.h"
#include "plugin/param_table.h"
#include "ui/ui_strings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace tarvinole::ui {
namespace {

// Callbacks over a plain parameter array, as a host would answer them.
class HoverCards : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every parameter starts at its table default, so a test sets just the ones it is about.
        for (int32_t id = 0; id < plugin::kParamCount; ++id)
            params_[static_cast<size_t>(id)] = plugin::kParamInfos[static_cast<size_t>(id)].defaultValue;
        // The callback reads params_ when it is called, not now, so values a test writes after
        // SetUp still reach the card. The id indexes the array unchecked and must stay below
        // kParamCount.
        callbacks_.getParam = [this](uint32_t id) { return params_[id]; };
        telemetry_ = dsp::MetalVisualTelemetry::initial();
    }
    HoverPopover at(float x, float y, UiLanguage language = kLanguageEnglish, bool mixLock = false) const
    {
        return buildHoverPopover(x, y, callbacks_, telemetry_, mixLock, language);
    }

    std::array<double, plugin::kParamCount> params_{};
    EditorHostCallbacks callbacks_;
    dsp::MetalVisualTelemetry telemetry_;
};

TEST_F(HoverCards, KnobCardsCarryTitleValueBodyAndHint)
{
    params_[plugin::kParamDrive] = 12.0;
    const HoverPopover drive = at(40, 500);
    ASSERT_TRUE(drive.visible);
    EXPECT_EQ(drive.title, "Analog Preamp Drive");
    EXPECT_EQ(drive.value, "12.0 dB");
    EXPECT_EQ(drive.line1, uiString(kLanguageEnglish, 15));
    EXPECT_EQ(drive.line2, uiString(kLanguageEnglish, kStringKnobHint));
    EXPECT_TRUE(drive.warm);

    // Every knob, hit on its corner, shows its own card with the right warmth.
    for (int32_t k = 0; k < kKnobCount; ++k) {
        // Pointing at the far corner shows that the right and bottom edges still belong to the hit
        // rectangle.
        const UiRect& hit = kKnobLayout[static_cast<size_t>(k)].hitRect;
        const HoverPopover card = at(hit.right(), hit.bottom(), kLanguageGerman);
        ASSERT_TRUE(card.visible) << k;
        // Knob titles lie two strings apart in layout order: knob 3 uses kStringKnobCards + 6.
        // Reordering the knobs means reordering the strings.
        EXPECT_EQ(card.title, uiString(kLanguageGerman, kStringKnobCards + 2 * k)) << k;
        EXPECT_EQ(card.anchor.x, hit.x) << k;
        const bool warm = k <= 2 || (k >= 13 && k <= 16);
        EXPECT_EQ(card.warm != 0, warm) << k;
    }
}

TEST_F(HoverCards, KnobValueTexts)
{
    struct Case {
        int32_t param;
        double value;
        double sync;
        const char* text;
        float x;
        float y;
    };
    // A sync choice other than 0 replaces the milliseconds, so 40.0 ms shows only with sync 0.
    // Morph gets a filter name by range, with mixed names such as LP/BP at 0.18 between the pure
    // ones, and 3.0 is limited to 1.00 before it is named and printed.
    const Case cases[] = {
        {plugin::kParamPreDelay, 40.0, 3.0, "Sync 1/16T", 180, 450},
        {plugin::kParamPreDelay, 40.0, 7.0, "Sync 1/8D", 180, 450},
        {plugin::kParamPreDelay, 40.0, 12.0, "Sync 1/4", 180, 450},
        {plugin::kParamPreDelay, 40.0, 0.0, "40.0 ms", 180, 450},
        {plugin::kParamMorph, 0.18, 0.0, "LP/BP 0.18", 700, 450},
        {plugin::kParamMorph, 0.82, 0.0, "HP 0.82", 700, 450},
        {plugin::kParamMorph, 0.5, 0.0, "BP 0.50", 700, 450},
        {plugin::kParamMorph, 0.1, 0.0, "LP 0.10", 700, 450},
        {plugin::kParamMorph, 0.7, 0.0, "BP/HP 0.70", 700, 450},
        {plugin::kParamMorph, 3.0, 0.0, "HP 1.00", 700, 450},
        {plugin::kParamCutoff, 1500.0, 0.0, "1.50 kHz", 550, 450},
        {plugin::kParamTrim, 3.0, 0.0, "+3.0 dB", 990, 450},
    };
    for (const Case& c : cases) {
        params_[static_cast<size_t>(c.param)] = c.value;
        // Written for every row, since params_ keeps its values from one row to the next.
        params_[plugin::kParamPreDelaySync] = c.sync;
        EXPECT_EQ(at(c.x, c.y).value, c.text) << c.param << " " << c.value;
    }
    // NaN fits no range, so it has to be turned into 0 first, which gives both the LP name and the
    // 0.00.
    params_[plugin::kParamMorph] = std::nan("");
    EXPECT_EQ(at(700, 450).value, "LP 0.00");
}

TEST_F(HoverCards, WithoutGetParamTheDefaultsAreShown)
{
    // Assigning nullptr empties the callback, so the card has to be built without calling it.
    callbacks_.getParam = nullptr;
    EXPECT_EQ(at(40, 500).value, "7.5 dB");
    EXPECT_EQ(at(180, 450).value, "0.0 ms");
}

TEST_F(HoverCards, TopStripCardsAndTheirValues)
{
    // Undo and redo share one card: the pointer is over redo, yet the anchor is the undo button.
    // The preset buttons below work the same way, anchored at PrevPreset.
    const HoverPopover redo = at(240, 20);
    EXPECT_EQ(redo.title, "32-Step Undo / Redo");
    EXPECT_EQ(redo.anchor.x, topStripRect(TopStripItem::Undo).x);
    EXPECT_EQ(redo.value, "HISTORY");

    EXPECT_EQ(at(530, 20).anchor.x, topStripRect(TopStripItem::PrevPreset).x);
    EXPECT_EQ(at(600, 20).value, "UNLOCKED");
    EXPECT_EQ(at(600, 20, kLanguageEnglish, true).value, "LOCKED");
    EXPECT_EQ(at(600, 20, kLanguageKorean, true).value, "잠금됨");
    EXPECT_EQ(at(980, 20, kLanguageGerman).value, "DE");
    EXPECT_EQ(at(980, 20, kLanguageGerman).title, uiString(kLanguageGerman, 104));
    EXPECT_TRUE(at(980, 20).warm);
    EXPECT_FALSE(at(1040, 20).warm);
    EXPECT_EQ(at(1040, 38).value, "HELP ?");

    // Between two items, or outside the strip's rows, nothing is described.
    EXPECT_FALSE(at(225, 20).visible);
    // The strip's rows start just below this point; x 240 itself hits redo at y 20.
    EXPECT_FALSE(at(240, 9.9f).visible);
    EXPECT_FALSE(at(150, 20).visible);
}

TEST_F(HoverCards, TabCardsTakeTheirHintFromTheTabRow)
{
    const HoverPopover spring = at(200, 60);
    EXPECT_EQ(spring.title, "Vintage Coiled Spring Tank");
    EXPECT_EQ(spring.line2, uiString(kLanguageEnglish, kStringRoutingTabHint));
    EXPECT_FALSE(spring.warm);
    EXPECT_TRUE(at(30, 60).warm);

    const HoverPopover console = at(800, 79);
    EXPECT_EQ(console.title, "1964 Console Tube + Steel");
    EXPECT_EQ(console.line2, uiString(kLanguageEnglish, kStringCircuitTabHint));
    EXPECT_TRUE(console.warm);
    EXPECT_FALSE(at(530, 60).visible);
}

TEST_F(HoverCards, TankPanelSplitsIntoViewMetersAndScopes)
{
    // -2.25 is exact in binary, so one decimal is a tie, and the expected -2.2 takes the even
    // digit.
    telemetry_.values[dsp::MetalVisualTelemetry::kLevelMatchDb] = -2.25f;
    // The view includes its right edge at 618, and half a pixel further the meters begin. Meters
    // give way to scopes between 771.7 and 771.8.
    const HoverPopover view = at(618, 200);
    EXPECT_EQ(view.title, "Interactive Spring & Plate Tank");
    EXPECT_EQ(view.anchor.w, 600);
    const HoverPopover meters = at(618.5f, 200);
    EXPECT_EQ(meters.title, "Input / Output & Match Meters");
    EXPECT_EQ(meters.value, "Match -2.2dB");
    EXPECT_TRUE(meters.warm);
    EXPECT_EQ(at(771.8f, 200).title, "Saturation Curve & Mod Scope");
    EXPECT_EQ(at(771.7f, 200).title, "Input / Output & Match Meters");
    EXPECT_FALSE(at(1063, 200).visible);
}

TEST_F(HoverCards, LowerRowGridsPickTheirCards)
{
    EXPECT_EQ(at(420, 580).title, "Tempo-Synced Pre-Delay");
    // The wet target is the ducking card; the other targets the envelope card.
    EXPECT_EQ(at(460, 650).title, "Vocal & Drum Reverb Ducking");
    // The same grid as the ducking card above, at another cell: the card depends on the cell, not
    // just on the grid.
    EXPECT_EQ(at(300, 610).title, "Dynamic Envelope Destination");
    EXPECT_EQ(at(740, 580).title, "LFO Wave Shape");
    EXPECT_EQ(at(1000, 580).title, "Organic Analog Drift LFO");
    EXPECT_EQ(at(740, 610).title, "LFO Modulation Destination");
    EXPECT_FALSE(at(740, 610).warm);
    EXPECT_TRUE(at(300, 610).warm);
    EXPECT_FALSE(at(540, 610).visible);
}

TEST_F(HoverCards, FillPopoverUsesTheBadgeUnlessAValueIsGiven)
{
    // The order is fixed: title, badge, then the two text lines.
    const char* group[] = {"T", "B", "L1", "L2"};
    HoverPopover card;
    fillPopover(card, UiRect{1, 2, 3, 4}, group, true);
    EXPECT_TRUE(card.visible);
    EXPECT_EQ(card.value, "B");
    // The same card is filled again, so a field left unwritten would keep its old value; warm has
    // to go back to false.
    fillPopover(card, UiRect{1, 2, 3, 4}, group, false, "V");
    EXPECT_EQ(card.value, "V");
    EXPECT_EQ(card.line2, "L2");
    EXPECT_FALSE(card.warm);
}

} // namespace
} // namespace tarvinole::ui
