/*
 * Exercises IniFile against real files in a temporary folder: reading falls back to the caller's
 * default, while a write that cannot be done raises EIniFileException and leaves the file as it
 * was. Most write tests go through tryWrite, which turns the outcome into a string, so success and
 * refusal compare alike and can be handed back from a child process. Permission tests use such a
 * child without privileges, because root is not held back by mode bits. They set modes last and
 * open them again before looking at the result.
 */
#include "IniFile.h"

#include "Exceptions.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include "ChildProcess.h"
#endif

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

#ifndef Q_OS_WIN
// The work runs in another process, so its result has to travel back as the returned string;
// variables it captures by reference do not change in the test itself.
QString runUnprivileged(const std::function<QString()> &work)
{
    return test::runInChild(work, {.unprivileged = true});
}
#endif

// What a write answers: "written" or the exception's message.
QString tryWrite(const QString &path, const QString &ident, const QString &value)
{
    try {
        // A new IniFile for each call makes every write start from what is on disk. Exceptions of
        // other types are not caught and fail the test.
        IniFile ini(path);
        ini.WriteString(u"MAIN"_s, ident, value);
        return u"written"_s;
    } catch (const EIniFileException &e) {
        return e.message();
    }
}

// The message must match in full, with the path exactly as the caller passed it.
QString refusal(const QString &path)
{
    return u"Unable to write to "_s + path;
}

// Mode 0555. The execute bits matter when this is applied to a folder: without them nobody could
// reach the files inside, and the test would fail for a different reason than the missing write
// permission.
constexpr QFileDevice::Permissions kReadOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther | QFileDevice::ExeOwner |
                                               QFileDevice::ExeGroup | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions kOpen =
    kReadOnly | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;

TEST(IniFile, readingWhatIsNotThereGivesTheDefault)
{
    test::TempDir dir;
    // A folder with the name of a settings file: the path exists but cannot be read as a file.
    QDir().mkpath(dir.file(u"folder.ini"_s));
    dir.write(u"empty.ini"_s, "");
    for (const QString &name :
         {u"none.ini"_s, u"none/config.ini"_s, u"folder.ini"_s, u"empty.ini"_s}) {
        const IniFile ini(dir.file(name));
        EXPECT_EQ(ini.ReadString(u"MAIN"_s, u"URL"_s, u"fallback"_s), u"fallback"_s)
            << name.toStdString();
    }
}

TEST(IniFile, cutsAValueTo2047Characters)
{
    test::TempDir dir;
    // 3000 characters, well over the limit.
    const QString value = u"0123456789"_s.repeated(300);
    // U+1F525 is two UTF-16 units; its first one would fall on unit 2047.
    const QString pair = u"\U0001F525"_s;
    // The first 2046 units are plain digits and the pair takes units 2047 and 2048. A cut at 2047
    // would leave half a character, so the expected result is one unit shorter than for URL.
    const QString split = value.first(2046) + pair + u"tail"_s;
    // With a byte-order mark, so that Windows too reads it as UTF-8.
    const QString path = dir.write(u"config.ini"_s, "\xef\xbb\xbf[MAIN]\r\nURL=" + value.toUtf8() +
                                                        "\r\nLog=" + split.toUtf8() + "\r\n");
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString(u"MAIN"_s, u"URL"_s, {}), value.first(2047));
    EXPECT_EQ(ini.ReadString(u"MAIN"_s, u"Log"_s, {}), value.first(2046));
}

TEST(IniFile, createsTheFileWhenItsFolderExists)
{
    test::TempDir dir;
    const QString path = dir.file(u"config.ini"_s);
    EXPECT_EQ(tryWrite(path, u"URL"_s, u"http://a/"_s), u"written"_s);
    // The second write must add to the file the first one made, and an empty value still gets its
    // own line.
    EXPECT_EQ(tryWrite(path, u"Log"_s, u""_s), u"written"_s);
    EXPECT_EQ(dir.read(u"config.ini"_s), QByteArray("[MAIN]\r\nURL=http://a/\r\nLog=\r\n"));
    // Hidden files are listed too, so a temporary file left behind by a write would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"config.ini"_s});

    // A missing folder is not created on the way; the write is refused, as it is when the path
    // names a folder.
    const QString nowhere = dir.file(u"none/config.ini"_s);
    EXPECT_EQ(tryWrite(nowhere, u"URL"_s, u"x"_s), refusal(nowhere));
    const QString folder = dir.path();
    EXPECT_EQ(tryWrite(folder, u"URL"_s, u"x"_s), refusal(folder));
}

TEST(IniFile, aReadOnlyFileRaisesAndKeepsItsContent)
{
    test::TempDir dir;
    const QByteArray before = "[MAIN]\r\nURL=http://a/\r\n";
    const QString path = dir.write(u"config.ini"_s, before);
    QFile::setPermissions(path, kReadOnly);
    // In this process too: the refusal must hold for an administrator.
    EXPECT_EQ(tryWrite(path, u"URL"_s, u"http://b/"_s), refusal(path));
#ifndef Q_OS_WIN
    // Again without privileges, where the system itself also denies writing to the file.
    EXPECT_EQ(runUnprivileged([&] { return tryWrite(path, u"URL"_s, u"http://b/"_s); }),
              refusal(path));
#endif
    EXPECT_EQ(dir.read(u"config.ini"_s), before);
}

#ifndef Q_OS_WIN

TEST(IniFile, aReadOnlyFolderRaisesAndKeepsTheFile)
{
    test::TempDir dir;
    const QByteArray before = "[MAIN]\r\nURL=http://a/\r\n";
    const QString path = dir.write(u"settings/config.ini"_s, before);
    // The child runs without the test's privileges and must be able to pass through the outer
    // folder and write the file. That leaves the inner folder's mode as the one obstacle.
    QFile::setPermissions(dir.path(), kOpen);
    QFile::setPermissions(path, kOpen);
    // Has to come after the file is in place, since nothing can be created in the folder from here
    // on.
    QFile::setPermissions(dir.file(u"settings"_s), kReadOnly);

    EXPECT_EQ(runUnprivileged([&] { return tryWrite(path, u"URL"_s, u"http://b/"_s); }),
              refusal(path));
    // Gives the folder its write permission back, without which its entries could not be removed
    // later.
    QFile::setPermissions(dir.file(u"settings"_s), kOpen);
    EXPECT_EQ(dir.read(u"settings/config.ini"_s), before);
    EXPECT_EQ(QDir(dir.file(u"settings"_s)).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"config.ini"_s});
}

TEST(IniFile, aFileThatCannotBeReadIsNotReplaced)
{
    test::TempDir dir;
    const QByteArray before = "[MAIN]\r\nURL=http://a/\r\nLog=/srv/gas/\r\n";
    const QString path = dir.write(u"config.ini"_s, before);
    QFile::setPermissions(dir.path(), kOpen);
    // Mode 0222: writing is allowed, reading is not. Taking the unreadable file for an empty one
    // would let the write succeed and lose the Log entry.
    QFile::setPermissions(path, QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                                    QFileDevice::WriteOther);

    // Both outcomes are joined with a blank because the child returns one string: reading gives
    // the default, writing the refusal.
    EXPECT_EQ(runUnprivileged([&] {
                  return IniFile(path).ReadString(u"MAIN"_s, u"Log"_s, u"fallback"_s) + u' ' +
                         tryWrite(path, u"URL"_s, u"http://b/"_s);
              }),
              u"fallback "_s + refusal(path));
    // The content can be compared only once the file is readable again.
    QFile::setPermissions(path, kOpen);
    EXPECT_EQ(dir.read(u"config.ini"_s), before);
}
#endif

} // namespace
} // namespace vellmora
