/*
 * Checks writeFileAtomically and readSmallFile on real files in a temporary folder made for each
 * test, where the number of entries shows whether a write left anything extra behind.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "plugin/atomic_file.h"
#include "plugin/small_file.h"
#include "tests/plugin/record_test_support.h"

namespace tarvinole::plugin {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    size_t entries() const
    {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.appData()))
            ++count;
        return count;
    }

    testing::TemporarySettingsFolder folder;
};

TEST_F(AtomicFileTest, WritesAndReplacesWholeFilesWithoutLeftovers)
{
    const fs::path target = folder.appData() / "file.bin";
    // The explicit length of 9 keeps the embedded NUL and the CR LF; built from the literal alone,
    // the string would end after "one".
    const std::string first("one\0two\r\n", 9);
    ASSERT_TRUE(writeFileAtomically(target, first));
    EXPECT_EQ(readSmallFile(target, 100), first);
    ASSERT_TRUE(writeFileAtomically(target, "second, longer content"));
    EXPECT_EQ(readSmallFile(target, 100), "second, longer content");
    ASSERT_TRUE(writeFileAtomically(target, ""));
    EXPECT_EQ(readSmallFile(target, 100), "");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, FailuresReportFalseAndKeepTheOldFile)
{
    EXPECT_FALSE(writeFileAtomically(folder.appData() / "missing" / "file.bin", "x"));
    fs::create_directories(folder.appData() / "dir");
    EXPECT_FALSE(writeFileAtomically(folder.appData() / "dir", "x"));
    EXPECT_TRUE(fs::is_directory(folder.appData() / "dir"));
    // Only "dir" may remain: neither failed write may leave a temporary file or create the
    // "missing" folder.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, SmallFileReaderChecksTypeAndSize)
{
    const fs::path file = folder.appData() / "small.txt";
    // The unnamed stream closes at the end of this statement, so the five bytes are written out
    // before they are read.
    std::ofstream(file, std::ios::binary) << "12345";
    // The size limit is inclusive: five bytes pass with 5 and fail with 4.
    EXPECT_EQ(readSmallFile(file, 5), "12345");
    EXPECT_FALSE(readSmallFile(file, 4));
    EXPECT_FALSE(readSmallFile(folder.appData(), 1 << 20));
    EXPECT_FALSE(readSmallFile(folder.appData() / "absent", 100));
}

} // namespace
} // namespace tarvinole::plugin
