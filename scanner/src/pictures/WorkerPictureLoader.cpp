#include "WorkerPictureLoader.h"

#include "SystemFormats.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/PictureReader.h"
#include "qzcatalog/PictureWorker.h"
#include "qzshared/ErrorMessage.h"

#include <QFile>

#include <utility>
#include <vector>

namespace {

// Between the words of two decoders, as between the failure and what the decoders said.
const QString kWordsSeparator = QStringLiteral("; ");

// A loader asked, with the format whose Qt reader alone it reads with (kNoSystemFormat: the loader picks).
struct SReader
{
    int loader;
    uint32_t format;
};

// The readers asked in turn for a picture the scanner asked of the loader. A picture whose name and first bytes
// name a format of SystemFormats.h is asked of that format's Qt reader alone first, so that the worker serves on
// after one it read; FreeImage's and DevIL's readers are asked only when it cannot read the picture, on a worker
// that then serves it alone.
std::vector<SReader> ReadersInTurn(int loader, uint32_t format)
{
    if (format == kNoSystemFormat || (loader != kAnyWorkerLoader && loader != kPictureLoaderQt))
        return {{loader, kNoSystemFormat}};
    if (loader == kPictureLoaderQt)
        return {{kPictureLoaderQt, format}};
    return {{kPictureLoaderQt, format}, {kPictureLoaderFreeImage, kNoSystemFormat}, {kPictureLoaderDevIL, kNoSystemFormat}};
}

} // namespace

PictureOpen CWorkerPictureLoader::Open(const QString& path)
{
    m_path = QFile::encodeName(path);
    m_picture = m_worker.NewPicture(m_path);
    if (m_worker.Refused(m_picture, m_path))
        return PictureOpen::Failed;
    PictureOpen result = PictureOpen::Unreadable;
    for (const SReader& reader : ReadersInTurn(m_loader, m_worker.SystemFormat(m_picture, m_path))) {
        result = OpenWith(reader.loader, reader.format);
        if (result != PictureOpen::Unreadable)
            break;
    }
    // A failure of the worker was told when it happened.
    return result == PictureOpen::Opened || result == PictureOpen::Failed ? result : Failed(result);
}

PictureOpen CWorkerPictureLoader::OpenWith(int loader, uint32_t format)
{
    m_loader = loader;
    m_format = format;
    // Reading a header takes little processor time whatever the picture; decoding it may take as much as the file's
    // size and the picture's, as the scanner measured them itself, say, with every call about the picture together.
    m_milliseconds = PictureMilliseconds(0, 0);
    const std::optional<SPictureAnswer> measured = Call(PictureCall::Measure, 0, QSize());
    if (!measured)
        return PictureOpen::Failed;
    if (measured->status != uint32_t(PictureOpen::Opened))
        return PictureOpen(measured->status);
    const SPictureMeasure measure = m_worker.Measure(m_picture, m_path);
    m_milliseconds = PictureMilliseconds(measure.bytes, measure.pixels);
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
    if (!answer || answer->status != kPictureDone) {
        Failed(PictureOpen::Unreadable);
        return std::nullopt;
    }
    return answer->size;
}

std::optional<PicturePage> CWorkerPictureLoader::Page(uint32_t page, QSize box)
{
    if (!WorkerBoxAllowed(box))
        return std::nullopt;
    std::optional<SPictureAnswer> answer = Call(PictureCall::Page, page, box);
    if (!answer || answer->status != kPictureDone) {
        Failed(PictureOpen::Unreadable);
        return std::nullopt;
    }
    return PicturePage{std::move(answer->fitted), answer->depth, answer->size};
}

std::optional<SPictureAnswer> CWorkerPictureLoader::Call(PictureCall call, uint32_t page, QSize box)
{
    SPictureRequest request;
    request.call = call;
    request.picture = m_picture;
    request.loader = m_loader;
    request.format = m_format;
    request.page = page;
    // A page is fitted into its box; any other call may open the picture, whose thumbnails go into the reader's.
    request.box = call == PictureCall::Page ? box : m_box;
    request.milliseconds = m_milliseconds;
    request.path = m_path;
    std::optional<SPictureAnswer> answer = m_worker.Call(request, &m_notes);
    if (!answer && !m_notes.failure.isEmpty() && !std::exchange(m_warned, true)) {
        const QStringList why = QStringList{m_notes.failure} + m_notes.words;
        SendErrorMessage(QStringLiteral("The picture decoder failed on '%1': %2")
                             .arg(QFile::decodeName(m_path), why.join(kWordsSeparator)),
                         QZ_MSG_WARNING, 0, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG);
    }
    return answer;
}

PictureOpen CWorkerPictureLoader::Failed(PictureOpen result)
{
    if (std::exchange(m_warned, true))
        return result;
    // The reason for the failure the walk reports next, where the user reads that failure: what the decoders
    // said, or, where none said anything, that none of them took the file for a picture.
    CErrorMessage message;
    message.type = QZ_MSG_WARNING;
    message.flags = QZ_MSG_TO_LIST | QZ_MSG_TO_LOG;
    message.SetText(m_notes.words.isEmpty()
                        ? QStringLiteral("The picture decoders on '%1': none of them can read it as a picture.")
                              .arg(QFile::decodeName(m_path))
                        : QStringLiteral("The picture decoder on '%1': %2")
                              .arg(QFile::decodeName(m_path), m_notes.words.join(kWordsSeparator)));
    SendErrorMessage(&message);
    return result;
}
