#include "StallDeadline.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace {

QByteArray ProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processor time the process used, in clock ticks: the user and system times of /proc/<pid>/stat. The
// command name, in parentheses, may hold spaces; the fields after it are counted from the state (field 3).
uint64_t ProcessorTicks(qint64 pid)
{
    const QByteArray stat = ProcFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toULongLong() + fields[12].toULongLong() : 0;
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

// A number that grows whenever the process uses the processor or reads.
uint64_t Work(qint64 pid)
{
    return ProcessorTicks(pid) + BytesRead(pid);
}

} // namespace

CStallDeadline::CStallDeadline(qint64 pid, int stallMilliseconds)
    : m_pid(pid), m_stallMilliseconds(stallMilliseconds), m_deadline(stallMilliseconds)
{
}

bool CStallDeadline::Expired()
{
    if (!m_deadline.hasExpired())
        return false;
    const uint64_t work = Work(m_pid);
    if (m_work == work)
        return true;
    m_work = work;
    m_deadline.setRemainingTime(m_stallMilliseconds);
    return false;
}
