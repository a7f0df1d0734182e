// The end of a wait on a process that may work for long: the wait ends when the process showed no sign of work,
// neither used the processor nor read anything, for the stall time. A process that works is waited for however
// long it works; a process blocked without using the processor is given up. The process is looked at only each time
// a stall time has passed, the first look giving the measure for the next, so that a call answered within a stall
// time costs no look at the process: a stall is found between one and two stall times after the last work, and
// two stall times after the start for a process that never worked.
#pragma once

#include <QDeadlineTimer>

#include <cstdint>
#include <optional>

class CStallDeadline
{
public:
    CStallDeadline(qint64 pid, int stallMilliseconds);

    // Whether the process showed no work since the last look, a stall time ago; false before that time is up and
    // at the first look.
    bool Expired();
    // Milliseconds until the next look at the process.
    qint64 RemainingMilliseconds() const { return m_deadline.remainingTime(); }

private:
    qint64 m_pid;
    int m_stallMilliseconds;
    std::optional<uint64_t> m_work;  // the work seen at the last look
    QDeadlineTimer m_deadline;
};
