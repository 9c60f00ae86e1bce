// Times DownloadFile for bench/download.sh, which starts the server and runs
// curl beside it.
//
//   DownloadBench many BASE_URL COUNT FOLDER   BASE_URL + "day_0000.csv" ... into FOLDER
//   DownloadBench one URL FILE                 one download into FILE
//
// Prints "seconds S" and "bytes N"; exits non-zero when a download fails.

#include "DownloadFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTextStream>
#include <chrono>
#include <utility>

namespace {

int usage()
{
    QTextStream(stderr) << "usage: DownloadBench many BASE_URL COUNT FOLDER\n"
                           "       DownloadBench one URL FILE\n";
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // As in the program: C library number functions follow the user's locale
    // from here on, and nothing here uses them.
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();

    // (URL, file) for each download.
    QList<std::pair<QString, QString>> downloads;
    if (args.size() == 5 && args[1] == u"many") {
        bool ok = false;
        const int count = args[3].toInt(&ok);
        if (!ok)
            return usage();
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("day_%1.csv").arg(i, 4, 10, QLatin1Char('0'));
            downloads.append({args[2] + name, args[4] + u'/' + name});
        }
    } else if (args.size() == 4 && args[1] == u"one") {
        downloads.append({args[2], args[3]});
    } else {
        return usage();
    }

    const auto start = std::chrono::steady_clock::now();
    for (const auto &[url, file] : std::as_const(downloads)) {
        if (!vellmora::DownloadFile(url, file)) {
            QTextStream(stderr) << "download failed: " << url << '\n';
            return 1;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    qint64 bytes = 0;
    for (const auto &download : std::as_const(downloads))
        bytes += QFileInfo(download.second).size();
    QTextStream(stdout) << "seconds " << QString::number(elapsed.count(), 'f', 6) << '\n'
                        << "bytes " << bytes << '\n';
    return 0;
}
