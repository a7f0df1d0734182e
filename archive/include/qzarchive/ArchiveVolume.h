// CArchiveVolume: an open volume (one scanned medium) of a catalogue. The catalogue makes volume objects;
// the caller uses them through the virtual operations below and deletes them through the virtual destructor
// (or hands them to CArchiveCatalog::CloseVolume). The catalogue must outlive its volumes.
//
// Every volume has a current folder (a new or opened volume starts at its root) and a current item: the entry
// found last by FindFirst or FindNext. Item data operations work on the current item; AddFolderItemData works
// on the item created last. An operation a kind of volume does not offer answers 0x80004001.
#pragma once

#include "qzarchive/ArchiveTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class CArchiveCatalog;
class CVarData;
struct SArchiveSearchItem;
struct SArchiveFindParam;
class CProgressStatus;
class CArchiveSearchResult;

enum QZE_TemporaryMode : int32_t {
    QZ_VOLUME_FILE = 0,
    // A ".tmp" volume that becomes the volume file when the object is destroyed, replacing an older one only when
    // AllowReplacing marked it.
    QZ_VOLUME_TEMPORARY_COMMIT = 2,
};

// Bit 0 of the flags of FolderItemExists: look for a file, otherwise for a folder.
constexpr uint32_t QZ_EXISTS_FILE = 0x1;
// Option of SetOption.
constexpr uint32_t QZ_VOLUME_OPTION_FLAG = 1;

// The message of a volume that could not be stored because its catalogue folder was deleted while it was
// being made.
inline QString QzFolderDeletedText(const QString& volumeName)
{
    return QStringLiteral("The volume \"%1\" was not stored: its catalogue folder was deleted while it was being "
                          "made").arg(volumeName);
}

class CArchiveVolume {
public:
    CArchiveVolume(const CArchiveVolume&) = delete;
    CArchiveVolume& operator=(const CArchiveVolume&) = delete;

    // The operations in the order every volume kind implements them.
    virtual ~CArchiveVolume();
    virtual int32_t ReadVolumeInfo(CArchiveVolumeInfo* info);
    virtual int32_t WriteVolumeInfo(const CArchiveVolumeInfo* info);
    virtual int32_t SetOption(uint32_t option, uint32_t value);
    // Frees the copy of the volume information given at construction.
    virtual int32_t FreeVolumeInfo();
    // A new folder in the current folder, or by path from the root when the name begins with "\".
    virtual int32_t CreateFolder(const CArchiveFolderItem* item);
    // "\" the root, a path beginning with "\" from the root, ".." the parent, a name below the current folder.
    virtual int32_t OpenFolder(const QString& path);
    virtual int32_t RemoveFolder(const QString& name);
    virtual int32_t SetFolderPropertyString(const QString& name, const QString& value);
    virtual int32_t GetFolderPropertyString(const QString& name, QString& value);
    virtual int32_t CreateFolderItem(const CArchiveFolderItem* item);
    virtual int32_t RemoveFolderItem(const QString& name);
    virtual int32_t FindFirst();
    virtual int32_t FindNext();
    virtual int32_t FolderItemExists(const QString& name, uint32_t flags);
    // Makes the entry of the current folder whose name is exactly name (a file only with QZ_EXISTS_FILE, else a
    // file or a folder) the current item, as if FindFirst and FindNext had reached it: 0, or 0x1001 when there
    // is none (also when a volume that ignores letter case meets the name in another case first).
    virtual int32_t FindItem(const QString& name, uint32_t flags);
    virtual int32_t GetFolderItemInfo(CArchiveFolderItem* item, uint32_t mask, uint32_t* reportedMask);
    // Renames the current item: mask 1 the name, 2 the alias.
    virtual int32_t RenameFolderItem(const CArchiveFolderItem* item, uint32_t mask);
    virtual int32_t AddFolderItemData(CVarData* value);
    virtual int32_t GetFirstFolderItemData();
    virtual int32_t GetNextFolderItemData();
    // Both lend the volume's holder: the payload stays the volume's until the caller detaches it.
    virtual int32_t GetFolderItemDataInfo(CVarData** value);
    virtual int32_t GetFolderItemData(CVarData** value);
    virtual int32_t RemoveFolderItemData();
    // Writes what the volume holds back to its file, then tells whether the volume is whole: 0 while every write
    // reached the file; 0x80004005 once the file refused one (the volume then lacks entries), with the file's
    // path and the system's reason ("No space left on device"); QZ_E_FOLDER_DELETED when the catalogue folder of
    // a volume being filled was deleted meanwhile (it can no longer be stored). A database volume being made
    // answers 0x80004005 once one of its statements failed, with the database's description as the path and
    // the driver's reason. Other volumes without a file of their own answer 0x80004001.
    virtual int32_t CheckWrites(QString* path, QString* reason);
    // True when the volume was opened from the file at the host path path and that file is there unchanged
    // since: a volume opened from it now would read the same. False for a volume without a file of its own, and
    // while a write in the last seconds leaves that unknown.
    virtual bool IsUnchangedFile(const QString& path) const;
    // Searches the volume from startFolder (a path from the root); hit locations begin with prefix.
    virtual int32_t Search(SArchiveFindParam* param, const QString& prefix, const QString& startFolder,
                           CProgressStatus* progress, CArchiveSearchResult* sink);

    int32_t GetArchiveCatalog(CArchiveCatalog** catalog) const;
    // The volume's catalogue folder ("\A\B\"); a database volume has none. A volume being filled gives its
    // folder's path now, wherever it was renamed or moved to meanwhile (empty when it left the catalogue or was
    // deleted); that answer reads no more than the folder's place, so it may be asked while a scan writes.
    virtual int32_t GetRelativePath(QString& path) const;
    // Not offered by any volume kind: 0x80004001.
    int32_t GetDataCounter(uint32_t* counter) const;

protected:
    friend class CArchiveCatalog;

    // info may be null; a copy is kept until FreeVolumeInfo or destruction.
    CArchiveVolume(CArchiveCatalog* catalog, const CArchiveVolumeInfo* info, const QString& relativePath,
                   int32_t temporaryMode);

    // Finds the root folder of a volume that the catalogue opened and makes it current.
    virtual int32_t Open();

public:
    // Drops a volume that is being filled without committing it (a cancelled scan).
    virtual int32_t Discard();
    // Marks the volumes that hold name in the volume's catalogue folder now (none, one, or in a database
    // catalogue several) as the ones that CommitAs(name) may replace: the ones the user agreed to replace. A
    // later call for another name takes the place of this one. 0; 0x80004005 when they cannot be read.
    virtual int32_t AllowReplacing(const QString& name);
    // Closes a volume that is being filled and makes it the volume of that name in its catalogue folder by one
    // rename, which replaces the older volume of the name that AllowReplacing marked: there is no moment
    // without either of them. When a volume that was not marked holds the name (it took the name after the
    // mark), nothing is changed and the answer is QZ_S_NAME_EXISTS: the volume stays open, to be committed
    // under another name. The folder is the one the volume was made in, wherever it was renamed or moved to
    // meanwhile; GetRelativePath then gives its catalogue path (empty when it left the catalogue). The object
    // is unusable after any other answer; a commit that fails leaves the temporary file for a later clean-up.
    // QZ_E_FOLDER_DELETED when the folder was deleted: the volume has told the user so. A database volume
    // being made stores its row under the name and deletes the marked volumes in one transaction
    // (ArchiveDbVolume.h).
    virtual int32_t CommitAs(const QString& name);

protected:

    CArchiveCatalog* m_catalog;
    std::unique_ptr<CArchiveVolumeInfo> m_info;
    int32_t m_temporaryMode;
    QString m_relativePath;
};
