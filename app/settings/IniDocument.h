#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace vellmora {

// The text of an initialization file, read and changed the way the Windows
// profile functions do it: "[section]" header lines, "key=value" lines below
// them, section and key names matched without regard to case. Every line
// that is not changed keeps its bytes, its line end and its place, so a user's
// comments, unknown keys and other sections survive a write untouched.
//
// A file that begins with a UTF-16 little-endian byte-order mark is UTF-16,
// one with a UTF-8 byte-order mark is UTF-8; any other file is 8-bit text in
// the settings code page. New lines take the file's own line end; a file
// without one gets CR LF.
class IniDocument
{
public:
    // An empty byte array is a file that does not exist yet.
    explicit IniDocument(QByteArrayView bytes = {});

    // The value of ident in the first section named section, without the
    // blanks at its ends and without one pair of matching quotes ("..." or
    // '...') around it; nullopt when the section or the key is missing.
    std::optional<QString> value(QStringView section, QStringView ident) const;

    // Gives ident the value: a key line already in place keeps its place (and
    // its bytes when it already reads as this value); a missing key is added
    // after the section's last entry; a missing section is added at the end.
    // The value is written as given, so value() answers it without blanks at
    // its ends and enclosing quotes; only line breaks become blanks, so that
    // a value cannot add a key or a section.
    void setValue(QStringView section, QStringView ident, QStringView value);

    QByteArray toBytes() const;

private:
    enum class Encoding
    {
        Settings,
        Utf8,
        Utf16Le,
    };

    struct Line
    {
        QByteArray bytes; // without the line end
        QByteArray end;   // the line end's bytes; empty for a last line without one
        QString text;
    };

    struct Location
    {
        qsizetype header = -1;    // the section's header line
        qsizetype entry = -1;     // the key's line
        qsizetype lastEntry = -1; // the section's last line that is not blank or a comment
    };

    Location locate(QStringView section, QStringView ident) const;
    Line makeLine(const QString &text) const;
    QString decode(QByteArrayView bytes) const;
    QByteArray encode(QStringView text) const;

    Encoding m_encoding = Encoding::Settings;
    QByteArray m_byteOrderMark;
    QList<Line> m_lines;
    QByteArray m_trailer; // an odd last byte of a UTF-16 file, kept as it was
    QByteArray m_lineEnd;
};

} // namespace vellmora
