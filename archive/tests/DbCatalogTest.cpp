// The database catalogue: connection strings, the schema of a new SQLite file, volumes as rows, the folder
// tree of a database volume, and a worker thread filling a volume. The typed tests run on every back-end of
// DbTestSupport.h.
#include "ArchiveDbVolume.h"
#include "DbCatalog.h"
#include "DbTestSupport.h"
#include "qzarchive/ADODatabase.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/FileTime.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <fcntl.h>
#include <unistd.h>

using namespace db_test;

namespace {

const QString kOpenFailure = QStringLiteral("Can not open the database connection from specified connection string.");

FILETIME Utc(int year, int month, int day, int hour, int minute, int second)
{
    const QDateTime utc(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    return FileTimeFromUnix(utc.toSecsSinceEpoch());
}

// Local time follows TZ while the object lives.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

class RecordingPrompts : public CPromptHandler {
public:
    void message(const QString& text, const QString&, PromptIcon icon, QWidget*) override
    {
        texts.append(text);
        icons.append(icon);
    }
    PromptButton ask(const QString&, const QString&, PromptButtons, PromptIcon, PromptButton defaultButton, QWidget*) override
    {
        return defaultButton;
    }
    QStringList texts;
    QList<PromptIcon> icons;
};

// Records the prompts and everything sent to the error and log channel while it lives.
class Recorder {
public:
    Recorder()
    {
        CPromptService::install(qApp, prompts);
        SetErrorMessageReceiver(qApp, [this](const CErrorMessage& message) { logged.append(message.Text()); });
    }
    ~Recorder()
    {
        ClearErrorMessageReceiver();
        CPromptService::uninstall();
    }
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    QStringList logged;
};

int32_t AddFolder(CArchiveVolume* volume, const QString& name, FILETIME created = Utc(2020, 2, 3, 4, 5, 6))
{
    CArchiveFolderItem item;
    item.SetName(name);
    item.created = created;
    return volume->CreateFolder(&item);
}

// The names that FindFirst and FindNext reach in the current folder.
QStringList Children(CArchiveVolume* volume)
{
    QStringList names;
    for (int32_t result = volume->FindFirst(); result == QZ_S_OK; result = volume->FindNext()) {
        CArchiveFolderItem item;
        uint32_t reported = 0;
        EXPECT_EQ(volume->GetFolderItemInfo(&item, QZ_FIELD_NAME, &reported), QZ_S_OK);
        names.append(item.Name());
    }
    return names;
}

CArchiveDbVolume* AsDb(CArchiveVolume* volume)
{
    return dynamic_cast<CArchiveDbVolume*>(volume);
}

// ---- Connection strings -------------------------------------------------------------------------------------

TEST(DbConnectionStringTest, PicksTheDriverAndItsSettings)
{
    struct Case {
        const char* text;
        const char* driver;  // nullptr: refused
        const char* databaseName;
        const char* hostName;
        int port;
        const char* userName;
        const char* password;
    };
    const Case cases[] = {
        {"Provider=SQLite;Data Source=/data/my catalog.db", "QSQLITE", "/data/my catalog.db", "", -1, "", ""},
        {" provider = sqlite ; data source = c.db ", "QSQLITE", "c.db", "", -1, "", ""},
        {"/data/catalog.SQLite3", "QSQLITE", "/data/catalog.SQLite3", "", -1, "", ""},
        {"/data/catalog.txt", nullptr, "", "", -1, "", ""},
        {"Provider=SQLite", nullptr, "", "", -1, "", ""},
        {"Provider=PostgreSQL;Host=db.example;Port=5433;Database=cat;User ID=ann;Password=x=y", "QPSQL", "cat",
         "db.example", 5433, "ann", "x=y"},
        {"Provider=PostgreSQL;Host=h;Port=99999", nullptr, "", "", -1, "", ""},
        {"postgresql://ann:p%40ss%3Bw@db.example:5433/cat", "QPSQL", "cat", "db.example", 5433, "ann", "p@ss;w"},
        {"postgresql:///cat?host=%2Frun%2Fpg", "QPSQL", "cat", "/run/pg", -1, "", ""},
        {"DRIVER={SQLite3};Database=/data/a;b.db", "QODBC", "DRIVER={SQLite3};Database=/data/a;b.db", "", -1, "", ""},
        {"DSN=Catalogue;UID=ann", "QODBC", "DSN=Catalogue;UID=ann", "", -1, "", ""},
        {"Provider=MSDASQL;DSN=Catalogue;PWD=x", "QODBC", "DSN=Catalogue;PWD=x", "", -1, "", ""},
        {"Provider=MSDASQL", nullptr, "", "", -1, "", ""},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c.mdb", nullptr, "", "", -1, "", ""},
        {"Provider=SQLOLEDB;DRIVER={SQL Server}", nullptr, "", "", -1, "", ""},
        {"", nullptr, "", "", -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SDbConnectionSettings settings;
        const bool parsed = ParseConnectionString(QString::fromUtf8(c.text), &settings);
        ASSERT_EQ(parsed, c.driver != nullptr);
        if (!parsed)
            continue;
        EXPECT_EQ(settings.driver, QLatin1String(c.driver));
        EXPECT_EQ(settings.databaseName, QString::fromUtf8(c.databaseName));
        EXPECT_EQ(settings.hostName, QString::fromUtf8(c.hostName));
        EXPECT_EQ(settings.port, c.port);
        EXPECT_EQ(settings.userName, QString::fromUtf8(c.userName));
        EXPECT_EQ(settings.password, QString::fromUtf8(c.password));
    }
}

TEST(DbConnectionStringTest, DescribesTheConnectionAndReachesItsPasswords)
{
    const struct {
        const char* text;
        const char* description;
        const char* hidden;  // every password value as "*"
    } cases[] = {
        {"Provider=SQLite;Data Source=/data/c.db", "SQLite file /data/c.db", "Provider=SQLite;Data Source=/data/c.db"},
        {"Provider=PostgreSQL;Host=db.example;Port=5433;Database=cat;User ID=ann;Password = s3cret ;x=1",
         "PostgreSQL database cat on db.example:5433 as ann",
         "Provider=PostgreSQL;Host=db.example;Port=5433;Database=cat;User ID=ann;Password = * ;x=1"},
        {"postgresql://ann:s3cret@db.example/cat", "PostgreSQL database cat on db.example as ann",
         "postgresql://ann:*@db.example/cat"},
        {"DSN=Catalogue;UID=ann;PWD={s3;cret}", "ODBC DSN=Catalogue;UID=ann;PWD=****", "DSN=Catalogue;UID=ann;PWD=*"},
        {"Provider=Jet;Password=s3cret", "a connection of an unknown kind", "Provider=Jet;Password=*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(DescribeConnectionString(text), QString::fromUtf8(c.description));
        EXPECT_EQ(MapConnectionPasswords(text, [](const QString&) { return QStringLiteral("*"); }),
                  QString::fromUtf8(c.hidden));
        EXPECT_EQ(MapConnectionPasswords(text, [](const QString& value) { return value; }), text);
    }
}

TEST(DbConnectionTest, AConnectionThatFailsShowsTheMessageAndKeepsTheReasonButNeverThePassword)
{
    const QTemporaryDir dir;
    const QString posing = dir.path() + QStringLiteral("/posing.db");
    QFile text(posing);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();
    const struct {
        QString connection;
        const char* reason;  // a part of the driver's reason
    } refused[] = {
        {QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c.mdb;Jet OLEDB:Database Password=s3cret"),
         "no provider that can be served"},
        {QStringLiteral("Provider=SQLite;Data Source=%1/missing/folder/c.db;Password=s3cret").arg(dir.path()),
         "unable to open database file"},
        {QStringLiteral("Provider=SQLite;Data Source=%1").arg(posing), "file is not a database"},
        // No server listens in the folder: as when it is stopped.
        {QStringLiteral("Provider=PostgreSQL;Host=%1;Database=none;User ID=nobody;Password=s3cret").arg(dir.path()),
         "connection to server"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.connection.toStdString());
        Recorder recorder;
        CArchiveCatalog catalog;
        EXPECT_EQ(catalog.SetConnection(QZ_CONNECTION_DATABASE, c.connection), QZ_E_FAIL);
        QZE_ConnectionType type = QZ_CONNECTION_DATABASE;
        catalog.GetConnectionType(&type);
        EXPECT_EQ(type, QZ_CONNECTION_NONE);
        EXPECT_EQ(catalog.GetActiveConnection(), nullptr);
        // The box says where and why, as the message list does.
        ASSERT_EQ(recorder.prompts->texts,
                  QStringList{kOpenFailure + QStringLiteral("\n\n%1: %2").arg(DescribeConnectionString(c.connection),
                                                                            catalog.GetDatabaseError())});
        EXPECT_TRUE(recorder.prompts->texts.first().contains(QLatin1String(c.reason)));
        EXPECT_FALSE(recorder.prompts->texts.first().contains(QLatin1String("s3cret")));
        EXPECT_EQ(recorder.prompts->icons.value(0), PromptIcon::Error);
        EXPECT_TRUE(catalog.GetDatabaseError().contains(QLatin1String(c.reason)))
            << catalog.GetDatabaseError().toStdString();
        EXPECT_FALSE(catalog.GetDatabaseError().contains(QLatin1String("s3cret")));
        for (const QString& line : recorder.logged)
            EXPECT_FALSE(line.contains(QLatin1String("s3cret"))) << line.toStdString();
    }
}

TEST(DbConnectionTest, OnlyASQLiteFileWithoutTablesGetsTheSchema)
{
    const QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/other.db");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(file);
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("CREATE TABLE notes (x INTEGER)")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    CArchiveCatalog catalog;
    ASSERT_EQ(catalog.SetConnection(QZ_CONNECTION_DATABASE, file), QZ_S_OK);
    EXPECT_EQ(catalog.GetActiveConnection()->GetActiveConnection().tables(), QStringList{QStringLiteral("notes")});
    CArchiveVolumeInfo info;
    EXPECT_EQ(catalog.GetFirstVolume(&info, QZ_VOLUME_INFO_FIELDS, nullptr), QZ_E_FAIL);

    CArchiveCatalog fresh;
    ASSERT_EQ(fresh.SetConnection(QZ_CONNECTION_DATABASE, dir.path() + QStringLiteral("/new.sqlite")), QZ_S_OK);
    QStringList tables = fresh.GetActiveConnection()->GetActiveConnection().tables();
    tables.sort();
    EXPECT_EQ(tables, (QStringList{QStringLiteral("tblAutoincrementIDs"), QStringLiteral("tblFolders"),
                                   QStringLiteral("tblVolumes")}));
}

TEST(DbConnectionTest, AServerDatabaseNeverGetsTheSchema)
{
    const QString missing = PostgreSQLBackend::Unavailable();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    {
        CADODatabase database;
        ASSERT_TRUE(database.Open(PostgreSQLBackend::Connection()));
        ASSERT_TRUE(database.Execute(
            QStringLiteral("DROP TABLE IF EXISTS tblVolumes, tblFolders, tblAutoincrementIDs"), {}));
    }
    CArchiveCatalog catalog;
    ASSERT_EQ(catalog.SetConnection(QZ_CONNECTION_DATABASE, PostgreSQLBackend::Connection()), QZ_S_OK);
    EXPECT_EQ(catalog.GetActiveConnection()->GetActiveConnection().tables(), QStringList());
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Disk"));
    CArchiveVolume* volume = nullptr;
    EXPECT_EQ(catalog.CreateVolume(&info, &volume, 1), QZ_E_FAIL);
    EXPECT_EQ(volume, nullptr);
}

TEST(DbConnectionTest, WhatADatabaseCatalogueDoesNotOfferAnswersNotImplementedOrFails)
{
    const QTemporaryDir dir;
    CArchiveCatalog catalog;
    ASSERT_EQ(catalog.SetConnection(QZ_CONNECTION_DATABASE, SQLiteBackend::FreshCatalog(dir.path())), QZ_S_OK);
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Disk"));
    info.mediaType = 1;
    CArchiveVolume* raw = nullptr;
    ASSERT_EQ(catalog.CreateVolume(&info, &raw, 1), QZ_S_OK);
    std::unique_ptr<CArchiveVolume> volume(raw);
    ASSERT_EQ(AddFolder(volume.get(), QStringLiteral("A")), QZ_S_OK);
    ASSERT_EQ(volume->OpenFolder(QStringLiteral("\\")), QZ_S_OK);

    CArchiveFolderItem item;
    item.SetName(QStringLiteral("A"));
    CArchiveVolumeInfo record;
    QString text;
    CVarData* value = nullptr;
    uint32_t counter = 0;
    EXPECT_EQ(volume->ReadVolumeInfo(&record), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->SetOption(QZ_VOLUME_OPTION_FLAG, 1), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->RemoveFolder(QStringLiteral("A")), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->SetFolderPropertyString(QStringLiteral("ParseProfile"), QStringLiteral("x")), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->GetFolderPropertyString(QStringLiteral("ParseProfile"), text), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->CreateFolderItem(&item), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->RemoveFolderItem(QStringLiteral("A")), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->FolderItemExists(QStringLiteral("A"), 0), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->RenameFolderItem(&item, QZ_FIELD_NAME), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->AddFolderItemData(value), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->GetFirstFolderItemData(), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->GetNextFolderItemData(), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->GetFolderItemDataInfo(&value), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->GetFolderItemData(&value), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->RemoveFolderItemData(), QZ_E_NOTIMPL);
    EXPECT_EQ(volume->GetDataCounter(&counter), QZ_E_NOTIMPL);
    // Nothing changed: the folder is still the only child of the root.
    EXPECT_EQ(Children(volume.get()), QStringList{QStringLiteral("A")});

    info.SetName(QStringLiteral("Renamed"));
    EXPECT_EQ(catalog.SetArchiveVolumeInfo(QStringLiteral("Disk"), &info, QZ_FIELD_NAME), QZ_E_NOTIMPL);
    int exists = 0;
    EXPECT_EQ(catalog.VolumeExists(QStringLiteral("Disk"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(catalog.SetCurrentFolder(QStringLiteral("\\")), QZ_E_FAIL);
    EXPECT_EQ(catalog.CreateFolder(QStringLiteral("Folder")), QZ_E_FAIL);
    SArchiveFolderInfo folder;
    EXPECT_EQ(catalog.GetFirstSubFolder(&folder, QZ_FIELD_NAME, nullptr), QZ_E_FAIL);
}

// ---- On every back-end ---------------------------------------------------------------------------------------

template <typename Backend>
class DbCatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = Backend::Unavailable();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        const QString connection = Backend::FreshCatalog(m_dir.path());
        ASSERT_FALSE(connection.isEmpty());
        ASSERT_EQ(m_catalog.SetConnection(QZ_CONNECTION_DATABASE, connection), QZ_S_OK);
    }

    CADODatabase* Db() { return m_catalog.GetActiveConnection(); }

    std::unique_ptr<CArchiveVolume> NewVolume(const QString& name)
    {
        CArchiveVolumeInfo info;
        info.SetName(name);
        return NewVolume(&info);
    }
    // A temporary volume is one being made by a scan.
    std::unique_ptr<CArchiveVolume> NewVolume(CArchiveVolumeInfo* info, int temporary = 1)
    {
        CArchiveVolume* volume = nullptr;
        EXPECT_EQ(m_catalog.CreateVolume(info, &volume, temporary), QZ_S_OK);
        EXPECT_NE(volume, nullptr);
        return std::unique_ptr<CArchiveVolume>(volume);
    }
    std::unique_ptr<CArchiveVolume> OpenVolume(const QString& name, int32_t expected)
    {
        CArchiveVolume* volume = nullptr;
        EXPECT_EQ(m_catalog.OpenVolume(name, &volume), expected);
        return std::unique_ptr<CArchiveVolume>(volume);
    }
    // The first column, named "n", of the first row.
    int32_t Number(const QString& sql, const QVariantList& values = {})
    {
        CADORecordset rows;
        int32_t value = -12345;
        EXPECT_TRUE(rows.Open(Db(), sql, values));
        EXPECT_TRUE(rows.GetFieldValue(QStringLiteral("n"), value));
        return value;
    }
    void SetCounter(const char* name, int32_t value)
    {
        ASSERT_TRUE(Db()->Execute(QStringLiteral("UPDATE tblAutoincrementIDs SET idValue = ? WHERE idName = ?"),
                                  {value, QString::fromLatin1(name)}));
    }
    int32_t Counter(const char* name)
    {
        return Number(QStringLiteral("SELECT idValue AS n FROM tblAutoincrementIDs WHERE idName = ?"),
                      {QString::fromLatin1(name)});
    }
    QStringList VolumeNames()
    {
        QStringList names;
        CArchiveVolumeInfo info;
        for (int32_t result = m_catalog.GetFirstVolume(&info, QZ_VOLUME_INFO_FIELDS, nullptr); result == QZ_S_OK;
             result = m_catalog.GetNextVolume(&info, QZ_VOLUME_INFO_FIELDS, nullptr))
            names.append(info.Name());
        return names;
    }

    QTemporaryDir m_dir;
    CArchiveCatalog m_catalog;
};

using Backends = ::testing::Types<SQLiteBackend, OdbcBackend, PostgreSQLBackend>;
TYPED_TEST_SUITE(DbCatalogTest, Backends, BackendNames);

TYPED_TEST(DbCatalogTest, CreatingAVolumeTakesTheNextIdAndAddsItsRootRow)
{
    this->SetCounter("idVolume", 41);
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Disk"));
    info.mediaType = 9;
    info.majorVersion = static_cast<uint16_t>(-3);
    info.minorVersion = 7;
    const auto volume = this->NewVolume(&info);
    ASSERT_NE(volume, nullptr);

    EXPECT_EQ(info.volumeId, 42u);
    EXPECT_EQ(info.majorVersion, 0);
    EXPECT_EQ(AsDb(volume.get())->VolumeId(), 42);
    EXPECT_EQ(this->Counter("idVolume"), 42);
    CADORecordset row;
    ASSERT_TRUE(row.Open(this->Db(), QStringLiteral("SELECT * FROM tblVolumes WHERE idVolume = ?"), {42}));
    int32_t type = -1;
    int16_t major = -1;
    int16_t minor = -1;
    QString name;
    EXPECT_TRUE(row.GetFieldValue(QStringLiteral("nVolumeType"), type));
    EXPECT_TRUE(row.GetFieldValue(QStringLiteral("intMajVersion"), major));
    EXPECT_TRUE(row.GetFieldValue(QStringLiteral("intMinVersion"), minor));
    EXPECT_TRUE(row.GetFieldValue(QStringLiteral("txtVolumeName"), name));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(name, QStringLiteral("Disk"));

    const int32_t rootId = this->Number(QStringLiteral("SELECT idFolder AS n FROM tblFolders "
                                                       "WHERE idVolume = ? AND idParentFolder = ? AND strName = ?"),
                                        {42, -1, QStringLiteral("VOLUME_ROOT_FOLDER")});
    EXPECT_EQ(AsDb(volume.get())->GetRootFolderId(), rootId);
    EXPECT_EQ(this->Number(QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders")), 1);
}

TYPED_TEST(DbCatalogTest, ListsVolumesInIdOrderWithTheirFields)
{
    CArchiveVolumeInfo info;
    EXPECT_EQ(this->m_catalog.GetFirstVolume(&info, QZ_VOLUME_INFO_FIELDS, nullptr), QZ_E_FAIL);

    // The wall time is written and read in one zone: a zone far from UTC shows a mix-up of the two.
    const ScopedTimeZone zone("XST-9");
    FILETIME before = 0;
    GetCurrentFileTime(&before);
    CArchiveVolumeInfo beta;
    beta.SetName(QStringLiteral("Beta"));
    beta.mediaType = 2;
    beta.majorVersion = 1;
    beta.minorVersion = 2;
    this->NewVolume(&beta);
    this->NewVolume(QStringLiteral("Alpha"));
    this->NewVolume(QStringLiteral("Gamma"));

    EXPECT_EQ(this->VolumeNames(),
              (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
    EXPECT_EQ(this->m_catalog.GetNextVolume(&info, QZ_VOLUME_INFO_FIELDS, nullptr), QZ_S_DB_NO_MORE_ENTRIES);

    CArchiveVolumeInfo first;
    ASSERT_EQ(this->m_catalog.GetFirstVolume(&first, QZ_VOLUME_INFO_FIELDS, nullptr), QZ_S_OK);
    EXPECT_EQ(first.volumeId, beta.volumeId);
    EXPECT_EQ(first.mediaType, 2u);
    EXPECT_EQ(first.majorVersion, 1);
    EXPECT_EQ(first.minorVersion, 2);
    EXPECT_EQ(first.created, first.modified);
    const FILETIME hour = 3600 * QZ_FILETIME_TICKS_PER_SECOND;
    EXPECT_GT(first.created + hour, before);
    EXPECT_LT(first.created, before + hour);
}

TYPED_TEST(DbCatalogTest, DatesAreStoredAsLocalWallTimeText)
{
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto volume = this->NewVolume(QStringLiteral("Dates"));
    const FILETIME summer = Utc(2021, 7, 4, 12, 34, 56);
    const FILETIME winter = Utc(2021, 1, 15, 8, 0, 0);
    ASSERT_EQ(AddFolder(volume.get(), QStringLiteral("summer"), summer), QZ_S_OK);
    ASSERT_EQ(AddFolder(volume.get(), QStringLiteral("winter"), winter), QZ_S_OK);

    CADORecordset rows;
    ASSERT_TRUE(rows.Open(this->Db(),
                          QStringLiteral("SELECT CAST(datCreated AS VARCHAR(19)) AS txt FROM tblFolders "
                                         "WHERE idParentFolder <> ? ORDER BY idFolder"),
                          {-1}));
    QString text;
    EXPECT_TRUE(rows.GetFieldValue(QStringLiteral("txt"), text));
    EXPECT_EQ(text, QStringLiteral("2021-07-04 14:34:56"));
    rows.MoveNext();
    EXPECT_TRUE(rows.GetFieldValue(QStringLiteral("txt"), text));
    EXPECT_EQ(text, QStringLiteral("2021-01-15 09:00:00"));

    ASSERT_EQ(volume->OpenFolder(QStringLiteral("\\")), QZ_S_OK);
    for (const FILETIME expected : {summer, winter}) {
        CArchiveFolderItem item;
        uint32_t reported = 0;
        ASSERT_EQ(volume->GetFolderItemInfo(&item, QZ_FIELD_CREATED, &reported), QZ_S_OK);
        EXPECT_EQ(reported, QZ_FIELD_CREATED);
        EXPECT_EQ(item.created, expected);
        volume->FindNext();
    }
}

TYPED_TEST(DbCatalogTest, FoldersOpenByPathAndListTheirChildren)
{
    const auto volume = this->NewVolume(QStringLiteral("Tree"));
    CArchiveVolume* v = volume.get();
    ASSERT_EQ(AddFolder(v, QStringLiteral("A")), QZ_S_OK);
    ASSERT_EQ(AddFolder(v, QStringLiteral("B")), QZ_S_OK);
    // The way a scan fills a volume: create, enter, fill, climb back.
    ASSERT_EQ(v->OpenFolder(QStringLiteral("A")), QZ_S_OK);
    ASSERT_EQ(AddFolder(v, QStringLiteral("A1")), QZ_S_OK);
    ASSERT_EQ(AddFolder(v, QStringLiteral("A2")), QZ_S_OK);
    ASSERT_EQ(v->OpenFolder(QStringLiteral("A1")), QZ_S_OK);
    ASSERT_EQ(AddFolder(v, QStringLiteral("Deep")), QZ_S_OK);
    ASSERT_EQ(v->OpenFolder(QStringLiteral("..")), QZ_S_OK);
    EXPECT_EQ(Children(v), (QStringList{QStringLiteral("A1"), QStringLiteral("A2")}));

    struct Case {
        const char* path;
        int32_t result;
        QStringList children;
    };
    const QStringList rootChildren{QStringLiteral("A"), QStringLiteral("B")};
    const QStringList aChildren{QStringLiteral("A1"), QStringLiteral("A2")};
    const Case cases[] = {
        {"\\", QZ_S_OK, rootChildren},
        {"\\A\\A1", QZ_S_OK, {QStringLiteral("Deep")}},
        {"\\B", QZ_S_DB_NO_MORE_ENTRIES, {}},
        {"\\A\\X", QZ_S_DB_NO_MORE_ENTRIES, aChildren},
        {"A//A1", QZ_S_OK, {QStringLiteral("Deep")}},
        {"A//X", QZ_S_DB_NO_MORE_ENTRIES, aChildren},
        {"A//A1//..//A2", QZ_S_OK, {}},
        {"Missing", QZ_S_DB_NO_MORE_ENTRIES, rootChildren},
        {"..", QZ_E_DB_FOLDER_NOT_FOUND, rootChildren},
        {"VOLUME_ROOT_FOLDER", QZ_S_DB_NO_MORE_ENTRIES, rootChildren},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(v->OpenFolder(QStringLiteral("\\")), QZ_S_OK);
        EXPECT_EQ(v->OpenFolder(QString::fromLatin1(c.path)), c.result);
        EXPECT_EQ(Children(v), c.children);
    }
}

TYPED_TEST(DbCatalogTest, GetFolderItemInfoReportsWhatItRead)
{
    const auto volume = this->NewVolume(QStringLiteral("Info"));
    const FILETIME created = Utc(2019, 12, 31, 23, 59, 58);
    ASSERT_EQ(AddFolder(volume.get(), QStringLiteral("A"), created), QZ_S_OK);
    CArchiveDbVolume* db = AsDb(volume.get());
    ASSERT_TRUE(this->Db()->Execute(
        QStringLiteral("INSERT INTO tblFolders (idFolder, idParentFolder, idVolume, strName) VALUES (?, ?, ?, ?)"),
        {9999, db->GetRootFolderId(), db->VolumeId(), QStringLiteral("No attributes")}));
    ASSERT_EQ(volume->OpenFolder(QStringLiteral("\\")), QZ_S_OK);

    CArchiveFolderItem item;
    uint32_t reported = 0xFFFF;
    ASSERT_EQ(volume->GetFolderItemInfo(&item, 0x3F, &reported), QZ_S_OK);
    EXPECT_EQ(reported, QZ_FIELD_NAME | QZ_FIELD_ATTRIBUTES | QZ_FIELD_CREATED);
    EXPECT_EQ(item.Name(), QStringLiteral("A"));
    EXPECT_EQ(item.attributes, QZ_ATTR_FOLDER);
    EXPECT_EQ(item.created, created);
    EXPECT_EQ(item.Alias(), QString());
    EXPECT_EQ(item.modified, 0u);
    EXPECT_EQ(item.size, 0u);

    // A row whose attributes cannot be read fails, and says so; its name still reads.
    ASSERT_EQ(volume->FindNext(), QZ_S_OK);
    reported = 0xFFFF;
    EXPECT_EQ(volume->GetFolderItemInfo(&item, QZ_FIELD_ATTRIBUTES, &reported), QZ_E_FAIL);
    EXPECT_EQ(reported, 0u);
    EXPECT_EQ(volume->GetFolderItemInfo(&item, QZ_FIELD_NAME | QZ_FIELD_CREATED, &reported), QZ_S_OK);
    EXPECT_EQ(reported, QZ_FIELD_NAME);
    EXPECT_EQ(item.Name(), QStringLiteral("No attributes"));

    EXPECT_EQ(volume->FindNext(), QZ_S_DB_NO_MORE_ENTRIES);
    reported = 0xFFFF;
    EXPECT_EQ(volume->GetFolderItemInfo(&item, 0x3F, &reported), 1);
    EXPECT_EQ(reported, 0u);
    EXPECT_EQ(volume->FindNext(), QZ_S_DB_NO_MORE_ENTRIES);
}

TYPED_TEST(DbCatalogTest, NamesWithQuotesAndSqlCharactersRoundTrip)
{
    const QString volumeName = QStringLiteral("O'Brien's #1; 100% -- \"mix\" _x_");
    const QString folderName = QStringLiteral("it's'; DROP TABLE tblFolders; --%#_");
    {
        CArchiveVolumeInfo info;
        info.SetName(volumeName);
        info.mediaType = 1;
        const auto volume = this->NewVolume(&info);
        ASSERT_EQ(AddFolder(volume.get(), folderName), QZ_S_OK);
        ASSERT_EQ(volume->OpenFolder(folderName), QZ_S_OK);
    }
    int exists = 0;
    EXPECT_EQ(this->m_catalog.VolumeExists(volumeName, &exists), QZ_S_OK);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(this->m_catalog.VolumeExists(QStringLiteral("O%"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(this->VolumeNames(), QStringList{volumeName});

    const auto opened = this->OpenVolume(volumeName, QZ_S_OK);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(Children(opened.get()), QStringList{folderName});

    EXPECT_EQ(this->m_catalog.DeleteVolume(volumeName), QZ_S_OK);
    EXPECT_EQ(this->m_catalog.VolumeExists(volumeName, &exists), QZ_S_OK);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(this->Number(QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders")), 0);
}

TYPED_TEST(DbCatalogTest, TheRootRowIsTheOneWithoutParent)
{
    // A folder row of the volume-to-be that carries the root row's name and a smaller id.
    this->SetCounter("idFolder", 100);
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("INSERT INTO tblFolders (idFolder, idParentFolder, idVolume, "
                                                   "strName, dwAttrib) VALUES (?, ?, ?, ?, ?)"),
                                    {5, 77, 1, QStringLiteral("VOLUME_ROOT_FOLDER"), int32_t(QZ_ATTR_FOLDER)}));
    {
        CArchiveVolumeInfo info;
        info.SetName(QStringLiteral("Scanned"));
        const auto volume = this->NewVolume(&info);
        ASSERT_EQ(info.volumeId, 1u);
        ASSERT_EQ(AddFolder(volume.get(), QStringLiteral("A")), QZ_S_OK);
    }
    const auto volume = this->OpenVolume(QStringLiteral("Scanned"), QZ_S_OK);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(AsDb(volume.get())->GetRootFolderId(), 101);
    EXPECT_EQ(Children(volume.get()), QStringList{QStringLiteral("A")});
}

TYPED_TEST(DbCatalogTest, AMissingCounterWritesNothing)
{
    const auto kept = this->NewVolume(QStringLiteral("Kept"));
    const int32_t volumeCounter = this->Counter("idVolume");
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("DELETE FROM tblAutoincrementIDs WHERE idName = ?"),
                                    {QStringLiteral("idFolder")}));

    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Lost"));
    info.volumeId = 7;
    CArchiveVolume* volume = nullptr;
    EXPECT_EQ(this->m_catalog.CreateVolume(&info, &volume, 1), QZ_E_FAIL);
    EXPECT_EQ(volume, nullptr);
    EXPECT_EQ(info.volumeId, 7u);
    EXPECT_EQ(this->Counter("idVolume"), volumeCounter);
    EXPECT_EQ(this->VolumeNames(), QStringList{QStringLiteral("Kept")});

    EXPECT_EQ(AddFolder(kept.get(), QStringLiteral("X")), QZ_E_FAIL);
    EXPECT_EQ(this->Number(QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders")), 1);
}

TYPED_TEST(DbCatalogTest, OpeningAVolumeWithoutRootOrChildren)
{
    this->NewVolume(QStringLiteral("Empty"));
    EXPECT_NE(this->OpenVolume(QStringLiteral("Empty"), QZ_S_DB_NO_MORE_ENTRIES), nullptr);
    EXPECT_EQ(this->OpenVolume(QStringLiteral("Nothing"), QZ_S_DB_NO_MORE_ENTRIES), nullptr);
    EXPECT_EQ(this->OpenVolume(QString(), QZ_E_FAIL), nullptr);

    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("DELETE FROM tblFolders"), {}));
    Recorder recorder;
    CArchiveVolume* volume = nullptr;
    EXPECT_EQ(this->m_catalog.OpenVolume(QStringLiteral("Empty"), &volume), QZ_E_DB_NO_ROOT_FOLDER);
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(recorder.prompts->texts.isEmpty());
    EXPECT_EQ(volume->OpenFolder(QStringLiteral("\\")), QZ_E_FAIL);
    QString connection;
    this->m_catalog.GetConnection(nullptr, connection);
    EXPECT_EQ(recorder.prompts->texts,
              QStringList{QStringLiteral("The folders of the volume \"Empty\" cannot be read: its root folder is no "
                                         "longer in the database (%1).")
                              .arg(DescribeConnectionString(connection))});
    EXPECT_EQ(AddFolder(volume, QStringLiteral("A")), QZ_E_FAIL);
    EXPECT_EQ(this->m_catalog.CloseVolume(volume), QZ_S_OK);
}

TYPED_TEST(DbCatalogTest, DeletingRemovesTheVolumeAndItsFoldersById)
{
    const auto first = this->NewVolume(QStringLiteral("Temporary volume"));
    const auto second = this->NewVolume(QStringLiteral("Temporary volume"));
    const auto other = this->NewVolume(QStringLiteral("Other"));
    ASSERT_EQ(AddFolder(first.get(), QStringLiteral("a")), QZ_S_OK);
    ASSERT_EQ(AddFolder(second.get(), QStringLiteral("b")), QZ_S_OK);
    ASSERT_EQ(AddFolder(other.get(), QStringLiteral("c")), QZ_S_OK);
    const int32_t firstId = AsDb(first.get())->VolumeId();
    const int32_t secondId = AsDb(second.get())->VolumeId();
    const QString foldersOf = QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders WHERE idVolume = ?");

    EXPECT_EQ(this->m_catalog.DeleteVolumeById(static_cast<uint32_t>(secondId)), QZ_S_OK);
    EXPECT_EQ(this->Number(foldersOf, {secondId}), 0);
    EXPECT_EQ(this->Number(foldersOf, {firstId}), 2);
    EXPECT_EQ(this->VolumeNames(), (QStringList{QStringLiteral("Temporary volume"), QStringLiteral("Other")}));
    EXPECT_EQ(this->m_catalog.DeleteVolumeById(static_cast<uint32_t>(secondId)), 1);

    EXPECT_EQ(this->m_catalog.DeleteVolume(QStringLiteral("Other")), QZ_S_OK);
    EXPECT_EQ(this->m_catalog.DeleteVolume(QStringLiteral("Other")), 1);
    EXPECT_EQ(this->VolumeNames(), QStringList{QStringLiteral("Temporary volume")});
    EXPECT_EQ(this->Number(QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders")), 2);
}

TYPED_TEST(DbCatalogTest, VolumesSayWhetherTheyHoldFoldersWhenAsked)
{
    const auto empty = this->NewVolume(QStringLiteral("Empty"));
    const auto full = this->NewVolume(QStringLiteral("Full"));
    ASSERT_EQ(AddFolder(full.get(), QStringLiteral("a")), QZ_S_OK);
    QStringList holding;
    CArchiveVolumeInfo info;
    const uint32_t mask = QZ_VOLUME_INFO_FIELDS | QZ_FIELD_HAS_SUBFOLDER;
    uint32_t reported = 0;
    for (int32_t result = this->m_catalog.GetFirstVolume(&info, mask, &reported); result == QZ_S_OK;
         result = this->m_catalog.GetNextVolume(&info, mask, &reported)) {
        if (info.flags & QZ_ATTR_HAS_SUBFOLDER)
            holding.append(info.Name());
        EXPECT_EQ((reported & QZ_FIELD_HAS_SUBFOLDER) != 0, info.Name() == QStringLiteral("Full"));
        reported = 0;
    }
    EXPECT_EQ(holding, QStringList{QStringLiteral("Full")});
}

TYPED_TEST(DbCatalogTest, FailingStatementsAreToldOnceWithTheDriversReason)
{
    this->NewVolume(QStringLiteral("Disk"));
    QString reason;
    EXPECT_FALSE(this->m_catalog.TakeDatabaseFailure(&reason));
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("ALTER TABLE tblVolumes RENAME TO tblGone"), {}));
    CArchiveVolumeInfo info;
    EXPECT_EQ(this->m_catalog.GetFirstVolume(&info, QZ_VOLUME_INFO_FIELDS, nullptr), QZ_E_FAIL);
    ASSERT_TRUE(this->m_catalog.TakeDatabaseFailure(&reason));
    EXPECT_TRUE(reason.contains(QLatin1String("tblVolumes"), Qt::CaseInsensitive)) << reason.toStdString();
    // The same trouble again is not news; after a statement that worked it is. A failed read is no answer
    // that no volume has the name.
    EXPECT_EQ(this->m_catalog.GetFirstVolume(&info, QZ_VOLUME_INFO_FIELDS, nullptr), QZ_E_FAIL);
    int exists = -1;
    EXPECT_EQ(this->m_catalog.VolumeExists(QStringLiteral("Disk"), &exists), QZ_E_FAIL);
    EXPECT_TRUE(this->m_catalog.DatabaseFailing(&reason));
    EXPECT_FALSE(this->m_catalog.TakeDatabaseFailure(&reason));
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("ALTER TABLE tblGone RENAME TO tblVolumes"), {}));
    EXPECT_EQ(this->VolumeNames(), QStringList{QStringLiteral("Disk")});
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("ALTER TABLE tblVolumes RENAME TO tblGone"), {}));
    EXPECT_EQ(this->m_catalog.GetFirstVolume(&info, QZ_VOLUME_INFO_FIELDS, nullptr), QZ_E_FAIL);
    EXPECT_TRUE(this->m_catalog.TakeDatabaseFailure(&reason));
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("ALTER TABLE tblGone RENAME TO tblVolumes"), {}));
}

TEST(DbConnectionTest, ALostServerConnectionComesBackWithReconnect)
{
    const QString missing = PostgreSQLBackend::Unavailable();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    CArchiveCatalog catalog;
    ASSERT_EQ(catalog.SetConnection(QZ_CONNECTION_DATABASE, PostgreSQLBackend::FreshCatalog({})), QZ_S_OK);
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Disk"));
    CArchiveVolume* raw = nullptr;
    ASSERT_EQ(catalog.CreateVolume(&info, &raw, 1), QZ_S_OK);
    delete raw;

    // The server ends this connection, as when it stops while the program runs.
    CADORecordset pid;
    ASSERT_TRUE(pid.Open(catalog.GetActiveConnection(), QStringLiteral("SELECT pg_backend_pid() AS pid")));
    int32_t backend = 0;
    ASSERT_TRUE(pid.GetFieldValue(QStringLiteral("pid"), backend));
    {
        CADODatabase admin;
        ASSERT_TRUE(admin.Open(PostgreSQLBackend::Connection()));
        ASSERT_TRUE(admin.Execute(QStringLiteral("SELECT pg_terminate_backend(?)"), {backend}));
    }
    EXPECT_EQ(catalog.GetFirstVolume(&info, QZ_VOLUME_INFO_FIELDS, nullptr), QZ_E_FAIL);
    QString reason;
    EXPECT_TRUE(catalog.TakeDatabaseFailure(&reason));
    EXPECT_FALSE(reason.isEmpty());

    ASSERT_EQ(catalog.Reconnect(), QZ_S_OK);
    EXPECT_EQ(catalog.GetFirstVolume(&info, QZ_VOLUME_INFO_FIELDS, nullptr), QZ_S_OK);
    EXPECT_EQ(info.Name(), QStringLiteral("Disk"));
    EXPECT_TRUE(catalog.GetDatabaseError().isEmpty());
}

// A driver's reason reads as sentences on one line: what failed, a colon, then the database's words, each line
// of theirs a sentence unless it goes on the one before.
TEST(DbConnectionTest, ADriversReasonReadsAsSentences)
{
    const QTemporaryDir dir;
    CADODatabase file;
    ASSERT_TRUE(file.Open(QStringLiteral("Provider=SQLite;Data Source=%1/c.db").arg(dir.path())));
    EXPECT_FALSE(file.Execute(QStringLiteral("SELECT * FROM tblNone"), {}));
    EXPECT_EQ(file.LastError(), QStringLiteral("Unable to execute statement: no such table: tblNone."));

    // No server listens in the folder: its client answers over two lines.
    CADODatabase server;
    EXPECT_FALSE(
        server.Open(QStringLiteral("Provider=PostgreSQL;Host=%1;Database=none;User ID=nobody").arg(dir.path())));
    const QString reason = server.LastError();
    EXPECT_TRUE(reason.contains(QStringLiteral("Unable to connect: connection to server"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("No such file or directory. Is the server running")))
        << reason.toStdString();
    EXPECT_TRUE(reason.endsWith(u'?') || reason.endsWith(u'.')) << reason.toStdString();
}

// A scan's volume takes the image's name and media type into its row when it is committed; of two volumes of
// one name each opens by its id with its own folders.
TYPED_TEST(DbCatalogTest, AVolumeTakesItsNameAndOpensByItsId)
{
    const auto first = this->NewVolume(QStringLiteral("Disk"));
    const auto second = this->NewVolume(QStringLiteral("Temporary volume"));
    ASSERT_EQ(AddFolder(first.get(), QStringLiteral("a")), QZ_S_OK);
    ASSERT_EQ(AddFolder(second.get(), QStringLiteral("b")), QZ_S_OK);
    CArchiveVolumeInfo record;
    record.SetName(QStringLiteral("Disk"));
    record.mediaType = 9;
    record.majorVersion = 2;
    EXPECT_EQ(second->WriteVolumeInfo(&record), QZ_S_OK);
    record.mediaType = 4;
    EXPECT_EQ(second->WriteVolumeInfo(&record), QZ_S_OK);
    EXPECT_EQ(second->CommitAs(QStringLiteral("Disk")), QZ_S_OK);
    const int32_t secondId = AsDb(second.get())->VolumeId();
    const QString column = QStringLiteral("SELECT %1 AS n FROM tblVolumes WHERE idVolume = ?");
    EXPECT_EQ(this->Number(column.arg(QStringLiteral("nVolumeType")), {secondId}), 4);
    EXPECT_EQ(this->Number(column.arg(QStringLiteral("intMajVersion")), {secondId}), 2);
    EXPECT_EQ(this->VolumeNames(), (QStringList{QStringLiteral("Disk"), QStringLiteral("Disk")}));

    for (const auto& [id, folder] : {std::pair{AsDb(first.get())->VolumeId(), QStringLiteral("a")},
                                     std::pair{secondId, QStringLiteral("b")}}) {
        CArchiveVolume* raw = nullptr;
        EXPECT_EQ(this->m_catalog.OpenVolumeById(static_cast<uint32_t>(id), &raw), QZ_S_OK);
        std::unique_ptr<CArchiveVolume> opened(raw);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(Children(opened.get()), QStringList{folder});
    }
    CArchiveVolume* none = nullptr;
    EXPECT_EQ(this->m_catalog.OpenVolumeById(9999, &none), QZ_S_DB_NO_MORE_ENTRIES);
    EXPECT_EQ(none, nullptr);
    record.SetName(QString());
    EXPECT_EQ(second->WriteVolumeInfo(&record), QZ_E_FAIL);
}

// A scan's volume keeps the record it is given until the commit, which stores it under the image's name and
// deletes the listed volumes of exactly that name with their folders in the same step. Volumes being made by
// other scans and names in another letter case stay; so do the listed ones when a scan is discarded.
TYPED_TEST(DbCatalogTest, CommittingAScansVolumeReplacesTheListedVolumesOfItsName)
{
    CArchiveVolumeInfo listed;
    listed.SetName(QStringLiteral("Disk"));
    listed.mediaType = 1;
    const auto old = this->NewVolume(&listed, 0);
    ASSERT_EQ(AddFolder(old.get(), QStringLiteral("old")), QZ_S_OK);
    listed.SetName(QStringLiteral("disk"));
    this->NewVolume(&listed, 0);
    this->NewVolume(QStringLiteral("Disk"));  // another scan's, being made
    const auto scan = this->NewVolume(QStringLiteral("Temporary volume"));
    ASSERT_EQ(AddFolder(scan.get(), QStringLiteral("new")), QZ_S_OK);
    CArchiveVolumeInfo record;
    record.SetName(QStringLiteral("Disk"));
    record.mediaType = 2;
    EXPECT_EQ(scan->WriteVolumeInfo(&record), QZ_S_OK);
    const QStringList before{QStringLiteral("Disk"), QStringLiteral("disk"), QStringLiteral("Disk"),
                             QStringLiteral("Temporary volume")};
    EXPECT_EQ(this->VolumeNames(), before);
    // What the wizard asks about before a scan replaces it: a listed volume of the name.
    for (const auto& [volume, listedOne] : {std::pair{QStringLiteral("Disk"), 1}, std::pair{QStringLiteral("DISK"), 0},
                                            std::pair{QStringLiteral("Temporary volume"), 0}}) {
        int exists = -1;
        EXPECT_EQ(this->m_catalog.VolumeExists(volume, &exists), QZ_S_OK);
        EXPECT_EQ(exists, listedOne) << volume.toStdString();
    }

    const auto discarded = this->NewVolume(QStringLiteral("Temporary volume"));
    ASSERT_EQ(AddFolder(discarded.get(), QStringLiteral("gone")), QZ_S_OK);
    const int32_t discardedId = AsDb(discarded.get())->VolumeId();
    EXPECT_EQ(discarded->Discard(), QZ_S_OK);
    EXPECT_EQ(this->VolumeNames(), before);
    EXPECT_EQ(this->Number(QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders WHERE idVolume = ?"), {discardedId}), 0);

    const QString folders = QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders WHERE idVolume = ?");
    const int32_t oldId = AsDb(old.get())->VolumeId();
    // A commit that fails after its deletes (its own row went meanwhile) keeps the old volume with its folders.
    const auto failing = this->NewVolume(QStringLiteral("Temporary volume"));
    ASSERT_EQ(failing->WriteVolumeInfo(&record), QZ_S_OK);
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("DELETE FROM tblVolumes WHERE idVolume = ?"),
                                    {AsDb(failing.get())->VolumeId()}));
    EXPECT_EQ(failing->CommitAs(QStringLiteral("Disk")), QZ_E_FAIL);
    EXPECT_EQ(this->VolumeNames(), before);
    EXPECT_EQ(this->Number(folders, {oldId}), 2);

    const int32_t scanId = AsDb(scan.get())->VolumeId();
    ASSERT_EQ(scan->AllowReplacing(QStringLiteral("Disk")), QZ_S_OK);
    EXPECT_EQ(scan->CommitAs(QStringLiteral("Disk")), QZ_S_OK);
    EXPECT_EQ(this->VolumeNames(), (QStringList{QStringLiteral("disk"), QStringLiteral("Disk"), QStringLiteral("Disk")}));
    EXPECT_EQ(this->Number(folders, {oldId}), 0);
    EXPECT_EQ(this->Number(QStringLiteral("SELECT nVolumeType AS n FROM tblVolumes WHERE idVolume = ?"), {scanId}), 2);
    EXPECT_EQ(this->Number(folders, {scanId}), 2);
    // Committed once: neither a second commit nor a discard.
    EXPECT_EQ(scan->CommitAs(QStringLiteral("Other")), QZ_E_FAIL);
    EXPECT_EQ(scan->Discard(), QZ_E_FAIL);
}

// A commit replaces only the listed volumes of the name that the user agreed to replace. A volume stored under
// the name afterwards (by another scan, in this program or another one) stays with its folders: the commit
// answers that the name is taken, changes nothing, and the scan's volume may be committed under another name.
TYPED_TEST(DbCatalogTest, ACommitReplacesOnlyTheVolumesTheUserAgreedToReplace)
{
    CArchiveVolumeInfo listed;
    listed.SetName(QStringLiteral("Disk"));
    listed.mediaType = 1;
    const auto agreed = this->NewVolume(&listed, 0);
    const auto scan = this->NewVolume(QStringLiteral("Temporary volume"));
    ASSERT_EQ(AddFolder(scan.get(), QStringLiteral("new")), QZ_S_OK);
    CArchiveVolumeInfo record;
    record.SetName(QStringLiteral("Disk"));
    record.mediaType = 2;
    ASSERT_EQ(scan->WriteVolumeInfo(&record), QZ_S_OK);
    ASSERT_EQ(scan->AllowReplacing(QStringLiteral("Disk")), QZ_S_OK);

    const auto other = this->NewVolume(QStringLiteral("Temporary volume"));
    ASSERT_EQ(AddFolder(other.get(), QStringLiteral("theirs")), QZ_S_OK);
    ASSERT_EQ(other->WriteVolumeInfo(&listed), QZ_S_OK);
    ASSERT_EQ(other->AllowReplacing(QStringLiteral("Disk")), QZ_S_OK);
    ASSERT_EQ(other->CommitAs(QStringLiteral("Disk")), QZ_S_OK);  // it replaced the agreed volume
    const int32_t otherId = AsDb(other.get())->VolumeId();
    const QString folders = QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders WHERE idVolume = ?");

    EXPECT_EQ(scan->CommitAs(QStringLiteral("Disk")), QZ_S_NAME_EXISTS);
    EXPECT_EQ(this->VolumeNames(), (QStringList{QStringLiteral("Temporary volume"), QStringLiteral("Disk")}));
    EXPECT_EQ(this->Number(folders, {otherId}), 2);
    record.SetName(QStringLiteral("Disk (2)"));
    ASSERT_EQ(scan->WriteVolumeInfo(&record), QZ_S_OK);
    EXPECT_EQ(scan->CommitAs(QStringLiteral("Disk (2)")), QZ_S_OK);
    EXPECT_EQ(this->VolumeNames(), (QStringList{QStringLiteral("Disk (2)"), QStringLiteral("Disk")}));
    EXPECT_EQ(this->Number(folders, {otherId}), 2);
    EXPECT_EQ(this->Number(folders, {AsDb(scan.get())->VolumeId()}), 2);
}

// A volume being made keeps the first failed statement with the driver's reason, so that the scan stops on it
// and tells it (the catalogue's readers then need not); the volume lacks what failed even when the database
// takes later writes.
TYPED_TEST(DbCatalogTest, AVolumeBeingMadeKeepsItsFirstFailureForTheScan)
{
    const auto scan = this->NewVolume(QStringLiteral("Temporary volume"));
    QString place;
    QString reason;
    EXPECT_EQ(scan->CheckWrites(&place, &reason), QZ_S_OK);
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("ALTER TABLE tblFolders RENAME TO tblFoldersAway"), {}));
    EXPECT_EQ(AddFolder(scan.get(), QStringLiteral("a")), QZ_E_FAIL);
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("ALTER TABLE tblFoldersAway RENAME TO tblFolders"), {}));
    EXPECT_EQ(AddFolder(scan.get(), QStringLiteral("b")), QZ_S_OK);
    EXPECT_EQ(scan->CheckWrites(&place, &reason), QZ_E_FAIL);
    QString connection;
    this->m_catalog.GetConnection(nullptr, connection);
    EXPECT_EQ(place, DescribeConnectionString(connection));
    EXPECT_TRUE(reason.contains(QStringLiteral("tblfolders"), Qt::CaseInsensitive)) << reason.toStdString();
    EXPECT_FALSE(this->m_catalog.TakeDatabaseFailure(nullptr));
}

// The clean-up removes the volumes that scans left behind with all their folder rows: a volume being made
// whose object is gone (as when its program was killed). The volume of a scan still running stays, as do the
// volumes of other names and a listed volume of that name. Where the driver has no scan lock (ODBC) nothing
// is taken for left behind.
TYPED_TEST(DbCatalogTest, TheCleanUpTakesWhatScansLeftAndNeverARunningScan)
{
    const bool locks = !std::is_same_v<TypeParam, OdbcBackend>;
    const QString name = QStringLiteral("Temporary volume");
    auto running = this->NewVolume(name);
    ASSERT_EQ(AddFolder(running.get(), QStringLiteral("a")), QZ_S_OK);
    const int32_t runningId = AsDb(running.get())->VolumeId();
    int32_t deadId = 0;
    {
        const auto dead = this->NewVolume(name);
        ASSERT_EQ(AddFolder(dead.get(), QStringLiteral("b")), QZ_S_OK);
        ASSERT_EQ(AddFolder(dead.get(), QStringLiteral("c")), QZ_S_OK);
        deadId = AsDb(dead.get())->VolumeId();
    }
    {
        const auto otherName = this->NewVolume(QStringLiteral("Other"));
    }
    CArchiveVolumeInfo listed;
    listed.SetName(name);
    listed.mediaType = 3;
    this->NewVolume(&listed, 0);
    const QString rows = QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders WHERE idVolume = ?");
    QString connection;
    this->m_catalog.GetConnection(nullptr, connection);

    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryDbVolumes(connection, name), QZ_S_OK);
    EXPECT_EQ(this->Number(rows, {deadId}), locks ? 0 : 3);
    EXPECT_EQ(this->Number(rows, {runningId}), 2);
    EXPECT_EQ(this->VolumeNames(), locks ? (QStringList{name, QStringLiteral("Other"), name})
                                         : (QStringList{name, name, QStringLiteral("Other"), name}));

    // The scan ends without a word; a clean-up told to stop leaves its rows all the same.
    running.reset();
    const std::atomic<bool> stop{true};
    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryDbVolumes(connection, name, &stop), QZ_S_OK);
    EXPECT_EQ(this->Number(rows, {runningId}), 2);
    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryDbVolumes(connection, name), QZ_S_OK);
    EXPECT_EQ(this->Number(rows, {runningId}), locks ? 0 : 2);
    EXPECT_EQ(this->VolumeNames().count(name), locks ? 1 : 3);

    // A scan that commits between the clean-up's listing and its step for that id frees its lock: its stored
    // volume stays with its folders.
    const auto stored = this->NewVolume(name);
    ASSERT_EQ(AddFolder(stored.get(), QStringLiteral("kept")), QZ_S_OK);
    CArchiveVolumeInfo record;
    record.SetName(QStringLiteral("Stored"));
    record.mediaType = 1;
    ASSERT_EQ(stored->WriteVolumeInfo(&record), QZ_S_OK);
    ASSERT_EQ(stored->CommitAs(QStringLiteral("Stored")), QZ_S_OK);
    const int32_t storedId = AsDb(stored.get())->VolumeId();
    EXPECT_TRUE(qzarchive::DiscardLeftVolume(this->Db(), storedId, name));
    EXPECT_EQ(this->Number(rows, {storedId}), 2);
    EXPECT_TRUE(this->VolumeNames().contains(QStringLiteral("Stored")));
}

// A scan whose lock cannot be taken does not start and says why (SQLite: the lock file cannot be made); a scan
// whose lock goes with its session (PostgreSQL: ended by an administrator) stops and stores nothing, for the
// clean-up may take its rows.
TYPED_TEST(DbCatalogTest, AScanLockThatCannotBeHadOrIsLostIsTold)
{
    if constexpr (std::is_same_v<TypeParam, SQLiteBackend>) {
        // A folder in the lock file's place, which outlives the test's database file: it goes with the test.
        const QString lockFile = SQLiteLockFilePath(this->m_dir.filePath(QStringLiteral("catalog.db")));
        ASSERT_TRUE(QFile::remove(lockFile));
        ASSERT_TRUE(QDir().mkdir(lockFile));
        const auto removeFolder = qScopeGuard([&] { QDir().rmdir(lockFile); });
        CArchiveVolumeInfo info;
        info.SetName(QStringLiteral("Temporary volume"));
        CArchiveVolume* volume = nullptr;
        EXPECT_EQ(this->m_catalog.CreateVolume(&info, &volume, 1), QZ_E_FAIL);
        EXPECT_EQ(volume, nullptr);
        QString reason;
        ASSERT_TRUE(this->m_catalog.TakeDatabaseFailure(&reason));
        EXPECT_TRUE(reason.contains(lockFile)) << reason.toStdString();
        EXPECT_EQ(this->VolumeNames(), QStringList());
    } else if constexpr (std::is_same_v<TypeParam, PostgreSQLBackend>) {
        const auto scan = this->NewVolume(QStringLiteral("Temporary volume"));
        CArchiveVolumeInfo record;
        record.SetName(QStringLiteral("Disk"));
        record.mediaType = 1;
        ASSERT_EQ(scan->WriteVolumeInfo(&record), QZ_S_OK);
        QString place;
        QString reason;
        EXPECT_EQ(scan->CheckWrites(&place, &reason), QZ_S_OK);
        const int32_t session = this->Number(
            QStringLiteral("SELECT pid AS n FROM pg_locks WHERE locktype = 'advisory' AND CAST(objid AS bigint) = ?"),
            {static_cast<qint64>(AsDb(scan.get())->VolumeId())});
        CADORecordset ended;
        ASSERT_TRUE(ended.Open(this->Db(), QStringLiteral("SELECT pg_terminate_backend(?, 60000) AS n"), {session}));
        EXPECT_EQ(scan->CheckWrites(&place, &reason), QZ_E_FAIL);
        EXPECT_EQ(reason, QStringLiteral("the scan's lock on the database was lost"));
        EXPECT_EQ(scan->CommitAs(QStringLiteral("Disk")), QZ_E_FAIL);
        EXPECT_EQ(this->VolumeNames(), QStringList{QStringLiteral("Temporary volume")});
    } else {
        GTEST_SKIP() << "the driver has no scan lock";
    }
}

// A scan whose volume row someone else removed (as another program's clean-up did) stops at its next folder
// with that reason, adds no folder row and shows no box; the clean-up removes the folder rows it left.
TYPED_TEST(DbCatalogTest, AScanWhoseRowWasRemovedStopsAndTheCleanUpTakesItsFolders)
{
    const auto scan = this->NewVolume(QStringLiteral("Temporary volume"));
    ASSERT_EQ(AddFolder(scan.get(), QStringLiteral("a")), QZ_S_OK);
    const int32_t id = AsDb(scan.get())->VolumeId();
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("DELETE FROM tblVolumes WHERE idVolume = ?"), {id}));
    const QString folders = QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders WHERE idVolume = ?");

    Recorder recorder;
    EXPECT_EQ(AddFolder(scan.get(), QStringLiteral("b")), QZ_E_FAIL);
    EXPECT_EQ(scan->OpenFolder(QStringLiteral("\\")), QZ_S_OK);
    QString place;
    QString reason;
    EXPECT_EQ(scan->CheckWrites(&place, &reason), QZ_E_FAIL);
    EXPECT_EQ(reason, QStringLiteral("the volume's row was removed from the database while it was being made"));
    EXPECT_EQ(this->Number(folders, {id}), 2);
    ASSERT_TRUE(this->Db()->Execute(QStringLiteral("DELETE FROM tblFolders WHERE idVolume = ? AND idParentFolder = ?"),
                                    {id, qzarchive::kNoFolderId}));
    EXPECT_EQ(scan->OpenFolder(QStringLiteral("\\")), QZ_E_FAIL);
    EXPECT_TRUE(recorder.prompts->texts.isEmpty()) << recorder.prompts->texts.join(u'\n').toStdString();

    QString connection;
    this->m_catalog.GetConnection(nullptr, connection);
    const auto kept = this->NewVolume(QStringLiteral("Temporary volume"));
    ASSERT_EQ(AddFolder(kept.get(), QStringLiteral("c")), QZ_S_OK);
    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryDbVolumes(connection, QStringLiteral("Temporary volume")), QZ_S_OK);
    const bool locks = !std::is_same_v<TypeParam, OdbcBackend>;
    EXPECT_EQ(this->Number(folders, {id}), locks ? 0 : 1);
    EXPECT_EQ(this->Number(folders, {AsDb(kept.get())->VolumeId()}), 2);
}

// Every name of an SQLite file meets one scan lock: a second program that opens the catalogue through a
// symbolic link (or with another spelling of its path) sees the running scan's lock, and its clean-up leaves
// the scan's rows alone. Every user may open the lock file, so that the other users of a shared,
// group-writable catalogue can scan too.
TEST(SQLiteScanLockTest, EveryNameOfTheFileMeetsOneLockThatEveryUserMayOpen)
{
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("catalog.db"));
    CArchiveCatalog first;
    ASSERT_EQ(first.SetConnection(QZ_CONNECTION_DATABASE, SQLiteBackend::FreshCatalog(dir.path())), QZ_S_OK);
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::WriteGroup | QFile::ReadOther));
    ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("link.db"))));
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("sub"))));
    const QString name = QStringLiteral("Temporary volume");
    CArchiveVolumeInfo info;
    info.SetName(name);
    CArchiveVolume* raw = nullptr;
    ASSERT_EQ(first.CreateVolume(&info, &raw, 1), QZ_S_OK);
    std::unique_ptr<CArchiveVolume> scan(raw);
    ASSERT_EQ(AddFolder(scan.get(), QStringLiteral("Music")), QZ_S_OK);
    const QFile::Permissions everyone =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFileInfo(SQLiteLockFilePath(file)).permissions() & everyone, everyone);

    for (const QString& other :
         {dir.filePath(QStringLiteral("link.db")), dir.filePath(QStringLiteral("sub/../catalog.db"))}) {
        SCOPED_TRACE(other.toStdString());
        const QString connection = QStringLiteral("Provider=SQLite;Data Source=%1").arg(other);
        EXPECT_EQ(CArchiveCatalog::DiscardTemporaryDbVolumes(connection, name), QZ_S_OK);
        CArchiveCatalog second;
        ASSERT_EQ(second.SetConnection(QZ_CONNECTION_DATABASE, connection), QZ_S_OK);
        CArchiveVolumeInfo found;
        ASSERT_EQ(second.GetFirstVolume(&found, QZ_FIELD_NAME, nullptr), QZ_S_OK);
        EXPECT_EQ(found.Name(), name);
    }
    EXPECT_EQ(SQLiteLockFilePath(dir.filePath(QStringLiteral("link.db"))), SQLiteLockFilePath(file));
    QString place;
    QString reason;
    EXPECT_EQ(scan->CheckWrites(&place, &reason), QZ_S_OK) << reason.toStdString();
    info.SetName(QStringLiteral("Disk"));
    info.mediaType = 1;
    ASSERT_EQ(scan->WriteVolumeInfo(&info), QZ_S_OK);
    EXPECT_EQ(scan->CommitAs(QStringLiteral("Disk")), QZ_S_OK);
}

// Runs the second program on an SQLite file, inside the command of wrapper (may be empty); its output.
QString RunSecondProgram(const QStringList& wrapper, const QString& file, const char* step)
{
    QStringList command = wrapper;
    command << QStringLiteral(DB_SECOND_PROGRAM) << file << QLatin1String(step);
    QProcess program;
    program.start(command.takeFirst(), command);
    if (!program.waitForFinished(-1) || program.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(program.readAllStandardError());
    return QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed();
}

// The command that runs a program in a mount namespace of its own where target is bound to source; empty, with
// the reason, where this machine does not allow it.
QStringList BindMounted(const QString& source, const QString& target, QString* unavailable)
{
    const QStringList wrapper{QStringLiteral("unshare"), QStringLiteral("-rm"), QStringLiteral("sh"),
                              QStringLiteral("-c"),
                              QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\""),
                              QStringLiteral("sh"), source, target};
    QProcess probe;
    probe.start(wrapper.first(), wrapper.mid(1) << QStringLiteral("true"));
    if (probe.waitForFinished(-1) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return wrapper;
    *unavailable = QStringLiteral("no bind mount on this machine: ") +
                   (probe.error() == QProcess::FailedToStart ? probe.errorString()
                                                              : QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
    return {};
}

// Two programs on two names of one SQLite file, the sequence that damaged it: program A scans into
// cat/volumes.db, and its journal has been written into the file (as a long scan's writes are); program B
// starts on another name and runs its start-up clean-up; A stores its scan and closes; the file is opened
// through the other name. The running scan's rows survive B, and the file is whole on every name after both
// close. A hard link or a bind mount of the file into another folder would give B a journal of its own: B is
// refused, with both places named. A bind mount of the folder leads to A's own journal files: B shares them.
TEST(SQLiteTwoNamesTest, ASecondProgramOnAnotherNameNeverDamagesTheFile)
{
    enum class Made { HardLink, FileBindMount, FolderBindMount };
    struct Case {
        const char* what;
        Made made;
        const char* otherName;
    };
    for (const Case& c : {Case{"hard link", Made::HardLink, "cat2/hard.db"},
                          Case{"bind mount of the file", Made::FileBindMount, "cat2/hard.db"},
                          Case{"bind mount of the folder", Made::FolderBindMount, "cat2/volumes.db"}}) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("cat")) && QDir(dir.path()).mkpath(QStringLiteral("cat2")));
        const QString file = dir.filePath(QStringLiteral("cat/volumes.db"));
        const QString other = dir.filePath(QLatin1String(c.otherName));
        auto a = std::make_unique<CArchiveCatalog>();
        ASSERT_EQ(a->SetConnection(QZ_CONNECTION_DATABASE, QStringLiteral("Provider=SQLite;Data Source=%1").arg(file)),
                  QZ_S_OK);
        CArchiveVolumeInfo info;
        info.SetName(QStringLiteral("Temporary volume"));
        CArchiveVolume* raw = nullptr;
        ASSERT_EQ(a->CreateVolume(&info, &raw, 1), QZ_S_OK);
        std::unique_ptr<CArchiveVolume> scan(raw);
        ASSERT_EQ(AddFolder(scan.get(), QStringLiteral("Music")), QZ_S_OK);
        ASSERT_TRUE(a->GetActiveConnection()->Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {}));
        // B runs on the other name; a bind mount is made in a mount namespace of B's own.
        QStringList wrapper;
        if (c.made == Made::HardLink) {
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
        } else {
            const bool folder = c.made == Made::FolderBindMount;
            ASSERT_TRUE(folder || QFile(other).open(QIODevice::WriteOnly));
            QString unavailable;
            wrapper = folder ? BindMounted(QFileInfo(file).path(), QFileInfo(other).path(), &unavailable)
                             : BindMounted(file, other, &unavailable);
            if (wrapper.isEmpty())
                GTEST_SKIP() << unavailable.toStdString();
        }

        const QString b = RunSecondProgram(wrapper, other, "clean-up");
        if (c.made == Made::FolderBindMount) {
            EXPECT_EQ(b.toStdString(), "opened");
        } else {
            EXPECT_TRUE(b.startsWith(QStringLiteral("refused: "))) << b.toStdString();
            EXPECT_TRUE(b.contains(QFileInfo(file).canonicalFilePath())) << b.toStdString();
            EXPECT_TRUE(b.contains(QFileInfo(other).canonicalFilePath())) << b.toStdString();
        }
        QString place;
        QString reason;
        EXPECT_EQ(scan->CheckWrites(&place, &reason), QZ_S_OK) << reason.toStdString();
        ASSERT_EQ(AddFolder(scan.get(), QStringLiteral("Video")), QZ_S_OK);
        info.SetName(QStringLiteral("Disk"));
        info.mediaType = 1;
        ASSERT_EQ(scan->WriteVolumeInfo(&info), QZ_S_OK);
        EXPECT_EQ(scan->CommitAs(QStringLiteral("Disk")), QZ_S_OK);
        scan.reset();
        a.reset();

        const std::string whole = "integrity: ok\nvolumes: Disk\nfolders: Music,Video";
        EXPECT_EQ(RunSecondProgram(wrapper, other, "check").toStdString(), whole);
        EXPECT_EQ(RunSecondProgram({}, file, "check").toStdString(), whole);
    }
}

// A program holds its SQLite file until its last connection is closed, a worker thread's included: until then
// another name of the file is refused (the thread's connection could still write through its own journal);
// then any name may open it.
// A lock file is written into, so one that is a second name of another file (a hard link another user put in
// its place) is refused with its place, and the file it links to stays as it was.
TEST(SQLiteTwoNamesTest, ALockFileThatIsALinkIsRefused)
{
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("volumes.db"));
    CADODatabase first;
    ASSERT_TRUE(first.Open(file)) << first.LastError().toStdString();
    const QString lockFile = SQLiteLockFilePath(file);
    first.Close();
    ASSERT_TRUE(QFile::remove(lockFile));
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    QFile text(victim);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("keep me");
    text.close();
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(lockFile).constData()), 0);

    CADODatabase second;
    EXPECT_FALSE(second.Open(file));
    EXPECT_TRUE(second.LastError().contains(lockFile)) << second.LastError().toStdString();
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(QFile::remove(lockFile));
}

// A program that keeps the lock file's guard (stopped while it opened the file, or another user's) makes an open
// fail with its reason after a while, rather than wait for ever in the window that opens the catalogue.
TEST(SQLiteTwoNamesTest, AGuardThatIsNeverLetGoFailsTheOpen)
{
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("volumes.db"));
    CADODatabase first;
    ASSERT_TRUE(first.Open(file)) << first.LastError().toStdString();
    first.Close();
    const QString lockFile = SQLiteLockFilePath(file);
    const int other = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock guard {};
    guard.l_type = F_WRLCK;
    guard.l_whence = SEEK_SET;
    guard.l_start = (off_t{1} << 32) + 1;
    guard.l_len = 1;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &guard), 0);

    CADODatabase second;
    EXPECT_FALSE(second.Open(file));
    EXPECT_TRUE(second.LastError().contains(lockFile)) << second.LastError().toStdString();
    ::close(other);
    EXPECT_TRUE(second.Open(file)) << second.LastError().toStdString();
}

TEST(SQLiteTwoNamesTest, AFileIsHeldUntilItsLastConnectionCloses)
{
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("volumes.db"));
    const QString hardLink = dir.filePath(QStringLiteral("hard.db"));
    CADODatabase first;
    ASSERT_TRUE(first.Open(file)) << first.LastError().toStdString();
    ASSERT_TRUE(qzarchive::PrepareNewSQLiteCatalog(&first));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(hardLink).constData()), 0);

    std::promise<void> used;
    std::promise<void> end;
    std::thread worker([&] {
        first.Execute(QStringLiteral("UPDATE tblAutoincrementIDs SET idValue = idValue"), {});
        used.set_value();
        end.get_future().wait();
    });
    used.get_future().wait();
    first.Close();
    CADODatabase second;
    EXPECT_FALSE(second.Open(hardLink));
    EXPECT_TRUE(second.LastError().contains(QFileInfo(file).canonicalFilePath())) << second.LastError().toStdString();
    CADODatabase sameName;
    EXPECT_TRUE(sameName.Open(file)) << sameName.LastError().toStdString();
    sameName.Close();
    end.set_value();
    worker.join();
    EXPECT_TRUE(second.Open(hardLink)) << second.LastError().toStdString();
}

TYPED_TEST(DbCatalogTest, AWorkerThreadFillsAVolumeWhileTheCatalogueIsInUse)
{
    constexpr int kWorkerFolders = 25;
    constexpr int kMainVolumes = 5;
    const auto scanned = this->NewVolume(QStringLiteral("Scanned"));
    ASSERT_NE(scanned, nullptr);
    const qsizetype connections = QSqlDatabase::connectionNames().size();
    QList<int32_t> workerResults(kWorkerFolders, QZ_E_UNEXPECTED);
    std::thread worker([&] {
        for (int i = 0; i < kWorkerFolders; ++i)
            workerResults[i] = AddFolder(scanned.get(), QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0')));
    });
    for (int i = 0; i < kMainVolumes; ++i) {
        const auto volume = this->NewVolume(QStringLiteral("Main %1").arg(i));
        if (volume) {
            EXPECT_EQ(AddFolder(volume.get(), QStringLiteral("m")), QZ_S_OK);
        }
        this->VolumeNames();
    }
    worker.join();

    EXPECT_EQ(workerResults, QList<int32_t>(kWorkerFolders, QZ_S_OK));
    // The worker's own connection went with the worker.
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), connections);
    const auto reopened = this->OpenVolume(QStringLiteral("Scanned"), QZ_S_OK);
    ASSERT_NE(reopened, nullptr);
    const QStringList names = Children(reopened.get());
    ASSERT_EQ(names.size(), kWorkerFolders);
    EXPECT_EQ(names.first(), QStringLiteral("w00"));
    EXPECT_EQ(names.last(), QStringLiteral("w24"));
    EXPECT_EQ(this->Number(QStringLiteral("SELECT COUNT(DISTINCT idFolder) AS n FROM tblFolders")),
              this->Number(QStringLiteral("SELECT COUNT(*) AS n FROM tblFolders")));
    EXPECT_EQ(this->VolumeNames().size(), kMainVolumes + 1);
}

}  // namespace
