// The field splitter on arbitrary text: the 8-bit scanner, with "," as a
// second delimiter, finds the same fields as the UTF-16 splitter on the text
// with every "," turned into ";" (inside quotes, the 8-bit scanner keeps the
// "," as it stands).
#include "DelimitedText.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vellmora;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    QString text = QLatin1StringView(bytes.data(), static_cast<qsizetype>(bytes.size())).toString();

    const QStringList plain = SplitDelimitedText(text);
    QStringList scanned8;
    BasicDelimitedFields<char> fields8(bytes);
    std::string_view field8;
    while (fields8.next(field8))
        scanned8.append(QLatin1StringView(field8.data(), static_cast<qsizetype>(field8.size())));
    if (scanned8 != plain)
        fuzz::fail("the 8-bit scanner splits differently");

    text.replace(QLatin1Char(','), QLatin1Char(';'));
    const QStringList commaSplit = SplitDelimitedText(text);
    QStringList commaScanned;
    BasicDelimitedFields<char> commaFields(bytes, ',');
    while (commaFields.next(field8))
        commaScanned.append(QLatin1StringView(field8.data(), static_cast<qsizetype>(field8.size()))
                                .toString()
                                .replace(QLatin1Char(','), QLatin1Char(';')));
    if (commaScanned != commaSplit)
        fuzz::fail("\",\" as a second delimiter splits differently");
    return 0;
}
