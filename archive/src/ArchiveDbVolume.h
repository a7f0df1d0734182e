// CArchiveDbVolume: a volume of a database catalogue: a row of "tblVolumes" and a tree of folder rows in
// "tblFolders". It holds folders only: file entries, item data, folder properties and the volume information
// block are not offered (0x80004001); the volume's row takes the name, media type, versions and modified time of a
// volume record (WriteVolumeInfo, and for a scan's volume CommitAs, which gives it the name the user gave it).
//
// A volume that a scan is making (CreateVolume with temporary set) holds its scan lock (DbScanLock.h) and
// keeps the record of WriteVolumeInfo until CommitAs stores it, in one transaction with the removal of the
// older volumes of the image's name, so that the new volume replaces them as a directory catalogue's commit
// does; Discard deletes its rows instead. Destroyed with neither, it leaves its rows and lock behind for the
// clean-up of volumes left by scans (CArchiveCatalog::DiscardTemporaryDbVolumes). Every failed statement of
// a volume being made is kept with the driver's reason for CheckWrites, so that a scan whose server stops
// taking its writes ends as a failure.
//
// The volume keeps its current folder (its row id and its parent's id) apart from its enumeration set, the
// child rows of the current folder: OpenFolder moves the current folder and lists its children, FindFirst and
// FindNext step through them, GetFolderItemInfo reads the row they reached. No query stays open between
// calls, so a volume made on one thread may be filled on another (each thread uses its own connection).
#pragma once

#include "qzarchive/ADODatabase.h"
#include "qzarchive/ArchiveVolume.h"

#include <QString>

#include <cstdint>
#include <memory>

class CDbScanLock;

class CArchiveDbVolume : public CArchiveVolume {
public:
    // database is the catalogue's connection, which the volume shares.
    CArchiveDbVolume(CArchiveCatalog* catalog, const CArchiveVolumeInfo* info, std::shared_ptr<CADODatabase> database);
    ~CArchiveDbVolume() override;

    // Makes this a volume being made by a scan, holding lock (null where the driver has none).
    void MarkBeingMade(std::unique_ptr<CDbScanLock> lock);

    // Stores the record's name, media type (1 to 5, else 0), versions and modified time in the volume's row;
    // a volume being made keeps them for CommitAs. The row has no place for the record's other fields.
    int32_t WriteVolumeInfo(const CArchiveVolumeInfo* info) override;
    // A volume being made: in one transaction, deletes the other listed volumes (media types 1 to 5) of that
    // name with their folders and stores the kept record under that name in its own row; then releases the
    // scan lock. 0x80004005 (the reason for CheckWrites) when the database fails, the row is gone or the scan
    // lock was lost.
    // Marks the listed volumes (types 1 to 5) of that name now, by their ids, as the ones CommitAs may replace.
    int32_t AllowReplacing(const QString& name) override;
    int32_t CommitAs(const QString& name) override;
    // A volume being made: deletes its rows, then releases the scan lock.
    int32_t Discard() override;
    // 0 while every statement of the volume being made ran and its scan lock is held; else 0x80004005 with the
    // catalogue's description (DescribeConnectionString) in place and the first failure's reason.
    int32_t CheckWrites(QString* place, QString* reason) override;

    // A new folder row below the current folder; it does not become current.
    int32_t CreateFolder(const CArchiveFolderItem* item) override;
    // A path beginning with "\" starts at the root and names the levels below it separated by "\"; any other
    // path starts at the current folder and separates its levels with "//". ".." is the parent. The folder
    // reached becomes current and its children the enumeration set, also when a later level fails.
    // 0, or for a path from the root the result of FindFirst; 0x1002 for a name that is not there,
    // 0xE0000001 for ".." at the root, 0x80004005 when the database fails.
    int32_t OpenFolder(const QString& path) override;
    int32_t FindFirst() override;
    int32_t FindNext() override;
    // Name, attributes and created time of the row reached by FindFirst or FindNext, and QZ_FIELD_HAS_SUBFOLDER
    // in the reported mask when it is asked for and the folder holds a folder; 1 past the last row.
    int32_t GetFolderItemInfo(CArchiveFolderItem* item, uint32_t mask, uint32_t* reportedMask) override;

    // The id of the volume's root row (parent -1, name "VOLUME_ROOT_FOLDER"); -1 when there is none.
    int32_t GetRootFolderId();
    // The next folder id; call it inside a transaction. -1 when it cannot be had.
    int32_t GetNewFolderId();
    int32_t VolumeId() const { return m_volumeId; }

protected:
    // Makes the root current and lists its children: 0x8000FFFF when the volume has no root row.
    int32_t Open() override;

private:
    // Gives ok back; a failure of a volume being made is kept, with the driver's reason, for CheckWrites.
    bool Ran(bool ok);
    // Whether no failure is kept, after asking whether the scan lock is still held and the volume's row is still
    // there: a lost lock or a removed row is kept as the failure, for the clean-up may take the rows.
    bool KeepsItsRows();
    // Whether the volume's row is still in the database; a volume being made keeps a removed row, or the
    // database's failure, as its failure.
    bool RowStillThere();
    // Tells the user that the volume's root row is gone, so that its folders cannot be read; a volume being made
    // keeps it as its failure instead, for the scan to tell.
    void ReportMissingRoot();
    // The root row's id into id (-1 when there is none); false when the database fails.
    bool ReadRootFolderId(int32_t* id);
    bool StoreVolumeRow(const CArchiveVolumeInfo& info);
    // The ids of the listed volumes (types 1 to 5) of that name but this one, which CommitAs replaces; false
    // when the database fails.
    bool ReadReplacedIds(const QString& name, QVariantList* ids);
    int32_t MoveToParent();
    int32_t MoveToChild(const QString& name);
    int32_t ListCurrentFolder();

    std::shared_ptr<CADODatabase> m_database;
    int32_t m_volumeId;
    int32_t m_currentId = -1;
    int32_t m_parentId = -1;
    CADORecordset m_children;
    bool m_beingMade = false;
    std::unique_ptr<CDbScanLock> m_scanLock;
    QString m_replaceableName;  // the name AllowReplacing was given, and the ids of its volumes then
    QVariantList m_replaceable;
    QString m_place;    // the catalogue, for people
    QString m_failure;  // the reason of the first failed statement while being made
};
