#include "qzstorage/BTree.h"

#include "qzshared/ByteOrder.h"

#include "qzshared/ErrorMessage.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using qz::CByteReader;
using qz::CByteWriter;

namespace {

const char* const kOpenCloseError = "Error - Cannot Open/Close File";
const char* const kReadError = "Error While Reading File";
const char* const kWriteError = "Error While Writing File";

const uint8_t kHeader[QZ_BT_HEADER_SIZE] = {'Q', 'Z', 'I', 'F', 0, 1, 0};
constexpr uint32_t kKindSizeKeyLen = 9;  // kind, size, then four bytes that stay zero

uint32_t LoadU32(const uint8_t* at) { return CByteReader(at).U32(); }
void StoreU32(uint8_t* at, uint32_t value) { CByteWriter(at).U32(value); }

void BlockToBytes(const BLOCK& block, uint8_t* out)
{
    CByteWriter writer(out);
    writer.U32(block.brec);
    writer.U32(block.bend);
    writer.U32(block.p0);
    writer.Bytes(block.entries, QZ_BT_BLOCK_DATA);
}

void BlockFromBytes(const uint8_t* in, BLOCK* block)
{
    CByteReader reader(in);
    block->brec = reader.U32();
    block->bend = reader.U32();
    block->p0 = reader.U32();
    reader.Bytes(block->entries, QZ_BT_BLOCK_DATA);
}

// A block on the free list: the next free block in the own-address field, the free mark as child.
BLOCK FreeBlock(uint32_t nextFree)
{
    BLOCK block;
    block.brec = nextFree;
    block.p0 = QZ_BT_FREE_MARK;
    return block;
}

bool IsBlockAddress(uint32_t address)
{
    return address >= QZ_BT_FIRST_BLOCK && address != QZ_BT_NONE && address != QZ_BT_FREE_MARK;
}

}  // namespace

void BTreeSetKindSizeKey(ENTRY* entry, uint8_t kind, uint32_t size)
{
    std::memset(entry->key, 0, kKindSizeKeyLen);
    entry->key[0] = kind;
    StoreU32(entry->key + 1, size);
}

uint8_t BTreeKeyKind(const ENTRY& entry) { return entry.key[0]; }

uint32_t BTreeKeySize(const ENTRY& entry) { return LoadU32(entry.key + 1); }

int CBTree::_GetKeyLen(int keyType, const uint8_t* key, size_t avail)
{
    auto fixed = [avail](size_t length) { return avail >= length ? static_cast<int>(length) : -1; };
    switch (keyType) {
    case QZ_BT_KEY_STRING:
        for (size_t at = 0; at + 2 <= avail && at + 2 <= QZ_BT_MAX_KEY; at += 2) {
            if (key[at] == 0 && key[at + 1] == 0)
                return static_cast<int>(at + 2);
        }
        return -1;
    case QZ_BT_KEY_INT32:
    case QZ_BT_KEY_UINT32:
    case 5:
    case 6:
        return fixed(4);
    case QZ_BT_KEY_DOUBLE:
        return fixed(8);
    case QZ_BT_KEY_KIND_SIZE:
        return fixed(kKindSizeKeyLen);
    default:
        return 0;
    }
}

int CBTree::_KeyCompare(int keyType, const uint8_t* a, const uint8_t* b)
{
    auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (keyType) {
    case QZ_BT_KEY_STRING:
        for (size_t at = 0;; at += 2) {
            const uint16_t ua = qz::LoadLE<uint16_t>(a + at);
            const uint16_t ub = qz::LoadLE<uint16_t>(b + at);
            if (ua != ub || ua == 0)
                return order(ua, ub);
        }
    case QZ_BT_KEY_INT32:
    case 5:
        return order(static_cast<int32_t>(LoadU32(a)), static_cast<int32_t>(LoadU32(b)));
    case QZ_BT_KEY_UINT32:
    case 6:
        return order(LoadU32(a), LoadU32(b));
    case QZ_BT_KEY_DOUBLE: {
        const uint64_t ra = CByteReader(a).U64();
        const uint64_t rb = CByteReader(b).U64();
        double da;
        double db;
        std::memcpy(&da, &ra, sizeof da);
        std::memcpy(&db, &rb, sizeof db);
        return order(da, db);
    }
    case QZ_BT_KEY_KIND_SIZE:
        if (a[0] != b[0])
            return order(a[0], b[0]);
        return order(LoadU32(a + 1), LoadU32(b + 1));
    default:
        return 0;
    }
}

CBTree::CBTree() = default;

CBTree::~CBTree() = default;

// ---------------------------------------------------------------------------------------------------------------
// Failure and operation bracket

bool CBTree::error(const char* text, uint64_t offset)
{
    SendText2LogFile(QString::asprintf("\n  %s - Record Number %ld\n", text, static_cast<long>(offset)), 0);
    if (m_desc)
        m_desc->failed = true;
    return false;
}

bool CBTree::begin(IX_DESC* desc)
{
    if (!desc || desc->fd < 0)
        return false;
    m_desc = desc;
    desc->failed = false;
    return true;
}

// The caller's entry must hold a whole key (a text key ends with its NUL within the key bytes).
bool CBTree::check_key(const ENTRY* entry)
{
    if (entry && _GetKeyLen(m_desc->disk.keyType, entry->key, QZ_BT_MAX_KEY) >= 0)
        return true;
    m_desc->failed = true;
    return false;
}

void CBTree::begin_change()
{
    m_pending.clear();
    m_saved = m_desc->disk;
    m_savedChanged = m_desc->changed;
    m_reservedEnd = 0;
}

void CBTree::abort_change()
{
    m_pending.clear();
    m_desc->disk = m_saved;
    m_desc->changed = m_savedChanged;
    reset_position();
}

// New and freed blocks are written at once; changed blocks go to the cache.
bool CBTree::commit_change()
{
    std::vector<PendingBlock> pending;
    pending.swap(m_pending);
    for (const PendingBlock& item : pending) {
        if (item.state == PendingState::Changed)
            continue;
        uint8_t bytes[QZ_BT_BLOCK_SIZE];
        BlockToBytes(item.block, bytes);
        if (!write_if(m_desc->fd, item.address, bytes, sizeof bytes))
            return false;
        const int slot = find_cache(item.address);
        if (slot >= 0)
            m_cache[slot] = CacheSlot();
    }
    for (const PendingBlock& item : pending) {
        if (item.state == PendingState::Changed && !cache_block(item.block))
            return false;
    }
    return true;
}

void CBTree::reset_position()
{
    m_desc->level = 0;
    m_desc->pos[0] = IX_POSITION();
}

// ---------------------------------------------------------------------------------------------------------------
// File access

bool CBTree::read_if(int fd, uint64_t offset, uint8_t* buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return error(kReadError, offset);
        done += static_cast<size_t>(got);
    }
    return true;
}

bool CBTree::write_if(int fd, uint64_t offset, const uint8_t* buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t put = ::pwrite(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return error(kWriteError, offset);
        done += static_cast<size_t>(put);
    }
    return true;
}

// Opens (or creates and empties) the file for reading and writing and takes an exclusive advisory lock, so that
// two storage objects never share one index file.
int CBTree::open_if(const QString& path, bool create, int folder)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::openat(folder, name.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) {
        error(kOpenCloseError, 0);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (create && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        error(kOpenCloseError, 0);
        return -1;
    }
    return fd;
}

bool CBTree::close_if(int fd)
{
    if (::close(fd) != 0)
        return error(kOpenCloseError, 0);
    return true;
}

bool CBTree::write_descriptor()
{
    uint8_t bytes[QZ_BT_DESCRIPTOR_SIZE];
    BlockToBytes(m_desc->disk.root, bytes);
    CByteWriter writer(bytes + QZ_BT_BLOCK_SIZE);
    writer.U32(m_desc->disk.ff);
    writer.U32(m_desc->disk.nl);
    writer.U8(m_desc->disk.keyType);
    writer.U8(m_desc->disk.flags);
    if (!write_if(m_desc->fd, QZ_BT_HEADER_SIZE, bytes, sizeof bytes))
        return false;
    m_desc->changed = false;
    return true;
}

bool CBTree::file_length(uint64_t* length)
{
    struct stat info;
    if (::fstat(m_desc->fd, &info) != 0)
        return error(kReadError, 0);
    *length = static_cast<uint64_t>(info.st_size);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Cache

int CBTree::find_cache(uint32_t address) const
{
    for (int slot = 0; slot < kCacheSlots; ++slot) {
        if (m_cache[slot].number == m_desc->number && m_cache[slot].block.brec == address)
            return slot;
    }
    return -1;
}

// Takes the slot after the current one, writing its block back first when it is dirty.
int CBTree::new_cache()
{
    m_currentSlot = (m_currentSlot + 1) % kCacheSlots;
    CacheSlot& slot = m_cache[m_currentSlot];
    if (slot.number != 0 && slot.dirty) {
        uint8_t bytes[QZ_BT_BLOCK_SIZE];
        BlockToBytes(slot.block, bytes);
        if (!write_if(slot.fd, slot.block.brec, bytes, sizeof bytes))
            return -1;
    }
    slot = CacheSlot();
    return m_currentSlot;
}

int CBTree::load_cache(uint32_t address)
{
    const int slot = new_cache();
    if (slot < 0)
        return -1;
    uint8_t bytes[QZ_BT_BLOCK_SIZE];
    if (!read_if(m_desc->fd, address, bytes, sizeof bytes))
        return -1;
    BLOCK block;
    BlockFromBytes(bytes, &block);
    if (block.brec != address || !check_block(block)) {
        error(kReadError, address);
        return -1;
    }
    m_cache[slot].block = block;
    m_cache[slot].number = m_desc->number;
    m_cache[slot].fd = m_desc->fd;
    return slot;
}

int CBTree::get_cache(uint32_t address)
{
    const int slot = find_cache(address);
    return slot >= 0 ? slot : load_cache(address);
}

// Copies the block at address, which must lie at the given level: the root (address 0) at level 0, a leaf
// exactly at the lowest level. Descents are bounded by the level count, so a damaged child address can
// neither loop nor reach a block of another level.
bool CBTree::retrieve_block(uint32_t address, int level, BLOCK* block)
{
    if (address == 0) {
        if (level != 0)
            return error(kReadError, address);
        *block = m_desc->disk.root;
        return true;
    }
    if (level == 0 || level >= QZ_BT_MAX_LEVELS || !IsBlockAddress(address))
        return error(kReadError, address);
    if (const PendingBlock* pending = find_pending(address)) {
        if (pending->state == PendingState::Freed)
            return error(kReadError, address);
        *block = pending->block;
    } else {
        const int slot = get_cache(address);
        if (slot < 0)
            return false;
        *block = m_cache[slot].block;
    }
    const bool leaf = block->p0 == QZ_BT_NONE;
    if (leaf != (static_cast<uint32_t>(level) + 1 == m_desc->disk.nl))
        return error(kReadError, address);
    return true;
}

// Records a changed block of the running operation; the root changes in the descriptor at once.
void CBTree::update_block(const BLOCK& block)
{
    if (block.brec == 0) {
        m_desc->disk.root = block;
        m_desc->changed = true;
        return;
    }
    set_pending(block.brec, block, PendingState::Changed);
}

void CBTree::set_pending(uint32_t address, const BLOCK& block, PendingState state)
{
    for (PendingBlock& item : m_pending) {
        if (item.address == address) {
            item.block = block;
            if (item.state != PendingState::Created || state == PendingState::Freed)
                item.state = state;
            return;
        }
    }
    m_pending.push_back({address, block, state});
}

const CBTree::PendingBlock* CBTree::find_pending(uint32_t address) const
{
    for (const PendingBlock& item : m_pending) {
        if (item.address == address)
            return &item;
    }
    return nullptr;
}

bool CBTree::cache_block(const BLOCK& block)
{
    int slot = find_cache(block.brec);
    if (slot < 0)
        slot = new_cache();
    if (slot < 0)
        return false;
    m_cache[slot].block = block;
    m_cache[slot].number = m_desc->number;
    m_cache[slot].fd = m_desc->fd;
    m_cache[slot].dirty = true;
    return true;
}

// Writes the dirty blocks of the current file; with drop, forgets its blocks.
bool CBTree::reset_buffers(bool drop)
{
    bool ok = true;
    for (CacheSlot& slot : m_cache) {
        if (slot.number != m_desc->number)
            continue;
        if (slot.dirty) {
            uint8_t bytes[QZ_BT_BLOCK_SIZE];
            BlockToBytes(slot.block, bytes);
            if (write_if(slot.fd, slot.block.brec, bytes, sizeof bytes))
                slot.dirty = false;
            else
                ok = false;
        }
        if (drop)
            slot = CacheSlot();
    }
    return ok;
}

// Checks that the entries of a block fill exactly its bytes in use and that their child addresses agree with
// the block's kind (every child absent in a leaf, present in an inner block).
bool CBTree::check_block(const BLOCK& block) const
{
    if (block.bend > QZ_BT_BLOCK_DATA || block.p0 == QZ_BT_FREE_MARK)
        return false;
    const bool leaf = block.p0 == QZ_BT_NONE;
    if (!leaf && !IsBlockAddress(block.p0))
        return false;
    for (uint32_t at = 0; at < block.bend;) {
        if (block.bend - at < 8)
            return false;
        const int keyLen = _GetKeyLen(m_desc->disk.keyType, block.entries + at + 8, block.bend - at - 8);
        if (keyLen < 0)
            return false;
        const uint32_t child = LoadU32(block.entries + at);
        if (leaf ? child != QZ_BT_NONE : !IsBlockAddress(child))
            return false;
        at += 8 + static_cast<uint32_t>(keyLen);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Inside a block (the block has been checked, so every entry lies within its bytes in use)

uint32_t CBTree::entry_len(const BLOCK& block, uint32_t offset) const
{
    return 8 + static_cast<uint32_t>(_GetKeyLen(m_desc->disk.keyType, block.entries + offset + 8,
                                                block.bend - offset - 8));
}

uint32_t CBTree::entry_size(const ENTRY& entry) const
{
    return 8 + static_cast<uint32_t>(_GetKeyLen(m_desc->disk.keyType, entry.key, QZ_BT_MAX_KEY));
}

uint32_t CBTree::next_offset(const BLOCK& block, uint32_t offset) const
{
    return offset == QZ_BT_NONE ? 0 : offset + entry_len(block, offset);
}

uint32_t CBTree::prev_offset(const BLOCK& block, uint32_t offset) const
{
    uint32_t previous = QZ_BT_NONE;
    for (uint32_t at = 0; at < offset && at < block.bend; at = next_offset(block, at))
        previous = at;
    return previous;
}

uint32_t CBTree::last_entry(const BLOCK& block) const { return prev_offset(block, block.bend); }

uint32_t CBTree::child_of(const BLOCK& block, uint32_t offset) const
{
    return offset == QZ_BT_NONE ? block.p0 : LoadU32(block.entries + offset);
}

// The last entry whose key is smaller than key (QZ_BT_NONE: none).
uint32_t CBTree::scan_blk(const BLOCK& block, const uint8_t* key) const
{
    uint32_t last = QZ_BT_NONE;
    for (uint32_t at = 0; at < block.bend; at = next_offset(block, at)) {
        if (_KeyCompare(m_desc->disk.keyType, block.entries + at + 8, key) >= 0)
            break;
        last = at;
    }
    return last;
}

void CBTree::copy_entry(ENTRY* entry, const BLOCK& block, uint32_t offset) const
{
    const uint8_t* at = block.entries + offset;
    entry->idxptr = LoadU32(at);
    entry->recptr = LoadU32(at + 4);
    std::memset(entry->key, 0, QZ_BT_MAX_KEY);
    std::memcpy(entry->key, at + 8, entry_len(block, offset) - 8);
}

void CBTree::ins_block(BLOCK* block, uint32_t offset, const ENTRY& entry) const
{
    const uint32_t length = entry_size(entry);
    uint8_t* at = block->entries + offset;
    std::memmove(at + length, at, block->bend - offset);
    StoreU32(at, entry.idxptr);
    StoreU32(at + 4, entry.recptr);
    std::memcpy(at + 8, entry.key, length - 8);
    block->bend += length;
}

void CBTree::del_block(BLOCK* block, uint32_t offset) const
{
    const uint32_t length = entry_len(*block, offset);
    uint8_t* at = block->entries + offset;
    std::memmove(at, at + length, block->bend - offset - length);
    block->bend -= length;
    std::memset(block->entries + block->bend, 0, length);
}

// ---------------------------------------------------------------------------------------------------------------
// Free list

// A new block: the first free block (checked to be one), else the end of the file.
bool CBTree::get_free(uint32_t* address)
{
    IX_DISK& disk = m_desc->disk;
    if (disk.ff != QZ_BT_NONE) {
        BLOCK block;
        if (const PendingBlock* pending = find_pending(disk.ff)) {
            block = pending->block;
        } else {
            uint8_t bytes[QZ_BT_BLOCK_SIZE];
            if (!IsBlockAddress(disk.ff) || find_cache(disk.ff) >= 0
                || !read_if(m_desc->fd, disk.ff, bytes, sizeof bytes))
                return error(kReadError, disk.ff);
            BlockFromBytes(bytes, &block);
        }
        if (block.p0 != QZ_BT_FREE_MARK || (block.brec != QZ_BT_NONE && !IsBlockAddress(block.brec)))
            return error(kReadError, disk.ff);
        *address = disk.ff;
        disk.ff = block.brec;
        m_desc->changed = true;
        return true;
    }
    uint64_t end = 0;
    if (!file_length(&end))
        return false;
    end = std::max(end, m_reservedEnd);
    if (end < QZ_BT_FIRST_BLOCK)
        return error(kReadError, end);
    if (end + QZ_BT_BLOCK_SIZE >= QZ_BT_FREE_MARK)
        return error(kWriteError, end);  // block addresses are 32-bit
    *address = static_cast<uint32_t>(end);
    m_reservedEnd = end + QZ_BT_BLOCK_SIZE;
    return true;
}

void CBTree::write_free(uint32_t address)
{
    set_pending(address, FreeBlock(m_desc->disk.ff), PendingState::Freed);
    m_desc->disk.ff = address;
    m_desc->changed = true;
}

// ---------------------------------------------------------------------------------------------------------------
// Walking

// Positions on the gap before the first entry not smaller than key, in a leaf.
bool CBTree::find_ix(const uint8_t* key)
{
    uint32_t address = 0;
    const int levels = static_cast<int>(m_desc->disk.nl);
    for (int level = 0; level < levels; ++level) {
        BLOCK block;
        if (!retrieve_block(address, level, &block))
            return false;
        const uint32_t offset = scan_blk(block, key);
        m_desc->pos[level] = {address, offset};
        address = child_of(block, offset);
    }
    m_desc->level = levels - 1;
    return true;
}

// Climbs from the block at level (positioned at offset) to the next entry after the position.
int CBTree::climb_next(int level, BLOCK block, uint32_t offset, ENTRY* entry)
{
    for (;;) {
        const uint32_t next = next_offset(block, offset);
        if (next < block.bend) {
            m_desc->pos[level].offset = next;
            m_desc->level = level;
            copy_entry(entry, block, next);
            return 1;
        }
        if (level == 0)
            return QZ_BT_END;
        --level;
        if (!retrieve_block(m_desc->pos[level].brec, level, &block))
            return 0;
        offset = m_desc->pos[level].offset;
    }
}

int CBTree::next_entry(ENTRY* entry)
{
    int level = m_desc->level;
    BLOCK block;
    if (!retrieve_block(m_desc->pos[level].brec, level, &block))
        return 0;
    uint32_t offset = m_desc->pos[level].offset;
    // From an entry of an inner block, the next one is the first of the leftmost leaf below its child.
    uint32_t child = child_of(block, offset);
    while (child != QZ_BT_NONE) {
        ++level;
        if (!retrieve_block(child, level, &block))
            return 0;
        m_desc->pos[level] = {child, QZ_BT_NONE};
        offset = QZ_BT_NONE;
        child = block.p0;
    }
    return climb_next(level, block, offset, entry);
}

// Goes down from the block at address (at level) to the last entry of its rightmost leaf.
int CBTree::descend_last(int level, uint32_t address, ENTRY* entry)
{
    BLOCK block;
    for (;;) {
        if (!retrieve_block(address, level, &block))
            return 0;
        const uint32_t last = last_entry(block);
        m_desc->pos[level] = {address, last};
        if (block.p0 == QZ_BT_NONE)
            break;
        address = child_of(block, last);
        ++level;
    }
    if (block.bend > 0) {
        m_desc->level = level;
        copy_entry(entry, block, m_desc->pos[level].offset);
        return 1;
    }
    return climb_prev(level, entry);
}

// Climbs from level to the first ancestor entry that lies before the position.
int CBTree::climb_prev(int level, ENTRY* entry)
{
    while (level > 0) {
        --level;
        BLOCK block;
        if (!retrieve_block(m_desc->pos[level].brec, level, &block))
            return 0;
        const uint32_t offset = m_desc->pos[level].offset;
        if (offset != QZ_BT_NONE) {
            m_desc->level = level;
            copy_entry(entry, block, offset);
            return 1;
        }
    }
    return QZ_BT_END;
}

int CBTree::prev_entry(ENTRY* entry)
{
    const int level = m_desc->level;
    BLOCK block;
    if (!retrieve_block(m_desc->pos[level].brec, level, &block))
        return 0;
    const uint32_t offset = m_desc->pos[level].offset;
    if (offset == QZ_BT_NONE)
        return climb_prev(level, entry);
    const uint32_t before = prev_offset(block, offset);
    if (block.p0 != QZ_BT_NONE) {
        // From an entry of an inner block, the previous one is the last of the subtree just before it.
        m_desc->pos[level].offset = before;
        return descend_last(level + 1, child_of(block, before), entry);
    }
    if (before == QZ_BT_NONE)
        return climb_prev(level, entry);
    m_desc->pos[level].offset = before;
    copy_entry(entry, block, before);
    return 1;
}

// Positions on the entry with the key and the record address of wanted; 1 found, 0 not found or failed.
int CBTree::find_exact_ix(const ENTRY& wanted, ENTRY* found)
{
    // The walk over equal keys is bounded by the entries the file can hold, so a damaged file cannot keep
    // it going.
    uint64_t length = 0;
    if (!find_ix(wanted.key) || !file_length(&length))
        return 0;
    const uint64_t bound = (length / QZ_BT_BLOCK_SIZE + 1) * (QZ_BT_BLOCK_DATA / 8 + 1);
    for (uint64_t steps = 0; steps <= bound; ++steps) {
        if (next_entry(found) != 1 || _KeyCompare(m_desc->disk.keyType, found->key, wanted.key) != 0)
            return 0;
        if (found->recptr == wanted.recptr)
            return 1;
    }
    return error(kReadError, m_desc->pos[m_desc->level].brec);
}

// ---------------------------------------------------------------------------------------------------------------
// Changing the tree

// Inserts entry at level, behind the position recorded for that level, splitting blocks upwards as needed.
bool CBTree::insert_ix(int level, ENTRY entry)
{
    for (;; --level) {
        BLOCK block;
        if (!retrieve_block(m_desc->pos[level].brec, level, &block))
            return false;
        const uint32_t gap = next_offset(block, m_desc->pos[level].offset);
        if (block.bend + entry_size(entry) <= m_splitLimit) {
            ins_block(&block, gap, entry);
            update_block(block);
            return true;
        }
        if (level == 0)
            return ins_level(block, gap, entry);
        ENTRY up;
        if (!split(&block, gap, entry, &up))
            return false;
        update_block(block);
        entry = up;
    }
}

// Splits block around the entry that holds its middle byte. The right half goes into a new block; the entry
// that moves up (returned in up, with the new block as its child) is the new entry itself when it would go
// exactly at the split point, else the entry at the split point.
bool CBTree::split(BLOCK* block, uint32_t gap, const ENTRY& entry, ENTRY* up)
{
    BLOCK right;
    if (!get_free(&right.brec))
        return false;
    const uint32_t middle = block->bend / 2 + 4 - 1;
    uint32_t start = 0;
    while (start + entry_len(*block, start) <= middle)
        start = next_offset(*block, start);
    const uint32_t end = start + entry_len(*block, start);

    BLOCK left;
    left.brec = block->brec;
    left.p0 = block->p0;
    left.bend = start;
    std::memcpy(left.entries, block->entries, start);
    if (gap == start) {
        *up = entry;
        right.bend = block->bend - start;
        std::memcpy(right.entries, block->entries + start, right.bend);
    } else {
        copy_entry(up, *block, start);
        right.bend = block->bend - end;
        std::memcpy(right.entries, block->entries + end, right.bend);
        if (gap < start)
            ins_block(&left, gap, entry);
        else
            ins_block(&right, gap - end, entry);
    }
    right.p0 = up->idxptr;
    up->idxptr = right.brec;
    set_pending(right.brec, right, PendingState::Created);
    *block = left;
    return true;
}

// Splits the full root: its halves go into two new blocks and the root keeps the one entry that moved up.
bool CBTree::ins_level(BLOCK root, uint32_t gap, const ENTRY& entry)
{
    if (m_desc->disk.nl >= static_cast<uint32_t>(QZ_BT_MAX_LEVELS))
        return error(kWriteError, QZ_BT_HEADER_SIZE);
    ENTRY up;
    if (!split(&root, gap, entry, &up))
        return false;
    if (!get_free(&root.brec))
        return false;
    set_pending(root.brec, root, PendingState::Created);
    BLOCK newRoot;
    newRoot.p0 = root.brec;
    ins_block(&newRoot, 0, up);
    update_block(newRoot);
    m_desc->disk.nl += 1;
    return true;
}

// Replaces the entry at offset of the block at level with entry (keeping its child). When the block cannot hold
// the longer key, the entry is removed and the new one inserted with splitting; fitted tells which happened.
bool CBTree::replace_entry(int level, uint32_t offset, ENTRY entry, bool* fitted)
{
    BLOCK block;
    if (!retrieve_block(m_desc->pos[level].brec, level, &block))
        return false;
    entry.idxptr = child_of(block, offset);
    del_block(&block, offset);
    *fitted = block.bend + entry_size(entry) <= m_splitLimit;
    if (*fitted) {
        ins_block(&block, offset, entry);
        update_block(block);
        return true;
    }
    update_block(block);
    m_desc->pos[level].offset = prev_offset(block, offset);
    return insert_ix(level, entry);
}

// After a removal from the block at level (below the root) left it under the merge limit: works with its right
// sibling (the left one for the last child). The separator comes down; both blocks merge when they fit, else the
// sibling's nearest entry moves up in the separator's place.
bool CBTree::combineblk(int level)
{
    for (; level > 0; --level) {
        BLOCK block;
        BLOCK parent;
        if (!retrieve_block(m_desc->pos[level].brec, level, &block))
            return false;
        if (block.bend >= m_mergeLimit)
            return true;
        if (!retrieve_block(m_desc->pos[level - 1].brec, level - 1, &parent))
            return false;
        const uint32_t down = m_desc->pos[level - 1].offset;  // the parent entry whose child is block
        const uint32_t after = next_offset(parent, down);
        const bool blockIsLeft = after < parent.bend;
        if (!blockIsLeft && down == QZ_BT_NONE)
            return true;  // no sibling
        const uint32_t separatorAt = blockIsLeft ? after : down;
        BLOCK left;
        BLOCK right;
        if (blockIsLeft) {
            left = block;
            if (!retrieve_block(child_of(parent, after), level, &right))
                return false;
        } else {
            right = block;
            if (!retrieve_block(child_of(parent, prev_offset(parent, down)), level, &left))
                return false;
        }
        ENTRY separator;
        copy_entry(&separator, parent, separatorAt);
        separator.idxptr = right.p0;
        const uint32_t separatorLength = entry_size(separator);

        if (left.bend + separatorLength + right.bend <= m_splitLimit) {
            ins_block(&left, left.bend, separator);
            std::memcpy(left.entries + left.bend, right.entries, right.bend);
            left.bend += right.bend;
            update_block(left);
            write_free(right.brec);
            del_block(&parent, separatorAt);
            update_block(parent);
            if (level - 1 == 0)
                return parent.bend > 0 || parent.p0 == QZ_BT_NONE || collapse_root();
            continue;
        }

        // Move one entry through the parent instead.
        ENTRY moved;
        const uint32_t movedAt = blockIsLeft ? 0 : last_entry(left);
        copy_entry(&moved, blockIsLeft ? right : left, movedAt);
        const uint32_t receiverEnd = blockIsLeft ? left.bend : right.bend;
        if (receiverEnd + separatorLength > m_splitLimit
            || parent.bend - separatorLength + entry_size(moved) > m_splitLimit)
            return true;  // nothing fits: leave the block as it is
        if (blockIsLeft) {
            ins_block(&left, left.bend, separator);
            del_block(&right, 0);
            right.p0 = moved.idxptr;
        } else {
            ins_block(&right, 0, separator);
            del_block(&left, movedAt);
            right.p0 = moved.idxptr;
        }
        moved.idxptr = right.brec;
        del_block(&parent, separatorAt);
        ins_block(&parent, separatorAt, moved);
        update_block(left);
        update_block(right);
        update_block(parent);
        return true;
    }
    return true;
}

// The root has no entries left but a child: the child becomes the root and the tree loses a level.
bool CBTree::collapse_root()
{
    BLOCK child;
    const uint32_t address = m_desc->disk.root.p0;
    if (!retrieve_block(address, 1, &child))
        return false;
    write_free(address);
    child.brec = 0;
    m_desc->disk.nl -= 1;
    update_block(child);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Operations

int CBTree::Create(const QString& path, IX_DESC* desc, int keyType, int flags, int folder)
{
    if (!desc || desc->fd >= 0)
        return 0;
    m_desc = desc;
    desc->failed = false;
    const int fd = open_if(path, true, folder);
    if (fd < 0)
        return 0;
    desc->fd = fd;
    desc->number = ++m_nextNumber;
    desc->disk = IX_DISK();
    desc->disk.keyType = static_cast<uint8_t>(keyType);
    desc->disk.flags = static_cast<uint8_t>(flags);
    desc->duplicates = (desc->disk.flags & QZ_BT_DUPLICATES) != 0;
    reset_position();
    if (!write_if(fd, 0, kHeader, sizeof kHeader) || !write_descriptor()) {
        ::close(fd);
        desc->fd = -1;
        return 0;
    }
    return 1;
}

int CBTree::Open(const QString& path, IX_DESC* desc, int folder)
{
    if (!desc || desc->fd >= 0)
        return 0;
    m_desc = desc;
    desc->failed = false;
    const int fd = open_if(path, false, folder);
    if (fd < 0)
        return 0;
    uint8_t bytes[QZ_BT_FIRST_BLOCK];
    IX_DISK disk;
    bool ok = read_if(fd, 0, bytes, sizeof bytes);
    if (ok) {
        BlockFromBytes(bytes + QZ_BT_HEADER_SIZE, &disk.root);
        CByteReader reader(bytes + QZ_BT_HEADER_SIZE + QZ_BT_BLOCK_SIZE);
        disk.ff = reader.U32();
        disk.nl = reader.U32();
        disk.keyType = reader.U8();
        disk.flags = reader.U8();
        desc->disk = disk;  // check_block reads the key type from here
        ok = QByteArray(reinterpret_cast<const char*>(bytes), 4).toUpper() == "QZIF" && disk.nl >= 1
            && disk.nl <= static_cast<uint32_t>(QZ_BT_MAX_LEVELS) && check_block(disk.root)
            && (disk.root.p0 == QZ_BT_NONE) == (disk.nl == 1)
            && (disk.ff == QZ_BT_NONE || IsBlockAddress(disk.ff));
        if (!ok)
            error(kReadError, QZ_BT_HEADER_SIZE);
    }
    if (!ok) {
        ::close(fd);
        desc->disk = IX_DISK();
        return 0;
    }
    desc->fd = fd;
    desc->number = ++m_nextNumber;
    desc->changed = false;
    desc->duplicates = (disk.flags & QZ_BT_DUPLICATES) != 0;
    reset_position();
    return 1;
}

int CBTree::Close(IX_DESC* desc)
{
    if (!begin(desc))
        return 0;
    bool ok = !desc->changed || write_descriptor();
    ok = reset_buffers(true) && ok;
    ok = close_if(desc->fd) && ok;
    desc->fd = -1;
    return ok ? 1 : 0;
}

int CBTree::BufferFlush(IX_DESC* desc)
{
    if (!begin(desc))
        return 0;
    bool ok = !desc->changed || write_descriptor();
    ok = reset_buffers(false) && ok;
    return ok ? 1 : 0;
}

int CBTree::Insert(ENTRY* entry, IX_DESC* desc)
{
    if (!begin(desc) || !check_key(entry))
        return 0;
    entry->idxptr = QZ_BT_NONE;
    if (!desc->duplicates) {
        ENTRY found;
        if (!find_ix(entry->key))
            return 0;
        const int result = next_entry(&found);
        if (result == 0 || (result == 1 && _KeyCompare(desc->disk.keyType, found.key, entry->key) == 0))
            return 0;
    }
    if (!find_ix(entry->key))
        return 0;
    begin_change();
    if (!insert_ix(desc->level, *entry) || !commit_change()) {
        abort_change();
        return 0;
    }
    ENTRY found;
    return find_exact_ix(*entry, &found);
}

int CBTree::Find(ENTRY* entry, IX_DESC* desc)
{
    if (!entry)
        return 0;
    ENTRY found = *entry;
    if (Locate(&found, desc) != 1)
        return 0;
    *entry = found;
    return 1;
}

int CBTree::FindExact(ENTRY* entry, IX_DESC* desc)
{
    if (!begin(desc) || !check_key(entry))
        return 0;
    ENTRY found;
    if (find_exact_ix(*entry, &found) != 1)
        return 0;
    *entry = found;
    return 1;
}

int CBTree::Locate(ENTRY* entry, IX_DESC* desc)
{
    if (!begin(desc) || !check_key(entry) || !find_ix(entry->key))
        return 0;
    ENTRY found;
    const int result = next_entry(&found);
    if (result != 1)
        return result;
    const bool same = _KeyCompare(desc->disk.keyType, found.key, entry->key) == 0;
    *entry = found;
    return same ? 1 : 0;
}

int CBTree::GoFirst(ENTRY* entry, IX_DESC* desc)
{
    if (!begin(desc) || !entry)
        return 0;
    reset_position();
    return next_entry(entry);
}

int CBTree::GoLast(ENTRY* entry, IX_DESC* desc)
{
    if (!begin(desc) || !entry)
        return 0;
    reset_position();
    return descend_last(0, 0, entry);
}

int CBTree::GoNext(ENTRY* entry, IX_DESC* desc)
{
    if (!begin(desc) || !entry)
        return 0;
    return next_entry(entry);
}

int CBTree::GoPrev(ENTRY* entry, IX_DESC* desc)
{
    if (!begin(desc) || !entry)
        return 0;
    return prev_entry(entry);
}

// Removes the entry. An entry of an inner block takes the place of its successor (the first entry of the
// leftmost leaf below its child), which leaves that leaf; the leaf is then combined with a sibling when small.
int CBTree::Delete(ENTRY* entry, IX_DESC* desc)
{
    if (!begin(desc) || !check_key(entry))
        return 0;
    ENTRY found;
    if (find_exact_ix(*entry, &found) != 1)
        return 0;
    const int level = desc->level;
    const uint32_t offset = desc->pos[level].offset;
    begin_change();
    bool ok;
    int leafLevel = level;
    BLOCK block;
    if (!retrieve_block(desc->pos[level].brec, level, &block)) {
        ok = false;
    } else if (block.p0 == QZ_BT_NONE) {
        del_block(&block, offset);
        update_block(block);
        ok = true;
    } else {
        uint32_t child = child_of(block, offset);
        BLOCK leaf;
        ok = true;
        while (ok && child != QZ_BT_NONE) {
            ++leafLevel;
            ok = retrieve_block(child, leafLevel, &leaf);
            if (ok)
                desc->pos[leafLevel] = {child, QZ_BT_NONE};
            child = leaf.p0;
        }
        if (ok && leaf.bend == 0)
            ok = error(kReadError, leaf.brec);
        if (ok) {
            ENTRY successor;
            copy_entry(&successor, leaf, 0);
            del_block(&leaf, 0);
            update_block(leaf);
            bool fitted = false;
            ok = replace_entry(level, offset, successor, &fitted);
            if (!fitted)
                leafLevel = 0;  // the path changed with the split; the leaf stays as it is
        }
    }
    if (ok && leafLevel > 0)
        ok = combineblk(leafLevel);
    if (!ok || !commit_change()) {
        abort_change();
        return 0;
    }
    reset_position();
    return 1;
}
