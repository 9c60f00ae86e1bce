#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace vellmora::test {

struct KillDuringSaveResult
{
    int kills = 0;    // children killed while saving
    int finished = 0; // children that finished before the kill
    int oldBytes = 0; // kills after which the file held the old bytes
    int newBytes = 0; // kills after which the file held the new bytes
    int other = 0;    // kills after which it held anything else
    QByteArray firstOther;
};

// How far killDuringSave goes: up to `kills` kills, but no longer than `time`,
// so that a slow machine (a sanitizer build, a busy one) proves the same in
// fewer kills instead of running into the test's timeout. Fewer kills than
// `minimumKills` prove nothing: the caller fails then.
struct KillBudget
{
    int kills = 200;
    std::chrono::milliseconds time{20'000};
    int minimumKills = 20;
};

// Starts save() in a child process again and again and kills it (SIGKILL)
// after a random delay within the time a save takes, until the budget's kills
// or time are used up. Before each round the file at path holds oldBytes;
// after each kill it must hold oldBytes or newBytes. The file is reset for
// the next round.
KillDuringSaveResult killDuringSave(const QString &path, const QByteArray &oldBytes,
                                    const QByteArray &newBytes, const std::function<void()> &save,
                                    const KillBudget &budget);

// The same for a save that writes several files in one folder: before each
// round paths[i] holds oldBytes[i] (no file for a null QByteArray); after
// each kill and then settle(), which may tidy up what the kill left, the
// files must hold all of oldBytes or all of newBytes. Everything else in the
// folder is removed between rounds.
KillDuringSaveResult killDuringSave(const QStringList &paths, const QList<QByteArray> &oldBytes,
                                    const QList<QByteArray> &newBytes,
                                    const std::function<void()> &save,
                                    const std::function<void()> &settle, const KillBudget &budget);

} // namespace vellmora::test
