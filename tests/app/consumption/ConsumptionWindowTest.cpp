/*
 * Tests the consumption window, its tariffs dialog and the ways into it from the main window, on
 * real widgets and files. Tests that need the main window make a MainWindow, show it, open the
 * chart window by menu or Ctrl+G and find it among the top-level windows; the others build a
 * ConsumptionWindow themselves and give it a history directly. They check the bars, texts and tool
 * tips, and after a save the bytes of the settings file. Numbers on screen have a decimal comma,
 * those saved in the settings a point, so expected texts must keep the two apart.
 */
#include "ConsumptionWindow.h"

#include "AtomicReplace.h"
#include "BillingYearForecast.h"
#include "Clock.h"
#include "ConsumptionChartView.h"
#include "ConsumptionText.h"
#include "DayFiles.h"
#include "FloatToStrF.h"
#include "HistoryArchive.h"
#include "LogPane.h"
#include "LoopbackDevice.h"
#include "MessageBoxCatcher.h"
#include "MeterReadings.h"
#include "NotCountedDialog.h"
#include "TariffsDialog.h"
#include "TempDir.h"
#include "uMain.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vellmora;

// Lets these types stand in test data columns, which addColumn and QFETCH hand on as QVariant. The
// macro has to be used outside of any namespace.
Q_DECLARE_METATYPE(vellmora::ConsumptionUnit)
Q_DECLARE_METATYPE(vellmora::ConsumptionView)
Q_DECLARE_METATYPE(vellmora::DateRange)

namespace {

// Given to the windows explicitly, so that the expected texts do not depend on the locale of the
// computer.
const FormatSettings kComma{u','};
// The fixture's last reading is on 1 March 2026; runs take their days from
// noon on 4 March.
const QDateTime kNow(QDate(2026, 3, 4), QTime(12, 0));

// The main window, its settings pointing at a history file in a folder of its
// own (a copy of the fixture history unless told otherwise) and at device,
// followed by moreSettings.
struct MainWindow
{
    // Members are destroyed from the last to the first, so the form goes while its folder still
    // exists: at its end it writes its settings into config.ini there.
    test::TempDir folder;
    SettableClock clock{kNow};
    std::unique_ptr<TForm1> form;

    explicit MainWindow(const QString &historyFile = {}, const QString &url = {},
                        const QByteArray &moreSettings = {})
    {
        // Only a null name stands for the copy of the fixture; a name that was given is used as it
        // is, even if no such file exists. Working on a copy lets a run append days without
        // changing the fixture.
        const QString history =
            historyFile.isNull()
                ? folder.write(u"history.csv"_s, test::fixture(u"consumption/history.csv"_s))
                : historyFile;
        const QString mainSection = u"[MAIN]\r\nURL="_s + url + u"\r\nCountLogfiles=3\r\nLog="_s +
                                    folder.file(u"days/"_s) + u"\r\nCsvFile="_s + history +
                                    u"\r\n"_s;
        // moreSettings has to start with a section heading of its own, or its first keys would
        // belong to [MAIN].
        folder.write(u"config.ini"_s, mainSection.toUtf8() + moreSettings);
        form = std::make_unique<TForm1>(folder.file(u"config.ini"_s), kComma, clock);
    }

    // Answers false if the window does not become active in time. The shortcuts that the tests
    // send need an active window, so the answer has to be checked.
    [[nodiscard]] bool show() const
    {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
    LogPane *pane() const { return form->findChild<LogPane *>(u"redtLog"_s); }
    QByteArray settings() const { return folder.read(u"config.ini"_s); }
    QPushButton *button() const { return form->findChild<QPushButton *>(u"btnDownloadLogfiles"_s); }
};

ConsumptionWindow *consumptionWindow()
{
    // The tests hold no pointer to the chart window, so it is looked up each time. A hidden one
    // counts as none, and the answer is null again once it is closed.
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
    // Without exactly one horizontal axis the list is empty, which the tests take for a chart with
    // nothing drawn.
    if (axes.size() != 1)
        return {};
    return qobject_cast<QBarCategoryAxis *>(axes.front())->categories();
}

// The bar of that name; one without data when the chart has none.
ConsumptionBar barNamed(const ConsumptionWindow &window, const QString &name)
{
    // Answers a copy. The default bar at the end has an empty name, so a test that expects a bar
    // to exist without data compares the name first.
    for (const ConsumptionBar &bar : window.chartView()->bars()) {
        if (bar.name == name)
            return bar;
    }
    return {};
}

// Opens the pane's context menu as a right click does and answers the texts
// of its entries; chooses the entry named choice, if any, else closes it.
QStringList useContextMenu(LogPane *pane, const QString &choice)
{
    QStringList entries;
    QTimer poll;
    // The menu keeps sendEvent below from returning while it is open. The timer is therefore set
    // up before and does its work from inside the menu's event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped first, so that an action that runs an event loop of its own does not bring the
        // timer back in here.
        poll.stop();
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            entries << action->text();
            if (action->text() == choice)
                chosen = action;
        }
        // Closed before the action is triggered, so that no popup is open when the action's window
        // comes up.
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
    // Filled by now, as the timer has read the entries and closed the menu before sendEvent came
    // back.
    return entries;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot with _data at the end of
// its name is no test but fills the table for the slot it is named after, which then runs once for
// each row.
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
    void tariffsDialogSavesAndTheEndKeepsThem();
    void tariffsDialogRejectsBadInput_data();
    void tariffsDialogRejectsBadInput();
    void tariffsDialogShowsARefusedWrite();
    void brokenTariffIsShownNotCounted();
    void unitSwitchRecountsBarsAndTexts_data();
    void unitSwitchRecountsBarsAndTexts();
    void withoutTariffsOnlyCubicMetres();
    void billingYearViewShowsTheForecast();
    void linesNotCountedAreMarkedExplainedAndListed();
    void archivedYearsAreDrawnAsInOneFile();
};

// Runs after each test and each data row, when the windows local to the test are already
// destroyed.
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
    // The pane's usual entries stay, the program's own come last.
    QVERIFY2(entries.size() > 4, qPrintable(entries.join(u'|')));
    QVERIFY2(entries.filter(u"Select All"_s).size() == 1, qPrintable(entries.join(u'|')));
    QCOMPARE(entries.mid(entries.size() - 4),
             (QStringList{u"Show consumption\u2026"_s, u"Archive older years\u2026"_s,
                          u"Collect every day\u2026"_s, u"Publishing\u2026"_s}));

    // The entry was triggered within useContextMenu; the window may need a few more turns of the
    // event loop until it is visible.
    QTRY_VERIFY(consumptionWindow());
    QCOMPARE(consumptionWindow()->windowTitle(), u"Consumption"_s);
    QCOMPARE(consumptionWindow()->message(), QString());
}

void ConsumptionWindowTest::ctrlGOpensIt()
{
    MainWindow main;
    QVERIFY(main.show());
    // Nothing is open before, so the window found below is the work of the shortcut.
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

    // The fixture has readings from 24 November 2025 to 1 March 2026. In March only the 1st has
    // data, but the other 30 days keep their empty bars.
    QTest::newRow("days of the last reading's month")
        << ConsumptionView::Day << 0 << DateRange{QDate(2026, 3, 1), QDate(2026, 3, 31)} << 31 << 1;
    QTest::newRow("days, a month before")
        << ConsumptionView::Day << -1 << DateRange{QDate(2026, 2, 1), QDate(2026, 2, 28)} << 28
        << 28;
    // Thirteen weeks that end with the one of the last reading: Monday 1 December to Sunday 1
    // March are 91 days.
    QTest::newRow("ISO weeks") << ConsumptionView::Week << 0
                               << DateRange{QDate(2025, 12, 1), QDate(2026, 3, 1)} << 13 << 13;
    // Of these weeks only the last, Monday 24 to Sunday 30 November, has readings.
    QTest::newRow("ISO weeks, back to the first reading")
        << ConsumptionView::Week << -1 << DateRange{QDate(2025, 9, 1), QDate(2025, 11, 30)} << 13
        << 1;
    QTest::newRow("months") << ConsumptionView::Month << 0
                            << DateRange{QDate(2026, 1, 1), QDate(2026, 12, 31)} << 12 << 3;
    // One step in the month view is a whole year; in 2025 only November and December have data.
    QTest::newRow("months, a year before")
        << ConsumptionView::Month << -1 << DateRange{QDate(2025, 1, 1), QDate(2025, 12, 31)} << 12
        << 2;
    // Starts at the year of the first reading, so there is no empty year in front.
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
    // The view comes before the shift, because the length of a step depends on it: a month for
    // days, 13 weeks for weeks, a year for months.
    window.setView(view);
    window.shiftRange(shifts);

    QCOMPARE(window.range(), range);
    QCOMPARE(axisNames(window).size(), bars);
    // Periods without readings count too: there is a bar behind each name on the axis.
    QCOMPARE(window.chartView()->bars().size(), std::size_t(bars));
    const auto &shown = window.chartView()->bars();
    QCOMPARE(
        std::count_if(shown.begin(), shown.end(), [](const auto &bar) { return bar.hasData(); }),
        barsWithData);
}

void ConsumptionWindowTest::runThatAppendsDaysUpdatesIt()
{
    test::LoopbackDevice device;
    test::DayFileShape shapes[2];
    // 61 and 70 lie above the fixture's last reading, 59,75, so that the new days follow on from
    // it.
    shapes[0].startValue = 61.0;
    shapes[1].startValue = 70.0;
    // i = 0 and 1 serve 2 and 3 March, the days between the fixture's last reading and the clock's
    // 4 March.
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
    // A missing bar would have no data either; the name shows that the bar is there and only
    // empty.
    QCOMPARE(barNamed(window, u"2026-03-02"_s).name, u"2026-03-02"_s);
    QVERIFY(!barNamed(window, u"2026-03-02"_s).hasData());
    const QString summaryBefore = window.summary();

    QTest::mouseClick(main.button(), Qt::LeftButton);
    // The test takes the button being enabled again as the end of the run and waits up to 30
    // seconds for it.
    QTRY_VERIFY_WITH_TIMEOUT(main.button()->isEnabled(), 30000);

    // The fixture ends at 59,75; each day's value is printed with two decimals.
    const double second =
        FloatToStrF(test::lastValue(shapes[0]), kComma).replace(u',', u'.').toDouble();
    const double third =
        FloatToStrF(test::lastValue(shapes[1]), kComma).replace(u',', u'.').toDouble();
    QTRY_VERIFY(barNamed(window, u"2026-03-02"_s).hasData());
    // 59.75 is the reading of 1 March, so the 2nd has the difference to it, and the 3rd counts
    // from the 2nd.
    QCOMPARE(barNamed(window, u"2026-03-02"_s).total(), second - 59.75);
    QCOMPARE(barNamed(window, u"2026-03-03"_s).total(), third - second);
    QVERIFY(window.summary() != summaryBefore);
    // Still the whole of March: the update must not move the range.
    QCOMPARE(axisNames(window).size(), 31);
    // Hovering the day's bar names the readings it comes from.
    const QString toolTip = window.chartView()->barToolTip(1);
    // The bar asked for has index 1 because 1 March has index 0.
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
    QCOMPARE(barNamed(window, u"2026-03-02"_s).name, u"2026-03-02"_s);
    QVERIFY(!barNamed(window, u"2026-03-02"_s).hasData());

    // As a --collect run does it: the whole file replaced by a rename.
    const QString history = main.folder.file(u"history.csv"_s);
    const QByteArray extended =
        test::fixture(u"consumption/history.csv"_s) + "2026-03-02;61,25\r\n";
    // 0 stands for success. The window has to notice the change although nothing was written into
    // the file that it had read; the name now leads to another one.
    QCOMPARE(platform::replaceFileAtomically(history, extended), 0);

    QTRY_VERIFY(barNamed(window, u"2026-03-02"_s).hasData());
    // 61,25 - 59,75 makes 1.5 m³ for the one new day.
    QCOMPARE(barNamed(window, u"2026-03-02"_s).total(), 61.25 - 59.75);
}

void ConsumptionWindowTest::unreadableHistoryShowsMessage_data()
{
    QTest::addColumn<QString>("name"); // in the test's folder
    QTest::addColumn<QString>("reason");

    // A folder in the file's place exists but cannot be read as a file, which gives another reason
    // than a name that leads nowhere.
    QTest::newRow("a folder") << u"folder/"_s << u"File access denied"_s;
    QTest::newRow("no file") << u"missing.csv"_s << u"The specified file was not found"_s;
}

void ConsumptionWindowTest::unreadableHistoryShowsMessage()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    test::TempDir folder;
    // Writing a file inside it makes the folder that the first row names.
    folder.write(u"folder/file"_s, "");
    MainWindow main(folder.file(name));
    QVERIFY(main.show());
    QTest::keyClick(main.form.get(), Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(consumptionWindow());

    // The window opens all the same: the error is a message in it, with the path first and the
    // reason last, and the chart has no axis names.
    const QString message = consumptionWindow()->message();
    QVERIFY2(message.startsWith(u"The history file "_s + folder.file(name) + u" cannot be read:"_s),
             qPrintable(message));
    QVERIFY2(message.endsWith(reason), qPrintable(message));
    QVERIFY(axisNames(*consumptionWindow()).isEmpty());
}

namespace {

// The tariff of the fixture's settings, and another section the user keeps.
const QByteArray kTariffSettings = "\r\n[ENERGY]\r\nBillingYearStart=10-01\r\n\r\n"
                                   "[TARIFF 2025-10-01]\r\nCalorificValue=11.245\r\n"
                                   "ZNumber=0.9634\r\nEnergyPrice=0.1189\r\nBasePrice=156.00\r\n"
                                   "AdvancePayment=125.00\r\n";
// No part of the tariffs. The comment line in it shows whether text that the dialog does not know
// survives a save.
const QByteArray kOtherSection = "\r\n; kept as it is\r\n[Window]\r\nLeft=120\r\n";

// Opens the main window, its consumption window, and there the tariffs dialog.
TariffsDialog *openTariffsDialog(const MainWindow &main)
{
    // Each step that fails answers null, so that the caller's QVERIFY ends the test there.
    if (!main.show())
        return nullptr;
    QTest::keyClick(main.form.get(), Qt::Key_G, Qt::ControlModifier);
    // The QTRY macros leave a function without a value, so a helper that has a result waits with
    // qWaitFor.
    if (!QTest::qWaitFor([] { return consumptionWindow() != nullptr; }))
        return nullptr;
    auto *button = consumptionWindow()->findChild<QPushButton *>(u"tariffsButton"_s);
    if (!button || !button->isEnabled())
        return nullptr;
    // click returns while the dialog is open, so the test can go on to fill in its cells.
    button->click();
    return consumptionWindow()->findChild<TariffsDialog *>();
}

// The tests address cells by column number: 0 is the first day, 1 the calorific value, 2 the
// Z-number, 3 the energy price, 4 the base price and 5 the advance payment.
QTableWidget *tariffTable(TariffsDialog *dialog)
{
    return dialog->findChild<QTableWidget *>(u"tariffs"_s);
}

void pressOk(TariffsDialog *dialog)
{
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

} // namespace

void ConsumptionWindowTest::tariffsDialogSavesAndTheEndKeepsThem()
{
    MainWindow main({}, {}, kTariffSettings + kOtherSection);
    // Everything up to the blank line before [ENERGY], read before the dialog opens, as the part
    // that a save must not touch.
    const QByteArray mainSection = main.settings().left(main.settings().indexOf("\r\n[ENERGY]"));
    TariffsDialog *dialog = openTariffsDialog(main);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());

    // Shown in the locale's format; a new row starts from the last tariff.
    QTableWidget *table = tariffTable(dialog);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), u"11,245"_s);
    QCOMPARE(table->item(0, 4)->text(), u"156,00"_s);
    dialog->findChild<QPushButton *>(u"add"_s)->click();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, 1)->text(), u"11,245"_s);
    // The new row is a copy of the first, so only what differs is set: the first day, the energy
    // price and the advance payment.
    table->item(1, 0)->setText(u"2026-01-01"_s);
    table->item(1, 3)->setText(u"0,1299"_s);
    // An empty advance payment is allowed and leaves its key out of the section, as the end of the
    // expected text shows.
    table->item(1, 5)->setText(QString());
    // Index 0 is January, so with the day below this makes 01-15.
    dialog->findChild<QComboBox *>(u"billingMonth"_s)->setCurrentIndex(0);
    dialog->findChild<QSpinBox *>(u"billingDay"_s)->setValue(15);
    pressOk(dialog);

    QTRY_VERIFY(!dialog->isVisible());
    // [ENERGY] is changed in its place, while the tariff sections now stand at the end, behind the
    // section that was last before. The numbers typed with a comma go into the file with a point.
    const QByteArray saved = mainSection + "\r\n[ENERGY]\r\nBillingYearStart=01-15\r\n" +
                             kOtherSection +
                             "\r\n[TARIFF 2025-10-01]\r\nCalorificValue=11.245\r\n"
                             "ZNumber=0.9634\r\nEnergyPrice=0.1189\r\nBasePrice=156.00\r\n"
                             "AdvancePayment=125.00\r\n"
                             "\r\n[TARIFF 2026-01-01]\r\nCalorificValue=11.245\r\n"
                             "ZNumber=0.9634\r\nEnergyPrice=0.1299\r\nBasePrice=156.00\r\n";
    QCOMPARE(main.settings(), saved);
    // The open window takes over the saved tariffs without being opened again.
    QCOMPARE(consumptionWindow()->energy().tariffs.size(), std::size_t(2));
    QCOMPARE(consumptionWindow()->energy().billingYearStart, (BillingYearStart{1, 15}));

    // At its end the program writes MAIN in place and leaves the rest alone.
    main.form->findChild<QLineEdit *>(u"lbledtMaxLogfilesOnServer"_s)->setText(u"9"_s);
    // Destroying the main window is what makes it write its settings. The folder belongs to the
    // struct and stays, so the file can still be read.
    main.form.reset();
    QByteArray expected = saved;
    // This one value is all that may differ from what the dialog saved.
    expected.replace("CountLogfiles=3", "CountLogfiles=9");
    QCOMPARE(main.settings(), expected);
}

void ConsumptionWindowTest::tariffsDialogRejectsBadInput_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    // Each row spoils one cell of the only tariff. The message counts rows from 1, while the table
    // counts them from 0.
    QTest::newRow("a date that is no date")
        << 0 << u"2026-02-30"_s
        << u"Row 1, Valid from: '2026-02-30' is not a date as yyyy-mm-dd."_s;
    // The dialog takes only the locale's decimal sign, whereas the message about a broken settings
    // file offers both forms.
    QTest::newRow("a point where the locale has a comma")
        << 3 << u"0.1189"_s
        << u"Row 1, Energy price per kWh: '0.1189' is not a number such as 0,1189."_s;
    QTest::newRow("a negative price")
        << 4 << u"-156"_s << u"Row 1, Base price per year: '-156' is negative."_s;
    QTest::newRow("a Z-number of 0")
        << 2 << u"0"_s << u"Row 1, Z-number: '0' is not greater than 0."_s;
    // An empty cell is an error here, unlike in the column of the advance payment.
    QTest::newRow("a missing calorific value")
        << 1 << QString() << u"Row 1, Calorific value (kWh/m\u00b3): a number is needed."_s;
}

void ConsumptionWindowTest::tariffsDialogRejectsBadInput()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, message);

    MainWindow main({}, {}, kTariffSettings);
    const QByteArray before = main.settings();
    TariffsDialog *dialog = openTariffsDialog(main);
    QVERIFY(dialog);
    QTableWidget *table = tariffTable(dialog);
    table->item(0, column)->setText(text);

    // Has to exist before OK is pressed, so that it catches the box which that click brings up.
    MessageBoxCatcher boxes;
    pressOk(dialog);
    QTRY_COMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().front().text, message);
    // Still open, at the cell to mend; the file as it was.
    QVERIFY(dialog->isVisible());
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(table->currentColumn(), column);
    QCOMPARE(main.settings(), before);
    // Closes the dialog without saving, so that it is not open when the main window is destroyed.
    dialog->reject();
}

void ConsumptionWindowTest::tariffsDialogShowsARefusedWrite()
{
    MainWindow main({}, {}, kTariffSettings);
    const QByteArray before = main.settings();
    const QString path = main.folder.file(u"config.ini"_s);
    // Takes away the owner's right to write but not to read, so the dialog still opens with the
    // tariffs and only the save fails.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    TariffsDialog *dialog = openTariffsDialog(main);
    QVERIFY(dialog);
    tariffTable(dialog)->item(0, 3)->setText(u"0,2"_s);

    MessageBoxCatcher boxes;
    pressOk(dialog);
    QTRY_COMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().front().text, u"Unable to write to "_s + path + u'.');
    QVERIFY(dialog->isVisible());
    // The 0,2 that could not be saved must not reach the window either: it goes on with the price
    // in the file.
    QCOMPARE(consumptionWindow()->energy().tariffs.front().energyPrice, 0.1189);
    dialog->reject();
    // Writable again before main is destroyed, since the form then writes its settings into this
    // file.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(main.settings(), before);
}

void ConsumptionWindowTest::brokenTariffIsShownNotCounted()
{
    QByteArray broken = kTariffSettings;
    // Text behind the number makes the whole value invalid; it is not cut down to 0.11.
    broken.replace("EnergyPrice=0.1189", "EnergyPrice=0.11 EUR");
    MainWindow main({}, {}, broken);
    QVERIFY(main.show());
    QTest::keyClick(main.form.get(), Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(consumptionWindow());
    ConsumptionWindow &window = *consumptionWindow();

    QCOMPARE(window.energyMessage(),
             u"The tariffs cannot be used: The settings file "_s +
                 main.folder.file(u"config.ini"_s) +
                 u", section [TARIFF 2025-10-01], key EnergyPrice: '0.11 EUR' is not a number "
                 "such as 0.1189 or 0,1189"_s);
    QVERIFY(window.findChild<QLabel *>(u"energyMessage"_s)->isVisible());
    // One broken key leaves no tariff at all, not a tariff with a gap in it.
    QVERIFY(window.energy().tariffs.empty());
    // The m³ stay as they are.
    QCOMPARE(window.message(), QString());
    QVERIFY(!axisNames(window).isEmpty());
}

namespace {

// A kWh is 10 m³ and costs 0,10 €, the base price 1 € a day: a day's cost is
// its m³ + 1 €. Days before December have no tariff.
const QByteArray kDecemberTariff = "[ENERGY]\r\nBillingYearStart=10-01\r\n"
                                   "[TARIFF 2025-12-01]\r\nCalorificValue=10\r\nZNumber=1\r\n"
                                   "EnergyPrice=0.1\r\nBasePrice=365\r\nAdvancePayment=30\r\n";

// The Consumption window on the fixture history and the tariffs of settings.
struct TariffWindow
{
    // Declared before the window, so that the settings file outlives it. No main window is needed:
    // the chart window gets settings and history straight from the test.
    test::TempDir folder;
    ConsumptionWindow window{kComma};

    explicit TariffWindow(const QByteArray &settings)
    {
        window.setCurrencySymbol(u"\u20ac"_s);
        window.setSettingsFile(folder.write(u"config.ini"_s, settings));
        window.showHistory(test::fixturePath(u"consumption/history.csv"_s));
    }

    // Tool tips and amounts are asked for by index, hence the search by name; -1 means that the
    // range has no such bar.
    int barIndex(const QString &name) const
    {
        const auto &bars = window.chartView()->bars();
        for (std::size_t i = 0; i < bars.size(); ++i) {
            if (bars[i].name == name)
                return static_cast<int>(i);
        }
        return -1;
    }
};

} // namespace

void ConsumptionWindowTest::unitSwitchRecountsBarsAndTexts_data()
{
    QTest::addColumn<ConsumptionUnit>("unit");
    QTest::addColumn<ConsumptionView>("view");
    QTest::addColumn<QString>("bar");
    QTest::addColumn<double>("perCubicMetre"); // the bar in the unit: m³ × this + perDay × days
    QTest::addColumn<double>("perDay");        // < 0: unknown, days without a tariff
    QTest::addColumn<QString>("axis");

    QTest::newRow("m\u00b3 of a day") << ConsumptionUnit::CubicMetres << ConsumptionView::Day
                                      << u"2026-03-01"_s << 1.0 << 0.0 << u"m\u00b3"_s;
    QTest::newRow("kWh of a day") << ConsumptionUnit::KilowattHours << ConsumptionView::Day
                                  << u"2026-03-01"_s << 10.0 << 0.0 << u"kWh"_s;
    // 10 kWh at 0.1 make 1.00 for each m³, and a day's share of the base price is 365 / 365 =
    // 1.00. A day with 2 m³ would cost 3.00.
    QTest::newRow("cost of a day") << ConsumptionUnit::Cost << ConsumptionView::Day
                                   << u"2026-03-01"_s << 1.0 << 1.0 << u"\u20ac"_s;
    // February 2026 has 28 days, so its cost is its m³ + 28.
    QTest::newRow("cost of a month") << ConsumptionUnit::Cost << ConsumptionView::Month
                                     << u"2026-02"_s << 1.0 << 1.0 << u"\u20ac"_s;
    // The tariff starts on 1 December, so no day of November has one; the -1 marks an unknown
    // amount and is never calculated with.
    QTest::newRow("kWh of a month partly before the first tariff")
        << ConsumptionUnit::KilowattHours << ConsumptionView::Month << u"2025-11"_s << 0.0 << -1.0
        << u"kWh"_s;
    // An amount in m³ needs no tariff, so the same month has one here.
    QTest::newRow("m\u00b3 of that month") << ConsumptionUnit::CubicMetres << ConsumptionView::Month
                                           << u"2025-11"_s << 1.0 << 0.0 << u"m\u00b3"_s;
}

void ConsumptionWindowTest::unitSwitchRecountsBarsAndTexts()
{
    QFETCH(ConsumptionUnit, unit);
    QFETCH(ConsumptionView, view);
    QFETCH(QString, bar);
    QFETCH(double, perCubicMetre);
    QFETCH(double, perDay);
    QFETCH(QString, axis);

    TariffWindow shown(kDecemberTariff);
    ConsumptionWindow &window = shown.window;
    window.setView(view);
    // The window opens on 2026, the year of the last reading. The bars of 2025 are months, and one
    // step back in that view shows their year.
    if (bar.startsWith(u"2025"_s))
        window.shiftRange(-1);
    // The button's name is picked by the value of the enum, so the list has to keep the enum's
    // order.
    auto *button = window.findChild<QToolButton *>(QStringList{
        u"unitCubicMetres"_s, u"unitKilowattHours"_s, u"unitCost"_s}[static_cast<int>(unit)]);
    QVERIFY(button->isEnabled());
    button->click();
    QCOMPARE(window.unit(), unit);

    const int index = shown.barIndex(bar);
    QVERIFY(index >= 0);
    const ConsumptionChartView &chart = *window.chartView();
    QCOMPARE(chart.unitTitle(), axis);
    // total() stays in m³ whichever unit is shown, so the expected amount can be worked out from
    // it.
    const ConsumptionBar &shownBar = chart.bars()[static_cast<std::size_t>(index)];
    const QString toolTip = chart.barToolTip(index);
    if (perDay < 0) {
        // Unknown means no amount at all, not 0, and the tool tip says why.
        QCOMPARE(chart.shownAmount(index), std::nullopt);
        QVERIFY2(toolTip.contains(u"kWh unknown: days without a tariff"_s), qPrintable(toolTip));
    } else {
        const double expected = shownBar.total() * perCubicMetre + perDay * shownBar.days;
        QVERIFY(chart.shownAmount(index).has_value());
        QCOMPARE(*chart.shownAmount(index), expected);
        QVERIFY2(toolTip.contains(FormatDecimal(expected, 2, kComma) + u' ' + axis),
                 qPrintable(toolTip));
    }
    // The totals line speaks the same unit, or says why it cannot.
    const QString totals = perDay < 0 ? u": unknown: days without a tariff"_s : u' ' + axis;
    QVERIFY2(window.summary().contains(totals), qPrintable(window.summary()));
    // The export has every unit whichever is shown.
    QVERIFY(chart.csv().startsWith(u"period;consumption;kWh;cost\r\n"_s));
}

void ConsumptionWindowTest::withoutTariffsOnlyCubicMetres()
{
    // Settings without any tariff, so there is nothing to work out kWh or a cost from.
    TariffWindow shown("[MAIN]\r\nURL=x\r\n");
    ConsumptionWindow &window = shown.window;
    QVERIFY(!window.findChild<QToolButton *>(u"unitCost"_s)->isEnabled());
    // The button is disabled, and a unit set from code is not taken over either: the window stays
    // with m³.
    window.setUnit(ConsumptionUnit::Cost);
    QCOMPARE(window.unit(), ConsumptionUnit::CubicMetres);
    QCOMPARE(window.chartView()->unitTitle(), u"m\u00b3"_s);
    // The columns for kWh and cost are left out of the export here, not just empty.
    QVERIFY(window.chartView()->csv().startsWith(u"period;consumption\r\n"_s));
}

void ConsumptionWindowTest::billingYearViewShowsTheForecast()
{
    QByteArray settings = kDecemberTariff;
    // The tariff now starts together with the billing year, so each day of that year has a price.
    settings.replace("TARIFF 2025-12-01", "TARIFF 2025-10-01");
    TariffWindow shown(settings);
    ConsumptionWindow &window = shown.window;
    // Shown because Ctrl+3 below needs an active window; the view it starts with has no forecast
    // yet.
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.forecast(), QString());

    window.setView(ConsumptionView::BillingYear);
    // The cost's button is the currency symbol; Ctrl+3 chooses it.
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(window.unit(), ConsumptionUnit::Cost);
    // From the billing year of the first reading, 2025-11-24, on.
    QCOMPARE(window.range(), (DateRange{QDate(2025, 10, 1), QDate(2026, 9, 30)}));
    QCOMPARE(axisNames(window), (QStringList{u"2025-10-01"_s}));

    // Worked out apart from the window, from the same history and with the settings' values
    // written as numbers: 10 kWh for each m³, 0.1 a kWh, 365 a year and 30 in advance. A change to
    // kDecemberTariff has to be made here too.
    const auto expected = ForecastBillingYear(
        ConsumptionSeries(ReadMeterReadingsFile(test::fixturePath(u"consumption/history.csv"_s)),
                          EnergySettings{{10, 1}, {Tariff{{2025, 10, 1}, 10, 1, 0.1, 365, 30.0}}}));
    // Both are read through further down, so the test ends here if either is missing.
    QVERIFY(expected && expected->balance);
    const ConsumptionChartView &chart = *window.chartView();
    // The year in progress: measured, and the rest of it lighter on top.
    QVERIFY(chart.shownForecast(0) > 0);
    // The chart keeps the measured part and the forecast as two amounts of one bar, so each is
    // compared on its own.
    QCOMPARE(chart.shownForecast(0), *expected->remainder.cost);
    QCOMPARE(*chart.shownAmount(0), *expected->soFar.cost);
    QVERIFY2(chart.barToolTip(0).contains(u"Forecast for the rest of the period: "_s),
             qPrintable(chart.barToolTip(0)));

    const QStringList lines = window.forecast().split(u'\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith(u"So far (2025-10-01 \u2013 2026-03-01): "_s),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(u"Expected for the year (2025-10-01 \u2013 2026-09-30): "_s),
             qPrintable(lines[1]));
    // Twelve payments of 30 make 360.
    QCOMPARE(lines[2], u"Advance payments: 360,00 \u20ac"_s);
    QVERIFY2(lines[3].startsWith(u"Expected balance: about "_s), qPrintable(lines[3]));
    // A balance above 0 is still to be paid. The text carries the direction, so it has to change
    // with the sign.
    QVERIFY2(lines[3].endsWith(*expected->balance > 0 ? u" \u20ac to pay"_s
                                                      : u" \u20ac to be refunded"_s),
             qPrintable(lines[3]));
    QVERIFY(window.findChild<QLabel *>(u"forecast"_s)->isVisibleTo(&window));

    // In m³ the forecast's part follows, and the other views have none.
    window.setUnit(ConsumptionUnit::CubicMetres);
    QCOMPARE(chart.shownForecast(0), expected->remainder.amount);
    window.setView(ConsumptionView::Month);
    QCOMPARE(window.forecast(), QString());
}

void ConsumptionWindowTest::linesNotCountedAreMarkedExplainedAndListed()
{
    // A day file without a value, a misread spike, and a newest reading
    // lower than the one before.
    ConsumptionWindow window(kComma);
    window.showHistory(test::fixturePath(u"consumption/not-counted.csv"_s));
    window.show();
    const ConsumptionChartView &chart = *window.chartView();
    // Answers the position of a day's bar, which is what the chart's methods take, or -1 if the
    // day has none.
    const auto index = [&chart](const QString &day) {
        const auto &bars = chart.bars();
        const auto found = std::ranges::find(bars, day, &ConsumptionBar::name);
        return found == bars.end() ? -1 : static_cast<int>(found - bars.begin());
    };

    // The month of the last line, the day in doubt included.
    QCOMPARE(window.range(), (DateRange{QDate(2026, 11, 1), QDate(2026, 11, 30)}));
    // Comparing whole lists also shows that no other bar carries the same marker.
    QCOMPARE(chart.markedBars(ReadingKind::NoReading), QList<int>{index(u"2026-11-22"_s)});
    QCOMPARE(chart.markedBars(ReadingKind::Misread), QList<int>{index(u"2026-11-20"_s)});
    QCOMPARE(chart.markedBars(ReadingKind::InDoubt), QList<int>{index(u"2026-11-25"_s)});
    // The days around a misread share the difference as in a gap.
    QCOMPARE(chart.shownAmount(index(u"2026-11-20"_s)), std::optional(1.625));
    // Without the 5700,00 the 3,25 m³ from 4800,00 to 4803,25 fall on two days, 1,625 on each. The
    // explanation is the last line of the tool tip, whatever stands above it.
    QCOMPARE(chart.barToolTip(index(u"2026-11-20"_s)).split(u'\n').last(),
             u"5700,00 on 2026-11-20 lies outside 4800,00 before and 4803,25 after: taken as a "
             "misread"_s);
    QCOMPARE(chart.barToolTip(index(u"2026-11-22"_s)).split(u'\n').last(),
             u"0,00 on 2026-11-22 is no reading: the device's file held no value"_s);
    // The day in doubt has no amount, so its tool tip is short enough to be compared as a whole.
    QCOMPARE(chart.barToolTip(index(u"2026-11-25"_s)),
             u"2026-11-25\nNo readings for this period\n4700,00 on 2026-11-25 is lower than "
             "4810,50 on 2026-11-24: in doubt until the next reading"_s);

    // Each kind of marker stands above its bar, and the legend names it.
    for (QAbstractSeries *series : chart.chart()->series()) {
        auto *markers = qobject_cast<QScatterSeries *>(series);
        // The cast gives null for a series that holds no markers, and one without points has
        // nothing to compare.
        if (!markers || markers->count() == 0)
            continue;
        // x is the index of the bar and y the height. A day without an amount counts as 0, so its
        // marker has to stand above the axis.
        const QPointF marker = markers->at(0);
        QVERIFY2(marker.y() > chart.shownAmount(qRound(marker.x())).value_or(0),
                 qPrintable(markers->name()));
        QVERIFY(chart.chart()->legend()->markers(markers).at(0)->isVisible());
    }

    auto *count = window.findChild<QLabel *>(u"notCounted"_s);
    QVERIFY(count->isVisible());
    QCOMPARE(window.notCounted(), u"1 line taken as no reading, 1 line taken as a misread, 1 "
                                  "line in doubt"_s);
    // Sends the signal that a click on the link would send; the dialog is then found as a child of
    // the window.
    Q_EMIT count->linkActivated(u"#lines"_s);
    auto *list = window.findChild<NotCountedDialog *>();
    QVERIFY(list);
    // One line of each kind; the earliest day, 20 November, comes first.
    QCOMPARE(list->lines().size(), 3);
    QVERIFY(list->lines().at(0).startsWith(u"5700,00 on 2026-11-20"_s));
    // Choosing a line shows its day.
    window.setView(ConsumptionView::Week);
    // Moves away from November first, so that the day chosen next has to bring the range back.
    window.setRange({QDate(2026, 9, 1), QDate(2026, 9, 30)});
    Q_EMIT list->dayChosen(QDate(2026, 11, 20));
    QVERIFY(window.range().contains(QDate(2026, 11, 20)));
    list->close();
}

// Thirty years, once in one file and once with all but the last three in the
// archive beside the history: the same bars over the years and across the
// archive's end.
void ConsumptionWindowTest::archivedYearsAreDrawnAsInOneFile()
{
    const test::TempDir dir;
    QStringList lines{u"Date;Value"_s};
    double value = 1000;
    // Each day adds 5.25 from October to March and 0.75 otherwise. Multiples of 0.25 fit exactly
    // into two decimals and into a double, so writing and reading the values loses nothing.
    for (QDate day(1997, 1, 1); day <= QDate(2026, 12, 17); day = day.addDays(1)) {
        value += day.month() < 4 || day.month() > 9 ? 5.25 : 0.75;
        lines << day.toString(Qt::ISODate) + u';' + vellmora::FloatToStrF(value, kComma);
    }
    // The two histories lie in folders of their own, because an archive lies beside its history
    // and would otherwise stand beside both.
    const QString one = dir.write(u"one/history.csv"_s, test::crlfLines(lines));
    const QString split = dir.write(u"split/history.csv"_s, test::crlfLines(lines));
    // With 2023 as the last archived year, 2024 to 2026 stay in the history file.
    QCOMPARE(vellmora::HistoryArchive(split).archive(QDate(2026, 12, 18), 30).lastYear, 2023);

    // The first range has 30 years. The second has 12 days of December 2023 and 10 of January
    // 2024, so it crosses from the archive into the history file.
    const std::pair<ConsumptionView, DateRange> shown[] = {
        {ConsumptionView::Year, {QDate(1997, 1, 1), QDate(2026, 12, 31)}},
        {ConsumptionView::Day, {QDate(2023, 12, 20), QDate(2024, 1, 10)}},
    };
    for (const auto &[view, range] : shown) {
        ConsumptionWindow inOne(kComma);
        ConsumptionWindow inTwo(kComma);
        for (ConsumptionWindow *window : {&inOne, &inTwo}) {
            window->showHistory(window == &inOne ? one : split);
            window->setView(view);
            // Set last, since each view comes with a range of its own.
            window->setRange(range);
        }
        const auto &expected = inOne.chartView()->bars();
        const auto &actual = inTwo.chartView()->bars();
        // The sizes are compared first, as the loop below reads both lists by the same index.
        QCOMPARE(actual.size(), expected.size());
        // 30 years and 22 days both pass, but a chart that stayed nearly empty would not.
        QVERIFY(expected.size() > 20);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(actual[i].name, expected[i].name);
            QCOMPARE(actual[i].total(), expected[i].total());
            QCOMPARE(actual[i].days, expected[i].days);
        }
        // Rules out that the two windows agree merely because their bars hold no data.
        QVERIFY(expected.front().hasData());
    }
}

// Runs with a full QApplication, which the widgets need, unlike a test that only starts processes.
QTEST_MAIN(ConsumptionWindowTest)
#include "ConsumptionWindowTest.moc"
