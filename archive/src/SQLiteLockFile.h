// The lock file of an SQLite catalogue file: one per file, whatever its names (hard links, bind mounts, other
// mount points of its folder), for it is found by what the file is, its device and inode number, in a folder
// that every program of the machine shares (SQLiteLockFilePath). Its locks are open-file-description locks
// (fcntl F_OFD_*), which go with the descriptor that took them, the program or a crash:
// - the byte at offset <volume id>: the scan lock of the volume being made with that id (CDbScanLock);
// - kHoldersByte: a read lock of every program that has the file open (CSQLiteHold);
// - kGuardByte: held for a moment while a program checks and writes the holders' record.
// The file's bytes hold the record of the name the holders opened the file by.
#pragma once

#include <QString>

#include <memory>

namespace qzarchive {

// Opens the lock file of the SQLite file database (which must exist) for reading and writing, made when
// missing. path receives its path; -1, with reason, when it cannot be opened or the database file cannot be
// read for its identity.
int OpenSQLiteLockFile(const QString& database, QString* path, QString* reason);

}  // namespace qzarchive

// The mark that this program has an SQLite file open under one name. SQLite names the write-ahead log and
// shared-memory files after the name a program opened the database by (through its symbolic links), so two
// names in two folders, or two names in one folder, would give two programs two journals, and the checkpoint
// of one would overwrite the other's pages. A hold is taken only where no program holds the file or those that
// hold it opened it by a name with the same journal files: the same file name in the same folder, known by
// its device and inode (a symbolic link, a bind mount of the folder). The first holder writes that name into
// the lock file. A hold must outlive every SQLite connection of the file in this program: closing the last one
// checkpoints the journal into the file.
class CSQLiteHold {
public:
    ~CSQLiteHold();
    CSQLiteHold(const CSQLiteHold&) = delete;
    CSQLiteHold& operator=(const CSQLiteHold&) = delete;

    // Takes the hold of the SQLite file database, made empty when missing (as SQLite would). Null, with reason,
    // when another program holds it under another name (the message names both) or the lock file fails; null
    // with reason untouched when the file is missing and cannot be made, which SQLite then tells.
    static std::shared_ptr<CSQLiteHold> Take(const QString& database, QString* reason);

private:
    explicit CSQLiteHold(int fd) : m_fd(fd) {}

    int m_fd;  // the lock file, with the read lock on its holders' byte
};
