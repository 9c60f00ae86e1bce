#include "IniFile.h"

#include "AtomicReplace.h"
#include "Exceptions.h"
#include "IniDocument.h"
#include "SettingsSecrets.h"

#include <QFile>
#include <QFileInfo>
#include <optional>
#include <utility>

namespace vellmora {

namespace {

// The profile functions read into a buffer of 2048 characters.
constexpr qsizetype kMaxValueLength = 2047;

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QString limited(QString value)
{
    if (value.size() > kMaxValueLength) {
        // Never keep half of a surrogate pair: it would be written back as
        // a replacement character.
        const bool splitsPair = value[kMaxValueLength - 1].isHighSurrogate();
        value.truncate(splitsPair ? kMaxValueLength - 1 : kMaxValueLength);
    }
    return value;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::ReadString(const QString &Section, const QString &Ident,
                            const QString &Default) const
{
    return limited(document().value(Section, Ident).value_or(Default));
}

void IniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    update([&](IniDocument &document) { document.setValue(Section, Ident, Value); });
}

IniDocument IniFile::document() const
{
    return IniDocument(readFile(m_path).value_or(QByteArray()));
}

void IniFile::update(const std::function<void(IniDocument &)> &change)
{
    const auto refuse = [this] {
        return EIniFileException(QStringLiteral("Unable to write to %1").arg(m_path));
    };
    // A file that is there but cannot be read must not be replaced by one
    // holding only this change.
    std::optional<QByteArray> bytes = QFileInfo::exists(m_path) ? readFile(m_path) : QByteArray();
    if (!bytes)
        throw refuse();
    IniDocument document(*bytes);
    change(document);
    // Before the first byte: the replace keeps the mode it finds.
    if (holdsSecret(document) && restrictToOwner(m_path) != 0)
        throw refuse();
    if (platform::replaceFileAtomically(m_path, document.toBytes()) != 0)
        throw refuse();
}

} // namespace vellmora
