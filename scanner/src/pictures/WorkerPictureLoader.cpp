#include "WorkerPictureLoader.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/PictureWorker.h"
#include "qzshared/ErrorMessage.h"

#include <QFile>

PictureOpen CWorkerPictureLoader::Open(const QString& path)
{
    m_picture = m_worker.NewPicture();
    m_path = QFile::encodeName(path);
    // Reading a header takes little processor time whatever the picture; decoding it may take as much as its size
    // says.
    m_milliseconds = PictureMilliseconds(0, 0);
    const std::optional<SPictureAnswer> measured = Call(PictureCall::Measure, 0, QSize());
    if (!measured)
        return PictureOpen::Failed;
    if (measured->status != uint32_t(PictureOpen::Opened))
        return PictureOpen(measured->status);
    m_milliseconds = PictureMilliseconds(measured->fileBytes, measured->decodePixels);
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
    request.milliseconds = m_milliseconds;
    request.path = m_path;
    std::optional<SPictureAnswer> answer = m_worker.Call(request);
    if (answer && !answer->note.isEmpty() && !m_noted) {
        m_noted = true;
        LogDecoderNote(answer->note);
    }
    return answer;
}

void CWorkerPictureLoader::LogDecoderNote(const QString& note) const
{
    CErrorMessage message;
    message.type = QZ_MSG_WARNING;
    message.flags = QZ_MSG_TO_LOG;
    message.SetText(QStringLiteral("The picture decoder on '%1': %2").arg(QFile::decodeName(m_path), note));
    SendErrorMessage(&message);
}
