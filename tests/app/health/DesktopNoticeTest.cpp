// Vellmora --collect, run as a process in a bare environment, tells the
// desktop of a collection that brings no day: against Debian's dunst on a
// virtual display and a private session bus, read back from dunst itself.
#include "CollectionStatus.h"
#include "ConsoleProgram.h"
#include "LoopbackDevice.h"
#include "NotificationService.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

QString day(int daysBack)
{
    return QString::fromLatin1(test::day(daysBack));
}

class DesktopNoticeTest : public ::testing::Test
{
protected:
    // The history holds every day a run looks at, up to four days ago.
    DesktopNoticeTest()
    {
        QByteArray history = "Date;Value\r\n";
        for (int daysBack = 30; daysBack >= 4; --daysBack)
            history +=
                day(daysBack).toLatin1() + ';' + QByteArray::number(4700 + daysBack) + "\r\n";
        m_dir.write(u"Values.csv"_s, history);
    }

    void configure(const QString &url)
    {
        m_dir.write(u"config.ini"_s, test::mainSection(url, u"30"_s, m_dir.file(u"Log/"_s),
                                                       m_dir.file(u"Values.csv"_s))
                                         .toUtf8());
    }

    test::Finished collect(const QProcessEnvironment &environment) const
    {
        QProcess process;
        test::startProgram(process, QStringLiteral(VELLMORA_EXECUTABLE),
                           {u"--collect"_s, u"--config"_s, m_dir.file(u"config.ini"_s)}, {},
                           environment);
        return test::finish(process);
    }

    // A device that serves the days the history lacks.
    void configureWithTheMissingDays(test::LoopbackDevice &device)
    {
        for (int daysBack = 3; daysBack >= 1; --daysBack)
            device.serve(test::dataTarget(daysBack),
                         test::Response::ok(day(daysBack).toLatin1() + "T23:59:00,main,4800.5,0,"
                                                                       "no error\r\n"));
        configure(device.baseUrl());
    }

    // Nothing listens there any more: the device does not answer.
    static QString silentDevice() { return test::LoopbackDevice().baseUrl(); }

    QString notified() const
    {
        const std::optional<CollectionStatus> status =
            CollectionStatus::read(CollectionStatus::pathFor(m_dir.file(u"Values.csv"_s)));
        return status ? status->notified : u"(no status)"_s;
    }

    quint32 notificationId() const
    {
        const std::optional<CollectionStatus> status =
            CollectionStatus::read(CollectionStatus::pathFor(m_dir.file(u"Values.csv"_s)));
        return status ? status->notificationId : 0U;
    }

    test::TempDir m_dir;
};

TEST_F(DesktopNoticeTest, ASilentDeviceIsToldOnceAndTheGoodRunAfterItOnceMore)
{
    const test::NotificationService service;
    QProcessEnvironment environment = test::bareEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, service.busAddress());
    const QString silent = silentDevice();
    configure(silent);

    for (int run = 1; run <= 2; ++run) {
        const test::Finished finished = collect(environment);
        EXPECT_EQ(finished.exitCode, 0) << finished.err.data();
        const std::vector<test::ReceivedNotification> received = service.received();
        ASSERT_EQ(received.size(), 1U) << "after run " << run;
        EXPECT_EQ(received[0].appName, u"Vellmora"_s);
        EXPECT_EQ(received[0].summary, u"Gas meter readings are not collected"_s);
        const QString where = silent.mid(7).chopped(1);
        EXPECT_EQ(received[0].body,
                  u"Vellmora has collected no day after %1: the device at %2 does not answer "
                  "(could not connect to %3). The day %4 falls out of reach on %5. Check that "
                  "the device is on, and its address in Vellmora."_s.arg(day(4), silent, where,
                                                                         day(3), day(3 - 31)));
    }

    test::LoopbackDevice device;
    configureWithTheMissingDays(device);
    const test::Finished good = collect(environment);
    EXPECT_EQ(good.exitCode, 0) << good.err.data();
    EXPECT_EQ(good.err, QByteArray());
    const std::vector<test::ReceivedNotification> received = service.received();
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[1].summary, u"Gas meter readings are collected again"_s);
    EXPECT_TRUE(received[1].body.endsWith(u" succeeded, and the history reaches %1."_s.arg(day(1))))
        << received[1].body.toStdString();
    EXPECT_EQ(notified(), QString());
}

// A desktop that keeps critical notices on screen (GNOME, Xfce, dunst as
// set up here) would keep the stale trouble beside the good news.
TEST_F(DesktopNoticeTest, TheGoodNewsTakesThePlaceOfTheTroublesNotice)
{
    const test::NotificationService service;
    QProcessEnvironment environment = test::bareEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, service.busAddress());
    configure(silentDevice());
    EXPECT_EQ(collect(environment).exitCode, 0);
    EXPECT_EQ(service.onScreen(), 1);
    const quint32 troubleId = notificationId();
    EXPECT_NE(troubleId, 0U);

    test::LoopbackDevice device;
    configureWithTheMissingDays(device);
    EXPECT_EQ(collect(environment).exitCode, 0);
    EXPECT_EQ(service.onScreen(), 1);
    EXPECT_EQ(notificationId(), troubleId);
    const std::vector<test::ReceivedNotification> received = service.received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().summary, u"Gas meter readings are collected again"_s);
    EXPECT_EQ(received.back().id, troubleId);
}

TEST_F(DesktopNoticeTest, WithoutASessionBusNothingIsShownAndTheRunEndsAsBefore)
{
    configure(silentDevice());
    const test::TempDir runtime; // a runtime folder without a bus in it
    QProcessEnvironment unset = test::bareEnvironment();
    unset.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    QProcessEnvironment nowhere = test::bareEnvironment();
    nowhere.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + runtime.file(u"no-bus"_s));

    for (const QProcessEnvironment &environment : {unset, nowhere}) {
        const test::Finished finished = collect(environment);
        EXPECT_EQ(finished.exitCode, 0);
        EXPECT_EQ(finished.out, QByteArray());
        // The days not collected and the health, nothing of a bus.
        EXPECT_TRUE(finished.err.endsWith(
            test::consoleText("Check that the device is on, and its address in Vellmora.\n")))
            << finished.err.data();
        EXPECT_FALSE(finished.err.toLower().contains("dbus")) << finished.err.data();
        // Not told yet: a run with a desktop tells it.
        EXPECT_EQ(notified(), QString());
    }
}

} // namespace
