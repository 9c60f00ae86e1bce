/*
 * Pins down how IniDocument reads and changes INI text held in memory; no test here touches a
 * disk. Two tables drive the tests: a read case parses bytes and looks up one key, and a write
 * case sets one key under MAIN, compares the whole output byte for byte, then parses the expected
 * bytes again to see what a later reader gets. Expected bytes are written out in full, so a change
 * to blanks, line ends, encoding or neighbouring entries fails a case. Two single tests at the end
 * cover characters beyond Latin and line breaks inside a value.
 */
#include "IniDocument.h"

#include "QtPrinters.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <optional>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// Encodes text as little-endian UTF-16 behind the mark FF FE, whatever the byte order of the
// machine running the test. A character outside the 16-bit range is already two QChars in the
// string, so the loop writes it as its surrogate pair.
QByteArray utf16(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        char unit[2];
        qToLittleEndian<quint16>(c.unicode(), unit);
        // The length must be given: '[' becomes 5B 00, and an append that takes a C string would
        // stop at the zero byte.
        bytes.append(unit, 2);
    }
    return bytes;
}

struct ReadCase
{
    const char *name;
    QByteArray file;
    QString section;
    QString ident;
    // nullopt stands for a key that is not found, while a key with nothing after its equals sign
    // gives an empty string; emptyValue and missingKey keep the two apart.
    std::optional<QString> value;

    // GoogleTest finds this through the argument's type and prints the name instead of a dump of
    // the struct's bytes.
    friend void PrintTo(const ReadCase &c, std::ostream *out) { *out << c.name; }
};

class IniDocumentRead : public testing::TestWithParam<ReadCase>
{};

TEST_P(IniDocumentRead, findsTheValue)
{
    const ReadCase &c = GetParam();
    EXPECT_EQ(IniDocument(c.file).value(c.section, c.ident), c.value);
}

// Blanks are trimmed before quotes are looked at, and one matching pair is removed: \"\"x\"\"
// gives \"x\", while a lone quote or a mixed pair stays. Blanks inside the quotes survive. The
// first match wins at both levels: a second [MAIN] is not searched even when the first lacks the
// key. A key splits from its value at the first equals sign, so URL=a=b gives a=b. The names
// become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniDocumentRead,
    testing::Values(
        ReadCase{"plain", "[MAIN]\r\nURL=http://a/\r\n", u"MAIN"_s, u"URL"_s, u"http://a/"_s},
        ReadCase{"anyLetterCase", "[Main]\r\nurl=x\r\n", u"MAIN"_s, u"URL"_s, u"x"_s},
        ReadCase{"blanksAround", "  [ MAIN ]  \n \tURL \t= \t x y \t\r\n", u"MAIN"_s, u"URL"_s,
                 u"x y"_s},
        ReadCase{"doubleQuotes", "[MAIN]\nURL=\" x \"\n", u"MAIN"_s, u"URL"_s, u" x "_s},
        ReadCase{"singleQuotes", "[MAIN]\nURL='x'\n", u"MAIN"_s, u"URL"_s, u"x"_s},
        ReadCase{"onlyOnePairOfQuotes", "[MAIN]\nURL=\"\"x\"\"\n", u"MAIN"_s, u"URL"_s, u"\"x\""_s},
        ReadCase{"unmatchedQuotesKept", "[MAIN]\nURL=\"x'\n", u"MAIN"_s, u"URL"_s, u"\"x'"_s},
        ReadCase{"loneQuoteKept", "[MAIN]\nURL=\"\n", u"MAIN"_s, u"URL"_s, u"\""_s},
        ReadCase{"emptyValue", "[MAIN]\nURL=\n", u"MAIN"_s, u"URL"_s, u""_s},
        ReadCase{"equalsInValue", "[MAIN]\nURL=a=b\n", u"MAIN"_s, u"URL"_s, u"a=b"_s},
        ReadCase{"lastLineWithoutEnd", "[MAIN]\nURL=x", u"MAIN"_s, u"URL"_s, u"x"_s},
        ReadCase{"noFile", "", u"MAIN"_s, u"URL"_s, std::nullopt},
        ReadCase{"missingKey", "[MAIN]\nLog=x\n", u"MAIN"_s, u"URL"_s, std::nullopt},
        ReadCase{"keyInOtherSection", "[Other]\nURL=x\n[MAIN]\n", u"MAIN"_s, u"URL"_s,
                 std::nullopt},
        ReadCase{"keyBeforeAnySection", "URL=x\n[MAIN]\n", u"MAIN"_s, u"URL"_s, std::nullopt},
        ReadCase{"firstKeyCounts", "[MAIN]\nURL=a\nURL=b\n", u"MAIN"_s, u"URL"_s, u"a"_s},
        ReadCase{"firstSectionCounts", "[MAIN]\nLog=a\n[MAIN]\nURL=b\n", u"MAIN"_s, u"URL"_s,
                 std::nullopt},
        ReadCase{"commentIsNoKey", "[MAIN]\n;URL=a\n", u"MAIN"_s, u";URL"_s, std::nullopt},
        ReadCase{"lineWithoutEqualsIsNoKey", "[MAIN]\nURL\n", u"MAIN"_s, u"URL"_s, std::nullopt},
        ReadCase{"utf8ByteOrderMark", "\xEF\xBB\xBF[MAIN]\nLog=/home/j\xC3\xBCrgen/\n", u"MAIN"_s,
                 u"Log"_s, u"/home/j\u00fcrgen/"_s},
        ReadCase{"utf16", utf16(u"[MAIN]\r\nLog=/home/j\u00fcrgen/\r\n"_s), u"MAIN"_s, u"Log"_s,
                 u"/home/j\u00fcrgen/"_s}),
    [](const testing::TestParamInfo<ReadCase> &param) { return param.param.name; });

// The section is always MAIN, so a case gives just the key, the new value and the file's bytes
// before and after.
struct WriteCase
{
    const char *name;
    QByteArray before;
    QString ident;
    QString value;
    QByteArray after;
    std::optional<QString> readBack{}; // what reading answers when it is not value

    friend void PrintTo(const WriteCase &c, std::ostream *out) { *out << c.name; }
};

class IniDocumentWrite : public testing::TestWithParam<WriteCase>
{};

TEST_P(IniDocumentWrite, changesOnlyWhatItMust)
{
    const WriteCase &c = GetParam();
    IniDocument document(c.before);
    document.setValue(u"MAIN"_s, c.ident, c.value);
    EXPECT_EQ(document.toBytes(), c.after);
    // Parses the expected bytes in a new document, so the answer comes from the text alone and not
    // from anything the changed document remembers. Without a readBack the value must return
    // exactly as it was set.
    EXPECT_EQ(IniDocument(c.after).value(u"MAIN"_s, c.ident), c.readBack.value_or(c.value));
}

// A new entry goes below the section's last entry, not at its end, so a comment leading into the
// next section stays next to it. Added lines use the file's own line end, or CRLF when there is
// none to copy; an unfinished last line is closed first, so [Other]\\nURL=y gains \\n before
// [MAIN]. A replacement keeps the text up to the value and drops blanks after it, but a value that
// already reads the same leaves its line untouched. Bytes that are not valid UTF-8 pass through,
// and an odd last byte of a UTF-16 file stays last.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniDocumentWrite,
    testing::Values(
        WriteCase{"newFile", "", u"URL"_s, u"http://a/"_s, "[MAIN]\r\nURL=http://a/\r\n"},
        WriteCase{"replacedInPlace", "[main]\r\n url = old  \r\nLog=x\r\n", u"URL"_s, u"new"_s,
                  "[main]\r\n url = new\r\nLog=x\r\n"},
        WriteCase{"sameValueKeepsItsLine", "[MAIN]\r\nURL =  \"v\"  \r\n", u"URL"_s, u"v"_s,
                  "[MAIN]\r\nURL =  \"v\"  \r\n"},
        WriteCase{"emptyValue", "[MAIN]\r\nURL=old\r\n", u"URL"_s, u""_s, "[MAIN]\r\nURL=\r\n"},
        WriteCase{"keyAfterTheSectionsLastEntry",
                  "[MAIN]\r\nLog=x\r\n; about Other\r\n\r\n[Other]\r\nURL=y\r\n", u"URL"_s, u"v"_s,
                  "[MAIN]\r\nLog=x\r\nURL=v\r\n; about Other\r\n\r\n[Other]\r\nURL=y\r\n"},
        WriteCase{"keyIntoEmptySection", "[MAIN]\r\n[Other]\r\n", u"URL"_s, u"v"_s,
                  "[MAIN]\r\nURL=v\r\n[Other]\r\n"},
        WriteCase{"sectionAtTheEnd", "[Other]\r\nURL=y\r\n", u"URL"_s, u"v"_s,
                  "[Other]\r\nURL=y\r\n[MAIN]\r\nURL=v\r\n"},
        WriteCase{"lfLineEndsKept", "[Other]\nURL=y", u"URL"_s, u"v"_s,
                  "[Other]\nURL=y\n[MAIN]\nURL=v\n"},
        WriteCase{"lastLineWithoutEnd", "[MAIN]\r\nLog=x", u"URL"_s, u"v"_s,
                  "[MAIN]\r\nLog=x\r\nURL=v\r\n"},
        WriteCase{"foreignBytesKept", "X=\xFF\xFE\x80\r\n[MAIN]\r\nLog=\x81\r\n", u"URL"_s, u"v"_s,
                  "X=\xFF\xFE\x80\r\n[MAIN]\r\nLog=\x81\r\nURL=v\r\n"},
        // Written as given; reading trims the ends, as it does for any file.
        WriteCase{"blanksAtTheEndsAsGiven", "", u"URL"_s, u"http://a/log/ "_s,
                  "[MAIN]\r\nURL=http://a/log/ \r\n", u"http://a/log/"_s},
        WriteCase{"blanksAtBothEndsReplacedInPlace", "[MAIN]\r\nLog = old\r\n", u"Log"_s,
                  u" \t/srv/gas/ "_s, "[MAIN]\r\nLog =  \t/srv/gas/ \r\n", u"/srv/gas/"_s},
        WriteCase{"enclosingQuotesAsGiven", "", u"Log"_s, u"'x'"_s, "[MAIN]\r\nLog='x'\r\n",
                  u"x"_s},
        WriteCase{"lineBreakAtTheEndAsABlank", "", u"Log"_s, u"/srv/gas/\r\n"_s,
                  "[MAIN]\r\nLog=/srv/gas/  \r\n", u"/srv/gas/"_s},
        WriteCase{"quotedBlanksAsGiven", "", u"Log"_s, u"\" x \""_s, "[MAIN]\r\nLog=\" x \"\r\n",
                  u" x "_s},
        WriteCase{"innerQuotesAsTheyAre", "", u"Log"_s, u"a \"b\" c"_s,
                  "[MAIN]\r\nLog=a \"b\" c\r\n"},
        WriteCase{"utf8ByteOrderMarkKept", "\xEF\xBB\xBF[MAIN]\n", u"Log"_s, u"/j\u00fcrgen/"_s,
                  "\xEF\xBB\xBF[MAIN]\nLog=/j\xC3\xBCrgen/\n"},
        WriteCase{"utf16", utf16(u"; \u00fc\r\n[MAIN]\r\nLog=a\r\n"_s), u"Log"_s,
                  u"/j\u00fcrgen/"_s, utf16(u"; \u00fc\r\n[MAIN]\r\nLog=/j\u00fcrgen/\r\n"_s)},
        WriteCase{"utf16OddByteKeptAtTheEnd", utf16(u"[MAIN]\r\n"_s) + 'x', u"Log"_s, u"a"_s,
                  utf16(u"[MAIN]\r\nLog=a\r\n"_s) + 'x'}),
    [](const testing::TestParamInfo<WriteCase> &param) { return param.param.name; });

#ifndef Q_OS_WIN
// The fire sign U+1F525 takes two units in a QString but must come out as the single four-byte
// sequence F0 9F 94 A5; encoding each unit separately would give invalid UTF-8. The
// default-constructed document has no encoding or line end to follow, so this also shows UTF-8 and
// CRLF as the defaults.
TEST(IniDocument, writesAnyPathAUserCanTypeAsUtf8)
{
    IniDocument document;
    document.setValue(u"MAIN"_s, u"Log"_s, u"/home/\u0141ukasz/\u30ac\u30b9/\U0001F525/"_s);
    EXPECT_EQ(document.toBytes(), QByteArray("[MAIN]\r\nLog=/home/\xC5\x81ukasz/"
                                             "\xE3\x82\xAC\xE3\x82\xB9/\xF0\x9F\x94\xA5/\r\n"));
}
#endif

TEST(IniDocument, lineBreaksInAValueCannotStartANewEntry)
{
    IniDocument document("[MAIN]\r\nLog=x\r\n");
    // Each CR and each LF turns into one blank: \\r\\n leaves two and the later \\n leaves one, so
    // the whole value stays on the URL line.
    document.setValue(u"MAIN"_s, u"URL"_s, u"a\r\n[MAIN]\nLog=evil"_s);
    const QByteArray bytes = document.toBytes();
    EXPECT_EQ(bytes, QByteArray("[MAIN]\r\nLog=x\r\nURL=a  [MAIN] Log=evil\r\n"));
    // Log still has its old value, since the text that looks like a section and an entry is now
    // part of URL.
    EXPECT_EQ(IniDocument(bytes).value(u"MAIN"_s, u"Log"_s), u"x"_s);
}

} // namespace
} // namespace vellmora
