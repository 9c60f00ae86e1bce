#include "PublishingSettingsFile.h"

#include "Exceptions.h"
#include "IniDocument.h"
#include "IniFile.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

PublishingText text(QStringView section, QStringView name, const QString &value)
{
    return {publishingKey(section, name), value};
}

QProcessEnvironment environmentWith(const QString &variable, const QString &value)
{
    QProcessEnvironment environment;
    environment.insert(variable, value);
    return environment;
}

struct EditCase
{
    const char *name;
    QByteArray before;
    std::vector<PublishingText> texts;
    QProcessEnvironment environment;
    QByteArray after;

    friend void PrintTo(const EditCase &c, std::ostream *out) { *out << c.name; }
};

class SetPublishingTexts : public testing::TestWithParam<EditCase>
{};

TEST_P(SetPublishingTexts, addsOnlyWhatSaysMoreThanTheDefault)
{
    IniDocument document(GetParam().before);
    setPublishingTexts(document, GetParam().texts, GetParam().environment);
    EXPECT_EQ(document.toBytes(), GetParam().after);
}

const QByteArray kMain = "[MAIN]\r\nURL=http://device/\r\n";

INSTANTIATE_TEST_SUITE_P(
    PublishingSettingsFile, SetPublishingTexts,
    testing::Values(EditCase{"defaultsAndBlanksAddNothing",
                             kMain,
                             {text(u"MQTT", u"Host", {}), text(u"MQTT", u"Port", u"1883"_s),
                              text(u"MQTT", u"TLS", u"0"_s), text(u"INFLUX", u"Version", u"1"_s)},
                             {},
                             kMain},
                    EditCase{"otherValuesAreAdded",
                             kMain,
                             {text(u"MQTT", u"Host", u"broker.home"_s),
                              text(u"MQTT", u"Port", u"1883"_s), text(u"MQTT", u"Port", u"8883"_s)},
                             {},
                             kMain + "[MQTT]\r\nHost=broker.home\r\nPort=8883\r\n"},
                    EditCase{"keysInTheFileAreSetInPlaceEvenToTheDefault",
                             "[MQTT]\nHost=old\nPort=8883\nUser=me\n" + kMain,
                             {text(u"MQTT", u"Port", u"1883"_s), text(u"MQTT", u"User", {})},
                             {},
                             "[MQTT]\nHost=old\nPort=1883\nUser=\n" + kMain},
                    EditCase{"aSecretFromTheEnvironmentStaysOutOfTheFile",
                             "[INFLUX]\nURL=http://db/\nToken=old\n",
                             {text(u"INFLUX", u"Token", u"typed"_s),
                              text(u"MQTT", u"Password", u"pw"_s)},
                             environmentWith(kInfluxTokenVariable.toString(), u"from-env"_s),
                             "[INFLUX]\nURL=http://db/\nToken=old\n[MQTT]\nPassword=pw\n"}),
    [](const testing::TestParamInfo<EditCase> &param) { return std::string(param.param.name); });

TEST(PublishingSettingsFile, aFileWithoutKeysShowsTheDefaults)
{
    const IniDocument document("[MQTT]\nPort=\nTopic=home/gas\n");
    EXPECT_EQ(publishingText(document, publishingKey(u"MQTT", u"Port")), u"1883"_s);
    EXPECT_EQ(publishingText(document, publishingKey(u"MQTT", u"Topic")), u"home/gas"_s);
    EXPECT_EQ(publishingText(document, publishingKey(u"INFLUX", u"Measurement")), u"gas"_s);
    EXPECT_EQ(publishingText(document, publishingKey(u"INFLUX", u"URL")), QString());
}

TEST(PublishingSettingsFile, aBrokenValueIsNamedAndNothingIsWritten)
{
    const test::TempDir dir;
    const QByteArray before = "[MAIN]\r\nURL=http://device/\r\n[MQTT]\r\nHost=broker\r\n";
    IniFile ini(dir.write(u"config.ini"_s, before));
    try {
        savePublishingTexts(ini, {text(u"MQTT", u"Port", u"70000"_s)}, {});
        FAIL() << "saved";
    } catch (const EConvertError &error) {
        EXPECT_TRUE(error.message().endsWith(
            u"section [MQTT], key Port: '70000' is not a port number from 1 to 65535"_s))
            << error.message().toStdString();
    }
    EXPECT_EQ(dir.read(u"config.ini"_s), before);
}

} // namespace
} // namespace vellmora
