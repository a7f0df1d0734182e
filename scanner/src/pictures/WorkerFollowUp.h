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
    Stalled,               // the worker read and computed too little for the stall time over the picture's calls
                           // (StallDeadline.h)
    Late,                  // the answer did not follow its length within the time an answer takes to arrive
    OverTime,              // the picture's calls were waited for longer than its processor time and one stall time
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
//   budget. A stall (a worker that blocks, trickles or keeps each answer back just under the stall time), a wait
//   longer than the picture's processor time and one stall time (a worker that computes a little and waits the
//   rest), an answer late after its length, or a flood of its standard error fails the picture too, and costs no
//   second wait.
WorkerFollowUp FollowUpOfCall(WorkerCallEnd end, bool servedOthers, bool readWell);

// Whether the scanner, from what it knows itself, holds a call about a picture as read well by a reader whose every
// line that touches the file's bytes is well kept and fuzzed: the request named the one Qt reader of a format of
// SystemFormats.h, the file's name and its first bytes (start, as the scanner read them) both name that format, and
// the call succeeded. Which loader the answer names is the worker's word, and is not asked; what the worker says
// of itself (hurt) can only add caution, and is not asked here either.
bool ReadWellBySystemLibrary(const SPictureRequest& request, const SPictureAnswer& answer, const QByteArray& start);
