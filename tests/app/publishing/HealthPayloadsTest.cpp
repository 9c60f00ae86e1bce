/*
 * Checks the JSON object that healthStatePayload makes of a CollectionHealth, once for a failing
 * collection and once with nothing to report. Each test builds the health from fixed dates,
 * today's included, so the results do not depend on the clock.
 */
#include "HealthPayloads.h"

#include "CollectionHealth.h"
#include "QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// The times of a timestamp carry their own offset, so the last collection
// after the change to summer time and the success before it are both right.
TEST(HealthPayloads, timesCarryTheirOffsetAcrossTheChangeOfSummerTime)
{
    const QTimeZone berlin("Europe/Berlin");
    CollectionStatus status{QDateTime(QDate(2026, 3, 29), QTime(7, 0, 31), berlin), 1, 0,
                            u"Disk full"_s};
    status.lastSuccess = QDateTime(QDate(2026, 3, 28), QTime(7, 0, 12), berlin);
    status.failedRuns = 2;
    // With the history ending on 27 March, the 28th is the first missing day. At a reach of 30
    // days it is lost 31 days later, on 28 April.
    const CollectionHealth health(status, QDate(2026, 3, 27), 30, u"http://gasmeter/"_s,
                                  QDate(2026, 3, 29));
    const QJsonObject state = QJsonDocument::fromJson(healthStatePayload(health)).object();
    EXPECT_EQ(state.value("problem"_L1).toString(), u"ON"_s);
    EXPECT_EQ(state.value("last_collection"_L1).toString(), u"2026-03-29T07:00:31+02:00"_s);
    EXPECT_EQ(state.value("last_success"_L1).toString(), u"2026-03-28T07:00:12+01:00"_s);
    EXPECT_EQ(state.value("first_missing"_L1).toString(), u"2026-03-28"_s);
    EXPECT_EQ(state.value("out_of_reach"_L1).toString(), u"2026-04-28"_s);
    EXPECT_EQ(state.value("message"_L1).toString(), health.text());
}

TEST(HealthPayloads, whatIsNotThereIsNull)
{
    // The history ends the day before today, so no day is missing, and without a status there are
    // no times to give.
    const CollectionHealth health(std::nullopt, QDate(2026, 12, 16), 30, {}, QDate(2026, 12, 17));
    // Compared as bytes, because toString() on a parsed object would not tell a null from a key
    // left out.
    EXPECT_EQ(healthStatePayload(health),
              R"({"first_missing":null,"last_collection":null,"last_success":null,"message":"",)"
              R"("out_of_reach":null,"problem":"OFF"})"_ba);
}

} // namespace
} // namespace vellmora
