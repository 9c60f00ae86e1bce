#pragma once

#include <QByteArray>
#include <QString>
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

// Starts save() in a child process again and again and kills it (SIGKILL)
// after a random delay within the time a save takes, until `kills` children
// died mid-save. Before each round the file at path holds oldBytes; after each
// kill it must hold oldBytes or newBytes. The file is reset for the next round.
KillDuringSaveResult killDuringSave(const QString &path, const QByteArray &oldBytes,
                                    const QByteArray &newBytes, const std::function<void()> &save,
                                    int kills);

} // namespace vellmora::test
