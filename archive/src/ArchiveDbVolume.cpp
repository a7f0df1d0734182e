/*
 * Keeps a catalogue volume as rows of a SQL database: one row in tblVolumes and a tree of rows in
 * tblFolders linked by idParentFolder. Navigation keeps two ids, the current folder and its
 * parent. OpenFolder walks a path level by level with MoveToParent and MoveToChild, then
 * ListCurrentFolder loads the children into m_children, which FindFirst, FindNext and
 * GetFolderItemInfo read. A volume being made by a scan (MarkBeingMade) passes each statement's
 * outcome through Ran, which keeps the first failure in m_failure for CheckWrites. It ends with
 * CommitAs, which replaces volumes of the same name in one transaction, or with Discard.
 */
#include "ArchiveDbVolume.h"

#include "DbCatalog.h"
#include "DbScanLock.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <algorithm>
#include <utility>

using qzarchive::kNoFolderId;

namespace {

// Selected by MoveToParent and MoveToChild, which read back only idFolder or idParentFolder from
// the row.
const QString kFolderColumns = QStringLiteral("idFolder, idParentFolder, strName, datCreated, dwAttrib");
// The same columns of the listed rows "f", named as above.
const QString kListedColumns = QStringLiteral("f.idFolder AS idFolder, f.idParentFolder AS idParentFolder, "
                                              "f.strName AS strName, f.datCreated AS datCreated, "
                                              "f.dwAttrib AS dwAttrib");
const QString kIdFolder = QStringLiteral("idFolder");
const QString kIdParentFolder = QStringLiteral("idParentFolder");
// GetFolderItemInfo past the last row.
constexpr int32_t kNoCurrentRow = 1;
// The failure of a volume being made whose row someone else deleted (a clean-up, a person at the database).
const QString kRowRemoved = QStringLiteral("the volume's row was removed from the database while it was being made");

}  // namespace

// A null info gives volume id 0. m_place stays empty when there is no catalogue or its connection
// cannot be read.
CArchiveDbVolume::CArchiveDbVolume(CArchiveCatalog* catalog, const CArchiveVolumeInfo* info,
                                   std::shared_ptr<CADODatabase> database)
    : CArchiveVolume(catalog, info, QString(), QZ_VOLUME_FILE),
      m_database(std::move(database)),
      m_volumeId(info ? static_cast<int32_t>(info->volumeId) : 0)
{
    QString connection;
    if (catalog && catalog->GetConnection(nullptr, connection) == QZ_S_OK)
        m_place = DescribeConnectionString(connection);
}

CArchiveDbVolume::~CArchiveDbVolume() = default;

// Until CommitAs or Discard clears m_beingMade, WriteVolumeInfo only keeps its record, and every
// failure passed through Ran is recorded.
void CArchiveDbVolume::MarkBeingMade(std::unique_ptr<CDbScanLock> lock)
{
    m_beingMade = true;
    m_scanLock = std::move(lock);
}

// Returns ok unchanged in every case. Only the first failure is kept: a success, a volume not
// being made, or an already kept failure returns at once. The database's pending failure is
// preferred over its last error, and the fallback text keeps m_failure non-empty after a failure,
// so CheckWrites can tell failure from success by m_failure alone.
bool CArchiveDbVolume::Ran(bool ok)
{
    if (ok || !m_beingMade || !m_failure.isEmpty())
        return ok;
    // The scan tells this failure: the catalogue's readers need not tell it again.
    if (!m_database->TakeNewFailure(&m_failure))
        m_failure = m_database->LastError();
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("the driver gave no reason");
    return ok;
}

int32_t CArchiveDbVolume::Open()
{
    // GetRootFolderId also gives kNoFolderId when the query fails, so here a database failure is
    // reported as a missing root.
    if (GetRootFolderId() == kNoFolderId)
        return QZ_E_DB_NO_ROOT_FOLDER;
    return OpenFolder(QStringLiteral("\\"));
}

int32_t CArchiveDbVolume::GetRootFolderId()
{
    int32_t id = kNoFolderId;
    ReadRootFolderId(&id);
    return id;
}

bool CArchiveDbVolume::ReadRootFolderId(int32_t* id)
{
    *id = kNoFolderId;
    // A failed open returns before the read, leaving *id at kNoFolderId as preset above.
    CADORecordset rows;
    // The parent -1 as well: a scanned folder may carry the root row's name.
    if (!rows.Open(m_database.get(),
                   QStringLiteral("SELECT idFolder FROM tblFolders WHERE idVolume = ? AND idParentFolder = ? "
                                  "AND strName = ? ORDER BY idFolder"),
                   {m_volumeId, kNoFolderId, qzarchive::kRootFolderName}))
        return false;
    // Only the first row, the lowest id, is taken when several rows match.
    rows.GetFieldValue(kIdFolder, *id);
    return true;
}

int32_t CArchiveDbVolume::WriteVolumeInfo(const CArchiveVolumeInfo* info)
{
    // A record without a name is refused in both modes.
    if (!info || info->Name().isEmpty())
        return QZ_E_FAIL;
    // A scan's volume writes no row here; the row takes the kept record only in CommitAs, under
    // the name CommitAs is given.
    if (m_beingMade) {
        m_info = std::make_unique<CArchiveVolumeInfo>(*info);
        return QZ_S_OK;
    }
    return StoreVolumeRow(*info) ? QZ_S_OK : QZ_E_FAIL;
}

// Success means exactly one row changed. Zero rows means the volume's row is gone, which a volume
// being made keeps as its failure. The media type goes through KnownMediaType and the versions
// through StoredVersion before they are stored.
bool CArchiveDbVolume::StoreVolumeRow(const CArchiveVolumeInfo& info)
{
    int changed = 0;
    if (!m_database->Execute(QStringLiteral("UPDATE tblVolumes SET txtVolumeName = ?, nVolumeType = ?, "
                                            "intMajVersion = ?, intMinVersion = ?, datModified = ? WHERE idVolume = ?"),
                             {info.Name(), qzarchive::KnownMediaType(static_cast<int32_t>(info.mediaType)),
                              qzarchive::StoredVersion(info.majorVersion), qzarchive::StoredVersion(info.minorVersion),
                              CADODatabase::DateValue(info.modified), m_volumeId},
                             &changed))
        return false;
    if (changed != 1 && m_beingMade && m_failure.isEmpty())
        m_failure = kRowRemoved;
    return changed == 1;
}

// Order: start the transaction, check the lock and row (KeepsItsRows), read the ids that would be
// replaced, check they were agreed to, delete them, store the row, commit. On every failure or
// QZ_S_NAME_EXISTS, m_beingMade stays true, so CommitAs or Discard may still be called.
int32_t CArchiveDbVolume::CommitAs(const QString& name)
{
    if (!m_beingMade || !m_info || name.isEmpty())
        return QZ_E_FAIL;
    // A copy with the new name: m_info keeps the old record until the commit has succeeded.
    CArchiveVolumeInfo record(*m_info);
    record.SetName(name);
    // The older volumes of the name go in the transaction that stores the new one: never neither, never both.
    qzarchive::CDbTransaction transaction(m_database.get());
    QVariantList replaced;
    if (!Ran(transaction.Started()) || !KeepsItsRows() || !Ran(ReadReplacedIds(name, &replaced)))
        return QZ_E_FAIL;
    // A volume that took the name after the user agreed to replace the ones that had it stays.
    const bool agreed = replaced.isEmpty()
        || (name == m_replaceableName
            && std::all_of(replaced.cbegin(), replaced.cend(),
                           [this](const QVariant& id) { return m_replaceable.contains(id); }));
    if (!agreed)
        return QZ_S_NAME_EXISTS;
    // The older volumes are deleted before the row is renamed, inside the same transaction, so no
    // moment shows two volumes of the name.
    if (!Ran(qzarchive::DeleteVolumesAndFoldersOf(m_database.get(), replaced)) || !Ran(StoreVolumeRow(record))
        || !Ran(transaction.Commit()))
        return QZ_E_FAIL;
    m_info = std::make_unique<CArchiveVolumeInfo>(record);
    m_beingMade = false;
    // The scan lock goes only after the commit, so a clean-up of scans' volumes cannot take the
    // rows before they are committed.
    m_scanLock.reset();
    return QZ_S_OK;
}

// Takes a snapshot of the ids now; a later call replaces both the name and the ids. Its query is
// not passed through Ran, so its failure is not kept for CheckWrites.
int32_t CArchiveDbVolume::AllowReplacing(const QString& name)
{
    if (!m_beingMade || name.isEmpty())
        return QZ_E_FAIL;
    QVariantList ids;
    if (!ReadReplacedIds(name, &ids))
        return QZ_E_FAIL;
    m_replaceableName = name;
    m_replaceable = ids;
    return QZ_S_OK;
}

bool CArchiveDbVolume::ReadReplacedIds(const QString& name, QVariantList* ids)
{
    // Read once and, on PostgreSQL, locked until the commit: the folders and the volumes deleted are those of
    // the same volumes even when another scan stores one of the name meanwhile. SQLite has one writer at a time.
    const bool lockRows = m_database->DriverName() == QLatin1String("QPSQL");
    CADORecordset rows;
    // Types 1 to 5 restrict the match to listed volumes, and this volume's own id is excluded so
    // it never deletes itself.
    if (!rows.Open(m_database.get(),
                   QStringLiteral("SELECT idVolume FROM tblVolumes WHERE txtVolumeName = ? AND idVolume <> ? "
                                  "AND nVolumeType BETWEEN 1 AND 5%1")
                       .arg(lockRows ? QStringLiteral(" FOR UPDATE") : QString()),
                   {name, m_volumeId}))
        return false;
    // A row whose id cannot be read is skipped; the same id variable is reused for every row.
    for (int32_t id = 0; !rows.IsEOF(); rows.MoveNext())
        if (rows.GetFieldValue(QStringLiteral("idVolume"), id))
            ids->append(id);
    return true;
}

// m_beingMade is cleared and the lock released even when the deletion fails, so a second call
// returns QZ_E_FAIL. The deletion is not passed through Ran.
int32_t CArchiveDbVolume::Discard()
{
    if (!m_beingMade)
        return QZ_E_FAIL;
    // The lock is held until the rows are gone: no clean-up takes them meanwhile.
    const bool deleted = qzarchive::DeleteVolumeAndFolders(m_database.get(), m_volumeId);
    m_beingMade = false;
    m_scanLock.reset();
    return deleted ? QZ_S_OK : QZ_E_FAIL;
}

// A kept failure ends the check without asking the database. With no scan lock, held stays true
// and only the row is checked.
bool CArchiveDbVolume::KeepsItsRows()
{
    if (!m_failure.isEmpty())
        return false;
    bool held = true;
    if (m_scanLock && !Ran(m_scanLock->Held(*m_database, &held)))
        return false;
    if (!held) {
        m_failure = QStringLiteral("the scan's lock on the database was lost");
        return false;
    }
    return RowStillThere();
}

bool CArchiveDbVolume::RowStillThere()
{
    CADORecordset row;
    int32_t count = 0;
    if (!Ran(row.Open(m_database.get(), QStringLiteral("SELECT COUNT(*) AS n FROM tblVolumes WHERE idVolume = ?"),
                      {m_volumeId}))
        || !Ran(row.GetFieldValue(QStringLiteral("n"), count)))
        return false;
    // When the count query itself fails, Ran has already kept the driver's reason, so only a zero
    // count sets kRowRemoved.
    if (count == 0 && m_beingMade && m_failure.isEmpty())
        m_failure = kRowRemoved;
    return count != 0;
}

// A volume not being made always passes. Otherwise each call queries the lock and the row again,
// unless a failure is already kept.
int32_t CArchiveDbVolume::CheckWrites(QString* place, QString* reason)
{
    if (!m_beingMade || KeepsItsRows())
        return QZ_S_OK;
    if (place)
        *place = m_place;
    if (reason)
        *reason = m_failure;
    return QZ_E_FAIL;
}

int32_t CArchiveDbVolume::GetNewFolderId()
{
    return qzarchive::NextId(m_database.get(), QStringLiteral("idFolder"));
}

// Example: "\A\B" drops its leading "\" and walks A then B from the root; "A//.." walks from the
// current folder into A and back. Result priority: the walk's failure, then the listing's, then
// FindFirst for paths from the root.
int32_t CArchiveDbVolume::OpenFolder(const QString& path)
{
    if (path.isEmpty())
        return QZ_E_FAIL;
    const bool fromRoot = path.startsWith(u'\\');
    QStringList levels;
    if (fromRoot) {
        int32_t root = kNoFolderId;
        if (!Ran(ReadRootFolderId(&root)))
            return QZ_E_FAIL;  // the database failed: the root row may well be there
        // A successful query with no root row: reported to the user, or kept as the failure of a
        // volume being made.
        if (root == kNoFolderId) {
            ReportMissingRoot();
            return QZ_E_FAIL;
        }
        // The root's parent is kNoFolderId, so ".." at the root finds no row and gives
        // QZ_E_DB_FOLDER_NOT_FOUND.
        m_currentId = root;
        m_parentId = kNoFolderId;
        levels = path.mid(1).split(u'\\', Qt::SkipEmptyParts);
    } else {
        levels = path.split(QStringLiteral("//"), Qt::SkipEmptyParts);
    }
    int32_t result = QZ_S_OK;
    for (const QString& level : levels) {
        // A missing name gives QZ_S_DB_NO_MORE_ENTRIES from MoveToChild, which stops the walk at
        // the last folder reached.
        result = level == QLatin1String("..") ? MoveToParent() : MoveToChild(level);
        if (result != QZ_S_OK)
            break;
    }
    // Listed even after a failed level, so the folder reached and its children always match.
    const int32_t listed = ListCurrentFolder();
    if (result != QZ_S_OK)
        return result;
    if (listed != QZ_S_OK)
        return listed;
    // A path from the root also positions on the first child; a relative path leaves m_children as
    // Open left it.
    return fromRoot ? FindFirst() : QZ_S_OK;
}

void CArchiveDbVolume::ReportMissingRoot()
{
    if (m_beingMade) {
        // If the row itself is gone, RowStillThere has already kept kRowRemoved, and the check on
        // m_failure leaves it in place.
        if (RowStillThere() && m_failure.isEmpty())
            m_failure = QStringLiteral("the volume's root folder was removed from the database while it was being made");
        return;
    }
    // The name is empty when no record is held.
    const QString name = m_info ? m_info->Name() : QString();
    CPromptService::message(QStringLiteral("The folders of the volume \"%1\" cannot be read: its root folder is no "
                                           "longer in the database (%2).")
                                .arg(name, m_place),
                            QStringLiteral("Velkor"), PromptIcon::Error);
}

// Reads the parent's row to learn its own parent, so the current and parent ids stay a consistent
// pair for a further "..". The idVolume condition keeps the walk inside this volume.
int32_t CArchiveDbVolume::MoveToParent()
{
    CADORecordset rows;
    if (!Ran(rows.Open(m_database.get(),
                       QStringLiteral("SELECT %1 FROM tblFolders WHERE idFolder = ? AND idVolume = ?").arg(kFolderColumns),
                       {m_parentId, m_volumeId})))
        return QZ_E_FAIL;
    if (rows.IsEOF())
        return QZ_E_DB_FOLDER_NOT_FOUND;
    int32_t grandParent = kNoFolderId;
    if (!rows.GetFieldValue(kIdParentFolder, grandParent))
        return QZ_E_FAIL;
    m_currentId = m_parentId;
    m_parentId = grandParent;
    return QZ_S_OK;
}

// For duplicate names the lowest id is taken.
int32_t CArchiveDbVolume::MoveToChild(const QString& name)
{
    CADORecordset rows;
    if (!Ran(rows.Open(m_database.get(),
                       QStringLiteral("SELECT %1 FROM tblFolders WHERE idParentFolder = ? AND idVolume = ? "
                                      "AND strName = ? ORDER BY idFolder")
                           .arg(kFolderColumns),
                       {m_currentId, m_volumeId, name})))
        return QZ_E_FAIL;
    // A success code, not a failure: OpenFolder stops and still lists the folder reached.
    if (rows.IsEOF())
        return QZ_S_DB_NO_MORE_ENTRIES;
    int32_t child = kNoFolderId;
    if (!rows.GetFieldValue(kIdFolder, child))
        return QZ_E_FAIL;
    m_parentId = m_currentId;
    m_currentId = child;
    return QZ_S_OK;
}

int32_t CArchiveDbVolume::ListCurrentFolder()
{
    // Ordered by id, so the children come in the order they were made; each says whether it holds a folder, so
    // that a listing asks the database once.
    return Ran(m_children.Open(m_database.get(),
                               QStringLiteral("SELECT %1, CASE WHEN EXISTS (SELECT 1 FROM tblFolders c WHERE "
                                              "c.idParentFolder = f.idFolder) THEN 1 ELSE 0 END AS nHasFolder "
                                              "FROM tblFolders f WHERE f.idParentFolder = ? AND f.idVolume = ? "
                                              "ORDER BY f.idFolder")
                                   .arg(kListedColumns),
                               {m_currentId, m_volumeId}))
               ? QZ_S_OK
               : QZ_E_FAIL;
}

int32_t CArchiveDbVolume::FindFirst()
{
    return m_children.MoveFirst() ? QZ_S_OK : QZ_S_DB_NO_MORE_ENTRIES;
}

int32_t CArchiveDbVolume::FindNext()
{
    // A failed move and a move past the last row both give QZ_S_DB_NO_MORE_ENTRIES.
    return m_children.MoveNext() && !m_children.IsEOF() ? QZ_S_OK : QZ_S_DB_NO_MORE_ENTRIES;
}

int32_t CArchiveDbVolume::GetFolderItemInfo(CArchiveFolderItem* item, uint32_t mask, uint32_t* reportedMask)
{
    // Cleared first, so every failure leaves the reported mask 0.
    if (reportedMask)
        *reportedMask = 0;
    if (!item)
        return QZ_E_FAIL;
    if (m_children.IsEOF())
        return kNoCurrentRow;
    uint32_t reported = 0;
    // Name and attributes fail the call when asked for and unreadable; created time and sub-folder
    // are only left out of the mask.
    if (mask & QZ_FIELD_NAME) {
        QString name;
        if (!m_children.GetFieldValue(QStringLiteral("strName"), name))
            return QZ_E_FAIL;
        item->SetName(name);
        reported |= QZ_FIELD_NAME;
    }
    if (mask & QZ_FIELD_ATTRIBUTES) {
        int32_t attributes = 0;
        if (!m_children.GetFieldValue(QStringLiteral("dwAttrib"), attributes))
            return QZ_E_FAIL;
        item->attributes = static_cast<uint32_t>(attributes);
        reported |= QZ_FIELD_ATTRIBUTES;
    }
    // A row without a created time reports none.
    if ((mask & QZ_FIELD_CREATED) && m_children.GetFieldValue(QStringLiteral("datCreated"), item->created))
        reported |= QZ_FIELD_CREATED;
    int32_t hasFolder = 0;
    // Example: mask NAME | HAS_SUBFOLDER on a row with nHasFolder 0 reports NAME only.
    if ((mask & QZ_FIELD_HAS_SUBFOLDER) && m_children.GetFieldValue(QStringLiteral("nHasFolder"), hasFolder)
        && hasFolder)
        reported |= QZ_FIELD_HAS_SUBFOLDER;
    if (reportedMask)
        *reportedMask = reported;
    return QZ_S_OK;
}

int32_t CArchiveDbVolume::CreateFolder(const CArchiveFolderItem* item)
{
    // Needs a current folder, so Open or OpenFolder must have succeeded first.
    if (!item || m_currentId == kNoFolderId)
        return QZ_E_FAIL;
    // The id and the row are written together or not at all.
    qzarchive::CDbTransaction transaction(m_database.get());
    if (!Ran(transaction.Started()))
        return QZ_E_FAIL;
    // The id's update comes first: it takes the database's write lock, which a transaction that began with a
    // read could not wait for. A folder of a volume whose row is gone would stay in the table for good.
    const int32_t id = GetNewFolderId();
    // Any failure returns before Commit. The stored attributes are always QZ_ATTR_FOLDER, whatever
    // the item carries; only its name and created time are taken.
    if (!Ran(id != kNoFolderId) || !RowStillThere()
        || !Ran(m_database->Execute(QStringLiteral("INSERT INTO tblFolders (idFolder, idParentFolder, idVolume, "
                                                   "strName, datCreated, dwAttrib) VALUES (?, ?, ?, ?, ?, ?)"),
                                    {id, m_currentId, m_volumeId, item->Name(),
                                     CADODatabase::DateValue(item->created), static_cast<int32_t>(QZ_ATTR_FOLDER)})))
        return QZ_E_FAIL;
    return Ran(transaction.Commit()) ? QZ_S_OK : QZ_E_FAIL;
}
