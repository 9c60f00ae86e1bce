/*
 * Runs the archive dialog as the log pane's signal opens it, on a history file written afresh for
 * each test, and checks the dialog's texts against what then lies on disk. The dialog is modal, so
 * openDialog queues a callback before it emits the signal, and the callback works inside the
 * dialog's own event loop. The tests vary the day count or hold the history's lock, then compare
 * the file with the bytes that init kept. The expected dates and line counts are worked out from
 * today's date.
 */
#include "ArchiveLauncher.h"

#include "ArchiveDialog.h"
#include "HistoryLock.h"
#include "LogPane.h"
#include "TempDir.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace Qt::StringLiterals;
using namespace vellmora;

// "Archive older years…" from the log pane's menu, on a history of seven
// years up to yesterday, as the window's fields name it.
class ArchiveLauncherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void tellsWhatMovesAndMovesIt();
    void withNoWholeYearOffersOnlyClose();
    void aRunHoldingTheHistoryLeavesItWhole();

private:
    // Opens the dialog from the pane and hands it to look while it is shown.
    void openDialog(const std::function<void(ArchiveDialog *)> &look);
    QString label(ArchiveDialog *dialog, const QString &name) const;

    std::unique_ptr<test::TempDir> m_dir;
    QString m_history;
    // The history exactly as init wrote it, so a test can show that a refused run changed no byte.
    QByteArray m_bytes;
    QString m_dayCount = u"30"_s;
};

void ArchiveLauncherTest::init()
{
    m_dir = std::make_unique<test::TempDir>();
    QStringList lines{u"Date;Value"_s};
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // Starts on 1 January six years before yesterday's year. With yesterday in 2026 the first line
    // is 2020-01-01, so the file holds six whole years and the current one up to yesterday.
    for (QDate day(yesterday.year() - 6, 1, 1); day <= yesterday; day = day.addDays(1))
        lines << day.toString(Qt::ISODate) + u";4711,25"_s;
    m_bytes = test::crlfLines(lines);
    m_history = m_dir->write(u"history.csv"_s, m_bytes);
    m_dayCount = u"30"_s;
}

void ArchiveLauncherTest::openDialog(const std::function<void(ArchiveDialog *)> &look)
{
    QWidget window;
    auto *pane = new LogPane(&window);
    new ArchiveLauncher(
        &window, pane, [this] { return m_history; }, [this] { return m_dayCount; });
    bool looked = false;
    // Has to be queued before the signal is emitted, because the emission does not return while
    // the modal dialog is open. The zero timer fires as soon as the dialog's event loop runs.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<ArchiveDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        look(dialog);
        looked = true;
        // Ends the dialog's event loop, without which the emission below would not return. A
        // failed check inside look leaves only look, so this line is still reached.
        dialog->reject();
    });
    Q_EMIT pane->archiveRequested();
    QVERIFY(looked);
}

QString ArchiveLauncherTest::label(ArchiveDialog *dialog, const QString &name) const
{
    auto *shown = dialog->findChild<QLabel *>(name);
    // A missing or hidden label gives an empty string, so comparing with an empty string also
    // passes for a label that is not shown.
    return shown && shown->isVisibleTo(dialog) ? shown->text() : QString();
}

void ArchiveLauncherTest::tellsWhatMovesAndMovesIt()
{
    const int year = QDate::currentDate().year();
    const QString archive = m_dir->file(u"history.archive.csv"_s);
    // Counts the days of four whole years. In 2026 that is 2020-01-01 up to but not including
    // 2024-01-01: 366 + 3 * 365 = 1461 lines, while the text names 2020 to 2023.
    const qint64 lines = QDate(year - 6, 1, 1).daysTo(QDate(year - 2, 1, 1));
    const QString move =
        u"%1 lines of %2 to %3 from %4 to %5."_s.arg(lines).arg(year - 6).arg(year - 3).arg(
            QDir::toNativeSeparators(QFileInfo(m_history).absoluteFilePath()),
            QDir::toNativeSeparators(QFileInfo(archive).absoluteFilePath()));
    openDialog([&](ArchiveDialog *dialog) {
        QCOMPARE(label(dialog, u"plan"_s), u"Archiving moves "_s + move);
        QVERIFY(!QFileInfo::exists(archive));
        auto *button = dialog->findChild<QPushButton *>(u"archive"_s);
        QVERIFY(button && button->isVisibleTo(dialog));
        button->click();
        QCOMPARE(label(dialog, u"plan"_s), u"Moved "_s + move);
        QCOMPARE(label(dialog, u"problem"_s), QString());
        QVERIFY(!button->isVisibleTo(dialog));
        QCOMPARE(dialog->findChild<QPushButton *>(u"close"_s)->text(), u"Close"_s);
    });
    QVERIFY(QFileInfo::exists(archive));
    // The first line left after the header is 1 January two years back, for instance 2024-01-01 in
    // 2026.
    QVERIFY(m_dir->read(u"history.csv"_s)
                .startsWith("Date;Value\r\n" + QByteArray::number(year - 2) + "-01-01;"));
}

void ArchiveLauncherTest::withNoWholeYearOffersOnlyClose()
{
    m_dayCount = u"3650"_s; // a device that keeps ten years
    openDialog([&](ArchiveDialog *dialog) {
        QVERIFY(label(dialog, u"plan"_s).contains(u"has no whole year to archive yet"_s));
        QVERIFY(!dialog->findChild<QPushButton *>(u"archive"_s)->isVisibleTo(dialog));
    });
    m_dayCount = u"abc"_s;
    openDialog([&](ArchiveDialog *dialog) {
        QCOMPARE(label(dialog, u"plan"_s), u"'abc' is not a valid integer value."_s);
        QVERIFY(!dialog->findChild<QPushButton *>(u"archive"_s)->isVisibleTo(dialog));
    });
    QCOMPARE(m_dir->read(u"history.csv"_s), m_bytes);
}

void ArchiveLauncherTest::aRunHoldingTheHistoryLeavesItWhole()
{
    openDialog([&](ArchiveDialog *dialog) {
        // Taken when the dialog is already open and held until the lambda returns, so the click
        // meets a locked history.
        const HistoryLock run(m_history);
        dialog->findChild<QPushButton *>(u"archive"_s)->click();
        QVERIFY2(label(dialog, u"problem"_s).contains(u"is in use by another run."_s),
                 qPrintable(label(dialog, u"problem"_s)));
    });
    QCOMPARE(m_dir->read(u"history.csv"_s), m_bytes);
    QVERIFY(!QFileInfo::exists(m_dir->file(u"history.archive.csv"_s)));
}

QTEST_MAIN(ArchiveLauncherTest)
#include "ArchiveLauncherTest.moc"
