#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <string>
#include <string_view>

namespace vellmora {

// Splits a text into fields at ";" and at runs of blanks (U+0001..U+0020);
// blanks around a ";" belong to it. A field that begins with '"' is quoted:
// it runs to the next '"' that is not doubled, a doubled '"' inside stands for
// one, and ";" and blanks inside belong to it. The text ends at its end or at
// its first NUL. A ";" as the very last character adds an empty last field;
// blanks alone give no field.
//
// Char is char16_t for UTF-16 text, char for 8-bit text read as Latin-1.
template <typename Char> class BasicDelimitedFields
{
public:
    using View = std::basic_string_view<Char>;

    // otherDelimiter, unless NUL, splits like ";" too.
    explicit BasicDelimitedFields(View text, Char otherDelimiter = Char{});

    // The next field, valid until the next call. False when none is left.
    bool next(View &field);

private:
    View m_text;
    Char m_otherDelimiter;
    std::size_t m_pos = 0;
    bool m_emptyLastField = false;
    std::basic_string<Char> m_unquoted; // a quoted field with doubled quotes, undoubled
};

extern template class BasicDelimitedFields<char16_t>;
extern template class BasicDelimitedFields<char>;

using DelimitedFields = BasicDelimitedFields<char16_t>;

inline DelimitedFields::View toStdView(QStringView text)
{
    return {text.utf16(), static_cast<std::size_t>(text.size())};
}

inline QStringView toQtView(DelimitedFields::View text)
{
    return {text.data(), static_cast<qsizetype>(text.size())};
}

// All fields of text, as DelimitedFields finds them.
QStringList SplitDelimitedText(QStringView text);

} // namespace vellmora
