#include "IniFile.h"

#include "Exceptions.h"
#include "IniDocument.h"
#include "AtomicReplace.h"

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
    const std::optional<QByteArray> bytes = readFile(m_path);
    if (!bytes)
        return limited(Default);
    return limited(IniDocument(*bytes).value(Section, Ident).value_or(Default));
}

void IniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    const auto refuse = [this] {
        return EIniFileException(QStringLiteral("Unable to write to %1").arg(m_path));
    };
    // A file that is there but cannot be read must not be replaced by one
    // holding only this key.
    std::optional<QByteArray> bytes = QFileInfo::exists(m_path) ? readFile(m_path) : QByteArray();
    if (!bytes)
        throw refuse();
    IniDocument document(*bytes);
    document.setValue(Section, Ident, Value);
    if (platform::replaceFileAtomically(m_path, document.toBytes()) != 0)
        throw refuse();
}

} // namespace vellmora
