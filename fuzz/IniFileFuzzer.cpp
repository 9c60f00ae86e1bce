// The settings file text on arbitrary bytes: reading never fails, a written
// value reads back as reading trims it, and every other line keeps its bytes.
#include "FuzzSupport.h"
#include "IniDocument.h"

#include <QList>
#include <optional>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

QList<QByteArray> linesOf(const QByteArray &bytes)
{
    // Blank lines and the CRs before a line end may shift when a key or a
    // section is added after them; the text of every other line may not.
    QList<QByteArray> lines;
    for (QByteArray line : bytes.split('\n')) {
        while (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// A value as reading answers it: without the blanks at its ends and one pair
// of enclosing quotes.
QString readBack(QString value)
{
    const auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\v') ||
               c == QLatin1Char('\f');
    };
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && blank(value[begin]))
        ++begin;
    while (end > begin && blank(value[end - 1]))
        --end;
    value = value.sliced(begin, end - begin);
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value;
}

// Apart from at most the changed key line and a new section header, the file
// holds the same lines in the same order.
bool onlyTheKeyChanged(const QList<QByteArray> &before, const QList<QByteArray> &after)
{
    qsizetype prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return before.size() - prefix - suffix <= 1 && after.size() - prefix - suffix <= 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vellmora;
    static const QString keys[] = {QStringLiteral("URL"), QStringLiteral("CountLogfiles"),
                                   QStringLiteral("Log"), QStringLiteral("CsvFile")};
    FuzzedDataProvider provider(data, size);
    const QString section =
        provider.ConsumeBool() ? QStringLiteral("MAIN") : QStringLiteral("main");
    const QString &key = keys[provider.ConsumeIntegralInRange<int>(0, 3)];
    const std::string valueBytes = provider.ConsumeRandomLengthString(64);
    const std::vector<char> fileBytes = provider.ConsumeRemainingBytes<char>();
    const QByteArray original(fileBytes.data(), static_cast<qsizetype>(fileBytes.size()));

    IniDocument document(original);
    for (const QString &k : keys)
        (void)document.value(section, k);

    QString value = QString::fromUtf8(valueBytes.data(), static_cast<qsizetype>(valueBytes.size()));
    document.setValue(section, key, value);
    const QByteArray written = document.toBytes();

    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A line that already reads as the value keeps its bytes, quotes and all.
    const std::optional<QString> read = IniDocument(written).value(section, key);
    if (read != readBack(value) && !(written == original && read == value))
        fuzz::fail("a written value does not read back");
    const bool utf16 = original.startsWith("\xff\xfe");
    if (!utf16 && !onlyTheKeyChanged(linesOf(original), linesOf(written)))
        fuzz::fail("a line other than the key's changed");
    return 0;
}
