/*
 * Checks how a history is read from and written to its CSV file. Small helpers turn both
 * directions into plain values: load returns the lines read, historyOf builds what is to be saved,
 * and failureOf turns a failure into text, which a child process can also hand back. The loading
 * tests settle what counts as a missing file and what must fail instead. The saving tests compare
 * bytes, and after a failed save they also look for changed or leftover files. Cases that depend
 * on permissions or a size limit run in a child process, so that the test program itself keeps its
 * rights.
 */
#include "HistoryFile.h"

#include "Exceptions.h"
#include "QtPrinters.h"
#include "SystemTexts.h"
#include "TempDir.h"
#include "ValueHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <typeinfo>

#ifndef Q_OS_WIN
#include "ChildProcess.h"
#include "FolderAccess.h"
#endif

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

#ifndef Q_OS_WIN
// Root passes over permission bits, so a test of refused access would not fail as expected when
// the suite runs as root. The child gives up those rights first.
const test::ChildOptions kUnprivileged{.unprivileged = true};
#endif

// Includes hidden entries and, through QDir::System, dangling links, so that a forgotten temporary
// file shows whatever its name. Sorting by name makes the lists comparable.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Starts from an empty history, so the result holds only what LoadCSV appended. A failure passes
// through to the caller.
QStringList load(const QString &path)
{
    ValueHistory history;
    LoadCSV(path, history);
    return history.lines();
}

// The message of the failure that work raised; "done" when it raised none.
QString failureOf(const std::function<void()> &work)
{
    // EInOutError is an Exception too, so its handler has to come first or the code would be lost.
    // With it the text reads like "5 File access denied", without it just the message.
    try {
        work();
    } catch (const EInOutError &error) {
        return QString::number(error.ErrorCode()) + u' ' + error.message();
    } catch (const Exception &error) {
        return error.message();
    }
    return u"done"_s;
}

// Lines go in one by one as given, empty ones included. An empty list gives an empty history
// without a header.
ValueHistory historyOf(const QStringList &lines)
{
    ValueHistory history;
    for (const QString &line : lines)
        history.append(line);
    return history;
}

// --- Loading -----------------------------------------------------------------

struct LoadCase
{
    // Serves as the test's name and as its printed form.
    const char *name;
    std::optional<QByteArray> bytes; // none: no file at the path
    QStringList lines;
};

void PrintTo(const LoadCase &c, std::ostream *out)
{
    *out << c.name;
}

class HistoryLoads : public testing::TestWithParam<LoadCase>
{};

TEST_P(HistoryLoads, appendsTheFileLinesOrTheHeaderForAMissingFile)
{
    test::TempDir dir;
    const QString path = dir.file(u"h.csv"_s);
    // A case without bytes leaves the path empty. An empty byte array is something else: it
    // creates a file of length zero.
    if (GetParam().bytes)
        dir.write(u"h.csv"_s, *GetParam().bytes);
    EXPECT_EQ(load(path), GetParam().lines);
    // Loading must not create the file, even where it supplies the header for a missing one.
    EXPECT_EQ(QFileInfo::exists(path), GetParam().bytes.has_value()) << "the file was created";
}

// Only a missing file brings the header; an empty one stays empty. An empty line in the middle is
// kept, and a last line without a line end still counts. UTF-8 and ANSI lines may stand in one
// file and give the same characters. A byte order mark stays in front of the first line as U+FEFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryLoads,
    testing::Values(
        LoadCase{"missingFileGivesTheHeader", std::nullopt, {u"Date;Value"_s}},
        LoadCase{"emptyFileGivesNoHeader", QByteArray(), {}},
        LoadCase{"lfLineEndsEmptyLineAndNoFinalLineEnd",
                 test::fixture(u"history/lf-empty-line-no-final-end.csv"_s),
                 {u"Date;Value"_s, u"2026-12-13;4711,25"_s, QString(), u"2026-12-14;4712,50"_s}},
        LoadCase{"utf8LinesAndAnsiLines",
                 test::fixture(u"history/utf8-and-ansi.csv"_s),
                 {u"Date;Value"_s, u"2026-12-13;4711,25"_s,
                  u"Z\u00e4hler getauscht 2026-12-14 \u20ac"_s, u"Z\u00e4hler \u20ac alt"_s}},
        LoadCase{"byteOrderMarkIsText",
                 test::fixture(u"history/bom.csv"_s),
                 {u"\ufeffDate;Value"_s, u"2026-12-13;4711,25"_s}}),
    [](const testing::TestParamInfo<LoadCase> &param) { return param.param.name; });

#ifdef Q_OS_WIN
// Another program that holds the history open for writing keeps it from being
// read (Windows' share modes), so the run cannot take it for missing and
// start it anew.
TEST(HistoryFile, loadFailsWithError32WhileAnotherProgramWritesTheFile)
{
    test::TempDir dir;
    const QString path = dir.write(u"h.csv"_s, "Date;Value\r\n2026-12-13;4711,25\r\n");
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::ReadWrite));
    // The first 32 is the error code that failureOf puts in front, the rest is the message.
    EXPECT_EQ(failureOf([&] { load(path); }), u"32 I/O error 32"_s);
    writer.close();
    // Once the other program has closed the file, the same path loads normally, so the failure
    // came from the sharing alone.
    EXPECT_EQ(load(path), (QStringList{u"Date;Value"_s, u"2026-12-13;4711,25"_s}));
}
#else
// Symbolic links, permission bits and the children that give up root's
// rights are POSIX's.
TEST(HistoryFile, loadTakesAFolderOrADanglingLinkForAMissingFile)
{
    test::TempDir dir;
    QDir().mkpath(dir.file(u"folder.csv"_s));
    EXPECT_EQ(load(dir.file(u"folder.csv"_s)), QStringList{u"Date;Value"_s});
    ASSERT_TRUE(QFile::link(dir.file(u"nowhere.csv"_s), dir.file(u"dangling.csv"_s)));
    EXPECT_EQ(load(dir.file(u"dangling.csv"_s)), QStringList{u"Date;Value"_s});
    // An empty path counts as missing as well and gives the header.
    EXPECT_EQ(load(QString()), QStringList{u"Date;Value"_s});
}

// The counterpart to the dangling link: with a target that exists, its lines are read and not the
// header.
TEST(HistoryFile, loadReadsTheFileBehindALink)
{
    test::TempDir dir;
    const QString target = dir.write(u"real/h.csv"_s, "Date;Value\r\n2026-12-13;1,00\r\n");
    ASSERT_TRUE(QFile::link(target, dir.file(u"link.csv"_s)));
    EXPECT_EQ(load(dir.file(u"link.csv"_s)), (QStringList{u"Date;Value"_s, u"2026-12-13;1,00"_s}));
}

// Taking an unreadable history for a missing one would start it anew and
// overwrite it at the end of the run.
TEST(HistoryFile, loadFailsOnAnUnreadableFileAlsoBehindALink)
{
    test::TempDir dir;
    test::setFolderAccess(dir.path(), false);
    const QString target = dir.write(u"h.csv"_s, "Date;Value\r\n");
    // Takes every permission from the file while the folder may still be entered, so the child
    // finds the file but cannot open it.
    QFile::setPermissions(target, {});
    ASSERT_TRUE(QFile::link(target, dir.file(u"link.csv"_s)));
    // The link gets its own round because it must be followed to notice that its target exists but
    // is unreadable.
    for (const QString &path : {target, dir.file(u"link.csv"_s)}) {
        const QString outcome =
            test::runInChild([&] { return failureOf([&] { load(path); }); }, kUnprivileged);
        EXPECT_EQ(outcome, u"5 File access denied"_s) << path.toStdString();
    }
    // Entries can be deleted only from a folder that is writable, so this comes before the folder
    // is cleared away.
    test::setFolderAccess(dir.path(), true);
}
#endif

TEST(HistoryFile, loadStopsAtTheCapacityKeepingTheLinesSoFar)
{
    test::TempDir dir;
    // 1000 lines of 70 characters: 71 with the line end, so 923 fit.
    QByteArray bytes;
    // The file has two characters at each line end, the history counts one. 923 * 71 = 65533
    // characters still fit, and one more line would make 65604.
    for (int i = 0; i < 1000; ++i)
        bytes += QByteArray(70, 'x') + "\r\n";
    const QString path = dir.write(u"big.csv"_s, bytes);

    ValueHistory history;
    try {
        LoadCSV(path, history);
        ADD_FAILURE() << "no failure";
    } catch (const EOutOfResources &error) {
        EXPECT_EQ(error.message(), u"RichEdit line insertion error"_s);
    }
    // The history is passed by reference and outlives the failure, so the lines appended before it
    // remain and the one that did not fit is absent as a whole.
    EXPECT_EQ(history.lines().size(), 923);
}

// --- Saving ------------------------------------------------------------------

TEST(HistoryFile, saveWritesUtf8WithCrLfAfterEveryLine)
{
    test::TempDir dir;
    const QString path = dir.file(u"h.csv"_s);
    // The empty line in the middle must come out as a bare CR LF, and the last line must get its
    // line end too.
    SaveCSV(path, historyOf({u"Date;Value"_s, QString(), u"2026-12-14;4711,25 Z\u00e4hler"_s}));
    EXPECT_EQ(dir.read(u"h.csv"_s),
              QByteArray("Date;Value\r\n\r\n2026-12-14;4711,25 Z\xc3\xa4hler\r\n"));

    // Saving an empty history over a full file empties the file. It neither deletes it nor writes
    // a header.
    SaveCSV(path, ValueHistory());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(dir.read(u"h.csv"_s), QByteArray());
    EXPECT_EQ(folderEntries(dir.path()), QStringList{u"h.csv"_s});
}

TEST(HistoryFile, savedHistoryLoadsAndSavesBackByteForByte)
{
    test::TempDir dir;
    // The fixture without a final line end comes last, which is why the text added below starts
    // with a line end. The byte order mark thus lands in the middle of the file.
    QByteArray oddBytes = test::fixture(u"history/utf8-and-ansi.csv"_s) +
                          test::fixture(u"history/bom.csv"_s) +
                          test::fixture(u"history/lf-empty-line-no-final-end.csv"_s);
    // The _ba literal knows its length. As a plain C string the text would end at the NUL
    // character.
    oddBytes += "\nNUL \0 inside\r\n\xf0\x9f\x94\xa5 \xe6\xb0\x97 \xc3\x83\xc2\xa4\r\n"_ba;
    const QString original = dir.write(u"original.csv"_s, oddBytes);

    // The first save may still change encodings and line ends, so the original is no yardstick.
    // From then on loading and saving must reproduce the file exactly.
    const QString first = dir.file(u"first.csv"_s);
    SaveCSV(first, historyOf(load(original)));
    const QString second = dir.file(u"second.csv"_s);
    SaveCSV(second, historyOf(load(first)));
    EXPECT_EQ(dir.read(u"second.csv"_s), dir.read(u"first.csv"_s));
    // Only the ANSI lines and the line ends changed on the first save.
    EXPECT_TRUE(dir.read(u"first.csv"_s).contains("Z\xc3\xa4hler \xe2\x82\xac alt\r\n"));
    EXPECT_TRUE(dir.read(u"first.csv"_s).contains("\r\n\r\n2026-12-14;4712,50\r\n"));
}

TEST(HistoryFile, saveTakesANameOf250Bytes)
{
    test::TempDir dir;
    // 246 letters and the 4 characters of ".csv". Common file systems allow 255 bytes for a name,
    // so a temporary name made by adding more than 5 bytes to this one would be refused.
    const QString name = QString(246, u'h') + u".csv"_s;
    ASSERT_EQ(QFile::encodeName(name).size(), 250);
    dir.write(name, "old\r\n");
    // Relative, so that the path keeps within its 259 characters.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // failureOf catches the failure, so the working folder is set back below even when the save
    // goes wrong.
    const QString outcome = failureOf([&] {
        SaveCSV(name, historyOf({u"Date;Value"_s, u"2026-12-14;4711,25"_s}));
    });
    QDir::setCurrent(previous);

    EXPECT_EQ(outcome, u"done"_s);
    EXPECT_EQ(dir.read(name), QByteArray("Date;Value\r\n2026-12-14;4711,25\r\n"));
    EXPECT_EQ(folderEntries(dir.path()), QStringList{name});
}

#ifndef Q_OS_WIN
// Replacing the file at the link's own path would turn the link into a plain file and leave the
// target old. Both are checked.
TEST(HistoryFile, saveThroughALinkReplacesTheFileItLeadsTo)
{
    test::TempDir dir;
    const QString target = dir.write(u"real/h.csv"_s, "old\r\n");
    const QString link = dir.file(u"link.csv"_s);
    ASSERT_TRUE(QFile::link(target, link));
    SaveCSV(link, historyOf({u"new"_s}));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(dir.read(u"real/h.csv"_s), QByteArray("new\r\n"));
    // Looks in the target's folder and not in the link's, so a temporary file left beside the real
    // history would be noticed.
    EXPECT_EQ(folderEntries(dir.file(u"real"_s)), QStringList{u"h.csv"_s});
}
#endif

struct SaveFailure
{
    const char *name;
    QString path; // "%1" stands for the test folder, with its final "/"
    // A pointer, because a type_info cannot be copied. It names the exact class thrown, not a base
    // class.
    const std::type_info *type;
    QString message; // "%1" as above
};

void PrintTo(const SaveFailure &c, std::ostream *out)
{
    *out << c.name;
}

class HistorySaveFailures : public testing::TestWithParam<SaveFailure>
{};

TEST_P(HistorySaveFailures, refuseThePathAndLeaveEveryFileAsItWas)
{
    test::TempDir dir;
    // The files and the folder made here are the obstacles that the cases name: a file where a
    // folder should be, a read-only history and a folder at the path itself.
    dir.write(u"file.txt"_s, "a file");
    const QString readOnly = dir.write(u"ro.csv"_s, "Date;Value\r\n");
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    QDir().mkpath(dir.file(u"folder.csv"_s));
    // Taken after the setup, so that afterwards a new entry shows as well as a missing one.
    const QStringList entriesBefore = folderEntries(dir.path());

    // Works on a copy, since replace changes the string in place and the parameter is const.
    const QString path =
        QDir::toNativeSeparators(QString(GetParam().path).replace(u"%1"_s, dir.path()));
    try {
        SaveCSV(path, historyOf({u"Date;Value"_s, u"2026-12-14;1,00"_s}));
        ADD_FAILURE() << "no failure";
    } catch (const Exception &error) {
        // Caught by reference, so typeid gives the class that was really thrown. A handler for the
        // base class alone would accept any of them.
        EXPECT_EQ(typeid(error).name(), GetParam().type->name());
        EXPECT_EQ(error.message(), QString(GetParam().message).replace(u"%1"_s, dir.path()));
    }
    EXPECT_EQ(folderEntries(dir.path()), entriesBefore);
    EXPECT_EQ(dir.read(u"ro.csv"_s), QByteArray("Date;Value\r\n"));
    EXPECT_EQ(dir.read(u"file.txt"_s), QByteArray("a file"));
}

// Objects that typeid refers to live until the program ends, so these pointers stay valid for the
// cases below.
const std::type_info *const kTooLong = &typeid(EPathTooLongException);
const std::type_info *const kNotSupported = &typeid(ENotSupportedException);
const std::type_info *const kArgument = &typeid(EArgumentException);
const std::type_info *const kNoFolder = &typeid(EDirectoryNotFoundException);
const std::type_info *const kInOut = &typeid(EInOutError);

const QString kTooLongText = u"The specified path is too long"_s;
const QString kFormatText = u"The path format is not supported"_s;
const QString kInvalidText = u"Invalid characters in path"_s;
const QString kNoFolderText = u"The specified path was not found"_s;

// The cases also fix the order of the checks: length, colon, forbidden characters, folder, and
// last the file itself. "/" with 259 letters makes 260 characters and is too long, while "/none/"
// with 253 makes 259 and gets as far as the missing folder. A colon passes only as the second
// character after a letter: "C:<h.csv" fails at the "<", but "1:h.csv" already at its colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistorySaveFailures,
    testing::Values(
        SaveFailure{"length260", u"/"_s + QString(259, u'a'), kTooLong, kTooLongText},
        SaveFailure{"length259PassesTheLengthTest", u"/none/"_s + QString(253, u'a'), kNoFolder,
                    kNoFolderText},
        SaveFailure{"lengthTestedFirst", u"a:<"_s + QString(300, u'a'), kTooLong, kTooLongText},
        SaveFailure{"colonInName", u"%1a:b.csv"_s, kNotSupported, kFormatText},
        SaveFailure{"colonTestedBeforeCharacters", u"%1a:<.csv"_s, kNotSupported, kFormatText},
        SaveFailure{"colonAfterADigit", u"1:h.csv"_s, kNotSupported, kFormatText},
        SaveFailure{"secondColonAfterADriveLetter", u"C:a:b.csv"_s, kNotSupported, kFormatText},
        SaveFailure{"driveLetterColonPasses", u"C:<h.csv"_s, kArgument, kInvalidText},
        SaveFailure{"empty", QString(), kArgument, kInvalidText},
        SaveFailure{"blank", u"   "_s, kArgument, kInvalidText},
        SaveFailure{"tab", u"%1a\tb.csv"_s, kArgument, kInvalidText},
        SaveFailure{"quote", u"%1a\"b.csv"_s, kArgument, kInvalidText},
        SaveFailure{"lessThan", u"%1a<b.csv"_s, kArgument, kInvalidText},
        SaveFailure{"greaterThan", u"%1a>b.csv"_s, kArgument, kInvalidText},
        SaveFailure{"bar", u"%1a|b.csv"_s, kArgument, kInvalidText},
        SaveFailure{"charactersTestedBeforeFolder", u"%1none/a|b.csv"_s, kArgument, kInvalidText},
        SaveFailure{"missingFolderIsNotCreated", u"%1none/h.csv"_s, kNoFolder, kNoFolderText},
        SaveFailure{"fileInPlaceOfFolder", u"%1file.txt/h.csv"_s, kNoFolder, kNoFolderText},
        SaveFailure{"folderAtThePath", u"%1folder.csv"_s, kInOut,
                    u"Cannot create file \"%1folder.csv\". "_s +
                        test::inTheWayText(test::InTheWay::Folder)},
        SaveFailure{"readOnlyFile", u"%1ro.csv"_s, kInOut,
                    u"Cannot create file \"%1ro.csv\". "_s +
                        test::inTheWayText(test::InTheWay::ReadOnlyFile)}),
    [](const testing::TestParamInfo<SaveFailure> &param) { return param.param.name; });

TEST(HistoryFile, saveNamesTheAbsolutePathOfARelativeOne)
{
    test::TempDir dir;
    QDir().mkpath(dir.file(u"folder.csv"_s));
    QDir().mkpath(dir.file(u"sub"_s));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    try {
        // The history is empty because its lines do not matter here: the folder at the path stops
        // the save. The message must show the path without "./" and "sub/..", starting from the
        // test folder.
        SaveCSV(u"./sub/../folder.csv"_s, historyOf({}));
        ADD_FAILURE() << "no failure";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.message(), u"Cannot create file \""_s + dir.path() + u"folder.csv\". "_s +
                                       test::inTheWayText(test::InTheWay::Folder));
    }
    // Reached in both outcomes, as ADD_FAILURE records the failure without leaving the test.
    QDir::setCurrent(previous);
}

#ifndef Q_OS_WIN
TEST(HistoryFile, failedSaveInAReadOnlyFolderLeavesTheOldFileAndNoTemporaryFile)
{
    test::TempDir dir;
    const QString path = dir.write(u"h.csv"_s, "Date;Value\r\n2026-12-13;4711,25\r\n");
    // The file itself is writable for everyone, so only the folder, where no new file can be
    // created, is left as the reason for the failure.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther);
    test::setFolderAccess(dir.path(), false);

    const ValueHistory history = historyOf({u"Date;Value"_s, u"2026-12-13;4711,25"_s, u"new"_s});
    const QString outcome =
        test::runInChild([&] { return failureOf([&] { SaveCSV(path, history); }); }, kUnprivileged);
    // Set back before the checks, so the folder is writable again whatever they find.
    test::setFolderAccess(dir.path(), true);

    // 13 is the system's code for a refused access, put in front by failureOf. The message names
    // the history's path and not that of a temporary file.
    EXPECT_EQ(outcome, u"13 Cannot create file \""_s + path + u"\". Permission denied"_s);
    EXPECT_EQ(dir.read(u"h.csv"_s), QByteArray("Date;Value\r\n2026-12-13;4711,25\r\n"));
    EXPECT_EQ(folderEntries(dir.path()), QStringList{u"h.csv"_s});
}

TEST(HistoryFile, failedSaveOnAFullDiskLeavesTheOldFileAndNoTemporaryFile)
{
    test::TempDir dir;
    const QByteArray old = "Date;Value\r\n2026-12-13;4711,25\r\n";
    const QString path = dir.write(u"h.csv"_s, old);
    QStringList lines{u"Date;Value"_s};
    // The day is padded to two digits with a zero, so day 1 gives "2026-11-01;4711,25".
    for (int day = 1; day <= 28; ++day)
        lines += u"2026-11-%1;4711,25"_s.arg(day, 2, 10, QLatin1Char('0'));

    // The disk takes 100 bytes of the new text's 560.
    const ValueHistory history = historyOf(lines);
    // The size limit holds for the child alone. The write breaks off partway through, which shows
    // that a half-written text never takes the old file's place.
    const QString outcome = test::runInChild(
        [&] { return failureOf([&] { SaveCSV(path, history); }); }, {.maxFileSize = 100});

    EXPECT_EQ(outcome, u"27 Cannot create file \""_s + path + u"\". File too large"_s);
    EXPECT_EQ(dir.read(u"h.csv"_s), old);
    // The part written before the limit must be gone as well, not just kept out of the history's
    // name.
    EXPECT_EQ(folderEntries(dir.path()), QStringList{u"h.csv"_s});
}
#endif

} // namespace
} // namespace vellmora
