/*
 * Drives the real main window through its controls and checks its layout, its settings file and
 * its collection runs. Each test builds a Window, which ties a form to a temporary folder and a
 * settable clock. Runs start with a click, fetch days from a loopback device and work while the
 * event loop turns, so tests wait on the button, the pane or the tooltip instead of on a return
 * value. Settings reach the file when the form is destroyed, which is why many tests reset the
 * form before they read it. Delayed responses hold a run open for checks made in its middle.
 */
#include "AppSettings.h"
#include "Clock.h"
#include "DayFiles.h"
#include "FloatToStrF.h"
#include "HistoryLock.h"
#include "IniFile.h"
#include "LabeledEdit.h"
#include "LogPane.h"
#include "LogPaneToolTip.h"
#include "LoopbackDevice.h"
#include "LoopbackSocket.h"
#include "MessageBoxCatcher.h"
#include "TempDir.h"
#include "uMain.h"

#ifndef Q_OS_WIN
#include "MosquittoBroker.h"
#include "MqttRetainedReader.h"
#endif

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vellmora;

namespace {

// The six controls of the table in controlsStandAsDesigned_data and the imprint label. The labels
// above the fields are further children and are not counted here.
constexpr int kControlCount = 7;

// Runs take their days from noon on 4 March 2026.
const QDateTime kNow(QDate(2026, 3, 4), QTime(12, 0));

// The order of the members matters: they are destroyed from the last to the first, so the form
// goes while the folder it writes its settings to and the clock it reads still exist.
struct Window
{
    test::TempDir folder;
    SettableClock clock{kNow};
    std::unique_ptr<TForm1> form;

    Window() { open(); }
    // Starts with settings as the settings file's bytes.
    explicit Window(const QByteArray &settings)
    {
        folder.write(u"config.ini"_s, settings);
        open();
    }
    // Set for runs against device, the day files and the history in folder.
    Window(const test::LoopbackDevice &device, const QString &dayCount)
    {
        // Written before open(), as the form fills its fields from the file when it is built. The
        // day files' folder and the history both lie in the temporary folder, so each test starts
        // without a history unless it writes one.
        folder.write(u"config.ini"_s,
                     (u"[MAIN]\r\nURL="_s + device.baseUrl() + u"\r\nCountLogfiles="_s + dayCount +
                      u"\r\nLog="_s + folder.file(u"days/"_s) + u"\r\nCsvFile="_s +
                      folder.file(u"history.csv"_s) + u"\r\n"_s)
                         .toUtf8());
        open();
    }

    // Gives the form a comma as decimal separator, whatever the system uses, so the expected lines
    // do not depend on the machine.
    void open() { form = std::make_unique<TForm1>(settingsFile(), FormatSettings{u','}, clock); }

    QString settingsFile() const { return folder.file(u"config.ini"_s); }
    QPushButton *button() const { return control<QPushButton>(u"btnDownloadLogfiles"_s); }
    LogPane *pane() const { return control<LogPane>(u"redtLog"_s); }
    QByteArray history() const { return folder.read(u"history.csv"_s); }

    // Waits until the window is active, since focus and key handling depend on it. The result must
    // be checked, because a desktop may never activate the window.
    [[nodiscard]] bool show() const
    {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
    void click() const { QTest::mouseClick(button(), Qt::LeftButton); }
    // Read from the button, which is disabled for the length of a run. Publishing can still be
    // going on when this turns false.
    bool running() const { return !button()->isEnabled(); }

    template <typename T = QWidget> T *control(const QString &name) const
    {
        // Looks among the form's own children only, so a widget nested inside a control is not
        // found by mistake. Gives null when the name or the type does not match.
        return form->findChild<T *>(name, Qt::FindDirectChildrenOnly);
    }
    LabeledEdit *field(const QString &name) const { return control<LabeledEdit>(name); }
};

// Takes in every direct child, labels included, in the order of the child list. Two results can
// therefore be compared entry by entry as long as no child is added or removed.
QList<QRect> geometries(const QWidget &window)
{
    QList<QRect> rects;
    for (const QWidget *child : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        rects.append(child->geometry());
    return rects;
}

// The day's value line as the pane and the history file show it, comma locale.
QString valueLine(const QString &date, const test::DayFileShape &shape = {})
{
    // The value depends on the shape and not on the date, so days served with the default shape
    // all carry the same value.
    return date + u';' + FloatToStrF(test::lastValue(shape), FormatSettings{u','});
}

void serveDataFile(test::LoopbackDevice &device, QDate day, std::chrono::milliseconds delay = {})
{
    const QString date = day.toString(u"yyyy-MM-dd"_s);
    // For 3 March 2026 the target is /data/data_2026-03-03.csv. A day that is not served here has
    // no data file for the run to find.
    device.serve((u"/data/data_"_s + date + u".csv"_s).toLatin1(),
                 test::Response::ok(test::dataFile(day)).after(delay));
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsStandAsDesigned_data();
    void controlsStandAsDesigned();
    void fieldLabelsStandAboveTheirFields_data();
    void fieldLabelsStandAboveTheirFields();
    void tabRunsFromUrlToLogPane();
    void urlFieldHasFocusAtFirstActivation();
    void windowHasCaptionSizeAndFont();
    void enlargingTheWindowMovesNothing();
    void imprintShowsCopyrightAndVersionInsideWindow();
    void logPaneStartsEmptyWrapsAndHasNoScrollBars();
    void fieldsShowSettingsAndAreWrittenBackAtEnd();
    void firstStartShowsDefaultsAndCreatesNothing();
    void settingsThatCannotBeWrittenAreReportedAtEnd();
    void clickRunsCollectionIntoPaneAndHistoryFile();
    void historyStartingWithAnEmptyLineIsShownWhole();
    void windowStaysResponsiveAndBusyDuringRun();
    void linesInQuickSuccessionShowWhileRunWaits();
    void localeChangeSetsTheNumberFormatOfTheNextRun();
    void failedRunShowsErrorAndLeavesWindowUsable();
    void historyInUseByAnotherRunIsShownInTheErrorBox();
    void closeDuringRunIsCarriedOutWhenRunEnds();
    void windowDestroyedDuringRunWaitsForIt();
    void logPaneHidesSelectionWithoutFocus();
    void windowDestroyedDuringPublishingEndsWithinItsLimit();
#ifndef Q_OS_WIN
    void successfulRunIsPublishedAndHomeAssistantGetsItAgain();
#endif
};

void MainWindowTest::controlsStandAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("URL") << u"lbledtURL"_s << u"LabeledEdit"_s << QRect(28, 36, 273, 21)
                         << u"URL to Logfile-Path on Device:"_s;
    QTest::newRow("button") << u"btnDownloadLogfiles"_s << u"QPushButton"_s
                            << QRect(28, 174, 273, 25) << u"Download datafiles and generate CSV"_s;
    QTest::newRow("day count") << u"lbledtMaxLogfilesOnServer"_s << u"LabeledEdit"_s
                               << QRect(323, 36, 114, 21) << u"Download past # days:"_s;
    QTest::newRow("download folder") << u"lbledtTargetDirectory"_s << u"LabeledEdit"_s
                                     << QRect(28, 84, 273, 21) << u"Download datafiles to:"_s;
    QTest::newRow("history file") << u"lbledtCsvFile"_s << u"LabeledEdit"_s
                                  << QRect(28, 131, 273, 21) << u"Output CSV-File:"_s;
    // The pane's text is left empty because the test compares texts for buttons and labelled
    // fields only.
    QTest::newRow("log pane") << u"redtLog"_s << u"LogPane"_s << QRect(28, 220, 273, 277)
                              << QString();
}

void MainWindowTest::controlsStandAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    Window window;
    QVERIFY(window.show());

    const QWidget *control = window.control(name);
    QVERIFY(control);
    // Compares the class's own name, which a cast would not do: a cast would also accept a
    // subclass.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->geometry(), geometry);
    QVERIFY(control->isVisible());
    if (auto *button = qobject_cast<const QPushButton *>(control))
        QCOMPARE(button->text(), text);
    if (auto *field = qobject_cast<const LabeledEdit *>(control))
        QCOMPARE(field->editLabel()->text(), text);
}

void MainWindowTest::fieldLabelsStandAboveTheirFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("labelCorner");

    // Each corner follows from the field below it: the field's top less a gap of 3 and a label
    // height of 13. For the URL field that is 36 - 3 - 13 = 20.
    QTest::newRow("URL") << u"lbledtURL"_s << QPoint(28, 20);
    QTest::newRow("day count") << u"lbledtMaxLogfilesOnServer"_s << QPoint(323, 20);
    QTest::newRow("download folder") << u"lbledtTargetDirectory"_s << QPoint(28, 68);
    QTest::newRow("history file") << u"lbledtCsvFile"_s << QPoint(28, 115);
}

void MainWindowTest::fieldLabelsStandAboveTheirFields()
{
    QFETCH(QString, name);
    QFETCH(QPoint, labelCorner);

    Window window;
    QVERIFY(window.show());

    const LabeledEdit *field = window.field(name);
    const QLabel *label = field->editLabel();
    QCOMPARE(label->parentWidget(), window.form.get());
    QCOMPARE(label->buddy(), field);
    QCOMPARE(label->pos(), labelCorner);
    QCOMPARE(label->height(), 13);
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height. For the
    // URL label it is 20 + 13 - 1 = 32, and 32 + 1 + 3 gives the field's top of 36.
    QCOMPARE(label->geometry().bottom() + 1 + 3, field->y());
    QCOMPARE(label->width(), label->sizeHint().width());
    QVERIFY(label->isVisible());
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
}

void MainWindowTest::tabRunsFromUrlToLogPane()
{
    Window window;
    QStringList order;
    QWidget *w = window.form.get();
    // The focus chain is a ring that also runs through widgets inside the controls, hence more
    // steps than controls. The bound of 21 ends the loop even if the chain never came back to the
    // form.
    for (int i = 0; i < 3 * kControlCount; ++i) {
        w = w->nextInFocusChain();
        if (w == window.form.get())
            break;
        if (w->focusPolicy() & Qt::TabFocus)
            order.append(w->objectName());
    }
    // The button comes second although it stands below the fields, so the order cannot be derived
    // from the positions.
    QCOMPARE(order,
             (QStringList{u"lbledtURL"_s, u"btnDownloadLogfiles"_s, u"lbledtMaxLogfilesOnServer"_s,
                          u"lbledtTargetDirectory"_s, u"lbledtCsvFile"_s, u"redtLog"_s}));
    QCOMPARE(window.control(u"lblImpressum"_s)->focusPolicy(), Qt::NoFocus);
    // Without this a Tab pressed in the editable pane would insert a tab character and the focus
    // would be stuck there.
    QVERIFY(window.control<LogPane>(u"redtLog"_s)->tabChangesFocus());
}

void MainWindowTest::urlFieldHasFocusAtFirstActivation()
{
    Window window;
    QVERIFY(window.show());
    QCOMPARE(QApplication::focusWidget(), window.field(u"lbledtURL"_s));
}

void MainWindowTest::windowHasCaptionSizeAndFont()
{
    Window window;
    QVERIFY(window.show());

    QCOMPARE(window.form->windowTitle(), u"Vellmora"_s);
    QCOMPARE(window.form->size(), QSize(453, 523));
    QVERIFY(window.form->isWindow());
    // Equal limits would mean a window of fixed size, which could not be enlarged.
    QVERIFY(window.form->minimumSize() != window.form->maximumSize());
    const auto flags = window.form->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);

    const QFont font = window.form->font();
    QCOMPARE(font.pointSize(), 8);
    QCOMPARE(font.bold(), false);
    QCOMPARE(font.italic(), false);
    // A child with a font of its own would not follow the form's, so each one is compared with it.
    for (const QWidget *child : window.form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QCOMPARE(child->font(), font);
}

void MainWindowTest::enlargingTheWindowMovesNothing()
{
    Window window;
    QVERIFY(window.show());
    const QList<QRect> designed = geometries(*window.form);
    QCOMPARE(designed.size(), kControlCount + 4); // and the four field labels

    window.form->resize(1000, 900);
    // A resize may be carried out later by the window system, so the size is awaited before the
    // positions are compared.
    QTRY_COMPARE(window.form->size(), QSize(1000, 900));
    QCOMPARE(geometries(*window.form), designed);

    window.form->showMaximized();
    // The maximized size depends on the screen and cannot be awaited by value, so the event loop
    // gets a short fixed time instead.
    QTest::qWait(50);
    QCOMPARE(geometries(*window.form), designed);
}

void MainWindowTest::imprintShowsCopyrightAndVersionInsideWindow()
{
    Window window;
    QVERIFY(window.show());

    const auto *imprint = window.control<QLabel>(u"lblImpressum"_s);
    QCOMPARE(imprint->text(),
             u"\u00A9 2026 The Vellmora developers\nVersion "_s + QStringLiteral(VELLMORA_VERSION));
    QCOMPARE(imprint->pos(), QPoint(316, 468));
    QVERIFY(imprint->isVisible());
    // All of it can be read in the window as it opens.
    QVERIFY(window.form->rect().contains(imprint->geometry()));
    // The label is at least as high as its wrapped text needs at this width, so no line is cut
    // off. The next check makes sure that there is room for both lines.
    QVERIFY(imprint->height() >= imprint->heightForWidth(imprint->width()));
    QVERIFY(imprint->height() >= 2 * imprint->fontMetrics().height());
}

void MainWindowTest::logPaneStartsEmptyWrapsAndHasNoScrollBars()
{
    Window window;
    QVERIFY(window.show());

    auto *pane = window.control<LogPane>(u"redtLog"_s);
    QCOMPARE(pane->toPlainText(), QString());
    QCOMPARE(pane->isReadOnly(), false);
    QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // A long history scrolls along as lines are appended; lines in quick
    // succession show together within a frame.
    QStringList lines;
    for (int i = 0; i < 200; ++i) {
        lines.append(u"2026-01-01;%1,00"_s.arg(i));
        pane->appendLine(lines.back());
    }
    QTRY_COMPARE(pane->toPlainText(), lines.join(u'\n'));
    QVERIFY(!pane->verticalScrollBar()->isVisible());
    // The scroll bar is hidden but still keeps the range and the position. A maximum above zero
    // proves that the text is longer than the pane, without which the next check would say
    // nothing.
    QVERIFY(pane->verticalScrollBar()->maximum() > 0);
    QCOMPARE(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());
}

void MainWindowTest::logPaneHidesSelectionWithoutFocus()
{
    Window window;
    QVERIFY(window.show());

    auto *pane = window.control<LogPane>(u"redtLog"_s);
    pane->setPlainText(u"Date;Value\n2026-01-01;4711,25"_s);
    // Takes a picture of the pane with its whole text selected or with nothing selected. The
    // pictures are compared with each other, so no colour has to be known.
    const auto picture = [pane](bool selected) {
        QTextCursor cursor = pane->textCursor();
        if (selected)
            cursor.select(QTextCursor::Document);
        else
            cursor.clearSelection();
        pane->setTextCursor(cursor);
        return pane->grab().toImage();
    };

    pane->setFocus();
    QTRY_VERIFY(pane->hasFocus());
    // Shows first that a selection can be seen at all while the pane has the focus. Otherwise the
    // equal pictures further down would prove nothing.
    QVERIFY(picture(true) != picture(false));

    window.field(u"lbledtURL"_s)->setFocus();
    QTRY_VERIFY(!pane->hasFocus());
    QCOMPARE(picture(true), picture(false));
}

void MainWindowTest::fieldsShowSettingsAndAreWrittenBackAtEnd()
{
    const QByteArray settings = test::fixture(u"window/config.ini"_s);
    Window window(settings);
    QVERIFY(window.show());

    QCOMPARE(window.field(u"lbledtURL"_s)->text(), u"http://127.0.0.1:8080/fileserver/log/"_s);
    QCOMPARE(window.field(u"lbledtMaxLogfilesOnServer"_s)->text(), u"7"_s);
    QCOMPARE(window.field(u"lbledtTargetDirectory"_s)->text(), u"/srv/gas/log/"_s);
    QCOMPARE(window.field(u"lbledtCsvFile"_s)->text(), u"/srv/gas/Values.csv"_s);
    QCOMPARE(window.control<LogPane>(u"redtLog"_s)->toPlainText(), QString());

    // Nothing is written while the window lives, whatever the fields hold.
    window.field(u"lbledtMaxLogfilesOnServer"_s)->setText(u"abc"_s);
    // The field already differs from the file here, so a form that saved on each edit would be
    // caught.
    QCOMPARE(window.folder.read(u"config.ini"_s), settings);

    window.form->close();
    window.form.reset();
    QByteArray expected = settings;
    // Only this one value may differ. The comparison covers all bytes, so line ends, order and
    // other content of the file must be kept too.
    expected.replace("CountLogfiles=7", "CountLogfiles=abc");
    QCOMPARE(window.folder.read(u"config.ini"_s), expected);
}

void MainWindowTest::firstStartShowsDefaultsAndCreatesNothing()
{
    Window window;
    const AppSettings defaults = AppSettings::defaults();
    QCOMPARE(window.field(u"lbledtURL"_s)->text(), defaults.url);
    QCOMPARE(window.field(u"lbledtMaxLogfilesOnServer"_s)->text(), defaults.countLogfiles);
    QCOMPARE(window.field(u"lbledtTargetDirectory"_s)->text(), defaults.log);
    QCOMPARE(window.field(u"lbledtCsvFile"_s)->text(), defaults.csvFile);
    QVERIFY(!QFile::exists(window.settingsFile()));

    // Destroying the form is enough to write the settings, even for a window that was never shown
    // or closed.
    window.form.reset();
    QCOMPARE(AppSettings::read(IniFile(window.settingsFile())), defaults);
}

void MainWindowTest::settingsThatCannotBeWrittenAreReportedAtEnd()
{
    const test::TempDir folder;
    // The folder "gone" is not created, so the settings file cannot be written there.
    const QString settingsFile = folder.file(u"gone/config.ini"_s);
    const SettableClock clock(kNow);
    auto form = std::make_unique<TForm1>(settingsFile, FormatSettings{}, clock);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->close();

    // Set up after close() and before the form is destroyed, as the message comes from the
    // destruction. The box has no owner, since its window is on the way out.
    MessageBoxCatcher catcher;
    form.reset();
    QCOMPARE(catcher.boxes().size(), 1);
    QCOMPARE(catcher.boxes().front().text, u"Unable to write to "_s + settingsFile + u"."_s);
    QCOMPARE(catcher.boxes().front().owner, nullptr);
}

void MainWindowTest::clickRunsCollectionIntoPaneAndHistoryFile()
{
    test::LoopbackDevice device;
    for (const QDate day : {QDate(2026, 3, 1), QDate(2026, 3, 3)})
        serveDataFile(device, day);
    // The day in between has only its message log.
    device.serve("/message/log_2026-03-02.txt",
                 test::Response::ok(test::messageLog(QDate(2026, 3, 2))));

    Window window(device, u"3"_s);
    QVERIFY(window.show());
    window.click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 30000);

    // The day known only from its message log gets the same value as its neighbours and stands in
    // its place by date.
    const QStringList lines = {u"Date;Value"_s, valueLine(u"2026-03-01"_s),
                               valueLine(u"2026-03-02"_s), valueLine(u"2026-03-03"_s)};
    QCOMPARE(window.pane()->toPlainText(), lines.join(u'\n'));
    // The file ends each line with CRLF, the last one too, while the pane's text has plain line
    // breaks and none at the end.
    QCOMPARE(window.history(), (lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8());
    QCOMPARE(window.folder.read(u"days/data_2026-03-03.csv"_s), test::dataFile(QDate(2026, 3, 3)));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void MainWindowTest::historyStartingWithAnEmptyLineIsShownWhole()
{
    test::LoopbackDevice device;
    serveDataFile(device, QDate(2026, 3, 3));
    Window window(device, u"2"_s);
    // The history already holds 2 March. Of the two days asked for, only 3 March is left to fetch,
    // and it is the only one the device serves.
    window.folder.write(u"history.csv"_s, "\r\nDate;Value\r\n2026-03-02;4711,00\r\n");
    QVERIFY(window.show());

    const QString shown = u"\nDate;Value\n2026-03-02;4711,00\n"_s + valueLine(u"2026-03-03"_s);
    // The second run starts from a cleared pane and shows the same.
    for (int run = 0; run < 2; ++run) {
        window.click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 30000);
        QCOMPARE(window.pane()->toPlainText(), shown);
        // Four blocks: the empty line, the header and the two days. A lost first line, or a pane
        // that was not cleared before the second run, would change the count.
        QCOMPARE(window.pane()->document()->blockCount(), 4);
    }
    QCOMPARE(window.history(), (QString(shown).replace(u"\n"_s, u"\r\n"_s) + u"\r\n"_s).toUtf8());
}

void MainWindowTest::windowStaysResponsiveAndBusyDuringRun()
{
    test::LoopbackDevice device;
    serveDataFile(device, QDate(2026, 3, 1), 300ms);
    // Long enough for the checks below to be made while the run waits for this day. The first
    // day's shorter delay lets its line appear on its own.
    serveDataFile(device, QDate(2026, 3, 3), 2500ms);

    Window window(device, u"3"_s);
    // 2 March is known already, which leaves a gap before it. The line for 1 March is added behind
    // it, so the pane shows the lines in the order they were added and not by date.
    window.folder.write(u"history.csv"_s, "Date;Value\r\n2026-03-02;4711,00\r\n");
    QVERIFY(window.show());
    window.click();

    // The oldest day's line shows up while the run still waits for the next.
    QTRY_COMPARE_WITH_TIMEOUT(window.pane()->toPlainText(),
                              u"Date;Value\n2026-03-02;4711,00\n"_s + valueLine(u"2026-03-01"_s),
                              10000);
    QVERIFY(window.running());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    for (const char *name :
         {"lbledtURL", "lbledtMaxLogfilesOnServer", "lbledtTargetDirectory", "lbledtCsvFile"})
        QVERIFY2(window.field(QString::fromLatin1(name))->isReadOnly(), name);
    QVERIFY(window.pane()->isReadOnly());
    // The window repaints while the run goes on.
    QVERIFY(!window.form->grab().isNull());

    // A second click starts nothing.
    window.click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 30000);
    // Exactly two requests: the second click caused none, and the day already in the history was
    // not asked for.
    QCOMPARE(device.requestedTargets(),
             (QList<QByteArray>{"/data/data_2026-03-01.csv", "/data/data_2026-03-03.csv"}));

    // Override cursors form a stack, and a null pointer means that it is empty. A busy cursor set
    // twice but restored once would show here.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(!window.field(u"lbledtURL"_s)->isReadOnly());
    QVERIFY(!window.pane()->isReadOnly());
    QCOMPARE(window.pane()->toPlainText(), u"Date;Value\n2026-03-02;4711,00\n"_s +
                                               valueLine(u"2026-03-01"_s) + u'\n' +
                                               valueLine(u"2026-03-03"_s));
    // The button that started the run has the focus again.
    QTRY_VERIFY(window.button()->hasFocus());
}

void MainWindowTest::linesInQuickSuccessionShowWhileRunWaits()
{
    test::LoopbackDevice device;
    QStringList lines = {u"Date;Value"_s};
    // Serves the five days from 26 February to 2 March without delay. With the slow 3 March they
    // make up the six days the window asks for.
    for (QDate day(2026, 2, 26); day < QDate(2026, 3, 3); day = day.addDays(1)) {
        serveDataFile(device, day);
        lines.append(valueLine(day.toString(Qt::ISODate)));
    }
    serveDataFile(device, QDate(2026, 3, 3), 2500ms);

    Window window(device, u"6"_s);
    QVERIFY(window.show());
    window.click();
    // The lines that came on each other's heels show within their frame,
    // not only when the slow last day brings the next one.
    QTRY_COMPARE_WITH_TIMEOUT(window.pane()->toPlainText(), lines.join(u'\n'), 10000);
    // The run must still be waiting, or the lines could have been shown by its end and not by
    // their own timing.
    QVERIFY(window.running());

    QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 30000);
    lines.append(valueLine(u"2026-03-03"_s));
    QCOMPARE(window.pane()->toPlainText(), lines.join(u'\n'));
}

void MainWindowTest::localeChangeSetsTheNumberFormatOfTheNextRun()
{
    const FormatSettings system = FormatSettings::fromSystem();
    // The window was built with a comma. Where the system uses one as well, both formats give the
    // same text and the test could not fail.
    if (system.DecimalSeparator == u',')
        QSKIP("The system's format is the window's own; a change would not show.");
    test::LoopbackDevice device;
    serveDataFile(device, QDate(2026, 3, 2));
    // The delay keeps the first run going while the locale event is sent.
    serveDataFile(device, QDate(2026, 3, 3), 1500ms);
    serveDataFile(device, QDate(2026, 3, 4));

    Window window(device, u"2"_s);
    QVERIFY(window.show());
    window.click();
    QTRY_COMPARE_WITH_TIMEOUT(window.pane()->toPlainText(),
                              u"Date;Value\n"_s + valueLine(u"2026-03-02"_s), 10000);
    // As the system sends it when the user changes the regional settings;
    // the run in progress keeps its format.
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(qApp, &change);
    QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 30000);
    QCOMPARE(window.pane()->toPlainText(),
             u"Date;Value\n"_s + valueLine(u"2026-03-02"_s) + u'\n' + valueLine(u"2026-03-03"_s));

    // A day later the two days asked for are 3 and 4 March. 3 March is in the history by now, so
    // the new line is for 4 March, and it alone carries the system's separator.
    window.clock.setNow(kNow.addDays(1));
    window.click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 30000);
    QCOMPARE(window.pane()->toPlainText().split(u'\n').last(),
             u"2026-03-04;"_s + FloatToStrF(test::lastValue({}), system));
}

void MainWindowTest::failedRunShowsErrorAndLeavesWindowUsable()
{
    test::LoopbackDevice device;
    serveDataFile(device, QDate(2026, 3, 3));

    Window window(device, u"abc"_s);
    QVERIFY(window.show());
    // In place before the click, so the error box is caught and does not wait for a user.
    MessageBoxCatcher catcher;
    window.click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.boxes().size(), 1, 30000);

    const auto &box = catcher.boxes().front();
    QCOMPARE(box.caption, u"Mainwindowtest"_s);
    QCOMPARE(box.text, u"'abc' is not a valid integer value."_s);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.owner, window.form.get());
    // What the run did before the failure stays: the history it had loaded.
    QCOMPARE(window.pane()->toPlainText(), u"Date;Value"_s);
    // The day count is found to be invalid before the device is asked for anything, and no history
    // file is created.
    QCOMPARE(device.requestedTargets(), QList<QByteArray>());
    QVERIFY(!QFile::exists(window.folder.file(u"history.csv"_s)));

    // Corrected, the next click makes a complete run.
    QTRY_VERIFY(!window.running());
    window.field(u"lbledtMaxLogfilesOnServer"_s)->setText(u"1"_s);
    window.click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 30000);
    QCOMPARE(window.history(),
             (u"Date;Value\r\n"_s + valueLine(u"2026-03-03"_s) + u"\r\n"_s).toUtf8());
    // Still the one box from the first run: the corrected run reported no error.
    QCOMPARE(catcher.boxes().size(), 1);
}

void MainWindowTest::historyInUseByAnotherRunIsShownInTheErrorBox()
{
    test::LoopbackDevice device;
    serveDataFile(device, QDate(2026, 3, 3));
    Window window(device, u"1"_s);
    QVERIFY(window.show());
    // Held in an optional so that the lock can be released in the middle of the test, with the
    // window still open.
    std::optional<HistoryLock> otherRun(window.folder.file(u"history.csv"_s));

    MessageBoxCatcher catcher;
    window.click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.boxes().size(), 1, 30000);
    QCOMPARE(catcher.boxes().front().text, u"The history file \""_s +
                                               window.folder.file(u"history.csv"_s) +
                                               u"\" is in use by another run."_s);
    // The lock is checked before any download, so a blocked run costs the device no request.
    QCOMPARE(device.requestedTargets(), QList<QByteArray>());

    // Once the other run has ended, the next click goes through.
    otherRun.reset();
    QTRY_VERIFY(!window.running());
    window.click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 30000);
    QCOMPARE(window.history(),
             (u"Date;Value\r\n"_s + valueLine(u"2026-03-03"_s) + u"\r\n"_s).toUtf8());
}

void MainWindowTest::closeDuringRunIsCarriedOutWhenRunEnds()
{
    test::LoopbackDevice device;
    serveDataFile(device, QDate(2026, 3, 3), 1000ms);
    Window window(device, u"1"_s);
    const QByteArray settings = window.folder.read(u"config.ini"_s);
    QVERIFY(window.show());
    window.click();
    QVERIFY(window.running());

    // close() returns false because the window refuses it for now. The wish is remembered, and the
    // window closes by itself once the run has ended.
    QVERIFY(!window.form->close());
    QVERIFY(window.form->isVisible());
    QVERIFY(window.running());

    // The run finishes its work, then the window closes.
    QTRY_VERIFY_WITH_TIMEOUT(!window.form->isVisible(), 30000);
    QVERIFY(!window.running());
    QCOMPARE(window.history(),
             (u"Date;Value\r\n"_s + valueLine(u"2026-03-03"_s) + u"\r\n"_s).toUtf8());

    // Ending the program writes the settings, a changed field too.
    QCOMPARE(window.folder.read(u"config.ini"_s), settings);
    // The form outlives its closing, so a field changed after it still counts when the settings
    // are written.
    window.field(u"lbledtMaxLogfilesOnServer"_s)->setText(u"5"_s);
    window.form.reset();
    QCOMPARE(AppSettings::read(IniFile(window.settingsFile())).countLogfiles, u"5"_s);
}

// As when the desktop session ends in the middle of a run: the run still
// finishes its work before the program is gone.
void MainWindowTest::windowDestroyedDuringRunWaitsForIt()
{
    test::LoopbackDevice device;
    serveDataFile(device, QDate(2026, 3, 2), 300ms);
    serveDataFile(device, QDate(2026, 3, 3), 300ms);

    Window window(device, u"2"_s);
    QVERIFY(window.show());
    window.click();
    QVERIFY(window.running());
    // Blocks until the run has done its work. Without that wait the history read next would lack
    // days, as both are held back by 300 ms.
    window.form.reset();

    QCOMPARE(window.history(), (u"Date;Value\r\n"_s + valueLine(u"2026-03-02"_s) + u"\r\n"_s +
                                valueLine(u"2026-03-03"_s) + u"\r\n"_s)
                                   .toUtf8());
    // The window must take back the busy cursor even when it is destroyed in the middle of a run,
    // because the cursor belongs to the application and would outlive it.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // What the run reported after the window had gone reaches nobody.
    QTest::qWait(50);
}

void MainWindowTest::windowDestroyedDuringPublishingEndsWithinItsLimit()
{
    // A broker that takes the connection and never answers.
    quint16 port = 0;
    // The system completes connections to a listening socket even if nobody accepts them, so the
    // publisher connects and then waits for an answer. The socket must live to the end of the
    // test, or connecting would fail at once.
    const test::Socket silent = test::listenOnLoopback(false, 0, port);
    test::LoopbackDevice device;
    serveDataFile(device, QDate(2026, 3, 3));
    Window window(device, u"1"_s);
    IniFile ini(window.settingsFile());
    // Added after the window has opened and without any field for it. The run still follows it, so
    // these keys are read from the file later than the fields' values.
    ini.WriteString(u"MQTT"_s, u"Host"_s, u"127.0.0.1"_s);
    ini.WriteString(u"MQTT"_s, u"Port"_s, QString::number(port));

    const MessageBoxCatcher boxes;
    QVERIFY(window.show());
    window.click();
    // The run is over for the user once the button is enabled, and publishing goes on behind it.
    // Destroying the form from here on meets the silent broker.
    QTRY_VERIFY_WITH_TIMEOUT(!window.running(), 30000);
    QElapsedTimer destroying;
    destroying.start();
    window.form.reset();
    // The bound is generous for slow machines but still fails if the destruction waits for the
    // broker without an end.
    QCOMPARE_LT(destroying.elapsed(), 15000);
    QCOMPARE(boxes.boxes().size(), 0);
    QCOMPARE(window.history(),
             (u"Date;Value\r\n"_s + valueLine(u"2026-03-03"_s) + u"\r\n"_s).toUtf8());
}

#ifndef Q_OS_WIN
void MainWindowTest::successfulRunIsPublishedAndHomeAssistantGetsItAgain()
{
    const test::MosquittoBroker broker;
    quint16 closed = 0;
    // Listens just long enough to be given a free port, then closes it, so a connection to that
    // port is refused.
    test::listenOnLoopback(false, 0, closed).reset();
    test::LoopbackDevice device;
    // Two days, so that the state has a day's consumption.
    serveDataFile(device, QDate(2026, 3, 2));
    serveDataFile(device, QDate(2026, 3, 3));
    Window window(device, u"2"_s);
    IniFile ini(window.settingsFile());
    ini.WriteString(u"MQTT"_s, u"Host"_s, u"127.0.0.1"_s);
    ini.WriteString(u"MQTT"_s, u"Port"_s, QString::number(broker.port()));
    // One target that works and one that does not: a failure at one must not keep the other from
    // being published.
    ini.WriteString(u"INFLUX"_s, u"URL"_s, u"http://127.0.0.1:%1/"_s.arg(closed));
    const auto *toolTip = window.pane()->findChild<LogPaneToolTip *>();
    QCOMPARE(toolTip->text(), QString());

    const MessageBoxCatcher boxes;
    QVERIFY(window.show());
    window.click();
    // Waits for the tooltip and not for the button, since the result of publishing arrives after
    // the run has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!toolTip->text().isEmpty(), 30000);
    const QString told = toolTip->text();
    QVERIFY2(told.contains(u", MQTT broker 127.0.0.1:%1: the state of 2026-03-03 published; "
                           "failed: InfluxDB http://127.0.0.1:%2/"_s.arg(broker.port())
                               .arg(closed)),
             qPrintable(told));
    QVERIFY(told.startsWith(u"Last publishing: "_s));
    // A failed publication is told in the tooltip alone. Unlike a failed run it opens no box.
    QCOMPARE(boxes.boxes().size(), 0);

    // Home Assistant starts after a broker that forgot the discovery.
    test::MqttRetainedReader homeAssistant(broker.port());
    const std::map<QString, QByteArray> published = homeAssistant.read(u"homeassistant/#"_s);
    QVERIFY(!published.empty());
    const auto &[config, payload] = *published.begin();
    // An empty retained message deletes the topic at the broker, which then has forgotten this
    // entry as if it had lost its data.
    homeAssistant.publishRetained(config, {});
    // The birth message of Home Assistant. The session the window keeps open has to hear it and
    // publish the entry again, with no new run.
    homeAssistant.publishRetained(u"homeassistant/status"_s, "online");
    QTRY_COMPARE_WITH_TIMEOUT(homeAssistant.read(config, 100ms, 1s).count(config), std::size_t(1),
                              10000);
    // The entry must come back with the same bytes, not just under the same topic.
    QCOMPARE(homeAssistant.read(config).at(config), payload);

    // MQTT switched off, the next run ends the session.
    ini.WriteString(u"MQTT"_s, u"Host"_s, {});
    window.click();
    QTRY_VERIFY_WITH_TIMEOUT(!toolTip->text().contains(u"MQTT"_s), 30000);
    // The same steps as before with the opposite result: the topic is deleted and the birth
    // message sent, but no session is left to answer.
    homeAssistant.publishRetained(config, {});
    homeAssistant.publishRetained(u"homeassistant/status"_s, "online");
    // Nothing is expected to happen, so there is no condition to wait for. The second gives a
    // session that is still open by mistake time to publish.
    QTest::qWait(1000);
    QCOMPARE(homeAssistant.read(config).count(config), std::size_t(0));

    // Closed with the session open: it ends with the window.
    window.form.reset();
}
#endif

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
