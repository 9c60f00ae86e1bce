#include "AppSettings.h"
#include "Clock.h"
#include "ConsoleMode.h"
#include "ErrorDisplay.h"
#include "FormatSettings.h"
#include "TerminationSignals.h"
#include "uMain.h"

#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>
#include <memory>

namespace {

// SIGTERM and SIGINT end the program as closing its window does, settings
// included: some desktops end a session by sending SIGTERM.
std::unique_ptr<QSocketNotifier> closeOnTerminationSignal(int readEnd, TForm1 &window)
{
    if (readEnd < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [readEnd, &window] {
        vellmora::platform::drainTerminationSignals(readEnd);
        window.close();
    });
    return notifier;
}

// The session manager may end the process right after asking it to save its
// data, so the settings are written now; the end itself comes as a normal close.
void saveSettingsWhenSessionEnds(QApplication &application, TForm1 &window)
{
#if QT_CONFIG(sessionmanager)
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window, [&window] {
        vellmora::errorDisplay::guard(&window, [&window] { window.WriteINI(); });
    });
#else
    Q_UNUSED(application);
    Q_UNUSED(window);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    // Arguments ask for the program without its window (--collect, --help).
    if (argc > 1)
        return vellmora::runConsoleMode(argc, argv);

    // First of all, so that no early signal ends the program unsaved.
    const int terminationSignals = vellmora::platform::watchTerminationSignals();

    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vellmora.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("vellmora")); // the desktop entry, for its icon
    const auto formatSettings = vellmora::FormatSettings::fromSystem();
    {
        const vellmora::SystemClock clock;
        TForm1 Form1(vellmora::settingsFilePath(), formatSettings, clock);
        const auto notifier = closeOnTerminationSignal(terminationSignals, Form1);
        saveSettingsWhenSessionEnds(application, Form1);

        Form1.show();
        application.exec();
    } // destroying the window writes the settings
    return 0;
}
