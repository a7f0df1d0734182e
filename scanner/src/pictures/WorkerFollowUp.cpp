#include "WorkerFollowUp.h"

#include "PictureWorkerProtocol.h"

#include "qzcatalog/PictureReader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

// A format a widely used library of the system decodes with a reader well tried on hostile files: the extensions
// the loaders know it by, the bytes its files begin with ('?' for any byte), and whether that reader is Qt's own
// (GIF and BMP, which the scanner asks of Qt's readers alone first) or the one a loader links (libpng, libjpeg,
// libtiff, libwebp).
struct SSystemFormat
{
    QStringList extensions;
    QList<QByteArray> signatures;
    bool byQt;
};

const SSystemFormat kSystemFormats[] = {
    {{QStringLiteral("png")}, {QByteArray("\x89PNG\r\n\x1A\n", 8)}, false},
    {{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("jif")},
     {QByteArray("\xFF\xD8\xFF", 3)},
     false},
    {{QStringLiteral("tif"), QStringLiteral("tiff")},
     {QByteArray("II*\0", 4), QByteArray("MM\0*", 4), QByteArray("II+\0", 4), QByteArray("MM\0+", 4)},
     false},
    {{QStringLiteral("webp")}, {QByteArray("RIFF????WEBP")}, false},
    {{QStringLiteral("gif")}, {QByteArray("GIF87a"), QByteArray("GIF89a")}, true},
    {{QStringLiteral("bmp"), QStringLiteral("dib")}, {QByteArray("BM")}, true},
};

bool Begins(const QByteArray& start, const QByteArray& signature)
{
    if (start.size() < signature.size())
        return false;
    for (qsizetype i = 0; i < signature.size(); ++i)
        if (signature[i] != '?' && signature[i] != start[i])
            return false;
    return true;
}

} // namespace

WorkerFollowUp FollowUpOfCall(WorkerCallEnd end, bool servedOthers, bool readWell)
{
    switch (end) {
    case WorkerCallEnd::Answered:
        return readWell ? WorkerFollowUp::Keep : WorkerFollowUp::ThisPictureOnly;
    case WorkerCallEnd::Died:
    case WorkerCallEnd::Garbage:
        return servedOthers ? WorkerFollowUp::Retry : WorkerFollowUp::Fail;
    case WorkerCallEnd::Cancelled:
        return WorkerFollowUp::Abandon;
    case WorkerCallEnd::DiedOfProcessorLimit:
    case WorkerCallEnd::Stalled:
    case WorkerCallEnd::Flooded:
        break;
    }
    return WorkerFollowUp::Fail;
}

bool ReadFirstByQt(const QString& extension)
{
    return std::any_of(std::begin(kSystemFormats), std::end(kSystemFormats),
                       [&](const SSystemFormat& format) { return format.byQt && format.extensions.contains(extension); });
}

bool ReadWellBySystemLibrary(const SPictureRequest& request, const SPictureAnswer& answer, const QByteArray& start)
{
    // Measure and Open name the loader that read the picture; the later calls go to the loader that opened it.
    const bool opens = request.call == PictureCall::Measure || request.call == PictureCall::Open;
    const int firstLoader = request.loader == kAnyWorkerLoader ? kPictureLoaderFreeImage : request.loader;
    const int loader = opens ? answer.loader : request.loader;
    // kPictureDone is PictureOpen::Opened too.
    if (answer.status != kPictureDone || loader != firstLoader)
        return false;
    const QString extension = QFileInfo(QFile::decodeName(request.path)).suffix().toLower();
    return std::any_of(std::begin(kSystemFormats), std::end(kSystemFormats), [&](const SSystemFormat& format) {
        return format.extensions.contains(extension) && (loader == kPictureLoaderQt) == format.byQt
               && std::any_of(format.signatures.begin(), format.signatures.end(),
                              [&](const QByteArray& signature) { return Begins(start, signature); });
    });
}
