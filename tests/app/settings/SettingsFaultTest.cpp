// Faults a user meets around the settings file: the program killed while it
// writes config.ini.
#include "IniFile.h"
#include "KillDuringSave.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace vellmora {
namespace {

TEST(SettingsFault, killedWhileWritingLeavesTheOldOrTheNewFile)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("config.ini"));
    // Large enough that a write takes a while, so kills land inside it.
    QByteArray oldBytes = "; Vellmora\r\n[MAIN]\r\nURL=http://old/\r\n";
    for (int i = 0; i < 2000; ++i)
        oldBytes += "Note" + QByteArray::number(i) + "=" + QByteArray(40, 'x') + "\r\n";
    QByteArray newBytes = oldBytes;
    newBytes.replace("URL=http://old/", "URL=http://new-device/");

    const test::KillBudget budget;
    const auto result = test::killDuringSave(
        path, oldBytes, newBytes,
        [&] {
            IniFile(path).WriteString(QStringLiteral("MAIN"), QStringLiteral("URL"),
                                      QStringLiteral("http://new-device/"));
        },
        budget);

    EXPECT_GE(result.kills, budget.minimumKills) << "too few kills in the time to prove anything";
    EXPECT_LE(result.kills, budget.kills);
    EXPECT_EQ(result.other, 0) << "first damaged file: " << result.firstOther.toStdString();
    EXPECT_EQ(result.oldBytes + result.newBytes, result.kills);
    std::printf("kills %d (old %d, new %d), finished before the kill %d\n", result.kills,
                result.oldBytes, result.newBytes, result.finished);
}

} // namespace
} // namespace vellmora
