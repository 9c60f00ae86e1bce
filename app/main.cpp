#include "AppSettings.h"
#include "Clock.h"
#include "ConsoleMode.h"
#include "EndRequests.h"
#include "FormatSettings.h"
#include "TerminationSignals.h"
#include "uMain.h"

#include <QApplication>
#include <QIcon>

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
        const auto notifier =
            vellmora::endRequests::closeOnTerminationSignal(terminationSignals, Form1);
        vellmora::endRequests::saveSettingsWhenSessionEnds(application, Form1);

        Form1.show();
        application.exec();
    } // destroying the window writes the settings
    return 0;
}
