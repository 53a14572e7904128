#pragma once

#include "ui/ui_language.h"

#include <cstdint>

// The editor's texts in seven languages: one block of 174 UTF-8 strings per
// language, in UiLanguage order; entry i carries the same message in every
// block. Texts are converted to UTF-16 only for drawing.
namespace tarvinole::ui {

inline constexpr int32_t kUiStringCount = 174;

// Roles of the entries (the first index of each group of the help cards).
inline constexpr int32_t kStringReady = 0;
inline constexpr int32_t kStringHelpMenuTitle = 3;
inline constexpr int32_t kStringLanguageMenuTitle = 4;
inline constexpr int32_t kStringAutoLanguage = 5;
inline constexpr int32_t kStringHintsOnRow = 6;
inline constexpr int32_t kStringHintsOffRow = 7;
inline constexpr int32_t kStringManualRow = 8;
inline constexpr int32_t kStringHintsSwitchedOn = 9;
inline constexpr int32_t kStringHintsSwitchedOff = 10;
inline constexpr int32_t kStringKnobHint = 11;
inline constexpr int32_t kStringRoutingTabHint = 12;
inline constexpr int32_t kStringCircuitTabHint = 13;
inline constexpr int32_t kStringKnobCards = 14;      // title 14 + 2k, body 15 + 2k
inline constexpr int32_t kStringTopStripCards = 52;  // title, badge, body, hint: 52 + 4g
inline constexpr int32_t kStringMixLocked = 112;
inline constexpr int32_t kStringMixUnlocked = 113;
inline constexpr int32_t kStringInfoCards = 114;     // title, badge, body, hint: 114 + 4c

extern const char* const kUiStrings[kUiLanguageCount][kUiStringCount];

// The block of one language (clamped to 0..6).
const char* const* uiStrings(UiLanguage language);

// One entry; an index outside the table gives an empty text.
const char* uiString(UiLanguage language, int32_t index);

// "EN", "한국어", ...: the language button's label.
const char* languageShortName(UiLanguage language);
// "English", "한국어", ...: the rows of the language menu.
const char* languageNativeName(UiLanguage language);

} // namespace tarvinole::ui
