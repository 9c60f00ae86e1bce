/*
 * Drives the publishing settings dialog as a user would and checks what its widgets show, what
 * config.ini then holds byte for byte, and what lands in the key store. Each test writes a
 * settings file into its own temporary directory, builds the dialog on that path, finds widgets by
 * object name, then types, clicks or calls accept() directly. An in-memory key store is passed in,
 * either unavailable, so that secrets stay in the file, or available, so that typed secrets go
 * there instead. The connection tests press the dialog's test buttons and wait in the event loop
 * for a result from a closed port or a local broker.
 */
#include "PublishingDialog.h"

#include "LoopbackSocket.h"
#include "MemoryKeyStore.h"
#include "TempDir.h"

#ifndef Q_OS_WIN
#include "MosquittoBroker.h"
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

using test::MemoryKeyStore;

// Content that the dialog has no fields for: a comment, CRLF line ends, a blank line and two
// foreign sections. Tests that save put it in front of the edited sections and compare the whole
// file, so reformatting, reordering or dropping any of it fails them.
const QByteArray kOtherSections =
    "; the device in the cellar\r\n"
    "[MAIN]\r\nURL=http://device/log/\r\nCountLogfiles=30\r\n\r\n"
    "[TARIFF 2025-10-01]\r\nCalorificValue=11.245\r\nZNumber=0.9634\r\n"
    "EnergyPrice=0.1189\r\nBasePrice=156.00\r\n";

// Fields are named by section and key, so Port in [MQTT] is found as MQTT_Port. The assertion
// stops a debug build at a misspelled name.
QLineEdit *edit(const QDialog &dialog, const char *name)
{
    auto *field = dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
    Q_ASSERT(field);
    return field;
}

// Sends key events, so a validator or input limit on the field applies as it would for a user,
// which setText() would bypass. Clearing comes first because keys are inserted at the cursor:
// typing over old.home would otherwise give old.homebroker.home.
void type(QLineEdit *field, const QString &text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

// The label telling where a secret is kept carries the field's name plus a suffix, as in
// MQTT_Password_place.
QString placeOf(const QDialog &dialog, const char *name)
{
    return dialog.findChild<QLabel *>(QString::fromLatin1(name) + u"_place"_s)->text();
}

// Also finds the button while it is hidden, because findChild() ignores visibility. Callers can
// therefore ask isHidden() on the result.
QPushButton *moveButton(const QDialog &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QString::fromLatin1(name) + u"_move"_s);
}

// Gives an empty string while no problem is displayed, whatever text the label still holds. It
// asks isHidden() and not isVisible(), because the dialog is never shown here and isVisible()
// would be false for every child.
QString problemOf(const QDialog &dialog)
{
    const auto *problem = dialog.findChild<QLabel *>(u"problem"_s);
    return problem->isHidden() ? QString() : problem->text();
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. No fixture is shared between the slots: each builds its own directory, store and
// dialog.
class PublishingDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheFilesValues();
    void okWritesTheChangedKeysAndKeepsEverythingElse();
    void aBrokenValueKeepsTheDialogOpenWithItsMessage();
    void aSecretFromTheEnvironmentIsNeitherShownNorWritten();
    void saysWhereEachSecretIsKept_data();
    void saysWhereEachSecretIsKept();
    void aTypedSecretGoesToTheKeyStoreAndNotToTheFile();
    void aSecretInTheFileMovesToTheKeyStoreOnlyWhenAsked();
    void testSaysWhyNothingAnswers_data();
    void testSaysWhyNothingAnswers();
#ifndef Q_OS_WIN
    void testLogsInToTheBrokerAsTyped_data();
    void testLogsInToTheBrokerAsTyped();
#endif
};

void PublishingDialogTest::showsTheFilesValues()
{
    // Without a key store the password and the token can only come from the file.
    MemoryKeyStore noStore(false);
    const test::TempDir dir;
    const QString path = dir.write(
        u"config.ini"_s, kOtherSections + "[MQTT]\r\nHost=broker.home\r\nPort=8883\r\nTLS=1\r\n"
                                          "Password=pw\r\n[INFLUX]\r\nURL=http://db.home:8086\r\n"
                                          "Version=2\r\nOrg=home\r\nToken=tok\r\n");
    PublishingDialog dialog(path, {}, noStore, u"Last publishing: 07:12, InfluxDB: 1 day sent"_s);

    QCOMPARE(edit(dialog, "MQTT_Host")->text(), u"broker.home"_s);
    QCOMPARE(edit(dialog, "MQTT_Port")->text(), u"8883"_s);
    QVERIFY(dialog.findChild<QCheckBox *>(u"MQTT_TLS"_s)->isChecked());
    QCOMPARE(edit(dialog, "MQTT_Password")->text(), u"pw"_s);
    QCOMPARE(edit(dialog, "MQTT_Password")->echoMode(), QLineEdit::Password);
    QCOMPARE(edit(dialog, "INFLUX_Token")->echoMode(), QLineEdit::Password);
    QCOMPARE(edit(dialog, "INFLUX_Token")->text(), u"tok"_s);
    // The defaults of the keys the file leaves out.
    QCOMPARE(edit(dialog, "MQTT_Topic")->text(), u"vellmora/gasmeter"_s);
    QCOMPARE(edit(dialog, "MQTT_ExpireDays")->text(), u"3"_s);
    QCOMPARE(edit(dialog, "INFLUX_Measurement")->text(), u"gas"_s);

    // Version 2 takes an organization, a bucket and a token, not 1.x's login.
    auto *version = dialog.findChild<QComboBox *>(u"INFLUX_Version"_s);
    // The item's data is compared, not its visible text, so the label can be reworded freely.
    QCOMPARE(version->currentData().toString(), u"2"_s);
    QVERIFY(edit(dialog, "INFLUX_Org")->isEnabled());
    QVERIFY(!edit(dialog, "INFLUX_Database")->isEnabled());
    // Changing the index in code still emits currentIndexChanged, so the organization and database
    // fields must swap their enabled state at once, without saving or reopening.
    version->setCurrentIndex(version->findData(u"1"_s));
    QVERIFY(!edit(dialog, "INFLUX_Org")->isEnabled());
    QVERIFY(edit(dialog, "INFLUX_Database")->isEnabled());

    QCOMPARE(dialog.findChild<QLabel *>(u"lastPublishing"_s)->text(),
             u"Last publishing: 07:12, InfluxDB: 1 day sent"_s);
    // A target is off while its address is empty: nothing to test.
    QVERIFY(dialog.findChild<QPushButton *>(u"testMqtt"_s)->isEnabled());
    // clear() emits textChanged but not textEdited, so the button has to follow every change of
    // the address and not just typed ones.
    edit(dialog, "MQTT_Host")->clear();
    QVERIFY(!dialog.findChild<QPushButton *>(u"testMqtt"_s)->isEnabled());
}

void PublishingDialogTest::okWritesTheChangedKeysAndKeepsEverythingElse()
{
    MemoryKeyStore noStore(false);
    const test::TempDir dir;
    const QString path =
        dir.write(u"config.ini"_s, kOtherSections + "\r\n[MQTT]\r\nHost=old.home\r\n");
#ifndef Q_OS_WIN
    // Opens the file to other users first, so that the permission check after saving proves the
    // dialog took that right away. ReadUser and WriteUser are masked out there because they
    // describe the current user's access, not an extra grant.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
#endif
    {
        PublishingDialog dialog(path, {}, noStore, {});
        type(edit(dialog, "MQTT_Host"), u"broker.home"_s);
        type(edit(dialog, "MQTT_Port"), u"8883"_s);
        dialog.findChild<QCheckBox *>(u"MQTT_TLS"_s)->setChecked(true);
        type(edit(dialog, "MQTT_User"), u"vellmora"_s);
        type(edit(dialog, "MQTT_Password"), u"s3cret"_s);
        type(edit(dialog, "INFLUX_URL"), u"http://db.home:8086"_s);
        type(edit(dialog, "INFLUX_Database"), u"home"_s);
        dialog.accept();
        // Checked before the result, so a refused save fails with the dialog's own message instead
        // of a bare number.
        QCOMPARE(problemOf(dialog), QString());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // The keys at their defaults stay out; [INFLUX] is new, after the rest.
    QCOMPARE(dir.read(u"config.ini"_s),
             kOtherSections + "\r\n[MQTT]\r\nHost=broker.home\r\nPort=8883\r\nTLS=1\r\n"
                              "User=vellmora\r\nPassword=s3cret\r\n"
                              "[INFLUX]\r\nURL=http://db.home:8086\r\nDatabase=home\r\n");
#ifndef Q_OS_WIN
    // A file with a password is its owner's alone.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    {
        // Opened and confirmed again, nothing changes.
        PublishingDialog dialog(path, {}, noStore, {});
        // Nothing was touched, yet accept() goes through the same saving path. The bytes must
        // match the first save: no defaults added, no key written twice, and the password read
        // from the file kept as it was.
        dialog.accept();
    }
    QCOMPARE(dir.read(u"config.ini"_s),
             kOtherSections + "\r\n[MQTT]\r\nHost=broker.home\r\nPort=8883\r\nTLS=1\r\n"
                              "User=vellmora\r\nPassword=s3cret\r\n"
                              "[INFLUX]\r\nURL=http://db.home:8086\r\nDatabase=home\r\n");
}

void PublishingDialogTest::aBrokenValueKeepsTheDialogOpenWithItsMessage()
{
    MemoryKeyStore noStore(false);
    const test::TempDir dir;
    const QByteArray before = kOtherSections + "[MQTT]\r\nHost=broker.home\r\n";
    const QString path = dir.write(u"config.ini"_s, before);
    PublishingDialog dialog(path, {}, noStore, {});
    type(edit(dialog, "MQTT_Port"), u"70000"_s);
    // Makes sure the bad value really got into the field. Had a validator swallowed the last
    // digit, 7000 would be left, a valid port, and the refusal below would not be tested.
    QCOMPARE(edit(dialog, "MQTT_Port")->text(), u"70000"_s);
    dialog.accept();
    // Rejected is also the result of a dialog that has not finished, so this shows that accept()
    // did not close it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Just the end is compared, which leaves the start of the message open. The message must name
    // the section, the key and the refused value.
    QVERIFY2(problemOf(dialog).endsWith(
                 u"section [MQTT], key Port: '70000' is not a port number from 1 to 65535."_s),
             qPrintable(problemOf(dialog)));
    // A single bad value blocks the whole save, so the file keeps its former bytes.
    QCOMPARE(dir.read(u"config.ini"_s), before);

    // The same dialog must recover: once the port is corrected, accept() succeeds and the earlier
    // message disappears.
    type(edit(dialog, "MQTT_Port"), u"1884"_s);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(problemOf(dialog), QString());
}

void PublishingDialogTest::aSecretFromTheEnvironmentIsNeitherShownNorWritten()
{
    MemoryKeyStore noStore(false);
    const test::TempDir dir;
    const QString path =
        dir.write(u"config.ini"_s, "[MQTT]\r\nHost=broker.home\r\nPassword=old\r\n");
    // A separate environment object is handed to the dialog, so the variables of the machine
    // running the test have no influence.
    QProcessEnvironment environment;
    environment.insert(u"VELLMORA_MQTT_PASSWORD"_s, u"from-the-unit"_s);
    PublishingDialog dialog(path, environment, noStore, {});
    QLineEdit *password = edit(dialog, "MQTT_Password");
    QVERIFY(!password->isEnabled());
    // Empty although the file holds Password=old: the variable takes precedence, and neither value
    // is displayed.
    QCOMPARE(password->text(), QString());
    QCOMPARE(password->placeholderText(), u"set by VELLMORA_MQTT_PASSWORD"_s);
    // Changes another key so that there is something to save. The file must then gain User=me at
    // the end of the section while Password=old stays, neither erased by the empty field nor
    // replaced by the variable's value.
    type(edit(dialog, "MQTT_User"), u"me"_s);
    dialog.accept();
    QCOMPARE(dir.read(u"config.ini"_s),
             "[MQTT]\r\nHost=broker.home\r\nPassword=old\r\nUser=me\r\n");
}

// The first four columns set the scene: whether a store exists, why reading it fails, the secret
// it holds and the secret in the file. The last three are what the dialog must make of it. Moving
// is offered in one case only, when a store is available and the secret is just in the file.
void PublishingDialogTest::saysWhereEachSecretIsKept_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("readProblem");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("inFile");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("movable");
    QTest::newRow("no key store") << false << QString() << QString() << u"pw"_s << u"pw"_s
                                  << u"in config.ini: no key store on this computer"_s << false;
    QTest::newRow("kept in the store") << true << QString() << u"stored pw"_s << QString()
                                       << u"stored pw"_s << u"kept in the test keyring"_s << false;
    // With different secrets in both places the store's wins, and the file's is not offered for
    // moving, which would overwrite the newer place.
    QTest::newRow("the store's before the file's")
        << true << QString() << u"stored pw"_s << u"old pw"_s << u"stored pw"_s
        << u"kept in the test keyring"_s << false;
    QTest::newRow("in the file beside a store")
        << true << QString() << QString() << u"pw"_s << u"pw"_s
        << u"in config.ini, not in the test keyring"_s << true;
    // As a settings file copied from another computer finds it.
    QTest::newRow("nowhere") << true << QString() << QString() << QString() << QString()
                             << u"not in this computer's test keyring"_s << false;
    // A store that fails to read must be reported with its reason and not as a missing secret,
    // since the secret may well be in there.
    QTest::newRow("locked") << true << u"it is locked"_s << QString() << QString() << QString()
                            << u"the test keyring could not be read: it is locked"_s << false;
}

void PublishingDialogTest::saysWhereEachSecretIsKept()
{
    QFETCH(bool, available);
    QFETCH(QString, readProblem);
    QFETCH(QString, stored);
    QFETCH(QString, inFile);
    const test::TempDir dir;
    // Rows without a file secret still write the line Password= with no value, which has to count
    // as no secret in the file.
    const QString path = dir.write(
        u"config.ini"_s,
        ("[MQTT]\r\nHost=broker.home\r\nUser=me\r\nPassword=" + inFile + u"\r\n"_s).toUtf8());
    MemoryKeyStore store(available, readProblem);
    // Writes an entry only for rows that have one, so an empty column means no entry rather than
    // an empty secret. The entry is derived from the key and this settings path, and must match
    // the one the dialog looks up.
    if (!stored.isEmpty())
        store.write(keyStoreEntry(publishingKey(u"MQTT", u"Password"), path), stored);
    const PublishingDialog dialog(path, {}, store, {});
    QTEST(edit(dialog, "MQTT_Password")->text(), "shown");
    QTEST(placeOf(dialog, "MQTT_Password"), "place");
    QTEST(!moveButton(dialog, "MQTT_Password")->isHidden(), "movable");
    // The caption is set in every row, including those where the button stays hidden.
    QCOMPARE(moveButton(dialog, "MQTT_Password")->text(), u"Move to the test keyring"_s);
}

void PublishingDialogTest::aTypedSecretGoesToTheKeyStoreAndNotToTheFile()
{
    const test::TempDir dir;
    const QByteArray before = "[INFLUX]\r\nURL=http://db.home:8086\r\nVersion=2\r\n";
    const QString path = dir.write(u"config.ini"_s, before);
    // Worked out from the same key and path as the dialog uses, so the test can look into the
    // store directly.
    const KeyStoreEntry token = keyStoreEntry(publishingKey(u"INFLUX", u"Token"), path);
    MemoryKeyStore store(true);
    {
        PublishingDialog dialog(path, {}, store, {});
        type(edit(dialog, "INFLUX_Token"), u"t0ken"_s);
        dialog.accept();
        QCOMPARE(problemOf(dialog), QString());
    }
    QCOMPARE(store.entries[token.name].second, u"t0ken"_s);
    // The file is byte for byte as before: not even an empty Token= line was added.
    QCOMPARE(dir.read(u"config.ini"_s), before);
    {
        PublishingDialog dialog(path, {}, store, {});
        QCOMPARE(edit(dialog, "INFLUX_Token")->text(), u"t0ken"_s);
        QCOMPARE(placeOf(dialog, "INFLUX_Token"), u"kept in the test keyring"_s);
        // Emptied: taken away.
        edit(dialog, "INFLUX_Token")->clear();
        dialog.accept();
    }
    // An emptied field removes the entry altogether instead of storing an empty secret.
    QVERIFY(!store.entries.contains(token.name));
    QCOMPARE(dir.read(u"config.ini"_s), before);
}

void PublishingDialogTest::aSecretInTheFileMovesToTheKeyStoreOnlyWhenAsked()
{
    const test::TempDir dir;
    const QString path =
        dir.write(u"config.ini"_s, "[HOMEASSISTANT]\r\nURL=http://ha.home:8123\r\nToken=abc\r\n");
    const KeyStoreEntry token = keyStoreEntry(publishingKey(u"HOMEASSISTANT", u"Token"), path);
    MemoryKeyStore store(true);
    {
        PublishingDialog dialog(path, {}, store, {});
        // Confirming without a change must leave the secret in the file, even though a store is
        // available.
        dialog.accept();
    }
    QVERIFY(store.entries.empty());
    QVERIFY(dir.read(u"config.ini"_s).contains("Token=abc\r\n"));

    PublishingDialog dialog(path, {}, store, {});
    QPushButton *move = moveButton(dialog, "HOMEASSISTANT_Token");
    QVERIFY(!move->isHidden());
    // The move takes effect on the click itself. Everything below is checked without accept()
    // being called.
    QTest::mouseClick(move, Qt::LeftButton);
    QCOMPARE(problemOf(dialog), QString());
    QCOMPARE(store.entries[token.name].second, u"abc"_s);
    // The entry holds the label first and the secret second.
    QCOMPARE(store.entries[token.name].first, token.label);
    // The key's line stays with an empty value, and the rest of the file is untouched.
    QCOMPARE(dir.read(u"config.ini"_s), "[HOMEASSISTANT]\r\nURL=http://ha.home:8123\r\nToken=\r\n");
    QVERIFY(move->isHidden());
    QCOMPARE(placeOf(dialog, "HOMEASSISTANT_Token"), u"kept in the test keyring"_s);
    QCOMPARE(edit(dialog, "HOMEASSISTANT_Token")->text(), u"abc"_s);
}

// Names the button to press, the label that receives the outcome and the start of the expected
// text.
void PublishingDialogTest::testSaysWhyNothingAnswers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("expected"); // %1: the port
    QTest::newRow("mqtt") << u"testMqtt"_s << u"testResultMqtt"_s
                          << u"MQTT broker 127.0.0.1:%1: no connection"_s;
    QTest::newRow("influx") << u"testInflux"_s << u"testResultInflux"_s
                            << u"InfluxDB http://127.0.0.1:%1/"_s;
}

void PublishingDialogTest::testSaysWhyNothingAnswers()
{
    MemoryKeyStore noStore(false);
    QFETCH(QString, button);
    QFETCH(QString, result);
    QFETCH(QString, expected);
    quint16 port = 0;
    // Opens a listener to obtain a port number and closes it at once. The port was free a moment
    // ago and nothing answers on it now, so the connection fails without relying on a fixed
    // number.
    test::listenOnLoopback(false, 0, port).reset();
    const test::TempDir dir;
    const QByteArray before = "[MAIN]\r\nURL=http://device/\r\n";
    const QString path = dir.write(u"config.ini"_s, before);

    PublishingDialog dialog(path, {}, noStore, {});
    type(edit(dialog, "MQTT_Host"), u"127.0.0.1"_s);
    type(edit(dialog, "MQTT_Port"), QString::number(port));
    type(edit(dialog, "INFLUX_URL"), u"http://127.0.0.1:%1/"_s.arg(port));
    auto *testButton = dialog.findChild<QPushButton *>(button);
    auto *label = dialog.findChild<QLabel *>(result);
    QTest::mouseClick(testButton, Qt::LeftButton);
    QVERIFY(!testButton->isEnabled()); // one test at a time, and the dialog goes on
    // The button's return to enabled marks the end of the test. The macro keeps the event loop
    // running meanwhile, so the outcome can arrive, and gives up after 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(testButton->isEnabled(), 15'000);
    QVERIFY2(label->text().startsWith(expected.arg(port)), qPrintable(label->text()));
    // Testing saves nothing.
    QCOMPARE(dir.read(u"config.ini"_s), before);
}

#ifndef Q_OS_WIN
// The first row uses the password the broker is started with, the second a different one, so the
// pair shows that the typed login really reaches the broker.
void PublishingDialogTest::testLogsInToTheBrokerAsTyped_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected"); // %1: the port
    QTest::newRow("right") << u"right horse"_s << u"Connected."_s;
    QTest::newRow("wrong") << u"wrong-s3cret"_s
                           << u"MQTT broker 127.0.0.1:%1: the login was refused"_s;
}

void PublishingDialogTest::testLogsInToTheBrokerAsTyped()
{
    MemoryKeyStore noStore(false);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    const test::MosquittoBroker broker({.user = u"vellmora"_s, .password = u"right horse"_s});
    const test::TempDir dir;
    // The settings file is empty and accept() is never called, so the address and login used can
    // only be those typed into the fields.
    PublishingDialog dialog(dir.write(u"config.ini"_s, {}), {}, noStore, {});
    type(edit(dialog, "MQTT_Host"), u"127.0.0.1"_s);
    type(edit(dialog, "MQTT_Port"), QString::number(broker.port()));
    type(edit(dialog, "MQTT_User"), u"vellmora"_s);
    type(edit(dialog, "MQTT_Password"), password);
    auto *testButton = dialog.findChild<QPushButton *>(u"testMqtt"_s);
    auto *label = dialog.findChild<QLabel *>(u"testResultMqtt"_s);
    QTest::mouseClick(testButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(testButton->isEnabled(), 15'000);
    // The row for the right password has no %1 and is compared as it stands; the other gets the
    // broker's port filled in.
    QVERIFY2(label->text().startsWith(expected.arg(broker.port())), qPrintable(label->text()));
    // The result is displayed in plain text, so it must not repeat the password, whether the login
    // worked or was refused.
    QVERIFY(!label->text().contains(password));
}
#endif

// Supplies a main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(PublishingDialogTest)
#include "PublishingDialogTest.moc"
