// CArchiveCatalog: the database catalogue: its connection and its volumes as rows of "tblVolumes".
#include "ArchiveDbVolume.h"
#include "DbCatalog.h"
#include "DbScanLock.h"
#include "qzarchive/ADODatabase.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzshared/FileTime.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <algorithm>
#include <memory>

namespace {

const QString kOpenFailure = QStringLiteral("Can not open the database connection from specified connection string.");
const QString kVolumeColumns =
    QStringLiteral("idVolume, nVolumeType, txtVolumeName, datCreated, datModified, intMajVersion, intMinVersion");
// DeleteVolume and DeleteVolumeById when there is no such volume.
constexpr int32_t kNoSuchVolume = 1;

// Finds the first volume row (in the order of ids) whose column holds value: 0, kNoSuchVolume, or 0x80004005.
int32_t FindVolumeRow(CADODatabase* database, const QString& column, const QVariant& value, CADORecordset* row)
{
    const QString sql = QStringLiteral("SELECT %1 FROM tblVolumes WHERE %2 = ? ORDER BY idVolume");
    if (!row->Open(database, sql.arg(kVolumeColumns, column), {value}))
        return QZ_E_FAIL;
    return row->IsEOF() ? kNoSuchVolume : QZ_S_OK;
}

// Deletes the first volume whose column holds value, with its folder rows, in one transaction.
int32_t DeleteVolumeRows(CADODatabase* database, const QString& column, const QVariant& value)
{
    CADORecordset row;
    const int32_t found = FindVolumeRow(database, column, value, &row);
    if (found != QZ_S_OK)
        return found;
    int32_t volumeId = 0;
    if (!row.GetFieldValue(QStringLiteral("idVolume"), volumeId))
        return QZ_E_FAIL;
    return qzarchive::DeleteVolumeAndFolders(database, volumeId) ? QZ_S_OK : QZ_E_FAIL;
}

void ClampVersion(uint16_t* version)
{
    *version = static_cast<uint16_t>(qzarchive::StoredVersion(*version));
}

}  // namespace

CADODatabase* CArchiveCatalog::GetActiveConnection() const
{
    return IsDatabase() ? m_database.get() : nullptr;
}

std::shared_ptr<CADODatabase> CArchiveCatalog::ConnectDatabase(const QString& connection)
{
    auto database = std::make_shared<CADODatabase>();
    // The connection string is neither logged nor shown: it may hold a password.
    if (!database->Open(connection) || !qzarchive::PrepareNewSQLiteCatalog(database.get())) {
        m_databaseError = database->LastError();
        return nullptr;
    }
    m_databaseError.clear();
    return database;
}

int32_t CArchiveCatalog::OpenDatabase(const QString& connection)
{
    std::shared_ptr<CADODatabase> database = ConnectDatabase(connection);
    if (!database) {
        // The place and the driver's reason follow the message, as in the message list (never the string itself,
        // which may hold a password).
        const QString reason =
            m_databaseError.isEmpty() ? QStringLiteral("the driver gave no reason.") : m_databaseError;
        CPromptService::message(
            kOpenFailure + QStringLiteral("\n\n%1: %2").arg(DescribeConnectionString(connection), reason),
            QStringLiteral("Velkor"), PromptIcon::Error);
        return QZ_E_FAIL;
    }
    m_database = std::move(database);
    m_type = QZ_CONNECTION_DATABASE;
    m_connection = connection;
    EnumDefinedVolumesFromDb();
    return QZ_S_OK;
}

int32_t CArchiveCatalog::Reconnect()
{
    if (!IsDatabase())
        return QZ_S_OK;
    std::shared_ptr<CADODatabase> database = ConnectDatabase(m_connection);
    if (!database) {
        // The connection in use serves the catalogue until a new one opens; what it cannot read now fails for the
        // reason the new one could not open, which the caller tells.
        if (m_database)
            m_database->NoteFailure(m_databaseError, true);
        return QZ_E_FAIL;
    }
    // Volumes still open keep the old connection until they are closed.
    m_volumes.reset();
    m_database = std::move(database);
    return QZ_S_OK;
}

QString CArchiveCatalog::GetDatabaseError() const
{
    return m_databaseError;
}

bool CArchiveCatalog::TakeDatabaseFailure(QString* reason)
{
    return m_database && m_database->TakeNewFailure(reason);
}

bool CArchiveCatalog::DatabaseFailing(QString* reason) const
{
    if (!m_database || !m_database->IsFailing())
        return false;
    if (reason)
        *reason = m_database->LastError();
    return true;
}

void CArchiveCatalog::CloseDatabase()
{
    m_volumes.reset();
    m_database.reset();
}

int32_t CArchiveCatalog::EnumDefinedVolumesFromDb()
{
    if (!m_database)
        return QZ_E_FAIL;
    if (!m_volumes)
        m_volumes = std::make_unique<CADORecordset>();
    return m_volumes->Open(m_database.get(),
                           QStringLiteral("SELECT %1 FROM tblVolumes ORDER BY idVolume ASC").arg(kVolumeColumns))
               ? QZ_S_OK
               : QZ_E_FAIL;
}

int32_t CArchiveCatalog::GetNewVolumeId()
{
    return qzarchive::NextId(m_database.get(), QStringLiteral("idVolume"));
}

int32_t CArchiveCatalog::_IsValidStorage(const CADORecordset& row, CArchiveVolumeInfo* info)
{
    int32_t id = 0;
    if (row.GetFieldValue(QStringLiteral("idVolume"), id))
        info->volumeId = static_cast<uint32_t>(id);
    QString name;
    if (row.GetFieldValue(QStringLiteral("txtVolumeName"), name))
        info->SetName(name);
    int32_t type = 0;
    row.GetFieldValue(QStringLiteral("nVolumeType"), type);
    info->mediaType = static_cast<uint32_t>(qzarchive::KnownMediaType(type));
    int16_t version = 0;
    if (row.GetFieldValue(QStringLiteral("intMajVersion"), version))
        info->majorVersion = static_cast<uint16_t>(std::max<int16_t>(version, 0));
    if (row.GetFieldValue(QStringLiteral("intMinVersion"), version))
        info->minorVersion = static_cast<uint16_t>(std::max<int16_t>(version, 0));
    row.GetFieldValue(QStringLiteral("datCreated"), info->created);
    row.GetFieldValue(QStringLiteral("datModified"), info->modified);
    return QZ_S_OK;
}

int32_t CArchiveCatalog::GetFirstDbVolume(CArchiveVolumeInfo* info)
{
    if (EnumDefinedVolumesFromDb() != QZ_S_OK || m_volumes->IsEOF())
        return QZ_E_FAIL;
    return _IsValidStorage(*m_volumes, info);
}

int32_t CArchiveCatalog::GetNextDbVolume(CArchiveVolumeInfo* info)
{
    if (!m_volumes || !m_volumes->IsOpen())
        return QZ_E_FAIL;
    if (!m_volumes->MoveNext() || m_volumes->IsEOF())
        return QZ_S_DB_NO_MORE_ENTRIES;
    return _IsValidStorage(*m_volumes, info);
}

int32_t CArchiveCatalog::OpenDbVolume(const QString& name, CArchiveVolume** volume)
{
    return OpenDbVolumeWhere(QStringLiteral("txtVolumeName"), name, volume);
}

int32_t CArchiveCatalog::OpenVolumeById(uint32_t volumeId, CArchiveVolume** volume)
{
    if (!volume)
        return QZ_E_FAIL;
    *volume = nullptr;
    if (!IsDatabase())
        return QZ_E_FAIL;
    return OpenDbVolumeWhere(QStringLiteral("idVolume"), static_cast<int32_t>(volumeId), volume);
}

int32_t CArchiveCatalog::OpenDbVolumeWhere(const QString& column, const QVariant& value, CArchiveVolume** volume)
{
    CADORecordset row;
    const int32_t found = FindVolumeRow(m_database.get(), column, value, &row);
    if (found != QZ_S_OK)
        return found == kNoSuchVolume ? QZ_S_DB_NO_MORE_ENTRIES : found;
    CArchiveVolumeInfo record;
    _IsValidStorage(row, &record);
    CArchiveVolume* opened = new CArchiveDbVolume(this, &record, m_database);
    // A volume without a root row is handed out all the same; the caller closes it.
    *volume = opened;
    return opened->Open();
}

int32_t CArchiveCatalog::CreateDbVolume(CArchiveVolume** volume, CArchiveVolumeInfo* info, bool temporary)
{
    if (!volume || !info || !m_database)
        return QZ_E_FAIL;
    *volume = nullptr;
    ClampVersion(&info->majorVersion);
    ClampVersion(&info->minorVersion);
    // The volume row, its root row and both ids are written together or not at all.
    qzarchive::CDbTransaction transaction(m_database.get());
    if (!transaction.Started())
        return QZ_E_FAIL;
    const int32_t volumeId = GetNewVolumeId();
    if (volumeId < 0)
        return QZ_E_FAIL;
    // A scan's lock is held before its rows can be seen: no clean-up takes them for left behind.
    std::unique_ptr<CDbScanLock> lock;
    if (temporary && CDbScanLock::Supported(*m_database)) {
        QString reason;
        lock = CDbScanLock::TryTake(*m_database, volumeId, &reason);
        if (!lock) {
            // A new id's lock that is held can only be a fault: tell it all the same.
            m_database->NoteFailure(QStringLiteral("Cannot take the scan's lock on the database: %1")
                                        .arg(reason.isEmpty() ? QStringLiteral("another session holds it.") : reason));
            return QZ_E_FAIL;
        }
    }
    CArchiveVolumeInfo record(*info);
    record.volumeId = static_cast<uint32_t>(volumeId);
    auto created = std::make_unique<CArchiveDbVolume>(this, &record, m_database);
    if (temporary)
        created->MarkBeingMade(std::move(lock));
    const QVariant now = CADODatabase::CurrentDateValue();
    const QString insertVolume = QStringLiteral("INSERT INTO tblVolumes (%1) VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!m_database->Execute(insertVolume.arg(kVolumeColumns),
                             {volumeId, qzarchive::KnownMediaType(static_cast<int32_t>(info->mediaType)), info->Name(),
                              now, now,
                              static_cast<int32_t>(info->majorVersion), static_cast<int32_t>(info->minorVersion)}))
        return QZ_E_FAIL;
    const int32_t rootId = created->GetNewFolderId();
    if (rootId < 0
        || !m_database->Execute(
            QStringLiteral("INSERT INTO tblFolders (idFolder, idParentFolder, idVolume, strName) VALUES (?, ?, ?, ?)"),
            {rootId, qzarchive::kNoFolderId, volumeId, qzarchive::kRootFolderName})
        || !transaction.Commit())
        return QZ_E_FAIL;
    info->volumeId = record.volumeId;
    GetCurrentFileTime(&info->created);
    static_cast<CArchiveVolume*>(created.get())->Open();
    *volume = created.release();
    return QZ_S_OK;
}

int32_t CArchiveCatalog::DiscardTemporaryDbVolumes(const QString& connection, const QString& name,
                                                   const std::atomic<bool>* stop)
{
    CADODatabase database;
    if (!database.Open(connection))
        return QZ_E_FAIL;
    if (!CDbScanLock::Supported(database))
        return QZ_S_OK;
    CADORecordset rows;
    if (!rows.Open(&database,
                   QStringLiteral("SELECT idVolume FROM tblVolumes WHERE txtVolumeName = ? AND nVolumeType = 0 "
                                  "ORDER BY idVolume"),
                   {name}))
        return QZ_E_FAIL;
    for (int32_t id = 0; !rows.IsEOF() && !(stop && *stop); rows.MoveNext()) {
        if (rows.GetFieldValue(QStringLiteral("idVolume"), id) && !qzarchive::DiscardLeftVolume(&database, id, name))
            return QZ_E_FAIL;
    }
    // Folder rows whose volume is gone belong to no one: a volume's row and its root row are made together,
    // and a scan whose row was removed stops before it adds another folder.
    if (stop && *stop)
        return QZ_S_OK;
    return database.Execute(QStringLiteral("DELETE FROM tblFolders WHERE NOT EXISTS (SELECT 1 FROM tblVolumes v "
                                           "WHERE v.idVolume = tblFolders.idVolume)"),
                            {})
        ? QZ_S_OK
        : QZ_E_FAIL;
}

int32_t CArchiveCatalog::DeleteDbVolume(const QString& name)
{
    return DeleteVolumeRows(m_database.get(), QStringLiteral("txtVolumeName"), name);
}

int32_t CArchiveCatalog::DeleteVolumeById(uint32_t volumeId)
{
    if (m_type == QZ_CONNECTION_NONE)
        return QZ_E_NOTIMPL;
    if (!IsDatabase())
        return QZ_E_FAIL;
    return DeleteVolumeRows(m_database.get(), QStringLiteral("idVolume"), static_cast<int32_t>(volumeId));
}

int32_t CArchiveCatalog::DbVolumeExists(const QString& name, int* exists)
{
    // A listed volume: the one a scan under that name replaces (volumes being made are not listed).
    // A failed read is no answer: the caller must not take it for "none".
    CADORecordset row;
    *exists = 0;
    if (!row.Open(m_database.get(),
                  QStringLiteral("SELECT idVolume FROM tblVolumes WHERE txtVolumeName = ? AND nVolumeType BETWEEN 1 AND 5"),
                  {name}))
        return QZ_E_FAIL;
    *exists = row.IsEOF() ? 0 : 1;
    return QZ_S_OK;
}

void CArchiveCatalog::ReadDbVolumesWithFolders()
{
    m_volumesWithFolders.clear();
    CADORecordset rows;
    if (!rows.Open(m_database.get(),
                   QStringLiteral("SELECT DISTINCT r.idVolume AS idVolume FROM tblFolders r INNER JOIN tblFolders c "
                                  "ON c.idParentFolder = r.idFolder WHERE r.idParentFolder = ?"),
                   {qzarchive::kNoFolderId}))
        return;
    for (int32_t id = 0; !rows.IsEOF(); rows.MoveNext())
        if (rows.GetFieldValue(QStringLiteral("idVolume"), id))
            m_volumesWithFolders.append(id);
    std::sort(m_volumesWithFolders.begin(), m_volumesWithFolders.end());
}

int32_t CArchiveCatalog::MarkDbVolumeFolders(int32_t status, CArchiveVolumeInfo* info, uint32_t mask,
                                             uint32_t* reportedMask)
{
    if (status != QZ_S_OK || !(mask & QZ_FIELD_HAS_SUBFOLDER))
        return status;
    info->flags &= ~uint32_t{QZ_ATTR_HAS_SUBFOLDER};
    if (std::binary_search(m_volumesWithFolders.cbegin(), m_volumesWithFolders.cend(),
                           static_cast<int32_t>(info->volumeId))) {
        info->flags |= QZ_ATTR_HAS_SUBFOLDER;
        if (reportedMask)
            *reportedMask |= QZ_FIELD_HAS_SUBFOLDER;
    }
    return status;
}
