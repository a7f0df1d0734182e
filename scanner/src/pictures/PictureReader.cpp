#include "qzcatalog/PictureReader.h"

#include "PictureLoaders.h"
#include "SystemFormats.h"
#include "WorkerPictureLoader.h"

#include "qzcatalog/PictureThumbnail.h"
#include "qzcatalog/PictureWorker.h"
#include "qzshared/QzStatus.h"

#include <QFile>

namespace {

// Opens the file with one loader (kAnyWorkerLoader: the chain of CWorkerPictureLoader) in the worker. Only
// where no worker can run at all on this system are pictures read here, for a request of Qt's readers or of any
// loader, and only those of a format of SystemFormats.h, each by that format's Qt reader alone; no file the worker
// refused or failed on is read in this process. *number receives the loader that read it. box: the thumbnails' box.
PictureOpen TryLoader(int loader, const QString& path, QSize box, CPictureWorker& worker,
                      std::unique_ptr<CPictureLoader>* opened, int* number)
{
    *number = loader;
    if (loader != kAnyWorkerLoader && loader != kPictureLoaderFreeImage && loader != kPictureLoaderDevIL
        && loader != kPictureLoaderQt)
        return PictureOpen::Unreadable;
    if (!worker.Available()) {
        const QByteArray file = QFile::encodeName(path);
        const uint64_t picture = worker.NewPicture(file);
        const QByteArray reader = SystemFormatReader(worker.SystemFormat(picture, file));
        const bool refused = worker.Refused(picture, file);
        worker.EndPicture(picture);
        if (refused)
            return PictureOpen::Failed;
        if ((loader != kAnyWorkerLoader && loader != kPictureLoaderQt) || reader.isEmpty())
            return PictureOpen::Unreadable;
        *number = kPictureLoaderQt;
        std::unique_ptr<CPictureDecoder> qt = MakeQtImageLoader();
        const PictureOpen result = qt->OpenAs(path, reader, box);
        *opened = std::move(qt);
        return result;
    }
    auto remote = std::make_unique<CWorkerPictureLoader>(worker, loader, box);
    const PictureOpen result = remote->Open(path);
    *number = remote->Loader();
    *opened = std::move(remote);
    return result;
}

} // namespace

CPictureReader::CPictureReader(int loaderNumber, std::unique_ptr<CPictureLoader> loader)
    : m_loaderNumber(loaderNumber), m_loader(std::move(loader))
{
}

CPictureReader::~CPictureReader() = default;

int32_t CPictureReader::OpenWith(int loaderNumber, const QString& path, CPictureWorker& worker,
                                 std::unique_ptr<CPictureReader>* reader, QSize box)
{
    if (!reader)
        return QZ_E_INVALIDARG;
    std::unique_ptr<CPictureLoader> loader;
    int number = loaderNumber;
    if (TryLoader(loaderNumber, path, box, worker, &loader, &number) != PictureOpen::Opened)
        return QZ_E_FAIL;
    reader->reset(new CPictureReader(number, std::move(loader)));
    return QZ_S_OK;
}

int32_t CPictureReader::Open(const QString& path, CPictureWorker& worker, std::unique_ptr<CPictureReader>* reader,
                             QSize box)
{
    if (!reader)
        return QZ_E_FAIL;
    return OpenWith(kAnyWorkerLoader, path, worker, reader, box);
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
    const std::optional<PicturePage> page = m_loader->Page(index, box);
    if (!page)
        return QZ_E_FAIL;
    *thumbnail = MakeThumbnailDib(FitPicture(page->image, box), page->originalSize, page->originalDepth);
    return *thumbnail ? QZ_S_OK : QZ_E_FAIL;
}
