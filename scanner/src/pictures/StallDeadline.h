// The end of a wait on a process that may work for long: the wait ends when the process showed no sign of work,
// neither used the processor nor read anything, for the stall time. A process that works is waited for however
// long it works; a process blocked without using the processor is given up after the stall time.
#pragma once

#include <QDeadlineTimer>

#include <cstdint>

class CStallDeadline
{
public:
    CStallDeadline(qint64 pid, int stallMilliseconds);

    // Whether the process showed no work for the stall time; it is looked at again first.
    bool Expired();
    // Milliseconds until the wait would end if the process does no more work.
    qint64 RemainingMilliseconds() const { return m_deadline.remainingTime(); }

private:
    qint64 m_pid;
    int m_stallMilliseconds;
    uint64_t m_work;
    QDeadlineTimer m_deadline;
};
