// Copy and Paste of preset text through the clipboard, as Unicode text.

#include "ui/win/editor_input.h"

#include "plugin/plugin_instance.h"
#include "ui/wide_text.h"

#include <cstring>
#include <cwchar>

namespace tarvinole::ui {

namespace {

// Hands the text to the clipboard; the block belongs to the clipboard only
// once SetClipboardData took it, and is freed here otherwise.
bool putClipboardText(const std::u16string& text)
{
    if (!EmptyClipboard())
        return false;
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr)
        return false;
    void* target = GlobalLock(block);
    if (target == nullptr) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(target, text.c_str(), bytes);
    GlobalUnlock(block);
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
        GlobalFree(block);
        return false;
    }
    return true;
}

// The clipboard's Unicode text in UTF-8, read within the block's real size:
// another program's text need not end in a NUL.
std::string clipboardText()
{
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr)
        return std::string();
    const SIZE_T bytes = GlobalSize(data);
    const auto* units = static_cast<const char16_t*>(GlobalLock(data));
    if (units == nullptr)
        return std::string();
    const size_t capacity = bytes / sizeof(char16_t);
    size_t length = 0;
    while (length < capacity && units[length] != u'\0')
        ++length;
    const std::u16string text(units, length);
    GlobalUnlock(data);
    return wideToUtf8(text.c_str());
}

} // namespace

void copyPresetXmlToClipboard(D2DEditorWnd& editor)
{
    const plugin::TarvinolePluginInstance* instance = editor.callbacks.instance;
    const HWND window = editor.hwnd.load();
    if (!instance || window == nullptr)
        return;
    const std::u16string text = utf8ToWide(instance->presetToXml().c_str());
    bool copied = false;
    if (OpenClipboard(window)) {
        copied = putClipboardText(text);
        CloseClipboard();
    }
    if (copied)
        setBrowserMessage(editor.browser, u"✓ Copied <KestrivaunePreset> XML to clipboard — paste anywhere!",
                          kBrowserMessageSuccess);
    else
        setBrowserMessage(editor.browser, u"✕ Could not copy to the clipboard — it is busy or out of memory.",
                          kBrowserMessageFailure);
}

void importPresetFromClipboard(D2DEditorWnd& editor)
{
    const HWND window = editor.hwnd.load();
    if (!editor.callbacks.instance || window == nullptr || !OpenClipboard(window))
        return;
    const std::string text = clipboardText();
    CloseClipboard();
    importBrowserPresetText(editor.browser, editor.callbacks, text);
}

} // namespace tarvinole::ui
