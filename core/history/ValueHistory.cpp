#include "ValueHistory.h"

#include "Exceptions.h"

namespace vellmora {

namespace {

bool isWordCharacter(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

// The code point that ends right before index, or 0 at the start of the text.
char32_t codePointBefore(QStringView text, qsizetype index)
{
    if (index == 0)
        return 0;
    const QChar last = text[index - 1];
    if (last.isLowSurrogate() && index >= 2 && text[index - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[index - 2], last);
    return last.unicode();
}

// The code point that starts at index, or 0 at the end of the text.
char32_t codePointAt(QStringView text, qsizetype index)
{
    if (index >= text.size())
        return 0;
    const QChar first = text[index];
    if (first.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[index + 1]);
    return first.unicode();
}

// True when word is ASCII without letters, as a date is: letter case can play
// no role then, and a plain search is several times faster.
bool isCaseless(QStringView word)
{
    for (const QChar c : word) {
        if (c.unicode() >= 0x80 || c.isLetter())
            return false;
    }
    return true;
}

bool containsWholeWord(QStringView line, QStringView word, Qt::CaseSensitivity cs)
{
    for (qsizetype at = line.indexOf(word, 0, cs); at >= 0; at = line.indexOf(word, at + 1, cs)) {
        if (!isWordCharacter(codePointBefore(line, at)) &&
            !isWordCharacter(codePointAt(line, at + word.size())))
            return true;
    }
    return false;
}

} // namespace

void ValueHistory::clear()
{
    m_lines.clear();
    m_size = 0;
}

void ValueHistory::append(const QString &line)
{
    if (line.size() >= Capacity - m_size)
        throw EOutOfResources(QStringLiteral("RichEdit line insertion error"));
    m_lines.append(line);
    m_size += line.size() + 1;
}

QString ValueHistory::text() const
{
    QString text;
    text.reserve(m_size + m_lines.size());
    for (const QString &line : m_lines) {
        text += line;
        text += u"\r\n";
    }
    return text;
}

bool ValueHistory::containsWord(QStringView word) const
{
    if (word.isEmpty())
        return false;
    const Qt::CaseSensitivity cs = isCaseless(word) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const QString &line : m_lines) {
        if (containsWholeWord(line, word, cs))
            return true;
    }
    return false;
}

} // namespace vellmora
