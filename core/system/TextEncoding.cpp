/*
 * Turns bytes into QString and back, with the platform deciding between the ANSI code page and
 * UTF-8. The choice is made for a whole input, not byte by byte: decodeUtf8OrAnsi tries UTF-8
 * first and passes everything to decodeAnsi if one sequence is invalid. Both take a shortcut for
 * pure ASCII.
 */
#include "TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#endif

namespace vellmora::platform {

namespace {

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Returns true and sets out when bytes are valid UTF-8.
bool tryDecodeUtf8(QByteArrayView bytes, QString &out)
{
    // A byte-order mark is text like any other here.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // The error state is known only after decode has run; on failure out keeps its old value.
    if (decoder.hasError())
        return false;
    out = std::move(text);
    return true;
}

#ifndef Q_OS_WIN
// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five bytes that
// code page leaves undefined keep their Latin-1 control character, as Windows
// itself does when it converts them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
#endif

} // namespace

QString decodeAnsi(QByteArrayView bytes)
{
    // Empty input counts as ASCII and ends here, so MultiByteToWideChar never gets a size of zero,
    // which it rejects.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
#ifdef Q_OS_WIN
    const int size = static_cast<int>(bytes.size());
    // Without an output buffer this call only measures the UTF-16 length that the second call
    // fills.
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    QString text(length, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t *>(text.data()),
                        length);
    return text;
#else
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        // Where char is signed, 0x80 would be negative and miss the table; as unsigned it picks
        // entry 0, U+20AC, while 0xE9 passes through as U+00E9.
        const auto byte = static_cast<unsigned char>(c);
        *out++ =
            (byte >= 0x80 && byte < 0xA0) ? QChar(kCp1252High[byte - 0x80]) : QChar(char16_t{byte});
    }
    return text;
#endif
}

QString decodeTextLine(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    return decodeAnsi(bytes);
#else
    return decodeUtf8OrAnsi(bytes);
#endif
}

QString decodeUtf8OrAnsi(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QString text;
    // The bytes C3 A9 become one U+00E9 here; a lone E9 is invalid UTF-8 and goes on to
    // decodeAnsi.
    if (tryDecodeUtf8(bytes, text))
        return text;
    return decodeAnsi(bytes);
}

QString decodeSettingsText(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    return decodeAnsi(bytes);
#else
    // Invalid UTF-8 turns into replacement characters, with no second attempt in another encoding.
    return QString::fromUtf8(bytes);
#endif
}

QByteArray encodeSettingsText(QStringView text)
{
#ifdef Q_OS_WIN
    QStringEncoder encoder(QStringEncoder::System);
    return encoder.encode(text);
#else
    return text.toUtf8();
#endif
}

} // namespace vellmora::platform
