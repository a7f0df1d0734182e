/*
 * Maps a picture to a format number only when its lower-cased extension and its first bytes match
 * the same table row, trying rows in order. The number is the row's position plus one, which keeps
 * 0 free for kNoSystemFormat. SystemFormatReader turns that number back into the row's Qt reader
 * name.
 */
#include "SystemFormats.h"

#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

// A format of the table in SystemFormats.h: its Qt reader, the extensions its files are known by, and the bytes
// they begin with ('?' for any byte).
struct SSystemFormat
{
    QByteArray reader;
    QStringList extensions;
    QList<QByteArray> signatures;
};

// A row's position gives its number, so inserting or reordering rows changes the numbers
// SystemFormatOf returns and SystemFormatReader expects.
const SSystemFormat kSystemFormats[] = {
    {"png", {QStringLiteral("png")}, {QByteArray("\x89PNG\r\n\x1A\n", 8)}},
    {"jpeg",
     {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("jif")},
     {QByteArray("\xFF\xD8\xFF", 3)}},
    {"tiff",
     {QStringLiteral("tif"), QStringLiteral("tiff")},
     {QByteArray("II*\0", 4), QByteArray("MM\0*", 4), QByteArray("II+\0", 4), QByteArray("MM\0+", 4)}},
    {"webp", {QStringLiteral("webp")}, {QByteArray("RIFF????WEBP")}},
    {"gif", {QStringLiteral("gif")}, {QByteArray("GIF87a"), QByteArray("GIF89a")}},
    {"bmp", {QStringLiteral("bmp"), QStringLiteral("dib")}, {QByteArray("BM")}},
};

bool Begins(const QByteArray& start, const QByteArray& signature)
{
    // A start shorter than the signature never matches, for instance a 6-byte file against the
    // 12-byte WebP signature.
    if (start.size() < signature.size())
        return false;
    for (qsizetype i = 0; i < signature.size(); ++i)
        if (signature[i] != '?' && signature[i] != start[i])
            return false;
    return true;
}

} // namespace

uint32_t SystemFormatOf(const QString& fileName, const QByteArray& start)
{
    // suffix() is the text after the last dot, so "a.tar.JPG" gives "jpg", and a name without a
    // dot gives an empty extension that no row lists.
    const QString extension = QFileInfo(fileName).suffix().toLower();
    const auto found = std::find_if(std::begin(kSystemFormats), std::end(kSystemFormats), [&](const SSystemFormat& format) {
        return format.extensions.contains(extension)
               && std::any_of(format.signatures.begin(), format.signatures.end(),
                              [&](const QByteArray& signature) { return Begins(start, signature); });
    });
    // The first row yields 0 from the subtraction, so PNG is 1 and JPEG is 2.
    return found == std::end(kSystemFormats) ? kNoSystemFormat : uint32_t(found - std::begin(kSystemFormats)) + 1;
}

QByteArray SystemFormatReader(uint32_t format)
{
    // 0, and any number above the row count (7 here), fall outside the table and give an empty
    // name.
    return format >= 1 && format <= std::size(kSystemFormats) ? kSystemFormats[format - 1].reader : QByteArray();
}
