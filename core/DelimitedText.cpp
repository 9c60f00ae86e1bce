/*
 * Cuts a text into fields in one forward pass, copying characters only for a quoted field with
 * doubled quotes. The constructor cuts the text at its first NUL and skips leading blanks. Each
 * next() takes one field and then the separator behind it, so between calls the position stands at
 * the start of the next field. SplitDelimitedText copies each field at once, because the views do
 * not outlast the next call.
 */
#include "DelimitedText.h"

namespace vellmora {

namespace {

constexpr QChar kDelimiter = u';';
constexpr QChar kQuote = u'"';

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 0x20;
}

QStringView untilNul(QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.first(nul);
}

} // namespace

DelimitedFields::DelimitedFields(QStringView text) : m_text(untilNul(text))
{
    skipBlanks();
}

void DelimitedFields::skipBlanks()
{
    while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
        ++m_pos;
}

bool DelimitedFields::next(QStringView &field)
{
    if (m_emptyLastField) {
        m_emptyLastField = false;
        field = {};
        return true;
    }
    const qsizetype size = m_text.size();
    if (m_pos >= size)
        return false;

    if (m_text[m_pos] == kQuote) {
        const qsizetype start = ++m_pos;
        bool doubled = false;
        for (;; ++m_pos) {
            if (m_pos >= size)
                break; // no closing mark: the field runs to the end
            if (m_text[m_pos] != kQuote)
                continue;
            if (m_pos + 1 < size && m_text[m_pos + 1] == kQuote) {
                doubled = true;
                ++m_pos;
                continue;
            }
            break;
        }
        field = m_text.sliced(start, m_pos - start);
        if (m_pos < size)
            ++m_pos; // past the closing mark
        // A view cannot leave characters out, so the undoubled text needs storage that outlives
        // this call.
        if (doubled) {
            m_unquoted = field.toString();
            m_unquoted.replace(QStringLiteral("\"\""), QStringLiteral("\""));
            field = m_unquoted;
        }
    } else {
        const qsizetype start = m_pos;
        while (m_pos < size && !isBlank(m_text[m_pos]) && m_text[m_pos] != kDelimiter)
            ++m_pos;
        field = m_text.sliced(start, m_pos - start);
    }

    skipBlanks();
    if (m_pos < size && m_text[m_pos] == kDelimiter) {
        // In "a;" the ";" is at index 1 of size 2, so one more call answers an empty field. In "a;
        // " it is not the last character, and no field follows.
        m_emptyLastField = m_pos == size - 1;
        ++m_pos;
        skipBlanks();
    }
    return true;
}

QStringList SplitDelimitedText(QStringView text)
{
    QStringList fields;
    DelimitedFields splitter(text);
    QStringView field;
    while (splitter.next(field))
        fields.append(field.toString());
    return fields;
}

} // namespace vellmora
