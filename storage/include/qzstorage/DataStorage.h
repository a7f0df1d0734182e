// CDataStorage: one storage file, a small file system inside one file. It creates, opens and closes the file,
// hands out handles to folders, item bodies and index files, adds, finds, enumerates, renames and removes
// folder entries, and names an entry between calls by a cookie (the file address of its record).
// One thread uses one object at a time.
#pragma once

#include "qzshared/QzTypes.h"
#include "qzstorage/BTree.h"
#include "qzstorage/FileEx.h"
#include "qzstorage/StorageRecords.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum QZE_HandleType : uint32_t {
    QZ_HANDLE_FREE = 0,
    QZ_HANDLE_FOLDER = 1,
    QZ_HANDLE_BODY = 2,
    QZ_HANDLE_INDEX = 3,
};

enum QZE_RenameType : uint32_t {
    QZ_RENAME_FILE = 1,
    QZ_RENAME_FOLDER = 2,
};

// Option ids of SetOptions / GetOptions.
enum QZE_StorageOptions : uint32_t {
    QZ_OPTION_REUSE = 1,
};

// Bits of option 1.
enum : uint32_t {
    QZ_OPT_NO_RECORD_REUSE = 0x1,
    QZ_OPT_NO_FOLDER_BLOCK_REUSE = 0x2,
    QZ_OPT_NO_SECTOR_REUSE = 0x4,
    QZ_OPT_ALWAYS_ADD_FILE = 0x8,
    QZ_OPT_DEFAULT = 0xF,
};

// Kind masks of lookups and enumerations.
enum : uint16_t {
    QZ_MASK_FILES = 0x01,
    QZ_MASK_FOLDERS = 0x02,
    QZ_MASK_HIDDEN = 0x04,
    QZ_MASK_SKIP_DELETED = 0x10,
    QZ_MASK_DELETED_ONLY = 0x20,
};

// Kinds of released space in the free-space index.
enum : uint8_t {
    QZ_FREE_SECTORS = 1,
    QZ_FREE_FOLDER_BLOCK = 2,
};

constexpr uint32_t QZ_MAX_STORAGE_HANDLES = 32;
constexpr uint32_t QZ_INVALID_COOKIE = 0xFFFFFFFFu;
constexpr uint32_t QZ_DEFAULT_SECTOR_INCREASE = 1024;

struct CStorageHandle;
class CFolderNameIndex;
class CFolderProperties;
class CFolderProperty;

class CDataStorage {
public:
    CDataStorage();
    virtual ~CDataStorage();
    CDataStorage(const CDataStorage&) = delete;
    CDataStorage& operator=(const CDataStorage&) = delete;

    // Storage.
    int32_t CreateStorage(const QString& path, uint32_t flags, const void* fastBuffer = nullptr, uint32_t size = 0);
    // Creates a storage file named name in the directory open at folder (or the path name with AT_FDCWD) that
    // does not exist yet (an existing one fails with the last error EEXIST) and leaves it open under an
    // exclusive lock on the whole file, taken before its first byte is written (CFileEx::LockExclusive): no
    // other open of the file can take the lock while this one or a descriptor from KeepLock is open. A file
    // system without locks gives an unlocked file. Until the storage closes, the names of the file and of its
    // index files are taken from folder, so they follow the directory when it is renamed or moved meanwhile;
    // the caller keeps folder open that long.
    int32_t CreateLockedStorage(int folder, const QString& name, uint32_t flags, const void* fastBuffer,
                                uint32_t size);
    // A descriptor of the open file that shares its lock and keeps it past CloseStorage, until the caller
    // closes it (after renaming or removing the file); -1 when the storage is not open.
    int KeepLock() const;
    int32_t OpenStorage(const QString& path);
    int32_t CloseStorage();
    // The free-space index file beside the storage file at path: path with its extension replaced by ".QZD".
    static QString IndexFilePath(const QString& path);
    bool IsOpen() const { return m_open; }
    int32_t GetRootFolderHandle(uint32_t* handle) const;
    int32_t GetDataStorageVersion(uint16_t* major, uint16_t* minor) const;
    int32_t GetDataStoragePath(QString& path) const;
    int32_t GetStorageTimeStamps(FILETIME* created, FILETIME* modified) const;
    int32_t SetOptions(uint32_t option, uint32_t value);
    int32_t GetOptions(uint32_t option, uint32_t* value) const;
    int32_t WriteFastBuffer(const void* data, uint32_t size);
    int32_t ReadFastBuffer(void* data, uint32_t size);
    // Gathers the writes to the open storage in memory and writes them in large blocks, at the latest when
    // the storage closes. Only for a file that nobody reads before it is closed (a volume being scanned): a
    // crash loses the gathered writes. Turning it off writes what was gathered.
    int32_t GatherWrites(bool on);
    // Writes what was gathered to the file (gathering stays on).
    int32_t Flush();
    int GetLastError() const { return m_lastError; }
    // The error number of the first write to the open file that failed; 0 while every write reached it.
    int GetWriteError() const { return m_file.GetWriteError(); }

    // Folders.
    int32_t OpenFolder(uint32_t parent, const QString& name, uint32_t* handle);
    int32_t OpenFolder(const QString& path, uint32_t* handle);
    int32_t CloseFolder(uint32_t handle);
    int32_t CreateFolder(uint32_t parent, const QString& name, const QString& alias, uint32_t* handle = nullptr,
                         uint32_t flags = 0, uint16_t nameDataLength = 0, const void* nameData = nullptr,
                         const FILETIME* created = nullptr, const FILETIME* modified = nullptr);
    int32_t CreateFolder(const QString& path, const QString& alias, uint32_t* handle = nullptr, uint32_t flags = 0,
                         uint16_t nameDataLength = 0, const void* nameData = nullptr,
                         const FILETIME* created = nullptr, const FILETIME* modified = nullptr);
    int32_t RemoveFolder(uint32_t parent, const QString& name);
    // A null new name or alias keeps the old one.
    int32_t RenameFolder(uint32_t parent, const QString& name, const QString& newName, const QString& newAlias);
    int32_t RenameFile(uint32_t parent, const QString& name, const QString& newName, const QString& newAlias);
    int32_t DoesFileExist(uint32_t parent, const QString& name);
    int32_t DoesFolderExist(uint32_t parent, const QString& name);
    int32_t DoesRootHaveAnySubfolder(int* result);
    int32_t GetFilesCnt(uint32_t folder, uint32_t* count, uint16_t mask);
    int32_t GetFileName(uint32_t folder, uint32_t index, QString& name, uint16_t mask);
    int32_t GetAlias(uint32_t folder, uint32_t index, QString& alias, uint16_t mask);

    // Enumeration.
    int32_t FindFirst(uint32_t folder, QString& name, uint32_t* cookie, uint16_t mask);
    int32_t FindNext(uint32_t folder, QString& name, uint32_t* cookie, uint16_t mask);
    // FindNext without the name: only the static parts of the records passed over are read.
    int32_t FindNextCookie(uint32_t folder, uint32_t* cookie, uint16_t mask);
    // Enumeration that reads each record once: FirstListedItem finds a folder's first entry that the mask takes,
    // NextListedItem the next one behind the cursor's entry, following the list's links without a folder
    // handle. Both read the found entry's record into item (with its name data when asked; *itemStatus is what
    // GetFolderItem would answer for it) and answer as FindNextCookie does.
    struct ListCursor {
        uint32_t cookie = QZ_INVALID_COOKIE;
        uint32_t next = QZ_ADDR_NONE;  // the link behind the entry at cookie
    };
    int32_t FirstListedItem(uint32_t folder, uint16_t mask, bool withNameData, ListCursor* at, CFolderItem* item,
                            int32_t* itemStatus);
    int32_t NextListedItem(uint16_t mask, bool withNameData, ListCursor* at, CFolderItem* item,
                           int32_t* itemStatus);

    // Items by cookie.
    int32_t IsCookieValid(const uint32_t* cookie) const;
    int32_t GetAddrFromCookie(const uint32_t* cookie, uint32_t* address) const;
    int32_t GetFolderItem(const uint32_t* cookie, CFolderItem* item, bool withNameData);
    int32_t GetFolderItemInfo(const uint32_t* cookie, QString* name, QString* alias, FILETIME* created,
                              FILETIME* modified, uint16_t* flags, uint32_t* length, int* hasSubfolders,
                              uint32_t* nameDataLength, void* nameData);
    int32_t GetFileName(const uint32_t* cookie, QString& name);
    int32_t GetAlias(const uint32_t* cookie, QString& alias);
    int32_t GetFileTimeStamp(const uint32_t* cookie, FILETIME* created, FILETIME* modified);
    int32_t GetFileFlags(const uint32_t* cookie, uint16_t* flags);
    int32_t GetFileLength(const uint32_t* cookie, uint32_t* length);
    int32_t GetFileNameDataLen(const uint32_t* cookie, uint32_t* length);
    int32_t GetFileNameData(const uint32_t* cookie, void* buffer, uint32_t size, uint32_t offset, uint32_t* read);
    int32_t DoesFolderItemHaveSubfolderFlag(const uint32_t* cookie, int* result);
    int32_t FileHasBody(const uint32_t* cookie, int* result);
    int32_t RenameFolderItem(uint32_t* cookie, const QString& newName, const QString& newAlias);

    // Item bodies.
    int32_t CreateFileW(uint32_t folder, const QString& name, const QString& alias, uint32_t* handle,
                        uint16_t nameDataLength = 0, const void* nameData = nullptr, const FILETIME* created = nullptr,
                        const FILETIME* modified = nullptr, uint32_t flags = 0);
    int32_t CreateFileW(const QString& path, const QString& alias, uint32_t* handle, uint16_t nameDataLength = 0,
                        const void* nameData = nullptr, const FILETIME* created = nullptr,
                        const FILETIME* modified = nullptr, uint32_t flags = 0);
    int32_t OpenFile(uint32_t folder, const QString& name, const QString& alias, uint32_t* handle);
    int32_t OpenFile(const uint32_t* cookie, uint32_t* handle);
    int32_t OpenFile(const QString& path, const QString& alias, uint32_t* handle);
    int32_t CloseFile(uint32_t handle);
    int32_t WriteBlock(uint32_t handle, const void* data, uint32_t size);
    int32_t ReadBlock(uint32_t handle, void* data, uint32_t size, uint32_t* read);
    int32_t ReadByte(uint32_t handle, uint8_t* value);
    int32_t WriteByte(uint32_t handle, uint8_t value);
    int32_t ReadShort(uint32_t handle, int16_t* value);
    int32_t WriteShort(uint32_t handle, int16_t value);
    int32_t ReadUShort(uint32_t handle, uint16_t* value);
    int32_t WriteUShort(uint32_t handle, uint16_t value);
    int32_t ReadInt(uint32_t handle, int32_t* value);
    int32_t WriteInt(uint32_t handle, int32_t value);
    int32_t ReadLong(uint32_t handle, int32_t* value);
    int32_t WriteLong(uint32_t handle, int32_t value);
    int32_t ReadULong(uint32_t handle, uint32_t* value);
    int32_t WriteULong(uint32_t handle, uint32_t value);
    int32_t ReadDouble(uint32_t handle, double* value);
    int32_t WriteDouble(uint32_t handle, double value);
    int32_t WriteString(uint32_t handle, const QString& text, bool withoutTerminator = false);
    int32_t ReadString(uint32_t handle, QString& text);
    // Origin 0 from the start, 1 from the current position, 2 the end of the body (offset not used).
    int32_t SetFilePosition(uint32_t handle, uint32_t origin, int64_t offset);
    int32_t GetFileLength(uint32_t handle, uint32_t* length);
    int32_t GetFileLength(uint32_t folder, const QString& name, uint32_t* length);
    int32_t GetFileNameDataLen(uint32_t handle, uint32_t* length);
    int32_t GetFileNameData(uint32_t handle, void* buffer, uint32_t size, uint32_t* read);
    int32_t SetFileNameData(uint32_t handle, const void* data, uint32_t size, uint32_t offset);
    int32_t RemoveFile(uint32_t folder, const QString& name);
    int32_t RemoveFileBody(uint32_t folder, const QString& name);
    int32_t RemoveFileBody(uint32_t handle);
    int32_t SetSectorIncreaseSize(uint32_t handle, uint32_t size);

    // Folder properties.
    int32_t SetFolderPropertyLong(uint32_t folder, const QString& name, int32_t value);
    int32_t SetFolderPropertyULong(uint32_t folder, const QString& name, uint32_t value);
    int32_t SetFolderPropertyDouble(uint32_t folder, const QString& name, double value);
    int32_t SetFolderPropertyString(uint32_t folder, const QString& name, const QString& value);
    int32_t SetFolderPropertyBool(uint32_t folder, const QString& name, int value);
    int32_t GetFolderPropertyLong(uint32_t folder, const QString& name, int32_t* value);
    int32_t GetFolderPropertyULong(uint32_t folder, const QString& name, uint32_t* value);
    int32_t GetFolderPropertyDouble(uint32_t folder, const QString& name, double* value);
    int32_t GetFolderPropertyString(uint32_t folder, const QString& name, QString& value);
    int32_t GetFolderPropertyBool(uint32_t folder, const QString& name, int* value);
    int32_t RemoveFolderProperty(uint32_t folder, const QString& name);

    // Index files; a relative path is taken from the folder of a locked storage (CreateLockedStorage).
    int32_t CreateIndex(const QString& path, uint32_t* handle, int keyType, int flags);
    int32_t OpenIndex(const QString& path, uint32_t* handle);
    int32_t CloseIndex(uint32_t handle);
    int32_t IndexGoFirst(uint32_t handle, ENTRY* entry);
    int32_t IndexGoLast(uint32_t handle, ENTRY* entry);
    int32_t IndexGoNext(uint32_t handle, ENTRY* entry);
    int32_t IndexGoPrev(uint32_t handle, ENTRY* entry);
    int32_t IndexFind(uint32_t handle, ENTRY* entry);
    int32_t IndexFindExact(uint32_t handle, ENTRY* entry);
    int32_t IndexLocate(uint32_t handle, ENTRY* entry);
    int32_t IndexInsert(uint32_t handle, ENTRY* entry);
    int32_t IndexDelete(uint32_t handle, ENTRY* entry);
    int32_t IndexBufferFlush(uint32_t handle);

protected:
    friend class CFolderProperties;

    // Storage.
    // True when a storage can be created with these arguments: a valid header flag, a fast buffer that fits,
    // and no storage open.
    bool _CanCreate(uint32_t flags, const void* fastBuffer, uint32_t size) const;
    // Writes an empty storage into the file just opened.
    int32_t _WriteNewStorage(uint32_t flags, const void* fastBuffer, uint32_t size);
    // Reads the header and opens the root folder of the file just opened as path.
    int32_t _OpenOpenedFile(const QString& path);
    bool _IsCaseSensitive() const { return m_header.flags & QZ_STORAGE_FLAG_CASE_SENSITIVE; }
    bool _CompareFileNames(const QString& a, const QString& b) const;
    // The hash under which the folders' name index keeps a name: names equal as _CompareFileNames compares share it.
    uint32_t _NameHash(const QString& name) const;
    static bool _CompareFolderItemFlags(uint16_t flags, uint16_t mask);
    static bool _MatchesLookupMask(uint16_t flags, uint16_t mask);

    // Handles.
    int32_t _TakeHandle(QZE_HandleType kind, uint32_t* handle);
    CStorageHandle* _Handle(uint32_t handle, QZE_HandleType kind);
    void _FreeHandle(uint32_t handle);
    int32_t _CloseFolderHandle(uint32_t handle);
    int32_t _OpenFolderHandle(uint32_t folderAddress, const QString& path, uint32_t* handle);
    uint32_t _FolderAddress(uint32_t handle);

    // Records at addresses.
    int32_t _ReadFolderHeader(uint32_t address, CFolderHeader* header);
    // Whether the folder whose header is at address may be entered from the folder at parent: its header names
    // parent as its parent, and it is not the root. Every walk down the tree enters folders only so, so no
    // damaged entry leads a walk round in a circle (a cycle would have to pass the root, whose damaged header
    // could name one of its sub-folders).
    bool _IsSubFolderOf(uint32_t address, uint32_t parent);
    int32_t _WriteFolderHeader(uint32_t address, const CFolderHeader& header);
    int32_t _ReadBlockHeader(uint32_t address, CBlockHeader* header);
    int32_t _WriteBlockHeader(uint32_t address, const CBlockHeader& header);
    int32_t _ReadItem(uint32_t address, CFolderItem* item, bool withNameData);
    // The flags and the next field of the record at address, read without the record's strings.
    int32_t _ReadItemHead(uint32_t address, uint16_t* flags, uint32_t* next);
    int32_t _WriteItem(uint32_t address, CFolderItem& item);
    int32_t _WriteField(uint32_t address, uint32_t fieldOffset, uint32_t value, uint32_t bytes);
    // Writes the flags and the first, last, next and length fields of a record, leaving the rest as it is.
    int32_t _WriteItemState(uint32_t address, const CFolderItem& item);
    // The record at a cookie: 0x80004005 for a null or invalid cookie.
    int32_t _ReadCookie(const uint32_t* cookie, CFolderItem* item, bool withNameData);
    int32_t _ReadSectorHeader(uint32_t address, CDataSectorHeader* header);
    int32_t _WriteSectorHeader(uint32_t address, const CDataSectorHeader& header);
    // Bounds every walk along addresses read from the file.
    uint64_t _WalkBound() const;

    // Folder lists.
    // Walks a folder's list from address (the link behind the entry at previous, 0 at the list's start) to the
    // next entry that the mask takes: 0 with its address and next field, 0x1000 at the list's end. item
    // (optional) receives the found record and *itemStatus whether it could be read whole.
    int32_t _NextListedEntry(uint32_t address, uint32_t previous, uint16_t mask, CFolderItem* item,
                             bool withNameData, int32_t* itemStatus, uint32_t* found, uint32_t* next);
    // The flags and next field of the record at address; item as above.
    int32_t _ReadListedItem(uint32_t address, uint16_t* flags, uint32_t* next, CFolderItem* item, bool withNameData,
                            int32_t* itemStatus);
    // Calls visit(address, record) for each entry of the folder's list in order until it returns false.
    int32_t _WalkFolder(uint32_t folderAddress, const std::function<bool(uint32_t, const CFolderItem&)>& visit);
    // The first entry of the folder's list that the lookup mask takes and that bears the name: through the
    // folder's name index, made by the first lookup in a large folder and kept while the storage is open.
    int32_t _FindFile(uint32_t folderAddress, const QString& name, uint16_t mask, uint32_t* address,
                      CFolderItem* item);
    // _FindFile by a walk of the whole list, which indexes the folder when it is large.
    int32_t _FindFileIndexing(uint32_t folderAddress, const QString& name, uint16_t mask, uint32_t* address,
                              CFolderItem* item);
    int32_t _FindInHandle(uint32_t folder, const QString& name, uint16_t mask, uint32_t* address, CFolderItem* item);
    int32_t _FindByIndex(uint32_t folder, uint32_t index, uint16_t mask, CFolderItem* item);
    int32_t _HasLiveSubfolder(const CFolderItem& item, int* result);
    int32_t _AddFolderItem(uint32_t parentAddress, uint16_t flags, const QString& name, const QString& alias,
                           uint32_t* itemAddress, uint32_t* folderAddress, uint16_t nameDataLength,
                           const void* nameData, const FILETIME* created, const FILETIME* modified, uint32_t number);
    // Links a record into the folder's list and enters it in the folder's name index.
    int32_t _InsertItemRecord(uint32_t parentAddress, CFolderItem& item, bool reuseDeleted, uint32_t* itemAddress);
    // The record goes into a deleted record of the list when allowed and one fits, else behind the last entry
    // (*appended).
    int32_t _LinkItemRecord(uint32_t parentAddress, CFolderItem& item, bool reuseDeleted, uint32_t* itemAddress,
                            bool* appended);
    // Whether a record with its reserved room lies inside the in-use bytes of the block it names: a damaged
    // reserved length must not let a rewrite spill over the records behind it.
    bool _RecordFitsItsBlock(uint32_t address, const CFolderItem& item);
    int32_t _LookForDeletedFolderItem(uint32_t folderAddress, uint32_t recordSize, uint32_t* address,
                                      bool allowLarger);
    // The deleted record of the folder that a moving rename takes: the least room of at least needed, the first
    // in list order among equals; *target QZ_ADDR_NONE when none has room. Through the folder's name index when
    // the folder is indexed, else by a walk of its list.
    int32_t _FindRoomForRecord(uint32_t folderAddress, uint32_t needed, uint32_t* target, CFolderItem* slot);
    // Indexes a folder that has had enough entries for a name index and has neither an index nor a refusal, so
    // that what follows reads the index rather than the list.
    int32_t _IndexLargeFolder(uint32_t folderAddress);
    // Tells the folder's name index of a record marked deleted with its room, or that the write failed.
    void _NoteDeleted(uint32_t folderAddress, uint32_t address, uint32_t room, int32_t writeStatus);
    int32_t _RenameFolderItem(uint32_t parent, const QString& name, const QString& newName, const QString& newAlias,
                              QZE_RenameType type);
    int32_t _RenameFolderItemSub(uint32_t* cookie, const QString& newName, const QString& newAlias);
    // Removes everything below the folder at folderAddress, whatever its depth.
    int32_t _DeleteFolder(uint32_t folderAddress);
    // Removes the entries of one folder and adds the sub-folders that are its own to subFolders, to be emptied
    // in turn.
    int32_t _EmptyFolder(uint32_t folderAddress, std::vector<uint32_t>* subFolders);
    // A rename that moves a record links the new record before it marks the old one deleted; stopped between the
    // two writes it leaves two live entries of one folder that share a body (the same first sector) or a
    // sub-folder. twin: another live entry of the folder than the one at itemAddress starts at start. A removal
    // releases what an entry uses only when it has no twin, so the survivor stays whole.
    int32_t _HasLiveTwin(uint32_t folderAddress, uint32_t itemAddress, uint32_t start, bool* twin);
    int32_t _SeparatePath(const QString& path, QString* folder, QString* name) const;
    // Walks a "\"-separated path from the root to its folder, creating missing folders when asked.
    int32_t _ResolveFolderPath(const QString& path, bool create, const QString& alias, uint32_t flags,
                               uint16_t nameDataLength, const void* nameData, const FILETIME* created,
                               const FILETIME* modified, uint32_t* folderAddress);

    // Bodies.
    int32_t _HandleAttachFolderItem(uint32_t handle, uint32_t itemAddress);
    int32_t _OpenBody(uint32_t itemAddress, uint32_t* handle);
    int32_t _CreateFileInFolder(uint32_t folderAddress, const QString& name, const QString& alias,
                                uint32_t* handle, uint16_t nameDataLength, const void* nameData,
                                const FILETIME* created, const FILETIME* modified, uint32_t flags);
    int32_t _HandleWriteBlockBase(CStorageHandle& h, const uint8_t* data, uint32_t size);
    int32_t _HandleReadBlockBase(CStorageHandle& h, uint8_t* data, uint32_t size, uint32_t* read);
    int32_t _HandleChangePositionUncompressed(CStorageHandle& h, uint64_t position);
    int32_t _HandleWriteBlock(CStorageHandle& h, const uint8_t* data, uint32_t size);
    int32_t _HandleReadBlock(CStorageHandle& h, uint8_t* data, uint32_t size, uint32_t* read);
    int32_t _FlushChunk(CStorageHandle& h);
    int32_t _ReadChunk(CStorageHandle& h);
    int32_t _WriteBackItem(CStorageHandle& h);
    int32_t _StartNextSector(CStorageHandle& h, uint32_t wanted);
    int32_t _MoveToNextSector(CStorageHandle& h);
    int32_t _ReadTyped(uint32_t handle, void* value, uint32_t size);
    // Takes the body from a file entry (and marks the entry deleted unless keepEntry); its sectors are released
    // when the entry has no twin. _DeleteFileEntry releases them when told to.
    int32_t _DeleteFile(uint32_t itemAddress, bool keepEntry);
    int32_t _DeleteFileEntry(uint32_t itemAddress, bool keepEntry, bool releaseSectors);
    void _FollowMovedRecord(uint32_t from, uint32_t to);

    // Chunk coder: a run-length and dictionary coder over chunks of at most 4096 bytes.
    static int32_t _Pack(uint16_t* dictionary, const uint8_t* input, uint32_t length, uint8_t* output,
                         uint16_t* chunkWord);
    static int32_t _Unpack(const uint8_t* input, uint16_t chunkWord, uint8_t* output, uint32_t* outputLength);

    // Folder properties.
    int32_t _FindProperty(uint32_t folder, const QString& name, CFolderProperty** property);
    int32_t _PropertiesOf(uint32_t folder, CFolderProperties** properties);
    int32_t _SetProperty(uint32_t folder, const QString& name, const CFolderProperty& value);
    int32_t _GetProperty(uint32_t folder, const QString& name, int type, CFolderProperty** property);

    // Allocation and the free-space index.
    int32_t _AllocNewBlock(uint32_t previous, uint8_t type, uint32_t size, uint32_t* address);
    int32_t _AllocNewDataSector(uint32_t previous, uint32_t* currentDataBlock, uint32_t wanted, uint32_t* sector,
                                uint32_t* capacity);
    int32_t _LookForDeletedSegment(uint8_t kind, uint32_t size, uint32_t* address, uint32_t* foundSize,
                                   bool allowLarger);
    int32_t _DeleteFileSectors(uint32_t firstSector);
    int32_t _CheckDeletedSectorsIndexFile();
    static QString _CreatePathWithDifferentExtension(const QString& path, const QString& extension);
    // The storage file's length (also while a new storage is being created).
    int32_t _GetStorageLen(uint64_t* length) const;
    int32_t _GetParentFolder(uint32_t folderAddress, uint32_t* parent);
    int32_t _IndexCall(uint32_t handle, ENTRY* entry, int (CBTree::*operation)(ENTRY*, IX_DESC*));

    QString m_path;
    // The directory that m_path and the index files' relative paths are taken from: a locked storage's folder
    // while it is open, else the working directory.
    int m_folder = AT_FDCWD;
    bool m_open = false;
    bool m_headerChanged = false;
    CDataStorageHeader m_header;
    CFileEx m_file;
    uint32_t m_blockSize = QZ_BLOCK_SIZE;
    uint32_t m_sectorSize = QZ_SECTOR_SIZE;
    std::vector<CStorageHandle> m_handles;
    int m_lastError = 0;
    uint32_t m_rootHandle = QZ_NO_HANDLE;
    std::unique_ptr<CBTree> m_btree;
    std::unique_ptr<CFolderNameIndex> m_names;
    // The entries read by walks of folder lists since the storage object was made: lets tests see that an
    // operation needed no walk.
    uint64_t m_walkedEntries = 0;
    uint32_t m_freeSpaceIndex = QZ_NO_HANDLE;
    uint32_t m_options = QZ_OPT_DEFAULT;
};
