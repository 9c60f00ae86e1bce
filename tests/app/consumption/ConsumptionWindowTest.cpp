#include "AtomicReplace.h"
#include "Clock.h"
#include "ConsumptionChartView.h"
#include "ConsumptionWindow.h"
#include "DayFiles.h"
#include "FloatToStrF.h"
#include "LogPane.h"
#include "LoopbackDevice.h"
#include "TempDir.h"
#include "uMain.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vellmora;

Q_DECLARE_METATYPE(vellmora::ConsumptionView)
Q_DECLARE_METATYPE(vellmora::DateRange)

namespace {

const FormatSettings kComma{u','};
// The fixture's last reading is on 1 March 2026; runs take their days from
// noon on 4 March.
const QDateTime kNow(QDate(2026, 3, 4), QTime(12, 0));

// The main window, its settings pointing at a history file in a folder of its
// own (a copy of the fixture history unless told otherwise) and at device.
struct MainWindow
{
    test::TempDir folder;
    SettableClock clock{kNow};
    std::unique_ptr<TForm1> form;

    explicit MainWindow(const QString &historyFile = {}, const QString &url = {})
    {
        const QString history =
            historyFile.isNull()
                ? folder.write(u"history.csv"_s, test::fixture(u"consumption/history.csv"_s))
                : historyFile;
        folder.write(u"config.ini"_s, (u"[MAIN]\r\nURL="_s + url + u"\r\nCountLogfiles=3\r\nLog="_s +
                                       folder.file(u"days/"_s) + u"\r\nCsvFile="_s + history +
                                       u"\r\n"_s)
                                          .toUtf8());
        form = std::make_unique<TForm1>(folder.file(u"config.ini"_s), kComma, clock);
    }

    [[nodiscard]] bool show() const
    {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
    LogPane *pane() const { return form->findChild<LogPane *>(u"redtLog"_s); }
    QPushButton *button() const { return form->findChild<QPushButton *>(u"btnDownloadLogfiles"_s); }
};

ConsumptionWindow *consumptionWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<ConsumptionWindow *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// The period names that the chart's axis shows.
QStringList axisNames(const ConsumptionWindow &window)
{
    const auto axes = window.chartView()->chart()->axes(Qt::Horizontal);
    if (axes.size() != 1)
        return {};
    return qobject_cast<QBarCategoryAxis *>(axes.front())->categories();
}

const ConsumptionBar *barNamed(const ConsumptionWindow &window, const QString &name)
{
    for (const ConsumptionBar &bar : window.chartView()->bars()) {
        if (bar.name == name)
            return &bar;
    }
    return nullptr;
}

// Opens the pane's context menu as a right click does and answers the texts
// of its entries; chooses the entry named choice, if any, else closes it.
QStringList useContextMenu(LogPane *pane, const QString &choice)
{
    QStringList entries;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            entries << action->text();
            if (action->text() == choice)
                chosen = action;
        }
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    poll.start(10);
    // A right click reaches the text's area, not its frame.
    QWidget *area = pane->viewport();
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
    QApplication::sendEvent(area, &event);
    return entries;
}

} // namespace

class ConsumptionWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void logPaneMenuEntryOpensIt();
    void ctrlGOpensIt();
    void fixtureGivesBarsPerView_data();
    void fixtureGivesBarsPerView();
    void runThatAppendsDaysUpdatesIt();
    void historyReplacedByAnotherRunUpdatesIt();
    void unreadableHistoryShowsMessage_data();
    void unreadableHistoryShowsMessage();
};

void ConsumptionWindowTest::cleanup()
{
    // The main window owns the chart window; nothing may stay open for the next test.
    QTRY_COMPARE(consumptionWindow(), nullptr);
}

void ConsumptionWindowTest::logPaneMenuEntryOpensIt()
{
    MainWindow main;
    QVERIFY(main.show());

    const QStringList entries = useContextMenu(main.pane(), u"Show consumption\u2026"_s);
    // The pane's usual entries stay, the new one comes last.
    QVERIFY2(entries.size() > 3, qPrintable(entries.join(u'|')));
    QVERIFY2(entries.filter(u"Select All"_s).size() == 1, qPrintable(entries.join(u'|')));
    QCOMPARE(entries.back(), u"Show consumption\u2026"_s);

    QTRY_VERIFY(consumptionWindow());
    QCOMPARE(consumptionWindow()->windowTitle(), u"Consumption"_s);
    QCOMPARE(consumptionWindow()->message(), QString());
}

void ConsumptionWindowTest::ctrlGOpensIt()
{
    MainWindow main;
    QVERIFY(main.show());
    QCOMPARE(consumptionWindow(), nullptr);

    QTest::keyClick(main.form.get(), Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(consumptionWindow());
    QVERIFY(!axisNames(*consumptionWindow()).isEmpty());
}

void ConsumptionWindowTest::fixtureGivesBarsPerView_data()
{
    QTest::addColumn<ConsumptionView>("view");
    QTest::addColumn<int>("shifts"); // previous (-) or next (+) clicks
    QTest::addColumn<DateRange>("range");
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("barsWithData");

    QTest::newRow("days of the last reading's month")
        << ConsumptionView::Day << 0 << DateRange{QDate(2026, 3, 1), QDate(2026, 3, 31)} << 31 << 1;
    QTest::newRow("days, a month before")
        << ConsumptionView::Day << -1 << DateRange{QDate(2026, 2, 1), QDate(2026, 2, 28)} << 28
        << 28;
    QTest::newRow("ISO weeks") << ConsumptionView::Week << 0
                               << DateRange{QDate(2025, 12, 1), QDate(2026, 3, 1)} << 13 << 13;
    QTest::newRow("ISO weeks, back to the first reading")
        << ConsumptionView::Week << -1 << DateRange{QDate(2025, 9, 1), QDate(2025, 11, 30)} << 13
        << 1;
    QTest::newRow("months") << ConsumptionView::Month << 0
                            << DateRange{QDate(2026, 1, 1), QDate(2026, 12, 31)} << 12 << 3;
    QTest::newRow("months, a year before")
        << ConsumptionView::Month << -1 << DateRange{QDate(2025, 1, 1), QDate(2025, 12, 31)} << 12
        << 2;
    QTest::newRow("years") << ConsumptionView::Year << 0
                           << DateRange{QDate(2025, 1, 1), QDate(2026, 12, 31)} << 2 << 2;
}

void ConsumptionWindowTest::fixtureGivesBarsPerView()
{
    QFETCH(ConsumptionView, view);
    QFETCH(int, shifts);
    QFETCH(DateRange, range);
    QFETCH(int, bars);
    QFETCH(int, barsWithData);

    ConsumptionWindow window(kComma);
    window.showHistory(test::fixturePath(u"consumption/history.csv"_s));
    window.setView(view);
    window.shiftRange(shifts);

    QCOMPARE(window.range(), range);
    QCOMPARE(axisNames(window).size(), bars);
    QCOMPARE(window.chartView()->bars().size(), std::size_t(bars));
    const auto &shown = window.chartView()->bars();
    QCOMPARE(std::count_if(shown.begin(), shown.end(), [](const auto &bar) { return bar.hasData(); }),
             barsWithData);
}

void ConsumptionWindowTest::runThatAppendsDaysUpdatesIt()
{
    test::LoopbackDevice device;
    test::DayFileShape shapes[2];
    shapes[0].startValue = 61.0;
    shapes[1].startValue = 70.0;
    for (int i = 0; i < 2; ++i) {
        const QDate day(2026, 3, 2 + i);
        device.serve(("/data/data_" + day.toString(u"yyyy-MM-dd"_s).toLatin1() + ".csv"),
                     test::Response::ok(test::dataFile(day, shapes[i])));
    }
    MainWindow main({}, device.baseUrl());
    QVERIFY(main.show());
    QTest::keyClick(main.form.get(), Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(consumptionWindow());
    ConsumptionWindow &window = *consumptionWindow();
    QVERIFY(!barNamed(window, u"2026-03-02"_s)->hasData());
    const QString summaryBefore = window.summary();

    QTest::mouseClick(main.button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(main.button()->isEnabled(), 30000);

    // The fixture ends at 59,75; each day's value is printed with two decimals.
    const double second = FloatToStrF(test::lastValue(shapes[0]), kComma).replace(u',', u'.').toDouble();
    const double third = FloatToStrF(test::lastValue(shapes[1]), kComma).replace(u',', u'.').toDouble();
    QTRY_VERIFY(barNamed(window, u"2026-03-02"_s)->hasData());
    QCOMPARE(barNamed(window, u"2026-03-02"_s)->total(), second - 59.75);
    QCOMPARE(barNamed(window, u"2026-03-03"_s)->total(), third - second);
    QVERIFY(window.summary() != summaryBefore);
    QCOMPARE(axisNames(window).size(), 31);
    // Hovering the day's bar names the readings it comes from.
    const QString toolTip = window.chartView()->barToolTip(1);
    QVERIFY2(toolTip.startsWith(u"2026-03-02\n"_s), qPrintable(toolTip));
    QVERIFY2(toolTip.contains(u"Readings: 2026-03-01 59,75 \u2192 2026-03-02 "_s +
                              FloatToStrF(test::lastValue(shapes[0]), kComma)),
             qPrintable(toolTip));
}

void ConsumptionWindowTest::historyReplacedByAnotherRunUpdatesIt()
{
    MainWindow main;
    QVERIFY(main.show());
    QTest::keyClick(main.form.get(), Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(consumptionWindow());
    ConsumptionWindow &window = *consumptionWindow();
    QVERIFY(!barNamed(window, u"2026-03-02"_s)->hasData());

    // As a --collect run does it: the whole file replaced by a rename.
    const QString history = main.folder.file(u"history.csv"_s);
    const QByteArray extended =
        test::fixture(u"consumption/history.csv"_s) + "2026-03-02;61,25\r\n";
    QCOMPARE(platform::replaceFileAtomically(history, extended), 0);

    QTRY_VERIFY(barNamed(window, u"2026-03-02"_s)->hasData());
    QCOMPARE(barNamed(window, u"2026-03-02"_s)->total(), 61.25 - 59.75);
}

void ConsumptionWindowTest::unreadableHistoryShowsMessage_data()
{
    QTest::addColumn<QString>("name"); // in the test's folder
    QTest::addColumn<QString>("reason");

    QTest::newRow("a folder") << u"folder/"_s << u"File access denied"_s;
    QTest::newRow("no file") << u"missing.csv"_s << u"The specified file was not found"_s;
}

void ConsumptionWindowTest::unreadableHistoryShowsMessage()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    test::TempDir folder;
    folder.write(u"folder/file"_s, "");
    MainWindow main(folder.file(name));
    QVERIFY(main.show());
    QTest::keyClick(main.form.get(), Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(consumptionWindow());

    const QString message = consumptionWindow()->message();
    QVERIFY2(message.startsWith(u"The history file "_s + folder.file(name) + u" cannot be read:"_s),
             qPrintable(message));
    QVERIFY2(message.endsWith(reason), qPrintable(message));
    QVERIFY(axisNames(*consumptionWindow()).isEmpty());
}

QTEST_MAIN(ConsumptionWindowTest)
#include "ConsumptionWindowTest.moc"
