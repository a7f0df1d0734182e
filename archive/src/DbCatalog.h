// What the database catalogue's code shares: the schema, the id counters and transactions.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>

class CADODatabase;

namespace qzarchive {

// The name of a volume's root row in "tblFolders"; the root row's parent id is kNoFolderId.
inline const QString kRootFolderName = QStringLiteral("VOLUME_ROOT_FOLDER");
constexpr int32_t kNoFolderId = -1;

// Media types 1 to 5 are stored as they are; any other value as 0.
inline int32_t KnownMediaType(int32_t type)
{
    return type >= 1 && type <= 5 ? type : 0;
}
// A version number that reads as negative in 16 bits is stored as 0.
inline int32_t StoredVersion(uint16_t version)
{
    return static_cast<int16_t>(version) < 0 ? 0 : version;
}

// The statements of the schema file (sql/DatabaseCatalog.sql), in order.
QStringList CatalogSchemaStatements();
// Runs the schema statements in one transaction; false, with nothing made, when one fails.
bool CreateCatalogSchema(CADODatabase* database);
// An SQLite file that holds no table yet (a new local catalogue) gets the schema; any other database is left
// as it is. False when the schema could not be made.
bool PrepareNewSQLiteCatalog(CADODatabase* database);

// Raises the named counter of "tblAutoincrementIDs" and gives its new value: one atomic update, then a read.
// Call it inside a transaction, so that the id and the rows that use it are written together.
// -1 when the counter row is missing or the database fails.
int32_t NextId(CADODatabase* database, const QString& counterName);

// Deletes the folder rows and the row of the volume with that id, in one transaction; false when the database
// fails.
bool DeleteVolumeAndFolders(CADODatabase* database, int32_t volumeId);
// The same for the volumes of those ids (none: nothing), in the caller's transaction.
bool DeleteVolumesAndFoldersOf(CADODatabase* database, const QVariantList& volumeIds);
// Deletes what a scan left behind: the volume with that id, with its folder rows, when its scan lock is free
// and, with the lock held, its row is still one being made under that name (type 0). A scan that committed
// its volume meanwhile has a free lock too: its volume stays. False when the database fails.
bool DiscardLeftVolume(CADODatabase* database, int32_t volumeId, const QString& name);

// A transaction of the calling thread's connection, rolled back on destruction unless committed.
class CDbTransaction {
public:
    explicit CDbTransaction(CADODatabase* database);
    ~CDbTransaction();
    CDbTransaction(const CDbTransaction&) = delete;
    CDbTransaction& operator=(const CDbTransaction&) = delete;

    bool Started() const { return m_started; }
    bool Commit();

private:
    CADODatabase* m_database;
    bool m_started;
};

}  // namespace qzarchive
