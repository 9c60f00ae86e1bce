// The key store of a run that nobody watches gives up at its limit when the
// store never answers, as one does whose prompt for its password nobody sees.
#include "Exceptions.h"
#include "SilentSecretService.h"
#include "SystemKeyStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>

// For LeakSanitizer: the job that got no answer is left to end in its own
// time, which it cannot before this program ends; what it holds is Qt's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Core.so\n";
}

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

class KeyStoreLimitTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "KeyStoreLimitTest";
        static char *argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
        s_service = std::make_unique<test::SilentSecretService>();
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_service->busAddress().toUtf8());
    }

    // Stopped at the program's end, after the store's thread: GLib ends a
    // process whose session bus goes away under it.
    static inline std::unique_ptr<test::SilentSecretService> s_service;
    std::unique_ptr<KeyStore> m_store = systemKeyStore(1500ms);
    const KeyStoreEntry m_entry{u"Vellmora/test"_s, u"Vellmora test secret"_s};
};

TEST_F(KeyStoreLimitTest, AReadThatGetsNoAnswerFailsWithinTheLimit)
{
    ASSERT_TRUE(m_store->isAvailable());
    QElapsedTimer took;
    took.start();
    const KeyStoreRead read = m_store->read(m_entry);
    EXPECT_LT(took.elapsed(), 3000);
    EXPECT_EQ(read.outcome, KeyStoreRead::Outcome::Failed);
    EXPECT_EQ(read.problem, u"it did not answer within 1.5 seconds"_s);
}

TEST_F(KeyStoreLimitTest, AWriteThatGetsNoAnswerRaisesWithinTheLimit)
{
    QElapsedTimer took;
    took.start();
    try {
        m_store->write(m_entry, u"s3cret"_s);
        FAIL() << "the write was taken";
    } catch (const EKeyStoreError &error) {
        EXPECT_EQ(error.message(), u"Could not store the secret in the GNOME keyring: it did "
                                   "not answer within 1.5 seconds."_s);
    }
    EXPECT_LT(took.elapsed(), 3000);
}

} // namespace
} // namespace vellmora
