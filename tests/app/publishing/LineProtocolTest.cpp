#include "LineProtocol.h"

#include "QtPrinters.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <string>

namespace vellmora {

void PrintTo(const LinePoint &point, std::ostream *out)
{
    *out << point.date.toString(Qt::ISODate).toStdString() << ' ' << point.line.toStdString();
}

namespace {

using namespace Qt::Literals::StringLiterals;

struct EscapeCase
{
    std::string name;
    QString text;
    QString measurement; // as escapeMeasurement writes it
    QString key;         // as escapeKey writes it

    friend void PrintTo(const EscapeCase &c, std::ostream *out) { *out << c.name; }
};

class LineProtocolEscape : public testing::TestWithParam<EscapeCase>
{};

TEST_P(LineProtocolEscape, escapesWhatTheProtocolReadsAsSyntax)
{
    const EscapeCase &c = GetParam();
    EXPECT_EQ(escapeMeasurement(c.text), c.measurement);
    EXPECT_EQ(escapeKey(c.text), c.key);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineProtocolEscape,
    testing::Values(EscapeCase{"plain", u"gas"_s, u"gas"_s, u"gas"_s},
                    EscapeCase{"space", u"gas use"_s, u"gas\\ use"_s, u"gas\\ use"_s},
                    EscapeCase{"comma", u"cellar,left"_s, u"cellar\\,left"_s, u"cellar\\,left"_s},
                    // An equals sign separates a key from its value only.
                    EscapeCase{"equalsSign", u"a=b"_s, u"a=b"_s, u"a\\=b"_s},
                    EscapeCase{"backslash", u"a\\b"_s, u"a\\\\b"_s, u"a\\\\b"_s},
                    // Unescaped, it would escape the separator after it.
                    EscapeCase{"trailingBackslash", u"end\\"_s, u"end\\\\"_s, u"end\\\\"_s},
                    EscapeCase{"backslashBeforeComma", u"a\\,b"_s, u"a\\\\\\,b"_s, u"a\\\\\\,b"_s},
                    // Quotes matter in string field values only, which we
                    // never send.
                    EscapeCase{"quotes", u"\"m\""_s, u"\"m\""_s, u"\"m\""_s},
                    EscapeCase{"nonAscii", u"Gasz\u00E4hler"_s, u"Gasz\u00E4hler"_s,
                               u"Gasz\u00E4hler"_s}),
    [](const testing::TestParamInfo<EscapeCase> &param) { return param.param.name; });

TEST(LineProtocol, floatsTakeThePointAndEveryDigitThatReadsBackTheSame)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const auto &[value, text] :
         std::vector<std::pair<double, QByteArray>>{{0.1, "0.1"},
                                                    {12.0, "12"},
                                                    {4711.25, "4711.25"},
                                                    {0.1 + 0.2, "0.30000000000000004"},
                                                    {1e-7, "0.0000001"},
                                                    {123456789.125, "123456789.125"},
                                                    {0.0, "0"}}) {
        EXPECT_EQ(lineProtocolFloat(value), text);
        EXPECT_EQ(text.toDouble(), value) << text.toStdString();
    }
    QLocale::setDefault(before);
}

MeterReading reading(QDate date, double value)
{
    return {date, value};
}

const QDate kJan1(2026, 1, 1);

// A gap from 2 to 5 January (9 m³ over three days) and a meter that was
// replaced on 6 January.
std::vector<MeterReading> gapAndReset()
{
    return {reading(kJan1, 100.0), reading(kJan1.addDays(1), 102.5),
            reading(kJan1.addDays(4), 111.5), reading(kJan1.addDays(5), 5.25),
            reading(kJan1.addDays(6), 6.0)};
}

std::vector<LinePoint> points(const ConsumptionSeries &series, QDate after = {})
{
    return lineProtocolPoints(series, u"gas"_s, u"gasmeter"_s, QTimeZone::utc(), after);
}

TEST(LineProtocol, onePointPerReadingWithTheDaysConsumptionAsTheChartCountsIt)
{
    const ConsumptionSeries series(gapAndReset());
    const std::vector<LinePoint> expected{
        // Nothing comes before the first reading: no consumption, not 0.
        {kJan1, "gas,meter=gasmeter reading=100 1767225600"},
        {kJan1.addDays(1), "gas,meter=gasmeter reading=102.5,consumption=2.5 1767312000"},
        // 3 and 4 January have no reading and no point; 5 January has its
        // third of the gap.
        {kJan1.addDays(4), "gas,meter=gasmeter reading=111.5,consumption=3 1767571200"},
        // The new meter's first day counts nothing, as in the chart.
        {kJan1.addDays(5), "gas,meter=gasmeter reading=5.25,consumption=0 1767657600"},
        {kJan1.addDays(6), "gas,meter=gasmeter reading=6,consumption=0.75 1767744000"},
    };
    EXPECT_EQ(points(series), expected);

    // A target that has the days up to 2 January gets only the later ones.
    EXPECT_EQ(points(series, kJan1.addDays(1)),
              std::vector<LinePoint>(expected.begin() + 2, expected.end()));
    EXPECT_TRUE(points(series, kJan1.addDays(6)).empty());
}

TEST(LineProtocol, energyAndCostOnlyFromTheFirstTariffOn)
{
    // 10 kWh per m³ at 0.125 per kWh and 1 per day of 2026.
    const Tariff tariff{kJan1.addDays(4), 10.0, 1.0, 0.125, 365.0, std::nullopt};
    const ConsumptionSeries series(gapAndReset(), EnergySettings{{}, {tariff}});
    const std::vector<LinePoint> lines = points(series);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].line, "gas,meter=gasmeter reading=102.5,consumption=2.5 1767312000");
    EXPECT_EQ(lines[2].line, "gas,meter=gasmeter reading=111.5,consumption=3,energy=30,"
                             "cost=4.75 1767571200");
    // A day without use still costs its share of the base price.
    EXPECT_EQ(lines[3].line,
              "gas,meter=gasmeter reading=5.25,consumption=0,energy=0,cost=1 1767657600");
    EXPECT_EQ(lines[4].line, "gas,meter=gasmeter reading=6,consumption=0.75,energy=7.5,"
                             "cost=1.9375 1767744000");
}

TEST(LineProtocol, measurementAndTagAreEscaped)
{
    const ConsumptionSeries series({reading(kJan1, 1.5)});
    EXPECT_EQ(lineProtocolPoints(series, u"gas use"_s, u"cellar, left=1"_s, QTimeZone::utc())
                  .front()
                  .line,
              "gas\\ use,meter=cellar\\,\\ left\\=1 reading=1.5 1767225600");
}

TEST(LineProtocol, timeIsTheStartOfTheDateInTheGivenZoneAlsoOnDaysOfClockChange)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const QDate summer(2026, 3, 29);  // 23 hours long
    const QDate winter(2026, 10, 25); // 25 hours long
    const ConsumptionSeries series({reading(summer, 1.0), reading(summer.addDays(1), 2.0),
                                    reading(winter, 3.0), reading(winter.addDays(1), 4.0)});
    std::vector<qint64> seconds;
    for (const LinePoint &point : lineProtocolPoints(series, u"gas"_s, u"gasmeter"_s, berlin))
        seconds.push_back(point.line.sliced(point.line.lastIndexOf(' ') + 1).toLongLong());
    // Midnight of 29 March is still winter time (UTC+1), of 25 October still
    // summer time (UTC+2).
    EXPECT_EQ(seconds, (std::vector<qint64>{1774738800, 1774738800 + 23 * 3600, 1792879200,
                                            1792879200 + 25 * 3600}));
}

TEST(LineProtocol, linesKeepThePointWithAGermanDefaultLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const ConsumptionSeries series({reading(kJan1, 4711.25), reading(kJan1.addDays(1), 4713.5)});
    const std::vector<LinePoint> lines = points(series);
    QLocale::setDefault(before);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].line, "gas,meter=gasmeter reading=4713.5,consumption=2.25 1767312000");
}

TEST(LineProtocol, twentyYearsOfDaysGoInEightBatches)
{
    std::vector<MeterReading> readings;
    const QDate first(2006, 1, 1);
    for (int day = 0; day < 7300; ++day)
        readings.push_back(reading(first.addDays(day), 1000.0 + day * 2.5));
    const std::vector<LinePoint> all = points(ConsumptionSeries(std::move(readings)));
    ASSERT_EQ(all.size(), 7300u);

    const std::vector<QByteArray> batches = lineProtocolBatches(all);
    ASSERT_EQ(batches.size(), 8u);
    EXPECT_EQ(batches[0].count('\n'), 1000);
    EXPECT_EQ(batches[7].count('\n'), 300);
    EXPECT_TRUE(batches[0].startsWith(all[0].line + '\n'));
    EXPECT_TRUE(batches[0].endsWith('\n' + all[999].line + '\n'));
    EXPECT_TRUE(batches[1].startsWith(all[1000].line + '\n'));
    EXPECT_TRUE(batches[7].endsWith('\n' + all[7299].line + '\n'));
}

TEST(LineProtocol, batchesHoldAtMostTheGivenLines)
{
    const std::vector<LinePoint> three{
        {kJan1, "a"}, {kJan1.addDays(1), "b"}, {kJan1.addDays(2), "c"}};
    EXPECT_EQ(lineProtocolBatches(three, 2), (std::vector<QByteArray>{"a\nb\n", "c\n"}));
    EXPECT_EQ(lineProtocolBatches(three, 3), (std::vector<QByteArray>{"a\nb\nc\n"}));
    EXPECT_TRUE(lineProtocolBatches({}).empty());
}

} // namespace
} // namespace vellmora
