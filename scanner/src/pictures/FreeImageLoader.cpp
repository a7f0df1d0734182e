// Pictures through FreeImage: multi-page documents page by page, other files as one picture. The size is learnt
// from the header before anything is decoded, so oversized pictures never are.
#include "PictureHeaders.h"
#include "PictureLoaders.h"

#include "qzcatalog/InputLimits.h"

#include <QFile>

#include <FreeImage.h>

#include <mutex>

namespace {

void SetUpFreeImage()
{
    static std::once_flag once;
    std::call_once(once, [] { FreeImage_Initialise(FALSE); });
}

// A locked page of a multi-page document, unlocked when it goes.
class LockedPage
{
public:
    LockedPage(FIMULTIBITMAP* document, int page) : m_document(document), m_bitmap(FreeImage_LockPage(document, page)) {}
    ~LockedPage()
    {
        if (m_bitmap)
            FreeImage_UnlockPage(m_document, m_bitmap, FALSE);
    }
    LockedPage(const LockedPage&) = delete;
    LockedPage& operator=(const LockedPage&) = delete;
    FIBITMAP* get() const { return m_bitmap; }

private:
    FIMULTIBITMAP* m_document;
    FIBITMAP* m_bitmap;
};

bool BitmapSizeAllowed(FIBITMAP* bitmap)
{
    return bitmap && PictureSizeAllowed(FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap));
}

// The pixels of any FreeImage bitmap as ARGB32, top row first.
std::optional<QImage> ToImage(FIBITMAP* bitmap)
{
    FIBITMAP* standard = FreeImage_GetImageType(bitmap) == FIT_BITMAP ? nullptr
                                                                       : FreeImage_ConvertToType(bitmap, FIT_BITMAP, TRUE);
    FIBITMAP* wide = FreeImage_ConvertTo32Bits(standard ? standard : bitmap);
    if (standard)
        FreeImage_Unload(standard);
    if (!wide)
        return std::nullopt;
    const int width = int(FreeImage_GetWidth(wide));
    const int height = int(FreeImage_GetHeight(wide));
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) {
        FreeImage_Unload(wide);
        return std::nullopt;
    }
    for (int y = 0; y < height; ++y) {
        const BYTE* source = FreeImage_GetScanLine(wide, height - 1 - y);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, source += 4)
            line[x] = qRgba(source[FI_RGBA_RED], source[FI_RGBA_GREEN], source[FI_RGBA_BLUE], source[FI_RGBA_ALPHA]);
    }
    FreeImage_Unload(wide);
    return image;
}

class FreeImageLoader : public CPictureLoader
{
public:
    ~FreeImageLoader() override
    {
        if (m_single)
            FreeImage_Unload(m_single);
        if (m_document)
            FreeImage_CloseMultiBitmap(m_document, 0);
    }

    PictureOpen Open(const QString& path) override
    {
        SetUpFreeImage();
        m_name = QFile::encodeName(path);
        m_format = FreeImage_GetFIFFromFilename(m_name.constData());
        if (m_format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(m_format))
            return PictureOpen::Unreadable;
        const std::optional<QSize> size = PictureHeaderSize(m_format, path);
        if (!size)
            return PictureOpen::Unreadable;
        if (!PictureSizeAllowed(size->width(), size->height()))
            return PictureOpen::TooLarge;
        m_document = FreeImage_OpenMultiBitmap(m_format, m_name.constData(), FALSE, TRUE, FALSE, 0);
        if (m_document) {
            const int pages = FreeImage_GetPageCount(m_document);
            if (pages > 1) {
                m_pages = uint32_t(pages);
                return PictureOpen::Opened;
            }
            FreeImage_CloseMultiBitmap(m_document, 0);
            m_document = nullptr;
        }
        m_single = FreeImage_Load(m_format, m_name.constData(), 0);
        if (!m_single)
            return PictureOpen::Unreadable;
        if (!BitmapSizeAllowed(m_single))
            return PictureOpen::TooLarge;
        m_pages = 1;
        return PictureOpen::Opened;
    }

    uint32_t PageCount() const override { return m_pages; }

    std::optional<QSize> PageSize(uint32_t page) override
    {
        if (m_single)
            return QSize(int(FreeImage_GetWidth(m_single)), int(FreeImage_GetHeight(m_single)));
        if (!HeaderAllowsDecoding(page))
            return std::nullopt;
        const LockedPage locked(m_document, int(page));
        if (!locked.get())
            return std::nullopt;
        return QSize(int(FreeImage_GetWidth(locked.get())), int(FreeImage_GetHeight(locked.get())));
    }

    std::optional<PicturePage> Page(uint32_t page, QSize) override
    {
        if (m_single)
            return MakePage(m_single);
        if (!HeaderAllowsDecoding(page))
            return std::nullopt;
        const LockedPage locked(m_document, int(page));
        if (!BitmapSizeAllowed(locked.get()))
            return std::nullopt;
        return MakePage(locked.get());
    }

private:
    static std::optional<PicturePage> MakePage(FIBITMAP* bitmap)
    {
        std::optional<QImage> image = ToImage(bitmap);
        if (!image)
            return std::nullopt;
        const QSize size = image->size();
        return PicturePage{std::move(*image), uint16_t(FreeImage_GetBPP(bitmap)), size};
    }

    // Reads only the header of a page of the document, where the format can, and checks its size. The other
    // multi-page format (GIF) had every frame measured at the open.
    bool HeaderAllowsDecoding(uint32_t page) const
    {
        if (!FreeImage_FIFSupportsNoPixels(m_format))
            return true;
        FIMULTIBITMAP* headers = FreeImage_OpenMultiBitmap(m_format, m_name.constData(), FALSE, TRUE, FALSE,
                                                           FIF_LOAD_NOPIXELS);
        if (!headers)
            return false;
        bool allowed = false;
        {
            const LockedPage locked(headers, int(page));
            allowed = BitmapSizeAllowed(locked.get());
        }
        FreeImage_CloseMultiBitmap(headers, 0);
        return allowed;
    }

    QByteArray m_name;
    FREE_IMAGE_FORMAT m_format = FIF_UNKNOWN;
    FIMULTIBITMAP* m_document = nullptr;
    FIBITMAP* m_single = nullptr;
    uint32_t m_pages = 0;
};

} // namespace

std::unique_ptr<CPictureLoader> MakeFreeImageLoader()
{
    return std::make_unique<FreeImageLoader>();
}
