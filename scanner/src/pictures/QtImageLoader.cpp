// Pictures through Qt's image readers: the one reader of a picture of a format of SystemFormats.h, named by the
// scanner, with no guessing of the format from the bytes; the picture worker's last loader for other pictures, its
// reader picked by the bytes; and the scanner's own when no worker can run. The size is read from the header first;
// the readers' allocation limit is raised once to the largest picture allowed, so only the limits on hostile input
// decide. Pictures are read as stored, not turned as their orientation says, as the other loaders read them. A JPEG
// whose thumbnail box is known at the open is decoded at the smallest of libjpeg's reductions that keeps four times
// its thumbnail's sides, so that a camera photo is not decoded to millions of pixels only to be shrunk to thousands.
#include "FileBytes.h"
#include "PictureLoaders.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/PictureThumbnail.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// The quality asked of the readers: below 50, Qt's JPEG reader decodes fast.
constexpr int kThumbnailQuality = 49;

bool SizeAllowed(QSize size)
{
    return PictureSizeAllowed(size.width(), size.height());
}

// The bits a pixel of a PNG as FreeImage counts them, from its header's bit depth and colour type: a palette's or a
// grey picture's bits, grey with alpha widened to four channels, and each channel's bits of the others.
uint16_t PngDepth(uint8_t bits, uint8_t colourType)
{
    switch (colourType) {
    case 0:  // grey
    case 3:  // palette
        return bits;
    case 2:  // red, green, blue
        return uint16_t(3 * bits);
    case 4:  // grey with alpha
    case 6:  // red, green, blue, alpha
        return uint16_t(4 * bits);
    default:
        return 0;
    }
}

// The TIFF tags of a picture's first directory that tell its depth.
constexpr uint16_t kTiffBitsPerSample = 258;
constexpr uint16_t kTiffPhotometric = 262;
constexpr uint16_t kTiffSamplesPerPixel = 277;
constexpr uint16_t kTiffShort = 3;
constexpr uint16_t kTiffWhiteIsZero = 0;  // grey
constexpr uint16_t kTiffBlackIsZero = 1;  // grey
constexpr uint16_t kTiffPalette = 3;
constexpr uint16_t kTiffSeparated = 5;  // CMYK
// The most entries of the first directory looked at: a real one has a few dozen.
constexpr uint32_t kMaxTiffEntries = 1024;
// The depth of a CMYK picture: Qt's JPEG reader, as FreeImage did, gives a CMYK JPEG as red, green and blue.
constexpr uint16_t kCmykDepth = 24;

// The bits a pixel of a TIFF keeps, from its first directory: a grey or palette picture's bits of its one sample, a
// CMYK picture's kCmykDepth; 0 for the others (Qt's reader keeps their pixels as stored) or a directory that cannot
// be read.
uint16_t TiffDepth(CFileBytes& file)
{
    const std::optional<QByteArray> header = file.Read(0, 8);
    if (!header || (header->left(4) != QByteArray("II*\0", 4) && header->left(4) != QByteArray("MM\0*", 4)))
        return 0;
    const bool bigEndian = header->startsWith("MM");
    const auto number = [bigEndian](const QByteArray& bytes, qsizetype at, int size) -> uint32_t {
        const char* field = bytes.constData() + at;
        if (size == 2)
            return bigEndian ? qFromBigEndian<uint16_t>(field) : qFromLittleEndian<uint16_t>(field);
        return bigEndian ? qFromBigEndian<uint32_t>(field) : qFromLittleEndian<uint32_t>(field);
    };
    const uint32_t directory = number(*header, 4, 4);
    const std::optional<QByteArray> count = file.Read(directory, 2);
    const uint32_t entries = count ? std::min(number(*count, 0, 2), kMaxTiffEntries) : 0;
    const std::optional<QByteArray> table = file.Read(uint64_t(directory) + 2, uint64_t(entries) * 12);
    if (!table)
        return 0;
    uint32_t bits = 1;
    uint32_t samples = 1;
    std::optional<uint32_t> photometric;
    for (uint32_t entry = 0; entry < entries; ++entry) {
        const qsizetype at = qsizetype(entry) * 12;
        if (number(*table, at + 2, 2) != kTiffShort)
            continue;
        // The first value: in the entry where the values fit its four bytes, else where its offset says.
        std::optional<QByteArray> values = table->mid(at + 8, 4);
        if (number(*table, at + 4, 4) > 2)
            values = file.Read(number(*table, at + 8, 4), 2);
        const uint32_t value = values ? number(*values, 0, 2) : 0;
        switch (number(*table, at, 2)) {
        case kTiffBitsPerSample:
            bits = value;
            break;
        case kTiffSamplesPerPixel:
            samples = value;
            break;
        case kTiffPhotometric:
            photometric = value;
            break;
        }
    }
    if (photometric == kTiffSeparated)
        return kCmykDepth;
    const bool oneSample =
        photometric == kTiffWhiteIsZero || photometric == kTiffBlackIsZero || photometric == kTiffPalette;
    return oneSample && samples == 1 && bits <= 16 ? uint16_t(bits) : 0;
}

// The bits a pixel the file keeps where Qt's reader widens its pixels: a GIF's global colour table (1, 4 or 8 bits,
// as a palette bitmap holds it), a BMP's count of bits, a PNG's (PngDepth), a TIFF's (TiffDepth); 0 for other
// formats, or when the header does not say. Each is read at its fixed place in the header.
uint16_t StoredDepth(const QByteArray& format, CFileBytes& file)
{
    if (format == "png") {
        // The header chunk comes first: after the signature, its length and its type, width and height.
        return PngDepth(file.Value<uint8_t>(24).value_or(0), file.Value<uint8_t>(25).value_or(0xFF));
    }
    if (format == "gif") {
        const uint8_t flags = file.Value<uint8_t>(10).value_or(0);
        const unsigned colours = (flags & 0x80) ? 2u << (flags & 7) : 256;
        return colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
    }
    if (format == "bmp") {
        // After the 14-byte file header: the header's size, then the bit count, at 24 in the 12-byte OS/2 header
        // and at 28 in the others.
        const uint32_t header = file.Value<uint32_t>(14).value_or(0);
        return file.Value<uint16_t>(header == 12 ? 24 : 28).value_or(0);
    }
    if (format == "tiff" || format == "tif")
        return TiffDepth(file);
    return 0;
}

// How many times the thumbnail's sides a JPEG decoded reduced keeps at least. Scaled from less, fine lines come out
// of the two steps (libjpeg's reduction, then the smooth scaling) visibly unlike their thumbnail scaled from the
// whole picture; from four times, within 35 dB of it.
constexpr int kReducedSidesPerThumbnailSide = 4;

// The size a JPEG of that size is asked of Qt's reader at, so that libjpeg decodes it at the smallest of its
// reductions of each side (1/8, 1/4, 1/2) that keeps kReducedSidesPerThumbnailSide times the sides of the thumbnail
// fitted into the box; an invalid size (decode it whole) when none does or no box is known. Only a reduction that
// divides both sides is taken: libjpeg's reduced sides are then exact, and Qt's reader does not scale them again.
QSize JpegDecodeSize(QSize picture, QSize box)
{
    if (box.isEmpty())
        return QSize();
    const QSize needed = FitThumbnailSize(picture, box) * kReducedSidesPerThumbnailSide;
    for (const int reduction : {8, 4, 2}) {
        const QSize reduced(picture.width() / reduction, picture.height() / reduction);
        if (picture.width() % reduction == 0 && picture.height() % reduction == 0
            && reduced.width() >= needed.width() && reduced.height() >= needed.height())
            return reduced;
    }
    return QSize();
}

class QtImageLoader : public CPictureDecoder
{
public:
    PictureOpen Measure(const SPictureFile& file, QSize* size) override
    {
        SetUpQtReaders();
        if (!m_file.Open(file.descriptor, file.name))
            return PictureOpen::Unreadable;
        m_readerName = file.reader;
        m_box = file.box;
        QImageReader reader;
        SetUp(reader);
        if (!reader.canRead())
            return PictureOpen::Unreadable;
        m_format = reader.format();
        const int count = reader.imageCount();
        m_pages = count > 0 ? uint32_t(count) : 1;
        m_measured = reader.size();
        if (!m_measured.isValid())
            return PictureOpen::Unreadable;
        *size = m_measured;
        m_depth = StoredDepth(m_format, m_file);
        return SizeAllowed(m_measured) ? PictureOpen::Opened : PictureOpen::TooLarge;
    }

    PictureOpen Decode() override
    {
        const QSize reduced = FirstPageDecodeSize(m_box);
        std::optional<QImage> first = Read(0, reduced);
        if (!first)
            return PictureOpen::Unreadable;
        m_first = std::move(*first);
        m_firstSize = reduced.isValid() ? m_measured : m_first.size();
        return PictureOpen::Opened;
    }

    uint32_t PageCount() const override { return m_pages; }

    std::optional<QSize> PageSize(uint32_t page) override
    {
        if (page == 0)
            return m_firstSize;
        if (!ReaderAt(page))
            return std::nullopt;
        const QSize size = m_reader->size();
        if (size.isValid())
            return size;
        const std::optional<QImage> image = Read(page);
        return image ? std::optional<QSize>(image->size()) : std::nullopt;
    }

    // The page fitted into the box before its pixels are brought to ARGB32, so that a large page is not copied. A
    // first page decoded reduced is scaled to the thumbnail size of the whole picture.
    std::optional<PicturePage> Page(uint32_t page, QSize box) override
    {
        const std::optional<QImage> image = page == 0 ? FirstPage(box) : Read(page);
        if (!image)
            return std::nullopt;
        const QSize size = page == 0 ? m_firstSize : image->size();
        return PicturePage{ScalePicture(*image, FitThumbnailSize(size, box)).convertToFormat(QImage::Format_ARGB32),
                           m_depth != 0 ? m_depth : uint16_t(image->bitPlaneCount()), size};
    }

private:
    // Sets the reader on the file: with the reader named, if any, alone; pictures read as stored. JPEGs are decoded as
    // FreeImage decoded them, with the fast transform and without smoothing the colours' upsampling: the quality a
    // thumbnail needs, which Qt's reader takes for a quality below 50.
    void SetUp(QImageReader& reader)
    {
        if (!m_readerName.isEmpty()) {
            reader.setFormat(m_readerName);
            reader.setAutoDetectImageFormat(false);
        }
        reader.setAutoTransform(false);
        reader.setQuality(kThumbnailQuality);
        reader.setDevice(&m_file.File());
    }

    // Sets the reader at the page, so that its next read gives it; false when the file or the page cannot be
    // reached. A reader that can jump to a page is made to, also to the one after the page it read (TIFF's stays
    // at the page it read); one that cannot (GIF's) reads the pages before it in turn, from where it is when that
    // lies before the page, so that the pages asked for in their order are each read once.
    bool ReaderAt(uint32_t page)
    {
        if (!m_reader || page < m_next) {
            m_reader.reset();
            if (!m_file.File().seek(0))
                return false;
            m_reader = std::make_unique<QImageReader>();
            SetUp(*m_reader);
            m_next = 0;
        }
        if (m_reader->jumpToImage(int(page)) || page == m_next) {
            m_next = page;
            return true;
        }
        while (m_next < page) {
            const QSize header = m_reader->size();
            if (!Allowed(m_reader->read(), header))
                return false;
            ++m_next;
        }
        return true;
    }

    // The size the first page is decoded at for thumbnails fitted into the box: JpegDecodeSize for a JPEG; an
    // invalid size (whole) for the other formats.
    QSize FirstPageDecodeSize(QSize box) const
    {
        return m_format == "jpeg" ? JpegDecodeSize(m_measured, box) : QSize();
    }

    // The first page as decoded at the open, or decoded anew when that is smaller than the box needs.
    std::optional<QImage> FirstPage(QSize box)
    {
        const QSize reduced = FirstPageDecodeSize(box);
        const QSize needed = reduced.isValid() ? reduced : m_firstSize;
        if (m_first.width() >= needed.width() && m_first.height() >= needed.height())
            return m_first;
        return Read(0, reduced);
    }

    // The page read whole, or at the reduced size (a valid size) the reader gives it at: nothing when it cannot be
    // read, or its header or the picture read is larger than the limits or than the size the header gave.
    std::optional<QImage> Read(uint32_t page, QSize reduced = QSize())
    {
        if (!ReaderAt(page))
            return std::nullopt;
        const QSize header = page == 0 ? m_measured : m_reader->size();
        if (header.isValid() && !SizeAllowed(header))
            return std::nullopt;
        m_reader->setScaledSize(reduced);
        QImage image = m_reader->read();
        ++m_next;
        if (!Allowed(image, header))
            return std::nullopt;
        return image;
    }

    // Whether an image the reader read is one: not null, within the limits and within the size its header gave.
    // The reader's complaint about one that is null is noted. After any other, the reader starts again.
    bool Allowed(const QImage& image, QSize header)
    {
        if (image.isNull())
            NoteDecoderMessage(m_reader->errorString());
        const bool allowed = !image.isNull() && SizeAllowed(image.size())
                             && (!header.isValid() || WithinMeasuredSize(image.size(), header));
        if (!allowed)
            m_reader.reset();
        return allowed;
    }

    CFileBytes m_file;
    QByteArray m_readerName;  // the one reader named, if any
    QByteArray m_format;
    QSize m_measured;
    QSize m_box;  // the thumbnails' box, when known at the open
    uint16_t m_depth = 0;
    uint32_t m_pages = 0;
    QImage m_first;
    QSize m_firstSize;  // the size of the whole first page, which m_first may hold reduced
    std::unique_ptr<QImageReader> m_reader;
    uint32_t m_next = 0;  // the page the reader reads next
};

} // namespace

void SetUpQtReaders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const uint64_t megabytes = (qzInputLimits().picturePixels * 4 + (1u << 20) - 1) >> 20;
        if (megabytes > uint64_t(QImageReader::allocationLimit()))
            QImageReader::setAllocationLimit(int(megabytes));
        // Bytes no reader knows make the readers ask every format plug-in in turn, which loads them all.
        QBuffer unknown;
        unknown.setData(QByteArray(64, '\0'));
        unknown.open(QIODevice::ReadOnly);
        QImageReader(&unknown).canRead();
    });
}

std::unique_ptr<CPictureDecoder> MakeQtImageLoader()
{
    return std::make_unique<QtImageLoader>();
}
