#include "PictureHeaders.h"

#include "FileBytes.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <IL/il.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>

namespace {

// FreeImage reading from an open QFile.
// The most one read of the file asks for. The bytes of a read count as the worker's progress only when it
// returns, so a decoder's read of all its pixels at once, from a slow medium, would look like a worker that hangs.
constexpr qint64 kReadPiece = 1 << 20;

unsigned DLL_CALLCONV ReadFile(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    if (size == 0)
        return 0;
    auto* file = static_cast<QFile*>(handle);
    char* bytes = static_cast<char*>(buffer);
    const qint64 wanted = qint64(size) * count;
    qint64 done = 0;
    while (done < wanted) {
        const qint64 read = file->read(bytes + done, std::min(wanted - done, kReadPiece));
        if (read <= 0)
            break;
        done += read;
    }
    return unsigned(done / size);
}

unsigned DLL_CALLCONV WriteNothing(void*, unsigned, unsigned, fi_handle)
{
    return 0;
}

int DLL_CALLCONV SeekFile(fi_handle handle, long offset, int origin)
{
    auto* file = static_cast<QFile*>(handle);
    const qint64 base = origin == SEEK_CUR ? file->pos() : origin == SEEK_END ? file->size() : 0;
    return base + offset >= 0 && file->seek(base + offset) ? 0 : -1;
}

long DLL_CALLCONV TellFile(fi_handle handle)
{
    return long(static_cast<QFile*>(handle)->pos());
}

using Size = std::optional<QSize>;

constexpr int kMaxChunks = 100'000;  // chunks or boxes walked to find a header

// A size from stored fields: values beyond an int stay beyond every limit.
QSize Measured(uint64_t width, uint64_t height)
{
    return QSize(int(std::min<uint64_t>(width, INT_MAX)), int(std::min<uint64_t>(height, INT_MAX)));
}

uint32_t BigEndian32(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<uint32_t>(bytes.constData() + at);
}

uint16_t BigEndian16(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<uint16_t>(bytes.constData() + at);
}

// A header of length bytes at offset that begins with magic.
std::optional<QByteArray> HeaderAt(CFileBytes& file, uint64_t offset, uint64_t length, const QByteArray& magic = {})
{
    std::optional<QByteArray> bytes = file.Read(offset, length);
    if (!bytes || !bytes->startsWith(magic))
        return std::nullopt;
    return bytes;
}

// The end of a run of GIF sub-blocks starting at at (after its terminating empty block).
std::optional<uint64_t> SkipSubBlocks(CFileBytes& file, uint64_t at)
{
    for (;;) {
        const std::optional<uint8_t> length = file.Value<uint8_t>(at);
        if (!length)
            return std::nullopt;
        at += 1 + *length;
        if (*length == 0)
            return at;
    }
}

uint64_t GifColorTableBytes(uint8_t flags)
{
    return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
}

// The logical screen, grown to every frame's extent on it; a damaged or cut file gives what was read so far.
Size GifSize(CFileBytes& file)
{
    const std::optional<QByteArray> header = HeaderAt(file, 0, 13, "GIF8");
    if (!header)
        return std::nullopt;
    uint64_t width = FieldAt<uint16_t>(*header, 6);
    uint64_t height = FieldAt<uint16_t>(*header, 8);
    std::optional<uint64_t> at = 13 + GifColorTableBytes(uint8_t(header->at(10)));
    while (at) {
        const std::optional<uint8_t> introducer = file.Value<uint8_t>(*at);
        if (introducer == 0x21) {
            at = SkipSubBlocks(file, *at + 2);
        } else if (introducer == 0x2C) {
            const std::optional<QByteArray> frame = file.Read(*at + 1, 9);
            if (!frame)
                break;
            width = std::max<uint64_t>(width, uint64_t(FieldAt<uint16_t>(*frame, 0)) + FieldAt<uint16_t>(*frame, 4));
            height = std::max<uint64_t>(height, uint64_t(FieldAt<uint16_t>(*frame, 2)) + FieldAt<uint16_t>(*frame, 6));
            // The frame's colour table and its LZW code size come before its data.
            at = SkipSubBlocks(file, *at + 10 + GifColorTableBytes(uint8_t(frame->at(8))) + 1);
        } else {
            break;
        }
    }
    return Measured(width, height);
}

Size SgiSize(CFileBytes& file)
{
    const std::optional<QByteArray> header = HeaderAt(file, 0, 10, QByteArray("\x01\xDA", 2));
    return header ? Size(Measured(BigEndian16(*header, 6), BigEndian16(*header, 8))) : std::nullopt;
}

Size DdsSize(CFileBytes& file)
{
    const std::optional<QByteArray> header = HeaderAt(file, 0, 20, "DDS ");
    return header ? Size(Measured(FieldAt<uint32_t>(*header, 16), FieldAt<uint32_t>(*header, 12))) : std::nullopt;
}

// A WBMP multi-byte integer: seven bits a byte, most significant first, at most five bytes.
std::optional<uint64_t> WbmpNumber(CFileBytes& file, uint64_t& at)
{
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        const std::optional<uint8_t> byte = file.Value<uint8_t>(at++);
        if (!byte)
            return std::nullopt;
        value = (value << 7) | (*byte & 0x7F);
        if (!(*byte & 0x80))
            return value;
    }
    return std::nullopt;
}

Size WbmpSize(CFileBytes& file)
{
    uint64_t at = 0;
    const std::optional<uint64_t> type = WbmpNumber(file, at);
    const std::optional<uint8_t> fixedHeader = file.Value<uint8_t>(at++);
    // Only type 0 without extension headers is read.
    if (type != 0u || !fixedHeader || (*fixedHeader & 0x80))
        return std::nullopt;
    const std::optional<uint64_t> width = WbmpNumber(file, at);
    const std::optional<uint64_t> height = WbmpNumber(file, at);
    return width && height ? Size(Measured(*width, *height)) : std::nullopt;
}

// The bitmap header chunk of an IFF picture.
Size IffSize(CFileBytes& file)
{
    if (!HeaderAt(file, 0, 12, "FORM"))
        return std::nullopt;
    uint64_t at = 12;
    for (int i = 0; i < kMaxChunks; ++i) {
        const std::optional<QByteArray> chunk = file.Read(at, 12);
        if (!chunk)
            return std::nullopt;
        if (chunk->startsWith("BMHD"))
            return Measured(BigEndian16(*chunk, 8), BigEndian16(*chunk, 10));
        at += 8 + ((uint64_t(BigEndian32(*chunk, 4)) + 1) & ~uint64_t(1));
    }
    return std::nullopt;
}

// The "#define name_width" and "#define name_height" lines at the start of an X bitmap.
Size XbmSize(CFileBytes& file)
{
    const QByteArray start = file.Read(0, std::min<uint64_t>(file.Size(), 4096)).value_or(QByteArray());
    static const QRegularExpression width(QStringLiteral("#define\\s+\\S*width\\s+(\\d{1,9})\\b"));
    static const QRegularExpression height(QStringLiteral("#define\\s+\\S*height\\s+(\\d{1,9})\\b"));
    const QString text = QString::fromLatin1(start);
    const QRegularExpressionMatch w = width.match(text);
    const QRegularExpressionMatch h = height.match(text);
    if (!w.hasMatch() || !h.hasMatch())
        return std::nullopt;
    return Measured(w.captured(1).toULongLong(), h.captured(1).toULongLong());
}

// The image area of a JPEG 2000 code stream's SIZ segment.
Size CodeStreamSize(CFileBytes& file, uint64_t at)
{
    const std::optional<QByteArray> siz = HeaderAt(file, at, 24, QByteArray("\xFF\x4F\xFF\x51", 4));
    if (!siz)
        return std::nullopt;
    const uint32_t right = BigEndian32(*siz, 8);
    const uint32_t bottom = BigEndian32(*siz, 12);
    const uint32_t left = BigEndian32(*siz, 16);
    const uint32_t top = BigEndian32(*siz, 20);
    if (left >= right || top >= bottom)
        return std::nullopt;
    return Measured(right - left, bottom - top);
}

// The image header box inside the header box of a JPEG 2000 file.
Size Jp2Size(CFileBytes& file)
{
    uint64_t at = 0;
    uint64_t end = file.Size();
    for (int i = 0; i < kMaxChunks; ++i) {
        const std::optional<QByteArray> box = file.Read(at, 16);
        if (!box || at >= end)
            return std::nullopt;
        uint64_t length = BigEndian32(*box, 0);
        uint64_t header = 8;
        if (length == 1) {
            length = qFromBigEndian<uint64_t>(box->constData() + 8);
            header = 16;
        } else if (length == 0) {
            length = end - at;
        }
        if (length < header)
            return std::nullopt;
        const QByteArray type = box->mid(4, 4);
        if (type == "ihdr")
            return Measured(BigEndian32(*box, 12), BigEndian32(*box, 8));
        if (type == "jp2h") {
            end = std::min(end, at + length);
            at += header;
        } else {
            at += length;
        }
    }
    return std::nullopt;
}

// The frame size of an MNG stream, grown to every embedded picture's header.
Size MngSize(CFileBytes& file)
{
    if (!HeaderAt(file, 0, 8, QByteArray("\x8AMNG\r\n\x1A\n", 8)))
        return std::nullopt;
    std::optional<QSize> size;
    uint64_t at = 8;
    for (int i = 0; i < kMaxChunks; ++i) {
        const std::optional<QByteArray> chunk = file.Read(at, 16);
        if (!chunk || chunk->mid(4, 4) == "MEND")
            break;
        const QByteArray type = chunk->mid(4, 4);
        if (type == "MHDR" || type == "IHDR" || type == "JHDR")
            size = size.value_or(QSize()).expandedTo(Measured(BigEndian32(*chunk, 8), BigEndian32(*chunk, 12)));
        at += 12 + uint64_t(BigEndian32(*chunk, 0));
    }
    return size;
}

// The size of a rectangle stored as top, left, bottom, right; nothing when it is empty.
Size PictRectangleSize(const QByteArray& bytes, qsizetype at)
{
    const int64_t width = int64_t(int16_t(BigEndian16(bytes, at + 6))) - int16_t(BigEndian16(bytes, at + 2));
    const int64_t height = int64_t(int16_t(BigEndian16(bytes, at + 4))) - int16_t(BigEndian16(bytes, at));
    return width > 0 && height > 0 ? Size(Measured(uint64_t(width), uint64_t(height))) : std::nullopt;
}

// The finest resolution a PICT's header is believed to have, in dots an inch: the finest of the scanners and
// printers the format served. Beyond it a source rectangle of any size could be made to "agree" with a tiny frame.
constexpr int64_t kFinestPictDotsPerInch = 1200;

// Whether a side of the source rectangle, in pixels at the resolution (16.16 fixed point dots an inch, no finer
// than kFinestPictDotsPerInch), is the side of the frame, in points of 1/72 inch, give or take a pixel of rounding.
bool AgreesAtResolution(int sourceSide, int frameSide, uint32_t resolution)
{
    if (resolution > uint32_t(kFinestPictDotsPerInch << 16))
        return false;
    const int64_t expected = (int64_t(frameSide) * resolution + (int64_t(72) << 15)) / (int64_t(72) << 16);
    return std::abs(int64_t(sourceSide) - expected) <= 1;
}

// The picture frame that follows the 512-byte preamble and the 2-byte size of a PICT file. The frame is in points
// of 1/72 inch; a picture of a finer resolution gives its pixels in the source rectangle of the extended version 2
// header that may follow, which is taken only where it is the frame at the header's resolution: the frame is what
// every PICT reader trusts, and a source rectangle of its own would let a decoding far larger than the frame pass.
// So that no claimed resolution can do the same, the size is never more than the frame at the finest resolution
// believed.
Size PictSize(CFileBytes& file)
{
    const std::optional<QByteArray> frame = HeaderAt(file, 514, 8);
    const Size size = frame ? PictRectangleSize(*frame, 0) : std::nullopt;
    if (!size)
        return std::nullopt;
    // The version opcode and version 2, the header opcode, version -2, then hRes, vRes and the source rectangle.
    const std::optional<QByteArray> extended =
        HeaderAt(file, 522, 26, QByteArray("\x00\x11\x02\xFF\x0C\x00\xFF\xFE", 8));
    const Size source = extended ? PictRectangleSize(*extended, 18) : std::nullopt;
    if (!source || !AgreesAtResolution(source->width(), size->width(), BigEndian32(*extended, 10))
        || !AgreesAtResolution(source->height(), size->height(), BigEndian32(*extended, 14)))
        return size;
    return source;
}

// The header-only load of a format that has one.
Size HeaderOnlySize(FREE_IMAGE_FORMAT format, CFileBytes& file)
{
    if (!file.File().seek(0))
        return std::nullopt;
    FIBITMAP* header = FreeImage_LoadFromHandle(format, &FileIo(), &file.File(), FIF_LOAD_NOPIXELS);
    if (!header)
        return std::nullopt;
    const QSize size = Measured(FreeImage_GetWidth(header), FreeImage_GetHeight(header));
    FreeImage_Unload(header);
    return size;
}

} // namespace

FreeImageIO& FileIo()
{
    static FreeImageIO io{ReadFile, WriteNothing, SeekFile, TellFile};
    return io;
}

std::optional<QSize> PictureHeaderSize(FREE_IMAGE_FORMAT format, const QString& path)
{
    CFileBytes file;
    return file.Open(path) ? PictureHeaderSize(format, file) : std::nullopt;
}

std::optional<QSize> PictureHeaderSize(FREE_IMAGE_FORMAT format, CFileBytes& file)
{
    if (format == FIF_UNKNOWN)
        return std::nullopt;
    if (FreeImage_FIFSupportsNoPixels(format))
        return HeaderOnlySize(format, file);
    switch (format) {
    case FIF_GIF:
        return GifSize(file);
    case FIF_SGI:
        return SgiSize(file);
    case FIF_DDS:
        return DdsSize(file);
    case FIF_WBMP:
        return WbmpSize(file);
    case FIF_IFF:
        return IffSize(file);
    case FIF_XBM:
        return XbmSize(file);
    case FIF_J2K:
        return CodeStreamSize(file, 0);
    case FIF_JP2:
        return Jp2Size(file);
    case FIF_MNG:
        return MngSize(file);
    case FIF_PICT:
        return PictSize(file);
    case FIF_KOALA:
        return QSize(320, 200);  // the format's only size
    default:
        return std::nullopt;
    }
}

FREE_IMAGE_FORMAT FreeImageFormatOfDevilType(unsigned type)
{
    static const struct {
        unsigned devil;
        FREE_IMAGE_FORMAT freeImage;
    } kFormats[] = {
        {IL_BMP, FIF_BMP},   {IL_CUT, FIF_CUT},   {IL_ICO, FIF_ICO},  {IL_JPG, FIF_JPEG}, {IL_PCD, FIF_PCD},
        {IL_PCX, FIF_PCX},   {IL_PNG, FIF_PNG},   {IL_PNM, FIF_PPM},  {IL_SGI, FIF_SGI},  {IL_TGA, FIF_TARGA},
        {IL_TIF, FIF_TIFF},  {IL_MNG, FIF_MNG},   {IL_GIF, FIF_GIF},  {IL_DDS, FIF_DDS},  {IL_PSD, FIF_PSD},
        {IL_XPM, FIF_XPM},   {IL_HDR, FIF_HDR},   {IL_JP2, FIF_JP2},  {IL_EXR, FIF_EXR},  {IL_WBMP, FIF_WBMP},
        {IL_SUN, FIF_RAS},   {IL_IFF, FIF_IFF},
    };
    for (const auto& format : kFormats)
        if (format.devil == type)
            return format.freeImage;
    return FIF_UNKNOWN;
}
