/*
 * Follows the four settings fields through a run of the program: read from config.ini, perhaps
 * edited, and written back. A table of cases drives one parameterized test, which compares the
 * fields with the expected ones and then the whole file, byte for byte, with a fixture. Defaults
 * depend on the machine, so expected files hold placeholders that are filled in before the
 * comparison. Separate tests cover the defaults themselves, a file that cannot be written and the
 * place of the settings file.
 */
#include "AppSettings.h"

#include "Exceptions.h"
#include "IniFile.h"
#include "TextEncoding.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vellmora {

// GoogleTest finds this by the namespace of its argument, so it has to stand in vellmora and not
// in the unnamed namespace below.
void PrintTo(const AppSettings &settings, std::ostream *out)
{
    *out << "{URL=" << settings.url.toStdString()
         << ", CountLogfiles=" << settings.countLogfiles.toStdString()
         << ", Log=" << settings.log.toStdString() << ", CsvFile=" << settings.csvFile.toStdString()
         << '}';
}

namespace {

using namespace Qt::Literals::StringLiterals;

// A settings file's life in the program: read at start, the fields perhaps
// edited, written back at the end.
struct LifeCase
{
    // It becomes part of the test's name, so it may hold only letters and digits and must be
    // unique in the table.
    std::string name;
    QString fixture;  // below tests/data/ini; empty: there is no file
    AppSettings read; // what the four fields show
    // Empty when the user changes nothing; the fields are then written back as they were read.
    std::optional<AppSettings> edited;
    QString expected; // the file after the end; the defaults stand as @LOG@ and @CSVFILE@

    friend void PrintTo(const LifeCase &c, std::ostream *out) { *out << c.name; }
};

QByteArray expectedFile(const QString &name)
{
    const AppSettings defaults = AppSettings::defaults();
    // The defaults are encoded as the program encodes settings text, because the comparison is
    // made on bytes and a home folder may hold letters beyond ASCII.
    return test::fixture(u"ini/"_s + name)
        .replace("@LOG@", platform::encodeSettingsText(defaults.log))
        .replace("@CSVFILE@", platform::encodeSettingsText(defaults.csvFile));
}

std::vector<LifeCase> lifeCases()
{
    const AppSettings defaults = AppSettings::defaults();
    const QString device = u"http://192.168.1.40/fileserver/log/"_s;
    const QString log = u"/srv/gas/"_s;
    const QString csv = u"/srv/gas/Values.csv"_s;
    const QString home = u"/home/j\u00fcrgen/Gas/"_s;
    // 3000 characters, well beyond the 2047 that the case longValueCut expects to be left after
    // reading.
    const QString digits = u"0123456789"_s.repeated(300);

    // A key that is missing, or stands in another section, gives its default, but one that is
    // there and empty stays empty. A count such as abc is kept as text and not corrected. Some
    // cases expect their own input file back, so reading and writing alone must not change it.
    return {
        {"noFile", {}, defaults, {}, u"new-file.expected.ini"_s},
        {"onlyLog",
         u"only-log.ini"_s,
         {defaults.url, u"30"_s, log, defaults.csvFile},
         {},
         u"only-log.expected.ini"_s},
        {"emptyUrlStaysEmpty", u"empty-url.ini"_s, {{}, u"7"_s, log, csv}, {}, u"empty-url.ini"_s},
        {"countThatIsNoNumber",
         u"count-abc.ini"_s,
         {device, u"abc"_s, log, csv},
         {},
         u"count-abc.ini"_s},
        {"longValueCut",
         u"long-value.ini"_s,
         {defaults.url, u"30"_s, digits.first(2047), csv},
         {},
         u"long-value.expected.ini"_s},
        {"lowerCaseAndBlanks",
         u"lower-case.ini"_s,
         {device, u"14"_s, log, csv},
         {},
         u"lower-case.ini"_s},
        {"keysInOtherSection",
         u"other-section.ini"_s,
         defaults,
         {},
         u"other-section.expected.ini"_s},
        {"commentsAndUnknownKeysKept",
         u"comments.ini"_s,
         {device, u"30"_s, log, csv},
         AppSettings{device, u"90"_s, log, csv},
         u"comments.expected.ini"_s},
        {"lfLineEndsKept",
         u"lf-line-ends.ini"_s,
         {device, u"30"_s, log, defaults.csvFile},
         AppSettings{device, u"30"_s, log, u"/srv/gas/Werte.csv"_s},
         u"lf-line-ends.expected.ini"_s},
        {"utf16",
         u"utf16.ini"_s,
         {device, u"30"_s, home, defaults.csvFile},
         AppSettings{device, u"30"_s, home, home + u"Z\u00e4hlerst\u00e4nde.csv"_s},
         u"utf16.expected.ini"_s},
    };
}

class SettingsFileLife : public testing::TestWithParam<LifeCase>
{};

TEST_P(SettingsFileLife, readsTheFieldsAndWritesThemBack)
{
    const LifeCase &c = GetParam();
    test::TempDir dir;
    // Without a fixture only the path is made up and no file is written, so the program meets a
    // folder without settings.
    const QString path = c.fixture.isEmpty()
                             ? dir.file(u"config.ini"_s)
                             : dir.write(u"config.ini"_s, test::fixture(u"ini/"_s + c.fixture));
    IniFile ini(path);

    EXPECT_EQ(AppSettings::read(ini), c.read);

    // The fields are written even when nothing was edited, as at the program's end; this is how a
    // missing file comes into being with the defaults.
    const AppSettings atEnd = c.edited.value_or(c.read);
    atEnd.write(ini);
    EXPECT_EQ(dir.read(u"config.ini"_s), expectedFile(c.expected));
    // Reading once more through the same IniFile must give what was just written, so it may not
    // answer with the values from before.
    EXPECT_EQ(AppSettings::read(ini), atEnd);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SettingsFileLife, testing::ValuesIn(lifeCases()),
                         [](const testing::TestParamInfo<LifeCase> &param) {
                             return param.param.name;
                         });

TEST(AppSettings, defaultsPointAtTheDeviceAndTheHomeFolder)
{
    const AppSettings defaults = AppSettings::defaults();
    EXPECT_EQ(defaults.url, u"http://gasmeter/fileserver/log/"_s);
    EXPECT_EQ(defaults.countLogfiles, u"30"_s);
#ifdef Q_OS_WIN
    EXPECT_EQ(defaults.log, u"C:\\Temp\\Gas\\"_s);
    EXPECT_EQ(defaults.csvFile, u"C:\\Temp\\Gas\\Values.csv"_s);
#else
    EXPECT_EQ(defaults.log, QDir::homePath() + u"/Gas/"_s);
    EXPECT_EQ(defaults.csvFile, QDir::homePath() + u"/Gas/Values.csv"_s);
#endif
}

TEST(AppSettings, aRefusedWriteRaisesAndLeavesTheFileAsItWas)
{
    test::TempDir dir;
    const QByteArray before = test::fixture(u"ini/only-log.ini"_s);
    const QString path = dir.write(u"config.ini"_s, before);
    // The file loses its write permission before the settings are touched, so reading still works
    // and the write is what fails.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    IniFile ini(path);

    AppSettings settings = AppSettings::read(ini);
    // A changed value makes sure that there is something to write.
    settings.countLogfiles = u"90"_s;
    try {
        settings.write(ini);
        FAIL() << "no exception";
    } catch (const EIniFileException &e) {
        EXPECT_EQ(e.message(), u"Unable to write to "_s + path);
    }
    // The bytes are compared after the error: a refused write may not leave the file empty or half
    // written.
    EXPECT_EQ(dir.read(u"config.ini"_s), before);
}

#ifdef Q_OS_LINUX
TEST(AppSettings, settingsFileIsConfigIniBesideTheRunningExecutable)
{
    // QCoreApplication keeps references to argc and argv, so they are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "AppSettingsTest";
    char *argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    // The link /proc/self/exe leads to the running program; canonicalPath() follows it and gives
    // the folder, without relying on argv.
    const QString folder = QFileInfo(u"/proc/self/exe"_s).canonicalPath();
    EXPECT_EQ(settingsFilePath(), folder + u"/config.ini"_s);
}
#endif

} // namespace
} // namespace vellmora
