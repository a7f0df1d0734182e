// Pictures through Qt's image readers. The size is read from the header first; the readers' allocation
// limit is raised once to the largest picture allowed, so only the limits on hostile input decide.
#include "PictureLoaders.h"

#include "qzcatalog/InputLimits.h"

#include <QImageReader>

#include <mutex>

namespace {

void SetUpQtReaders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const uint64_t megabytes = (qzInputLimits().picturePixels * 4 + (1u << 20) - 1) >> 20;
        if (megabytes > uint64_t(QImageReader::allocationLimit()))
            QImageReader::setAllocationLimit(int(megabytes));
    });
}

class QtImageLoader : public CPictureLoader
{
public:
    PictureOpen Open(const QString& path) override
    {
        SetUpQtReaders();
        m_path = path;
        QImageReader reader(path);
        if (!reader.canRead())
            return PictureOpen::Unreadable;
        const int count = reader.imageCount();
        m_pages = count > 0 ? uint32_t(count) : 1;
        const QSize size = reader.size();
        if (size.isValid())
            return PictureSizeAllowed(size.width(), size.height()) ? PictureOpen::Opened : PictureOpen::TooLarge;
        return Page(0, QSize()) ? PictureOpen::Opened : PictureOpen::Unreadable;
    }

    uint32_t PageCount() const override { return m_pages; }

    std::optional<QSize> PageSize(uint32_t page) override
    {
        QImageReader reader(m_path);
        if (page > 0 && !reader.jumpToImage(int(page)))
            return std::nullopt;
        const QSize size = reader.size();
        if (size.isValid())
            return size;
        const std::optional<PicturePage> decoded = Page(page, QSize());
        return decoded ? std::optional<QSize>(decoded->image.size()) : std::nullopt;
    }

    std::optional<PicturePage> Page(uint32_t page, QSize) override
    {
        QImageReader reader(m_path);
        if (page > 0 && !reader.jumpToImage(int(page)))
            return std::nullopt;
        const QSize size = reader.size();
        if (size.isValid() && !PictureSizeAllowed(size.width(), size.height()))
            return std::nullopt;
        const QImage image = reader.read();
        if (image.isNull() || !PictureSizeAllowed(image.width(), image.height()))
            return std::nullopt;
        return PicturePage{image.convertToFormat(QImage::Format_ARGB32), uint16_t(image.bitPlaneCount()), image.size()};
    }

private:
    QString m_path;
    uint32_t m_pages = 0;
};

} // namespace

std::unique_ptr<CPictureLoader> MakeQtImageLoader()
{
    return std::make_unique<QtImageLoader>();
}
