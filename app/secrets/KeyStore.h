#pragma once

#include <QString>
#include <chrono>

namespace vellmora {

// Where one secret sits in a key store: name finds it again, label is what
// the user reads beside it in the store's own window (Seahorse, the
// Credential Manager).
struct KeyStoreEntry
{
    QString name;
    QString label;
};

// What a key store gave for one entry.
struct KeyStoreRead
{
    enum class Outcome
    {
        Found,
        Missing, // never stored, or deleted by the user
        Failed,  // locked, refused, or no answer within the limit
    };

    Outcome outcome = Outcome::Missing;
    QString secret;  // when Found
    QString problem; // when Failed: why, as "it is locked"
};

// A run that nobody watches waits no longer than this for a store, which
// may be waiting for a password that nobody types.
inline constexpr std::chrono::milliseconds kKeyStoreLimit{10000};

// The system's store of passwords for the user the program runs as.
class KeyStore
{
public:
    KeyStore() = default;
    virtual ~KeyStore() = default;
    KeyStore(const KeyStore &) = delete;
    KeyStore &operator=(const KeyStore &) = delete;

    // What the user calls it: "the GNOME keyring".
    virtual QString name() const = 0;
    // Whether there is one to ask on this computer, in this session.
    virtual bool isAvailable() const = 0;

    // Each call ends within the store's time limit. read never raises;
    // write and remove raise EKeyStoreError naming the store and why.
    virtual KeyStoreRead read(const KeyStoreEntry &entry) = 0;
    virtual void write(const KeyStoreEntry &entry, const QString &secret) = 0;
    // An entry that is not there is no failure.
    virtual void remove(const KeyStoreEntry &entry) = 0;
};

} // namespace vellmora
