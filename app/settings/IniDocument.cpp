/*
 * Splits a settings file into lines that each keep their raw bytes beside a decoded text: lookups
 * work on the text, and toBytes() joins the bytes again. The constructor settles the encoding
 * first, because decode() and encode() depend on it, then the lines and the line end for new ones.
 * value() and setValue() both find their line through locate(), so a write changes the same line
 * that a read answers from. The parsing helpers return views into a line's text and are valid only
 * while that text is unchanged.
 */
#include "IniDocument.h"

#include "TextEncoding.h"

#include <QtEndian>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QByteArrayView kUtf16LeByteOrderMark("\xFF\xFE");
constexpr QByteArrayView kUtf8ByteOrderMark("\xEF\xBB\xBF");

bool isBlank(QChar c)
{
    // A stray CR counts too: lines end at LF, and an editor may leave one.
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Strips just the blanks of isBlank(); QStringView::trimmed() would also take other Unicode
// spaces, such as a no-break space, which here stay part of a name or value.
QStringView trimmed(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

QStringView unquoted(QStringView value)
{
    // The size check keeps a value that is a single quote character whole, since its front and
    // back are the same character.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

bool isBlankOrComment(QStringView text)
{
    const QStringView content = trimmed(text);
    return content.isEmpty() || content.front() == u';' || content.front() == u'#';
}

std::optional<QStringView> sectionName(QStringView text)
{
    const QStringView content = trimmed(text);
    if (!content.startsWith(u'['))
        return std::nullopt;
    // The last bracket closes the name, so "[a]b] x" names the section "a]b" and the rest is
    // ignored. A line with no closing bracket is no header, and "[a=1" is then read as an entry
    // with the key "[a".
    const qsizetype close = content.lastIndexOf(u']');
    if (close < 1)
        return std::nullopt;
    return trimmed(content.sliced(1, close - 1));
}

struct Entry
{
    QStringView key;
    QStringView value;      // blanks at both ends removed, quotes kept
    qsizetype valueStart{}; // where the value begins, after "=" and its blanks
};

std::optional<Entry> entry(QStringView text)
{
    if (isBlankOrComment(text) || sectionName(text))
        return std::nullopt;
    // The first "=" divides the line: "a=b=c" has the key "a" and the value "b=c".
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    // Counted in the untrimmed text, because setValue() keeps everything before it: in "Key =  5"
    // it is 7, so the spacing around "=" survives a new value.
    qsizetype valueStart = equals + 1;
    while (valueStart < text.size() && isBlank(text[valueStart]))
        ++valueStart;
    return Entry{trimmed(text.first(equals)), trimmed(text.sliced(equals + 1)), valueStart};
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniDocument::IniDocument(QByteArrayView bytes)
{
    if (bytes.startsWith(kUtf16LeByteOrderMark)) {
        m_encoding = Encoding::Utf16Le;
        m_byteOrderMark = kUtf16LeByteOrderMark.toByteArray();
    } else if (bytes.startsWith(kUtf8ByteOrderMark)) {
        m_encoding = Encoding::Utf8;
        m_byteOrderMark = kUtf8ByteOrderMark.toByteArray();
    }
    bytes = bytes.sliced(m_byteOrderMark.size());

    const qsizetype unit = m_encoding == Encoding::Utf16Le ? 2 : 1;
    // With the odd byte set aside, isUnit() can read the second byte of every unit without leaving
    // the data.
    if (bytes.size() % unit != 0) {
        m_trailer = bytes.last(1).toByteArray();
        bytes.chop(1);
    }
    // In UTF-16 the high byte has to be 0 as well; otherwise U+010A, stored as 0A 01, would pass
    // for a line feed.
    const auto isUnit = [&](qsizetype at, char c) {
        return bytes[at] == c && (unit == 1 || bytes[at + 1] == '\0');
    };

    qsizetype start = 0;
    const auto addLine = [&](qsizetype contentEnd, qsizetype lineEnd) {
        Line line;
        line.bytes = bytes.sliced(start, contentEnd - start).toByteArray();
        line.end = bytes.sliced(contentEnd, lineEnd - contentEnd).toByteArray();
        line.text = decode(line.bytes);
        m_lines.append(std::move(line));
        start = lineEnd;
    };
    for (qsizetype at = 0; at < bytes.size(); at += unit) {
        if (!isUnit(at, '\n'))
            continue;
        // The distance check keeps the look back within the current line. For 8-bit "a\r\nb" the
        // line feed is at 2 and the CR at 1, so the content ends at 1 and the next line starts at
        // 3.
        const bool afterCr = at - start >= unit && isUnit(at - unit, '\r');
        addLine(afterCr ? at - unit : at, at + unit);
    }
    // Adds a last line that has no line end; a file ending in a line feed gets no extra empty
    // line.
    if (start < bytes.size())
        addLine(bytes.size(), bytes.size());

    for (const Line &line : std::as_const(m_lines)) {
        if (!line.end.isEmpty()) {
            m_lineEnd = line.end;
            break;
        }
    }
    if (m_lineEnd.isEmpty())
        m_lineEnd = encode(u"\r\n");
}

std::optional<QString> IniDocument::value(QStringView section, QStringView ident) const
{
    const Location location = locate(section, ident);
    if (location.entry < 0)
        return std::nullopt;
    // The entry is there to dereference, because locate() reports only lines that entry() could
    // parse.
    return unquoted(entry(m_lines[location.entry].text)->value).toString();
}

void IniDocument::setValue(QStringView section, QStringView ident, QStringView value)
{
    // A line break would end the entry and could start a section of its own.
    QString text = value.toString();
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString entryLine = ident.toString() + u'=' + text;

    const Location location = locate(section, ident);
    if (location.entry >= 0) {
        Line &line = m_lines[location.entry];
        const Entry current = *entry(line.text);
        // Compared without quotes, so setting abc on a line that reads Key="abc" leaves the line
        // and its quotes alone.
        if (unquoted(current.value) == text)
            return;
        // makeLine() gives the line end meant for new lines, so the old one is put back; a last
        // line without one stays that way.
        const QByteArray end = line.end;
        line = makeLine(line.text.first(current.valueStart) + text);
        line.end = end;
    } else if (location.header >= 0) {
        // The new key goes after the last entry, or after the header in an empty section, so blank
        // lines and comments that close the section stay below it. A line without an end gets one
        // first, or the new key would run on in the same line.
        Line &last = m_lines[location.lastEntry];
        if (last.end.isEmpty())
            last.end = m_lineEnd;
        m_lines.insert(location.lastEntry + 1, makeLine(entryLine));
    } else {
        if (!m_lines.isEmpty() && m_lines.back().end.isEmpty())
            m_lines.back().end = m_lineEnd;
        m_lines.append(makeLine(u'[' + section.toString() + u']'));
        m_lines.append(makeLine(entryLine));
    }
}

QByteArray IniDocument::toBytes() const
{
    QByteArray bytes = m_byteOrderMark;
    for (const Line &line : m_lines)
        bytes += line.bytes + line.end;
    return bytes + m_trailer;
}

IniDocument::Location IniDocument::locate(QStringView section, QStringView ident) const
{
    // The search stops at the next header after the match, so a later section of the same name is
    // not looked at, and the first of several equal keys wins. It goes on past a found key to
    // complete lastEntry. With the lines "[A]", "x=1", "", "[B]", looking for y in A gives header
    // 0, entry -1 and lastEntry 1.
    Location location;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString &text = m_lines[i].text;
        if (const std::optional<QStringView> name = sectionName(text)) {
            if (location.header >= 0)
                break;
            if (sameName(*name, section))
                location.header = location.lastEntry = i;
            continue;
        }
        if (location.header < 0 || isBlankOrComment(text))
            continue;
        location.lastEntry = i;
        if (location.entry < 0) {
            const std::optional<Entry> candidate = entry(text);
            if (candidate && sameName(candidate->key, ident))
                location.entry = i;
        }
    }
    return location;
}

IniDocument::Line IniDocument::makeLine(const QString &text) const
{
    return Line{encode(text), m_lineEnd, text};
}

QString IniDocument::decode(QByteArrayView bytes) const
{
    switch (m_encoding) {
    case Encoding::Settings:
        return platform::decodeSettingsText(bytes);
    case Encoding::Utf8:
        return QString::fromUtf8(bytes);
    case Encoding::Utf16Le:
        break;
    }
    // Unit by unit, so that even a lone surrogate comes back as it was.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(bytes.data() + 2 * i));
    return text;
}

QByteArray IniDocument::encode(QStringView text) const
{
    switch (m_encoding) {
    case Encoding::Settings:
        return platform::encodeSettingsText(text);
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Utf16Le:
        break;
    }
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), bytes.data() + 2 * i);
    return bytes;
}

} // namespace vellmora
