// LoadValue on arbitrary day files of both kinds, in a "," and a "." locale,
// against a plain reading of the rules line by line: the same value, or the
// same failure with the same message.
#include "DayValue.h"
#include "DelimitedText.h"
#include "Exceptions.h"
#include "FuzzSupport.h"
#include "LineReader.h"
#include "NumberConversion.h"

#include <cmath>
#include <typeinfo>

namespace {

using namespace vellmora;

// Goes through all lines and lets the last matching one win; without a match the answer is 0. A
// line that fails to convert ends the reading at once, even if a good one would follow.
long double referenceValue(LineReader &reader, bool dataFile, const FormatSettings &fs)
{
    long double answer = 0;
    QString line;
    while (reader.readLine(line)) {
        if (dataFile) {
            if (!line.contains(u"no error"))
                continue;
            // The order matters: in a "," locale "a,b,1.5" becomes "a;b;1,5". The other way round,
            // the decimal comma would turn into a delimiter and split the number.
            line.replace(u',', u';').replace(u'.', fs.DecimalSeparator);
            const QStringList fields = SplitDelimitedText(line);
            if (fields.size() < 3)
                throw EStringListError(QStringLiteral("List index out of bounds (2)"));
            answer = ExtendedParse(fields[2], fs);
        } else {
            const qsizetype value = line.indexOf(u"Value: ");
            const qsizetype error = line.indexOf(u" Error: no error");
            if (value < 0 || error < 0)
                continue;
            // 7 is the length of "Value: ". Replacing "." changes one character for one, so the
            // positions found before it still hold.
            const qsizetype start = value + 7;
            line.replace(u'.', fs.DecimalSeparator);
            // The marks can overlap or come in the other order: in "Value: Error: no error" they
            // share a blank, error is 6 and start is 7, so an empty text is converted.
            answer = StrToFloat(error > start ? line.mid(start, error - start) : QString(), fs);
        }
    }
    return answer;
}

struct Outcome
{
    long double value = 0;
    const std::type_info *failure = nullptr;
    QString message;

    bool operator==(const Outcome &other) const
    {
        // NaN is not equal to itself, so two NaN results need their own test to count as the same.
        const bool sameValue =
            value == other.value || (std::isnan(value) && std::isnan(other.value));
        return sameValue && failure == other.failure && message == other.message;
    }
};

// Runs read and records either its value or its exception; after an exception value stays 0. Other
// exception types are not caught and end the fuzzer.
template <typename Read> Outcome outcomeOf(Read read)
{
    Outcome outcome;
    try {
        outcome.value = read();
    } catch (const Exception &error) {
        // A type_info lasts until the program ends, so the pointer outlives the exception.
        outcome.failure = &typeid(error);
        outcome.message = error.message();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString name = QStringLiteral("input");
    // Small blocks: the inputs are small, and the reader's buffer is
    // allocated four times per input.
    constexpr std::size_t kBlockSize = 512;
    for (const DayFileKind kind : {DayFileKind::Data, DayFileKind::MessageLog}) {
        for (const char16_t separator : {u',', u'.'}) {
            FormatSettings fs;
            fs.DecimalSeparator = separator;
            // Reading uses up a stream, so both sides open their own from the first byte.
            const Outcome actual = outcomeOf([&] {
                LineReader reader(fuzz::openBytes(data, size), name, kBlockSize);
                return LoadValue(reader, kind, fs);
            });
            const Outcome expected = outcomeOf([&] {
                LineReader reader(fuzz::openBytes(data, size), name, kBlockSize);
                return referenceValue(reader, kind == DayFileKind::Data, fs);
            });
            if (!(actual == expected))
                fuzz::fail("LoadValue differs from the plain reading of the rules");
            // Both sides failing alike would pass the comparison above, so the type is checked by
            // itself.
            if (actual.failure && *actual.failure != typeid(EConvertError) &&
                *actual.failure != typeid(EStringListError))
                fuzz::fail("an undocumented failure");
        }
    }
    return 0;
}
