// Vellmora --set-secret and the publishing that reads the secret back, run as
// processes against a real GNOME keyring on a private session bus and
// Debian's mosquitto that wants a login.
#include "CollectionStatus.h"
#include "ConsoleProgram.h"
#include "KeyringService.h"
#include "LoopbackDevice.h"
#include "MosquittoBroker.h"
#include "MqttRetainedReader.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

using test::day;
using test::Finished;

const QString kUser = u"vellmora"_s;
const QString kPassword = u"right horse"_s;

// The name under which the keyring keeps a folder's MQTT password.
QString mqttEntry(const test::TempDir &dir)
{
    // The entry is keyed by the folder's absolute path, so two folders have two entries. The tests
    // use the same key to search and to clear.
    return u"Vellmora/MQTT/Password "_s + QFileInfo(dir.file(u"config.ini"_s)).absolutePath();
}

// GoogleTest makes a new fixture object for every TEST_F, so each test has its own folder, device,
// broker and keyring. A test calls prepare first, because run names the config.ini that prepare
// writes. Setting the secret and using it are separate processes, so what the second one knows can
// only come from the keyring or the file.
class SecretModeTest : public ::testing::Test
{
protected:
    // A device that serves yesterday, a history of the 30 days before, and
    // the broker with its user but no password in the settings file.
    void prepare(const test::TempDir &dir, const QString &extra = {})
    {
        // Yesterday's reading, 4830.25, is the one value that the history lacks and that the tests
        // look for at the broker.
        m_device.serve(test::dataTarget(1),
                       test::Response::ok(day(1) + "T23:59:00,main,4830.25,0.004,no error\r\n"));
        QByteArray history = "Date;Value\r\n";
        // Thirty lines, oldest first and 4 m³ apart: 31 days back gives 4700, 2 days back 4700 + 4
        // * 29 = 4816.
        for (int daysBack = 31; daysBack >= 2; --daysBack)
            history +=
                day(daysBack) + ';' + QByteArray::number(4700 + 4 * (31 - daysBack)) + "\r\n";
        dir.write(u"Values.csv"_s, history);
        // [MQTT] comes last, so that the lines in extra, such as Password=, fall into that
        // section.
        dir.write(u"config.ini"_s,
                  (test::mainSection(m_device.baseUrl(), u"2"_s, dir.file(u"Log/"_s),
                                     dir.file(u"Values.csv"_s)) +
                   u"[MQTT]\r\nHost=127.0.0.1\r\nPort=%1\r\nUser=%2\r\n"_s.arg(m_broker.port())
                       .arg(kUser) +
                   extra)
                      .toUtf8());
    }

    // Starts the program on the folder's config.ini, feeds it input and waits for its end. With
    // withKeyring false the process gets the environment without the test keyring's additions, as
    // on a computer that has no key store.
    Finished run(const test::TempDir &dir, const QStringList &arguments,
                 const QByteArray &input = {}, bool withKeyring = true) const
    {
        QProcess process;
        test::startProgram(process, QStringLiteral(VELLMORA_EXECUTABLE),
                           arguments + QStringList{u"--config"_s, dir.file(u"config.ini"_s)}, {},
                           withKeyring ? m_keyring.environment(test::bareEnvironment())
                                       : test::bareEnvironment());
        process.write(input);
        // Gives the program an end of input: with nothing written, it meets that end at once
        // instead of waiting for a line.
        process.closeWriteChannel();
        return test::finish(process);
    }

    // The password goes in as a line on standard input and so stays out of the arguments.
    Finished setPassword(const test::TempDir &dir, const QString &password) const
    {
        return run(dir, {u"--set-secret"_s, u"mqtt"_s}, password.toUtf8() + '\n');
    }

    // Logs in as a client of its own, with the right password, and reads what the broker retained
    // after the program ended. 0 means that no state was published; the readings here are far
    // above it.
    double publishedReading() const
    {
        const std::map<QString, QByteArray> retained =
            test::MqttRetainedReader(m_broker.port(),
                                     {.user = kUser, .password = kPassword, .caFile = {}})
                .read(u"vellmora/gasmeter/state"_s);
        const auto state = retained.find(u"vellmora/gasmeter/state"_s);
        return state == retained.end()
                   ? 0
                   : QJsonDocument::fromJson(state->second).object().value("reading"_L1).toDouble();
    }

    test::TempDir m_dir;
    test::LoopbackDevice m_device;
    // Accepts kPassword for the user, so a run with another password or with none is refused.
    test::MosquittoBroker m_broker{{.user = kUser, .password = kPassword, .tls = false}};
    test::KeyringService m_keyring;
};

TEST_F(SecretModeTest, ACollectionLogsInWithThePasswordThatTheKeyringKeeps)
{
    // An old password in the file goes when the new one goes to the keyring.
    prepare(m_dir, u"Password=old horse\r\n"_s);
    const Finished set = setPassword(m_dir, kPassword);
    EXPECT_EQ(set.exitCode, 0) << set.err.data();
    EXPECT_EQ(set.out, test::consoleText("Keeps the MQTT password ([MQTT] Password) in the GNOME "
                                         "keyring.\n"));
    // Both passwords contain the word horse, so one search finds the old one left over as well as
    // the new one written to the file.
    const QByteArray settings = m_dir.read(u"config.ini"_s);
    EXPECT_FALSE(settings.contains("horse")) << settings.data();

    const QString entry = m_keyring.search(u"user"_s, mqttEntry(m_dir));
    EXPECT_TRUE(entry.contains(u"label = Vellmora MQTT password ("_s +
                               QFileInfo(m_dir.file(u"config.ini"_s)).absolutePath() + u')'))
        << qPrintable(entry);
    EXPECT_TRUE(entry.contains(u"secret = "_s + kPassword)) << qPrintable(entry);

    const Finished collected = run(m_dir, {u"--collect"_s});
    EXPECT_EQ(collected.exitCode, 0) << collected.err.data();
    // Neither the output nor, further down, the status file may give the password away.
    EXPECT_FALSE(collected.out.contains(kPassword.toUtf8()));
    EXPECT_EQ(collected.err, QByteArray());
    EXPECT_EQ(publishedReading(), 4830.25);
    EXPECT_FALSE(m_dir.read(u"Values.csv.status"_s).contains(kPassword.toUtf8()));
}

// The store's own prompt for its password would wait for nobody: the run
// ends at once, saved, with the days pending.
TEST_F(SecretModeTest, ALockedKeyringFailsThePublishingAndNamesTheSecret)
{
    prepare(m_dir);
    ASSERT_EQ(setPassword(m_dir, kPassword).exitCode, 0);
    // Locked only after the password is in, so the entry exists but cannot be read.
    m_keyring.lock();

    QElapsedTimer took;
    took.start();
    const Finished collected = run(m_dir, {u"--collect"_s, u"--quiet"_s});
    // A run that waited at a prompt would go past this limit.
    EXPECT_LT(took.elapsed(), 10000);
    // Code 3: the publishing failed, although the day was collected and saved, as the history's
    // last line shows below.
    EXPECT_EQ(collected.exitCode, 3);
    EXPECT_EQ(
        collected.err,
        test::consoleText("Vellmora: MQTT broker 127.0.0.1:" + QByteArray::number(m_broker.port()) +
                          ": the MQTT password ([MQTT] Password) could not be read from the "
                          "GNOME keyring: it is locked.\n"));
    EXPECT_TRUE(m_dir.read(u"Values.csv"_s).endsWith(day(1) + ";4830.25\r\n"));
    const std::optional<CollectionStatus> status =
        CollectionStatus::read(CollectionStatus::pathFor(m_dir.file(u"Values.csv"_s)));
    // Ends the test if there is no status, as the next line reads through it.
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode, 3);
    // The reader logs in with kPassword itself and not by way of the keyring, so the lock does not
    // affect this check.
    EXPECT_EQ(publishedReading(), 0);
}

TEST_F(SecretModeTest, TwoFoldersKeepTheirOwnPasswords)
{
    const test::TempDir other;
    prepare(m_dir);
    prepare(other);
    ASSERT_EQ(setPassword(m_dir, kPassword).exitCode, 0);
    // Set after the right one: if both folders shared an entry, this would overwrite it and the
    // first run below would fail.
    ASSERT_EQ(setPassword(other, u"wrong horse"_s).exitCode, 0);

    const Finished right = run(m_dir, {u"--publish"_s});
    EXPECT_EQ(right.exitCode, 0) << right.err.data();
    const Finished wrong = run(other, {u"--publish"_s});
    EXPECT_EQ(wrong.exitCode, 3);
    EXPECT_TRUE(wrong.err.contains("the login was refused")) << wrong.err.data();
    EXPECT_FALSE(wrong.err.contains("wrong horse"));
    EXPECT_TRUE(m_keyring.search(u"user"_s, mqttEntry(other)).contains(u"secret = wrong horse"_s));
}

// Deleted in Seahorse or with --remove: as if it had never been set, the
// broker refuses the login without a password.
TEST_F(SecretModeTest, ARemovedPasswordIsAMissingOne)
{
    prepare(m_dir);
    ASSERT_EQ(setPassword(m_dir, kPassword).exitCode, 0);
    // Taken out of the keyring directly, without the program.
    m_keyring.clear(u"user"_s, mqttEntry(m_dir));
    Finished published = run(m_dir, {u"--publish"_s});
    EXPECT_EQ(published.exitCode, 3);
    EXPECT_TRUE(published.err.contains("the login was refused")) << published.err.data();

    // Set again, so that --remove has an entry to take out.
    ASSERT_EQ(setPassword(m_dir, kPassword).exitCode, 0);
    const Finished removed = run(m_dir, {u"--set-secret"_s, u"mqtt"_s, u"--remove"_s});
    EXPECT_EQ(removed.exitCode, 0) << removed.err.data();
    EXPECT_EQ(m_keyring.search(u"user"_s, mqttEntry(m_dir)), QString());
    published = run(m_dir, {u"--publish"_s});
    EXPECT_EQ(published.exitCode, 3);
}

// A server without a desktop: the file keeps it, for its owner alone.
TEST_F(SecretModeTest, WithoutAKeyStoreTheSettingsFileKeepsThePassword)
{
    prepare(m_dir);
    const Finished set =
        run(m_dir, {u"--set-secret"_s, u"mqtt"_s}, kPassword.toUtf8() + "\r\n", false);
    EXPECT_EQ(set.exitCode, 0) << set.err.data();
    EXPECT_TRUE(set.err.startsWith("Vellmora: No key store on this computer: wrote the MQTT "
                                   "password ([MQTT] Password) to "))
        << set.err.data();
    // The input ended in CR LF. Neither character may become part of the password, or the line in
    // the file would end in a second CR.
    EXPECT_TRUE(m_dir.read(u"config.ini"_s).contains("Password=" + kPassword.toUtf8() + "\r\n"));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    // None of the four bits for group and others may be set; the owner's own rights are not
    // compared.
    EXPECT_EQ(QFileInfo(m_dir.file(u"config.ini"_s)).permissions() & others,
              QFileDevice::Permissions());
    // No keyring here either: the password has to come from the file.
    const Finished published = run(m_dir, {u"--publish"_s}, {}, false);
    EXPECT_EQ(published.exitCode, 0) << published.err.data();

    // An end of input without a line gives no password to keep, which is exit code 2.
    EXPECT_EQ(run(m_dir, {u"--set-secret"_s, u"mqtt"_s}, {}, false).exitCode, 2);
}

} // namespace
