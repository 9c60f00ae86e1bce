#include "ValueHistory.h"

#include "Exceptions.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(ValueHistory, textEndsEveryLineWithCrLfAndKeepsEmptyLines)
{
    ValueHistory history;
    EXPECT_EQ(history.text(), QString());
    history.append(u"Date;Value"_s);
    history.append(QString());
    history.append(u"2026-12-14;4711,25"_s);
    EXPECT_EQ(history.text(), u"Date;Value\r\n\r\n2026-12-14;4711,25\r\n"_s);
    EXPECT_EQ(history.lines().size(), 3);

    history.clear();
    EXPECT_TRUE(history.isEmpty());
    EXPECT_EQ(history.text(), QString());
}

TEST(ValueHistory, takesLinesUpToItsCapacityCountingOneCharacterPerLineEnd)
{
    ValueHistory history;
    // 100 lines of 654 characters and their ends: 65,500 of 65,536.
    for (int i = 0; i < 100; ++i)
        history.append(QString(654, u'x'));
    history.append(QString(35, u'y')); // exactly full
    try {
        history.append(QString());
        ADD_FAILURE() << "no failure";
    } catch (const EOutOfResources &error) {
        EXPECT_EQ(error.message(), u"RichEdit line insertion error"_s);
    }
    EXPECT_EQ(history.lines().size(), 101);
    EXPECT_EQ(history.lines().back(), QString(35, u'y'));

    history.clear();
    EXPECT_THROW(history.append(QString(ValueHistory::Capacity, u'z')), EOutOfResources);
    history.append(QString(ValueHistory::Capacity - 1, u'z'));
}

TEST(ValueHistory, countsCapacityInUtf16CodeUnits)
{
    ValueHistory history;
    // U+1F525 takes two code units.
    QString line;
    for (int i = 0; i < ValueHistory::Capacity / 2; ++i)
        line += u"\U0001F525"_s;
    EXPECT_THROW(history.append(line), EOutOfResources);
    line.chop(2);
    history.append(line);
    history.append(QString());
    EXPECT_THROW(history.append(QString()), EOutOfResources);
}

struct WordCase
{
    const char *name;
    QStringList lines;
    QString word;
    bool found;
};

void PrintTo(const WordCase &c, std::ostream *out)
{
    *out << c.name;
}

class ValueHistoryWords : public testing::TestWithParam<WordCase>
{};

TEST_P(ValueHistoryWords, findsDatesAsWholeWordsOnly)
{
    ValueHistory history;
    for (const QString &line : GetParam().lines)
        history.append(line);
    EXPECT_EQ(history.containsWord(GetParam().word), GetParam().found);
}

const QString kDate = u"2022-03-01"_s;

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueHistoryWords,
    testing::Values(
        WordCase{"valueLine", {u"Date;Value"_s, u"2022-03-01;4711,25"_s}, kDate, true},
        WordCase{"emptyHistory", {}, kDate, false},
        WordCase{"headerOnly", {u"Date;Value"_s}, kDate, false},
        WordCase{"otherDay", {u"2022-03-02;1,00"_s}, kDate, false},
        WordCase{"noteLine", {u"meter replaced 2022-03-01"_s}, kDate, true},
        WordCase{"wholeLine", {u"2022-03-01"_s}, kDate, true},
        WordCase{"digitAfter", {u"2022-03-011;1,00"_s}, kDate, false},
        WordCase{"digitBefore", {u"12022-03-01;1,00"_s}, kDate, false},
        WordCase{"letterAfter", {u"2022-03-01a"_s}, kDate, false},
        WordCase{"letterBefore", {u"x2022-03-01"_s}, kDate, false},
        WordCase{"underscoreBefore", {u"data_2022-03-01.csv"_s}, kDate, false},
        WordCase{"nonAsciiLetterAfter", {u"2022-03-01\u00e4"_s}, kDate, false},
        WordCase{"letterOutsideBmpBefore", {u"\U0001D400"_s + kDate}, kDate, false},
        WordCase{"emojiIsABoundary", {u"\U0001F525"_s + kDate}, kDate, true},
        WordCase{"pointAndDashAreBoundaries", {u".2022-03-01-"_s}, kDate, true},
        WordCase{"secondOccurrenceCounts", {u"2022-03-011 2022-03-01"_s}, kDate, true},
        WordCase{"laterLineCounts", {u"2022-03-011"_s, u"x"_s, u"n 2022-03-01"_s}, kDate, true},
        WordCase{"notAcrossLines", {u"2022-03"_s, u"-01"_s}, kDate, false},
        WordCase{"letterCaseIgnored", {u"Meter REPLACED"_s}, u"replaced"_s, true},
        WordCase{"emptyWord", {u"a b"_s}, QString(), false}),
    [](const testing::TestParamInfo<WordCase> &param) { return param.param.name; });

} // namespace
} // namespace vellmora
