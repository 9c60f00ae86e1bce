// The requests that take points back, as the dry run prints them: a run of
// consecutive days is one statement or request, and the names are quoted
// so that a quote in them cannot end the statement.
#include "InfluxWriter.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

constexpr qint64 kDay = 24 * 60 * 60;
constexpr qint64 kJan1 = 1704067200; // 2024-01-01T00:00:00Z

struct DeleteCase
{
    const char *name;
    InfluxSettings settings;
    std::vector<qint64> times;
    QString requests;
};

void PrintTo(const DeleteCase &c, std::ostream *out)
{
    *out << c.name;
}

InfluxSettings version1(QString measurement = u"gas"_s, QString meter = u"gasmeter"_s)
{
    InfluxSettings settings;
    settings.url = u"http://user:secret@db.home:8086/"_s;
    settings.database = u"home"_s;
    settings.measurement = std::move(measurement);
    settings.meter = std::move(meter);
    return settings;
}

InfluxSettings version2()
{
    InfluxSettings settings = version1();
    settings.version = 2;
    settings.org = u"my home"_s;
    settings.bucket = u"meters"_s;
    return settings;
}

class InfluxDeletes : public testing::TestWithParam<DeleteCase>
{};

TEST_P(InfluxDeletes, takeARunOfDaysAtOnce)
{
    const DeleteCase &c = GetParam();
    EXPECT_EQ(InfluxWriter(c.settings, {}).deleteRequests(c.times), c.requests);
}

const DeleteCase kCases[] = {
    {"nothingToDelete", version1(), {}, {}},
    {"version1RunsAsStatements",
     version1(),
     {kJan1, kJan1 + kDay, kJan1 + 5 * kDay},
     u"POST http://db.home:8086/query?db=home\n"
     "q=DELETE FROM \"gas\" WHERE \"meter\"='gasmeter' AND time >= 1704067200s AND time <= "
     "1704153600s; DELETE FROM \"gas\" WHERE \"meter\"='gasmeter' AND time >= 1704499200s AND "
     "time <= 1704499200s\n"_s},
    // A day of 25 hours, as summer time ends, is still the next day.
    {"aLongDayKeepsTheRun",
     version1(),
     {kJan1, kJan1 + kDay + 3600},
     u"POST http://db.home:8086/query?db=home\n"
     "q=DELETE FROM \"gas\" WHERE \"meter\"='gasmeter' AND time >= 1704067200s AND time <= "
     "1704157200s\n"_s},
    {"quotesInNamesAreEscaped",
     version1(u"gas \"main\""_s, u"o'clock\\"_s),
     {kJan1},
     u"POST http://db.home:8086/query?db=home\n"
     "q=DELETE FROM \"gas \\\"main\\\"\" WHERE \"meter\"='o\\'clock\\\\' AND time >= 1704067200s "
     "AND time <= 1704067200s\n"_s},
    {"version2ARequestPerRun",
     version2(),
     {kJan1, kJan1 + 2 * kDay},
     u"POST http://db.home:8086/api/v2/delete?org=my home&bucket=meters\n"
     "{\"predicate\":\"_measurement=\\\"gas\\\" AND meter=\\\"gasmeter\\\"\","
     "\"start\":\"2024-01-01T00:00:00Z\",\"stop\":\"2024-01-01T00:00:00Z\"}\n"
     "POST http://db.home:8086/api/v2/delete?org=my home&bucket=meters\n"
     "{\"predicate\":\"_measurement=\\\"gas\\\" AND meter=\\\"gasmeter\\\"\","
     "\"start\":\"2024-01-03T00:00:00Z\",\"stop\":\"2024-01-03T00:00:00Z\"}\n"_s},
};

INSTANTIATE_TEST_SUITE_P(Requests, InfluxDeletes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DeleteCase> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
