/*
 * Checks two functions on folder paths: ExtractFileDir, which works on text and has different
 * delimiters on Windows and elsewhere, and ForceDirectories, which creates a folder with its
 * missing parents. The second has three outcomes, each covered here: true when the folder exists
 * in the end, false when a file is in the way, and EInOutError when there is no parent part to
 * build on. Its tests work in a temporary folder, apart from those for the root and for empty
 * text.
 */
#include "Directories.h"

#include "Exceptions.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

struct FolderPartCase
{
    const char *name;
    QString path;
    QString folder;
};

// GoogleTest finds this through the namespace of FolderPartCase, so both have to stay in the same
// one.
void PrintTo(const FolderPartCase &c, std::ostream *out)
{
    *out << c.name;
}

class ExtractFileDirCases : public testing::TestWithParam<FolderPartCase>
{};

TEST_P(ExtractFileDirCases, takesTheFolderPart)
{
    EXPECT_EQ(ExtractFileDir(GetParam().path), GetParam().folder);
}

#ifdef Q_OS_WIN
// The text is cut at the last backslash or colon. That delimiter is dropped unless it follows a
// colon or another backslash or is the colon itself, so "C:\day.csv" keeps "C:\" and does not
// become the drive's current folder "C:".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractFileDirCases,
    testing::Values(FolderPartCase{"nested", u"C:\\Temp\\Gas\\Log\\day.csv"_s,
                                   u"C:\\Temp\\Gas\\Log"_s},
                    FolderPartCase{"driveRoot", u"C:\\day.csv"_s, u"C:\\"_s},
                    FolderPartCase{"driveOnly", u"C:day.csv"_s, u"C:"_s},
                    FolderPartCase{"doubleBackslash", u"C:\\Gas\\\\day.csv"_s, u"C:\\Gas\\\\"_s},
                    FolderPartCase{"slashIsNoDelimiter", u"Gas/day.csv"_s, u""_s},
                    FolderPartCase{"noDelimiter", u"day.csv"_s, u""_s}),
    [](const testing::TestParamInfo<FolderPartCase> &param) { return param.param.name; });
#else
// Here the slash is the sole delimiter. It is dropped from the end of the result, except for the
// root and after another slash: "/home//day.csv" gives "/home//".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractFileDirCases,
    testing::Values(FolderPartCase{"nested", u"/home/user/Gas/Log/day.csv"_s,
                                   u"/home/user/Gas/Log"_s},
                    FolderPartCase{"trailingSeparator", u"/home/user/Gas/"_s, u"/home/user/Gas"_s},
                    FolderPartCase{"root", u"/day.csv"_s, u"/"_s},
                    FolderPartCase{"doubleSlash", u"/home//day.csv"_s, u"/home//"_s},
                    FolderPartCase{"relative", u"Gas/day.csv"_s, u"Gas"_s},
                    FolderPartCase{"backslashIsNoDelimiter", u"Gas\\day.csv"_s, u""_s},
                    FolderPartCase{"colonIsNoDelimiter", u"C:day.csv"_s, u""_s},
                    FolderPartCase{"noDelimiter", u"day.csv"_s, u""_s},
                    FolderPartCase{"empty", u""_s, u""_s}),
    [](const testing::TestParamInfo<FolderPartCase> &param) { return param.param.name; });
#endif

class ForceDirectoriesTest : public testing::Test
{
protected:
    test::TempDir dir;
};

TEST_F(ForceDirectoriesTest, createsEveryMissingParent)
{
    const QString folder = dir.file(u"Gas/Log/2026/12"_s);
    EXPECT_TRUE(ForceDirectories(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(ForceDirectoriesTest, acceptsATrailingSeparatorAndAnExistingFolder)
{
    const QString folder = dir.file(u"Gas/Log/"_s);
    EXPECT_TRUE(ForceDirectories(folder));
    // The second call meets the folder that the first one made and must still answer true.
    EXPECT_TRUE(ForceDirectories(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The root has no parent, so a walk up the path must end here.
TEST_F(ForceDirectoriesTest, acceptsTheRoot)
{
    EXPECT_TRUE(ForceDirectories(QDir::rootPath()));
}

TEST_F(ForceDirectoriesTest, aMissingFolderWithoutParentPartRaisesAndAnExistingOneIsKept)
{
    const QString before = QDir::currentPath();
    // The current folder belongs to the whole process. Results are therefore collected in
    // variables, and the old folder is set again before they are checked and before the temporary
    // folder goes away.
    QDir::setCurrent(dir.path());
    QDir().mkdir(u"Kept"_s);
    bool raised = false;
    try {
        ForceDirectories(u"Gas"_s);
    } catch (const EInOutError &error) {
        raised = error.message() == u"Unable to create directory"_s;
    }
    const bool kept = ForceDirectories(u"Kept"_s);
    QDir::setCurrent(before);
    EXPECT_TRUE(raised);
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"Gas"_s)));
    EXPECT_TRUE(kept);
}

TEST_F(ForceDirectoriesTest, answersFalseWhenAFileIsInTheWay)
{
    dir.write(u"blocker"_s, "file\n");
    EXPECT_FALSE(ForceDirectories(dir.file(u"blocker/Log"_s)));
    // The file blocks the path first as a parent, then as the folder itself.
    EXPECT_FALSE(ForceDirectories(dir.file(u"blocker"_s)));
}

TEST(ForceDirectories, raisesForEmptyText)
{
    try {
        ForceDirectories(QString());
        // Reached only if nothing was raised; without it the test would pass in silence.
        ADD_FAILURE() << "no exception";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.message(), u"Unable to create directory"_s);
        EXPECT_EQ(error.ErrorCode(), 3);
    }
}

} // namespace
} // namespace vellmora
