// vellmora-demo-history FILE DAYS: writes a history file of the demo house's
// meter for the DAYS days that end 31 days before today, so that a run
// against the demo device (30 days) continues it. Values use the system
// locale's decimal separator, as runs write them.

#include "DemoMeter.h"
#include "FloatToStrF.h"
#include "FormatSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool isNumber = false;
    const int days = arguments.size() == 3 ? arguments[2].toInt(&isNumber) : 0;
    if (!isNumber || days < 1) {
        std::fputs("usage: vellmora-demo-history FILE DAYS\n", stderr);
        return 2;
    }

    const auto formatSettings = vellmora::FormatSettings::fromSystem();
    const QDate last = QDate::currentDate().addDays(-31);
    QByteArray text = "Date;Value\r\n";
    for (QDate day = last.addDays(1 - days); day <= last; day = day.addDays(1)) {
        text += (day.toString(u"yyyy-MM-dd"_s) + u';' +
                 vellmora::FloatToStrF(vellmora::demo::meterValue(day), formatSettings))
                    .toUtf8();
        text += "\r\n";
    }
    QFile file(arguments[1]);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        std::fprintf(stderr, "vellmora-demo-history: cannot write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    return 0;
}
