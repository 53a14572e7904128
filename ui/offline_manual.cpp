/*
 * Chooses what to open as the manual: a local page or, when none is found, a web address.
 * resolveManualTarget lists the possible places, takes the first existing file and has
 * makeManualBridge write a copy that carries the language code. When that copy cannot be made, the
 * manual itself is used, without a forced language. The language code is checked wherever it
 * enters a page or an address, with English as the fallback.
 */
#include "ui/offline_manual.h"

#include "plugin/atomic_file.h"
#include "plugin/small_file.h"

#include <optional>
#include <system_error>

namespace tarvinole::ui {

namespace {

constexpr std::string_view kHeadEnd = "</head>";
constexpr const char* kDefaultCode = "en";
constexpr size_t kMaxCodeLength = 16;

// The code goes unescaped into a script string and a query, so only ASCII letters, digits and
// hyphens pass, 1 to 16 of them. A quote, a space or a 17th character makes the code unusable.
bool isPlainCode(const char* code)
{
    if (code == nullptr || *code == '\0')
        return false;
    size_t length = 0;
    for (const char* c = code; *c != '\0'; ++c) {
        const bool allowed = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-';
        if (!allowed || ++length > kMaxCodeLength)
            return false;
    }
    return true;
}

const char* usableCode(const char* code) { return isPlainCode(code) ? code : kDefaultCode; }

bool isRegularFile(const std::filesystem::path& path)
{
    // With an error code, a path that cannot be queried counts as no file instead of throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error) && !error;
}

} // namespace

// The order is the preference, since findLocalManualPath stops at the first hit: fixed install
// folders come before the module's own folder, then the settings folder.
std::vector<std::filesystem::path> manualCandidates(const std::filesystem::path& moduleFolder,
                                                    const std::filesystem::path& settingsFolder)
{
    std::vector<std::filesystem::path> candidates = {
        R"(C:\Program Files\Kestrivaune Audio\KESTRIVAUNE\KESTRIVAUNE_User_Manual.html)",
        R"(C:\Program Files\Kestrivaune Audio\KESTRIVAUNE_User_Manual.html)",
        R"(C:\Program Files\Common Files\Kestrivaune Audio\KESTRIVAUNE\KESTRIVAUNE_User_Manual.html)",
        R"(C:\Program Files\Common Files\VST3\Kestrivaune.vst3\Contents\Resources\KESTRIVAUNE_User_Manual.html)",
        R"(C:\Program Files\Kestrivaune\KESTRIVAUNE_User_Manual.html)",
    };
    if (!moduleFolder.empty()) {
        // The copy shipped with this very file: beside the program or the CLAP
        // file, or in the Resources folder of the VST 3 bundle around it.
        candidates.push_back(moduleFolder / kManualFileName);
        // Normalising removes the parent step from the text without touching the disk:
        // Contents/x/../Resources becomes Contents/Resources.
        candidates.push_back((moduleFolder / ".." / "Resources" / kManualFileName).lexically_normal());
    }
    if (!settingsFolder.empty())
        candidates.push_back(settingsFolder / kManualFileName);
    if (!moduleFolder.empty())
        candidates.push_back(moduleFolder / "web" / "public" / "manual.html");
    return candidates;
}

std::filesystem::path findLocalManualPath(const std::vector<std::filesystem::path>& candidates)
{
    for (const std::filesystem::path& candidate : candidates) {
        // A relative path would depend on the process's current folder, so it is passed over.
        if (candidate.is_absolute() && isRegularFile(candidate))
            return candidate;
    }
    return {};
}

std::string makeManualBridgeContent(std::string_view manual, const char* code)
{
    std::string script = "<script>window.__ZQV_FORCE_LANG__=\"";
    script += usableCode(code);
    script += "\";</script>";

    std::string content;
    content.reserve(manual.size() + script.size());
    // The search is case-sensitive. The script goes just before the first closing head tag, or in
    // front of the whole page when there is none.
    const size_t headEnd = manual.size() > 6 ? manual.find(kHeadEnd) : std::string_view::npos;
    if (headEnd == std::string_view::npos) {
        content += script;
        content += manual;
    } else {
        content += manual.substr(0, headEnd);
        content += script;
        content += manual.substr(headEnd);
    }
    return content;
}

std::filesystem::path makeManualBridge(const std::filesystem::path& manual, const char* code,
                                       const std::filesystem::path& settingsFolder)
{
    // The only case that returns an empty path; each later failure returns the manual as it is.
    if (!isRegularFile(manual))
        return {};
    const std::optional<std::string> content = plugin::readSmallFile(manual, kManualMaxBytes);
    if (!content || content->empty() || settingsFolder.empty())
        return manual;

    std::error_code error;
    // Errors from here and from the removal are ignored, as the old file may not exist and a
    // missing folder shows up when the write fails.
    std::filesystem::create_directories(settingsFolder, error);
    std::filesystem::remove(settingsFolder / kOldManualBridgeFileName, error);
    const std::filesystem::path bridge = settingsFolder / kManualBridgeFileName;
    if (!plugin::writeFileAtomically(bridge, makeManualBridgeContent(*content, code)))
        return manual;
    return bridge;
}

std::string webManualAddress(const char* code)
{
    std::string address = kWebManualAddress;
    address += "?lang=";
    address += usableCode(code);
    return address;
}

// Fills just one of the two fields: the path for a local page, the address otherwise.
ManualTarget resolveManualTarget(const std::filesystem::path& moduleFolder,
                                 const std::filesystem::path& settingsFolder, const char* code)
{
    const std::filesystem::path local = findLocalManualPath(manualCandidates(moduleFolder, settingsFolder));
    if (local.empty())
        return {{}, webManualAddress(code)};
    std::filesystem::path page = makeManualBridge(local, code, settingsFolder);
    // The page is empty if the file vanished after it was found; the local path is still returned
    // then.
    return {page.empty() ? local : page, {}};
}

} // namespace tarvinole::ui
