// Pictures through FreeImage: multi-page documents page by page, other files as one picture. FreeImage reads the
// header, the page count and the pixels through the one descriptor handed in, which the format's name follows. The size is
// learnt from the header before anything is decoded, so oversized pictures never are. What FreeImage and the
// libraries inside it say is kept for the answer, not written to standard error.
#include "FileBytes.h"
#include "PictureHeaders.h"
#include "PictureLoaders.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/PictureThumbnail.h"

#include <QFile>

#include <FreeImage.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

void DLL_CALLCONV FreeImageMessage(FREE_IMAGE_FORMAT, const char* text)
{
    NoteDecoderMessage(QString::fromLocal8Bit(text));
}

// libtiff's handlers, for its messages outside FreeImage's TIFF reading (its directory reading for EXIF blocks).
void TiffMessage(const char* module, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    const QString said = QString::fromLocal8Bit(text);
    NoteDecoderMessage(module ? QString::fromLocal8Bit(module) + QStringLiteral(": ") + said : said);
}

// Sets libtiff's handlers when FreeImage brought the library in; it is not linked here.
void CatchTiffMessages()
{
    using Handler = void (*)(const char*, const char*, va_list);
    using SetHandler = Handler (*)(Handler);
    for (const char* name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"})
        if (const auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, name)))
            set(TiffMessage);
}

// The formats whose files FreeImage reads as documents of several pages.
bool MultiPageFormat(FREE_IMAGE_FORMAT format)
{
    return format == FIF_TIFF || format == FIF_GIF || format == FIF_ICO;
}

using Bitmap = std::unique_ptr<FIBITMAP, decltype(&FreeImage_Unload)>;

Bitmap Owned(FIBITMAP* bitmap)
{
    return Bitmap(bitmap, FreeImage_Unload);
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

QSize SizeOf(FIBITMAP* bitmap)
{
    return QSize(int(FreeImage_GetWidth(bitmap)), int(FreeImage_GetHeight(bitmap)));
}

// Whether a decoded bitmap is within the limits and the size its header gave.
bool BitmapAllowed(FIBITMAP* bitmap, QSize header)
{
    return bitmap && PictureSizeAllowed(FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap))
           && WithinMeasuredSize(SizeOf(bitmap), header);
}

// Whether the file is of a kind FreeImage's reader of its format refuses, saying so in a message that would reach
// the log although DevIL reads the file: FreeImage reads SGI pictures of one byte a channel only.
bool RefusedKind(FREE_IMAGE_FORMAT format, CFileBytes& file)
{
    return format == FIF_SGI && file.Value<uint8_t>(3) != uint8_t(1);
}

// A bitmap of 8 bits a channel: 32 bits a pixel.
Bitmap Standard(FIBITMAP* bitmap)
{
    const Bitmap standard = Owned(FreeImage_GetImageType(bitmap) == FIT_BITMAP
                                      ? nullptr
                                      : FreeImage_ConvertToType(bitmap, FIT_BITMAP, TRUE));
    return Owned(FreeImage_ConvertTo32Bits(standard ? standard.get() : bitmap));
}

// The bitmap fitted into the box at 32 bits a pixel. Where FreeImage cannot scale the stored type, the bitmap is
// made standard first.
Bitmap Fitted(FIBITMAP* bitmap, QSize box)
{
    const QSize size = FitThumbnailSize(SizeOf(bitmap), box);
    if (size == SizeOf(bitmap))
        return Standard(bitmap);
    if (const Bitmap scaled = Owned(FreeImage_Rescale(bitmap, size.width(), size.height(), FILTER_BOX)))
        return Standard(scaled.get());
    const Bitmap standard = Standard(bitmap);
    return Owned(standard ? FreeImage_Rescale(standard.get(), size.width(), size.height(), FILTER_BOX) : nullptr);
}

// The pixels of a 32-bit FreeImage bitmap as ARGB32, top row first.
std::optional<QImage> ToImage(FIBITMAP* wide)
{
    const int width = int(FreeImage_GetWidth(wide));
    const int height = int(FreeImage_GetHeight(wide));
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        const BYTE* source = FreeImage_GetScanLine(wide, height - 1 - y);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, source += 4)
            line[x] = qRgba(source[FI_RGBA_RED], source[FI_RGBA_GREEN], source[FI_RGBA_BLUE], source[FI_RGBA_ALPHA]);
    }
    return image;
}

class FreeImageLoader : public CPictureDecoder
{
public:
    ~FreeImageLoader() override
    {
        if (m_document)
            FreeImage_CloseMultiBitmap(m_document, 0);
    }

    PictureOpen Measure(const SPictureFile& file, QSize* size) override
    {
        SetUpFreeImage();
        m_format = FreeImage_GetFIFFromFilename(QFile::encodeName(file.name).constData());
        if (m_format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(m_format) || !m_file.Open(file.descriptor, file.name)
            || RefusedKind(m_format, m_file))
            return PictureOpen::Unreadable;
        const std::optional<QSize> measured = PictureHeaderSize(m_format, m_file);
        if (!measured)
            return PictureOpen::Unreadable;
        m_measured = *size = *measured;
        return PictureSizeAllowed(size->width(), size->height()) ? PictureOpen::Opened : PictureOpen::TooLarge;
    }

    PictureOpen Decode() override
    {
        if (MultiPageFormat(m_format) && m_file.File().seek(0)) {
            m_document = FreeImage_OpenMultiBitmapFromHandle(m_format, &FileIo(), &m_file.File(), 0);
            if (m_document) {
                const int pages = FreeImage_GetPageCount(m_document);
                if (pages > 1) {
                    m_pages = uint32_t(pages);
                    return PictureOpen::Opened;
                }
                FreeImage_CloseMultiBitmap(m_document, 0);
                m_document = nullptr;
            }
        }
        if (!m_file.File().seek(0))
            return PictureOpen::Unreadable;
        m_single = Owned(FreeImage_LoadFromHandle(m_format, &FileIo(), &m_file.File(), 0));
        if (!m_single)
            return PictureOpen::Unreadable;
        if (!BitmapAllowed(m_single.get(), m_measured))
            return PictureOpen::TooLarge;
        m_pages = 1;
        return PictureOpen::Opened;
    }

    uint32_t PageCount() const override { return m_pages; }

    std::optional<QSize> PageSize(uint32_t page) override
    {
        if (m_single)
            return SizeOf(m_single.get());
        const std::optional<QSize> header = PageHeaderSize(page);
        if (!header)
            return std::nullopt;
        const LockedPage locked(m_document, int(page));
        if (!BitmapAllowed(locked.get(), *header))
            return std::nullopt;
        return SizeOf(locked.get());
    }

    std::optional<PicturePage> Page(uint32_t page, QSize box) override
    {
        if (m_single)
            return MakePage(m_single.get(), box);
        const std::optional<QSize> header = PageHeaderSize(page);
        if (!header)
            return std::nullopt;
        const LockedPage locked(m_document, int(page));
        if (!BitmapAllowed(locked.get(), *header))
            return std::nullopt;
        return MakePage(locked.get(), box);
    }

private:
    static std::optional<PicturePage> MakePage(FIBITMAP* bitmap, QSize box)
    {
        const Bitmap fitted = Fitted(bitmap, box);
        std::optional<QImage> image = fitted ? ToImage(fitted.get()) : std::nullopt;
        if (!image)
            return std::nullopt;
        return PicturePage{std::move(*image), uint16_t(FreeImage_GetBPP(bitmap)), SizeOf(bitmap)};
    }

    // The size of a page of the document read from its header only, where the format can; nothing when it is
    // beyond the limits. The other multi-page format (GIF) had every frame measured at the open.
    std::optional<QSize> PageHeaderSize(uint32_t page)
    {
        if (!FreeImage_FIFSupportsNoPixels(m_format))
            return m_measured;
        if (!m_file.File().seek(0))
            return std::nullopt;
        FIMULTIBITMAP* headers =
            FreeImage_OpenMultiBitmapFromHandle(m_format, &FileIo(), &m_file.File(), FIF_LOAD_NOPIXELS);
        if (!headers)
            return std::nullopt;
        std::optional<QSize> size;
        {
            const LockedPage locked(headers, int(page));
            if (locked.get() && PictureSizeAllowed(FreeImage_GetWidth(locked.get()), FreeImage_GetHeight(locked.get())))
                size = SizeOf(locked.get());
        }
        FreeImage_CloseMultiBitmap(headers, 0);
        return size;
    }

    CFileBytes m_file;
    FREE_IMAGE_FORMAT m_format = FIF_UNKNOWN;
    QSize m_measured;
    FIMULTIBITMAP* m_document = nullptr;
    Bitmap m_single = Owned(nullptr);
    uint32_t m_pages = 0;
};

} // namespace

void SetUpFreeImage()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(FreeImageMessage);
        CatchTiffMessages();
    });
}

std::unique_ptr<CPictureDecoder> MakeFreeImageLoader()
{
    return std::make_unique<FreeImageLoader>();
}
