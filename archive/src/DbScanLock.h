// CDbScanLock: the mark of a database catalogue's volume that a running scan is making. The scan takes it for
// its volume's id before the volume's rows are committed and holds it until they are committed under the
// image's name or deleted; a volume being made whose lock anyone can take was left by a scan that is gone
// (killed, crashed, or cut off from its server), so its rows may be removed.
//
// - PostgreSQL: a session-level advisory lock on (kScanLockClass, volume id), held by a connection of the
//   lock's own. The server keeps it for that session only: it goes with the lock object, the program, or the
//   session (a server that restarts ends every session), and every session of the server, from any machine,
//   sees it. The connection never times out for idleness and sends keepalives, so that a scan's long quiet
//   spells do not end it; a session that ends all the same is seen by Held.
// - SQLite: an open-file-description write lock on the byte at offset <volume id> of the database file's lock
//   file (SQLiteLockFile.h), which is found by the file's device and inode, so that a program that opens the
//   file by any of its names meets the same lock. The lock is held through a descriptor of its own. It goes
//   with the descriptor, the program or a crash; another descriptor, in this program or another one, cannot
//   take it. The database file itself is never opened for it: closing a descriptor of that file would drop
//   SQLite's own locks.
// - Other drivers (ODBC) have no lock: a volume being made there is never taken for left behind.
//
// Ids are never given twice, so a lock that was free once stays free: a scan that lost its lock cannot
// take it back. A lock object belongs to the thread that took it.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class CADODatabase;

class CDbScanLock {
public:
    ~CDbScanLock();
    CDbScanLock(const CDbScanLock&) = delete;
    CDbScanLock& operator=(const CDbScanLock&) = delete;

    // Whether the database's driver has such a lock.
    static bool Supported(const CADODatabase& database);
    // Takes the lock of the volume with that id without waiting, on the calling thread. Null when someone
    // holds it, or when it cannot be taken (no connection, no lock file): then reason (may be null) receives
    // why, without a password; it stays empty when the lock is merely held by someone else.
    static std::unique_ptr<CDbScanLock> TryTake(CADODatabase& database, int32_t volumeId, QString* reason = nullptr);

    // Whether the lock is still held, asked on any thread through that thread's connection of database (a
    // PostgreSQL session that ended took the lock with it). False when the database fails; held says.
    bool Held(CADODatabase& database, bool* held) const;

private:
    CDbScanLock() = default;

    QString m_connectionName;  // PostgreSQL: the lock's own connection
    int m_session = 0;         // PostgreSQL: the server process of that connection
    int32_t m_volumeId = 0;
    int m_fd = -1;             // SQLite: the descriptor of the lock file
};
