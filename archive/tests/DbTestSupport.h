// The back-ends that the database catalogue's tests run on, each giving a fresh, empty catalogue:
// - an SQLite file (always);
// - the same kind of file through unixODBC and the SQLite ODBC driver, registered in an odbcinst.ini of the
//   test process (ODBCSYSINI), never in the system's;
// - PostgreSQL, when VELKOR_TEST_POSTGRESQL holds a connection string (./test.sh starts a private server).
// A back-end that is not there makes its tests skip.
#pragma once

#include "DbCatalog.h"
#include "qzarchive/ADODatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <cstdlib>

namespace db_test {

struct SQLiteBackend {
    static QString Unavailable() { return {}; }
    // The catalogue file does not exist yet: opening it makes the tables.
    static QString FreshCatalog(const QString& folder)
    {
        return QStringLiteral("Provider=SQLite;Data Source=%1/catalog.db").arg(folder);
    }
};

struct OdbcBackend {
    static QString DriverLibrary()
    {
        for (const QString& folder : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString path = QStringLiteral("/usr/lib/%1/odbc/libsqlite3odbc.so").arg(folder);
            if (QFile::exists(path))
                return path;
        }
        return {};
    }
    static QString Unavailable()
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            return QStringLiteral("the Qt ODBC driver is not installed");
        if (DriverLibrary().isEmpty())
            return QStringLiteral("the SQLite ODBC driver is not installed");
        return {};
    }
    static QString FreshCatalog(const QString& folder)
    {
        RegisterDriver();
        const QString file = folder + QStringLiteral("/catalog.db");
        CADODatabase maker;  // a new SQLite file gets the tables
        if (!maker.Open(file) || !qzarchive::PrepareNewSQLiteCatalog(&maker))
            return {};
        return QStringLiteral("Provider=MSDASQL;DRIVER={Velkor SQLite3};Database=%1").arg(file);
    }
    static void RegisterDriver()
    {
        static QTemporaryDir folder;
        static const bool registered = [] {
            QFile ini(folder.path() + QStringLiteral("/odbcinst.ini"));
            if (!ini.open(QIODevice::WriteOnly))
                return false;
            ini.write("[Velkor SQLite3]\nDriver=" + QFile::encodeName(DriverLibrary()) + "\n");
            ini.close();
            setenv("ODBCSYSINI", QFile::encodeName(folder.path()).constData(), 1);
            return true;
        }();
        (void)registered;
    }
};

struct PostgreSQLBackend {
    static QString Connection() { return QString::fromLocal8Bit(qgetenv("VELKOR_TEST_POSTGRESQL")); }
    static QString Unavailable()
    {
        if (Connection().isEmpty())
            return QStringLiteral("VELKOR_TEST_POSTGRESQL is not set (./test.sh starts a server)");
        return {};
    }
    // The server's database gets the tables anew.
    static QString FreshCatalog(const QString&)
    {
        CADODatabase database;
        if (!database.Open(Connection())
            || !database.Execute(QStringLiteral("DROP TABLE IF EXISTS tblVolumes, tblFolders, tblAutoincrementIDs"), {})
            || !qzarchive::CreateCatalogSchema(&database))
            return {};
        return Connection();
    }
};

struct BackendNames {
    template <typename T>
    static std::string GetName(int)
    {
        if constexpr (std::is_same_v<T, SQLiteBackend>)
            return "SQLite";
        else if constexpr (std::is_same_v<T, OdbcBackend>)
            return "ODBC";
        else
            return "PostgreSQL";
    }
};

}  // namespace db_test
