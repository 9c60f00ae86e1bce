#include "DayValue.h"

#include "DelimitedText.h"
#include "Exceptions.h"
#include "FileNames.h"
#include "LineReader.h"
#include "NumberConversion.h"
#include "Platform.h"

#include <QByteArrayView>
#include <QStringView>
#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

namespace vellmora {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kNoError = "no error"sv;
constexpr std::string_view kValueMark = "Value: "sv;
constexpr std::string_view kErrorMark = " Error: no error"sv;
constexpr qsizetype kValueField = 2;

bool containsBytes(QByteArrayView line, std::string_view mark)
{
    return std::string_view(line.data(), static_cast<std::size_t>(line.size())).find(mark) !=
           std::string_view::npos;
}

qsizetype indexOf(QStringView line, std::string_view mark)
{
    return line.indexOf(QLatin1StringView(mark.data(), static_cast<qsizetype>(mark.size())));
}

// Decodes lines into one buffer kept from line to line, so that the common
// ASCII line is widened without an allocation. The text may be changed in
// place until the next line.
class LineBuffer
{
public:
    std::span<QChar> decode(QByteArrayView raw)
    {
        const auto size = static_cast<std::size_t>(raw.size());
        m_text.resize(raw.size());
        QChar *out = m_text.data();
        unsigned char seen = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(raw.data()[i]);
            seen |= byte;
            out[i] = QChar(char16_t{byte});
        }
        if (seen >= 0x80)
            m_text = platform::decodeTextLine(raw);
        return {m_text.data(), static_cast<std::size_t>(m_text.size())};
    }

private:
    QString m_text;
};

QStringView view(std::span<const QChar> text)
{
    return {text.data(), static_cast<qsizetype>(text.size())};
}

// A data file line that says "no error" holds the value in its third field,
// "," separating the columns.
std::optional<long double> dataLineValue(QByteArrayView raw, LineBuffer &buffer,
                                         const FormatSettings &fs)
{
    // Every code page we decode keeps ASCII text as it is, so the bytes must
    // already hold the mark.
    if (!containsBytes(raw, kNoError))
        return std::nullopt;
    const std::span<QChar> line = buffer.decode(raw);
    if (indexOf(view(line), kNoError) < 0)
        return std::nullopt;

    // The device writes "." as its decimal point; the locale's own separator
    // lets the conversion read it in every locale.
    std::ranges::replace(line, QChar(u','), QChar(u';'));
    std::ranges::replace(line, QChar(u'.'), fs.DecimalSeparator);

    DelimitedFields fields(view(line));
    QStringView field;
    for (qsizetype index = 0; index <= kValueField; ++index) {
        if (!fields.next(field))
            throw EStringListError(
                QStringLiteral("List index out of bounds (%1)").arg(kValueField));
    }
    return ExtendedParse(field, fs);
}

// A message log line holds the value between its first "Value: " and its
// first " Error: no error".
std::optional<long double> messageLineValue(QByteArrayView raw, LineBuffer &buffer,
                                            const FormatSettings &fs)
{
    if (!containsBytes(raw, kValueMark) || !containsBytes(raw, kErrorMark))
        return std::nullopt;
    const std::span<QChar> line = buffer.decode(raw);
    const qsizetype valuePos = indexOf(view(line), kValueMark);
    const qsizetype errorPos = indexOf(view(line), kErrorMark);
    if (valuePos < 0 || errorPos < 0)
        return std::nullopt;

    const qsizetype start = valuePos + static_cast<qsizetype>(kValueMark.size());
    // Empty when " Error: no error" begins before the value would.
    const std::span<QChar> valueText =
        errorPos > start ? line.subspan(static_cast<std::size_t>(start),
                                        static_cast<std::size_t>(errorPos - start))
                         : std::span<QChar>();
    std::ranges::replace(valueText, QChar(u'.'), fs.DecimalSeparator);
    return StrToFloat(view(valueText), fs);
}

} // namespace

long double LoadValue(const QString &pFileName, const FormatSettings &formatSettings)
{
    long double answer = 0;
    const bool dataFile = ExtractFileExt(pFileName) == QLatin1StringView(".csv");
    const auto lineValue = dataFile ? dataLineValue : messageLineValue;

    LineReader reader(pFileName);
    LineBuffer buffer;
    QByteArrayView raw;
    while (reader.readRawLine(raw)) {
        if (const std::optional<long double> value = lineValue(raw, buffer, formatSettings))
            answer = *value;
    }
    return answer;
}

} // namespace vellmora
