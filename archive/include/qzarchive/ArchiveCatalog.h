// CArchiveCatalog: one catalogue connection.
//
// A directory catalogue is a directory tree on the host: every directory below the root is a catalogue
// folder (names beginning with "." are not), and every "<name>.qzs" storage file (the suffix in any letter
// case) is a volume; a volume being scanned is a locked "<name>.<16 hex digits>.tmp" in the folder where it
// will live.
//
// Catalogue paths (the current folder, folder and volume names) use "\" between levels. They never reach the
// file system as given: each is resolved in memory against the root, level by level, and every level must be
// a plain name (not empty, ".", "..", and without "/", "\" or NUL), so the result lies strictly below the
// root. Lookups match a name exactly first, then a single entry that differs only in letter case; clash
// checks ignore letter case. Listings are sorted by name, ignoring case.
//
// A database catalogue (type 2) lists its volumes directly from "tblVolumes" (in the order of their ids) and
// has no catalogue folders; each volume keeps a tree of folder rows (ArchiveCatalogDb.cpp).
#pragma once

#include "qzarchive/ArchiveTypes.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <memory>

class CADODatabase;
class CADORecordset;
class CArchiveVolume;
// Search and copying (ArchiveSearch.h; the entry record is internal).
struct SArchiveFindParam;
class CProgressStatus;
class CArchiveSearchResult;
struct SArchiveSearchItem;
namespace qzarchive {
struct SSearchEntry;
}

enum QZE_ConnectionType : int32_t {
    QZ_CONNECTION_NONE = 0,
    QZ_CONNECTION_DIRECTORY = 1,
    QZ_CONNECTION_DATABASE = 2,
};

class CArchiveCatalog {
public:
    CArchiveCatalog();
    virtual ~CArchiveCatalog();
    CArchiveCatalog(const CArchiveCatalog&) = delete;
    CArchiveCatalog& operator=(const CArchiveCatalog&) = delete;

    // Closes any current connection first. Type 1: the root directory (a "/" is added when missing; the
    // directory is not checked), the current folder becomes the root.
    int32_t SetConnection(QZE_ConnectionType type, const QString& connection);
    // The type and the connection string as given.
    int32_t GetConnection(QZE_ConnectionType* type, QString& connection) const;
    int32_t GetConnectionType(QZE_ConnectionType* type) const;
    bool IsDirectory() const { return m_type == QZ_CONNECTION_DIRECTORY; }
    bool IsDatabase() const { return m_type == QZ_CONNECTION_DATABASE; }

    // Catalogue folders (directory catalogue only, else 0x80004005).
    // A path beginning with "\" starts at the root, any other at the current folder; ".." climbs one level.
    int32_t SetCurrentFolder(const QString& path);
    // The same walk without creating anything: 0x80004005 when a level is missing (the current folder then
    // keeps the levels that exist). For a folder named by a node that may be stale.
    int32_t EnterExistingFolder(const QString& path);
    // The current folder relative to the root, each level followed by "\"; empty for the root.
    int32_t GetCurrentPath(QString& path) const;
    int32_t FolderExists(const QString& name, int* exists);
    // Creates every missing level: 0x1005 when something of a level's name (ignoring case) is in the way.
    int32_t CreateFolder(const QString& name);
    // Renames a catalogue folder within its parent to info's name (mask bit 1 required). 0x1005 when the name is
    // taken; a refusal of the file system carries its errno (QzErrnoOf).
    int32_t SetFolderInfo(const QString& name, const SArchiveFolderInfo* info, uint32_t mask);
    int32_t GetFirstSubFolder(SArchiveFolderInfo* info, uint32_t mask, uint32_t* reportedMask);
    int32_t GetNextSubFolder(SArchiveFolderInfo* info, uint32_t mask, uint32_t* reportedMask);

    // Volumes of the current folder.
    int32_t GetFirstVolume(CArchiveVolumeInfo* info, uint32_t mask, uint32_t* reportedMask);
    int32_t GetNextVolume(CArchiveVolumeInfo* info, uint32_t mask, uint32_t* reportedMask);
    int32_t OpenVolume(const QString& name, CArchiveVolume** volume);
    // True when OpenVolume(name) would open the very file that volume has open, unchanged since it was opened:
    // the volume reads what a new one would. False in a database catalogue.
    bool IsVolumeCurrent(const QString& name, const CArchiveVolume& volume) const;
    int32_t CloseVolume(CArchiveVolume* volume);
    // Creates a volume named after info's name in the current folder; info's created time becomes now.
    // A temporary volume is a ".tmp" file of its own until its object is destroyed (or dropped with Discard);
    // in a database catalogue, rows that a scan is making until CommitAs or Discard (ArchiveDbVolume.h).
    int32_t CreateVolume(CArchiveVolumeInfo* info, CArchiveVolume** volume, int temporary);
    int32_t DeleteVolume(const QString& name);
    int32_t VolumeExists(const QString& name, int* exists);
    // Takes over the masked fields (1 name, 2 alias, 0x10000 user index) and renames the file for a new name;
    // failures as SetFolderInfo's.
    int32_t SetArchiveVolumeInfo(const QString& name, const CArchiveVolumeInfo* info, uint32_t mask);
    // Deletes, in every catalogue folder of the directory catalogue at rootPath (a host path), the files of
    // temporary volumes named name that no scan holds locked: what scans cut short left behind. A running
    // scan's file, in this program or another one on the same catalogue, stays. Needs no catalogue object,
    // so it may run on any thread; the walk ends early once stop (when given) is set. 0, or 0x80004005 for
    // an empty root path or a name that is not a plain name.
    static int32_t DiscardTemporaryVolumes(const QString& rootPath, const QString& name,
                                           const std::atomic<bool>* stop = nullptr);

    // The host path of a catalogue folder ("\"-separated, relative to the root) with a trailing "/";
    // false when a level is not a plain name.
    bool HostFolderPath(const QString& catalogFolder, QString* hostPath) const;
    // The catalogue path of those levels: "\" before and after each level ("\" for the root).
    static QString CatalogPath(const QStringList& levels);
    // The host path of a volume's file in a catalogue folder: the file that the name means ("<name>.qzs" when
    // there is none yet); false when the name is not a plain name.
    bool VolumeFilePath(const QString& catalogFolder, const QString& name, QString* hostPath) const;

    // Deletes, in the database catalogue of that connection string, the volumes of media type 0 named name
    // that are being made by no scan (their scan lock is free, DbScanLock.h): what scans cut short left
    // behind, with their folder rows. A running scan's volume, in this program, another one or on another
    // machine, stays; so does every volume where the driver has no scan lock (ODBC). Folder rows whose volume
    // row is gone (any name) are deleted as well where the driver has a scan lock. Opens a connection of its
    // own on the calling thread, asks nothing and makes no tables, so it may run on any thread; the walk ends
    // early once stop (when given) is set. 0, or 0x80004005 when the database cannot be read or written.
    static int32_t DiscardTemporaryDbVolumes(const QString& connection, const QString& name,
                                             const std::atomic<bool>* stop = nullptr);

    // Database catalogue.
    // The connection of a database catalogue; null for any other.
    CADODatabase* GetActiveConnection() const;
    // Opens the database connection anew (a server that was lost may be back): 0, or 0x80004005 with the old
    // connection kept and the reason in GetDatabaseError, which DatabaseFailing gives until a statement of the
    // old connection succeeds (the caller tells it). Volumes still open keep the connection they have.
    // 0 for a directory catalogue.
    int32_t Reconnect();
    // The driver's reason why the last SetConnection or Reconnect could not open the database (never the
    // password); empty after one that opened.
    QString GetDatabaseError() const;
    // True once for each run of failed statements of the database catalogue (a lost server fails every one
    // until it is back), with the driver's reason.
    bool TakeDatabaseFailure(QString* reason);
    // True while the database catalogue's statements fail: an empty answer then says nothing of its contents.
    // reason (may be null) receives the driver's reason for the last failure.
    bool DatabaseFailing(QString* reason = nullptr) const;
    // Opens the volume with that id (two volumes of a database catalogue may share a name): as OpenVolume;
    // 0x80004005 for any other kind of catalogue.
    int32_t OpenVolumeById(uint32_t volumeId, CArchiveVolume** volume);
    // Deletes the volume with that id and its folder rows (every scan's volume is first named
    // "Temporary volume", so only the id tells them apart): 0, 1 when there is no such volume.
    int32_t DeleteVolumeById(uint32_t volumeId);

    // Search (ArchiveCatalogSearch.cpp): walks the directory catalogue below the record's place (which must
    // exist) and hands every match to the sink. The walk keeps its own place and never uses or moves the
    // current folder, so the calls that the event pump lets run meanwhile may list and move it. 0x1006 when the
    // sink refused a hit, 0x1007 when cancelled, 0x80004005 for a database catalogue or a missing place.
    int32_t Search(SArchiveFindParam* param, CProgressStatus* progress, CArchiveSearchResult* sink);
    // Copying, moving and deleting catalogue folders and volumes (ArchiveCatalogCopy.cpp); 0 or 0x80004005.
    // Copies (or moves) the items into targetFolder of target: 0x80004001 unless both are directory catalogues.
    int32_t CopyItems(CArchiveCatalog* target, const QString& targetFolder, const CArchivePathList* paths, int move);
    int32_t DeleteItems(const CArchivePathList* paths);
    // Deletes the folder that the directory part of name names ("\Archive\Disks\", or "A\" below the current folder).
    int32_t DeleteFolder(const QString& name);

protected:
    int32_t _CloseAll();
    int32_t _CreateStorageVolume(CArchiveVolumeInfo* info, CArchiveVolume** volume, int temporary);
    // Fills info from the storage file at path (host path); the storage's result.
    int32_t _GetStorageInfo(const QString& path, CArchiveVolumeInfo* info, uint32_t mask, uint32_t* reportedMask);
    int32_t _FillInfoStructure(const QString& folderName, SArchiveFolderInfo* info, uint32_t mask,
                               uint32_t* reportedMask);

    // Database catalogue.
    // Reads the volume rows into the volume recordset: 0, or 0x80004005.
    int32_t EnumDefinedVolumesFromDb();
    // The next volume id, inside the caller's transaction; -1 when it cannot be had.
    int32_t GetNewVolumeId();
    // Adds the volume row and its root row in one transaction; info receives the new id. A temporary volume
    // is one being made by a scan: its scan lock is taken before its rows are committed.
    int32_t CreateDbVolume(CArchiveVolume** volume, CArchiveVolumeInfo* info, bool temporary);
    // Fills info from a volume row: id, name, media type, versions and times.
    int32_t _IsValidStorage(const CADORecordset& row, CArchiveVolumeInfo* info);

    // Search: the walk of one catalogue folder (the walk's place) and the test of one catalogue folder or volume
    // file (volume: the volume's record, for its alias).
    struct SearchWalk;
    struct SearchLevel;
    int32_t StorageSearchRecursive(SearchWalk& walk);
    // Lists the walk's place into level; false when it cannot be listed.
    bool ListSearchLevel(const SearchWalk& walk, SearchLevel* level) const;
    // Tests the entry name of the level's folder: a volume file is searched and its hit sent; a catalogue folder
    // becomes the level's folder, to be searched next. 0, or what ends the search.
    int32_t SearchCatalogueEntry(SearchWalk& walk, SearchLevel& level, const QString& name);
    // Tests the level's folder, whose contents were searched, and sends its hit: 0, or 0x1006 when refused.
    int32_t SendSearchedFolder(SearchWalk& walk, SearchLevel& level);
    int32_t SendCatalogHit(SearchWalk& walk, std::unique_ptr<SArchiveSearchItem> hit);
    bool StorageFileCompare(const SArchiveFindParam* param, const qzarchive::SSearchEntry& entry,
                            const CArchiveVolumeInfo* volume, uint32_t* matchFlags);
    // The host paths of the items, each an existing entry strictly below the root; 0x80004005 (reported)
    // when one is not.
    int32_t _ConvertArchiveList2Text(const CArchivePathList& paths, QStringList* hostPaths) const;

private:
    struct Enumeration {
        bool running = false;
        QString folder;  // host path of the listed directory
        QStringList names;
        qsizetype next = 0;
        void Reset() { *this = Enumeration(); }
    };

    // The levels that path names, resolved against the current folder; false for a malformed path.
    bool ResolveLevels(const QString& path, QStringList* levels) const;
    // Walks levels from the root, matching each level's letter case as it is on disk and creating missing
    // levels when asked. reached receives the levels that exist (in their on-disk spelling).
    int32_t WalkLevels(const QStringList& levels, bool create, QStringList* reached) const;
    // Makes path the current folder, creating missing levels when asked; on failure the current folder keeps
    // the levels walked so far.
    int32_t EnterFolder(const QString& path, bool create);
    // The host path of the catalogue folder of those levels, with a trailing "/".
    QString HostFolder(const QStringList& levels) const;
    QString CurrentHostFolder() const;
    // The on-disk file name of the named volume in the catalogue folder of those levels, or empty.
    QString FindVolumeFile(const QStringList& levels, const QString& name) const;
    // Opens the volume whose file is fileName in the catalogue folder of those levels: 0x80004005 when it does
    // not open.
    int32_t OpenStorageVolume(const QStringList& levels, const QString& fileName, CArchiveVolume** volume);

    // Database catalogue (ArchiveCatalogDb.cpp).
    int32_t OpenDatabase(const QString& connection);
    void CloseDatabase();
    // A new connection, or null with the reason in m_databaseError.
    std::shared_ptr<CADODatabase> ConnectDatabase(const QString& connection);
    int32_t GetFirstDbVolume(CArchiveVolumeInfo* info);
    int32_t GetNextDbVolume(CArchiveVolumeInfo* info);
    // With mask asking for QZ_FIELD_HAS_SUBFOLDER and a volume read (status 0): info's flags tell whether the
    // volume holds folders, as a directory volume's do. Gives status back.
    int32_t MarkDbVolumeFolders(int32_t status, CArchiveVolumeInfo* info, uint32_t mask, uint32_t* reportedMask);
    // Reads, in one statement for the whole listing, the ids of the volumes whose root holds folders.
    void ReadDbVolumesWithFolders();
    int32_t OpenDbVolume(const QString& name, CArchiveVolume** volume);
    // Opens the first volume (in the order of ids) whose column holds value.
    int32_t OpenDbVolumeWhere(const QString& column, const QVariant& value, CArchiveVolume** volume);
    int32_t DeleteDbVolume(const QString& name);
    // Whether a listed volume (media type 1 to 5) has exactly that name.
    int32_t DbVolumeExists(const QString& name, int* exists);

    QZE_ConnectionType m_type = QZ_CONNECTION_NONE;
    QString m_connection;
    QString m_rootPath;         // host path with a trailing "/"
    QStringList m_currentLevels;  // the current folder, level by level
    Enumeration m_folderEnum;
    Enumeration m_volumeEnum;
    // Database catalogue: shared with its volumes, so a volume never outlives the connection it uses.
    std::shared_ptr<CADODatabase> m_database;
    std::unique_ptr<CADORecordset> m_volumes;
    QList<int32_t> m_volumesWithFolders;  // sorted; read at the start of each listing that asks for it
    QString m_databaseError;
};
