#include "PublishingSecrets.h"

#include "IniDocument.h"
#include "IniFile.h"
#include "MemoryKeyStore.h"
#include "TempDir.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <ostream>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::MemoryKeyStore;

const QString kSettingsFile = u"/home/me/Vellmora/config.ini"_s;

PublishingSettings settingsOf(const QByteArray &file, const QProcessEnvironment &environment = {})
{
    return readPublishingSettings(IniDocument(file), kSettingsFile, environment);
}

// Where the MQTT password of a broker with a user comes from.
struct LookupCase
{
    const char *name;
    QString inFile;     // [MQTT] Password
    QString inVariable; // VELLMORA_MQTT_PASSWORD
    bool storeAvailable;
    QString storeProblem; // the store cannot be read
    QString inStore;
    QString password; // what the broker gets
    bool unread;      // the broker is not tried
    int reads;        // of the store

    friend void PrintTo(const LookupCase &c, std::ostream *out) { *out << c.name; }
};

class SecretLookup : public testing::TestWithParam<LookupCase>
{};

TEST_P(SecretLookup, takesTheEnvironmentThenTheStoreThenTheFile)
{
    const LookupCase &c = GetParam();
    QProcessEnvironment environment;
    if (!c.inVariable.isEmpty())
        environment.insert(u"VELLMORA_MQTT_PASSWORD"_s, c.inVariable);
    PublishingSettings settings = settingsOf(
        "[MQTT]\r\nHost=broker.home\r\nUser=me\r\nPassword=" + c.inFile.toUtf8() + "\r\n",
        environment);
    MemoryKeyStore store(c.storeAvailable, c.storeProblem);
    if (!c.inStore.isEmpty())
        store.write(keyStoreEntry(publishingKey(u"MQTT", u"Password"), kSettingsFile), c.inStore);

    const UnreadSecrets unread = takeStoredSecrets(settings, store, kSettingsFile, environment);
    EXPECT_EQ(settings.mqtt.password, c.password);
    EXPECT_EQ(store.reads, c.reads);
    if (c.unread) {
        ASSERT_EQ(unread.size(), 1u);
        EXPECT_EQ(unread.at(u"MQTT"_s), u"the MQTT password ([MQTT] Password) could not be read "
                                        "from the test keyring: "_s +
                                            c.storeProblem);
    } else {
        EXPECT_TRUE(unread.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    PublishingSecrets, SecretLookup,
    testing::Values(
        LookupCase{
            "environmentFirst", u"file"_s, u"env"_s, true, {}, u"store"_s, u"env"_s, false, 0},
        LookupCase{"storeBeforeFile", u"file"_s, {}, true, {}, u"store"_s, u"store"_s, false, 1},
        LookupCase{"fileWhereTheStoreHasNone", u"file"_s, {}, true, {}, {}, u"file"_s, false, 1},
        LookupCase{"noStore", u"file"_s, {}, false, {}, {}, u"file"_s, false, 0},
        LookupCase{"lockedStoreWithTheFilesValue",
                   u"file"_s,
                   {},
                   true,
                   u"it is locked"_s,
                   {},
                   u"file"_s,
                   false,
                   1},
        LookupCase{"lockedStoreAndNothingElse", {}, {}, true, u"it is locked"_s, {}, {}, true, 1},
        // A deleted entry is a missing password: the broker says no.
        LookupCase{"nowhere", {}, {}, true, {}, {}, {}, false, 1}));

TEST(PublishingSecrets, onlyTheSecretsOfTargetsInUseAreNeeded)
{
    const auto needed = [](const QByteArray &file) {
        QStringList names;
        for (const PublishingKey &key : neededSecrets(settingsOf(file)))
            names << key.section + u' ' + key.name;
        return names;
    };
    EXPECT_EQ(needed("[MQTT]\r\nHost=b\r\n"), QStringList());
    EXPECT_EQ(needed("[MQTT]\r\nHost=b\r\nUser=me\r\n"), QStringList{u"MQTT Password"_s});
    EXPECT_EQ(needed("[MQTT]\r\nUser=me\r\n"), QStringList());
    EXPECT_EQ(needed("[INFLUX]\r\nURL=http://db:8086\r\nDatabase=d\r\n"), QStringList());
    EXPECT_EQ(needed("[INFLUX]\r\nURL=http://db:8086\r\nUser=me\r\n"),
              QStringList{u"INFLUX Password"_s});
    EXPECT_EQ(needed("[INFLUX]\r\nURL=http://db:8086\r\nVersion=2\r\n"),
              QStringList{u"INFLUX Token"_s});
    EXPECT_EQ(needed("[HOMEASSISTANT]\r\nURL=http://ha:8123\r\n"),
              QStringList{u"HOMEASSISTANT Token"_s});
}

TEST(PublishingSecrets, eachFolderHasItsOwnEntryWithALabelThatSaysWhose)
{
    const PublishingKey &token = publishingKey(u"INFLUX", u"Token");
    const KeyStoreEntry here = keyStoreEntry(token, u"/home/me/Vellmora/config.ini"_s);
    const KeyStoreEntry there = keyStoreEntry(token, u"/home/me/Other/config.ini"_s);
    EXPECT_NE(here.name, there.name);
    EXPECT_EQ(here.label, u"Vellmora InfluxDB token (/home/me/Vellmora)"_s);
    // Another file in the same folder is the same copy of the program.
    EXPECT_EQ(keyStoreEntry(token, u"/home/me/Vellmora/meter2.ini"_s).name, here.name);
}

// Beside a key store the file keeps no secret; without one it is the place.
TEST(PublishingSecrets, setAndRemoveGoWhereTheStoreIs)
{
    const test::TempDir dir;
    IniFile ini(dir.write(u"config.ini"_s, "[MQTT]\r\nHost=b\r\nPassword=old\r\n"));
    const PublishingKey &password = publishingKey(u"MQTT", u"Password");

    MemoryKeyStore store(true);
    EXPECT_EQ(setSecret(store, ini, password, u"new"_s), SecretPlace::KeyStore);
    EXPECT_EQ(store.entries.at(keyStoreEntry(password, ini.path()).name).second, u"new"_s);
    EXPECT_EQ(dir.read(u"config.ini"_s), "[MQTT]\r\nHost=b\r\nPassword=\r\n");
    EXPECT_EQ(removeSecret(store, ini, password), SecretPlace::KeyStore);
    EXPECT_TRUE(store.entries.empty());

    MemoryKeyStore none(false);
    EXPECT_EQ(setSecret(none, ini, password, u"filed"_s), SecretPlace::SettingsFile);
    EXPECT_EQ(dir.read(u"config.ini"_s), "[MQTT]\r\nHost=b\r\nPassword=filed\r\n");
    EXPECT_EQ(removeSecret(none, ini, password), SecretPlace::SettingsFile);
    EXPECT_EQ(dir.read(u"config.ini"_s), "[MQTT]\r\nHost=b\r\nPassword=\r\n");
}

} // namespace
} // namespace vellmora
