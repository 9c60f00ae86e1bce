#pragma once

#include "KeyStore.h"
#include "PublishingSettings.h"
#include "PublishingSettingsFile.h"

#include <QProcessEnvironment>
#include <QString>
#include <vector>

namespace vellmora {

class IniDocument;
class IniFile;

// Where the logins of the targets live, looked up in this order: the
// environment (a timer's unit, a container), the system's key store, then
// the settings file, for a computer without a key store. The key store
// keeps one entry per secret and per folder of a settings file, so that
// two copies of the program in two folders keep their own.

// The secret's entry for the settings file at settingsFile.
KeyStoreEntry keyStoreEntry(const PublishingKey &key, const QString &settingsFile);

// What the user calls the secret: "the MQTT password ([MQTT] Password)".
QString secretName(const PublishingKey &key);

// The secrets that the targets settings switch on log in with: the MQTT
// password when there is a user, InfluxDB's token for version 2 and its
// password when there is a user, Home Assistant's token.
std::vector<PublishingKey> neededSecrets(const PublishingSettings &settings);

// settings as readPublishingSettings gave them, with every needed secret
// that environment does not set taken from store where it holds one. Where
// the store cannot be read and the file holds no value either, the answer
// says which secret, where and why, for its target; the store is asked
// only when a secret is needed.
UnreadSecrets takeStoredSecrets(PublishingSettings &settings, KeyStore &store,
                                const QString &settingsFile,
                                const QProcessEnvironment &environment);

// Where a secret set by the user went.
enum class SecretPlace
{
    KeyStore,
    SettingsFile, // no key store on this computer
};

// Keeps secret in the key store and takes it out of the settings file;
// where there is no key store, writes it to the file (owner-only). Raises
// EKeyStoreError, EIniFileException.
SecretPlace setSecret(KeyStore &store, IniFile &ini, const PublishingKey &key,
                      const QString &secret);
// Takes the secret away from the key store, where there is one, and from the
// settings file.
SecretPlace removeSecret(KeyStore &store, IniFile &ini, const PublishingKey &key);

// A secret as the Publishing dialog shows it.
struct SecretField
{
    QString text;         // the store's, else the file's
    QString note;         // where it is kept: "kept in the GNOME keyring"
    bool inStore = false; // the store gave it
    bool movable = false; // the file holds it while a store is at hand
};

// The secret of key for the dialog, environment aside: the store's where
// it holds one, else the settings file's, with a note of where it is.
SecretField secretField(KeyStore &store, const IniDocument &document, const QString &settingsFile,
                        const PublishingKey &key);

// What the settings file is to hold of a secret that the dialog showed as
// shown and the user left as typed. A secret typed anew goes to the store
// where there is one (an empty one is taken away from it) and the file's key
// is left empty; one left as it was stays where it is: nothing moves
// without the user's word. Raises EKeyStoreError.
QString keepTyped(KeyStore &store, const QString &settingsFile, const PublishingKey &key,
                  const SecretField &shown, const QString &typed);

// Moves the secret that the settings file holds into the store and out of
// the file. Raises EKeyStoreError, EIniFileException.
void moveToKeyStore(KeyStore &store, IniFile &ini, const PublishingKey &key);

} // namespace vellmora
