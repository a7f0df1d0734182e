// Allocation of blocks and data sectors, the free-space index of released sectors, and index handles.
#include "qzstorage/DataStorage.h"

#include "qzshared/ByteOrder.h"
#include "StorageHandle.h"

#include "qzshared/QzStatus.h"

#include <algorithm>
#include <vector>

namespace {
// Block addresses are stored in 32 bits, so a new block must end at or below this length; the
// largest value is also QZ_ADDR_NONE.
constexpr uint64_t kMaxFileLength = 0xFFFFFFFFull;  // every address must fit 32 bits, and 0xFFFFFFFF means none
// When a data block has fewer free bytes than this, _AllocNewDataSector reuses a released run or
// starts a new block instead of cutting a small sector. For example, a block with 30 free bytes is
// passed over.
constexpr uint32_t kMinSectorRoom = 50;             // a data block with less room takes no new sector
// Byte offset that _WriteField uses to patch the next-sector link inside a sector header.
constexpr uint32_t kNextSectorField = 14;
// Byte offset of the next-block link in a block header. It follows marker (1 byte), type (1), size
// (4) and inUse (4), which is the order the writer in _AllocNewBlock uses.
constexpr uint32_t kNextBlockField = 10;
const QString kIndexExtension = QStringLiteral(".QZD");
}

// Adds a folder or data block and returns its address. A folder block may reuse a released one
// from the free-space index; every other block is appended at the end of the file. The new block
// is linked behind previous and recorded as the last block of its type in the storage header.
int32_t CDataStorage::_AllocNewBlock(uint32_t previous, uint8_t type, uint32_t size, uint32_t* address)
{
    // A size of 0 picks the default size for the type: m_blockSize for folders, m_sectorSize for
    // data. Any other type without a size fails.
    if (size == 0) {
        if (type == QZ_BLOCK_FOLDER)
            size = m_blockSize;
        else if (type == QZ_BLOCK_DATA)
            size = m_sectorSize;
        else
            return QZ_E_FAIL;
    }
    CBlockHeader block;
    uint32_t at = QZ_ADDR_NONE;
    uint32_t found = 0;
    if (type == QZ_BLOCK_FOLDER && !(m_options & QZ_OPT_NO_FOLDER_BLOCK_REUSE)
        && _LookForDeletedSegment(QZ_FREE_FOLDER_BLOCK, size, &at, &found, true) == QZ_S_OK) {
        // Taken from the index only when the block there is still a released folder block of that size.
        CBlockHeader released;
        // The lookup has already removed the index entry, so a stale entry is dropped whether or
        // not its block can be reused. A reused block keeps the size it was found with, which may
        // be larger than the size asked for.
        if (_ReadBlockHeader(at, &released) != QZ_S_OK || released.type != QZ_BLOCK_RELEASED_FOLDER
            || released.size != found)
            at = QZ_ADDR_NONE;
        else
            size = found;
    }
    block.type = type;
    block.size = size;
    block.inUse = 0;
    block.next = QZ_ADDR_NONE;
    int32_t status = QZ_S_OK;
    // Nothing reusable was found, so the block is appended at the current end of the file.
    if (at == QZ_ADDR_NONE) {
        uint64_t end = 0;
        // The whole block must end within 32-bit addressing; otherwise no block is made.
        if (_GetStorageLen(&end) != QZ_S_OK || end + CBlockHeader::kLength + size > kMaxFileLength)
            return QZ_E_FAIL;
        at = uint32_t(end);
        // Header and zero-filled data area in one write: the file never ends inside a block.
        std::vector<uint8_t> whole(CBlockHeader::kLength + size_t(size), 0);
        qz::CByteWriter out(whole.data());
        out.U8(uint8_t(block.marker));
        out.U8(block.type);
        out.U32(block.size);
        out.U32(block.inUse);
        out.U32(block.next);
        status = m_file.Seek(at, CFileEx::begin) ? m_file.WriteEx(whole.data(), uint32_t(whole.size())) : QZ_E_FAIL;
    } else {
        // A reused block only gets a fresh header with the new type, inUse 0 and no next link. Its
        // old data area is not cleared.
        status = _WriteBlockHeader(at, block);
    }
    // The link is written only into a block header: a damaged address (the header's last folder block) must not
    // let it overwrite a record. Readers never follow these links, so an unlinked block loses nothing.
    CBlockHeader before;
    // Reading previous's header here only checks that a block header is actually there before its
    // link is patched.
    if (status == QZ_S_OK && previous != QZ_ADDR_NONE && _ReadBlockHeader(previous, &before) == QZ_S_OK)
        status = _WriteField(previous, kNextBlockField, at, 4);
    if (status != QZ_S_OK)
        return QZ_E_FAIL;
    // Both references bind to the header fields for this type, so a block of any other type
    // updates nothing below.
    uint32_t& first = type == QZ_BLOCK_FOLDER ? m_header.firstFolderBlock : m_header.firstDataBlock;
    uint32_t& last = type == QZ_BLOCK_FOLDER ? m_header.lastFolderBlock : m_header.lastDataBlock;
    if (type == QZ_BLOCK_FOLDER || type == QZ_BLOCK_DATA) {
        if (first == QZ_ADDR_NONE)
            first = at;
        last = at;
        m_headerChanged = true;
    }
    *address = at;
    return QZ_S_OK;
}

// Gives a body a new sector of up to wanted bytes. When previous is QZ_ADDR_NONE the sector goes
// into the folder's current data block, which is created if needed; otherwise it goes into
// previous's block. The sector is then linked behind previous. On return, currentDataBlock names
// the block that later allocations should use, and capacity holds the actual size, which may
// differ from wanted.
int32_t CDataStorage::_AllocNewDataSector(uint32_t previous, uint32_t* currentDataBlock, uint32_t wanted,
                                          uint32_t* sector, uint32_t* capacity)
{
    if (wanted == 0 || uint64_t(wanted) + CDataSectorHeader::kLength + CBlockHeader::kLength > kMaxFileLength)
        return QZ_E_FAIL;
    // A block made for this sector holds at least the requested sector plus its header. For
    // example, if m_sectorSize is 512 and 1000 bytes are wanted, the block gets 1000 plus the
    // sector header length.
    const uint32_t newBlockSize = std::max(m_sectorSize, wanted + CDataSectorHeader::kLength);
    uint32_t block = QZ_ADDR_NONE;
    if (previous == QZ_ADDR_NONE) {
        block = *currentDataBlock;
        if (block == QZ_ADDR_NONE) {
            if (_AllocNewBlock(QZ_ADDR_NONE, QZ_BLOCK_DATA, newBlockSize, &block) != QZ_S_OK)
                return QZ_E_FAIL;
            *currentDataBlock = block;
        }
    } else {
        CDataSectorHeader before;
        if (_ReadSectorHeader(previous, &before) != QZ_S_OK)
            return QZ_E_FAIL;
        block = before.block;
    }
    CBlockHeader blockHeader;
    if (_ReadBlockHeader(block, &blockHeader) != QZ_S_OK || blockHeader.type != QZ_BLOCK_DATA)
        return QZ_E_FAIL;

    uint32_t at = QZ_ADDR_NONE;
    CDataSectorHeader header;
    // With too little room left, the sector comes from a released run of at least wanted bytes if
    // there is one, or else from a new data block chained after the old one.
    if (blockHeader.FreeBytes() < kMinSectorRoom) {
        uint32_t found = 0;
        if (!(m_options & QZ_OPT_NO_SECTOR_REUSE)
            && _LookForDeletedSegment(QZ_FREE_SECTORS, wanted, &at, &found, true) == QZ_S_OK) {
            // Reused only when the run there is still a released run of the recorded capacity.
            if (_ReadSectorHeader(at, &header) != QZ_S_OK || !(header.flags & CDataSectorHeader::kReleased)
                || header.capacity != found)
                at = QZ_ADDR_NONE;
        }
        if (at != QZ_ADDR_NONE) {
            header.flags = 0;
            header.inUse = 0;
            header.next = QZ_ADDR_NONE;
            // A reused run keeps its full recorded capacity, which may be larger than wanted.
            wanted = header.capacity;
            *currentDataBlock = QZ_ADDR_NONE;
        } else {
            if (_AllocNewBlock(block, QZ_BLOCK_DATA, newBlockSize, &block) != QZ_S_OK
                || _ReadBlockHeader(block, &blockHeader) != QZ_S_OK)
                return QZ_E_FAIL;
            *currentDataBlock = block;
        }
    } else if (blockHeader.FreeBytes() < uint64_t(wanted) + CDataSectorHeader::kLength) {
        wanted = blockHeader.FreeBytes() - CDataSectorHeader::kLength;
    }
    if (at == QZ_ADDR_NONE) {
        // Sectors are placed one after another: the next one starts right after the bytes the
        // block already has in use.
        at = block + CBlockHeader::kLength + blockHeader.inUse;
        header = CDataSectorHeader();
        header.capacity = wanted;
        header.block = block;
        header.next = QZ_ADDR_NONE;
        // The block gives up the space before the sector is written.
        blockHeader.inUse += wanted + CDataSectorHeader::kLength;
        if (_WriteBlockHeader(block, blockHeader) != QZ_S_OK)
            return QZ_E_FAIL;
    }
    if (_WriteSectorHeader(at, header) != QZ_S_OK)
        return QZ_E_FAIL;
    // Linking comes last, so previous points only at a sector whose header has been written.
    if (previous != QZ_ADDR_NONE && _WriteField(previous, kNextSectorField, at, 4) != QZ_S_OK)
        return QZ_E_FAIL;
    *sector = at;
    *capacity = wanted;
    return QZ_S_OK;
}

// Takes one released segment of the given kind and at least size bytes out of the free-space
// index. Returns its address and real size, or QZ_S_NO_REUSABLE_SPACE. For example, asking for 300
// bytes with allowLarger may return a 512-byte entry, and foundSize then reports 512.
int32_t CDataStorage::_LookForDeletedSegment(uint8_t kind, uint32_t size, uint32_t* address, uint32_t* foundSize,
                                             bool allowLarger)
{
    // An index that cannot be had or read means: nothing to reuse, append.
    CStorageHandle* index = nullptr;
    if (_CheckDeletedSectorsIndexFile() != QZ_S_OK || !(index = _Handle(m_freeSpaceIndex, QZ_HANDLE_INDEX)))
        return QZ_S_NO_REUSABLE_SPACE;
    ENTRY entry;
    BTreeSetKindSizeKey(&entry, kind, size);
    const int located = m_btree->Locate(&entry, index->index.get());
    // QZ_BT_END means no entry at or after the key. A 0 result with the descriptor's failed flag
    // set is an index error and is treated as nothing found.
    if (located == QZ_BT_END || (located == 0 && index->index->failed))
        return QZ_S_NO_REUSABLE_SPACE;
    const uint32_t entrySize = BTreeKeySize(entry);
    if (BTreeKeyKind(entry) != kind || entrySize < size || (entrySize > size && !allowLarger))
        return QZ_S_NO_REUSABLE_SPACE;
    // The entry is deleted before its address is handed out, so the same segment cannot be given
    // out twice.
    if (m_btree->Delete(&entry, index->index.get()) != 1)
        return QZ_S_NO_REUSABLE_SPACE;
    *address = entry.recptr;
    *foundSize = entrySize;
    return QZ_S_OK;
}

// Releases a body's sector chain starting at firstSector. Each run of sectors that lie back to
// back in the file becomes one released sector and one free-space index entry. Fails on a chain
// longer than _WalkBound or on a sector that is already released.
int32_t CDataStorage::_DeleteFileSectors(uint32_t firstSector)
{
    const uint64_t bound = _WalkBound();
    uint64_t steps = 0;
    for (uint32_t address = firstSector; address != QZ_ADDR_NONE;) {
        CDataSectorHeader run;
        if (++steps > bound || _ReadSectorHeader(address, &run) != QZ_S_OK || (run.flags & CDataSectorHeader::kReleased))
            return QZ_E_FAIL;
        // Sectors that follow each other in the file become one run.
        uint64_t capacity = run.capacity;
        uint32_t next = run.next;
        // Merges the following sector when it starts exactly where this one ends. For example, a
        // sector at 1000 with capacity 100 absorbs the next one at 1000 + header length + 100, and
        // the capacity becomes 100 + header length + that sector's capacity.
        while (next != QZ_ADDR_NONE && next == address + CDataSectorHeader::kLength + capacity) {
            CDataSectorHeader follower;
            if (++steps > bound || _ReadSectorHeader(next, &follower) != QZ_S_OK
                || (follower.flags & CDataSectorHeader::kReleased))
                return QZ_E_FAIL;
            capacity += CDataSectorHeader::kLength + follower.capacity;
            next = follower.next;
        }
        run.flags |= CDataSectorHeader::kReleased;
        run.capacity = uint32_t(capacity);
        run.inUse = 0;
        // The merged header keeps the link to the first sector after the run, so the walk
        // continues from there.
        run.next = next;
        if (_WriteSectorHeader(address, run) != QZ_S_OK)
            return QZ_E_FAIL;
        ENTRY entry;
        // The key is the kind plus the merged capacity, and recptr holds the run's address, which
        // is what _AllocNewDataSector checks against on reuse.
        BTreeSetKindSizeKey(&entry, QZ_FREE_SECTORS, run.capacity);
        entry.recptr = address;
        if (IndexInsert(m_freeSpaceIndex, &entry) != QZ_S_OK)
            return QZ_E_FAIL;
        address = next;
    }
    return QZ_S_OK;
}

QString CDataStorage::_CreatePathWithDifferentExtension(const QString& path, const QString& extension)
{
    // Only a dot in the file name starts its extension, never one in a directory name.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot counts only if it comes after the last / or \. For example, "dir.v1/store" becomes
    // "dir.v1/store.QZD", and "dir/file.dat" becomes "dir/file.QZD".
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return (dot > slash ? path.left(dot) : path) + extension;
}

QString CDataStorage::IndexFilePath(const QString& path)
{
    return _CreatePathWithDifferentExtension(path, kIndexExtension);
}

// Makes sure the free-space index is open, creating it next to the storage file on first use.
// Fails when the storage is closed or read-only, which keeps removals and reuse from running
// there.
int32_t CDataStorage::_CheckDeletedSectorsIndexFile()
{
    if (_Handle(m_freeSpaceIndex, QZ_HANDLE_INDEX))
        return QZ_S_OK;
    if (!m_open || m_file.IsReadOnly())
        return QZ_E_FAIL;
    // Keys combine kind and size and allow duplicates, so several released runs of the same size
    // can each have an entry.
    return CreateIndex(IndexFilePath(m_path), &m_freeSpaceIndex, QZ_BT_KEY_KIND_SIZE, QZ_BT_DUPLICATES);
}

int32_t CDataStorage::_GetStorageLen(uint64_t* length) const
{
    if (!length || !m_file.IsOpen())
        return QZ_E_FAIL;
    *length = m_file.GetLength();
    return QZ_S_OK;
}

int32_t CDataStorage::_GetParentFolder(uint32_t folderAddress, uint32_t* parent)
{
    CFolderHeader header;
    const int32_t status = _ReadFolderHeader(folderAddress, &header);
    if (status == QZ_S_OK)
        *parent = header.parent;
    return status;
}

// Index handles.

int32_t CDataStorage::CreateIndex(const QString& path, uint32_t* handle, int keyType, int flags)
{
    // Every index call into CBTree below treats 1 as success.
    uint32_t h = QZ_NO_HANDLE;
    if (!m_open || !handle || _TakeHandle(QZ_HANDLE_INDEX, &h) != QZ_S_OK)
        return QZ_E_FAIL;
    m_handles[h].index = std::make_unique<IX_DESC>();
    m_handles[h].path = path;
    if (m_btree->Create(path, m_handles[h].index.get(), keyType, flags, m_folder) != 1) {
        // The slot is returned on failure so that a failed create does not use up a handle.
        _FreeHandle(h);
        return QZ_E_FAIL;
    }
    *handle = h;
    return QZ_S_OK;
}

int32_t CDataStorage::OpenIndex(const QString& path, uint32_t* handle)
{
    uint32_t h = QZ_NO_HANDLE;
    if (!m_open || !handle || _TakeHandle(QZ_HANDLE_INDEX, &h) != QZ_S_OK)
        return QZ_E_FAIL;
    m_handles[h].index = std::make_unique<IX_DESC>();
    m_handles[h].path = path;
    if (m_btree->Open(path, m_handles[h].index.get(), m_folder) != 1) {
        _FreeHandle(h);
        return QZ_E_FAIL;
    }
    *handle = h;
    return QZ_S_OK;
}

int32_t CDataStorage::CloseIndex(uint32_t handle)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_INDEX);
    if (!h)
        return QZ_E_FAIL;
    const int closed = m_btree->Close(h->index.get());
    // The slot is freed even when closing fails. Clearing m_freeSpaceIndex makes the next
    // _CheckDeletedSectorsIndexFile call CreateIndex again.
    _FreeHandle(handle);
    if (handle == m_freeSpaceIndex)
        m_freeSpaceIndex = QZ_NO_HANDLE;
    return closed == 1 ? QZ_S_OK : QZ_E_FAIL;
}

// Runs one CBTree member on the handle's descriptor through a member-function pointer. Returns
// QZ_S_OK only when the operation returns 1.
int32_t CDataStorage::_IndexCall(uint32_t handle, ENTRY* entry, int (CBTree::*operation)(ENTRY*, IX_DESC*))
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_INDEX);
    if (!h || !entry)
        return QZ_E_FAIL;
    return (m_btree.get()->*operation)(entry, h->index.get()) == 1 ? QZ_S_OK : QZ_E_FAIL;
}

int32_t CDataStorage::IndexGoFirst(uint32_t handle, ENTRY* entry) { return _IndexCall(handle, entry, &CBTree::GoFirst); }
int32_t CDataStorage::IndexGoLast(uint32_t handle, ENTRY* entry) { return _IndexCall(handle, entry, &CBTree::GoLast); }
int32_t CDataStorage::IndexGoNext(uint32_t handle, ENTRY* entry) { return _IndexCall(handle, entry, &CBTree::GoNext); }
int32_t CDataStorage::IndexGoPrev(uint32_t handle, ENTRY* entry) { return _IndexCall(handle, entry, &CBTree::GoPrev); }
int32_t CDataStorage::IndexFind(uint32_t handle, ENTRY* entry) { return _IndexCall(handle, entry, &CBTree::Find); }
int32_t CDataStorage::IndexFindExact(uint32_t handle, ENTRY* entry)
{
    return _IndexCall(handle, entry, &CBTree::FindExact);
}
int32_t CDataStorage::IndexInsert(uint32_t handle, ENTRY* entry) { return _IndexCall(handle, entry, &CBTree::Insert); }
int32_t CDataStorage::IndexDelete(uint32_t handle, ENTRY* entry) { return _IndexCall(handle, entry, &CBTree::Delete); }

int32_t CDataStorage::IndexLocate(uint32_t handle, ENTRY* entry)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_INDEX);
    if (!h || !entry)
        return QZ_E_FAIL;
    const int located = m_btree->Locate(entry, h->index.get());
    // Unlike the other calls, a Locate result of 0 also counts as success unless the descriptor's
    // failed flag is set.
    return located == 1 || (located == 0 && !h->index->failed) ? QZ_S_OK : QZ_E_FAIL;
}

int32_t CDataStorage::IndexBufferFlush(uint32_t handle)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_INDEX);
    if (!h)
        return QZ_E_FAIL;
    return m_btree->BufferFlush(h->index.get()) == 1 ? QZ_S_OK : QZ_E_FAIL;
}
