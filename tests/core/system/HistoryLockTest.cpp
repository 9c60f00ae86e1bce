#include "HistoryLock.h"

#include "Exceptions.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

#ifndef Q_OS_WIN
#include "ChildProcess.h"

#include <csignal>
#include <unistd.h>
#endif

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// What taking the lock on path answers: "held", "not held" or the failure.
QString tryLock(const QString &path)
{
    try {
        const HistoryLock lock(path);
        return lock.isHeld() ? u"held"_s : u"not held"_s;
    } catch (const EHistoryInUse &error) {
        return error.message();
    }
}

class HistoryLockTest : public testing::Test
{
protected:
    QString history() const { return dir.file(u"Values.csv"_s); }
    QString inUse() const
    {
        return u"The history file \""_s + history() + u"\" is in use by another run."_s;
    }

    test::TempDir dir;
};

TEST_F(HistoryLockTest, secondLockFailsWhileTheFirstIsHeldAndWorksAfterwards)
{
    {
        const HistoryLock first(history());
        ASSERT_TRUE(first.isHeld());
        EXPECT_EQ(tryLock(history()), inUse());
    }
    EXPECT_EQ(tryLock(history()), u"held"_s);
    // The lock file stays, empty; the history file is not made.
    EXPECT_EQ(dir.read(u"Values.csv.lock"_s), QByteArray());
    EXPECT_FALSE(QFile::exists(history()));
}

// Publishing has its own lock, which waits for the one that holds it: a
// window's run must not wait for its own publishing, and a publishing that
// comes while another writes the record takes its turn.
TEST_F(HistoryLockTest, publishingLockIsApartAndWaitsItsTurn)
{
    using namespace std::chrono_literals;
    const HistoryLock collection(history());
    std::optional<HistoryLock> publishing;
    publishing.emplace(history(), HistoryLock::Scope::Publishing, 0ms);
    EXPECT_TRUE(publishing->isHeld());
    EXPECT_EQ(dir.read(u"Values.csv.published.lock"_s), QByteArray());

    try {
        const HistoryLock again(history(), HistoryLock::Scope::Publishing, 100ms);
        ADD_FAILURE() << "taken twice";
    } catch (const EHistoryInUse &error) {
        EXPECT_EQ(error.message(), inUse());
    }

    std::thread release([&publishing] {
        std::this_thread::sleep_for(200ms);
        publishing.reset();
    });
    const HistoryLock next(history(), HistoryLock::Scope::Publishing, 30s);
    release.join();
    EXPECT_TRUE(next.isHeld());
}

// Two Vellmora.exe runs at once test the other process on Windows; fork,
// kill and links are POSIX's.
#ifndef Q_OS_WIN
TEST_F(HistoryLockTest, anotherProcessIsRefusedWhileTheLockIsHeld)
{
    const HistoryLock lock(history());
    EXPECT_EQ(test::runInChild([&] { return tryLock(history()); }), inUse());
}

TEST_F(HistoryLockTest, processKilledWhileHoldingItLeavesItFree)
{
    const QString answer = test::runInChild([&] {
        const HistoryLock lock(history());
        ::kill(::getpid(), SIGKILL);
        return u"still alive"_s;
    });
    EXPECT_EQ(answer, u"the child failed"_s);
    EXPECT_EQ(tryLock(history()), u"held"_s);
}

TEST_F(HistoryLockTest, everyPathToOneFileTakesOneLock)
{
    dir.write(u"real/Values.csv"_s, "Date;Value\r\n");
    ASSERT_TRUE(QFile::link(dir.file(u"real/Values.csv"_s), dir.file(u"link.csv"_s)));
    ASSERT_TRUE(QFile::link(dir.file(u"real"_s), dir.file(u"folderLink"_s)));

    const HistoryLock lock(dir.file(u"real/Values.csv"_s));
    for (const QString &other : {dir.file(u"link.csv"_s), dir.file(u"folderLink/Values.csv"_s),
                                 dir.file(u"real/../real/Values.csv"_s)}) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_EQ(tryLock(other), u"The history file \""_s + QDir::cleanPath(other) +
                                      u"\" is in use by another run."_s);
    }
}
#endif

TEST_F(HistoryLockTest, noLockWhereTheHistoryFileCouldNotBeWrittenEither)
{
    for (const QString &path : {QString(), u"  "_s, dir.file(u"missing/Values.csv"_s)}) {
        SCOPED_TRACE(path.toStdString());
        const HistoryLock first(path);
        EXPECT_FALSE(first.isHeld());
        EXPECT_EQ(tryLock(path), u"not held"_s);
    }
}

} // namespace
} // namespace vellmora
