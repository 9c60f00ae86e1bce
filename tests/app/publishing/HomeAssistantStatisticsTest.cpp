#include "HomeAssistantStatistics.h"

#include "QtPrinters.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <string>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// A row as "start state sum", the start as Home Assistant reads it.
QString rowText(const StatisticRow &row)
{
    return u"%1 %2 %3"_s.arg(row.start.toString(Qt::ISODate), QString::number(row.state, 'f', 3),
                             QString::number(row.sum, 'f', 3));
}

QStringList rowTexts(const Statistic &statistic)
{
    QStringList texts;
    for (const StatisticRow &row : statistic.rows)
        texts << rowText(row);
    return texts;
}

struct RowsCase
{
    std::string name;
    QByteArray zone;
    std::vector<MeterReading> readings;
    QStringList rows;

    friend void PrintTo(const RowsCase &c, std::ostream *out) { *out << c.name; }
};

class StatisticRows : public testing::TestWithParam<RowsCase>
{};

TEST_P(StatisticRows, holdTheMeterAtEachDaysEndInHomeAssistantsZone)
{
    const RowsCase &c = GetParam();
    const ConsumptionSeries series(c.readings);
    const std::vector<Statistic> statistics =
        HomeAssistantStatistics::of(series, QTimeZone(c.zone), u"vellmora:gas_meter"_s, u"EUR"_s);
    ASSERT_EQ(statistics.size(), 1u);
    EXPECT_EQ(rowTexts(statistics.front()), c.rows);
    // A day's bar in the dashboard is the chart's day.
    const std::vector<StatisticRow> &rows = statistics.front().rows;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const DayConsumption *day = series.day(rows[i].day);
        ASSERT_NE(day, nullptr);
        EXPECT_NEAR(rows[i].sum - rows[i - 1].sum, day->amount, 1e-9)
            << rowText(rows[i]).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    HomeAssistantStatistics, StatisticRows,
    testing::Values(
        RowsCase{
            "gapSharedEvenly",
            "Europe/Berlin",
            {{QDate(2026, 1, 10), 100.0}, {QDate(2026, 1, 11), 102.5}, {QDate(2026, 1, 14), 108.5}},
            {u"2026-01-10T23:00:00+01:00 100.000 0.000"_s,
             u"2026-01-11T23:00:00+01:00 102.500 2.500"_s,
             u"2026-01-12T23:00:00+01:00 104.500 4.500"_s,
             u"2026-01-13T23:00:00+01:00 106.500 6.500"_s,
             u"2026-01-14T23:00:00+01:00 108.500 8.500"_s}},
        RowsCase{
            "summerTimeBegins",
            "Europe/Berlin",
            {{QDate(2026, 3, 28), 10.0}, {QDate(2026, 3, 29), 11.0}, {QDate(2026, 3, 30), 13.0}},
            {u"2026-03-28T23:00:00+01:00 10.000 0.000"_s,
             u"2026-03-29T23:00:00+02:00 11.000 1.000"_s,
             u"2026-03-30T23:00:00+02:00 13.000 3.000"_s}},
        RowsCase{"summerTimeEndsOnTheOtherSideOfTheWorld",
                 "Pacific/Auckland",
                 {{QDate(2026, 4, 4), 10.0}, {QDate(2026, 4, 5), 10.25}},
                 {u"2026-04-04T23:00:00+13:00 10.000 0.000"_s,
                  u"2026-04-05T23:00:00+12:00 10.250 0.250"_s}},
        RowsCase{"zoneBehindUtc",
                 "America/New_York",
                 {{QDate(2026, 7, 1), 5.0}, {QDate(2026, 7, 2), 6.0}},
                 {u"2026-07-01T23:00:00-04:00 5.000 0.000"_s,
                  u"2026-07-02T23:00:00-04:00 6.000 1.000"_s}},
        RowsCase{"fallingReadingCountsNothingAndGoesOnFromIt",
                 "UTC",
                 {{QDate(2026, 2, 1), 100.0},
                  {QDate(2026, 2, 2), 102.0},
                  {QDate(2026, 2, 3), 3.0},
                  {QDate(2026, 2, 4), 4.5}},
                 {u"2026-02-01T23:00:00+00:00 100.000 0.000"_s,
                  u"2026-02-02T23:00:00+00:00 102.000 2.000"_s,
                  u"2026-02-03T23:00:00+00:00 3.000 2.000"_s,
                  u"2026-02-04T23:00:00+00:00 4.500 3.500"_s}},
        RowsCase{"singleReading",
                 "Europe/Berlin",
                 {{QDate(2026, 5, 1), 42.0}},
                 {u"2026-05-01T23:00:00+02:00 42.000 0.000"_s}}),
    [](const testing::TestParamInfo<RowsCase> &param) { return param.param.name; });

TEST(HomeAssistantStatistics, noReadingGivesNoStatistic)
{
    EXPECT_TRUE(HomeAssistantStatistics::of(ConsumptionSeries(), QTimeZone("UTC"),
                                            u"vellmora:gas_meter"_s, u"EUR"_s)
                    .empty());
}

TEST(HomeAssistantStatistics, tariffsAddEnergyAndCostSummedFromZero)
{
    EnergySettings energy;
    energy.tariffs.push_back({QDate(2026, 1, 2), 10.0, 1.0, 0.1, 365.0, std::nullopt});
    // No tariff on the 1st, whose use is none anyway; the 3rd lies in a gap.
    const ConsumptionSeries series(
        {{QDate(2026, 1, 1), 100.0}, {QDate(2026, 1, 2), 102.0}, {QDate(2026, 1, 4), 106.0}},
        energy);
    const std::vector<Statistic> statistics =
        HomeAssistantStatistics::of(series, QTimeZone("UTC"), u"vellmora:gas_meter"_s, u"EUR"_s);
    ASSERT_EQ(statistics.size(), 3u);
    EXPECT_EQ(statistics[1].id, u"vellmora:gas_meter_energy"_s);
    EXPECT_EQ(statistics[1].unit, u"kWh"_s);
    EXPECT_EQ(statistics[1].unitClass, u"energy"_s);
    EXPECT_EQ(rowTexts(statistics[1]), QStringList({u"2026-01-01T23:00:00+00:00 0.000 0.000"_s,
                                                    u"2026-01-02T23:00:00+00:00 20.000 20.000"_s,
                                                    u"2026-01-03T23:00:00+00:00 40.000 40.000"_s,
                                                    u"2026-01-04T23:00:00+00:00 60.000 60.000"_s}));
    EXPECT_EQ(statistics[2].id, u"vellmora:gas_meter_cost"_s);
    EXPECT_EQ(statistics[2].unit, u"EUR"_s);
    EXPECT_TRUE(statistics[2].unitClass.isEmpty());
    // 20 kWh at 0.1 and a 365th of 365 a day.
    EXPECT_EQ(rowTexts(statistics[2]), QStringList({u"2026-01-01T23:00:00+00:00 0.000 0.000"_s,
                                                    u"2026-01-02T23:00:00+00:00 3.000 3.000"_s,
                                                    u"2026-01-03T23:00:00+00:00 6.000 6.000"_s,
                                                    u"2026-01-04T23:00:00+00:00 9.000 9.000"_s}));
}

// A text and whether the rule takes it.
struct TextCase
{
    QString text;
    bool yes;

    friend void PrintTo(const TextCase &c, std::ostream *out) { *out << c.text.toStdString(); }
};

class StatisticId : public testing::TestWithParam<TextCase>
{};

TEST_P(StatisticId, followsTheRecordersRuleForExternalStatistics)
{
    EXPECT_EQ(HomeAssistantStatistics::statisticIdProblem(GetParam().text).isEmpty(),
              GetParam().yes)
        << HomeAssistantStatistics::statisticIdProblem(GetParam().text).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    HomeAssistantStatistics, StatisticId,
    testing::Values(TextCase{u"vellmora:gas_meter"_s, true}, TextCase{u"v2:g"_s, true},
                    TextCase{u"home_2:meter_12"_s, true}, TextCase{u"vellmora:Gas"_s, false},
                    TextCase{u"vellmora"_s, false}, TextCase{u"sensor.gas_meter"_s, false},
                    TextCase{u":gas"_s, false}, TextCase{u"vellmora:"_s, false},
                    TextCase{u"vellmora:gas__meter"_s, false}, TextCase{u"_vellmora:gas"_s, false},
                    TextCase{u"vellmora:gas_"_s, false}, TextCase{u"vellmora:gas:meter"_s, false},
                    TextCase{u"vellmora:gas meter"_s, false},
                    TextCase{u"vellmora:g"_s + QString(250, u'a'), false}));

TEST(HomeAssistantStatistics, problemNamesWhatIsWrong)
{
    EXPECT_EQ(HomeAssistantStatistics::statisticIdProblem(u"vellmora:Gas"),
              u"its name holds 'G'; only lowercase letters, digits and '_' may stand there"_s);
}

class MetadataForm : public testing::TestWithParam<TextCase>
{};

TEST_P(MetadataForm, followsTheServersVersion)
{
    EXPECT_EQ(HomeAssistantStatistics::hasMeanType(GetParam().text), GetParam().yes);
}

INSTANTIATE_TEST_SUITE_P(
    HomeAssistantStatistics, MetadataForm,
    testing::Values(TextCase{u"2023.8.4"_s, false}, TextCase{u"2025.10.4"_s, false},
                    TextCase{u"2025.11.0"_s, true}, TextCase{u"2025.11.0b3"_s, true},
                    TextCase{u"2025.12.0.dev20251101"_s, true}, TextCase{u"2026.1.2"_s, true}));

TEST(HomeAssistantStatistics, metadataInBothForms)
{
    const Statistic cost{
        u"vellmora:gas_meter_cost"_s, u"Vellmora gas_meter cost"_s, u"EUR"_s, {}, {}};
    EXPECT_EQ(
        QJsonDocument(HomeAssistantStatistics::metadata(cost, true)).toJson(QJsonDocument::Compact),
        QByteArray(R"({"has_sum":true,"mean_type":0,"name":"Vellmora gas_meter cost",)"
                   R"("source":"vellmora","statistic_id":"vellmora:gas_meter_cost",)"
                   R"("unit_class":null,"unit_of_measurement":"EUR"})"));
    EXPECT_EQ(QJsonDocument(HomeAssistantStatistics::metadata(cost, false))
                  .toJson(QJsonDocument::Compact),
              QByteArray(R"({"has_mean":false,"has_sum":true,"name":"Vellmora gas_meter cost",)"
                         R"("source":"vellmora","statistic_id":"vellmora:gas_meter_cost",)"
                         R"("unit_of_measurement":"EUR"})"));
}

} // namespace
} // namespace vellmora
