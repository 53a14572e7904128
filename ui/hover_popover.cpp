/*
 * Finds the control under a design point and fills a help card with its texts and current value.
 * The areas are tested in a fixed order and the first hit returns: knobs, top strip, routing and
 * circuit tabs, tank panel, then the sync button and the modulation grids. Texts come from one
 * flat string table per language, addressed by a base index plus an offset, so the enum values and
 * group numbers here must follow the order of that table. Knob values are read through the host
 * callbacks, the level match from the telemetry.
 */
#include "ui/hover_popover.h"

#include "dsp/metal_visual_telemetry.h"
#include "plugin/param_table.h"
#include "ui/ui_prefs.h"
#include "ui/ui_strings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvinole::ui {

namespace {

constexpr size_t kValueTextBytes = 64;
constexpr size_t kMatchTextBytes = 48;

// Panel fractions that split the tank view, the meters and the scopes.
constexpr float kTankPanelInverseWidth = 0.0009578544f;
// Below 0.575 of the panel width lies the tank view, from 0.722 on the scopes, and between them
// the meters.
constexpr float kTankViewEnd = 0.575f;
constexpr float kScopesStart = 0.722f;
// Fixed anchors, so the card stays put while the mouse moves within one part of the panel.
constexpr UiRect kTankViewAnchor{18, 88, 600, 322};
constexpr UiRect kMetersAnchor{623, 88, 149, 322};
constexpr UiRect kScopesAnchor{777, 88, 285, 322};

// Each value numbers a group of four strings counted from kStringInfoCards, so kCardMeters starts
// 28 strings in. The routing and circuit entries each head a run of three, one per tab.
enum InfoCard : int32_t {
    kCardRoutingMode0 = 0,
    kCardCircuit0 = 3,
    kCardTankView = 6,
    kCardMeters = 7,
    kCardScopes = 8,
    kCardPreDelaySync = 9,
    kCardWetDucking = 10,
    kCardEnvTarget = 11,
    kCardDriftLfo = 12,
    kCardLfoWave = 13,
    kCardLfoTarget = 14,
};

constexpr int32_t kWetTargetCell = 5;
constexpr int32_t kDriftWaveCell = 4;

// The item is what the mouse must hit, the anchor is the item whose rectangle the card describes,
// and the group picks four strings from kStringTopStripCards.
struct TopStripCard {
    TopStripItem item;
    TopStripItem anchor;
    uint8_t warm;
    int32_t group;
};

// Items in index order; the paired buttons share their first item's card.
constexpr TopStripCard kTopStripCards[] = {
    {TopStripItem::Undo, TopStripItem::Undo, 0, 0},
    {TopStripItem::Redo, TopStripItem::Undo, 0, 0},
    {TopStripItem::AbToggle, TopStripItem::AbToggle, 1, 1},
    {TopStripItem::AbCopy, TopStripItem::AbToggle, 1, 1},
    {TopStripItem::PrevPreset, TopStripItem::PrevPreset, 0, 2},
    {TopStripItem::Favorite, TopStripItem::Favorite, 1, 3},
    {TopStripItem::PresetName, TopStripItem::PresetName, 0, 4},
    {TopStripItem::NextPreset, TopStripItem::PrevPreset, 0, 2},
    {TopStripItem::SavePreset, TopStripItem::SavePreset, 1, 5},
    {TopStripItem::MixLock, TopStripItem::MixLock, 1, 6},
    {TopStripItem::Crash, TopStripItem::Crash, 1, 7},
    {TopStripItem::Freeze, TopStripItem::Freeze, 0, 8},
    {TopStripItem::LevelMatch, TopStripItem::LevelMatch, 0, 9},
    {TopStripItem::ZeroLatency, TopStripItem::ZeroLatency, 0, 10},
    {TopStripItem::Bypass, TopStripItem::Bypass, 1, 11},
    {TopStripItem::ZoomMenu, TopStripItem::ZoomMenu, 0, 12},
    {TopStripItem::LanguageMenu, TopStripItem::LanguageMenu, 1, 13},
    {TopStripItem::Help, TopStripItem::Help, 0, 14},
};

constexpr int32_t kMixLockGroup = 6;
constexpr int32_t kLanguageGroup = 13;

// Takes the index into kKnobLayout, not a parameter id.
bool isWarmKnob(int32_t knob)
{
    return knob <= 2 || (knob >= 13 && knob <= 16);
}

// The id must be a valid index into kParamInfos, since it is used directly when no callback is
// set.
double readParam(const EditorHostCallbacks& callbacks, int32_t id)
{
    if (callbacks.getParam)
        return callbacks.getParam(static_cast<uint32_t>(id));
    return plugin::kParamInfos[static_cast<size_t>(id)].defaultValue;
}

// A limit belongs to the region above it: 0.18 is already LP/BP. A NaN would fail each test and
// read as HP, so the caller replaces it beforehand.
const char* morphRegion(double morph)
{
    if (morph < 0.18)
        return "LP";
    if (morph < 0.38)
        return "LP/BP";
    if (morph < 0.62)
        return "BP";
    if (morph < 0.82)
        return "BP/HP";
    return "HP";
}

// Pre-delay and morph have their own texts; other parameters, and a pre-delay that is not synced,
// go through formatParamValue.
std::string knobValueText(const EditorHostCallbacks& callbacks, int32_t paramId)
{
    char text[kValueTextBytes] = {};
    if (paramId == plugin::kParamPreDelay) {
        // The sync choice is rounded to a whole number, where 0 means unsynced. Without a callback
        // it counts as 0.
        const double sync = callbacks.getParam ? std::round(callbacks.getParam(plugin::kParamPreDelaySync)) : 0.0;
        if (sync > 0.0) {
            // Capped at 8 before the cast, so 11.6 rounds to 12 and then names choice 8.
            const auto division = static_cast<int32_t>(std::min(sync, 8.0));
            std::snprintf(text, sizeof(text), "Sync %s", plugin::paramChoiceName(plugin::kParamPreDelaySync, division));
            return text;
        }
    } else if (paramId == plugin::kParamMorph) {
        double morph = readParam(callbacks, paramId);
        // std::clamp lets a NaN through, so it becomes 0 first. The region comes from the
        // unrounded value: 0.379 shows as LP/BP 0.38.
        morph = std::isnan(morph) ? 0.0 : std::clamp(morph, 0.0, 1.0);
        std::snprintf(text, sizeof(text), "%s %.2f", morphRegion(morph), morph);
        return text;
    }
    plugin::formatParamValue(paramId, readParam(callbacks, paramId), text, sizeof(text));
    return text;
}

const char* const* cardGroup(const char* const* strings, int32_t first) { return strings + first; }

} // namespace

// The card's strings copy the texts, so the value may point to a local buffer. The title, body and
// hint entries must not be null, nor the badge when no value is given.
void fillPopover(HoverPopover& card, const UiRect& anchor, const char* const* group, bool warm, const char* value)
{
    card.visible = 1;
    card.anchor = anchor;
    card.warm = warm ? 1 : 0;
    card.title = group[0];
    card.value = value != nullptr ? value : group[1];
    card.line1 = group[2];
    card.line2 = group[3];
}

HoverPopover buildHoverPopover(float x, float y, const EditorHostCallbacks& callbacks,
                               const dsp::MetalVisualTelemetry& telemetry, bool mixLockOn, UiLanguage language)
{
    const char* const* s = uiStrings(language);
    HoverPopover card;

    for (int32_t k = 0; k < kKnobCount; ++k) {
        const KnobLayout& knob = kKnobLayout[static_cast<size_t>(k)];
        if (!knob.hitRect.contains(x, y))
            continue;
        const std::string value = knobValueText(callbacks, knob.paramId);
        card.visible = 1;
        card.anchor = knob.hitRect;
        card.warm = isWarmKnob(k) ? 1 : 0;
        // Knob strings come in pairs of title and body, so knob 3 reads offsets 6 and 7; the hint
        // is common to all knobs.
        card.title = s[kStringKnobCards + 2 * k];
        card.value = value;
        card.line1 = s[kStringKnobCards + 2 * k + 1];
        card.line2 = s[kStringKnobHint];
        return card;
    }

    // Spares the rectangle tests for the strip when the mouse is above or below it.
    if (y >= kTopStripY && y <= kTopStripY + kTopStripHeight) {
        for (const TopStripCard& item : kTopStripCards) {
            if (!topStripRect(item.item).contains(x, y))
                continue;
            // Null keeps the badge from the string table; only the mix lock and language cards
            // replace it with the current state.
            const char* value = nullptr;
            if (item.group == kMixLockGroup)
                value = s[mixLockOn ? kStringMixLocked : kStringMixUnlocked];
            else if (item.group == kLanguageGroup)
                value = languageCode(language);
            // Redo is hit by its own rectangle but gets Undo's, so the card does not jump between
            // the two buttons.
            fillPopover(card, topStripRect(item.anchor), cardGroup(s, kStringTopStripCards + 4 * item.group),
                        item.warm != 0, value);
            return card;
        }
    }

    for (int32_t i = 0; i < 3; ++i) {
        if (routingTabRect(i).contains(x, y)) {
            fillPopover(card, routingTabRect(i), cardGroup(s, kStringInfoCards + 4 * (kCardRoutingMode0 + i)), i == 0);
            // Must follow fillPopover, which has just set line2 from the group; the tabs show a
            // common hint instead.
            card.line2 = s[kStringRoutingTabHint];
            return card;
        }
        if (circuitTabRect(i).contains(x, y)) {
            fillPopover(card, circuitTabRect(i), cardGroup(s, kStringInfoCards + 4 * (kCardCircuit0 + i)), i == 1);
            card.line2 = s[kStringCircuitTabHint];
            return card;
        }
    }

    if (kTankPanelRect.contains(x, y)) {
        // Turns the mouse position into a fraction of the panel width, so the factor must match
        // kTankPanelRect. 522 units from the left edge gives 0.5, the tank view.
        const float u = (x - kTankPanelRect.x) * kTankPanelInverseWidth;
        if (u < kTankViewEnd) {
            fillPopover(card, kTankViewAnchor, cardGroup(s, kStringInfoCards + 4 * kCardTankView), false);
        } else if (u >= kScopesStart) {
            fillPopover(card, kScopesAnchor, cardGroup(s, kStringInfoCards + 4 * kCardScopes), false);
        } else {
            char match[kMatchTextBytes] = {};
            // The sign is always printed: -2.5 becomes Match -2.5dB and 0 becomes Match +0.0dB.
            std::snprintf(match, sizeof(match), "Match %+4.1fdB",
                          static_cast<double>(telemetry.values[dsp::MetalVisualTelemetry::kLevelMatchDb]));
            fillPopover(card, kMetersAnchor, cardGroup(s, kStringInfoCards + 4 * kCardMeters), true, match);
        }
        return card;
    }

    if (kSyncButtonRect.contains(x, y)) {
        fillPopover(card, kSyncButtonRect, cardGroup(s, kStringInfoCards + 4 * kCardPreDelaySync), true);
        return card;
    }
    for (int32_t i = 0; i < kModTargetCount; ++i) {
        if (envTargetGridRect(i).contains(x, y)) {
            // One cell of the envelope grid has a card of its own; the others share one.
            const int32_t group = i == kWetTargetCell ? kCardWetDucking : kCardEnvTarget;
            fillPopover(card, envTargetGridRect(i), cardGroup(s, kStringInfoCards + 4 * group), true);
            return card;
        }
    }
    for (int32_t i = 0; i < kModTargetCount; ++i) {
        if (lfoTargetGridRect(i).contains(x, y)) {
            fillPopover(card, lfoTargetGridRect(i), cardGroup(s, kStringInfoCards + 4 * kCardLfoTarget), false);
            return card;
        }
    }
    for (int32_t i = 0; i < kLfoWaveCount; ++i) {
        if (lfoWaveRowRect(i).contains(x, y)) {
            // The same scheme as in the envelope grid: the drift cell has its own card.
            const int32_t group = i == kDriftWaveCell ? kCardDriftLfo : kCardLfoWave;
            fillPopover(card, lfoWaveRowRect(i), cardGroup(s, kStringInfoCards + 4 * group), false);
            return card;
        }
    }
    // Nothing was hit, so the card still has visible at 0 and empty texts.
    return card;
}

HoverPopover buildHoverPopover(float x, float y, const EditorHostCallbacks& callbacks,
                               const dsp::MetalVisualTelemetry& telemetry, bool mixLockOn)
{
    return buildHoverPopover(x, y, callbacks, telemetry, mixLockOn, uiLanguage());
}

} // namespace tarvinole::ui
