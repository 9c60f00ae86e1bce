#pragma once

#include "PublishingSettings.h"

#include <QProcessEnvironment>
#include <QString>
#include <vector>

namespace vellmora {

class IniDocument;
class IniFile;

// One key of [MQTT], [INFLUX] or [HOMEASSISTANT], for an editor of the settings file.
struct PublishingKey
{
    QString section;     // "MQTT", "INFLUX" or "HOMEASSISTANT"
    QString name;        // "Host"
    QString defaultText; // what the key stands for when it is missing or empty
    QString variable;    // the environment variable that may set it instead; empty if none

    bool isSecret() const { return !variable.isEmpty(); }
};

// Every key that readPublishingSettings reads, [MQTT]'s, [INFLUX]'s, then
// [HOMEASSISTANT]'s.
const std::vector<PublishingKey> &publishingKeys();
// The key of that section and name; both must be among publishingKeys.
const PublishingKey &publishingKey(QStringView section, QStringView name);

// A key with the text an editor gives it.
struct PublishingText
{
    PublishingKey key;
    QString text;
};

// The key's text in document, its default when it is missing or empty.
QString publishingText(const IniDocument &document, const PublishingKey &key);

// Whether environment sets the secret that key names, so that the file's is
// not used.
bool isSetByEnvironment(const PublishingKey &key, const QProcessEnvironment &environment);

// Gives the keys of document these texts. A key in the file takes its text
// in place; a missing one is added only when its text is neither empty nor
// its default, so that a file gains no section of a target that is not
// used. A secret that environment sets is left as the file has it: what
// keeps it out of the file must not be undone by an editor.
void setPublishingTexts(IniDocument &document, const std::vector<PublishingText> &texts,
                        const QProcessEnvironment &environment);

// The settings that ini would give with texts, the file untouched; raises
// EConvertError as readPublishingSettings does.
PublishingSettings publishingSettingsWith(const IniFile &ini,
                                          const std::vector<PublishingText> &texts,
                                          const QProcessEnvironment &environment);

// Checks texts as publishingSettingsWith does and then writes them as
// setPublishingTexts does, in one atomic replace of the file: every other
// section keeps its bytes. Raises EConvertError, with nothing written, or
// EIniFileException.
void savePublishingTexts(IniFile &ini, const std::vector<PublishingText> &texts,
                         const QProcessEnvironment &environment);

} // namespace vellmora
