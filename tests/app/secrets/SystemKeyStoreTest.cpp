#include "SystemKeyStore.h"

#include "Exceptions.h"

#ifndef Q_OS_WIN
#include "KeyringService.h"

#include <QElapsedTimer>
#endif

#include <QCoreApplication>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;
using Outcome = KeyStoreRead::Outcome;

class SystemKeyStoreTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "SystemKeyStoreTest";
        static char *argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
#ifndef Q_OS_WIN
        // The program's own bus, before the store looks for one.
        s_keyring = std::make_unique<test::KeyringService>();
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_keyring->busAddress().toUtf8());
#endif
    }

    // A name of this run alone: Wine's prefix, unlike the keyring, outlives
    // the test.
    static KeyStoreEntry entry()
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return {u"Vellmora/test/"_s + id, u"Vellmora test secret "_s + id};
    }

#ifndef Q_OS_WIN
    // Stopped at the program's end, after the store's thread: GLib ends a
    // process whose session bus goes away under it.
    static inline std::unique_ptr<test::KeyringService> s_keyring;
#endif
    std::unique_ptr<KeyStore> m_store = systemKeyStore(std::chrono::seconds(10));
};

TEST_F(SystemKeyStoreTest, KeepsReplacesAndRemovesASecret)
{
    ASSERT_TRUE(m_store->isAvailable());
    const KeyStoreEntry secret = entry();
    EXPECT_EQ(m_store->read(secret).outcome, Outcome::Missing);

    m_store->write(secret, u"s3cret with ümlaut"_s);
    KeyStoreRead read = m_store->read(secret);
    EXPECT_EQ(read.outcome, Outcome::Found) << qPrintable(read.problem);
    EXPECT_EQ(read.secret, u"s3cret with ümlaut"_s);

    m_store->write(secret, u"new"_s);
    EXPECT_EQ(m_store->read(secret).secret, u"new"_s);
    EXPECT_EQ(m_store->read(entry()).outcome, Outcome::Missing);

    m_store->remove(secret);
    EXPECT_EQ(m_store->read(secret).outcome, Outcome::Missing);
    EXPECT_NO_THROW(m_store->remove(secret));
}

#ifndef Q_OS_WIN
TEST_F(SystemKeyStoreTest, NamesItselfAsTheUserKnowsIt)
{
    EXPECT_EQ(m_store->name(), u"the GNOME keyring"_s);
}

// The keyring's own prompt for its password would wait for nobody.
TEST_F(SystemKeyStoreTest, ALockedKeyringIsToldAtOnce)
{
    const KeyStoreEntry secret = entry();
    m_store->write(secret, u"s3cret"_s);
    s_keyring->lock();
    QElapsedTimer took;
    took.start();
    const KeyStoreRead read = m_store->read(secret);
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(read.outcome, Outcome::Failed);
    EXPECT_EQ(read.problem, u"it is locked"_s);
    EXPECT_EQ(read.secret, QString());
}
#else
TEST_F(SystemKeyStoreTest, NamesItselfAsTheUserKnowsIt)
{
    EXPECT_EQ(m_store->name(), u"the Windows Credential Manager"_s);
}
#endif

} // namespace
} // namespace vellmora
