#include "DayValue.h"

#include "DelimitedText.h"
#include "Exceptions.h"
#include "FileNames.h"
#include "LineReader.h"
#include "NumberConversion.h"
#include "TextEncoding.h"

#include <QByteArrayView>
#include <QStringView>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vellmora {

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::string_view_literals;

constexpr std::string_view kNoError = "no error"sv;
constexpr std::string_view kValueMark = "Value: "sv;
constexpr std::string_view kErrorMark = " Error: no error"sv;
constexpr int kValueField = 2;

std::string_view bytesOf(QByteArrayView raw)
{
    return {raw.data(), static_cast<std::size_t>(raw.size())};
}

QLatin1StringView latin1(std::string_view bytes)
{
    return QLatin1StringView(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool isAscii(std::string_view bytes)
{
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + sizeof seen <= bytes.size(); i += sizeof seen) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        seen |= word;
    }
    for (; i < bytes.size(); ++i)
        seen |= static_cast<unsigned char>(bytes[i]);
    return (seen & 0x8080808080808080u) == 0;
}

// How the lines of one file are read. The rules speak of the decoded line
// after the separator conversion; the exact path does just that. Most lines
// are ASCII, which every code page we decode keeps as it is, and when the
// decimal separator is ".", "," or beyond ASCII, the conversion moves no
// field boundary and changes no value that reads as a number. Such lines are
// read from their bytes, "." as the decimal point and "," as a second
// delimiter; a line that shows no value there is read again on the exact
// path, which raises the failure.
struct LineRules
{
    explicit LineRules(const FormatSettings &fs)
        : locale(fs), bytesReadable(fs.DecimalSeparator == u'.' || fs.DecimalSeparator == u',' ||
                                    fs.DecimalSeparator.unicode() >= 0x80)
    {}

    bool readsBytes(std::string_view bytes) const { return bytesReadable && isAscii(bytes); }

    FormatSettings locale;
    FormatSettings devicePoint{u'.'};
    bool bytesReadable;
};

// The answer so far. A line read from its bytes leaves its checked number
// text, converted only when asked for: of a day's many values one counts.
class Answer
{
public:
    void setValue(long double value)
    {
        m_value = value;
        m_text.clear();
    }
    void setText(std::string_view text) { m_text.assign(text); }

    long double value(const LineRules &rules) const
    {
        if (m_text.empty())
            return m_value;
        return *TryStrToFloat(latin1(m_text), rules.devicePoint);
    }

private:
    long double m_value = 0;
    std::string m_text; // checked by IsFloat; never empty then
};

// Data file: a line that says "no error" holds the value in its third field,
// "," separating the columns. The rule on the decoded line, raising its
// failures; nothing when the line does not match.
std::optional<long double> exactDataLineValue(QString line, const FormatSettings &fs)
{
    if (!line.contains(QLatin1StringView(kNoError)))
        return std::nullopt;
    // The "," of the file become delimiters before the "." become the
    // separator, which may itself be ",". The device writes "." as its
    // decimal point: turned into the locale's own separator, it reads in
    // every locale.
    line.replace(u',', u';');
    line.replace(u'.', fs.DecimalSeparator);

    DelimitedFields fields(toStdView(line));
    DelimitedFields::View field;
    for (int index = 0; index <= kValueField; ++index) {
        if (!fields.next(field))
            throw EStringListError(u"List index out of bounds (%1)"_s.arg(kValueField));
    }
    return ExtendedParse(toQtView(field), fs);
}

// The third field of an ASCII data line read from its bytes, when it holds a
// number.
std::optional<std::string_view> dataNumberBytes(std::string_view bytes, const LineRules &rules)
{
    BasicDelimitedFields<char> fields(bytes, ',');
    std::string_view field;
    for (int index = 0; index <= kValueField; ++index) {
        if (!fields.next(field))
            return std::nullopt;
    }
    if (!IsFloat(latin1(field), rules.devicePoint))
        return std::nullopt;
    return field;
}

void readDataLine(QByteArrayView raw, const LineRules &rules, Answer &answer)
{
    // ASCII text stays as it is in every code page we decode, so a line that
    // says "no error" holds these bytes. The device writes the status last.
    const std::string_view bytes = bytesOf(raw);
    if (!bytes.ends_with(kNoError) && bytes.find(kNoError) == std::string_view::npos)
        return;
    if (rules.readsBytes(bytes)) {
        if (const std::optional<std::string_view> number = dataNumberBytes(bytes, rules)) {
            answer.setText(*number);
            return;
        }
    }
    if (const auto value = exactDataLineValue(platform::decodeTextLine(raw), rules.locale))
        answer.setValue(*value);
}

// Message log: the value stands between the line's first "Value: " and its
// first " Error: no error". Both positions stay valid through the separator
// conversion, which keeps the length. Empty when " Error: no error" begins
// before the value would.
template <typename View> View messageValueText(View line, qsizetype valuePos, qsizetype errorPos)
{
    const qsizetype start = valuePos + static_cast<qsizetype>(kValueMark.size());
    if (errorPos <= start)
        return View();
    return line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(errorPos - start));
}

std::optional<long double> exactMessageLineValue(QString line, const FormatSettings &fs)
{
    const qsizetype valuePos = line.indexOf(QLatin1StringView(kValueMark));
    const qsizetype errorPos = line.indexOf(QLatin1StringView(kErrorMark));
    if (valuePos < 0 || errorPos < 0)
        return std::nullopt;
    line.replace(u'.', fs.DecimalSeparator); // as for the data file
    return StrToFloat(toQtView(messageValueText(toStdView(line), valuePos, errorPos)), fs);
}

void readMessageLine(QByteArrayView raw, const LineRules &rules, Answer &answer)
{
    const std::string_view bytes = bytesOf(raw);
    const std::size_t valuePos = bytes.find(kValueMark);
    const std::size_t errorPos = bytes.find(kErrorMark);
    if (valuePos == std::string_view::npos || errorPos == std::string_view::npos)
        return;
    if (rules.readsBytes(bytes)) {
        const std::string_view text = messageValueText(bytes, static_cast<qsizetype>(valuePos),
                                                       static_cast<qsizetype>(errorPos));
        if (IsFloat(latin1(text), rules.devicePoint)) {
            answer.setText(text);
            return;
        }
    }
    if (const auto value = exactMessageLineValue(platform::decodeTextLine(raw), rules.locale))
        answer.setValue(*value);
}

} // namespace

long double LoadValue(const QString &pFileName, const FormatSettings &formatSettings)
{
    const DayFileKind kind = ExtractFileExt(pFileName) == QLatin1StringView(".csv")
                                 ? DayFileKind::Data
                                 : DayFileKind::MessageLog;
    LineReader reader(pFileName);
    return LoadValue(reader, kind, formatSettings);
}

long double LoadValue(LineReader &reader, DayFileKind kind, const FormatSettings &formatSettings)
{
    const auto readLine = kind == DayFileKind::Data ? readDataLine : readMessageLine;
    const LineRules rules(formatSettings);
    Answer answer;

    QByteArrayView raw;
    while (reader.readRawLine(raw))
        readLine(raw, rules, answer);
    return answer.value(rules);
}

} // namespace vellmora
