#pragma once

#include "KeyStore.h"
#include "PublishingSettings.h"
#include "PublishingSettingsFile.h"

#include <QProcessEnvironment>
#include <QString>
#include <vector>

namespace vellmora {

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
// the store cannot be read and the file holds no value either, the target's
// unreadSecret says which secret, where and why; the store is asked only
// when a secret is needed.
void takeStoredSecrets(PublishingSettings &settings, KeyStore &store, const QString &settingsFile,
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

} // namespace vellmora
