// vellmora-demo-device: a gas meter reading device on 127.0.0.1, for trying
// Vellmora out without one. It serves the day data files and message logs of
// the past days under /fileserver/log/, as a real device does, prints the
// base URL of that folder and runs until it gets SIGTERM or SIGINT (Ctrl+C).

#include "DayFiles.h"
#include "DemoMeter.h"
#include "LoopbackDevice.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDate>
#include <QSocketNotifier>
#include <QStringList>
#include <QTime>
#include <cstdio>

using namespace Qt::StringLiterals;
using vellmora::test::DayFileShape;
using vellmora::test::Response;

namespace {

constexpr int kDays = 60;
constexpr int kMinutesPerDay = 24 * 60;

enum class DayFiles
{
    Both,
    MessageLogOnly, // the data file was lost, the message log has the value
    None,           // the device was switched off that day
};

DayFiles filesOf(int daysBack)
{
    switch (daysBack) {
    case 4:
    case 11:
    case 19:
        return DayFiles::MessageLogOnly;
    case 8:
        return DayFiles::None;
    default:
        return DayFiles::Both;
    }
}

QByteArray target(const QString &folder, const QString &name)
{
    return (u"/fileserver/log/"_s + folder + u'/' + name).toUtf8();
}

// The meter value rises without a break from day to day, faster on cold days;
// today's files end at the current minute.
void serveDay(vellmora::test::LoopbackDevice &device, QDate today, int daysBack)
{
    const DayFiles files = filesOf(daysBack);
    if (files == DayFiles::None)
        return;

    const QDate day = today.addDays(-daysBack);
    DayFileShape shape;
    shape.errorEvery = 0;
    shape.startValue = vellmora::demo::meterValue(day.addDays(-1));
    shape.perMinute = vellmora::demo::dailyUse(day) / kMinutesPerDay;
    shape.lines =
        daysBack == 0 ? QTime::currentTime().msecsSinceStartOfDay() / 60'000 + 1 : kMinutesPerDay;

    const QString date = day.toString(u"yyyy-MM-dd"_s);
    if (files == DayFiles::Both)
        device.serve(target(u"data"_s, u"data_"_s + date + u".csv"_s),
                     Response::ok(vellmora::test::dataFile(day, shape)));
    device.serve(target(u"message"_s, u"log_"_s + date + u".txt"_s),
                 Response::ok(vellmora::test::messageLog(day, shape)));
}

constexpr char kUsage[] =
    "usage: vellmora-demo-device\n"
    "Serves the day data files and message logs of the past 60 days as a gas\n"
    "meter reading device does, on 127.0.0.1 at a free port, prints the base URL\n"
    "of that folder for Vellmora's URL field, and runs until Ctrl+C.\n";

} // namespace

int main(int argc, char *argv[])
{
    const int stopSignals = vellmora::platform::watchTerminationSignals();
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1) {
        const bool help = arguments.size() == 2 && (arguments[1] == "--help"_L1 ||
                                                     arguments[1] == "-h"_L1);
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }

    vellmora::test::LoopbackDevice device;
    const QDate today = QDate::currentDate();
    for (int daysBack = 0; daysBack <= kDays; ++daysBack)
        serveDay(device, today, daysBack);

    const QByteArray url = (device.baseUrl() + u"fileserver/log/"_s).toUtf8();
    std::fputs(url.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);

    if (stopSignals >= 0) {
        auto *stop = new QSocketNotifier(stopSignals, QSocketNotifier::Read, &application);
        QObject::connect(stop, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    }
    return application.exec();
}
