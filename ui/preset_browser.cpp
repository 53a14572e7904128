/*
 * Builds and drives the list of user and factory presets behind the browser: filtering, selection,
 * scrolling, loading, favourites, deleting, saving and reverting. State lives in the caller's
 * PresetBrowserState, and the sound itself is reached through EditorHostCallbacks and its plug-in
 * instance, which may be null. Changes to filters, favourites or files end in
 * refreshPresetBrowser, which rebuilds the entries and repairs the selection and scroll position.
 * Entry numbers are positions in that list, so they mean nothing after a refresh. Functions that
 * write the sound here first finish the write, then notify the host, then set a message and
 * refresh.
 */
#include "ui/preset_browser.h"

#include "plugin/factory_presets.h"
#include "plugin/param_table.h"
#include "plugin/plugin_instance.h"
#include "plugin/text_utf8.h"
#include "ui/wide_text.h"

#include <algorithm>
#include <mutex>

namespace tarvinole::ui {

using plugin::containsNoCase;
using plugin::TarvinolePluginInstance;

namespace {

// Indices handed to the instance's param(), so they must stay in step with the parameter table.
// Both parameters are switches here: a value of 0.5 or more reads as on.
constexpr uint32_t kZeroLatencyParam = 13;
constexpr uint32_t kBypassParam = 14;

int32_t clampFactoryIndex(int32_t index) { return std::clamp(index, 0, plugin::kFactoryPresetCount - 1); }

// The favourite, category, tag and search tests must all pass. The special filters for all and
// favourites are negative, so the category range test skips them.
bool keepUserRecord(const plugin::UserPresetRecord& record, int32_t filter, std::string_view tag,
                    std::string_view search)
{
    if (filter == kBrowserFilterFavourites && !record.favorite)
        return false;
    // A preset saved under "Drums" belongs to the factory category "Drums & Perc".
    if (filter >= 0 && filter < plugin::kFactoryCategoryCount &&
        (record.category.empty() || !containsNoCase(plugin::kFactoryCategoryNames[filter], record.category)))
        return false;
    // Tags are free text for user presets, so a tag keyword counts when it appears in either the
    // meta text or the notes.
    if (!tag.empty() && !containsNoCase(record.meta, tag) && !containsNoCase(record.notes, tag))
        return false;
    return search.empty() || containsNoCase(record.name, search) || containsNoCase(record.category, search) ||
           containsNoCase(record.meta, search) || containsNoCase(record.notes, search);
}

// Takes the record by value and moves it into the entry last. The display fields are copied from
// it first, because after the move its strings can no longer be relied on.
PresetBrowserEntry userEntry(plugin::UserPresetRecord record)
{
    PresetBrowserEntry entry;
    entry.kind = kBrowserEntryUser;
    entry.factoryIndex = -1;
    entry.displayName = record.name;
    entry.label = "USER • " + (record.category.empty() ? std::string("Custom") : record.category);
    entry.tags = record.meta;
    entry.description = record.notes.empty() ? std::string("User Custom Preset (.zqvpreset)") : record.notes;
    entry.favourite = record.favorite ? 1 : 0;
    entry.user = std::move(record);
    return entry;
}

// The index must already be a valid factory row, as those from filterFactoryPresets are. The user
// record stays default-constructed, so check kind before using entry.user.
PresetBrowserEntry factoryEntry(int32_t index, bool favourite)
{
    const plugin::FactoryPreset& row = plugin::kFactoryPresets[static_cast<size_t>(index)];
    PresetBrowserEntry entry;
    entry.kind = kBrowserEntryFactory;
    entry.factoryIndex = index;
    entry.displayName = row.name;
    entry.label = plugin::kFactoryCategoryNames[static_cast<size_t>(
        std::clamp(row.category, 0, plugin::kFactoryCategoryCount - 1))];
    entry.tags = row.tags;
    entry.description = row.description;
    entry.favourite = favourite ? 1 : 0;
    return entry;
}

// File name without folder and last extension, so "Hall.zqvpreset" gives "Hall". This is the key
// by which the instance knows the current user preset and its favourites.
std::string userEntryStem(const PresetBrowserEntry& entry) { return plugin::pathToUtf8(entry.user.path.stem()); }

bool validEntry(const PresetBrowserState& browser, int32_t entry)
{
    return entry >= 0 && entry < static_cast<int32_t>(browser.entries.size());
}

void notifyAllParamsChanged(const EditorHostCallbacks& callbacks)
{
    if (callbacks.allParamsChanged)
        callbacks.allParamsChanged();
}

} // namespace

// Walks the table in ascending order, so the result keeps factory order. A category other than -1
// that no row carries gives an empty list, not all rows.
std::vector<int32_t> filterFactoryPresets(int32_t category, std::string_view tag, std::string_view search)
{
    std::vector<int32_t> indices;
    for (int32_t index = 0; index < plugin::kFactoryPresetCount; ++index) {
        const plugin::FactoryPreset& row = plugin::kFactoryPresets[static_cast<size_t>(index)];
        if (category != -1 && row.category != category)
            continue;
        if (!tag.empty() && !containsNoCase(row.tags, tag))
            continue;
        if (!search.empty() && !containsNoCase(row.name, search) && !containsNoCase(row.tags, search) &&
            !containsNoCase(row.description, search))
            continue;
        indices.push_back(index);
    }
    return indices;
}

// Without an instance there are no user presets and no favourites, so the favourites filter then
// gives an empty list.
std::vector<PresetBrowserEntry> buildPresetBrowserList(const TarvinolePluginInstance* instance,
                                                       int32_t categoryFilter, std::string_view tag,
                                                       std::string_view search)
{
    std::vector<PresetBrowserEntry> entries;
    if (instance) {
        for (plugin::UserPresetRecord& record : instance->scanUserPresets())
            if (keepUserRecord(record, categoryFilter, tag, search))
                entries.push_back(userEntry(std::move(record)));
    }
    if (categoryFilter == kBrowserFilterUser)
        return entries;
    // Filter values that are not a factory category, favourites among them, become -1 and fetch
    // every category. The favourites test inside the loop then does the narrowing.
    const bool oneCategory = categoryFilter >= 0 && categoryFilter < plugin::kFactoryCategoryCount;
    for (int32_t index : filterFactoryPresets(oneCategory ? categoryFilter : -1, tag, search)) {
        const bool favourite = instance && instance->isFactoryFavorite(index);
        if (categoryFilter == kBrowserFilterFavourites && !favourite)
            continue;
        entries.push_back(factoryEntry(index, favourite));
    }
    return entries;
}

// A non-empty stem means a user preset is current, and then only user entries can match. If the
// filters hide that preset the result is -1, with no fallback to a factory entry. The presetIndex
// argument counts only when there is no instance.
int32_t findCurrentBrowserEntry(const std::vector<PresetBrowserEntry>& entries,
                                const TarvinolePluginInstance* instance, int32_t presetIndex)
{
    const std::string stem = instance ? instance->currentUserPresetStem() : std::string();
    const int32_t index = instance ? clampFactoryIndex(instance->currentFactoryPreset.load()) : presetIndex;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PresetBrowserEntry& entry = entries[i];
        if (!stem.empty() ? entry.kind == kBrowserEntryUser && userEntryStem(entry) == stem
                          : entry.kind == kBrowserEntryFactory && entry.factoryIndex == index)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t hostPresetIndex(const EditorHostCallbacks& callbacks)
{
    return callbacks.getPresetIndex ? callbacks.getPresetIndex() : 0;
}

void refreshPresetBrowser(PresetBrowserState& browser, const EditorHostCallbacks& callbacks)
{
    // The armed entry is a position in the old list. Keeping it across a rebuild could let a
    // single press delete a different preset.
    browser.deleteArmedEntry = -1;
    const size_t tag = static_cast<size_t>(std::clamp<int32_t>(browser.tagFilter, 0, kTagKeywords.size() - 1));
    browser.entries =
        buildPresetBrowserList(callbacks.instance, browser.categoryFilter, kTagKeywords[tag], browser.searchText);
    const int32_t count = static_cast<int32_t>(browser.entries.size());
    const int32_t current = findCurrentBrowserEntry(browser.entries, callbacks.instance, hostPresetIndex(callbacks));
    // The current preset wins. If it is not listed, the old position is kept as far as the list
    // allows: position 12 in a list that shrinks to 5 entries becomes 4, and -1 becomes 0 once
    // there are entries again.
    if (current >= 0)
        browser.selectedEntry = current;
    else
        browser.selectedEntry = count == 0 ? -1 : std::clamp(browser.selectedEntry, 0, count - 1);
    browser.scrollRow = std::clamp(browser.scrollRow, 0, browserLastScrollRow(browser));
}

int32_t browserLastScrollRow(const PresetBrowserState& browser)
{
    // Adding 1 rounds up for two columns only; another column count needs a different term. With
    // 73 entries there are 37 rows, so the last scroll row is 26 with 11 visible rows and 30 with
    // the save panel's 7.
    const int32_t rows = (static_cast<int32_t>(browser.entries.size()) + 1) / kBrowserColumns;
    return std::max(0, rows - browserVisibleRows(browser));
}

// Scrolls by the least amount that shows the entry. From scroll row 0 with 11 visible rows, entry
// 25 lies in row 12, so the scroll row becomes 2 and rows 2 to 12 show. Callers pass a valid
// entry.
void scrollBrowserEntryIntoView(PresetBrowserState& browser, int32_t entry)
{
    const int32_t row = entry / kBrowserColumns;
    if (row < browser.scrollRow)
        browser.scrollRow = row;
    else if (row >= browser.scrollRow + browserVisibleRows(browser))
        browser.scrollRow = row - browserVisibleRows(browser) + 1;
}

void scrollBrowserByWheel(PresetBrowserState& browser, int32_t wheelDelta)
{
    if ((wheelDelta > 0 && browser.wheelRemainder < 0) || (wheelDelta < 0 && browser.wheelRemainder > 0))
        browser.wheelRemainder = 0;
    // Summed in 64 bits so that a large delta cannot overflow. Three deltas of 50 give 50, 100 and
    // 150; the third completes one row and leaves 30.
    const int64_t travel = static_cast<int64_t>(browser.wheelRemainder) + wheelDelta;
    // Division truncates toward zero, so the remainder keeps the sign of the travel: -150 gives -1
    // row and -30 left over. The direction check above relies on that sign.
    const int64_t rows = travel / kWheelDeltaPerRow;
    browser.wheelRemainder = static_cast<int32_t>(travel - rows * kWheelDeltaPerRow);
    // Positive wheel travel moves toward the top of the list, hence the subtraction.
    const int64_t target = static_cast<int64_t>(browser.scrollRow) - rows;
    browser.scrollRow = static_cast<int32_t>(std::clamp<int64_t>(target, 0, browserLastScrollRow(browser)));
}

// The result only says whether the entry exists. A user file that fails to load still returns
// true, but the host is then not told of changed parameters.
bool selectBrowserEntry(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t entry)
{
    if (!validEntry(browser, entry))
        return false;
    browser.selectedEntry = entry;
    scrollBrowserEntryIntoView(browser, entry);
    const PresetBrowserEntry& chosen = browser.entries[static_cast<size_t>(entry)];
    if (chosen.kind == kBrowserEntryUser) {
        if (callbacks.instance && callbacks.instance->loadUserPresetFile(chosen.user.path))
            notifyAllParamsChanged(callbacks);
    } else if (callbacks.loadFactoryPreset) {
        callbacks.loadFactoryPreset(chosen.factoryIndex);
    }
    return true;
}

bool stepBrowserSelection(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t delta)
{
    if (!callbacks.instance)
        return false;
    // Stepping may happen while the list is out of date, so it is rebuilt with the current filters
    // first.
    refreshPresetBrowser(browser, callbacks);
    const int32_t count = static_cast<int32_t>(browser.entries.size());
    if (count == 0)
        return false;
    // Looked up again instead of using selectedEntry, which after a refresh may be just a clamped
    // position and not the preset that is playing.
    const int32_t current = findCurrentBrowserEntry(browser.entries, callbacks.instance, hostPresetIndex(callbacks));
    // The inner remainder can be negative, so count is added and the remainder taken again. With
    // 10 entries, stepping -1 from 0 gives -1, then 9; stepping +1 from 9 gives 0. When the
    // current preset is not listed, either direction starts at entry 0.
    const int32_t next = current < 0 ? 0 : (count + (current + delta) % count) % count;
    selectBrowserEntry(browser, callbacks, next);
    return true;
}

int32_t browserArrowTarget(const PresetBrowserState& browser, BrowserArrow arrow)
{
    const int32_t count = static_cast<int32_t>(browser.entries.size());
    if (browser.savePanelOpen || count == 0)
        return -1;
    const int32_t selected = browser.selectedEntry;
    // No selection (-1) counts as entry 0, so Down goes to 2 and Right to 1, as far as the list
    // reaches.
    const int32_t start = std::max(selected, 0);
    const int32_t last = count - 1;
    switch (arrow) {
    // A vertical move is two entries, one grid row. It stops at the last entry even if that
    // changes column: with 5 entries, Down from 3 lands on 4. Up from 1 likewise lands on 0.
    case BrowserArrow::Down: return std::min(start + 2, last);
    case BrowserArrow::Up: return selected < 3 ? 0 : start - 2;
    case BrowserArrow::Right: return std::min(start + 1, last);
    case BrowserArrow::Left: return selected < 2 ? 0 : start - 1;
    }
    return -1;
}

// A chip number is a position on screen, not a filter value: chip 1 stands for -2 and chip 2 for
// category 0. Numbers outside the table are ignored.
void setBrowserCategoryChip(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t chip)
{
    if (chip < 0 || chip >= static_cast<int32_t>(kCategoryChipFilters.size()))
        return;
    browser.categoryFilter = kCategoryChipFilters[static_cast<size_t>(chip)];
    // A new filter makes a different list, so viewing restarts at the top. The refresh does not
    // scroll to the selection, which may therefore lie out of view.
    browser.scrollRow = 0;
    refreshPresetBrowser(browser, callbacks);
}

void setBrowserTagChip(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t chip)
{
    if (chip < 0 || chip >= static_cast<int32_t>(kTagKeywords.size()))
        return;
    browser.tagFilter = chip;
    browser.scrollRow = 0;
    refreshPresetBrowser(browser, callbacks);
}

void setBrowserSearchText(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, std::string text)
{
    browser.searchText = std::move(text);
    browser.scrollRow = 0;
    refreshPresetBrowser(browser, callbacks);
}

void resetBrowserFilters(PresetBrowserState& browser, const EditorHostCallbacks& callbacks)
{
    browser.searchText.clear();
    browser.categoryFilter = kBrowserFilterAll;
    browser.tagFilter = 0;
    browser.scrollRow = 0;
    refreshPresetBrowser(browser, callbacks);
}

// Unlike the filter setters this keeps the scroll row, subject to the refresh's clamp. Under the
// favourites filter an entry whose mark is removed drops out, and later entries move up.
void toggleBrowserFavourite(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t entry)
{
    if (!callbacks.instance || !validEntry(browser, entry))
        return;
    const PresetBrowserEntry& chosen = browser.entries[static_cast<size_t>(entry)];
    if (chosen.kind == kBrowserEntryUser)
        callbacks.instance->toggleUserFavorite(userEntryStem(chosen));
    else
        callbacks.instance->toggleFactoryFavorite(chosen.factoryIndex);
    refreshPresetBrowser(browser, callbacks);
}

void pressBrowserDelete(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t entry)
{
    if (!callbacks.instance || !validEntry(browser, entry) ||
        browser.entries[static_cast<size_t>(entry)].kind != kBrowserEntryUser)
        return;
    // Pressing delete on another user entry moves the arming there, so two presses in a row on the
    // same entry are needed. Any refresh in between disarms it.
    if (browser.deleteArmedEntry != entry) {
        browser.deleteArmedEntry = entry;
        setBrowserMessage(browser, u"Click [Del?] again to confirm deletion.", kBrowserMessageFailure);
        return;
    }
    if (!callbacks.instance->deleteUserPresetFile(browser.entries[static_cast<size_t>(entry)].user.path))
        return;
    setBrowserMessage(browser, u"🗑 Deleted user preset.", kBrowserMessageNeutral);
    refreshPresetBrowser(browser, callbacks);
}

// Collects everything revertBrowserSnapshot writes back. Bypass is stored apart from the settings
// because applySettingsToParams takes it as a separate argument.
PresetSnapshot capturePresetSnapshot(const TarvinolePluginInstance& instance)
{
    PresetSnapshot snapshot;
    snapshot.valid = 1;
    snapshot.settings = instance.buildStoredSettings();
    const std::array<float, 4> points = instance.tankPositions();
    snapshot.x1 = points[0];
    snapshot.y1 = points[1];
    snapshot.x2 = points[2];
    snapshot.y2 = points[3];
    snapshot.presetIndex = clampFactoryIndex(instance.currentFactoryPreset.load());
    {
        // The name and the stem are guarded by presetMutex and are copied under one lock, so they
        // belong to the same preset.
        std::lock_guard<std::mutex> lock(instance.presetMutex);
        snapshot.customName = instance.customPresetName;
        snapshot.userStem = instance.userPresetStem;
    }
    snapshot.modified = instance.modified.load() ? 1 : 0;
    snapshot.bypass = instance.param(kBypassParam) >= 0.5 ? 1 : 0;
    return snapshot;
}

dsp::EngineSettings initPresetSettings(bool zeroLatency)
{
    dsp::EngineSettings settings;
    settings.routingMode = 2;
    settings.circuit = 0;
    settings.driveDb = 6.0;
    settings.iron = 0.35;
    settings.shimmer = 16.0;
    settings.decay = 2.4;
    settings.cutoffHz = 8500.0;
    settings.resonance = 0.15;
    settings.morph = 0.0;
    settings.feedback = 0.15;
    settings.lowCutHz = 80.0;
    settings.mix = 0.35;
    settings.levelMatch = 1;
    settings.zeroLatency = zeroLatency ? 1 : 0;
    settings.envAttackMs = 12.0;
    settings.envReleaseMs = 220.0;
    settings.envDepth = 0.0;
    settings.envTarget = 0;
    settings.lfoRateHz = 0.65;
    settings.lfoWave = 0;
    settings.lfoDepth = 0.0;
    settings.lfoTarget = 0;
    settings.preDelayMs = 12.0;
    settings.preDelaySync = 0;
    settings.width = 1.0;
    settings.freeze = 0;
    settings.brightness = 0.0;
    settings.trimDb = 0.0;
    return settings;
}

void openPresetBrowserState(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, bool savePanel)
{
    // Taken before any entry can be auditioned. Each opening with an instance replaces the revert
    // point; without one the earlier snapshot stays.
    if (callbacks.instance)
        browser.revertSnapshot = capturePresetSnapshot(*callbacks.instance);
    browser.open = true;
    // Set before the refresh, because the number of visible rows, and with it the scroll limit,
    // depends on whether the save panel is open. Filters and search text carry over from the last
    // opening.
    browser.savePanelOpen = savePanel;
    browser.wheelRemainder = 0;
    setBrowserMessage(browser, std::u16string(), kBrowserMessageNeutral);
    refreshPresetBrowser(browser, callbacks);
    if (browser.selectedEntry >= 0)
        scrollBrowserEntryIntoView(browser, browser.selectedEntry);
}

void loadBrowserInitSound(PresetBrowserState& browser, const EditorHostCallbacks& callbacks)
{
    TarvinolePluginInstance* instance = callbacks.instance;
    if (!instance)
        return;
    // Recorded before the first change, so that undo leads back to the sound from before Init.
    instance->pushUndoSnapshot();
    dsp::EngineSettings settings = initPresetSettings(instance->param(kZeroLatencyParam) >= 0.5);
    // The mix lock has to see the settings before they are turned into parameters on the lines
    // below.
    instance->applyMixLock(settings);
    instance->setTankPositions(0.68, 0.34, 0.32, 0.71);
    // The current bypass state is read and passed straight back, so loading Init does not switch
    // bypass.
    instance->applySettingsToParams(settings, instance->param(kBypassParam) >= 0.5);
    {
        std::lock_guard<std::mutex> lock(instance->presetMutex);
        instance->customPresetName = kInitPresetName;
        // With the stem empty, findCurrentBrowserEntry matches by factory index again instead of
        // looking for a user file.
        instance->userPresetStem.clear();
    }
    instance->modified.store(false);
    // Raised only once positions, parameters and names are all in place, so that whatever acts on
    // the flag finds the complete sound.
    instance->applyPending.store(true);
    notifyAllParamsChanged(callbacks);
    setBrowserMessage(browser, u"✓ Loaded Init — Clean Studio Slate.", kBrowserMessageSuccess);
    refreshPresetBrowser(browser, callbacks);
}

// Does nothing until a snapshot has been captured. The snapshot is not used up, so Revert can be
// pressed again after further browsing and returns to the same sound.
void revertBrowserSnapshot(PresetBrowserState& browser, const EditorHostCallbacks& callbacks)
{
    TarvinolePluginInstance* instance = callbacks.instance;
    const PresetSnapshot& snapshot = browser.revertSnapshot;
    if (!instance || !snapshot.valid)
        return;
    instance->pushUndoSnapshot();
    instance->currentFactoryPreset.store(clampFactoryIndex(snapshot.presetIndex));
    instance->setTankPositions(snapshot.x1, snapshot.y1, snapshot.x2, snapshot.y2);
    instance->applySettingsToParams(snapshot.settings, snapshot.bypass != 0);
    {
        std::lock_guard<std::mutex> lock(instance->presetMutex);
        instance->customPresetName = snapshot.customName;
        instance->userPresetStem = snapshot.userStem;
    }
    // Restores the edited mark as it was, so a sound that was already modified before browsing
    // does not come back looking untouched.
    instance->modified.store(snapshot.modified != 0);
    instance->applyPending.store(true);
    notifyAllParamsChanged(callbacks);
    setBrowserMessage(browser, u"↺ Reverted to pre-browse sound snapshot.", kBrowserMessageSuccess);
    refreshPresetBrowser(browser, callbacks);
}

std::string trimPresetName(std::string_view name)
{
    const size_t end = name.find_last_not_of(" \t\r\n\v\f");
    // An empty name and one made only of white space both give npos and return an empty string,
    // which saveBrowserPreset rejects. "  Hall \t" becomes "  Hall".
    return end == std::string_view::npos ? std::string() : std::string(name.substr(0, end + 1));
}

// The byte limit covers the whole text, category included. For category 2 the prefix "Drums | "
// takes 8 of the 95 bytes and leaves 87 for notes; longer notes lose their end.
std::string userPresetMeta(int32_t saveCategory, std::string_view notes)
{
    // The upper bound 6 is the last index of kSaveCategories and must change with that table, here
    // and in saveBrowserPreset.
    std::string meta = kSaveCategories[static_cast<size_t>(std::clamp<int32_t>(saveCategory, 0, 6))];
    if (!notes.empty()) {
        meta += " | ";
        meta += notes;
    }
    return std::string(plugin::utf8Prefix(meta, kPresetMetaMaxBytes));
}

// Each failure returns before the panel is closed, so the user can correct the name or try again.
bool saveBrowserPreset(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, std::string_view name,
                       std::string_view notes)
{
    if (!callbacks.instance)
        return false;
    const std::string trimmed = trimPresetName(name);
    if (trimmed.empty()) {
        setBrowserMessage(browser, u"✕ Enter a preset name before saving.", kBrowserMessageFailure);
        return false;
    }
    const char* category = kSaveCategories[static_cast<size_t>(std::clamp<int32_t>(browser.saveCategory, 0, 6))];
    if (!callbacks.instance->saveUserPresetFile(trimmed, userPresetMeta(browser.saveCategory, notes))) {
        setBrowserMessage(browser, u"✕ Failed to write .zqvpreset — check %APPDATA%\\Kestrivaune\\Presets permissions.",
                          kBrowserMessageFailure);
        return false;
    }
    // Closed before the refresh, so that clamping and scrolling into view work with the full 11
    // rows and not the panel's 7.
    browser.savePanelOpen = false;
    setBrowserMessage(browser, u"✓ Saved '" + utf8ToWide(trimmed.c_str()) + u".zqvpreset' (" +
                                   utf8ToWide(category) + u")!",
                      kBrowserMessageSuccess);
    refreshPresetBrowser(browser, callbacks);
    if (browser.selectedEntry >= 0)
        scrollBrowserEntryIntoView(browser, browser.selectedEntry);
    notifyAllParamsChanged(callbacks);
    return true;
}

// Rejected text changes neither the list nor the selection; only the message is set.
void importBrowserPresetText(PresetBrowserState& browser, const EditorHostCallbacks& callbacks,
                             std::string_view text)
{
    if (!callbacks.instance)
        return;
    if (!callbacks.instance->importPresetXml(text)) {
        setBrowserMessage(browser, u"✕ Clipboard does not contain a valid <KestrivaunePreset v=\"1.0\" .../> block.",
                          kBrowserMessageFailure);
        return;
    }
    notifyAllParamsChanged(callbacks);
    // The name shown is read back from the instance after the import, so it is the one now in
    // effect.
    setBrowserMessage(browser,
                      u"✓ Imported clipboard preset: " + utf8ToWide(callbacks.instance->currentPresetName().c_str()),
                      kBrowserMessageSuccess);
    refreshPresetBrowser(browser, callbacks);
}

void setBrowserMessage(PresetBrowserState& browser, std::u16string message, int32_t kind)
{
    browser.message = std::move(message);
    browser.messageKind = kind;
}

} // namespace tarvinole::ui
