#include "DelimitedText.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vellmora {

namespace {

template <typename Char> bool isBlank(Char c)
{
    const auto code = static_cast<std::make_unsigned_t<Char>>(c);
    return code >= 1 && code <= 0x20;
}

template <typename Char> bool isDelimiter(Char c, Char otherDelimiter)
{
    return c == Char(';') || (c == otherDelimiter && c != Char{});
}

// Where a plain field from pos on ends: at the first blank, delimiter or NUL.
template <typename Char>
std::size_t plainFieldEnd(std::basic_string_view<Char> text, std::size_t pos, Char otherDelimiter)
{
    while (pos < text.size() && text[pos] != Char{} && !isBlank(text[pos]) &&
           !isDelimiter(text[pos], otherDelimiter))
        ++pos;
    return pos;
}

// 8-bit text, what the lines of a day file are: eight bytes at a time, the
// rest one by one.
std::size_t plainFieldEnd(std::string_view text, std::size_t pos, char otherDelimiter)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t highs = ones * 0x80;
        // The high bit of each byte below n; the lowest flagged byte is exact.
        const auto below = [](std::uint64_t word, std::uint64_t n) {
            return (word - ones * n) & ~word & highs;
        };
        const std::uint64_t delimiters = ones * ';';
        const std::uint64_t others = ones * static_cast<unsigned char>(otherDelimiter);
        for (; pos + sizeof(std::uint64_t) <= text.size(); pos += sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, sizeof word);
            // Blanks and NUL are below 0x21; the delimiters become 0 once xored.
            const std::uint64_t stops =
                below(word, 0x21) | below(word ^ delimiters, 1) | below(word ^ others, 1);
            if (stops != 0)
                return pos + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        }
    }
    return plainFieldEnd<char>(text, pos, otherDelimiter);
}

} // namespace

template <typename Char>
BasicDelimitedFields<Char>::BasicDelimitedFields(View text, Char otherDelimiter)
    : m_text(text), m_otherDelimiter(otherDelimiter)
{
    while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
        ++m_pos;
}

template <typename Char> bool BasicDelimitedFields<Char>::next(View &field)
{
    constexpr Char quote('"');
    if (m_emptyLastField) {
        m_emptyLastField = false;
        field = {};
        return true;
    }

    // Locals only: with 8-bit text the compiler would otherwise have to
    // assume that every character read may change a member.
    const View text = m_text;
    const Char otherDelimiter = m_otherDelimiter;
    const auto atEnd = [text](std::size_t pos) {
        return pos >= text.size() || text[pos] == Char{};
    };
    const auto skipBlanks = [text](std::size_t pos) {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
        return pos;
    };

    std::size_t pos = m_pos;
    if (atEnd(pos))
        return false;

    if (text[pos] == quote) {
        const std::size_t start = ++pos;
        bool doubled = false;
        // Without a closing mark the field runs to the end.
        for (; !atEnd(pos); ++pos) {
            if (text[pos] != quote)
                continue;
            if (atEnd(pos + 1) || text[pos + 1] != quote)
                break;
            doubled = true;
            ++pos;
        }
        field = text.substr(start, pos - start);
        if (!atEnd(pos))
            ++pos; // past the closing mark
        if (doubled) {
            m_unquoted.clear();
            for (std::size_t i = 0; i < field.size(); ++i) {
                m_unquoted.push_back(field[i]);
                if (field[i] == quote)
                    ++i;
            }
            field = m_unquoted;
        }
    } else {
        const std::size_t start = pos;
        pos = plainFieldEnd(text, pos, otherDelimiter);
        field = text.substr(start, pos - start);
    }

    pos = skipBlanks(pos);
    if (!atEnd(pos) && isDelimiter(text[pos], otherDelimiter)) {
        m_emptyLastField = atEnd(pos + 1);
        pos = skipBlanks(pos + 1);
    }
    m_pos = pos;
    return true;
}

template class BasicDelimitedFields<char16_t>;
template class BasicDelimitedFields<char>;

QStringList SplitDelimitedText(QStringView text)
{
    QStringList fields;
    DelimitedFields splitter(toStdView(text));
    DelimitedFields::View field;
    while (splitter.next(field))
        fields.append(toQtView(field).toString());
    return fields;
}

} // namespace vellmora
