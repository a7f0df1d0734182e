#include "DbScanLock.h"

#include "SQLiteLockFile.h"
#include "qzarchive/ADODatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The first key of every scan lock ("VKSC"); the second is the volume id.
constexpr int32_t kScanLockClass = 0x564B5343;
const QString kPostgreSQL = QStringLiteral("QPSQL");
const QString kSQLite = QStringLiteral("QSQLITE");
// libpq's options for the lock's connection: a peer that goes silent is noticed within about two minutes.
const QString kKeepalives = QStringLiteral("keepalives=1;keepalives_idle=60;keepalives_interval=15;keepalives_count=4");

std::atomic<quint64> g_nextLock{1};

}  // namespace

CDbScanLock::~CDbScanLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Removing the connection closes it, and the end of the session ends its lock.
    if (!m_connectionName.isEmpty())
        QSqlDatabase::removeDatabase(m_connectionName);
}

bool CDbScanLock::Supported(const CADODatabase& database)
{
    return database.DriverName() == kPostgreSQL || database.DriverName() == kSQLite;
}

std::unique_ptr<CDbScanLock> CDbScanLock::TryTake(CADODatabase& database, int32_t volumeId, QString* reason)
{
    if (!Supported(database) || volumeId <= 0)
        return nullptr;
    const QSqlDatabase connection = database.GetActiveConnection();
    if (!connection.isOpen()) {
        if (reason)
            *reason = database.LastError();
        return nullptr;
    }
    std::unique_ptr<CDbScanLock> lock(new CDbScanLock);
    lock->m_volumeId = volumeId;

    if (database.DriverName() == kSQLite) {
        QString path;
        QString failure;
        lock->m_fd = qzarchive::OpenSQLiteLockFile(connection.databaseName(), &path, &failure);
        if (lock->m_fd < 0) {
            if (reason)
                *reason = failure;
            return nullptr;
        }
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = volumeId;
        range.l_len = 1;
        if (::fcntl(lock->m_fd, F_OFD_SETLK, &range) == 0)
            return lock;
        if (reason && errno != EAGAIN && errno != EACCES)
            *reason = QStringLiteral("Cannot take the scan lock in the lock file '%1': %2.")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }

    lock->m_connectionName = QStringLiteral("velkor-scan-lock-") + QString::number(g_nextLock.fetch_add(1));
    QSqlDatabase own = QSqlDatabase::cloneDatabase(connection, lock->m_connectionName);
    // A scan may write nothing for a long time, but its lock's session must live as long as the scan.
    const QString options = own.connectOptions();
    own.setConnectOptions((options.isEmpty() ? QString() : options + u';') + kKeepalives);
    const auto failed = [&](const QSqlError& error) {
        if (reason)
            *reason = database.ReasonWithoutPassword(error);
        return nullptr;
    };
    if (!own.open())
        return failed(own.lastError());
    QSqlQuery(QStringLiteral("SET idle_session_timeout = 0"), own);  // servers before 14 have no such setting
    QSqlQuery query(own);
    if (!query.prepare(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS integer), CAST(? AS integer)) AS taken, "
                                      "pg_backend_pid() AS session")))
        return failed(query.lastError());
    query.addBindValue(kScanLockClass);
    query.addBindValue(volumeId);
    if (!query.exec() || !query.next())
        return failed(query.lastError());
    if (!query.value(0).toBool())
        return nullptr;
    lock->m_session = query.value(1).toInt();
    return lock;
}

bool CDbScanLock::Held(CADODatabase& database, bool* held) const
{
    *held = true;
    if (m_connectionName.isEmpty())
        return true;  // SQLite: the descriptor keeps its lock while it is open
    // The server's list of locks, read through the caller's own connection: the lock's connection belongs to
    // the thread that took it.
    CADORecordset rows;
    if (!rows.Open(&database,
                   QStringLiteral("SELECT COUNT(*) AS n FROM pg_locks WHERE locktype = ? AND granted AND pid = ? "
                                  "AND CAST(classid AS bigint) = ? AND CAST(objid AS bigint) = ? AND objsubid = 2"),
                   {QStringLiteral("advisory"), m_session, static_cast<qint64>(kScanLockClass),
                    static_cast<qint64>(m_volumeId)}))
        return false;
    int32_t count = 0;
    rows.GetFieldValue(QStringLiteral("n"), count);
    *held = count == 1;
    return true;
}
