/*
 * Keeps secrets as generic credentials in the Windows Credential Manager. An entry's name becomes
 * the credential's target, by which read(), write() and remove() find it, and its label is stored
 * as the comment. The secret is encoded as UTF-8 on writing and decoded on reading. read() puts a
 * failure into its result, while write() and remove() throw through fail().
 */
#include "Exceptions.h"
#include "Files.h"
#include "SystemKeyStore.h"

#include <QByteArray>
#include <memory>
#include <string>
#include <windows.h>

// After windows.h, whose types it uses.
#include <wincred.h>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// CredReadW allocates the credential, so CredFree has to release it, not delete.
struct CredentialFree
{
    void operator()(CREDENTIALW *credential) const { CredFree(credential); }
};
using Credential = std::unique_ptr<CREDENTIALW, CredentialFree>;

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// The Credential Manager answers at once and never prompts for a generic
// credential: it needs no time limit.
class CredentialManagerKeyStore final : public KeyStore
{
public:
    QString name() const override { return u"the Windows Credential Manager"_s; }
    bool isAvailable() const override { return true; }

    KeyStoreRead read(const KeyStoreEntry &entry) override
    {
        const std::wstring target = wide(entry.name);
        CREDENTIALW *found = nullptr;
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
            const DWORD error = GetLastError();
            // The default KeyStoreRead means Missing, so an absent entry is kept apart from a
            // failed read.
            if (error == ERROR_NOT_FOUND)
                return {};
            return {KeyStoreRead::Outcome::Failed,
                    {},
                    platform::systemErrorText(static_cast<int>(error))};
        }
        const Credential credential(found);
        // The blob has a size but no terminating null, so the length is passed along.
        const QByteArray secret(reinterpret_cast<const char *>(credential->CredentialBlob),
                                static_cast<qsizetype>(credential->CredentialBlobSize));
        return {KeyStoreRead::Outcome::Found, QString::fromUtf8(secret), {}};
    }

    void write(const KeyStoreEntry &entry, const QString &secret) override
    {
        // CREDENTIALW takes pointers to writable text and owns none of it: these locals must live
        // until CredWriteW returns.
        std::wstring target = wide(entry.name);
        std::wstring label = wide(entry.label);
        std::wstring user = wide(u"Vellmora"_s);
        QByteArray blob = secret.toUtf8();
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.Comment = label.data();
        credential.UserName = user.data();
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        // A credential with the same target and type is replaced.
        if (!CredWriteW(&credential, 0))
            fail(u"store"_s);
    }

    void remove(const KeyStoreEntry &entry) override
    {
        const std::wstring target = wide(entry.name);
        if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND)
            fail(u"remove"_s);
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        // Fetched before anything else here, since a later system call could overwrite it.
        const int error = static_cast<int>(GetLastError());
        throw EKeyStoreError(u"Could not %1 the secret in %2: %3."_s.arg(
            what, name(), platform::systemErrorText(error)));
    }
};

} // namespace

std::unique_ptr<KeyStore> systemKeyStore(std::chrono::milliseconds limit)
{
    Q_UNUSED(limit);
    return std::make_unique<CredentialManagerKeyStore>();
}

} // namespace vellmora
