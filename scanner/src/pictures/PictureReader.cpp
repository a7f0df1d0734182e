#include "qzcatalog/PictureReader.h"

#include "PictureLoaders.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/PictureThumbnail.h"
#include "qzshared/QzStatus.h"

bool PictureSizeAllowed(int64_t width, int64_t height)
{
    const QzInputLimits& limits = qzInputLimits();
    return width > 0 && height > 0 && width <= limits.pictureSide && height <= limits.pictureSide
           && uint64_t(width) * uint64_t(height) <= limits.picturePixels;
}

namespace {

std::unique_ptr<CPictureLoader> MakeLoader(int number)
{
    switch (number) {
    case kPictureLoaderFreeImage:
        return MakeFreeImageLoader();
    case kPictureLoaderDevIL:
        return MakeDevilLoader();
    case kPictureLoaderQt:
        return MakeQtImageLoader();
    default:
        return nullptr;
    }
}

// Opens the file with one loader.
PictureOpen TryLoader(int number, const QString& path, std::unique_ptr<CPictureLoader>* loader)
{
    *loader = MakeLoader(number);
    return *loader ? (*loader)->Open(path) : PictureOpen::Unreadable;
}

} // namespace

CPictureReader::CPictureReader(int loaderNumber, std::unique_ptr<CPictureLoader> loader)
    : m_loaderNumber(loaderNumber), m_loader(std::move(loader))
{
}

CPictureReader::~CPictureReader() = default;

int32_t CPictureReader::OpenWith(int loaderNumber, const QString& path, std::unique_ptr<CPictureReader>* reader)
{
    if (!reader)
        return QZ_E_INVALIDARG;
    std::unique_ptr<CPictureLoader> loader;
    if (TryLoader(loaderNumber, path, &loader) != PictureOpen::Opened)
        return QZ_E_FAIL;
    reader->reset(new CPictureReader(loaderNumber, std::move(loader)));
    return QZ_S_OK;
}

int32_t CPictureReader::Open(const QString& path, std::unique_ptr<CPictureReader>* reader)
{
    if (!reader)
        return QZ_E_FAIL;
    for (const int number : {kPictureLoaderFreeImage, kPictureLoaderDevIL, kPictureLoaderQt}) {
        std::unique_ptr<CPictureLoader> loader;
        const PictureOpen result = TryLoader(number, path, &loader);
        if (result == PictureOpen::Opened) {
            reader->reset(new CPictureReader(number, std::move(loader)));
            return QZ_S_OK;
        }
        // The loader knew the format and refused the size: the next one would decode the whole picture first.
        if (result == PictureOpen::TooLarge)
            break;
    }
    return QZ_E_FAIL;
}

uint32_t CPictureReader::GetImageCount() const
{
    return m_loader->PageCount();
}

int32_t CPictureReader::GetImageInfo(uint32_t index, ParserImageInfo* info)
{
    if (!info || index >= GetImageCount())
        return QZ_E_INVALIDARG;
    const std::optional<QSize> size = m_loader->PageSize(index);
    if (!size)
        return QZ_E_FAIL;
    *info = ParserImageInfo{kImageKindPicture, uint32_t(size->width()), uint32_t(size->height()), 0};
    return QZ_S_OK;
}

int32_t CPictureReader::GetImageThumbnail(uint32_t index, QSize box, std::unique_ptr<CDib>* thumbnail)
{
    if (!thumbnail || index >= GetImageCount())
        return QZ_E_INVALIDARG;
    const std::optional<PicturePage> page = m_loader->Page(index);
    if (!page)
        return QZ_E_FAIL;
    *thumbnail = MakePictureThumbnail(page->image, page->originalDepth, box);
    return *thumbnail ? QZ_S_OK : QZ_E_FAIL;
}
