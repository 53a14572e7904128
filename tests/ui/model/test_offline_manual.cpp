/*
 * Checks how the manual is found on disk, how a bridge page that forces its language is made from
 * it, and when the web address is used instead. The string rules are tested first, without files.
 * The file tests then work in a temporary folder tree of their own, with a module folder and a
 * settings folder, and end with the whole path from lookup to target.
 */
#include "ui/offline_manual.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvinole::ui {
namespace {

constexpr const char* kScriptFr = "<script>window.__ZQV_FORCE_LANG__=\"fr\";</script>";

TEST(ManualBridge, TheScriptGoesBeforeTheFirstHeadEndOrInFront)
{
    struct Case {
        const char* manual;
        const char* code;
        std::string bridge;
    };
    const std::string en = "<script>window.__ZQV_FORCE_LANG__=\"en\";</script>";
    // The search is for the exact text </head>, so upper case or a missing bracket puts the script
    // in front. With two matches the first one counts. A null, empty or malformed code becomes en,
    // while the hyphen in zh-CN is accepted.
    const Case cases[] = {
        {"<html><head><title>M</title></head><body></body></html>", "fr",
         std::string("<html><head><title>M</title>") + kScriptFr + "</head><body></body></html>"},
        {"<p>no head</p>", "fr", std::string(kScriptFr) + "<p>no head</p>"},
        {"</head>", "fr", std::string(kScriptFr) + "</head>"},
        {"<head></head><i></head>", "fr", std::string("<head>") + kScriptFr + "</head><i></head>"},
        {"<HEAD></HEAD>", "fr", std::string(kScriptFr) + "<HEAD></HEAD>"},
        {"</head", "fr", std::string(kScriptFr) + "</head"},
        {"<head></head>", nullptr, "<head>" + en + "</head>"},
        {"<head></head>", "", "<head>" + en + "</head>"},
        // A code is never a way into the page's script.
        {"<head></head>", "fr\";alert(1);//", "<head>" + en + "</head>"},
        {"<head></head>", "zh-CN", "<head><script>window.__ZQV_FORCE_LANG__=\"zh-CN\";</script></head>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeManualBridgeContent(c.manual, c.code), c.bridge) << c.manual;
}

TEST(ManualBridge, WebAddressCarriesTheLanguage)
{
    EXPECT_EQ(webManualAddress("fr"), std::string(kWebManualAddress) + "?lang=fr");
    EXPECT_EQ(webManualAddress(nullptr), std::string(kWebManualAddress) + "?lang=en");
    // A code with a space or an ampersand is replaced by en rather than escaped, so it cannot add
    // a second query parameter.
    EXPECT_EQ(webManualAddress("a b&c"), std::string(kWebManualAddress) + "?lang=en");
}

class ManualFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clock ticks separate one run from another and the counter separates tests within a run,
        // so no test meets another's files.
        static std::atomic<int> counter{0};
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ = std::filesystem::temp_directory_path() /
                ("kestrivaune_manual_" + std::to_string(ticks) + "_" + std::to_string(counter++));
        module_ = root_ / "Kestrivaune.vst3" / "Contents" / "x86_64-win";
        settings_ = root_ / "AppData" / "Kestrivaune";
        // Only the module folder is made here. The settings folder does not exist until a test or
        // the code it calls creates it.
        std::filesystem::create_directories(module_);
    }
    void TearDown() override
    {
        // With an error_code, a file that cannot be deleted does not throw and fail a test that
        // has already finished.
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    static void write(const std::filesystem::path& path, const std::string& content)
    {
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the next line looks for it. Binary mode keeps the bytes exact, without newline
        // translation.
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read(const std::filesystem::path& path)
    {
        // A file that cannot be opened reads as an empty string.
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    std::filesystem::path root_;
    std::filesystem::path module_;
    std::filesystem::path settings_;
};

TEST_F(ManualFiles, LookUpTriesTheModuleOwnCopiesBeforeTheSettingsFolder)
{
    const std::vector<std::filesystem::path> candidates = manualCandidates(module_, settings_);
    const std::filesystem::path beside = module_ / kManualFileName;
    // Resources lies beside the module folder, inside the same Contents folder.
    const std::filesystem::path resources = root_ / "Kestrivaune.vst3" / "Contents" / "Resources" / kManualFileName;
    const std::filesystem::path inSettings = settings_ / kManualFileName;
    const std::filesystem::path relative = module_ / "web" / "public" / "manual.html";

    // The files are added from the lowest rank to the highest and none is removed, so each new one
    // has to win over all those before it. The candidate list is built once, before any file
    // exists, so existence is tested during the lookup.
    EXPECT_EQ(findLocalManualPath(candidates), std::filesystem::path());
    write(relative, "r");
    EXPECT_EQ(findLocalManualPath(candidates), relative);
    write(inSettings, "s");
    EXPECT_EQ(findLocalManualPath(candidates), inSettings);
    write(resources, "v");
    EXPECT_EQ(findLocalManualPath(candidates), resources);
    write(beside, "b");
    EXPECT_EQ(findLocalManualPath(candidates), beside);
    for (const std::filesystem::path& candidate : candidates)
        EXPECT_TRUE(candidate.is_absolute() || candidate.string().rfind("C:\\", 0) == 0) << candidate;
}

// The host's working folder never supplies a manual: without a module folder
// the relative candidate is left out.
TEST_F(ManualFiles, TheWorkingFolderIsNeverSearched)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    // From root_ as working folder, the relative path web/public/manual.html would find exactly
    // this file.
    write(root_ / "web" / "public" / "manual.html", "planted");
    std::filesystem::current_path(root_);
    const std::filesystem::path found = findLocalManualPath(manualCandidates({}, settings_));
    // The working folder belongs to the whole process, so it is put back before the check and
    // before TearDown deletes root_.
    std::filesystem::current_path(previous);
    EXPECT_EQ(found, std::filesystem::path());
}

TEST_F(ManualFiles, BridgeForcesTheLanguageAndReplacesTheOldName)
{
    const std::filesystem::path manual = module_ / kManualFileName;
    write(manual, "<html><head></head><body>manual</body></html>");
    // This also creates the settings folder, with the old bridge in it for makeManualBridge to
    // remove.
    write(settings_ / kOldManualBridgeFileName, "old");

    const std::filesystem::path bridge = makeManualBridge(manual, "fr", settings_);
    EXPECT_EQ(bridge, settings_ / kManualBridgeFileName);
    EXPECT_EQ(read(bridge), std::string("<html><head>") + kScriptFr + "</head><body>manual</body></html>");
    EXPECT_FALSE(std::filesystem::exists(settings_ / kOldManualBridgeFileName));
    // The manual itself is untouched, and a second opening rewrites the bridge.
    EXPECT_EQ(read(manual), "<html><head></head><body>manual</body></html>");
    // The return value is not needed: the bridge keeps its path and only its content changes.
    makeManualBridge(manual, "ko", settings_);
    EXPECT_NE(read(bridge).find("\"ko\""), std::string::npos);
}

TEST_F(ManualFiles, BridgeFallsBackToTheManualOrNothing)
{
    // An empty path, a missing file and a folder all give an empty path, meaning there is no page
    // to open.
    EXPECT_EQ(makeManualBridge({}, "de", settings_), std::filesystem::path());
    EXPECT_EQ(makeManualBridge(module_ / "missing.html", "de", settings_), std::filesystem::path());
    EXPECT_EQ(makeManualBridge(module_, "de", settings_), std::filesystem::path());

    const std::filesystem::path empty = module_ / "empty.html";
    write(empty, "");
    // An existing manual with no content is returned itself, without a bridge.
    EXPECT_EQ(makeManualBridge(empty, "de", settings_), empty);

    // A settings folder that cannot be made (a file stands in its way).
    const std::filesystem::path manual = module_ / kManualFileName;
    write(manual, "<head></head>");
    const std::filesystem::path blocked = root_ / "blocked";
    write(blocked, "a file, not a folder");
    // No folder can be made beneath a plain file, so the manual is returned as it is, without a
    // forced language.
    EXPECT_EQ(makeManualBridge(manual, "de", blocked / "Kestrivaune"), manual);
}

TEST_F(ManualFiles, OpeningWithoutALocalManualGoesToTheWeb)
{
    // Exactly one of page and webAddress is filled. This call has to come before the manual is
    // written, while nothing local can be found.
    const ManualTarget web = resolveManualTarget(module_, settings_, "fr");
    EXPECT_TRUE(web.page.empty());
    EXPECT_EQ(web.webAddress, std::string(kWebManualAddress) + "?lang=fr");

    write(module_ / kManualFileName, "<head></head>");
    const ManualTarget local = resolveManualTarget(module_, settings_, "ja");
    // The test never creates the settings folder, so resolving the target has to make it before
    // writing the bridge.
    EXPECT_EQ(local.page, settings_ / kManualBridgeFileName);
    EXPECT_TRUE(local.webAddress.empty());
    EXPECT_NE(read(local.page).find("\"ja\""), std::string::npos);
}

} // namespace
} // namespace tarvinole::ui
