#pragma once

#include "KeyStore.h"

#include <QString>
#include <map>
#include <utility>

namespace vellmora::test {

// A key store in memory, "the test keyring": one that is not available
// stands for a computer without any, one with a read problem for a locked
// one. Counts the reads, to show when it is not asked.
class MemoryKeyStore final : public KeyStore
{
public:
    explicit MemoryKeyStore(bool available, QString readProblem = {})
        : m_available(available), m_readProblem(std::move(readProblem))
    {}

    std::map<QString, std::pair<QString, QString>> entries; // name: label, secret
    int reads = 0;

    QString name() const override { return QStringLiteral("the test keyring"); }
    bool isAvailable() const override { return m_available; }
    KeyStoreRead read(const KeyStoreEntry &entry) override
    {
        ++reads;
        if (!m_readProblem.isEmpty())
            return {KeyStoreRead::Outcome::Failed, {}, m_readProblem};
        const auto found = entries.find(entry.name);
        if (found == entries.end())
            return {};
        return {KeyStoreRead::Outcome::Found, found->second.second, {}};
    }
    void write(const KeyStoreEntry &entry, const QString &secret) override
    {
        entries[entry.name] = {entry.label, secret};
    }
    void remove(const KeyStoreEntry &entry) override { entries.erase(entry.name); }

private:
    bool m_available;
    QString m_readProblem;
};

} // namespace vellmora::test
