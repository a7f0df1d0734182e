#include "DbScanLock.h"

#include "qzarchive/ADODatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The first key of every scan lock ("VKSC"); the second is the volume id.
constexpr int32_t kScanLockClass = 0x564B5343;
const QString kPostgreSQL = QStringLiteral("QPSQL");
const QString kSQLite = QStringLiteral("QSQLITE");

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

std::unique_ptr<CDbScanLock> CDbScanLock::TryTake(CADODatabase& database, int32_t volumeId)
{
    if (!Supported(database) || volumeId <= 0)
        return nullptr;
    const QSqlDatabase connection = database.GetActiveConnection();
    if (!connection.isOpen())
        return nullptr;
    std::unique_ptr<CDbScanLock> lock(new CDbScanLock);

    if (database.DriverName() == kSQLite) {
        const QByteArray path = QFile::encodeName(connection.databaseName() + QStringLiteral("-scans"));
        lock->m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = volumeId;
        range.l_len = 1;
        if (lock->m_fd < 0 || ::fcntl(lock->m_fd, F_OFD_SETLK, &range) != 0)
            return nullptr;
        return lock;
    }

    lock->m_connectionName = QStringLiteral("velkor-scan-lock-") + QString::number(g_nextLock.fetch_add(1));
    QSqlDatabase own = QSqlDatabase::cloneDatabase(connection, lock->m_connectionName);
    if (!own.open())
        return nullptr;
    QSqlQuery query(own);
    if (!query.prepare(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS integer), CAST(? AS integer))")))
        return nullptr;
    query.addBindValue(kScanLockClass);
    query.addBindValue(volumeId);
    if (!query.exec() || !query.next() || !query.value(0).toBool())
        return nullptr;
    return lock;
}
