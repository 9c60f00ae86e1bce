#include "PublishingSecrets.h"

#include "IniDocument.h"
#include "IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

QString folderOf(const QString &settingsFile)
{
    return QDir::toNativeSeparators(QFileInfo(settingsFile).absolutePath());
}

QString whatOf(const PublishingKey &key)
{
    const QString target = key.section == u"MQTT"     ? u"MQTT"_s
                           : key.section == u"INFLUX" ? u"InfluxDB"_s
                                                      : u"Home Assistant"_s;
    return target + u' ' + key.name.toLower();
}

QString &valueOf(PublishingSettings &settings, const PublishingKey &key)
{
    if (key.section == u"MQTT")
        return settings.mqtt.password;
    if (key.section == u"INFLUX")
        return key.name == u"Token" ? settings.influx.token : settings.influx.password;
    return settings.homeAssistant.token;
}

// Empties the file's key, where it holds one, so that it no longer keeps
// the secret beside the store.
void emptyInFile(IniFile &ini, const PublishingKey &key)
{
    if (ini.document().value(key.section, key.name).value_or(QString()).isEmpty())
        return;
    ini.update([&](IniDocument &document) { document.setValue(key.section, key.name, {}); });
}

// "GNOME keyring" of "the GNOME keyring", to stand after a possessive.
QString storeWord(const KeyStore &store)
{
    const QString name = store.name();
    return name.startsWith(u"the "_s) ? name.sliced(4) : name;
}

} // namespace

KeyStoreEntry keyStoreEntry(const PublishingKey &key, const QString &settingsFile)
{
    const QString folder = folderOf(settingsFile);
    return {u"Vellmora/%1/%2 %3"_s.arg(key.section, key.name, folder),
            u"Vellmora %1 (%2)"_s.arg(whatOf(key), folder)};
}

QString secretName(const PublishingKey &key)
{
    return u"the %1 ([%2] %3)"_s.arg(whatOf(key), key.section, key.name);
}

std::vector<PublishingKey> neededSecrets(const PublishingSettings &settings)
{
    std::vector<PublishingKey> keys;
    if (settings.mqtt.isEnabled() && !settings.mqtt.user.isEmpty())
        keys.push_back(publishingKey(u"MQTT", u"Password"));
    if (settings.influx.isEnabled() && settings.influx.version == 2)
        keys.push_back(publishingKey(u"INFLUX", u"Token"));
    if (settings.influx.isEnabled() && !settings.influx.user.isEmpty())
        keys.push_back(publishingKey(u"INFLUX", u"Password"));
    if (settings.homeAssistant.isEnabled())
        keys.push_back(publishingKey(u"HOMEASSISTANT", u"Token"));
    return keys;
}

UnreadSecrets takeStoredSecrets(PublishingSettings &settings, KeyStore &store,
                                const QString &settingsFile, const QProcessEnvironment &environment)
{
    UnreadSecrets unread;
    for (const PublishingKey &key : neededSecrets(settings)) {
        if (isSetByEnvironment(key, environment) || !store.isAvailable())
            continue;
        const KeyStoreRead answer = store.read(keyStoreEntry(key, settingsFile));
        QString &value = valueOf(settings, key);
        if (answer.outcome == KeyStoreRead::Outcome::Found)
            value = answer.secret;
        else if (answer.outcome == KeyStoreRead::Outcome::Failed && value.isEmpty())
            unread[key.section] = u"%1 could not be read from %2: %3"_s.arg(
                secretName(key), store.name(), answer.problem);
    }
    return unread;
}

SecretPlace setSecret(KeyStore &store, IniFile &ini, const PublishingKey &key,
                      const QString &secret)
{
    if (!store.isAvailable()) {
        ini.update(
            [&](IniDocument &document) { document.setValue(key.section, key.name, secret); });
        return SecretPlace::SettingsFile;
    }
    store.write(keyStoreEntry(key, ini.path()), secret);
    emptyInFile(ini, key);
    return SecretPlace::KeyStore;
}

SecretPlace removeSecret(KeyStore &store, IniFile &ini, const PublishingKey &key)
{
    const bool inStore = store.isAvailable();
    if (inStore)
        store.remove(keyStoreEntry(key, ini.path()));
    emptyInFile(ini, key);
    return inStore ? SecretPlace::KeyStore : SecretPlace::SettingsFile;
}

SecretField secretField(KeyStore &store, const IniDocument &document, const QString &settingsFile,
                        const PublishingKey &key)
{
    SecretField field;
    field.text = document.value(key.section, key.name).value_or(QString());
    if (!store.isAvailable()) {
        field.note =
            u"in %1: no key store on this computer"_s.arg(QFileInfo(settingsFile).fileName());
        return field;
    }
    const KeyStoreRead answer = store.read(keyStoreEntry(key, settingsFile));
    switch (answer.outcome) {
    case KeyStoreRead::Outcome::Found:
        field.text = answer.secret;
        field.inStore = true;
        field.note = u"kept in "_s + store.name();
        break;
    case KeyStoreRead::Outcome::Missing:
        field.movable = !field.text.isEmpty();
        // A settings file copied from another computer leaves its secrets
        // in that computer's store.
        field.note = field.movable ? u"in %1, not in %2"_s.arg(QFileInfo(settingsFile).fileName(),
                                                               store.name())
                                   : u"not in this computer's %1"_s.arg(storeWord(store));
        break;
    case KeyStoreRead::Outcome::Failed:
        field.note = u"%1 could not be read: %2"_s.arg(store.name(), answer.problem);
        break;
    }
    return field;
}

QString keepTyped(KeyStore &store, const QString &settingsFile, const PublishingKey &key,
                  const SecretField &shown, const QString &typed)
{
    if (typed == shown.text)
        return shown.inStore ? QString() : shown.text;
    if (!store.isAvailable())
        return typed;
    const KeyStoreEntry entry = keyStoreEntry(key, settingsFile);
    if (typed.isEmpty())
        store.remove(entry);
    else
        store.write(entry, typed);
    return {};
}

void moveToKeyStore(KeyStore &store, IniFile &ini, const PublishingKey &key)
{
    setSecret(store, ini, key, ini.document().value(key.section, key.name).value_or(QString()));
}

} // namespace vellmora
