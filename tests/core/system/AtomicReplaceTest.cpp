/*
 * Runs platform::replaceFileAtomically on real files in a temporary folder and compares its
 * result, 0 for success or the system's error number. Contents are read back afterwards, and
 * several tests also list the folder, since a forgotten temporary file shows up only there.
 * Permissions and links are tested outside Windows, open handles that block a replacement on
 * Windows, and the expected error numbers are chosen to match the platform.
 */
#include "AtomicReplace.h"

#include "QtPrinters.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

namespace vellmora {
namespace {

// Hidden entries are included so that a leftover temporary file with a leading dot is seen too;
// sorting by name makes the list comparable.
QStringList folderEntries(const test::TempDir &dir)
{
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(AtomicReplace, createsAndReplacesWithoutLeavingTemporaryFiles)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("h.csv"));
    // The first call finds no file and creates it, the second replaces an existing one.
    ASSERT_EQ(platform::replaceFileAtomically(path, "first\r\n"), 0);
    ASSERT_EQ(platform::replaceFileAtomically(path, "second\r\n"), 0);
    EXPECT_EQ(dir.read(QStringLiteral("h.csv")), QByteArray("second\r\n"));
    EXPECT_EQ(folderEntries(dir), QStringList{QStringLiteral("h.csv")});
}

// A path of exactly length characters in folder, through deeper folders.
QString pathOfLength(const QString &folder, qsizetype length)
{
    QString deepFolder = folder;
    // Each round adds 151 characters, and the loop ends with at most 200 left for the file name,
    // which keeps that name below the usual limit of 255. From a folder of 20 characters to a
    // length of 259 it runs once, giving 171, and 88 letters "p" complete the path.
    while (deepFolder.size() < length - 200)
        deepFolder += QString(150, u'f') + QDir::separator();
    // The folders must exist beforehand, because replaceFileAtomically answers with an error for a
    // missing one.
    EXPECT_TRUE(QDir().mkpath(deepFolder));
    return deepFolder + QString(length - deepFolder.size(), u'p');
}

// The temporary file's name or path must not break a limit that the
// target's own keeps. On Windows a path of 259 characters is the longest that
// the plain file functions take; the temporary file beside it is longer.
TEST(AtomicReplace, replacesAFileAtTheLimitsOfNameAndPathLength)
{
    test::TempDir dir;
    // With 255 characters the name is full, so a temporary name made by appending to it could not
    // be created.
    const QString longName = dir.file(QString(255, u'n'));
#ifdef Q_OS_WIN
    const QString longPath = pathOfLength(dir.path(), 259);
#else
    const QString longPath = pathOfLength(dir.path(), 4095);
    // The system's limit counts encoded bytes, which exceed the characters if the temporary
    // folder's path holds non-ASCII letters.
    ASSERT_EQ(QFile::encodeName(longPath).size(), 4095);
#endif

    for (const QString &path : {longName, longPath}) {
        // The length tells in a failure message which of the two paths was in use.
        SCOPED_TRACE(path.size());
        ASSERT_EQ(platform::replaceFileAtomically(path, "first"), 0);
        ASSERT_EQ(platform::replaceFileAtomically(path, "second"), 0);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("second"));
        const QFileInfo info(path);
        // Lists files alone, so subfolders beside the target do not count as leftovers.
        EXPECT_EQ(QDir(info.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{info.fileName()});
    }
}

#ifndef Q_OS_WIN
// POSIX permission bits and symbolic links; Windows has neither for files.
TEST(AtomicReplace, keepsPermissionsOfTheReplacedFile)
{
    test::TempDir dir;
    const QString path = dir.write(QStringLiteral("h.csv"), "old");
    // Narrower than what a new file usually gets, so a replacement that did not take over the old
    // file's permissions would show.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_EQ(platform::replaceFileAtomically(path, "new"), 0);
    // QFile::permissions also reports flags for the current user; the mask leaves just the owner,
    // group and other bits to compare.
    const auto modeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & modeBits,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Renaming a new file onto the link itself would turn it into a plain file and leave the real one
// old, so both are checked.
TEST(AtomicReplace, replacesTheTargetOfALinkAndKeepsTheLink)
{
    test::TempDir dir;
    const QString target = dir.write(QStringLiteral("real/h.csv"), "old");
    const QString link = dir.file(QStringLiteral("link.csv"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_EQ(platform::replaceFileAtomically(link, "new"), 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(dir.read(QStringLiteral("real/h.csv")), QByteArray("new"));
}
#endif

// Windows' codes, and errno's elsewhere.
#ifdef Q_OS_WIN
constexpr int kReadOnlyError = 5;      // ERROR_ACCESS_DENIED
constexpr int kFolderError = 5;        // ERROR_ACCESS_DENIED
constexpr int kMissingFolderError = 3; // ERROR_PATH_NOT_FOUND
#else
constexpr int kReadOnlyError = EACCES;
// The code rename gives when a file would take the place of a folder.
constexpr int kFolderError = EISDIR;
constexpr int kMissingFolderError = ENOENT;
#endif

// On POSIX a rename needs write permission on the folder, not on the file it replaces, so refusing
// a read-only file takes a check of its own.
TEST(AtomicReplace, refusesAReadOnlyFileOrAFolderAndLeavesThemAsTheyWere)
{
    test::TempDir dir;
    const QString readOnly = dir.write(QStringLiteral("ro.csv"), "old");
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    EXPECT_EQ(platform::replaceFileAtomically(readOnly, "new"), kReadOnlyError);
    EXPECT_EQ(dir.read(QStringLiteral("ro.csv")), QByteArray("old"));

    QDir().mkpath(dir.file(QStringLiteral("folder.csv")));
    EXPECT_EQ(platform::replaceFileAtomically(dir.file(QStringLiteral("folder.csv")), "new"),
              kFolderError);
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("folder.csv"))).isDir());

    EXPECT_EQ(platform::replaceFileAtomically(dir.file(QStringLiteral("none/h.csv")), "new"),
              kMissingFolderError);
    // The missing folder "none" must not have been created on the way, and no temporary file may
    // remain after the three refusals.
    EXPECT_EQ(folderEntries(dir),
              (QStringList{QStringLiteral("folder.csv"), QStringLiteral("ro.csv")}));
}

#ifdef Q_OS_WIN
// Qt reads a file without delete sharing, and Windows refuses to replace a
// file while such a handle is open: the settings read by a publishing thread
// as the window closes, or by a scheduled run.
TEST(AtomicReplace, waitsForAReaderThatLetsGoAndKeepsTheFileForOneThatDoesNot)
{
    using namespace std::chrono_literals;
    test::TempDir dir;
    const QString path = dir.write(QStringLiteral("config.ini"), "old");
    {
        QFile reader(path);
        ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
        std::thread letGo([&reader] {
            std::this_thread::sleep_for(300ms);
            reader.close();
        });
        // An EXPECT rather than an ASSERT, because returning before the join would destroy a
        // running thread and end the program. The join also has to come before reader goes out of
        // scope, as the thread uses it.
        EXPECT_EQ(platform::replaceFileAtomically(path, "new"), 0);
        letGo.join();
    }
    EXPECT_EQ(dir.read(QStringLiteral("config.ini")), QByteArray("new"));

    QFile holder(path);
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
    // This handle stays open during the whole call, so waiting has to end at some point with an
    // error.
    EXPECT_NE(platform::replaceFileAtomically(path, "newer"), 0);
    holder.close();
    EXPECT_EQ(dir.read(QStringLiteral("config.ini")), QByteArray("new"));
    EXPECT_EQ(folderEntries(dir), QStringList{QStringLiteral("config.ini")});
}
#endif

} // namespace
} // namespace vellmora
