/*
 * Checks how failures are worded and put on screen. The data-driven tests feed paths and messages
 * straight to applicationTitle and boxText, while the last two tests go through guard, which runs
 * a callable and turns what it throws into a message box. The box test then expects both rules
 * again in the caption and text of a real box, so a change to either rule shows up there too.
 */
#include "ErrorDisplay.h"

#include "Exceptions.h"
#include "MessageBoxCatcher.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vellmora;

// Qt Test runs the private slots by name. A slot ending in _data is no test of its own: it fills
// the table of rows for the slot with the same name without that ending, so the two must be
// renamed together.
class ErrorDisplayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titleFollowsExecutableName_data();
    void titleFollowsExecutableName();
    void fullStopIsAppendedAfterLaterCharacters_data();
    void fullStopIsAppendedAfterLaterCharacters();
    void failureIsShownInModalCriticalBox();
    void guardLetsSuccessPassSilently();
};

void ErrorDisplayTest::titleFollowsExecutableName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("windows executable") << u"Vellmora.exe"_s << u"Vellmora"_s;
    QTest::newRow("cut before first dot, rest lower") << u"METER.TOOL.EXE"_s << u"Meter"_s;
    QTest::newRow("folder left out") << u"/opt/gas/Vellmora"_s << u"Vellmora"_s;
    QTest::newRow("first stays as it is") << u"vELLMORA"_s << u"vellmora"_s;
    // The folder has to go before the cut at the first dot. Cutting first would leave /opt/v1 and
    // give V1 or v1, not Gastool.
    QTest::newRow("dot in the folder") << u"/opt/v1.2/GasTool"_s << u"Gastool"_s;
    QTest::newRow("non-ASCII") << u"ÄRGER.BIN"_s << u"Ärger"_s;
    QTest::newRow("nothing before the dot") << u".hidden"_s << QString();
}

void ErrorDisplayTest::titleFollowsExecutableName()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(errorDisplay::applicationTitle(path), title);
}

void ErrorDisplayTest::fullStopIsAppendedAfterLaterCharacters_data()
{
    // The rows fit a comparison of the last character's code with that of the full stop, 0x2E. The
    // slash, 0x2F, comes just after it and gets a stop; the hyphen, 0x2D, comes just before it and
    // gets none. Empty text has no last character and stays empty.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");

    QTest::newRow("letter") << u"Unable to write to /x/config.ini"_s
                            << u"Unable to write to /x/config.ini."_s;
    QTest::newRow("digit") << u"I/O error 32"_s << u"I/O error 32."_s;
    QTest::newRow("colon") << u"Invalid file name - C:"_s << u"Invalid file name - C:."_s;
    QTest::newRow("slash") << u"http://gasmeter/"_s << u"http://gasmeter/."_s;
    QTest::newRow("apostrophe before")
        << u"'abc' is not a valid integer value"_s << u"'abc' is not a valid integer value."_s;
    QTest::newRow("full stop") << u"Done."_s << u"Done."_s;
    QTest::newRow("exclamation mark") << u"Stop!"_s << u"Stop!"_s;
    QTest::newRow("comma") << u"a,"_s << u"a,"_s;
    QTest::newRow("hyphen") << u"a-"_s << u"a-"_s;
    QTest::newRow("parenthesis") << u"(a)"_s << u"(a)"_s;
    QTest::newRow("quotation mark") << u"\"a\""_s << u"\"a\""_s;
    QTest::newRow("apostrophe") << u"'a'"_s << u"'a'"_s;
    QTest::newRow("blank") << u"a "_s << u"a "_s;
    QTest::newRow("line break") << u"a\n"_s << u"a\n"_s;
    QTest::newRow("non-ASCII letter") << u"Größe"_s << u"Größe."_s;
    QTest::newRow("empty") << QString() << QString();
}

void ErrorDisplayTest::fullStopIsAppendedAfterLaterCharacters()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(errorDisplay::boxText(message), text);
}

void ErrorDisplayTest::failureIsShownInModalCriticalBox()
{
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    // Has to be in place before guard runs, as the box comes up inside that call.
    MessageBoxCatcher catcher;
    errorDisplay::guard(&owner,
                        [] { throw EConvertError(u"'abc' is not a valid integer value"_s); });

    // QCOMPARE returns from the test on a mismatch, so front() below is not reached with an empty
    // list.
    QCOMPARE(catcher.boxes().size(), 1);
    const auto &box = catcher.boxes().front();
    // Fits the title rule applied to an executable named ErrorDisplayTest, so renaming the test
    // binary changes this caption.
    QCOMPARE(box.caption, u"Errordisplaytest"_s);
    QCOMPARE(box.text, u"'abc' is not a valid integer value."_s);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(box.modal);
    QCOMPARE(box.owner, &owner);
    QCOMPARE(box.buttons, 1);
}

void ErrorDisplayTest::guardLetsSuccessPassSilently()
{
    bool ran = false;
    // A null owner is accepted here. The flag is read right after the call, so guard must run the
    // callable before it returns.
    errorDisplay::guard(nullptr, [&ran] { ran = true; });
    QVERIFY(ran);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ErrorDisplayTest)
#include "ErrorDisplayTest.moc"
