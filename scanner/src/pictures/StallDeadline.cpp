#include "StallDeadline.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/types.h>

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

QByteArray ProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes the process read, counted twice: when a read call returns them ("rchar" of /proc/<pid>/io) and when
// the storage is asked for them ("read_bytes"), which grows while a long read from a slow medium still waits. 0
// where the system does not count them.
uint64_t BytesRead(qint64 pid)
{
    uint64_t bytes = 0;
    for (const QByteArray& line : ProcFile(pid, "io").split('\n'))
        if (line.startsWith("rchar:") || line.startsWith("read_bytes:"))
            bytes += line.mid(line.indexOf(':') + 1).trimmed().toULongLong();
    return bytes;
}

constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;
// The shortest wait between two looks at the processor time, when the process gets less of the processor than
// the time that passes.
constexpr int64_t kShortestBudgetLook = 100;

// The processor time of the process of the clock, in nanoseconds; nothing once it is gone.
std::optional<int64_t> ProcessorNanoseconds(clockid_t clock)
{
    timespec time{};
    if (clock_gettime(clock, &time) != 0)
        return std::nullopt;
    return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

CStallDeadline::CStallDeadline(qint64 pid, int stallMilliseconds, uint32_t processorMilliseconds,
                               uint64_t readAllowance)
    : m_pid(pid), m_stallMilliseconds(stallMilliseconds), m_readAllowance(readAllowance), m_deadline(stallMilliseconds)
{
    // The process's processor clock is read in one call, without a look at /proc.
    clockid_t clock{};
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0)
        return;
    m_clock = clock;
    if (processorMilliseconds == 0)
        return;
    if (const std::optional<int64_t> now = ProcessorNanoseconds(clock)) {
        m_budgetStart = *now;
        AllowProcessorMilliseconds(processorMilliseconds);
    }
}

void CStallDeadline::AllowProcessorMilliseconds(uint32_t processorMilliseconds)
{
    if (!m_budgetStart)
        return;
    const int64_t end = *m_budgetStart + int64_t(processorMilliseconds) * kNanosecondsPerMillisecond;
    if (m_budgetEnd && end <= *m_budgetEnd)
        return;
    const qint64 wait = qint64(processorMilliseconds) + m_stallMilliseconds;
    const qint64 longer = wait - m_waitMilliseconds.value_or(0);
    if (m_pausedWaitLeft)
        *m_pausedWaitLeft += longer;
    else
        m_waitEnd.setRemainingTime(m_waitMilliseconds ? m_waitEnd.remainingTime() + longer : wait);
    m_waitMilliseconds = wait;
    m_budgetEnd = end;
    // The process is looked at again once it could have used what it was given since the last look.
    m_budgetLook.setRemainingTime(0);
}

std::optional<uint32_t> CStallDeadline::ProcessorMillisecondsLeft() const
{
    const std::optional<int64_t> used = m_budgetEnd ? ProcessorNanoseconds(*m_clock) : std::nullopt;
    if (!used)
        return std::nullopt;
    return uint32_t(std::max<int64_t>(*m_budgetEnd - *used, 0) / kNanosecondsPerMillisecond);
}

void CStallDeadline::Pause()
{
    m_pausedLeft = m_deadline.remainingTime();
    if (m_waitMilliseconds)
        m_pausedWaitLeft = m_waitEnd.remainingTime();
}

void CStallDeadline::Resume()
{
    if (m_pausedLeft)
        m_deadline.setRemainingTime(*std::exchange(m_pausedLeft, std::nullopt));
    if (m_pausedWaitLeft)
        m_waitEnd.setRemainingTime(*std::exchange(m_pausedWaitLeft, std::nullopt));
}

void CStallDeadline::EndWithin(int milliseconds)
{
    m_hardEnd = QDeadlineTimer(milliseconds);
}

bool CStallDeadline::Expired()
{
    m_late = m_late || (m_hardEnd && m_hardEnd->hasExpired());
    m_overTime = m_overTime || (m_waitMilliseconds && m_waitEnd.hasExpired());
    return m_late || m_overTime || OverBudget() || Stalled();
}

qint64 CStallDeadline::RemainingMilliseconds() const
{
    qint64 remaining = m_deadline.remainingTime();
    if (m_budgetEnd)
        remaining = std::min(remaining, m_budgetLook.remainingTime());
    if (m_hardEnd)
        remaining = std::min(remaining, m_hardEnd->remainingTime());
    if (m_waitMilliseconds)
        remaining = std::min(remaining, m_waitEnd.remainingTime());
    return remaining;
}

bool CStallDeadline::OverBudget()
{
    if (!m_budgetEnd || !m_budgetLook.hasExpired())
        return false;
    const std::optional<int64_t> used = ProcessorNanoseconds(*m_clock);
    if (!used) {
        m_budgetEnd.reset();
        return false;
    }
    m_usedUp = *used >= *m_budgetEnd;
    m_budgetLook.setRemainingTime(
        qint64(std::max((*m_budgetEnd - *used) / kNanosecondsPerMillisecond, kShortestBudgetLook)));
    return m_usedUp;
}

bool CStallDeadline::Stalled()
{
    if (!m_deadline.hasExpired())
        return false;
    const SWork work = Look();
    if (m_work && !Worked(*m_work, work))
        return true;
    m_work = work;
    m_deadline.setRemainingTime(m_stallMilliseconds);
    return false;
}

CStallDeadline::SWork CStallDeadline::Look() const
{
    const std::optional<int64_t> processor = m_clock ? ProcessorNanoseconds(*m_clock) : std::nullopt;
    return SWork{processor.value_or(0), BytesRead(m_pid)};
}

bool CStallDeadline::Worked(const SWork& before, const SWork& after)
{
    const int64_t computed = after.processorNanoseconds - before.processorNanoseconds;
    const uint64_t read =
        std::min(after.bytesRead > before.bytesRead ? after.bytesRead - before.bytesRead : 0, m_readAllowance);
    m_readAllowance -= read;
    return computed * kLeastProcessorShare >= int64_t(m_stallMilliseconds) * kNanosecondsPerMillisecond
           || read * 1000 >= uint64_t(m_stallMilliseconds) * kLeastBytesPerSecond;
}
