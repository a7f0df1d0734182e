// What follows a call of the picture worker, decided in one place from how the call ended and from what the scanner
// knows itself of the picture.
#pragma once

#include <QByteArray>
#include <QString>

struct SPictureAnswer;
struct SPictureRequest;

// How a call of the picture worker ended.
enum class WorkerCallEnd
{
    Answered,              // a well-formed answer came
    Died,                  // the worker ended before it answered: a fault, an abort, a status of its own
    DiedOfProcessorLimit,  // the worker used up the processor time of the call, ended by its own limit or by ours
    Stalled,               // the worker read and computed too little for the stall time (StallDeadline.h)
    Flooded,               // the worker wrote more to its standard error than the scanner reads of a call
    Garbage,               // the bytes that came are not an answer to the request, or the worker did not take what
                           // it was sent
    Cancelled,             // the scan was cancelled while the call waited
};

// What happens next.
enum class WorkerFollowUp
{
    Keep,             // the worker stays and serves the next picture too
    ThisPictureOnly,  // the worker answers the further calls about this picture, then a new one serves the next
    Retry,            // the worker is ended and the call made again on a new worker
    Fail,             // the worker is ended and the picture fails, with a warning
    Abandon,          // the worker is ended and the picture fails without a word: the scan is cancelled
};

// end: how the call ended. servedOthers: whether the worker answered calls about other pictures before this one.
// readWell: of an answer, whether the scanner holds the picture as read well so far (ReadWellBySystemLibrary) and
// the worker did not say it may be hurt.
// - A worker serves the next picture only after a picture read well: any other may have left it hurt.
// - A worker that died, or answered with bytes that are not an answer, after serving other pictures may have done so
//   of harm an earlier picture did (a decoder that wrote out of bounds, or fails when its picture is released, or
//   a decoder taken over): the call is made once more on a new worker. A new worker has served no other picture, so
//   the call is not made a third time.
// - A worker that used up its processor time spent this picture's budget: the picture fails, and costs no second
//   budget. A stall (a worker that blocks or trickles) or a flood of its standard error fails the picture too, and
//   costs no second wait.
WorkerFollowUp FollowUpOfCall(WorkerCallEnd end, bool servedOthers, bool readWell);

// Whether a picture of the extension (in small letters) is asked of Qt's own readers alone first: GIF and BMP,
// whose Qt readers ReadWellBySystemLibrary holds as well tried.
bool ReadFirstByQt(const QString& extension);

// Whether the scanner, from what it knows itself, holds a call about a picture as read well by a widely used library
// of the system, well tried on hostile files: the file's name (which the loaders pick the format by) and its first
// bytes (start, at least 12) both name PNG (libpng), JPEG (libjpeg), TIFF (libtiff) or WebP (libwebp), read by
// the loader tried first (FreeImage for a request of any loader) and not by Qt's readers, or GIF or BMP read by
// Qt's own readers, asked alone; and the call succeeded. Once a loader failed on a picture, another format's decoder
// may have tried it. What the worker says of itself (hurt) can only add caution, and is not asked here.
bool ReadWellBySystemLibrary(const SPictureRequest& request, const SPictureAnswer& answer, const QByteArray& start);
