/*
 * Turns byte strings tagged with Windows code page numbers into QString. UTF-8 goes through Qt's
 * decoder, other charsets through iconv into UTF-16LE, and Windows-1252 through a built-in table,
 * which DecodeWindowsCodePage also uses when iconv lacks a code page. Numbers DecodeCodePage does
 * not know try UTF-8 first and fall back to that table. IsTextUnicode separately guesses from byte
 * statistics whether a buffer holds little-endian UTF-16.
 */
#include "qzshared/CodePage.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

#include <cstdlib>
#include <vector>

namespace {

// 0x80 to 0x9F; the five unassigned bytes keep their C1 control code points.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

iconv_t OpenToUtf16(const char* charset)
{
    return iconv_open("UTF-16LE", charset);
}

bool IsOpen(iconv_t converter)
{
    // iconv_open reports failure as (iconv_t)-1, not as a null handle.
    return converter != reinterpret_cast<iconv_t>(-1);
}

// The bytes through an open converter into UTF-16LE, which is then closed; a byte sequence iconv cannot read
// becomes U+FFFD and is passed over.
QString ConvertAndClose(iconv_t converter, const char* bytes, size_t length)
{
    std::vector<char16_t> units;
    units.reserve(length + 1);
    // Output goes through a 1024-unit chunk; when it fills, iconv fails with E2BIG and the loop
    // calls again with the remaining input.
    char16_t chunk[1024];
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    while (inLeft > 0) {
        char* out = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof(chunk);
        const size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
        // errno is read at once because the vector insert below may change it.
        const int error = errno;
        // Bytes written to the chunk, halved, give the UTF-16 units produced, even when iconv
        // stopped on an error.
        units.insert(units.end(), chunk, chunk + (sizeof(chunk) - outLeft) / 2);
        if (done == static_cast<size_t>(-1) && error != E2BIG) {
            // EILSEQ or EINVAL (cut sequence at the end): mark it and go on after one byte.
            units.push_back(0xFFFD);
            // Skipping one byte makes the loop advance past a sequence iconv refuses.
            ++in;
            --inLeft;
            // Resets the converter's shift state so a stateful charset such as UTF-7 restarts
            // after the skipped byte.
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(converter);
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

QString DecodeWithIconv(const char* charset, const char* bytes, size_t length)
{
    iconv_t converter = OpenToUtf16(charset);
    if (!IsOpen(converter))
        return QString::fromLatin1(bytes, static_cast<qsizetype>(length));
    return ConvertAndClose(converter, bytes, length);
}

QString DecodeAnsi(const char* bytes, size_t length)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes, static_cast<qsizetype>(length)));
    if (!utf8.hasError())
        return text;
    // Bytes that are not valid UTF-8 are read as Windows-1252 instead.
    return DecodeWindows1252(bytes, length);
}

}  // namespace

QString DecodeWindows1252(const char* bytes, size_t length)
{
    QString result(static_cast<qsizetype>(length), Qt::Uninitialized);
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Bytes 0x80 to 0x9F index the table at byte minus 0x80, so 0x85 reads entry 5; every
        // other byte keeps its own code point, as in Latin-1.
        result[static_cast<qsizetype>(i)] = QChar(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte);
    }
    return result;
}

QString DecodeWindowsCodePage(const QByteArray& bytes, uint32_t codePage)
{
    if (codePage == QZ_CP_UTF8)
        return DecodeCodePage(bytes, codePage);
    // Any number but 1252 is tried as an iconv charset name, 1251 becoming "CP1251"; if iconv
    // cannot open it, the 1252 table is used.
    if (codePage != 1252) {
        const QByteArray charset = "CP" + QByteArray::number(codePage);
        iconv_t converter = OpenToUtf16(charset.constData());
        if (IsOpen(converter))
            return ConvertAndClose(converter, bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    return DecodeWindows1252(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString DecodeCodePage(const char* bytes, size_t length, uint32_t codePage)
{
    // Empty input gives a null QString before any converter is opened.
    if (length == 0)
        return QString();
    switch (codePage) {
    case QZ_CP_OEM:
        return DecodeWithIconv("CP850", bytes, length);
    case QZ_CP_MAC:
        return DecodeWithIconv("MACINTOSH", bytes, length);
    case QZ_CP_SYMBOL:
        return QString::fromLatin1(bytes, static_cast<qsizetype>(length));
    case QZ_CP_UTF7:
        return DecodeWithIconv("UTF-7", bytes, length);
    case QZ_CP_UTF8: {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // No fallback here, unlike the default branch: invalid UTF-8 is left to Qt's decoder.
        return utf8.decode(QByteArrayView(bytes, static_cast<qsizetype>(length)));
    }
    default:
        return DecodeAnsi(bytes, length);
    }
}

bool IsTextUnicode(const char* bytes, size_t length)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    // Fewer than two bytes hold no UTF-16 unit. A little-endian byte order mark accepts at once
    // and a big-endian one rejects, since only little-endian text counts; an odd last byte is
    // ignored.
    if (length < 2)
        return false;
    if (data[0] == 0xFF && data[1] == 0xFE)
        return true;
    if (data[0] == 0xFE && data[1] == 0xFF)
        return false;
    const size_t units = length / 2;
    size_t zeroHigh = 0;
    size_t zeroLow = 0;
    long lowSteps = 0;
    long highSteps = 0;
    // Example: "AB" as 41 00 42 00 gives two units with zeroHigh 2 and zeroLow 0, which passes the
    // Latin test below.
    for (size_t i = 0; i < units; ++i) {
        const unsigned char low = data[2 * i];
        const unsigned char high = data[2 * i + 1];
        // A zero unit is allowed only as the final unit, where it can end the string.
        if (low == 0 && high == 0 && i + 1 < units)
            return false;  // a NUL unit inside the text
        zeroHigh += high == 0;
        zeroLow += low == 0;
        if (i > 0) {
            lowSteps += std::abs(int(low) - int(data[2 * i - 2]));
            highSteps += std::abs(int(high) - int(data[2 * i - 1]));
        }
    }
    // Latin text: most high bytes are zero while the low bytes are not.
    if (zeroHigh * 2 > units && zeroLow * 4 < units)
        return true;
    // Other scripts: the high byte (the script's block) varies much less than the low byte.
    return units >= 4 && zeroLow * 4 < units && highSteps * 3 < lowSteps;
}
