// Item bodies: opening, creating and closing body handles, reading, writing and positioning uncompressed and
// compressed bodies, the typed helpers, the name data reached through a handle, and removing bodies.
#include "qzstorage/DataStorage.h"

#include "qzshared/ByteOrder.h"
#include "StorageHandle.h"

#include "qzshared/QzStatus.h"

#include <algorithm>
#include <cstring>

namespace {
// Body positions must stay below this value, because a length of QZ_ADDR_NONE means that no length
// is set.
constexpr uint64_t kMaxBodyPosition = 0xFFFFFFFFull;
// Paths in this storage use backslashes, and a full path must start with one.
const QChar kSeparator = QLatin1Char('\\');
}

// Opening and closing.

int32_t CDataStorage::_HandleAttachFolderItem(uint32_t handle, uint32_t itemAddress)
{
    CStorageHandle& h = m_handles[handle];
    const uint32_t increaseSize = h.increaseSize;
    CFolderItem item(CFolderItem::toBeRead);
    int32_t status = _ReadItem(itemAddress, &item, true);
    if (status != QZ_S_OK)
        return status;
    if (item.IsFolder())
        return QZ_E_FAIL;
    CDataSectorHeader sector;
    if (item.first != QZ_ADDR_NONE && (status = _ReadSectorHeader(item.first, &sector)) != QZ_S_OK)
        return status;
    h.itemAddress = itemAddress;
    h.item = item;
    h.path = item.name;
    h.sectorAddress = item.first;
    h.sector = sector;
    h.sectorPosition = 0;
    h.sectorSteps = 0;
    h.offset = 0;
    h.dirty = false;
    h.nameDataChanged = false;
    h.increaseSize = increaseSize;
    // A compressed item gets a fresh compression state, so pending chunk bytes from an earlier
    // attach are dropped.
    h.compression.reset((item.flags & QZ_ITEM_COMPRESSED) ? new CCompressionState : nullptr);
    return QZ_S_OK;
}

int32_t CDataStorage::_OpenBody(uint32_t itemAddress, uint32_t* handle)
{
    uint32_t h = QZ_NO_HANDLE;
    if (_TakeHandle(QZ_HANDLE_BODY, &h) != QZ_S_OK)
        return QZ_E_FAIL;
    const int32_t status = _HandleAttachFolderItem(h, itemAddress);
    if (status != QZ_S_OK) {
        // The slot goes back when attaching fails, so a failed open uses up no handle.
        _FreeHandle(h);
        return status;
    }
    *handle = h;
    return QZ_S_OK;
}

int32_t CDataStorage::_CreateFileInFolder(uint32_t folderAddress, const QString& name, const QString& alias,
                                          uint32_t* handle, uint16_t nameDataLength, const void* nameData,
                                          const FILETIME* created, const FILETIME* modified, uint32_t flags)
{
    if (!m_open || folderAddress == QZ_ADDR_NONE)
        return QZ_E_FAIL;
    uint32_t address = QZ_ADDR_NONE;
    // Unless QZ_OPT_ALWAYS_ADD_FILE is set, an existing non-deleted file with the same name is
    // opened instead of a second one being added. Hidden files are matched only when the new file
    // is to be hidden too.
    if (!(m_options & QZ_OPT_ALWAYS_ADD_FILE)) {
        const uint16_t mask = QZ_MASK_FILES | QZ_MASK_SKIP_DELETED | ((flags & QZ_ITEM_HIDDEN) ? QZ_MASK_HIDDEN : 0);
        const int32_t status = _FindFile(folderAddress, name, mask, &address, nullptr);
        // Only an actual failure aborts; any other non-OK success status means not found and falls
        // through to adding the file.
        if (QZ_FAILED(status))
            return QZ_E_FAIL;
        if (status == QZ_S_OK)
            return handle && QZ_FAILED(_OpenBody(address, handle)) ? QZ_E_FAIL : QZ_S_OK;
    }
    // Callers cannot create a folder or an already deleted entry through these bits.
    const uint16_t itemFlags = static_cast<uint16_t>(flags & ~(QZ_ITEM_FOLDER | QZ_ITEM_DELETED));
    if (_AddFolderItem(folderAddress, itemFlags, name, alias, &address, nullptr, nameDataLength, nameData, created,
                       modified, 0)
        != QZ_S_OK)
        return QZ_E_FAIL;
    return handle && QZ_FAILED(_OpenBody(address, handle)) ? QZ_E_FAIL : QZ_S_OK;
}

int32_t CDataStorage::CreateFileW(uint32_t folder, const QString& name, const QString& alias, uint32_t* handle,
                                  uint16_t nameDataLength, const void* nameData, const FILETIME* created,
                                  const FILETIME* modified, uint32_t flags)
{
    return _CreateFileInFolder(_FolderAddress(folder), name, alias, handle, nameDataLength, nameData, created,
                               modified, flags);
}

// Splits a full path at its last backslash; the folder part keeps that trailing separator. For
// example, "\docs\a.txt" gives "\docs\" and "a.txt", and "\a" gives "\" and "a". A path that does
// not start with a backslash, or that ends with one, fails.
int32_t CDataStorage::_SeparatePath(const QString& path, QString* folder, QString* name) const
{
    const qsizetype last = path.lastIndexOf(kSeparator);
    if (!path.startsWith(kSeparator) || last == path.size() - 1)
        return QZ_E_FAIL;
    *folder = path.left(last + 1);
    *name = path.mid(last + 1);
    return QZ_S_OK;
}

int32_t CDataStorage::CreateFileW(const QString& path, const QString& alias, uint32_t* handle,
                                  uint16_t nameDataLength, const void* nameData, const FILETIME* created,
                                  const FILETIME* modified, uint32_t flags)
{
    QString folder, name;
    uint32_t folderAddress = QZ_ADDR_NONE;
    if (!m_open || _SeparatePath(path, &folder, &name) != QZ_S_OK)
        return QZ_E_FAIL;
    const int32_t status =
        _ResolveFolderPath(folder, false, QString(), 0, 0, nullptr, nullptr, nullptr, &folderAddress);
    if (status != QZ_S_OK)
        return status;
    return _CreateFileInFolder(folderAddress, name, alias, handle, nameDataLength, nameData, created, modified, flags);
}

// The alias argument is not used when opening; the name alone selects the file.
int32_t CDataStorage::OpenFile(uint32_t folder, const QString& name, const QString&, uint32_t* handle)
{
    uint32_t address = QZ_ADDR_NONE;
    if (!handle)
        return QZ_E_FAIL;
    const int32_t status = _FindInHandle(folder, name, QZ_MASK_FILES | QZ_MASK_SKIP_DELETED, &address, nullptr);
    if (status != QZ_S_OK)
        return status;
    return _OpenBody(address, handle);
}

int32_t CDataStorage::OpenFile(const uint32_t* cookie, uint32_t* handle)
{
    // A cookie holds the item address directly, so it is checked before it is used as one.
    if (!m_open || !handle || IsCookieValid(cookie) != QZ_S_OK)
        return QZ_E_FAIL;
    return QZ_FAILED(_OpenBody(*cookie, handle)) ? QZ_E_FAIL : QZ_S_OK;
}

int32_t CDataStorage::OpenFile(const QString& path, const QString&, uint32_t* handle)
{
    QString folder, name;
    uint32_t folderAddress = QZ_ADDR_NONE;
    uint32_t address = QZ_ADDR_NONE;
    if (!m_open || !handle || _SeparatePath(path, &folder, &name) != QZ_S_OK)
        return QZ_E_FAIL;
    int32_t status = _ResolveFolderPath(folder, false, QString(), 0, 0, nullptr, nullptr, nullptr, &folderAddress);
    if (status == QZ_S_OK)
        status = _FindFile(folderAddress, name, QZ_MASK_FILES | QZ_MASK_SKIP_DELETED, &address, nullptr);
    if (status != QZ_S_OK)
        return status;
    return _OpenBody(address, handle);
}

// Completes a body handle. A partly filled compressed chunk is packed and written, then changed
// record fields are written back. The first error is returned, and the slot is freed in every
// case.
int32_t CDataStorage::CloseFile(uint32_t handle)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_BODY);
    if (!h)
        return QZ_E_WRONG_HANDLE_KIND;
    int32_t status = QZ_S_OK;
    // A full chunk has already been flushed by _HandleWriteBlock, so only a non-empty remainder is
    // left to write here.
    if (h->Compressed() && h->compression->mode == CCompressionState::writing && h->compression->fill)
        status = _FlushChunk(*h);
    if (h->dirty) {
        const int32_t written = _WriteBackItem(*h);
        if (status == QZ_S_OK)
            status = written;
    }
    _FreeHandle(handle);
    return status;
}

// Whether the record now at the handle's address is still the entry the handle was opened on: the entry may have
// been removed meanwhile, and its record taken by another entry.
static bool StillTheHandlesEntry(const CStorageHandle& h, const CFolderItem& disk)
{
    // Record numbers tell apart two entries that have used the same record address at different
    // times.
    return !disk.IsDeleted() && !disk.IsFolder() && disk.number == h.item.number;
}

// Stores the handle's first and last sector, length and name data into the item record.
int32_t CDataStorage::_WriteBackItem(CStorageHandle& h)
{
    // The record on disk may have been renamed since the handle read it: only the body fields and the name data
    // are the handle's. An entry removed or replaced meanwhile stays as it is.
    CFolderItem disk(CFolderItem::toBeRead);
    const int32_t status = _ReadItem(h.itemAddress, &disk, true);
    if (status != QZ_S_OK)
        return QZ_E_FAIL;
    // dirty is cleared before the identity check, so changes for an entry that has gone are
    // dropped rather than retried on every close.
    h.dirty = false;
    if (!StillTheHandlesEntry(h, disk))
        return QZ_S_OK;
    disk.first = h.item.first;
    disk.last = h.item.last;
    disk.length = h.item.length;
    // Name data is replaced only when the record still holds a buffer of the same size, so its
    // reserved space never changes here.
    if (h.nameDataChanged && disk.nameData.size() == h.item.nameData.size())
        disk.nameData = h.item.nameData;
    return QZ_FAILED(_WriteItem(h.itemAddress, disk)) ? QZ_E_FAIL : QZ_S_OK;
}

// Records can move. Every body handle on the old address follows to the new one so that its later
// write-back lands on the right record.
void CDataStorage::_FollowMovedRecord(uint32_t from, uint32_t to)
{
    for (CStorageHandle& h : m_handles)
        if (h.kind == QZ_HANDLE_BODY && h.itemAddress == from)
            h.itemAddress = to;
}

// Uncompressed bytes.

int32_t CDataStorage::_MoveToNextSector(CStorageHandle& h)
{
    CDataSectorHeader next;
    // The step count stops a chain that loops back on itself, and the position check keeps body
    // offsets within 32 bits.
    if (h.sector.next == QZ_ADDR_NONE || ++h.sectorSteps > _WalkBound()
        || h.sectorPosition + h.sector.capacity >= kMaxBodyPosition || _ReadSectorHeader(h.sector.next, &next) != QZ_S_OK)
        return QZ_E_FAIL;
    h.sectorPosition += h.sector.capacity;
    h.sectorAddress = h.sector.next;
    h.sector = next;
    h.offset = 0;
    return QZ_S_OK;
}

// Adds a sector behind the handle's current sector, or starts the chain when there is none. It
// takes the parent folder's current data block and saves that folder header again if allocation
// moved on to another block.
int32_t CDataStorage::_StartNextSector(CStorageHandle& h, uint32_t wanted)
{
    CFolderHeader folder;
    int32_t status = _ReadFolderHeader(h.item.parentHeader, &folder);
    if (status != QZ_S_OK)
        return QZ_E_FAIL;
    uint32_t currentDataBlock = folder.currentDataBlock;
    uint32_t address = QZ_ADDR_NONE;
    uint32_t capacity = 0;
    status = _AllocNewDataSector(h.sectorAddress, &currentDataBlock, wanted, &address, &capacity);
    if (status == QZ_S_OK && currentDataBlock != folder.currentDataBlock) {
        folder.currentDataBlock = currentDataBlock;
        status = _WriteFolderHeader(h.item.parentHeader, folder);
    }
    CDataSectorHeader sector;
    if (status == QZ_S_OK)
        status = _ReadSectorHeader(address, &sector);
    if (status != QZ_S_OK)
        return QZ_E_FAIL;
    if (h.sectorAddress == QZ_ADDR_NONE) {
        h.item.first = address;
        h.sectorPosition = 0;
    } else {
        // The new sector follows a full current sector, so the body position of its start is the
        // old start plus the old capacity.
        h.sectorPosition += h.sector.capacity;
    }
    h.item.last = address;
    h.sectorAddress = address;
    h.sector = sector;
    h.offset = 0;
    h.dirty = true;
    return QZ_S_OK;
}

// Writes raw bytes at the handle's position. Existing sectors are overwritten first, then sectors
// are appended once the chain ends. The sector's in-use count and the item length only grow, so
// writing over earlier bytes never shortens the body.
int32_t CDataStorage::_HandleWriteBlockBase(CStorageHandle& h, const uint8_t* data, uint32_t size)
{
    if (m_file.IsReadOnly())
        return QZ_E_FAIL;
    int32_t status = QZ_S_OK;
    if (h.sectorAddress == QZ_ADDR_NONE) {
        // Without a current sector, only an empty body can get its first sector here.
        if (h.item.first != QZ_ADDR_NONE || (status = _StartNextSector(h, h.increaseSize)) != QZ_S_OK)
            return QZ_E_FAIL;
    }
    uint32_t left = size;
    while (left) {
        if (h.offset >= h.sector.capacity) {
            // Overwriting follows the chain; new sectors are linked only behind the last one.
            if (h.sector.next != QZ_ADDR_NONE) {
                if (_MoveToNextSector(h) != QZ_S_OK)
                    return QZ_E_FAIL;
                continue;
            }
            // A new sector asks for at least the increase size, or more when more bytes remain.
            // For example, 2000 bytes left with an increase size of 512 asks for 2000, which
            // _AllocNewDataSector may shrink to fit its block.
            if (_StartNextSector(h, std::max(h.increaseSize, left)) != QZ_S_OK)
                return QZ_E_FAIL;
        }
        const uint32_t piece = std::min(left, h.sector.capacity - h.offset);
        if (!m_file.Seek(int64_t(h.sectorAddress) + CDataSectorHeader::kLength + h.offset, CFileEx::begin)
            || m_file.WriteEx(data, piece) != QZ_S_OK)
            return QZ_E_FAIL;
        // The sector header is rewritten only when the write goes past its old in-use end.
        if (h.offset + piece > h.sector.inUse) {
            h.sector.inUse = h.offset + piece;
            if (_WriteSectorHeader(h.sectorAddress, h.sector) != QZ_S_OK)
                return QZ_E_FAIL;
        }
        h.offset += piece;
        data += piece;
        left -= piece;
        const uint64_t end = h.sectorPosition + h.offset;
        // A length of QZ_ADDR_NONE stands for an empty body and counts as 0.
        const uint32_t length = h.item.length == QZ_ADDR_NONE ? 0 : h.item.length;
        if (end >= kMaxBodyPosition)
            return QZ_E_FAIL;
        h.item.length = std::max(length, uint32_t(end));
        h.dirty = true;
    }
    return QZ_S_OK;
}

// Reads raw bytes from the handle's position and sets read to the number of bytes copied. Returns
// QZ_S_END_OF_DATA when fewer than size bytes were available, and the failure status when a read
// or a chain step fails.
int32_t CDataStorage::_HandleReadBlockBase(CStorageHandle& h, uint8_t* data, uint32_t size, uint32_t* read)
{
    uint32_t done = 0;
    int32_t status = QZ_S_OK;
    while (done < size && h.sectorAddress != QZ_ADDR_NONE) {
        if (h.offset >= h.sector.capacity) {
            if (h.sector.next == QZ_ADDR_NONE)
                break;
            if ((status = _MoveToNextSector(h)) != QZ_S_OK)
                break;
            continue;
        }
        // A sector that is not full ends the body.
        if (h.offset >= h.sector.inUse)
            break;
        const uint32_t piece = std::min(size - done, h.sector.inUse - h.offset);
        if (!m_file.Seek(int64_t(h.sectorAddress) + CDataSectorHeader::kLength + h.offset, CFileEx::begin)
            || m_file.ReadExact(data + done, piece) != QZ_S_OK) {
            status = QZ_E_FAIL;
            break;
        }
        h.offset += piece;
        done += piece;
    }
    if (read)
        *read = done;
    if (status != QZ_S_OK)
        return status;
    return done < size ? QZ_S_END_OF_DATA : QZ_S_OK;
}

// Moves the handle to a body position between 0 and the item length. Moving backwards starts again
// from the first sector, because the chain links only forward; moving forwards walks on from the
// current sector.
int32_t CDataStorage::_HandleChangePositionUncompressed(CStorageHandle& h, uint64_t position)
{
    const uint64_t length = h.item.length == QZ_ADDR_NONE ? 0 : h.item.length;
    if (position > length)
        return QZ_E_FAIL;
    if (h.item.first == QZ_ADDR_NONE)
        return position == 0 ? QZ_S_OK : QZ_E_FAIL;
    if (h.sectorAddress == QZ_ADDR_NONE || position < h.sectorPosition) {
        CDataSectorHeader first;
        if (_ReadSectorHeader(h.item.first, &first) != QZ_S_OK)
            return QZ_E_FAIL;
        h.sectorAddress = h.item.first;
        h.sector = first;
        h.sectorPosition = 0;
        h.sectorSteps = 0;
    }
    // A position exactly at a sector's end stays in that sector with offset equal to its capacity;
    // the next read or write then moves on. For example, with capacities 100 and 100, position 100
    // gives offset 100 in the first sector, and 150 gives offset 50 in the second.
    while (position > h.sectorPosition + h.sector.capacity) {
        if (_MoveToNextSector(h) != QZ_S_OK)
            return QZ_E_FAIL;
    }
    h.offset = uint32_t(position - h.sectorPosition);
    // The target must lie within bytes actually written to the sector.
    return h.offset <= h.sector.inUse ? QZ_S_OK : QZ_E_FAIL;
}

// Compressed bytes.

int32_t CDataStorage::_FlushChunk(CStorageHandle& h)
{
    CCompressionState& c = *h.compression;
    uint8_t framed[2 + QZ_CHUNK_SIZE];
    uint16_t word = 0;
    if (!c.dictionary)
        c.dictionary = std::make_unique<uint16_t[]>(QZ_CHUNK_SIZE);
    if (_Pack(c.dictionary.get(), c.chunk.data(), c.fill, framed + 2, &word) != QZ_S_OK)
        return QZ_E_FAIL;
    qz::StoreLE<uint16_t>(framed, word);
    // fill is cleared before the write is attempted, so the chunk is not flushed a second time by
    // CloseFile if this write fails.
    c.fill = 0;
    return _HandleWriteBlockBase(h, framed, 2 + (word & QZ_CHUNK_WORD_LENGTH));
}

// Reads and unpacks the next framed chunk into the chunk buffer and starts reading it from the
// beginning. Zero bytes read means the end of the body. A partial word, a length of 0, or a length
// over QZ_CHUNK_SIZE fails.
int32_t CDataStorage::_ReadChunk(CStorageHandle& h)
{
    CCompressionState& c = *h.compression;
    uint8_t wordBytes[2];
    uint32_t got = 0;
    int32_t status = _HandleReadBlockBase(h, wordBytes, 2, &got);
    if (QZ_FAILED(status))
        return status;
    if (got == 0)
        return QZ_S_END_OF_DATA;
    const uint16_t word = qz::LoadLE<uint16_t>(wordBytes);
    const uint32_t length = word & QZ_CHUNK_WORD_LENGTH;
    if (got != 2 || length == 0 || length > QZ_CHUNK_SIZE)
        return QZ_E_FAIL;
    status = _HandleReadBlockBase(h, c.coded.data(), length, &got);
    if (status != QZ_S_OK || got != length)
        return QZ_E_FAIL;
    uint32_t decoded = 0;
    // The whole word goes to _Unpack, not only its length bits.
    if (_Unpack(c.coded.data(), word, c.chunk.data(), &decoded) != QZ_S_OK)
        return QZ_E_FAIL;
    c.fill = static_cast<uint16_t>(decoded);
    c.readPosition = 0;
    return QZ_S_OK;
}

// Buffers bytes into chunks of QZ_CHUNK_SIZE and flushes each chunk as soon as it is full. For
// example, with 4 bytes of room left, a 10-byte write fills and flushes the chunk and keeps 6
// bytes in a new one.
int32_t CDataStorage::_HandleWriteBlock(CStorageHandle& h, const uint8_t* data, uint32_t size)
{
    CCompressionState& c = *h.compression;
    // Switching into write mode moves the position to the end of the stored body, whatever
    // position reading had reached.
    if (c.mode != CCompressionState::writing) {
        // Compressed bodies only grow: new chunks go behind the last one.
        if (m_file.IsReadOnly() || _HandleChangePositionUncompressed(h, h.item.length == QZ_ADDR_NONE ? 0 : h.item.length)
                                       != QZ_S_OK)
            return QZ_E_FAIL;
        c.mode = CCompressionState::writing;
        c.fill = 0;
        c.readPosition = 0;
    }
    while (size) {
        const uint32_t piece = std::min<uint32_t>(size, QZ_CHUNK_SIZE - c.fill);
        std::memcpy(c.chunk.data() + c.fill, data, piece);
        c.fill = static_cast<uint16_t>(c.fill + piece);
        data += piece;
        size -= piece;
        if (c.fill == QZ_CHUNK_SIZE && _FlushChunk(h) != QZ_S_OK)
            return QZ_E_FAIL;
    }
    return QZ_S_OK;
}

// Hands out decoded bytes, unpacking a new chunk whenever the buffered one is used up. A handle
// that has started writing cannot read until it is rewound. End of data or a failure from
// _ReadChunk is returned with read giving the bytes copied so far.
int32_t CDataStorage::_HandleReadBlock(CStorageHandle& h, uint8_t* data, uint32_t size, uint32_t* read)
{
    CCompressionState& c = *h.compression;
    uint32_t done = 0;
    int32_t status = QZ_S_OK;
    if (c.mode == CCompressionState::writing) {
        status = QZ_E_FAIL;
    } else {
        c.mode = CCompressionState::reading;
        while (done < size) {
            if (c.readPosition >= c.fill && (status = _ReadChunk(h)) != QZ_S_OK)
                break;
            const uint32_t piece = std::min<uint32_t>(size - done, c.fill - c.readPosition);
            std::memcpy(data + done, c.chunk.data() + c.readPosition, piece);
            c.readPosition = static_cast<uint16_t>(c.readPosition + piece);
            done += piece;
        }
    }
    if (read)
        *read = done;
    return status;
}

// Public body operations.

int32_t CDataStorage::WriteBlock(uint32_t handle, const void* data, uint32_t size)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_BODY);
    if (!h)
        return QZ_E_WRONG_HANDLE_KIND;
    // A size of 0 is allowed with a null buffer.
    if (size && !data)
        return QZ_E_FAIL;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return h->Compressed() ? _HandleWriteBlock(*h, bytes, size) : _HandleWriteBlockBase(*h, bytes, size);
}

int32_t CDataStorage::ReadBlock(uint32_t handle, void* data, uint32_t size, uint32_t* read)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_BODY);
    // read is zeroed first, so even a rejected handle reports no bytes read.
    if (read)
        *read = 0;
    if (!h)
        return QZ_E_WRONG_HANDLE_KIND;
    if (size && !data)
        return QZ_E_FAIL;
    auto* bytes = static_cast<uint8_t*>(data);
    return h->Compressed() ? _HandleReadBlock(*h, bytes, size, read) : _HandleReadBlockBase(*h, bytes, size, read);
}

// A short read returns QZ_S_END_OF_DATA, so the typed readers below leave the value unchanged
// unless every byte arrived.
int32_t CDataStorage::_ReadTyped(uint32_t handle, void* value, uint32_t size)
{
    uint32_t read = 0;
    return ReadBlock(handle, value, size, &read);
}

// Each pair reads or writes one value in little-endian byte order, whatever the host's order.
#define QZ_TYPED_BODY_IO(ReadName, WriteName, Type)                                   \
    int32_t CDataStorage::ReadName(uint32_t handle, Type* value)                      \
    {                                                                                 \
        uint8_t bytes[sizeof(Type)];                                                  \
        if (!value)                                                                   \
            return QZ_E_FAIL;                                                         \
        const int32_t status = _ReadTyped(handle, bytes, sizeof(Type));               \
        if (status == QZ_S_OK)                                                        \
            *value = qz::LoadLE<Type>(bytes);                                         \
        return status;                                                                \
    }                                                                                 \
    int32_t CDataStorage::WriteName(uint32_t handle, Type value)                      \
    {                                                                                 \
        uint8_t bytes[sizeof(Type)];                                                  \
        qz::StoreLE<Type>(bytes, value);                                              \
        return WriteBlock(handle, bytes, sizeof(Type));                               \
    }

QZ_TYPED_BODY_IO(ReadByte, WriteByte, uint8_t)
QZ_TYPED_BODY_IO(ReadShort, WriteShort, int16_t)
QZ_TYPED_BODY_IO(ReadUShort, WriteUShort, uint16_t)
QZ_TYPED_BODY_IO(ReadInt, WriteInt, int32_t)
QZ_TYPED_BODY_IO(ReadLong, WriteLong, int32_t)
QZ_TYPED_BODY_IO(ReadULong, WriteULong, uint32_t)
QZ_TYPED_BODY_IO(ReadDouble, WriteDouble, double)

#undef QZ_TYPED_BODY_IO

int32_t CDataStorage::WriteString(uint32_t handle, const QString& text, bool withoutTerminator)
{
    QByteArray bytes;
    bytes.reserve(2 * (text.size() + 1));
    for (QChar unit : text) {
        bytes.append(char(unit.unicode() & 0xFF));
        bytes.append(char(unit.unicode() >> 8));
    }
    if (!withoutTerminator)
        bytes.append(2, '\0');
    return WriteBlock(handle, bytes.constData(), uint32_t(bytes.size()));
}

// Reads units until a zero unit. Text written without a terminator therefore runs on into whatever
// bytes follow it. On failure, text keeps the units read so far.
int32_t CDataStorage::ReadString(uint32_t handle, QString& text)
{
    text.clear();
    for (;;) {
        uint16_t unit = 0;
        const int32_t status = ReadUShort(handle, &unit);
        if (status != QZ_S_OK)
            return status;
        if (unit == 0)
            return QZ_S_OK;
        text.append(QChar(char16_t(unit)));
    }
}

// Origin 0 counts from the start, 1 from the current position and 2 means the end, where offset is
// ignored. An uncompressed body can go to any position up to its length. A compressed body can
// only be rewound to 0 or skipped forward by decoding and discarding bytes.
int32_t CDataStorage::SetFilePosition(uint32_t handle, uint32_t origin, int64_t offset)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_BODY);
    if (!h)
        return QZ_E_WRONG_HANDLE_KIND;
    if (!h->Compressed()) {
        // sectorPosition plus offset is the current body position.
        const int64_t current = int64_t(h->sectorPosition) + h->offset;
        const int64_t length = h->item.length == QZ_ADDR_NONE ? 0 : h->item.length;
        int64_t target = 0;
        if (origin == 0)
            target = offset;
        else if (origin == 1)
            target = current + offset;
        else if (origin == 2)
            target = length;
        else
            return QZ_E_FAIL;
        if (target < 0)
            return QZ_E_FAIL;
        return _HandleChangePositionUncompressed(*h, uint64_t(target));
    }
    CCompressionState& c = *h->compression;
    if (origin == 0 && offset == 0) {
        // Rewinding while written bytes are not yet in the file would lose them.
        if (h->Unsaved())
            return QZ_E_FAIL;
        c.mode = CCompressionState::idle;
        c.fill = 0;
        c.readPosition = 0;
        return _HandleChangePositionUncompressed(*h, 0);
    }
    if (origin != 1 || offset < 0)
        return QZ_E_FAIL;
    // Skipping forward reads into this scratch buffer. In write mode it fails, because
    // _HandleReadBlock refuses to read, and past the end it returns QZ_S_END_OF_DATA.
    uint8_t dropped[QZ_CHUNK_SIZE];
    for (int64_t left = offset; left > 0;) {
        const uint32_t piece = uint32_t(std::min<int64_t>(left, QZ_CHUNK_SIZE));
        const int32_t status = _HandleReadBlock(*h, dropped, piece, nullptr);
        if (status != QZ_S_OK)
            return status;
        left -= piece;
    }
    return QZ_S_OK;
}

// Returns the stored length as it is, which is QZ_ADDR_NONE for a body that was never written. For
// a compressed body it counts the framed chunk bytes in the sectors, not the decoded bytes.
int32_t CDataStorage::GetFileLength(uint32_t handle, uint32_t* length)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_BODY);
    if (!h || !length)
        return QZ_E_FAIL;
    *length = h->item.length;
    return QZ_S_OK;
}

int32_t CDataStorage::GetFileLength(uint32_t folder, const QString& name, uint32_t* length)
{
    CFolderItem item(CFolderItem::toBeRead);
    if (!length)
        return QZ_E_FAIL;
    const int32_t status = _FindInHandle(folder, name, QZ_MASK_FILES | QZ_MASK_SKIP_DELETED, nullptr, &item);
    if (status == QZ_S_OK)
        *length = item.length;
    return status;
}

int32_t CDataStorage::GetFileNameDataLen(uint32_t handle, uint32_t* length)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_BODY);
    if (!h || !length)
        return QZ_E_FAIL;
    *length = uint32_t(h->item.nameData.size());
    return QZ_S_OK;
}

// Copies at most size bytes from the start of the handle's copy of the name data; read gets the
// number copied.
int32_t CDataStorage::GetFileNameData(uint32_t handle, void* buffer, uint32_t size, uint32_t* read)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_BODY);
    if (!h || (size && !buffer))
        return QZ_E_FAIL;
    const uint32_t copied = std::min(size, uint32_t(h->item.nameData.size()));
    if (copied)
        std::memcpy(buffer, h->item.nameData.constData(), copied);
    if (read)
        *read = copied;
    return QZ_S_OK;
}

// Patches the handle's copy of the name data inside its current size; it can never grow. The
// change reaches the record on write-back, and only if the record's buffer has the same size
// there.
int32_t CDataStorage::SetFileNameData(uint32_t handle, const void* data, uint32_t size, uint32_t offset)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_BODY);
    if (!h || (size && !data) || uint64_t(offset) + size > uint64_t(h->item.nameData.size()))
        return QZ_E_FAIL;
    if (size)
        std::memcpy(h->item.nameData.data() + offset, data, size);
    h->nameDataChanged = true;
    h->dirty = true;
    return QZ_S_OK;
}

// Removing bodies.

int32_t CDataStorage::_DeleteFile(uint32_t itemAddress, bool keepEntry)
{
    CFolderItem item(CFolderItem::toBeRead);
    const int32_t status = _ReadItem(itemAddress, &item, false);
    if (status != QZ_S_OK)
        return status;
    // Only a walk that ends without a twin lets the sectors go; a damaged list at worst leaks them.
    bool twin = true;
    if (_HasLiveTwin(item.parentHeader, itemAddress, item.first, &twin) != QZ_S_OK)
        twin = true;
    return _DeleteFileEntry(itemAddress, keepEntry, !twin);
}

// Clears the record's body fields and marks it deleted unless keepEntry is set, then resets open
// handles and, if allowed, releases the old sector chain.
int32_t CDataStorage::_DeleteFileEntry(uint32_t itemAddress, bool keepEntry, bool releaseSectors)
{
    // Checking the free-space index first makes a read-only or closed storage fail before the
    // record is touched.
    if (_CheckDeletedSectorsIndexFile() != QZ_S_OK)
        return QZ_E_FAIL;
    CFolderItem item(CFolderItem::toBeRead);
    int32_t status = _ReadItem(itemAddress, &item, false);
    if (status != QZ_S_OK)
        return status;
    if (item.IsFolder())
        return QZ_E_FAIL;
    const uint32_t firstSector = item.first;
    if (!keepEntry)
        item.flags |= QZ_ITEM_DELETED;
    item.first = item.last = item.length = QZ_ADDR_NONE;
    // The record lets go of its sectors before they are released, so a crash can only leak them.
    status = _WriteItemState(itemAddress, item);
    // _NoteDeleted is called even after a failed write and is given that status.
    if (!keepEntry)
        _NoteDeleted(item.parentHeader, itemAddress, item.reservedDynamicLength, status);
    if (status != QZ_S_OK)
        return QZ_E_FAIL;
    // Body handles open on the entry start again from the record as it is now: neither their writes nor their
    // closing may reach the released sectors or link them to the entry again.
    for (uint32_t h = 0; h < QZ_MAX_STORAGE_HANDLES; ++h)
        if (m_handles[h].kind == QZ_HANDLE_BODY && m_handles[h].itemAddress == itemAddress)
            _HandleAttachFolderItem(h, itemAddress);
    // Sectors are released only when the record had a body and no twin shares it.
    if (firstSector != QZ_ADDR_NONE && releaseSectors)
        status = _DeleteFileSectors(firstSector);
    return QZ_FAILED(status) ? QZ_E_FAIL : QZ_S_OK;
}

int32_t CDataStorage::RemoveFile(uint32_t folder, const QString& name)
{
    uint32_t address = QZ_ADDR_NONE;
    const int32_t status = _FindInHandle(folder, name, QZ_MASK_FILES | QZ_MASK_SKIP_DELETED, &address, nullptr);
    return status == QZ_S_OK ? _DeleteFile(address, false) : status;
}

// Empties the body but keeps the entry.
int32_t CDataStorage::RemoveFileBody(uint32_t folder, const QString& name)
{
    uint32_t address = QZ_ADDR_NONE;
    const int32_t status = _FindInHandle(folder, name, QZ_MASK_FILES | QZ_MASK_SKIP_DELETED, &address, nullptr);
    return status == QZ_S_OK ? _DeleteFile(address, true) : status;
}

// Empties the body of the entry the handle is open on, after checking that the record still
// belongs to that entry.
int32_t CDataStorage::RemoveFileBody(uint32_t handle)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_BODY);
    if (!h)
        return QZ_E_WRONG_HANDLE_KIND;
    CFolderItem disk(CFolderItem::toBeRead);
    if (_ReadItem(h->itemAddress, &disk, false) != QZ_S_OK || !StillTheHandlesEntry(*h, disk))
        return QZ_E_FAIL;
    // What the handle wrote reaches the record first, so that the removal releases every sector. The removal
    // then sets the handle back to the start of the empty body and drops its pending compressed bytes.
    if (h->dirty && _WriteBackItem(*h) != QZ_S_OK)
        return QZ_E_FAIL;
    return _DeleteFile(h->itemAddress, true);
}

// Sets the minimum capacity asked for when this handle adds sectors, between 1 and QZ_SECTOR_SIZE
// * 1024. It applies only to sectors added later.
int32_t CDataStorage::SetSectorIncreaseSize(uint32_t handle, uint32_t size)
{
    CStorageHandle* h = _Handle(handle, QZ_HANDLE_BODY);
    if (!h || size == 0 || size > QZ_SECTOR_SIZE * 1024u)
        return QZ_E_FAIL;
    h->increaseSize = size;
    return QZ_S_OK;
}
