/*
 * Checks which settings count as secret and that a settings file holding one is readable by its
 * owner alone. The first part asks holdsSecret about parsed text only. The second part, on systems
 * with Unix modes, writes through IniFile and looks at the file's mode and bytes afterwards:
 * ordinary entries leave the mode alone, a password or token narrows it, and a read-only file is
 * refused unchanged.
 */
#include "SettingsSecrets.h"

#include "Exceptions.h"
#include "IniDocument.h"
#include "IniFile.h"
#include "TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

struct SecretCase
{
    const char *name;
    QByteArray file;
    bool secret;

    friend void PrintTo(const SecretCase &c, std::ostream *out) { *out << c.name; }
};

class HoldsSecret : public testing::TestWithParam<SecretCase>
{};

TEST_P(HoldsSecret, onlyANonEmptyLoginOfABrokerOrDatabaseCounts)
{
    EXPECT_EQ(holdsSecret(IniDocument(GetParam().file)), GetParam().secret);
}

// Both the section and the key have to match: Password under MAIN is no secret, nor is a Token in
// a section that is itself called TOKEN. Letter case does not matter. An empty pair of quotes
// reads as an empty value, so it does not count, and neither does a user name without a password.
INSTANTIATE_TEST_SUITE_P(
    SettingsSecrets, HoldsSecret,
    testing::Values(SecretCase{"none", "[MAIN]\r\nURL=http://device/\r\n", false},
                    SecretCase{"mqttPassword", "[MQTT]\r\nHost=broker\r\nPassword=pw\r\n", true},
                    SecretCase{"influxToken", "[INFLUX]\r\nToken=tok\r\n", true},
                    SecretCase{"influxPassword", "[influx]\npassword = pw\n", true},
                    SecretCase{"homeAssistantToken", "[HOMEASSISTANT]\r\nToken=t\r\n", true},
                    SecretCase{"emptyOnes", "[MQTT]\nPassword=\n[INFLUX]\nToken=\nPassword=\"\"\n",
                               false},
                    SecretCase{"userNamesOnly", "[MQTT]\nUser=me\n[INFLUX]\nUser=me\n", false},
                    SecretCase{"elsewhere", "[MAIN]\nPassword=pw\n[TOKEN]\nToken=tok\n", false}),
    [](const testing::TestParamInfo<SecretCase> &param) { return std::string(param.param.name); });

#ifndef Q_OS_WIN

// The mode's bits; not what the user running the test may do, which for
// root is everything.
QFileDevice::Permissions permissionsOf(const QString &path)
{
    // Qt reports the current user's rights next to those of owner, group and others. Left in, they
    // would break the comparisons with the constants below, which name no user bits.
    return QFile::permissions(path) &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// Mode 0600; kShared is 0644 and kReadOnly is 0444.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kShared =
    kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions kReadOnly =
    QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

TEST(SettingsSecrets, aFileThatGetsASecretBecomesTheOwnersAlone)
{
    const test::TempDir dir;
    const QString path = dir.write(u"config.ini"_s, "[MAIN]\r\nURL=http://device/\r\n");
    // Sets the starting mode outright, so that the result does not depend on the umask of whoever
    // runs the test.
    QFile::setPermissions(path, kShared);

    IniFile ini(path);
    // A harmless key in the MQTT section: the section alone must not narrow the mode.
    ini.WriteString(u"MQTT"_s, u"Host"_s, u"broker.home"_s);
    EXPECT_EQ(permissionsOf(path), kShared);

    // From this write on the file holds a secret, so group and others lose their read permission.
    ini.WriteString(u"MQTT"_s, u"Password"_s, u"s3cret"_s);
    EXPECT_EQ(permissionsOf(path), kOwnerOnly);
    EXPECT_EQ(dir.read(u"config.ini"_s),
              "[MAIN]\r\nURL=http://device/\r\n[MQTT]\r\nHost=broker.home\r\nPassword=s3cret\r\n");

    // Every later write keeps it so, also one that is not about the secret.
    ini.WriteString(u"MAIN"_s, u"URL"_s, u"http://other/"_s);
    EXPECT_EQ(permissionsOf(path), kOwnerOnly);
}

TEST(SettingsSecrets, aNewFileWithASecretIsCreatedForItsOwnerOnly)
{
    const test::TempDir dir;
    const QString path = dir.file(u"config.ini"_s);
    // There is no earlier file whose mode could be kept, so the narrow mode has to come from the
    // content being written.
    IniFile(path).WriteString(u"INFLUX"_s, u"Token"_s, u"tok"_s);
    EXPECT_EQ(permissionsOf(path), kOwnerOnly);
    EXPECT_EQ(dir.read(u"config.ini"_s), "[INFLUX]\r\nToken=tok\r\n");
}

TEST(SettingsSecrets, aReadOnlyFileIsNeitherOpenedNorWritten)
{
    const test::TempDir dir;
    const QByteArray bytes = "[INFLUX]\r\nPassword=pw\r\n";
    const QString path = dir.write(u"config.ini"_s, bytes);
    QFile::setPermissions(path, kReadOnly);
    IniFile ini(path);
    // The file already holds a password, yet the refused write must not narrow its mode to the
    // owner either. No child process is used, so the refusal has to hold for root too.
    EXPECT_THROW(ini.WriteString(u"INFLUX"_s, u"User"_s, u"me"_s), EIniFileException);
    EXPECT_EQ(permissionsOf(path), kReadOnly);
    EXPECT_EQ(dir.read(u"config.ini"_s), bytes);
}

#endif

} // namespace
} // namespace vellmora
