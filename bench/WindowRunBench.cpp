// A collection run through the window, for run365.sh: the same run as
// "Run365Bench run", started by a click on the window's button once the
// window is on the screen and painted, and timed until the window is idle
// again with every line in its pane.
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
#include <functional>
#include <utility>

namespace {

using namespace vellmora;
using namespace Qt::Literals::StringLiterals;

// Ends loop at the first event to the watched widget for which done holds.
class QuitWhen : public QObject
{
public:
    QuitWhen(QEventLoop &loop, std::function<bool(const QWidget &, const QEvent &)> done)
        : m_loop(loop), m_done(std::move(done))
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_done(*static_cast<QWidget *>(watched), *event))
            m_loop.quit();
        return false;
    }

private:
    QEventLoop &m_loop;
    std::function<bool(const QWidget &, const QEvent &)> m_done;
};

// Shows window and waits until widget has been painted, at most 10 s.
bool showAndWaitForPaint(QWidget &window, QWidget &widget)
{
    QEventLoop shown;
    QuitWhen painted(
        shown, [](const QWidget &, const QEvent &event) { return event.type() == QEvent::Paint; });
    widget.installEventFilter(&painted);
    QTimer::singleShot(10000, &shown, [&shown] { shown.exit(1); });
    window.show();
    const bool paintedInTime = shown.exec() == 0;
    widget.removeEventFilter(&painted);
    return paintedInTime;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 5) {
        std::fputs("usage: WindowRunBench <url> <download folder> <history file> <days>\n", stderr);
        return 2;
    }

    const test::TempDir folder;
    folder.write(u"config.ini"_s,
                 (u"[MAIN]\r\nURL="_s + args[1] + u"\r\nCountLogfiles="_s + args[4] +
                  u"\r\nLog="_s + args[2] + u"\r\nCsvFile="_s + args[3] + u"\r\n"_s)
                     .toUtf8());
    const SystemClock clock;
    TForm1 window(folder.file(u"config.ini"_s), FormatSettings{u'.'}, clock);
    auto *button = window.findChild<QPushButton *>(u"btnDownloadLogfiles"_s);
    auto *pane = window.findChild<LogPane *>(u"redtLog"_s);

    // The click comes when the pane has been painted, as the user sees the
    // window before clicking: a window that never got on the screen paints
    // nothing during the run either.
    if (!showAndWaitForPaint(window, *pane->viewport())) {
        std::fputs("the window was not painted within 10 s\n", stderr);
        return 1;
    }

    QEventLoop loop;
    QuitWhen runEnd(loop, [](const QWidget &widget, const QEvent &event) {
        return event.type() == QEvent::EnabledChange && widget.isEnabled();
    });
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
