// The end of a wait on a process that may work for long: the wait ends when the process showed too little work for
// the stall time, or when it used more processor time than it was given. Work is processor time, at least
// 1/kLeastProcessorShare of the time that passed, or bytes read, at least kLeastBytesPerSecond: a decoder that
// computes, or reads from the slowest medium a scan meets, shows far more; one that blocks, or trickles a byte now
// and then, shows less and is given up. A process that works within its processor time is waited for however long
// it works. The process is looked at only each time a stall time has passed, the first look giving the measure for
// the next, so that a call answered within a stall time costs no look at the process: a stall is found between one
// and two stall times after the last work, and two stall times after the start for a process that never worked.
// Its processor time is looked at when, working on one thread without a break, it could have used up what it was
// given. Reading counts only up to the bytes the wait allows, so that a process that reads the same bytes again and
// again (from the cache, on no processor time) does not work for ever: beyond them only computing counts. Writing
// is no work: a process that sends what it has a byte at a time, or floods, shows none.
// One deadline may span several waits on the process (the calls about one picture): the time between them, while
// nobody waits for the process, is not looked at, and a wait may be given a hard end of its own, for what must
// follow within a short time whatever the work.
// A wait with a processor time also ends once the time waited, over all its waits, passed that processor time and
// one stall time: a process that computes just enough not to stall, and waits the rest of the time, cannot stretch
// the wait to its processor time divided by its share of the processor.
#pragma once

#include <QDeadlineTimer>

#include <cstdint>
#include <ctime>
#include <optional>

class CStallDeadline
{
public:
    // The least share of the time that counts as computing, and the least rate of reading that counts as reading.
    static constexpr int64_t kLeastProcessorShare = 20;
    static constexpr uint64_t kLeastBytesPerSecond = 8 * 1024;

    // processorMilliseconds: the processor time the process may use from now on; 0 for no limit. readAllowance:
    // the most bytes read that count as work over the whole wait.
    CStallDeadline(qint64 pid, int stallMilliseconds, uint32_t processorMilliseconds = 0,
                   uint64_t readAllowance = UINT64_MAX);

    // Whether the process showed too little work since the last look, a stall time ago, or used up its processor
    // time, or the hard end passed; false before a look is due and at the first look.
    bool Expired();
    // Whether the process used up its processor time (the wait ended because of it).
    bool UsedUpProcessorTime() const { return m_usedUp; }
    // Whether the hard end passed (the wait ended because of it).
    bool Late() const { return m_late; }
    // Whether the time waited passed the processor time and one stall time (the wait ended because of it).
    bool OverTime() const { return m_overTime; }
    // The time the waits may take in all: the processor time and one stall time; nothing without a processor time.
    std::optional<qint64> WaitMilliseconds() const { return m_waitMilliseconds; }
    // Milliseconds until the next look at the process.
    qint64 RemainingMilliseconds() const;
    // Sets the processor time the process may use in all from the deadline's start: more than the
    // processorMilliseconds it was made with, or than the last figure set, counts, and the waits may take as much
    // longer; less does not.
    void AllowProcessorMilliseconds(uint32_t processorMilliseconds);
    // The processor time the process may still use; nothing without a limit, or once it is gone.
    std::optional<uint32_t> ProcessorMillisecondsLeft() const;
    // Between two waits: Pause holds the time to the next look, which Resume gives back.
    void Pause();
    void Resume();
    // Gives the wait a hard end, milliseconds from now, whatever the process's work; EndHard takes it back.
    void EndWithin(int milliseconds);
    void EndHard() { m_hardEnd.reset(); }

private:
    // The work a process showed so far.
    struct SWork
    {
        int64_t processorNanoseconds = 0;
        uint64_t bytesRead = 0;
    };

    bool Stalled();
    bool OverBudget();
    SWork Look() const;
    // Whether the work between the two looks is enough for a stall time; the bytes read count against the
    // allowance left.
    bool Worked(const SWork& before, const SWork& after);

    qint64 m_pid;
    int m_stallMilliseconds;
    uint64_t m_readAllowance;  // the bytes read that may still count as work
    std::optional<SWork> m_work;  // the work seen at the last look
    QDeadlineTimer m_deadline;
    std::optional<qint64> m_pausedLeft;  // the milliseconds to the next look, while paused
    std::optional<QDeadlineTimer> m_hardEnd;
    bool m_late = false;
    std::optional<qint64> m_waitMilliseconds;  // the processor time and one stall time, with a processor time
    QDeadlineTimer m_waitEnd;  // the end of the time the waits may take, while one runs
    std::optional<qint64> m_pausedWaitLeft;  // what is left of that time, while paused
    bool m_overTime = false;
    std::optional<clockid_t> m_clock;  // the process's processor clock
    std::optional<int64_t> m_budgetStart;  // the process's processor time, in nanoseconds, at the deadline's start
    std::optional<int64_t> m_budgetEnd;  // the process's processor time, in nanoseconds, at which it is used up
    QDeadlineTimer m_budgetLook;
    bool m_usedUp = false;
};
