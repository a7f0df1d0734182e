// Storage files: creating, opening and closing, the fast buffer, options, the handle table and record access.
#include "qzstorage/DataStorage.h"

#include "qzshared/ByteOrder.h"
#include "FolderNameIndex.h"
#include "StorageHandle.h"

#include "qzshared/CaseFold.h"
#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The handle table has a fixed number of slots that _TakeHandle scans; the B-tree and name index
// live as long as the object and are cleared, not rebuilt, on each open and close.
CDataStorage::CDataStorage()
    : m_handles(QZ_MAX_STORAGE_HANDLES), m_btree(std::make_unique<CBTree>()),
      m_names(std::make_unique<CFolderNameIndex>())
{
}

// Closing here writes back folder properties, pending body data and a changed header, which would
// be lost if the file were only dropped.
CDataStorage::~CDataStorage()
{
    if (m_open)
        CloseStorage();
}

// Writes a complete empty storage and closes it again, so the caller must call OpenStorage to use
// it; the path is taken relative to the working directory.
int32_t CDataStorage::CreateStorage(const QString& path, uint32_t flags, const void* fastBuffer, uint32_t size)
{
    if (!_CanCreate(flags, fastBuffer, size))
        return QZ_E_FAIL;
    m_folder = AT_FDCWD;
    if (!m_file.Open(path, CFileEx::modeCreate)) {
        m_lastError = m_file.GetLastError();
        return QZ_E_FAIL;
    }
    const int32_t status = _WriteNewStorage(flags, fastBuffer, size);
    m_file.Close();
    return QZ_FAILED(status) ? QZ_E_FAIL : QZ_S_OK;
}

// Unlike CreateStorage, creates the file only if it is new, locks it and leaves it open; on any
// failure after creation the file is closed and removed again.
int32_t CDataStorage::CreateLockedStorage(int folder, const QString& name, uint32_t flags, const void* fastBuffer,
                                          uint32_t size)
{
    if (!_CanCreate(flags, fastBuffer, size))
        return QZ_E_FAIL;
    if (!m_file.Open(name, CFileEx::modeCreateNew, folder)) {
        m_lastError = m_file.GetLastError();
        return QZ_E_FAIL;
    }
    // Another open holding the lock, or the file gone from its path, means another program's clean-up took
    // it for a leftover in the moment between creating and locking: that program removes it.
    // A file system without locks (any other cause) still gets its file.
    if (!m_file.LockExclusive(name, folder)) {
        const int cause = m_file.GetLastError();
        if (cause == EAGAIN || cause == EACCES || cause == ENOENT) {
            m_lastError = cause;
            m_file.Close();
            return QZ_E_FAIL;
        }
    }
    // Set before opening so that CloseStorage knows the stored name is relative to this folder and
    // clears it.
    m_folder = folder;
    // _OpenOpenedFile reads the header at the current position, so the seek back to 0 after
    // writing is needed.
    if (QZ_FAILED(_WriteNewStorage(flags, fastBuffer, size)) || !m_file.Seek(0, CFileEx::begin)
        || _OpenOpenedFile(name) != QZ_S_OK) {
        m_lastError = m_file.GetLastError();
        m_file.Close();
        // Removes the half-written file so that no unreadable storage is left under the name.
        unlinkat(folder, QFile::encodeName(name).constData(), 0);
        m_folder = AT_FDCWD;
        return QZ_E_FAIL;
    }
    return QZ_S_OK;
}

bool CDataStorage::_CanCreate(uint32_t flags, const void* fastBuffer, uint32_t size) const
{
    // Needs at least one valid flag bit, a fast buffer no larger than QZ_FAST_BUFFER_SIZE and data
    // whenever size is non-zero. Creation is refused while a storage is open because m_file and
    // m_header would be overwritten.
    return (flags & QZ_STORAGE_FLAG_VALID) && size <= QZ_FAST_BUFFER_SIZE && (!size || fastBuffer) && !m_open;
}

int CDataStorage::KeepLock() const
{
    // The duplicate refers to the same open file, so it stays usable after CloseStorage closes
    // m_file; the caller owns it and must close it. Returns -1 when nothing is open.
    return m_open ? ::fcntl(m_file.Handle(), F_DUPFD_CLOEXEC, 0) : -1;
}

// Writes sequentially from the current position of a freshly opened file: header, a zeroed fast
// buffer, then the root folder's block. Only after that are the caller's bytes written over the
// start of the fast buffer, so any bytes past size stay zero.
int32_t CDataStorage::_WriteNewStorage(uint32_t flags, const void* fastBuffer, uint32_t size)
{
    m_header = CDataStorageHeader();
    // Five bytes copy the four letters and the literal's terminating zero.
    std::memcpy(m_header.magic, "QZSF", 5);
    m_header.majorVersion = 1;
    m_header.minorVersion = 0;
    m_header.flags = flags;
    m_header.firstFolderBlock = QZ_FIRST_BLOCK;
    m_header.lastFolderBlock = QZ_FIRST_BLOCK;
    m_header.firstDataBlock = QZ_ADDR_NONE;
    m_header.lastDataBlock = QZ_ADDR_NONE;
    std::memset(m_header.reserved2, 0xFF, sizeof m_header.reserved2);
    m_header.blockSize = QZ_BLOCK_SIZE;
    m_header.sectorSize = QZ_SECTOR_SIZE;

    // The root folder's block is the first block, right behind the fast buffer; the root's header opens it.
    static const uint8_t zeros[QZ_FAST_BUFFER_SIZE] = {};
    CBlockHeader block;
    block.type = QZ_BLOCK_FOLDER;
    block.size = QZ_BLOCK_SIZE;
    // The root folder header is the only thing in use in the new block.
    block.inUse = CFolderHeader::kLength;
    block.next = QZ_ADDR_NONE;
    CFolderHeader root;
    root.flags = QZ_ROOT_FOLDER_FLAGS;
    root.ownBlock = QZ_FIRST_BLOCK;
    root.parent = root.currentDataBlock = root.firstItem = root.lastItem = QZ_ADDR_NONE;
    int32_t status = m_header.Write(m_file);
    if (status == QZ_S_OK)
        status = m_file.WriteEx(zeros, QZ_FAST_BUFFER_SIZE);
    if (status == QZ_S_OK)
        status = block.Write(m_file);
    if (status == QZ_S_OK)
        status = root.Write(m_file);
    // Pads the block to its full QZ_BLOCK_SIZE data bytes, so the file is long enough for
    // _ReadBlockHeader's check that the data area lies inside the file.
    if (status == QZ_S_OK)
        status = m_file.WriteEx(zeros, QZ_BLOCK_SIZE - CFolderHeader::kLength);
    if (status == QZ_S_OK && size) {
        m_file.Seek(QZ_FAST_BUFFER_OFFSET, CFileEx::begin);
        status = m_file.WriteEx(fastBuffer, size);
    }
    if (status != QZ_S_OK)
        m_lastError = m_file.GetLastError();
    return status;
}

// Unlike the create calls, an open storage is closed first instead of refused. When the read-only
// fallback is tried and fails, m_lastError holds the cause of that second attempt.
int32_t CDataStorage::OpenStorage(const QString& path)
{
    if (m_open)
        CloseStorage();
    m_folder = AT_FDCWD;
    if (!m_file.Open(path, CFileEx::modeReadWrite)) {
        const int cause = m_file.GetLastError();
        // A catalogue on read-only media or without write permission is still browsable.
        if ((cause != EACCES && cause != EROFS && cause != EPERM) || !m_file.Open(path, CFileEx::modeRead)) {
            m_lastError = m_file.GetLastError();
            return QZ_E_FAIL;
        }
    }
    return _OpenOpenedFile(path);
}

// Callers must leave the file positioned at 0, because the header is read from the current
// position.
int32_t CDataStorage::_OpenOpenedFile(const QString& path)
{
    m_path = path;
    if (m_header.Read(m_file) != QZ_S_OK) {
        m_file.Close();
        m_path.clear();
        return QZ_E_FAIL;
    }
    // Set before the root lookup because _Handle rejects every handle while m_open is false, and
    // CloseStorage only releases the file when m_open is true.
    m_open = true;
    m_names->Clear();
    m_headerChanged = false;
    uint32_t root = QZ_NO_HANDLE;
    CFolderHeader header;
    // The root folder header is read only to prove it is readable, before a handle named "\\" is
    // opened on it.
    if (_ReadFolderHeader(m_header.firstFolderBlock + CBlockHeader::kLength, &header) != QZ_S_OK
        || _OpenFolderHandle(m_header.firstFolderBlock + CBlockHeader::kLength, QStringLiteral("\\"), &root)
               != QZ_S_OK) {
        CloseStorage();
        return QZ_E_FAIL;
    }
    m_rootHandle = root;
    return QZ_S_OK;
}

int32_t CDataStorage::CloseStorage()
{
    if (!m_open)
        return QZ_E_FAIL;
    // A failing step only marks the result as failed; closing goes on, so the file is always
    // closed and m_open cleared.
    int32_t status = QZ_S_OK;
    // Folder handles first: their properties are written through their own body handles.
    for (uint32_t h = 0; h < QZ_MAX_STORAGE_HANDLES; ++h)
        if (m_handles[h].kind == QZ_HANDLE_FOLDER && QZ_FAILED(_CloseFolderHandle(h)))
            status = QZ_E_FAIL;
    for (uint32_t h = 0; h < QZ_MAX_STORAGE_HANDLES; ++h)
        if (m_handles[h].kind == QZ_HANDLE_BODY && QZ_FAILED(CloseFile(h)))
            status = QZ_E_FAIL;
    // Indexes last: writing a body's pending data may look up the free-space index and so open it again.
    for (uint32_t h = 0; h < QZ_MAX_STORAGE_HANDLES; ++h)
        if (m_handles[h].kind == QZ_HANDLE_INDEX && QZ_FAILED(CloseIndex(h)))
            status = QZ_E_FAIL;
    // These slots were freed above, so the cached numbers must not outlive the close.
    m_freeSpaceIndex = QZ_NO_HANDLE;
    m_rootHandle = QZ_NO_HANDLE;
    // The header is rewritten only when it changed and the file was opened for writing.
    if (m_headerChanged && !m_file.IsReadOnly()) {
        if (!m_file.Seek(0, CFileEx::begin) || m_header.Write(m_file) != QZ_S_OK)
            status = QZ_E_FAIL;
    }
    if (m_file.Flush() != QZ_S_OK)
        status = QZ_E_FAIL;
    // A scanned volume is committed by renaming its ".tmp" file: its bytes must be on the disk first.
    if (!m_file.IsReadOnly() && m_path.endsWith(QStringLiteral(".tmp"), Qt::CaseInsensitive)
        && m_file.Sync() != QZ_S_OK)
        status = QZ_E_FAIL;
    m_file.Close();
    m_open = false;
    m_names->Clear();
    // A name taken from a folder means nothing once the caller may close that folder.
    if (m_folder != AT_FDCWD) {
        m_folder = AT_FDCWD;
        m_path.clear();
    }
    return status;
}

int32_t CDataStorage::GetRootFolderHandle(uint32_t* handle) const
{
    if (!m_open || !handle)
        return QZ_E_FAIL;
    *handle = m_rootHandle;
    return QZ_S_OK;
}

int32_t CDataStorage::GetDataStorageVersion(uint16_t* major, uint16_t* minor) const
{
    if (!m_open)
        return QZ_E_FAIL;
    if (major)
        *major = m_header.majorVersion;
    if (minor)
        *minor = m_header.minorVersion;
    return QZ_S_OK;
}

int32_t CDataStorage::GetDataStoragePath(QString& path) const
{
    // Also works while closed, returning the last path; after closing a storage created inside a
    // folder this path is empty.
    path = m_path;
    return QZ_S_OK;
}

int32_t CDataStorage::GetStorageTimeStamps(FILETIME* created, FILETIME* modified) const
{
    // While open, the descriptor is asked directly (empty path with AT_EMPTY_PATH); while closed,
    // the stored path is used. Closed with no path returns success and leaves both outputs
    // untouched.
    struct statx status {};
    const unsigned mask = STATX_MTIME | STATX_BTIME;
    int result = 0;
    if (m_open) {
        result = statx(m_file.Handle(), "", AT_EMPTY_PATH, mask, &status);
    } else {
        if (m_path.isEmpty())
            return QZ_S_OK;
        result = statx(AT_FDCWD, QFile::encodeName(m_path).constData(), 0, mask, &status);
    }
    if (result != 0 || !(status.stx_mask & STATX_MTIME))
        return QZ_E_FAIL;
    // A file system that reports no birth time gives the modification time as the creation time.
    const statx_timestamp& birth = (status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_mtime;
    if (created)
        *created = FileTimeFromUnix(birth.tv_sec, birth.tv_nsec);
    if (modified)
        *modified = FileTimeFromUnix(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
    return QZ_S_OK;
}

int32_t CDataStorage::SetOptions(uint32_t option, uint32_t value)
{
    // Only QZ_OPTION_REUSE is stored; any other option is ignored but still reports success, and
    // GetOptions leaves the output untouched for it.
    if (option == QZ_OPTION_REUSE)
        m_options = value;
    return QZ_S_OK;
}

int32_t CDataStorage::GetOptions(uint32_t option, uint32_t* value) const
{
    if (option == QZ_OPTION_REUSE && value)
        *value = m_options;
    return QZ_S_OK;
}

int32_t CDataStorage::WriteFastBuffer(const void* data, uint32_t size)
{
    // The fast buffer sits at a fixed offset; size 0 seeks and writes nothing.
    if (!m_open || size > QZ_FAST_BUFFER_SIZE || (size && !data))
        return QZ_E_FAIL;
    if (!m_file.Seek(QZ_FAST_BUFFER_OFFSET, CFileEx::begin))
        return QZ_E_FAIL;
    return m_file.WriteEx(data, size);
}

int32_t CDataStorage::ReadFastBuffer(void* data, uint32_t size)
{
    if (!m_open || size > QZ_FAST_BUFFER_SIZE || (size && !data))
        return QZ_E_FAIL;
    if (!m_file.Seek(QZ_FAST_BUFFER_OFFSET, CFileEx::begin))
        return QZ_E_FAIL;
    // ReadExact must fill all size bytes, so a file cut short inside the fast buffer fails.
    return m_file.ReadExact(data, size);
}

int32_t CDataStorage::GatherWrites(bool on)
{
    // Gathering is refused for read-only files, which have nothing to gather.
    if (!m_open || m_file.IsReadOnly())
        return QZ_E_FAIL;
    return m_file.SetGathering(on);
}

int32_t CDataStorage::Flush()
{
    return m_open ? m_file.Flush() : QZ_E_FAIL;
}

bool CDataStorage::_CompareFileNames(const QString& a, const QString& b) const
{
    // Equal lengths are required even when case is ignored, because folding compares one UTF-16
    // unit against one; "ß" never matches "SS".
    if (a.size() != b.size())
        return false;
    if (_IsCaseSensitive())
        return a == b;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!EqualFolded(a[i].unicode(), b[i].unicode()))
            return false;
    return true;
}

uint32_t CDataStorage::_NameHash(const QString& name) const
{
    // Must agree with _CompareFileNames: names that compare equal hash equal only because both use
    // the same case sensitivity.
    return CFolderNameIndex::Hash(name, _IsCaseSensitive());
}

bool CDataStorage::_CompareFolderItemFlags(uint16_t flags, uint16_t mask)
{
    // The item must be of a kind the mask asks for. A hidden item also needs QZ_MASK_HIDDEN: a
    // hidden file fails with QZ_MASK_FILES alone but passes with QZ_MASK_FILES | QZ_MASK_HIDDEN.
    // With both deleted bits set, nothing passes.
    const uint16_t kind = (flags & QZ_ITEM_FOLDER) ? QZ_MASK_FOLDERS : QZ_MASK_FILES;
    if (!(mask & kind))
        return false;
    if ((flags & QZ_ITEM_HIDDEN) && !(mask & QZ_MASK_HIDDEN))
        return false;
    if ((mask & QZ_MASK_SKIP_DELETED) && (flags & QZ_ITEM_DELETED))
        return false;
    if ((mask & QZ_MASK_DELETED_ONLY) && !(flags & QZ_ITEM_DELETED))
        return false;
    return true;
}

bool CDataStorage::_MatchesLookupMask(uint16_t flags, uint16_t mask)
{
    const bool hidden = flags & QZ_ITEM_HIDDEN;
    // Stricter than _CompareFolderItemFlags: with QZ_MASK_HIDDEN only hidden items match, and
    // without it only visible ones.
    return _CompareFolderItemFlags(flags, mask) && hidden == bool(mask & QZ_MASK_HIDDEN);
}

// Handles.

int32_t CDataStorage::_TakeHandle(QZE_HandleType kind, uint32_t* handle)
{
    // Takes the lowest free slot and resets it to defaults before setting its kind, so nothing
    // from the previous owner survives; fails once every slot is taken.
    for (uint32_t h = 0; h < QZ_MAX_STORAGE_HANDLES; ++h) {
        if (m_handles[h].kind == QZ_HANDLE_FREE) {
            m_handles[h] = CStorageHandle();
            m_handles[h].kind = kind;
            *handle = h;
            return QZ_S_OK;
        }
    }
    return QZ_E_FAIL;
}

CStorageHandle* CDataStorage::_Handle(uint32_t handle, QZE_HandleType kind)
{
    // Returns null when closed, out of range or of another kind, so a folder handle passed where a
    // body handle is expected is rejected.
    if (!m_open || handle >= QZ_MAX_STORAGE_HANDLES || m_handles[handle].kind != kind)
        return nullptr;
    return &m_handles[handle];
}

void CDataStorage::_FreeHandle(uint32_t handle)
{
    m_handles[handle] = CStorageHandle();
}

int32_t CDataStorage::_OpenFolderHandle(uint32_t folderAddress, const QString& path, uint32_t* handle)
{
    uint32_t h = QZ_NO_HANDLE;
    if (_TakeHandle(QZ_HANDLE_FOLDER, &h) != QZ_S_OK)
        return QZ_E_FAIL;
    m_handles[h].folderAddress = folderAddress;
    m_handles[h].path = path;
    // With no output pointer the slot is freed at once, so the call only reports whether a slot
    // was free.
    if (handle)
        *handle = h;
    else
        _FreeHandle(h);
    return QZ_S_OK;
}

int32_t CDataStorage::_CloseFolderHandle(uint32_t handle)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_FOLDER);
    if (!h)
        return QZ_E_WRONG_HANDLE_KIND;
    // Destroying the properties writes them through their body handle, which must still be open.
    std::unique_ptr<CFolderProperties> properties = std::move(h->properties);
    properties.reset();
    _FreeHandle(handle);
    return QZ_S_OK;
}

uint32_t CDataStorage::_FolderAddress(uint32_t handle)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_FOLDER);
    // An invalid or wrong-kind handle yields QZ_ADDR_NONE, which the record readers refuse.
    return h ? h->folderAddress : QZ_ADDR_NONE;
}

// Records at addresses.

uint64_t CDataStorage::_WalkBound() const
{
    // Each sector takes at least its header, so the file holds no more than length / header-length
    // sectors; the +1 keeps the bound above zero for an empty file.
    return m_file.GetLength() / CDataSectorHeader::kLength + 1;
}

int32_t CDataStorage::_ReadFolderHeader(uint32_t address, CFolderHeader* header)
{
    if (!m_file.Seek(address, CFileEx::begin))
        return QZ_E_FAIL;
    return header->Read(m_file);
}

int32_t CDataStorage::_WriteFolderHeader(uint32_t address, const CFolderHeader& header)
{
    if (!m_file.Seek(address, CFileEx::begin))
        return QZ_E_FAIL;
    return header.Write(m_file);
}

int32_t CDataStorage::_ReadBlockHeader(uint32_t address, CBlockHeader* header)
{
    if (!m_file.Seek(address, CFileEx::begin))
        return QZ_E_FAIL;
    const int32_t status = header->Read(m_file);
    if (status != QZ_S_OK)
        return status;
    // The data area must lie inside the file and the in-use count inside the data area.
    if (uint64_t(address) + CBlockHeader::kLength + header->size > m_file.GetLength() || header->inUse > header->size)
        return QZ_E_FAIL;
    return QZ_S_OK;
}

int32_t CDataStorage::_WriteBlockHeader(uint32_t address, const CBlockHeader& header)
{
    if (!m_file.Seek(address, CFileEx::begin))
        return QZ_E_FAIL;
    return header.Write(m_file);
}

int32_t CDataStorage::_ReadItem(uint32_t address, CFolderItem* item, bool withNameData)
{
    // QZ_ADDR_NONE marks the end of a chain and is refused, so it is never read as a record.
    if (address == QZ_ADDR_NONE || !m_file.Seek(address, CFileEx::begin))
        return QZ_E_FAIL;
    return item->Read(m_file, withNameData);
}

int32_t CDataStorage::_ReadItemHead(uint32_t address, uint16_t* flags, uint32_t* next)
{
    // Reads only the fixed part of the item. Flags sit at byte 5 and next at byte 23, the same
    // offsets that _WriteItemState writes.
    uint8_t record[CFolderItem::kStaticLength];
    if (address == QZ_ADDR_NONE || !m_file.Seek(address, CFileEx::begin)
        || m_file.ReadExact(record, sizeof record) != QZ_S_OK)
        return QZ_E_FAIL;
    if (record[0] != 'I')
        return QZ_E_BAD_RECORD_MARKER;
    *flags = qz::LoadLE<uint16_t>(record + 5);
    *next = qz::LoadLE<uint32_t>(record + 23);
    return QZ_S_OK;
}

int32_t CDataStorage::_WriteItem(uint32_t address, CFolderItem& item)
{
    if (!m_file.Seek(address, CFileEx::begin))
        return QZ_E_FAIL;
    return item.Write(m_file);
}

// Encodes the value little-endian into a scratch buffer and writes only `bytes` of it at address +
// fieldOffset; with 2 bytes the value is cut to 16 bits.
int32_t CDataStorage::_WriteField(uint32_t address, uint32_t fieldOffset, uint32_t value, uint32_t bytes)
{
    uint8_t buffer[4];
    qz::CByteWriter out(buffer);
    if (bytes == 2)
        out.U16(static_cast<uint16_t>(value));
    else
        out.U32(value);
    if (!m_file.Seek(int64_t(address) + fieldOffset, CFileEx::begin))
        return QZ_E_FAIL;
    return m_file.WriteEx(buffer, bytes);
}

// Rewrites only the flags and the four link fields in place, leaving the name and other fields
// untouched. The links start at byte 15: first at 15, last at 19, next at 23 and length at 27.
int32_t CDataStorage::_WriteItemState(uint32_t address, const CFolderItem& item)
{
    uint8_t links[16];
    qz::CByteWriter out(links);
    out.U32(item.first);
    out.U32(item.last);
    out.U32(item.next);
    out.U32(item.length);
    int32_t status = _WriteField(address, 5, item.flags, 2);
    if (status == QZ_S_OK)
        status = m_file.Seek(int64_t(address) + 15, CFileEx::begin) ? m_file.WriteEx(links, sizeof links) : QZ_E_FAIL;
    return status;
}

// The cookie's first element is the item's address; it is read only after IsCookieValid accepts
// the cookie.
int32_t CDataStorage::_ReadCookie(const uint32_t* cookie, CFolderItem* item, bool withNameData)
{
    if (!m_open || !cookie || !item || IsCookieValid(cookie) != QZ_S_OK)
        return QZ_E_FAIL;
    return _ReadItem(*cookie, item, withNameData);
}

int32_t CDataStorage::_ReadSectorHeader(uint32_t address, CDataSectorHeader* header)
{
    if (address == QZ_ADDR_NONE || !m_file.Seek(address, CFileEx::begin))
        return QZ_E_FAIL;
    const int32_t status = header->Read(m_file);
    if (status != QZ_S_OK)
        return status;
    // A sector needs a non-zero capacity, an in-use count within it and a data area that ends
    // inside the file.
    if (header->capacity == 0 || header->inUse > header->capacity
        || uint64_t(address) + CDataSectorHeader::kLength + header->capacity > m_file.GetLength())
        return QZ_E_FAIL;
    return QZ_S_OK;
}

int32_t CDataStorage::_WriteSectorHeader(uint32_t address, const CDataSectorHeader& header)
{
    if (!m_file.Seek(address, CFileEx::begin))
        return QZ_E_FAIL;
    return header.Write(m_file);
}
