/*
 * Builds the catalogue schema from the embedded SQL text, hands out ids from counter rows, and
 * deletes volumes with their folder rows. CDbTransaction rolls back on destruction unless Commit
 * succeeded. CreateCatalogSchema, DeleteVolumeAndFolders and DiscardLeftVolume open their own
 * transaction and commit only after every statement succeeded; NextId and
 * DeleteVolumesAndFoldersOf run in the caller's.
 */
#include "DbCatalog.h"

#include "DatabaseSchemaText.h"
#include "DbScanLock.h"
#include "qzarchive/ADODatabase.h"

#include <QSqlDatabase>

namespace qzarchive {

QStringList CatalogSchemaStatements()
{
    // Comment lines go first, so that a ";" in a comment does not split a statement.
    QStringList lines;
    for (const QString& line : QString::fromUtf8(kCatalogSchemaText).split(u'\n')) {
        // The test is on the trimmed line, so indented comment lines go too; text after "--" on a
        // statement line stays.
        if (!line.trimmed().startsWith(QLatin1String("--")))
            lines.append(line);
    }
    QStringList statements;
    for (const QString& statement : lines.join(u'\n').split(u';')) {
        // Empty pieces, such as the one after the last ";", are dropped.
        if (!statement.trimmed().isEmpty())
            statements.append(statement.trimmed());
    }
    return statements;
}

bool CreateCatalogSchema(CADODatabase* database)
{
    CDbTransaction transaction(database);
    if (!transaction.Started())
        return false;
    for (const QString& statement : CatalogSchemaStatements()) {
        // Returning here leaves the transaction uncommitted, and its destructor rolls back every
        // statement already run.
        if (!database->Execute(statement, {}))
            return false;
    }
    return transaction.Commit();
}

bool PrepareNewSQLiteCatalog(CADODatabase* database)
{
    // Other drivers are left untouched and count as success.
    if (database->DriverName() != QLatin1String("QSQLITE"))
        return true;
    const QSqlDatabase connection = database->GetActiveConnection();
    if (!connection.isOpen())
        return false;
    // Any table or view means an existing catalogue, which is never altered.
    if (!connection.tables(QSql::Tables).isEmpty() || !connection.tables(QSql::Views).isEmpty())
        return true;
    return CreateCatalogSchema(database);
}

int32_t NextId(CADODatabase* database, const QString& counterName)
{
    int changed = 0;
    // The raise comes first, as one statement; changed must be exactly 1, so a missing counter row
    // gives -1.
    if (!database->Execute(QStringLiteral("UPDATE tblAutoincrementIDs SET idValue = idValue + 1 WHERE idName = ?"),
                           {counterName}, &changed)
        || changed != 1)
        return -1;
    CADORecordset rows;
    int32_t value = -1;
    if (!rows.Open(database, QStringLiteral("SELECT idValue FROM tblAutoincrementIDs WHERE idName = ?"), {counterName})
        || !rows.GetFieldValue(QStringLiteral("idValue"), value))
        return -1;
    // Ids are positive: -1 is the parent of a root row, and a volume id of 0 means none.
    return value > 0 ? value : -1;
}

bool DeleteVolumeAndFolders(CADODatabase* database, int32_t volumeId)
{
    CDbTransaction transaction(database);
    return transaction.Started() && DeleteVolumesAndFoldersOf(database, {volumeId}) && transaction.Commit();
}

bool DeleteVolumesAndFoldersOf(CADODatabase* database, const QVariantList& volumeIds)
{
    if (volumeIds.isEmpty())
        return true;
    // One placeholder per id: three ids give "?, ?, ?".
    const QString ids = QStringList(volumeIds.size(), QStringLiteral("?")).join(QStringLiteral(", "));
    // Folder rows go first, then the volume rows; the second statement runs only when the first
    // succeeded.
    return database->Execute(QStringLiteral("DELETE FROM tblFolders WHERE idVolume IN (%1)").arg(ids), volumeIds)
        && database->Execute(QStringLiteral("DELETE FROM tblVolumes WHERE idVolume IN (%1)").arg(ids), volumeIds);
}

bool DiscardLeftVolume(CADODatabase* database, int32_t volumeId, const QString& name)
{
    // Deleted while the lock is held, so that no one else works on the rows meanwhile.
    const std::unique_ptr<CDbScanLock> lock = CDbScanLock::TryTake(*database, volumeId);
    // A null lock means a live scan holds it, the driver has none, or it could not be taken;
    // nothing is deleted and that is not a failure.
    if (!lock)
        return true;
    CDbTransaction transaction(database);
    int deleted = 0;
    // Folder rows are deleted only when the volume row still matched (type 0, same name), so a
    // volume committed meanwhile keeps its folders.
    return transaction.Started()
        && database->Execute(QStringLiteral("DELETE FROM tblVolumes WHERE idVolume = ? AND nVolumeType = 0 "
                                            "AND txtVolumeName = ?"),
                             {volumeId, name}, &deleted)
        && (deleted != 1 || database->Execute(QStringLiteral("DELETE FROM tblFolders WHERE idVolume = ?"), {volumeId}))
        && transaction.Commit();
}

CDbTransaction::CDbTransaction(CADODatabase* database)
    : m_database(database), m_started(database && database->BeginTrans())
{
}

CDbTransaction::~CDbTransaction()
{
    if (m_started)
        m_database->RollbackTrans();
}

bool CDbTransaction::Commit()
{
    // A commit that fails leaves the transaction to the destructor's rollback.
    if (!m_started || !m_database->CommitTrans())
        return false;
    // Cleared so the destructor does not roll back a committed transaction.
    m_started = false;
    return true;
}

}  // namespace qzarchive
