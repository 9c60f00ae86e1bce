/*
 * Runs LineReader over files made in a temporary folder and compares the lines it hands out, then
 * checks the code and message of the EInOutError a failure raises. readAll drives the reader to
 * its end, both for the content tests and to provoke failures on real paths. The two tables of
 * system codes go another way: a platform function turns the system's code into the reported one,
 * and reported() raises and catches the exception for it.
 */
#include "LineReader.h"

#include "Exceptions.h"
#include "Files.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QDir>
#include <QStringList>
#include <cerrno>
#include <gtest/gtest.h>

namespace vellmora {
namespace {

// Reads until readLine answers false. An exception from the constructor or from readLine passes
// through to the caller, and the lines gathered so far are lost with it.
QStringList readAll(const QString &path)
{
    LineReader reader(path);
    QStringList lines;
    QString line;
    while (reader.readLine(line))
        lines.append(line);
    return lines;
}

// Windows reads every line in its ANSI code page (1252 here), so UTF-8's two
// bytes of "ä", or three of a byte-order mark, are as many characters there;
// elsewhere valid UTF-8 is UTF-8.
#ifdef Q_OS_WIN
const QString kUtf8Zaehler = QStringLiteral("Z\u00c3\u00a4hler");
const QString kUtf8BomThenA = QStringLiteral("\u00ef\u00bb\u00bfa");
#else
const QString kUtf8Zaehler = QStringLiteral("Z\u00e4hler");
const QString kUtf8BomThenA = QStringLiteral("\ufeffa");
#endif

struct LinesCase
{
    const char *name;
    // A plain literal turned into a QByteArray ends at its first NUL, so the row with a NUL states
    // its length: 4 for "a", NUL, "b" and LF.
    QByteArray bytes;
    QStringList lines;

    friend void PrintTo(const LinesCase &c, std::ostream *out) { *out << c.name; }
};

class LineReaderLines : public testing::TestWithParam<LinesCase>
{};

TEST_P(LineReaderLines, splitsBytesIntoLines)
{
    test::TempDir dir;
    const QString path = dir.write(QStringLiteral("f.txt"), GetParam().bytes);
    EXPECT_EQ(readAll(path), GetParam().lines);
}

using namespace Qt::Literals::StringLiterals;

// LF ends a line and a CR is dropped wherever it stands. Ctrl-Z depends on its place: at the start
// of a line it ends the file, inside a line it ends just that line. So "x", Ctrl-Z, LF, Ctrl-Z,
// "y" gives "x" and an empty line: the first Ctrl-Z ends "x", the LF ends the empty line, and the
// second Ctrl-Z stands at a line start. Literals are split after \x1a because the hex escape would
// swallow a following "a" or "b" as a further digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderLines,
    testing::Values(LinesCase{"empty", "", {}}, LinesCase{"crlf", "a\r\nb\r\n", {u"a"_s, u"b"_s}},
                    LinesCase{"lf", "a\nb\n", {u"a"_s, u"b"_s}},
                    LinesCase{"noFinalLineEnd", "a\nb", {u"a"_s, u"b"_s}},
                    LinesCase{"emptyLines", "\n\r\n\n", {u""_s, u""_s, u""_s}},
                    LinesCase{"loneCrDropped", "a\rb\r\nc\r", {u"ab"_s, u"c"_s}},
                    LinesCase{"crCrLf", "a\r\r\nb", {u"a"_s, u"b"_s}},
                    LinesCase{"ctrlZAtStart",
                              "\x1a"
                              "a\nb\n",
                              {}},
                    LinesCase{"ctrlZAfterLineEnd",
                              "a\n\x1a"
                              "b\nc\n",
                              {u"a"_s}},
                    LinesCase{"ctrlZInsideLine",
                              "ab\x1a"
                              "cd\nef\n",
                              {u"ab"_s, u"cd"_s, u"ef"_s}},
                    LinesCase{"ctrlZInsideLineAtEnd", "ab\x1a", {u"ab"_s}},
                    LinesCase{"ctrlZInsideTwoLines",
                              "ab\x1a"
                              "cd\x1a"
                              "ef\n",
                              {u"ab"_s, u"cd"_s, u"ef"_s}},
                    LinesCase{"ctrlZEndsLineThenFile", "x\x1a\n\x1ay\n", {u"x"_s, u""_s}},
                    LinesCase{"crBeforeCtrlZ",
                              "a\r\x1a"
                              "b",
                              {u"a"_s, u"b"_s}},
                    LinesCase{"crsBeforeLf", "a\r\r\r\nb", {u"a"_s, u"b"_s}},
                    LinesCase{"bomKept",
                              "\xef\xbb\xbf"
                              "a\n",
                              {kUtf8BomThenA}},
                    LinesCase{"utf8", "Z\xc3\xa4hler\n", {kUtf8Zaehler}},
                    LinesCase{"notUtf8IsCp1252", "Z\xe4hler \x80\n", {u"Z\u00e4hler \u20ac"_s}},
                    LinesCase{"nulKept", QByteArray("a\0b\n", 4), {QString(u"a\0b"_s)}}),
    [](const testing::TestParamInfo<LinesCase> &param) { return param.param.name; });

// A line longer than a block must come back in one piece, and a CR LF split between two blocks
// must still count as one line end.
TEST(LineReader, readsLinesLongerThanItsBlockAndCrLfAcrossBlocks)
{
    test::TempDir dir;
    QByteArray bytes;
    const QByteArray longLine(200'000, 'x');
    bytes += longLine + "\r\n";
    // Put a CR LF right on the first block boundary of the next line.
    const QByteArray filler(64 * 1024 - bytes.size() % (64 * 1024) - 1, 'y');
    // The first line with its CR LF takes 200002 bytes, 3394 past a multiple of 65536, so the
    // filler is 65536 - 3394 - 1 = 62141 bytes long. That puts the CR at offset 262143, the last
    // byte of the fourth 64 KiB block, and the LF at the start of the fifth.
    bytes += filler + "\r\nlast";
    const QString path = dir.write(QStringLiteral("long.txt"), bytes);

    const QStringList lines = readAll(path);
    // Stops the test on a wrong count, since the indexes below would run past a shorter list.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QString::fromLatin1(longLine));
    EXPECT_EQ(lines[1], QString::fromLatin1(filler));
    EXPECT_EQ(lines[2], QStringLiteral("last"));
}

TEST(LineReader, findsCtrlZBeyondItsFirstBlock)
{
    test::TempDir dir;
    // With 65536 bytes to a block, the first Ctrl-Z at offset 70000 and the second at 73002 both
    // lie in the second block. The first splits the line in two, and the second hides "gone".
    const QByteArray first(70'000, 'x');
    const QByteArray second(3'000, 'y');
    // A Ctrl-Z inside a line in the second block, then one after a line end.
    const QString path = dir.write(QStringLiteral("ctrlz.txt"), first + "\x1a" + second +
                                                                    "\n\x1a"
                                                                    "gone\n");

    const QStringList lines = readAll(path);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::fromLatin1(first));
    EXPECT_EQ(lines[1], QString::fromLatin1(second));
}

TEST(LineReader, reportsFailuresWithCodeAndMessage)
{
    test::TempDir dir;
    const QString missingFile = dir.file(QStringLiteral("missing.txt"));
    const QString missingFolder = dir.file(QStringLiteral("nofolder/missing.txt"));
    // Adds 260 letters to the last name of the path, past the 255 bytes common file systems allow
    // for a name. The open then fails for the length, which is reported with code 3 like a missing
    // folder.
    const QString longPath = dir.path() + QString(260, u'a');
    // Something does exist under this name, so the expected code is 5 and neither 2 nor 3.
    QDir().mkpath(dir.file(QStringLiteral("folder")));
    const QString folder = dir.file(QStringLiteral("folder"));

    const struct
    {
        QString path;
        int code;
        QString message;
    } cases[] = {
        {missingFile, 2, QStringLiteral("The specified file was not found")},
        {missingFolder, 3, QStringLiteral("Invalid file name - ") + missingFolder},
        {longPath, 3, QStringLiteral("Invalid file name - ") + longPath},
        {folder, 5, QStringLiteral("File access denied")},
    };
    for (const auto &c : cases) {
        // All rows share the same checks, so the path is added to the output to tell which row
        // failed.
        SCOPED_TRACE(c.path.toStdString());
        try {
            readAll(c.path);
            // Reached when reading threw nothing; without it such a row would pass unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const EInOutError &error) {
            EXPECT_EQ(error.ErrorCode(), c.code);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

struct Reported
{
    int code = 0;
    QString message;
};

// Turns the exception into a plain value, so the table loops below can compare code and message
// without a try block of their own.
Reported reported(int code, const QString &path)
{
    try {
        raiseInOutError(code, path);
    } catch (const EInOutError &error) {
        return {error.ErrorCode(), error.message()};
    }
}

// In this table only 206 changes on its way: it becomes 3 and so gets the "Invalid file name" text
// with the path. The others keep their number, and those above 5 have no wording of their own, so
// the number itself appears in the text.
TEST(LineReader, reportsWindowsOwnErrorCodes)
{
    const QString path = QStringLiteral("C:\\Users\\a\\h.csv");
    const QString invalid = QStringLiteral("Invalid file name - ") + path;
    const struct
    {
        unsigned long windowsCode;
        int code;
        QString message;
    } cases[] = {
        {2, 2, QStringLiteral("The specified file was not found")},
        {3, 3, invalid},
        {4, 4, QStringLiteral("Too many open files")},
        {5, 5, QStringLiteral("File access denied")},
        {32, 32, QStringLiteral("I/O error 32")},    // in use: open for writing elsewhere
        {33, 33, QStringLiteral("I/O error 33")},    // a part of it locked
        {123, 123, QStringLiteral("I/O error 123")}, // a character a name cannot have
        {206, 3, invalid},                           // a name or the path too long
        {1392, 1392, QStringLiteral("I/O error 1392")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.windowsCode);
        const Reported error = reported(platform::windowsFileErrorCode(c.windowsCode), path);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
    }
}

// ENOENT alone does not tell whether the file or its folder is missing, so fileErrorCode takes the
// path as well: the same errno gives 2 for missing.txt and 3 for nofolder/missing.txt.
TEST(LineReader, reportsTheCLibrarysErrorsInWindowsCodes)
{
    test::TempDir dir;
    const QString missingFile = dir.file(QStringLiteral("missing.txt"));
    const QString missingFolder = dir.file(QStringLiteral("nofolder/missing.txt"));
    // EBUSY comes out unchanged, so its row builds the expected code and text from the constant,
    // whose number belongs to the platform.
    const struct
    {
        int errnoValue;
        QString path;
        int code;
        QString message;
    } cases[] = {
        {ENOENT, missingFile, 2, QStringLiteral("The specified file was not found")},
        {ENOENT, missingFolder, 3, QStringLiteral("Invalid file name - ") + missingFolder},
        {ENOTDIR, missingFile, 3, QStringLiteral("Invalid file name - ") + missingFile},
        {ENAMETOOLONG, missingFile, 3, QStringLiteral("Invalid file name - ") + missingFile},
        {EMFILE, missingFile, 4, QStringLiteral("Too many open files")},
        {ENFILE, missingFile, 4, QStringLiteral("Too many open files")},
        {EACCES, missingFile, 5, QStringLiteral("File access denied")},
        {EISDIR, missingFile, 5, QStringLiteral("File access denied")},
        {EIO, missingFile, 30, QStringLiteral("I/O error 30")},
        {EBUSY, missingFile, EBUSY, QStringLiteral("I/O error %1").arg(EBUSY)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.errnoValue);
        // The errno is handed in as a value, so running out of file handles or a failing disk need
        // not be brought about.
        const Reported error = reported(platform::fileErrorCode(c.errnoValue, c.path), c.path);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
    }
}

} // namespace
} // namespace vellmora
