/*
 * Gets the window's settings written when the program is asked to end from outside, by a
 * termination signal or by the end of the desktop session.
 */
#include "EndRequests.h"

#include "ErrorDisplay.h"
#include "TerminationSignals.h"
#include "uMain.h"

#include <QApplication>
#include <QSessionManager>

namespace vellmora::endRequests {

namespace {

void writeSettingsNow(TForm1 &window)
{
    errorDisplay::guard(&window, [&window] { window.WriteINI(); });
}

} // namespace

std::unique_ptr<QSocketNotifier> closeOnTerminationSignal(int readEnd, TForm1 &window)
{
    // A negative descriptor gives no notifier, so callers must expect null.
    if (readEnd < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [readEnd, &window] {
        // Drained first, as unread data would activate the notifier again and again.
        platform::drainTerminationSignals(readEnd);
        // A window that closes now writes the settings as it goes.
        if (!window.close())
            writeSettingsNow(window);
    });
    return notifier;
}

// Only writes and does not close the window, since the end of a session can still be cancelled.
void saveSettingsWhenSessionEnds(QApplication &application, TForm1 &window)
{
#if QT_CONFIG(sessionmanager)
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     [&window] { writeSettingsNow(window); });
#else
    Q_UNUSED(application);
    Q_UNUSED(window);
#endif
}

} // namespace vellmora::endRequests
