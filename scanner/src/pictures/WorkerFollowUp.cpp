/*
 * Decides what follows a picture worker's call, and whether the scanner counts a Qt reader's
 * successful call as reading the picture well.
 */
#include "WorkerFollowUp.h"

#include "PictureWorkerProtocol.h"
#include "SystemFormats.h"

#include "qzcatalog/PictureReader.h"

#include <QFile>

WorkerFollowUp FollowUpOfCall(WorkerCallEnd end, bool servedOthers, bool readWell)
{
    switch (end) {
    case WorkerCallEnd::Answered:
        return readWell ? WorkerFollowUp::Keep : WorkerFollowUp::ThisPictureOnly;
    case WorkerCallEnd::Died:
    case WorkerCallEnd::Garbage:
        // Died and Garbage are retried only on a worker that served other pictures, so the retry
        // on a fresh worker fails instead.
        return servedOthers ? WorkerFollowUp::Retry : WorkerFollowUp::Fail;
    case WorkerCallEnd::Cancelled:
        return WorkerFollowUp::Abandon;
    case WorkerCallEnd::DiedOfProcessorLimit:
    case WorkerCallEnd::Stalled:
    case WorkerCallEnd::Late:
    case WorkerCallEnd::OverTime:
    case WorkerCallEnd::Flooded:
        break;
    }
    // Also reached by a value outside the enumerators.
    return WorkerFollowUp::Fail;
}

// The format is checked again from the path and start bytes, so a request naming a format the file
// doesn't match is not read well.
bool ReadWellBySystemLibrary(const SPictureRequest& request, const SPictureAnswer& answer, const QByteArray& start)
{
    // kPictureDone is PictureOpen::Opened too.
    return request.format != kNoSystemFormat && request.loader == kPictureLoaderQt && answer.status == kPictureDone
           && SystemFormatOf(QFile::decodeName(request.path), start) == request.format;
}
