/*
 * Parses arbitrary bytes as a preferences file, checks the range of each value found and, when
 * both hints and language are present, formats them and expects the same values from a second
 * parse.
 */
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "ui/ui_prefs.h"

using namespace tarvinole::ui;

// Any preferences file gives usable values, and what is written from them
// reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const UiLanguage detected = kLanguageGerman;
    const UiPrefsFileValues values = parseUiPrefsText(text, detected);
    // Language and its explicit flag come together or not at all; the block below tests only
    // language before it dereferences explicitLanguage.
    FUZZ_CHECK(values.language.has_value() == values.explicitLanguage.has_value());
    if (values.language)
        FUZZ_CHECK(*values.language >= 0 && *values.language <= 6);
    if (values.hints)
        FUZZ_CHECK(*values.hints == 0 || *values.hints == 1);
    if (values.hints && values.language) {
        UiPrefs prefs;
        prefs.hints = *values.hints;
        prefs.language = *values.language;
        prefs.explicitLanguage = *values.explicitLanguage ? 1 : 0;
        const UiPrefsFileValues again = parseUiPrefsText(formatUiPrefsText(prefs), detected);
        FUZZ_CHECK(again.hints == values.hints);
        FUZZ_CHECK(again.language == values.language);
        FUZZ_CHECK(again.explicitLanguage == values.explicitLanguage);
    }
    return 0;
}
