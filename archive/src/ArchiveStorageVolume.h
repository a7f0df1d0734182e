// CArchiveStorageVolume: a volume of a directory catalogue, kept in one storage file "<name>.qzs" (or
// "<name>.<16 hex digits>.tmp", locked, while it is being scanned).
//
// Catalogue folders and files become storage folders and file entries. A file entry's name data holds its
// attributes (u32) and its size in the fewest bytes n (u8 n, then n bytes); its values (icon, thumbnail, text,
// metadata) are item data records {u16 0xDADA, u8 type, u32 size, payload} in its compressed body. The volume
// information is the storage's fast buffer; the scanning rule is kept as properties of the root folder.
#pragma once

#include "HeldFolder.h"
#include "HostFiles.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzarchive/VarData.h"
#include "qzstorage/DataStorage.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

constexpr uint16_t QZ_ITEM_DATA_MARKER = 0xDADA;
constexpr uint32_t QZ_ITEM_DATA_HEADER_SIZE = 7;
// Case-sensitive: on the host "Docs" and "docs" are two folders and must not merge.
constexpr uint32_t kCaseSensitiveStorage = QZ_STORAGE_FLAG_VALID | QZ_STORAGE_FLAG_CASE_SENSITIVE;

// The storage of a volume, with what the volume's readers need beyond the storage's own calls.
class CVolumeStorage : public CDataStorage {
public:
    // Opens the folder that a folder entry leads to, from the entry's record as an enumeration read it: the same
    // folder that OpenFolder by the entry's name gives, without looking the name up among its siblings. path
    // names the handle's folder.
    int32_t OpenFolderOfEntry(const CFolderItem& entry, const QString& path, uint32_t* handle);
    // The cookie of the first entry of the folder that the mask takes and whose name the storage takes for name
    // (in a storage that ignores letter case, also one in another case): 0, or 0x1001 when there is none.
    int32_t FindEntry(uint32_t folder, const QString& name, uint16_t mask, uint32_t* cookie);
};

class CArchiveStorageVolume : public CArchiveVolume {
public:
    // Opens the volume file at path (its host path, found by the catalogue) as the volume of info's name in the
    // catalogue folder relativePath. A file that cannot be opened leaves an object whose operations fail.
    CArchiveStorageVolume(CArchiveCatalog* catalog, const CArchiveVolumeInfo* info, const QString& relativePath,
                          const QString& path);
    // Closes the storage; a temporary volume (mode 2) that was neither discarded nor committed under another
    // name and closed cleanly becomes the ".qzs" file of its own name, as CommitAs makes it: a file that
    // AllowReplacing did not mark for the name stays, and the ".tmp" file with it (logged).
    ~CArchiveStorageVolume() override;
    // A new temporary volume (mode 2) with info's name and bytes in the catalogue folder relativePath, whose
    // host path is folder: a file of its own name ("<name>.<16 hex digits>.tmp") that stays locked against
    // every other open until it is committed or discarded, so no clean-up takes it for a leftover. The folder
    // is held open as long, and the file, its index and the commit are reached through it: renamed or moved
    // meanwhile, the folder takes the volume along. Null when no such file can be made.
    static std::unique_ptr<CArchiveStorageVolume> CreateTemporary(CArchiveCatalog* catalog,
                                                                  const CArchiveVolumeInfo& info,
                                                                  const QString& relativePath,
                                                                  const QString& folder);

    int32_t ReadVolumeInfo(CArchiveVolumeInfo* info) override;
    int32_t WriteVolumeInfo(const CArchiveVolumeInfo* info) override;
    int32_t SetOption(uint32_t option, uint32_t value) override;
    int32_t CreateFolder(const CArchiveFolderItem* item) override;
    int32_t OpenFolder(const QString& path) override;
    int32_t RemoveFolder(const QString& name) override;
    int32_t SetFolderPropertyString(const QString& name, const QString& value) override;
    int32_t GetFolderPropertyString(const QString& name, QString& value) override;
    int32_t CreateFolderItem(const CArchiveFolderItem* item) override;
    int32_t RemoveFolderItem(const QString& name) override;
    int32_t FindFirst() override;
    int32_t FindNext() override;
    int32_t FolderItemExists(const QString& name, uint32_t flags) override;
    int32_t FindItem(const QString& name, uint32_t flags) override;
    int32_t GetFolderItemInfo(CArchiveFolderItem* item, uint32_t mask, uint32_t* reportedMask) override;
    int32_t RenameFolderItem(const CArchiveFolderItem* item, uint32_t mask) override;
    int32_t AddFolderItemData(CVarData* value) override;
    int32_t GetFirstFolderItemData() override;
    int32_t GetNextFolderItemData() override;
    int32_t GetFolderItemDataInfo(CVarData** value) override;
    int32_t GetFolderItemData(CVarData** value) override;
    int32_t RemoveFolderItemData() override;
    int32_t GetRelativePath(QString& path) const override;
    int32_t CheckWrites(QString* path, QString* reason) override;
    bool IsUnchangedFile(const QString& path) const override;
    int32_t Search(SArchiveFindParam* param, const QString& prefix, const QString& startFolder,
                   CProgressStatus* progress, CArchiveSearchResult* sink) override;
    // Closes the storage and deletes the ".tmp" file of a temporary volume; the volume is then unusable.
    int32_t Discard() override;
    // Marks the volume file that a commit under name would replace now ("<name>.qzs", else the one file of the
    // name in another letter case), by its identity: a file renamed to that name later is another one.
    int32_t AllowReplacing(const QString& name) override;
    // Closes the storage and renames the ".tmp" file of a temporary volume to "<name>.qzs" beside it, in its
    // folder wherever that is now; GetRelativePath then gives that folder's catalogue path. QZ_S_NAME_EXISTS,
    // with the volume still open, when a file that AllowReplacing did not mark holds the name. 0x80004005
    // when it fails (logged); QZ_E_FOLDER_DELETED, told to the user, when the folder was deleted.
    int32_t CommitAs(const QString& name) override;

    bool IsOpen() const { return m_storage.IsOpen(); }

    // The fewest bytes (1 to 8) that hold size.
    static uint8_t SizeByteCount(uint64_t size);

private:
    struct Unopened {};
    // A volume object whose storage is still to be made.
    CArchiveStorageVolume(CArchiveCatalog* catalog, const CArchiveVolumeInfo* info, const QString& relativePath,
                          int32_t temporaryMode, Unopened);
    // The storage trace (a few log lines for every folder, file and value written) is for diagnosis: only when
    // the environment variable VELKOR_TRACE_STORAGE holds a number other than 0 as the volume is made.
    static bool TraceWanted();
    // Makes the storage's root the current folder; false when the storage is not open.
    bool OpenRoot();
    // True for a temporary volume that is neither committed nor discarded yet.
    bool IsUnfinishedTemporary() const;
    // The host path of a temporary volume's folder now (with "/"): where it was made when the system does not tell.
    QString FolderPathNow() const;
    // The catalogue path ("\A\B\", "\" for the root) of a temporary volume's folder now; empty when it was
    // moved out of the catalogue; the path it was made in when the system does not tell.
    QString CatalogueFolderNow() const;
    // Makes a rename in the folder last (fsync of the folder); a failure is logged.
    void SyncFolder() const;
    // Tells the user that the volume of that name was not stored because its folder was deleted.
    static void ReportDeletedFolder(const QString& name);
    // Closes the descriptors that hold the file's lock and its folder.
    void Release();
    bool HasFolder() const { return m_storage.IsOpen() && m_folder != QZ_NO_HANDLE; }
    void CloseBody();
    // One step of the item enumeration of the current folder: the first entry or the next one.
    int32_t Enumerate(bool first);
    // Reads the header of the item-data record at the body's position into the current value.
    int32_t ReadValueHeader();
    void ClearValue();
    // Reads one record header at the body's position: 0x1002 at the end or at a foreign marker.
    int32_t ReadRecordHeader(uint32_t body, uint8_t* type, uint32_t* size);
    // Reads exactly size bytes in bounded steps, so a damaged size cannot make a huge allocation up front.
    int32_t ReadPayload(uint32_t body, uint32_t size, std::vector<uint8_t>* bytes);
    int32_t LoadValue();
    // Makes the holder own a payload of the given type built from bytes.
    int32_t AttachPayload(uint8_t type, const std::vector<uint8_t>& bytes);
    int32_t LookUpPictures(CArchiveFolderItem* item, bool wantIcon, bool wantThumbnail, uint32_t* reported);
    // Closes the storage and every handle of it; true when it was open, never refused a write and closed cleanly.
    bool CloseStorage();
    // The volume file in the folder that a commit under name replaces: "<name>.qzs", else the one file of the
    // name in another letter case; empty when there is none.
    QString FileHolding(const QString& name) const;
    // The identity of the file in the folder (no symbolic link followed), with the volume name it holds where the
    // file system keeps no birth time; none when it cannot be read.
    std::optional<qzarchive::SFileIdentity> IdentityOf(const QString& file) const;
    // Whether a commit under name may replace holding, the file that holds the name now (FileHolding; empty:
    // none): only the file AllowReplacing marked for that name, known by its identity.
    bool MayReplace(const QString& name, const QString& holding) const;
    // Logs that the ".tmp" file was not committed as "<name>.qzs", and why.
    void LogNotCommitted(const QString& name, const QString& cause) const;
    // Renames the ".tmp" file to "<name>.qzs" in its folder when the storage closed cleanly, with its
    // free-space index, and syncs the folder; replaced (empty: none, and then nothing is replaced) is the file
    // of the name that goes. Logs a commit that fails, tells the user of a deleted folder.
    int32_t Commit(bool closed, const QString& name, const QString& replaced);

    // Search (ArchiveVolumeSearch.cpp).
    struct SearchWalk;
    struct SearchLevel;
    // Opens the folder at path (from the root, ending in "\\"), reached through entry, its record in its parent
    // (null: by its path), reads its first entry and puts the folder on the walk's stack. What the open or the
    // first read failed with; 0 when the folder is on the stack.
    int32_t EnterSearchFolder(SearchWalk& walk, const QString& path, const CFolderItem* entry);
    // Tests the level's current entry, reads on to its next one and enters the entry when it is a folder that
    // the search goes into: the level's listing status (0x1000 at its end), or what ends the search.
    int32_t SearchEntry(SearchWalk& walk, SearchLevel& level);
    // The hit of the level's entry item, null when it does not match.
    std::unique_ptr<SArchiveSearchItem> TestSearchEntry(SearchWalk& walk, const SearchLevel& level,
                                                        const CFolderItem& item);
    // Hands the hit to the sink: 0, or 0x1006 when the sink refuses it.
    int32_t SendSearchHit(SearchWalk& walk, std::unique_ptr<SArchiveSearchItem> hit);
    // The item text and metadata text of the file read at the cookie; false when its body cannot be read.
    bool ReadSearchTexts(const SArchiveFindParam& param, uint32_t cookie, const CFolderItem& item, QString* text,
                         QString* metaText);
    bool ReadSearchRecords(uint32_t body, const SArchiveFindParam& param, QString* text, QString* metaText);

    CVolumeStorage m_storage;
    QString m_path;  // the volume file's host path; a temporary volume's where it was made
    // The state of the file at m_path just before it was opened; none for a temporary volume, or when a recent
    // write left it unknown.
    std::optional<qzarchive::HostFileState> m_openedState;
    uint32_t m_folder = QZ_NO_HANDLE;
    uint32_t m_body = QZ_NO_HANDLE;
    CVarData m_value;
    bool m_loaded = false;
    uint32_t m_cookie = QZ_INVALID_COOKIE;
    bool m_option = false;
    bool m_finished = false;  // the ".tmp" file was discarded or committed
    QString m_name;           // the volume's name: a temporary volume becomes "<m_name>.qzs"
    int m_lock = -1;          // a temporary volume's descriptor that holds its file's lock until commit or discard
    // A temporary volume's folder, held until commit or discard, its file's name there and the catalogue root's
    // real host path (with "/").
    qzarchive::CHeldFolder m_heldFolder;
    QString m_fileName;
    QString m_catalogRoot;
    // The name AllowReplacing was given and the file that held it then (none: the name was free).
    QString m_replaceableName;
    std::optional<qzarchive::SFileIdentity> m_replaceable;
    const bool m_trace = TraceWanted();
};
