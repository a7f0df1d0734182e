#include "WorkerPictureLoader.h"

#include "qzcatalog/PictureWorker.h"

#include <QFile>

PictureOpen CWorkerPictureLoader::Open(const QString& path)
{
    if (!m_worker.Available())
        return PictureOpen::Unreadable;
    m_picture = m_worker.NewPicture();
    m_path = QFile::encodeName(path);
    const std::optional<SPictureAnswer> answer = Call(PictureCall::Open, 0, QSize());
    if (!answer)
        return PictureOpen::Failed;
    if (answer->status != uint32_t(PictureOpen::Opened))
        return PictureOpen(answer->status);
    m_loader = answer->loader;
    m_pages = answer->pages;
    return PictureOpen::Opened;
}

std::optional<QSize> CWorkerPictureLoader::PageSize(uint32_t page)
{
    const std::optional<SPictureAnswer> answer = Call(PictureCall::PageSize, page, QSize());
    if (!answer || answer->status != kPictureDone)
        return std::nullopt;
    return answer->size;
}

std::optional<PicturePage> CWorkerPictureLoader::Page(uint32_t page, QSize box)
{
    if (box.width() <= 0 || box.height() <= 0 || box.width() > kMaxWorkerBoxSide || box.height() > kMaxWorkerBoxSide)
        return std::nullopt;
    std::optional<SPictureAnswer> answer = Call(PictureCall::Page, page, box);
    if (!answer || answer->status != kPictureDone)
        return std::nullopt;
    return PicturePage{std::move(answer->fitted), answer->depth, answer->size};
}

std::optional<SPictureAnswer> CWorkerPictureLoader::Call(PictureCall call, uint32_t page, QSize box)
{
    SPictureRequest request;
    request.call = call;
    request.picture = m_picture;
    request.loader = m_loader;
    request.page = page;
    request.box = box;
    request.path = m_path;
    return m_worker.Call(request);
}
