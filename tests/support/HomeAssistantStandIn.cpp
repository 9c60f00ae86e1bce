// vellmora-home-assistant-stand-in: the tests' stand-in for Home Assistant's
// WebSocket API as a program, for checks of a whole Vellmora from outside
// (the Windows zip's under Wine). It listens on a free port of 127.0.0.1,
// prints its URL, keeps FILE saying what its recorder holds, one
// "<statistic> <rows>" line each, and runs until SIGTERM or SIGINT.

#include "HomeAssistantServer.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2 || arguments[1].startsWith(u'-')) {
        std::fputs("usage: vellmora-home-assistant-stand-in FILE\n", stderr);
        return 2;
    }
    const int stopSignals = vellmora::platform::watchTerminationSignals();
    const vellmora::test::HomeAssistantServer server;
    std::printf("%s\n", qPrintable(server.url()));
    std::fflush(stdout);

    const QString path = arguments[1];
    QByteArray written;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        QByteArray summary;
        for (const QString &statistic : server.statistics())
            summary += statistic.toUtf8() + ' ' +
                       QByteArray::number(static_cast<qsizetype>(server.rows(statistic).size())) +
                       '\n';
        if (summary == written)
            return;
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(summary) == summary.size() &&
            file.commit())
            written = summary;
    });
    poll.start(100);
    QSocketNotifier stop(stopSignals, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    return application.exec();
}
