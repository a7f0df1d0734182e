#include "WorkerFollowUp.h"

WorkerFollowUp FollowUpOfCall(WorkerCallEnd end, bool servedOthers, bool readWell)
{
    switch (end) {
    case WorkerCallEnd::Answered:
        return readWell ? WorkerFollowUp::Keep : WorkerFollowUp::ThisPictureOnly;
    case WorkerCallEnd::Died:
        return servedOthers ? WorkerFollowUp::Retry : WorkerFollowUp::Fail;
    case WorkerCallEnd::Cancelled:
        return WorkerFollowUp::Abandon;
    case WorkerCallEnd::DiedOfProcessorLimit:
    case WorkerCallEnd::Stalled:
    case WorkerCallEnd::Garbage:
        break;
    }
    return WorkerFollowUp::Fail;
}
