// Faults a user meets around the history file: the program killed while it
// saves, and the file changed by someone else while a run is going on.
#include "Clock.h"
#include "CollectionRun.h"
#include "DayFiles.h"
#include "Exceptions.h"
#include "HistoryFile.h"
#include "LoopbackDevice.h"
#include "QtPrinters.h"
#include "SystemTexts.h"
#include "TempDir.h"
#include "ValueHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include "KillDuringSave.h"
#endif

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// Killing a child process in the middle of a save needs fork and SIGKILL.
#ifndef Q_OS_WIN
TEST(HistoryFault, killedWhileSavingLeavesTheOldOrTheNewHistory)
{
    test::TempDir dir;
    const QString path = dir.file(u"Values.csv"_s);
    // Close to the largest history, so a save takes a while.
    ValueHistory history;
    history.append(u"Date;Value"_s);
    const QDate first(2010, 1, 1);
    for (int day = 0; history.text().size() < 60'000; ++day)
        history.append(first.addDays(day).toString(Qt::ISODate) + u";4711,25"_s);
    const QByteArray newBytes = history.text().toUtf8();
    const QByteArray oldBytes = newBytes.left(newBytes.size() - 19);

    const test::KillBudget budget;
    const auto result = test::killDuringSave(
        path, oldBytes, newBytes, [&] { SaveCSV(path, history); }, budget);

    EXPECT_GE(result.kills, budget.minimumKills) << "too few kills in the time to prove anything";
    EXPECT_LE(result.kills, budget.kills);
    EXPECT_EQ(result.other, 0) << "first damaged file: " << result.firstOther.toStdString();
    std::printf("kills %d (old %d, new %d), finished before the kill %d\n", result.kills,
                result.oldBytes, result.newBytes, result.finished);
}
#endif

class Observer : public RunObserver
{
public:
    void lineAppended(const QString &line) override
    {
        if (line.startsWith(u"2026-"_s) && onValueLine) {
            onValueLine();
            onValueLine = nullptr;
        }
    }
    std::function<void()> onValueLine;
};

struct ChangeCase
{
    const char *name;
    std::function<void(const QString &path)> change;
    QString systemText;

    friend void PrintTo(const ChangeCase &c, std::ostream *out) { *out << c.name; }
};

class HistoryChangedDuringRun : public testing::TestWithParam<ChangeCase>
{};

// Between the load and the save the history file turns read-only, or a folder
// takes its place: the run fails at its save with the system's reason, and
// whatever stands at the path stays as it is.
TEST_P(HistoryChangedDuringRun, failsAtTheSaveAndLeavesThePathAsItIs)
{
    test::TempDir dir;
    test::LoopbackDevice device;
    for (const char *date : {"2026-12-13", "2026-12-14"}) {
        device.serve("/data/data_"_ba + date + ".csv",
                     test::Response::ok(test::dataFile(
                         QDate::fromString(QString::fromLatin1(date), Qt::ISODate))));
    }
    const QByteArray before = "Date;Value\r\n2026-12-01;4700,00\r\n";
    const QString path = dir.write(u"Values.csv"_s, before);

    ValueHistory history;
    SettableClock clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    Observer observer;
    observer.onValueLine = [&] { GetParam().change(path); };
    CollectionRun run(history, FormatSettings{u','}, clock, observer);
    QString message;
    try {
        run.run({device.baseUrl(), u"2"_s, dir.file(u"Log/"_s), path});
    } catch (const EInOutError &error) {
        message = error.message();
    }

    EXPECT_EQ(message, u"Cannot create file \"%1\". %2"_s.arg(path, GetParam().systemText));
    EXPECT_EQ(history.lines().size(), 4);
    if (QFileInfo(path).isFile()) {
        EXPECT_EQ(dir.read(u"Values.csv"_s), before);
    }
    // No temporary file is left; the run's lock file stays, as after every run.
    const QStringList left = QFileInfo(path).isFile()
                                 ? QStringList{u"Values.csv"_s, u"Values.csv.lock"_s}
                                 : QStringList{u"Values.csv.lock"_s};
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryChangedDuringRun,
    testing::Values(ChangeCase{"readOnly",
                               [](const QString &path) {
                                   QFile::setPermissions(path, QFileDevice::ReadOwner |
                                                                   QFileDevice::ReadGroup |
                                                                   QFileDevice::ReadOther);
                               },
                               test::inTheWayText(test::InTheWay::ReadOnlyFile)},
                    ChangeCase{"replacedByAFolder",
                               [](const QString &path) {
                                   QFile::remove(path);
                                   QDir().mkdir(path);
                               },
                               test::inTheWayText(test::InTheWay::Folder)}),
    [](const testing::TestParamInfo<ChangeCase> &param) { return param.param.name; });

} // namespace
} // namespace vellmora
