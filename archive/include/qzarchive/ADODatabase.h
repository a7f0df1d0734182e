// CADODatabase and CADORecordset: the database catalogue's small layer over Qt Sql.
//
// The connection string picks the driver:
// - "Provider=SQLite;Data Source=<file>", or a bare path ending in ".db", ".sqlite" or ".sqlite3": an SQLite
//   file (write-ahead log and a busy time-out, since several threads each hold a connection). Open refuses a
//   file that another program has open under a name with other journal files (a hard link), naming both;
//   the program's mark on the file lasts until its last connection is closed (CSQLiteHold);
// - "Provider=PostgreSQL;Host=..;Port=..;Database=..;User ID=..;Password=.." or a "postgresql://" URI;
// - a string with a "DRIVER=" or "DSN=" part, or "Provider=MSDASQL;...": unixODBC, given the string as it is
//   (without its Provider part).
// Any other provider cannot be served. The connection string is never logged: it may hold a password.
//
// A Qt Sql connection belongs to the thread that opened it, so each thread that uses a CADODatabase gets a
// connection of its own, made on first use and removed on that thread when the thread ends.
//
// Every value in a statement is a bound parameter ("?" in the SQL text).
#pragma once

#include "qzshared/QzTypes.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CSQLiteHold;
class QSqlDatabase;
class QSqlError;

// The Qt Sql form of a connection string.
struct SDbConnectionSettings {
    QString driver;        // "QSQLITE", "QPSQL" or "QODBC"
    QString databaseName;  // SQLite file, PostgreSQL database, or the ODBC connection string
    QString hostName;      // PostgreSQL: a host name, or the folder of a Unix socket
    int port = -1;
    QString userName;
    QString password;
    QString connectOptions;
};

// False for a string that names no driver this platform serves.
bool ParseConnectionString(const QString& connectionString, SDbConnectionSettings* settings);
// The kind and place of a connection, for people, never its password: "SQLite file /data/c.db", "PostgreSQL
// database cat on db.example:5432 as anna", or "ODBC DSN=cat" (the ODBC string without its password parts).
QString DescribeConnectionString(const QString& connectionString);
// The connection string with every password value ("Password=" or "PWD=" parts, a URI's user password) put
// through change; everything else stays exactly as written.
QString MapConnectionPasswords(const QString& connectionString, const std::function<QString(const QString&)>& change);

// The lock file that stands for the SQLite file database through all its names (SQLiteLockFile.h); empty
// when the file cannot be read.
QString SQLiteLockFilePath(const QString& database);

class CADODatabase {
public:
    CADODatabase();
    ~CADODatabase();
    CADODatabase(const CADODatabase&) = delete;
    CADODatabase& operator=(const CADODatabase&) = delete;

    // Closes an open connection first; true when the calling thread's connection opened.
    bool Open(const QString& connectionString);
    bool IsOpen() const { return !m_name.isEmpty(); }
    // Removes the calling thread's connection; connections of other threads go when their threads end.
    void Close();
    // The calling thread's connection, opened on first use; an invalid one when the database is closed or the
    // connection cannot be opened.
    QSqlDatabase GetActiveConnection() const;
    // "QSQLITE", "QPSQL" or "QODBC"; empty when closed.
    QString DriverName() const { return m_driver; }

    // Transactions of the calling thread's connection.
    bool BeginTrans();
    bool CommitTrans();
    bool RollbackTrans();

    // Runs one statement with its bound values; rowsAffected (may be null) receives the rows it changed.
    bool Execute(const QString& sql, const QVariantList& values, int* rowsAffected = nullptr);

    // Dates are bound as "yyyy-MM-dd HH:mm:ss" text of the local wall time on every driver.
    static QVariant DateValue(FILETIME fileTime);
    static QVariant CurrentDateValue();

    // The driver's reason for the last failure on any thread (opening, a statement, a transaction) as one line
    // of sentences ("Unable to execute statement: no such table: t."), with the password blanked out; empty
    // before the first failure.
    QString LastError() const;
    // True once for each run of failures (a lost server fails every statement until it is back): the first
    // failure after the open or after a statement that worked, with its reason. Later failures of the same
    // run answer false, so a lost connection is told once.
    bool TakeNewFailure(QString* reason);
    // True from a failed statement until one succeeds.
    bool IsFailing() const;
    // Notes a failure found outside the statements (one line, the password blanked out): LastError,
    // TakeNewFailure and IsFailing tell it like a failed statement; TakeNewFailure not when the caller has told
    // it already.
    void NoteFailure(const QString& reason, bool told = false) const;
    // A driver's error as LastError would tell it, without noting it.
    QString ReasonWithoutPassword(const QSqlError& error) const;

private:
    friend class CADORecordset;
    bool TransactionStep(bool (QSqlDatabase::*step)());
    QString WithoutPassword(const QString& reason) const;
    void NoteFailure(const QSqlError& error) const;
    // Notes that the calling thread's connection was found closed.
    void NoteClosed(const QSqlError& error) const;
    void NoteSuccess() const;

    QString m_name;  // the template connection that each thread's connection is cloned from
    QString m_driver;
    QString m_password;  // kept out of every reason
    std::shared_ptr<const CSQLiteHold> m_hold;  // SQLite: this program's mark on the file, shared by the connections
    mutable std::mutex m_errorLock;  // the threads that share the database report into one place
    mutable QString m_lastError;
    mutable bool m_failing = false;
    mutable bool m_untold = false;
};

// The rows of one query, read whole when it is opened: no query stays open between calls, so a recordset may
// be kept across calls and threads. Fields are found by column name, ignoring case.
class CADORecordset {
public:
    // Runs the query with its bound values on the calling thread's connection; true when it ran.
    bool Open(CADODatabase* database, const QString& sql, const QVariantList& values = {});
    void Close();
    bool IsOpen() const { return m_open; }

    int GetRecordCount() const { return static_cast<int>(m_rows.size()); }
    bool MoveFirst();
    bool MoveNext();
    bool IsEOF() const { return m_position >= m_rows.size(); }

    // Reads a field of the current row: false, with value unchanged, at the end of the rows, for an unknown
    // column, a NULL or a value that does not fit.
    bool GetFieldValue(const QString& column, int32_t& value) const;
    bool GetFieldValue(const QString& column, int16_t& value) const;
    bool GetFieldValue(const QString& column, QString& value) const;
    // A date, taken as local wall time, as a UTC FILETIME.
    bool GetFieldValue(const QString& column, FILETIME& value) const;

private:
    QVariant Field(const QString& column) const;

    QList<QSqlRecord> m_rows;
    qsizetype m_position = 0;
    bool m_open = false;
};
