// What follows a call of the picture worker, decided in one place from how the call ended.
#pragma once

// How a call of the picture worker ended.
enum class WorkerCallEnd
{
    Answered,              // a well-formed answer came
    Died,                  // the worker ended before it answered: a fault, an abort, a status of its own
    DiedOfProcessorLimit,  // the worker used up the processor time of the call, ended by its own limit or by ours
    Stalled,               // the worker neither read nor computed for the stall time
    Garbage,               // the bytes that came are not an answer to the request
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
// readWell: of an answer, whether it says the picture is of a format that a widely used system library decodes
// and was decoded without error so far (see CPictureServer).
// - A worker serves the next picture only after a picture read well: any other may have left it hurt.
// - A worker that died after serving other pictures may have died of harm an earlier picture did (a decoder
//   that wrote out of bounds, or fails when its picture is released): the call is made once more on a new
//   worker. A new worker has served no other picture, so the call is not made a third time.
// - A worker that used up its processor time spent this picture's budget: the picture fails, and costs no second
//   budget. A stall or an answer that is not one fails the picture too.
WorkerFollowUp FollowUpOfCall(WorkerCallEnd end, bool servedOthers, bool readWell);
