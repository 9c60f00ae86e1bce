// A collection run through the window, for run365.sh: the same run as
// "Run365Bench run", started by a click on the window's button and timed
// until the window is idle again with every line in its pane.
//   WindowRunBench <url> <download folder> <history file> <days>
// prints the milliseconds from the click to the end and the pane's lines.
// Run it with QT_QPA_PLATFORM=offscreen where there is no display.

#include "Clock.h"
#include "FormatSettings.h"
#include "LogPane.h"
#include "TempDir.h"
#include "uMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

using namespace vellmora;
using namespace Qt::Literals::StringLiterals;

// Ends loop when the button is enabled again: the run is over.
class RunEnd : public QObject
{
public:
    explicit RunEnd(QEventLoop &loop) : m_loop(loop) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget *>(watched)->isEnabled())
            m_loop.quit();
        return false;
    }

private:
    QEventLoop &m_loop;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 5) {
        std::fputs("usage: WindowRunBench <url> <download folder> <history file> <days>\n",
                   stderr);
        return 2;
    }

    const test::TempDir folder;
    folder.write(u"config.ini"_s, (u"[MAIN]\r\nURL="_s + args[1] + u"\r\nCountLogfiles="_s +
                                   args[4] + u"\r\nLog="_s + args[2] + u"\r\nCsvFile="_s + args[3] +
                                   u"\r\n"_s)
                                      .toUtf8());
    const SystemClock clock;
    TForm1 window(folder.file(u"config.ini"_s), FormatSettings{u'.'}, clock);
    window.show();
    auto *button = window.findChild<QPushButton *>(u"btnDownloadLogfiles"_s);
    auto *pane = window.findChild<LogPane *>(u"redtLog"_s);
    // Let the window come up before the clock starts.
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    application.exec();

    QEventLoop loop;
    RunEnd runEnd(loop);
    button->installEventFilter(&runEnd);
    QElapsedTimer timer;
    timer.start();
    button->click();
    loop.exec();
    const qint64 nanoseconds = timer.nsecsElapsed();

    const QString report = QString::number(static_cast<double>(nanoseconds) / 1e6, 'f', 1) + u' ' +
                           QString::number(pane->blockCount()) + u'\n';
    std::fputs(report.toUtf8().constData(), stdout);
    return 0;
}
