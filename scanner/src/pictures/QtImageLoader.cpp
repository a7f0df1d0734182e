// Pictures through Qt's image readers: the picture worker's last loader, and the scanner's own when no worker can
// be started. The size is read from the header first; the readers' allocation limit is raised once to the
// largest picture allowed, so only the limits on hostile input decide.
#include "FileBytes.h"
#include "PictureLoaders.h"

#include "qzcatalog/InputLimits.h"

#include <QBuffer>
#include <QImageReader>

#include <mutex>

namespace {

// The size the reader's header gives, turned as the reader turns the picture it reads; invalid when unknown.
QSize HeaderSize(QImageReader& reader)
{
    const QSize size = reader.size();
    const bool turned = reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90);
    return turned ? size.transposed() : size;
}

bool SizeAllowed(QSize size)
{
    return PictureSizeAllowed(size.width(), size.height());
}

class QtImageLoader : public CPictureDecoder
{
public:
    PictureOpen Measure(const SPictureFile& file, QSize* size) override
    {
        SetUpQtReaders();
        if (!m_file.Open(file.descriptor, file.name))
            return PictureOpen::Unreadable;
        QImageReader reader(&m_file.File());
        if (!reader.canRead())
            return PictureOpen::Unreadable;
        // Formats that keep every pixel in a bit or more of the file.
        m_bitPerPixel = QByteArrayList{"pbm", "pgm", "ppm", "xbm", "wbmp"}.contains(reader.format());
        const int count = reader.imageCount();
        m_pages = count > 0 ? uint32_t(count) : 1;
        m_measured = HeaderSize(reader);
        if (!m_measured.isValid())
            return PictureOpen::Unreadable;
        *size = m_measured;
        return SizeAllowed(m_measured) ? PictureOpen::Opened : PictureOpen::TooLarge;
    }

    PictureOpen Decode() override
    {
        std::optional<QImage> first = Read(0);
        if (!first)
            return PictureOpen::Unreadable;
        m_first = std::move(*first);
        return PictureOpen::Opened;
    }

    uint64_t FileBytes() const override { return m_file.Size(); }
    uint64_t DecodePixels() const override { return DecodingPixels(m_measured, m_file.Size(), m_bitPerPixel); }
    bool KnownToOverrun() const override { return false; }

    uint32_t PageCount() const override { return m_pages; }

    std::optional<QSize> PageSize(uint32_t page) override
    {
        if (page == 0)
            return m_first.size();
        QImageReader reader;
        if (!ReaderAt(page, &reader))
            return std::nullopt;
        const QSize size = HeaderSize(reader);
        if (size.isValid())
            return size;
        const std::optional<QImage> image = Read(page);
        return image ? std::optional<QSize>(image->size()) : std::nullopt;
    }

    std::optional<PicturePage> Page(uint32_t page, QSize) override
    {
        const std::optional<QImage> image = page == 0 ? std::optional<QImage>(m_first) : Read(page);
        if (!image)
            return std::nullopt;
        return PicturePage{image->convertToFormat(QImage::Format_ARGB32), uint16_t(image->bitPlaneCount()),
                           image->size()};
    }

private:
    // A reader of the file at the page; false when the file or the page cannot be reached.
    bool ReaderAt(uint32_t page, QImageReader* reader)
    {
        if (!m_file.File().seek(0))
            return false;
        reader->setDevice(&m_file.File());
        return page == 0 || reader->jumpToImage(int(page));
    }

    // The page read whole: nothing when it cannot be read, or its header or the picture read is larger than the
    // limits or than the size the header gave.
    std::optional<QImage> Read(uint32_t page)
    {
        QImageReader reader;
        if (!ReaderAt(page, &reader))
            return std::nullopt;
        const QSize header = page == 0 ? m_measured : HeaderSize(reader);
        if (header.isValid() && !SizeAllowed(header))
            return std::nullopt;
        QImage image = reader.read();
        if (image.isNull() || !SizeAllowed(image.size())
            || (header.isValid() && !WithinMeasuredSize(image.size(), header)))
            return std::nullopt;
        return image;
    }

    CFileBytes m_file;
    QSize m_measured;
    bool m_bitPerPixel = false;
    uint32_t m_pages = 0;
    QImage m_first;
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
