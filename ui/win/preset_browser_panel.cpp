// The preset browser in the editor window: opening and closing, its presses,
// keys, wheel and search box, the three edit controls, the save panel and the
// Presets folder. The list and its rules are the platform-free browser model.

#include "ui/win/editor_input.h"

#include "plugin/plugin_instance.h"
#include "plugin/user_presets.h"
#include "ui/preset_browser_layout.h"
#include "ui/wide_text.h"
#include "ui/win/shell_handoff.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include <commctrl.h>

namespace tarvinole::ui {

namespace {

// The edits hold at most 126 characters of search text, name or notes.
constexpr int kEditTextChars = 127;
// Windows identifies a subclass by procedure and id together; popoverEditProc gets this id back
// and uses it to remove itself.
constexpr UINT_PTR kPopoverEditSubclassId = 1;

// The editor pointer is kept in the parent window's user data. The result is null when nothing is
// stored there, so callers must test it.
D2DEditorWnd* editorOfEdit(HWND edit)
{
    return reinterpret_cast<D2DEditorWnd*>(GetWindowLongPtrW(GetParent(edit), GWLP_USERDATA));
}

std::string editText(HWND edit)
{
    // Zeroed at the start, so a null edit gives an empty string instead of stray characters.
    wchar_t text[kEditTextChars] = {};
    if (edit != nullptr)
        GetWindowTextW(edit, text, kEditTextChars);
    return wideToUtf8(text);
}

void focusAndSelectAll(HWND edit)
{
    if (edit == nullptr)
        return;
    // Focus comes first, then the range 0 to -1, which selects the whole text so that typing
    // replaces it.
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
}

// Left and Right move the caret while it can move; at the end of the text they go to the list.
bool caretAt(HWND edit, bool atEnd)
{
    DWORD start = 0;
    DWORD end = 0;
    // EM_GETSEL writes both ends of the selection through the pointers; without a selection they
    // are equal and give the caret.
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // With text selected an arrow key collapses the selection, so the edit still has a use for it.
    if (start != end)
        return false;
    return atEnd ? static_cast<int>(end) >= GetWindowTextLengthW(edit) : start == 0;
}

// Escape and Enter go to the browser from all three edits. The arrows do so from the search box
// alone, so in the name and notes boxes they keep moving the caret.
bool keyGoesToBrowser(const D2DEditorWnd& editor, HWND edit, WPARAM key)
{
    if (key == VK_ESCAPE || key == VK_RETURN)
        return true;
    if (edit != editor.searchEdit)
        return false;
    switch (key) {
    case VK_UP:
    case VK_DOWN: return true;
    case VK_LEFT: return caretAt(edit, false);
    case VK_RIGHT: return caretAt(edit, true);
    default: return false;
    }
}

// The browser's keys work while an edit control holds the focus, as they do on the editor.
LRESULT CALLBACK popoverEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR)
{
    switch (message) {
    case WM_KEYDOWN:
        if (D2DEditorWnd* editor = editorOfEdit(edit); editor != nullptr && keyGoesToBrowser(*editor, edit, wParam)) {
            // The key may destroy this very edit, as Escape does when it closes the browser. The
            // case therefore returns 0 at once and neither touches the edit again nor passes the
            // message on.
            presetBrowserKey(*editor, wParam);
            invalidateEditor(*editor);
            return 0;
        }
        break;
    case WM_CHAR:
        // Enter and Escape were handled as keys; the edit would only beep at them.
        if (wParam == L'\r' || wParam == 0x1B)
            return 0;
        break;
    // The last message a window receives: the subclass is taken off here, and the message still
    // goes down the chain below.
    case WM_NCDESTROY:
        RemoveWindowSubclass(edit, popoverEditProc, id);
        break;
    default: break;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

// Converts design units to window pixels. Size is rounded apart from position, so an edit keeps
// its pixel size wherever it stands. At a scale of 1.5, x = 11 and w = 21 give left 17 and width
// 32, so right is 49.
RECT pixelRect(const D2DEditorWnd& editor, const UiRect& rect)
{
    const float sx = layoutScaleX(editor);
    const float sy = layoutScaleY(editor);
    const LONG left = std::lround(rect.x * sx);
    const LONG top = std::lround(rect.y * sy);
    return RECT{left, top, left + std::lround(rect.w * sx), top + std::lround(rect.h * sy)};
}

// Creates the edit or, if it exists, just moves it. initialText counts at creation alone, so a new
// layout never overwrites what the user has typed.
void placeEdit(D2DEditorWnd& editor, HWND& edit, int32_t id, const UiRect& rect, const std::string& initialText)
{
    const RECT r = pixelRect(editor, rect);
    // IsWindow catches a handle whose window is already gone; such an edit is created anew.
    if (edit != nullptr && IsWindow(edit)) {
        MoveWindow(edit, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        return;
    }
    const HWND parent = editor.hwnd.load();
    const std::u16string text = utf8ToWide(initialText.c_str());
    // For a child window the menu argument carries the control id, which comes back in WM_COMMAND
    // and is compared in presetBrowserCommand. The handle is written straight into the editor's
    // field through the reference.
    edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", asWideChars(text), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                           r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    // After a failed creation the field stays null, which the users of the edits test for.
    if (edit == nullptr)
        return;
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    SetWindowSubclass(edit, popoverEditProc, kPopoverEditSubclassId, 0);
}

// Takes the handle by reference so that it is null afterwards even when the window had already
// gone; calling it twice does no harm.
void destroyEdit(HWND& edit)
{
    if (edit != nullptr && IsWindow(edit))
        DestroyWindow(edit);
    edit = nullptr;
}

// The save panel's name to start from: the current name marked as a variant.
std::string proposedPresetName(const plugin::TarvinolePluginInstance* instance)
{
    if (!instance)
        return "Custom Preset";
    std::string name = instance->currentPresetName();
    // The suffix is added when there is no user preset stem and the name does not contain "Custom"
    // yet: "Hall" becomes "Hall Custom", while "Custom Hall" stays as it is.
    if (instance->currentUserPresetStem().empty() && name.find("Custom") == std::string::npos)
        name += " Custom";
    return name;
}

void closeSavePanel(D2DEditorWnd& editor)
{
    // The flag has to fall first, because layoutPopoverEdits reads it to decide that the name and
    // notes edits go, along with their text.
    editor.browser.savePanelOpen = false;
    layoutPopoverEdits(editor);
    refreshBrowserList(editor);
}

void saveUserPresetFromPanel(D2DEditorWnd& editor)
{
    if (!editor.callbacks.instance || editor.saveNameEdit == nullptr)
        return;
    // The edits are laid out again on success alone; after a failure they keep the typed name and
    // notes for another try.
    if (saveBrowserPreset(editor.browser, editor.callbacks, editText(editor.saveNameEdit),
                          editText(editor.saveNotesEdit)))
        layoutPopoverEdits(editor);
}

void openPresetsFolder(D2DEditorWnd& editor)
{
    const std::filesystem::path folder = plugin::userPresetsFolder();
    std::error_code error;
    // The error_code overload reports failure without throwing. A missing folder, a plain file in
    // its place and a failed query all end in the message.
    if (!std::filesystem::is_directory(folder, error) || error) {
        setBrowserMessage(editor.browser, u"✕ Cannot open the Presets folder — %APPDATA%\\Kestrivaune\\Presets is not a folder.",
                          kBrowserMessageFailure);
        return;
    }
    shellOpenPath(folder);
}

// Layout must run before the focus call, since it is what creates the name edit. Toggling the
// panel shut destroys both its edits and drops their text.
void toggleSavePanel(D2DEditorWnd& editor)
{
    editor.browser.savePanelOpen = !editor.browser.savePanelOpen;
    layoutPopoverEdits(editor);
    refreshBrowserList(editor);
    if (editor.browser.savePanelOpen)
        focusAndSelectAll(editor.saveNameEdit);
}

void pressHeaderButton(D2DEditorWnd& editor, BrowserHeaderButton button)
{
    switch (button) {
    case BrowserHeaderButton::Reset:
        resetBrowserFilters(editor.browser, editor.callbacks);
        // The box holds its own copy of the search text, so resetting the browser's filters alone
        // would leave the old words on screen.
        if (editor.searchEdit != nullptr)
            SetWindowTextW(editor.searchEdit, L"");
        break;
    case BrowserHeaderButton::Init: loadBrowserInitSound(editor.browser, editor.callbacks); break;
    case BrowserHeaderButton::Revert: revertBrowserSnapshot(editor.browser, editor.callbacks); break;
    case BrowserHeaderButton::Copy: copyPresetXmlToClipboard(editor); break;
    case BrowserHeaderButton::Paste: importPresetFromClipboard(editor); break;
    case BrowserHeaderButton::Folder: openPresetsFolder(editor); break;
    case BrowserHeaderButton::SaveToggle: toggleSavePanel(editor); break;
    case BrowserHeaderButton::Close: closePresetBrowser(editor); break;
    }
}

} // namespace

void refreshBrowserList(D2DEditorWnd& editor) { refreshPresetBrowser(editor.browser, editor.callbacks); }

// The state is opened before the layout, which destroys the edits as long as browser.open is
// false. Focus comes last because the edits must exist by then; if the name edit could not be
// created, the search box takes it.
void openPresetBrowser(D2DEditorWnd& editor, bool savePanel)
{
    closeMenus(editor);
    openPresetBrowserState(editor.browser, editor.callbacks, savePanel);
    layoutPopoverEdits(editor);
    if (savePanel && editor.saveNameEdit != nullptr)
        focusAndSelectAll(editor.saveNameEdit);
    else if (editor.searchEdit != nullptr)
        SetFocus(editor.searchEdit);
}

void closePresetBrowser(D2DEditorWnd& editor)
{
    // Both flags fall, so a later layout cannot bring the edits back.
    editor.browser.open = false;
    editor.browser.savePanelOpen = false;
    // Keys keep reaching the editor when the focus was in an edit that goes now.
    const HWND focus = GetFocus();
    const HWND window = editor.hwnd.load();
    // Focus moves only if one of the three edits holds it, so focus held anywhere else is left
    // alone. This must happen before the edits are destroyed.
    if (window != nullptr && focus != nullptr &&
        (focus == editor.searchEdit || focus == editor.saveNameEdit || focus == editor.saveNotesEdit))
        SetFocus(window);
    destroyPopoverEdits(editor);
}

void destroyPopoverEdits(D2DEditorWnd& editor)
{
    destroyEdit(editor.searchEdit);
    destroyEdit(editor.saveNameEdit);
    destroyEdit(editor.saveNotesEdit);
}

// Brings the edits into line with the browser state: none while it is closed, the search box while
// it is open, and name and notes as well while the save panel is open. It can be repeated freely,
// so it serves after a resize as well as after a change of either flag.
void layoutPopoverEdits(D2DEditorWnd& editor)
{
    if (editor.hwnd.load() == nullptr || !editor.browser.open) {
        destroyPopoverEdits(editor);
        return;
    }
    // The box starts from the browser's stored search text, so a newly created edit agrees with
    // the filter in force.
    placeEdit(editor, editor.searchEdit, kSearchEditId, kSearchEditRect, editor.browser.searchText);
    if (editor.browser.savePanelOpen) {
        // The proposed name is worked out at every layout but used only when the edit is created.
        placeEdit(editor, editor.saveNameEdit, kSaveNameEditId, kSaveNameEditRect,
                  proposedPresetName(editor.callbacks.instance));
        placeEdit(editor, editor.saveNotesEdit, kSaveNotesEditId, kSaveNotesEditRect, std::string());
    } else {
        destroyEdit(editor.saveNameEdit);
        destroyEdit(editor.saveNotesEdit);
    }
}

bool stepPresetSelection(D2DEditorWnd& editor, int32_t delta)
{
    return stepBrowserSelection(editor.browser, editor.callbacks, delta);
}

// The hit test turns the point into a kind and an index, and the kind decides what the index
// means: a header button, a chip, a save category or a list entry.
void pressPresetBrowser(D2DEditorWnd& editor, DesignPoint point)
{
    PresetBrowserState& browser = editor.browser;
    const BrowserHit hit = hitTestPresetBrowser(browser, point.x, point.y);
    switch (hit.kind) {
    case BrowserHitKind::None: break;
    case BrowserHitKind::Close: closePresetBrowser(editor); break;
    case BrowserHitKind::HeaderButton: pressHeaderButton(editor, static_cast<BrowserHeaderButton>(hit.index)); break;
    case BrowserHitKind::CategoryChip: setBrowserCategoryChip(browser, editor.callbacks, hit.index); break;
    case BrowserHitKind::TagChip: setBrowserTagChip(browser, editor.callbacks, hit.index); break;
    // This press just records the choice; saving waits for the confirm button or Enter.
    case BrowserHitKind::SaveCategory: browser.saveCategory = hit.index; break;
    case BrowserHitKind::SaveCancel: closeSavePanel(editor); break;
    case BrowserHitKind::SaveConfirm: saveUserPresetFromPanel(editor); break;
    // A hit on the panel between its controls has no action of its own.
    case BrowserHitKind::SavePanel: break;
    case BrowserHitKind::EntryFavourite: toggleBrowserFavourite(browser, editor.callbacks, hit.index); break;
    case BrowserHitKind::EntryDelete: pressBrowserDelete(browser, editor.callbacks, hit.index); break;
    case BrowserHitKind::Entry:
        // -1 means that no entry is armed for deletion, so choosing an entry calls off a delete
        // that was waiting.
        browser.deleteArmedEntry = -1;
        selectBrowserEntry(browser, editor.callbacks, hit.index);
        // Takes the focus out of the edits, so the next keys go to the editor window instead of
        // moving a caret.
        if (const HWND window = editor.hwnd.load())
            SetFocus(window);
        break;
    }
}

// Returns true when the key belongs to the browser, even if it changed nothing, and false for any
// other key. Both the editor's own keys and those caught in popoverEditProc can be served by it.
bool presetBrowserKey(D2DEditorWnd& editor, WPARAM key)
{
    PresetBrowserState& browser = editor.browser;
    switch (key) {
    case VK_ESCAPE:
        // Escape works in two steps: the first press closes an open save panel, the next one the
        // browser.
        if (browser.savePanelOpen)
            closeSavePanel(editor);
        else
            closePresetBrowser(editor);
        return true;
    case VK_RETURN:
        // An open save panel takes Enter before the list does. Otherwise the selected entry is
        // selected again and the browser closes; with no selection, shown by a negative index, it
        // stays open.
        if (browser.savePanelOpen) {
            saveUserPresetFromPanel(editor);
        } else if (browser.selectedEntry >= 0) {
            selectBrowserEntry(browser, editor.callbacks, browser.selectedEntry);
            closePresetBrowser(editor);
        }
        return true;
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT: {
        const BrowserArrow arrow = key == VK_UP     ? BrowserArrow::Up
                                   : key == VK_DOWN ? BrowserArrow::Down
                                   : key == VK_LEFT ? BrowserArrow::Left
                                                    : BrowserArrow::Right;
        const int32_t target = browserArrowTarget(browser, arrow);
        // A negative target means there is no entry to go to; the selection stays, but the key
        // still counts as used.
        if (target >= 0)
            selectBrowserEntry(browser, editor.callbacks, target);
        return true;
    }
    default: return false;
    }
}

void scrollPresetBrowser(D2DEditorWnd& editor, int32_t wheelDelta)
{
    scrollBrowserByWheel(editor.browser, wheelDelta);
    invalidateEditor(editor);
}

// Lets through nothing but a text change in the current search box: the low word is the control
// id, the high word the notification and lParam the control's handle. A notification sent while
// the edit is being created is dropped, because its handle is not stored until CreateWindowExW has
// returned.
void presetBrowserCommand(D2DEditorWnd& editor, WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) != kSearchEditId || HIWORD(wParam) != EN_CHANGE || editor.searchEdit == nullptr ||
        reinterpret_cast<HWND>(lParam) != editor.searchEdit)
        return;
    // The whole text is read again and handed to the browser at each change, so filter and box
    // stay in step.
    setBrowserSearchText(editor.browser, editor.callbacks, editText(editor.searchEdit));
    invalidateEditor(editor);
}

} // namespace tarvinole::ui
