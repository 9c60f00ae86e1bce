#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace vellmora {

// Splits a text into fields at ";" and at runs of blanks (U+0001..U+0020);
// blanks around a ";" belong to it. A field that begins with '"' is quoted:
// it runs to the next '"' that is not doubled, a doubled '"' inside stands for
// one, and ";" and blanks inside belong to it. The text ends at its end or at
// its first NUL. A ";" as the very last character adds an empty last field;
// blanks alone give no field.
class DelimitedFields
{
public:
    explicit DelimitedFields(QStringView text);

    // The next field, valid until the next call. False when none is left.
    bool next(QStringView &field);

private:
    void skipBlanks();

    QStringView m_text;
    qsizetype m_pos = 0;
    bool m_emptyLastField = false;
    QString m_unquoted; // a quoted field with doubled quotes, undoubled
};

// All fields of text, as DelimitedFields finds them.
QStringList SplitDelimitedText(QStringView text);

} // namespace vellmora
