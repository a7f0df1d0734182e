// CBTree: an ordered index of fixed-layout entries (a key and a 32-bit record address) in a file of
// 1024-byte blocks, with a write-back cache of eight blocks. One CBTree object serves every index file of
// its owner; each open index file has its own descriptor (IX_DESC), which every operation takes.
//
// Index file layout (little-endian):
//   0     25 bytes  header: "QZIF", NUL, the bytes 1 and 0, then 18 zero bytes
//   25  1034 bytes  descriptor: the root block (1024), first free block (4), number of levels (4),
//                   key type (1), flags (1; bit 1: duplicate keys allowed)
//   1059 ...        blocks of 1024 bytes, addressed by their file offset
// Block: own address (4), bytes of entries in use (4), child below the first entry (4), 1012 bytes of entries.
// Entry: child above this entry (4), record address (4), key (its length depends on the key type).
// Entries live in every level: a key in an inner block is itself an entry of the index.
//
// Results: 1 success, 0 not found / not done / failed, -2 end of the index (QZ_BT_END).
// After a 0, IX_DESC::failed tells a failure (I/O error, damaged file) from "not found".
// Close every open descriptor before the descriptor or the CBTree goes away: dirty blocks live in the CBTree.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <vector>

constexpr int QZ_BT_END = -2;

constexpr uint32_t QZ_BT_NONE = 0xFFFFFFFFu;       // no block; child address of leaf entries and leaf blocks
constexpr uint32_t QZ_BT_FREE_MARK = 0xFFFFFFFEu;  // child address of a block on the free list
constexpr uint32_t QZ_BT_BLOCK_SIZE = 1024;
constexpr uint32_t QZ_BT_BLOCK_DATA = 1012;        // bytes of entries in a block; also the split limit
constexpr uint32_t QZ_BT_MERGE_LIMIT = 506;
constexpr uint32_t QZ_BT_HEADER_SIZE = 25;
constexpr uint32_t QZ_BT_DESCRIPTOR_SIZE = 1034;
constexpr uint32_t QZ_BT_FIRST_BLOCK = QZ_BT_HEADER_SIZE + QZ_BT_DESCRIPTOR_SIZE;  // 1059
constexpr int QZ_BT_MAX_LEVELS = 8;
constexpr size_t QZ_BT_MAX_KEY = 128;              // longest key in bytes (a UTF-16 key: 63 units and its NUL)

// Key types.
enum : uint8_t {
    QZ_BT_KEY_STRING = 1,     // UTF-16LE text with its NUL, code-unit order
    QZ_BT_KEY_INT32 = 3,      // also 5
    QZ_BT_KEY_UINT32 = 4,     // also 6
    QZ_BT_KEY_DOUBLE = 7,
    QZ_BT_KEY_KIND_SIZE = 8,  // 1 byte, then unsigned 32-bit: ordered by the byte, then by the number
};

// Flags byte of the descriptor.
constexpr uint8_t QZ_BT_DUPLICATES = 0x2;

// One entry as the caller sees it. The key bytes are laid out as in the file (little-endian).
struct ENTRY {
    uint32_t idxptr = QZ_BT_NONE;  // child block with the keys above this entry
    uint32_t recptr = 0;           // record address
    uint8_t key[QZ_BT_MAX_KEY] = {};
};

// Key type 8 (free-space index): {kind, size}.
void BTreeSetKindSizeKey(ENTRY* entry, uint8_t kind, uint32_t size);
uint8_t BTreeKeyKind(const ENTRY& entry);
uint32_t BTreeKeySize(const ENTRY& entry);

// A block in memory; read and written field by field.
struct BLOCK {
    uint32_t brec = 0;          // own address (in a free block: the next free block)
    uint32_t bend = 0;          // bytes of entries in use
    uint32_t p0 = QZ_BT_NONE;   // child below the first entry (QZ_BT_NONE in a leaf, QZ_BT_FREE_MARK when free)
    uint8_t entries[QZ_BT_BLOCK_DATA] = {};
};

// The descriptor as stored at offset 25.
struct IX_DISK {
    BLOCK root;                 // the root block; its address is 0
    uint32_t ff = QZ_BT_NONE;   // first free block
    uint32_t nl = 1;            // number of levels
    uint8_t keyType = 0;
    uint8_t flags = 0;
};

// One level of the current position: the block and the offset of the entry in it (QZ_BT_NONE: before the
// first entry). Above the current level the entry is the one whose child leads down (QZ_BT_NONE: the block's p0).
struct IX_POSITION {
    uint32_t brec = 0;
    uint32_t offset = QZ_BT_NONE;
};

// An open index file.
struct IX_DESC {
    int fd = -1;                 // the index file
    uint32_t number = 0;         // descriptor number: tells the files' blocks apart in the cache
    bool changed = false;        // the on-disk descriptor must be written back
    int level = 0;               // current level
    bool duplicates = false;     // from bit 1 of the flags byte
    bool failed = false;         // the last operation failed (I/O error or damaged file)
    IX_POSITION pos[QZ_BT_MAX_LEVELS];
    IX_DISK disk;

    IX_DESC() = default;
    IX_DESC(const IX_DESC&) = delete;
    IX_DESC& operator=(const IX_DESC&) = delete;
};

class CBTree {
public:
    CBTree();
    virtual ~CBTree();
    CBTree(const CBTree&) = delete;
    CBTree& operator=(const CBTree&) = delete;

    // Creates or truncates the file and fills the descriptor (one empty level). Takes an advisory lock (a
    // whole-file flock, held while the file is open). A relative path is taken from the directory open at folder.
    int Create(const QString& path, IX_DESC* desc, int keyType, int flags, int folder = AT_FDCWD);
    // Opens an existing file (read and write), checks its magic (any letter case) and descriptor (1 to 8 levels,
    // a sound root). Takes the same lock; a relative path is taken from folder.
    int Open(const QString& path, IX_DESC* desc, int folder = AT_FDCWD);
    // Writes back what is cached for this file, forgets it and closes the file.
    int Close(IX_DESC* desc);
    // Writes the descriptor when it changed and every dirty cached block of this file.
    int BufferFlush(IX_DESC* desc);

    int Insert(ENTRY* entry, IX_DESC* desc);     // 0 when the key exists and duplicates are not allowed
    int Find(ENTRY* entry, IX_DESC* desc);       // first entry with the key
    int FindExact(ENTRY* entry, IX_DESC* desc);  // entry with the key and the record address
    int Locate(ENTRY* entry, IX_DESC* desc);     // 1 the key; 0 with the next entry; -2 none at or after
    int GoFirst(ENTRY* entry, IX_DESC* desc);
    int GoLast(ENTRY* entry, IX_DESC* desc);
    int GoNext(ENTRY* entry, IX_DESC* desc);
    int GoPrev(ENTRY* entry, IX_DESC* desc);
    int Delete(ENTRY* entry, IX_DESC* desc);     // removes the entry with the key and the record address

    // Length of the key of the given type that starts at key, with avail bytes readable there;
    // 0 for key types without keys, -1 when fewer bytes are readable or a text key has no NUL within reach.
    static int _GetKeyLen(int keyType, const uint8_t* key, size_t avail);
    // <0, 0, >0. Both keys must be valid for the type.
    static int _KeyCompare(int keyType, const uint8_t* a, const uint8_t* b);

private:
    static constexpr int kCacheSlots = 8;
    struct CacheSlot {
        bool dirty = false;
        uint32_t number = 0;  // descriptor number; 0: empty slot
        int fd = -1;
        BLOCK block;
    };
    // Blocks an operation changes are gathered first and written only when the whole change is ready, so a
    // failure part-way leaves the tree as it was.
    enum class PendingState { Changed, Created, Freed };
    struct PendingBlock {
        uint32_t address;
        BLOCK block;
        PendingState state;
    };

    bool begin(IX_DESC* desc);
    bool check_key(const ENTRY* entry);
    bool error(const char* text, uint64_t offset);
    void begin_change();
    void abort_change();
    bool commit_change();
    void reset_position();

    // File access.
    bool read_if(int fd, uint64_t offset, uint8_t* buffer, size_t length);
    bool write_if(int fd, uint64_t offset, const uint8_t* buffer, size_t length);
    int open_if(const QString& path, bool create, int folder);
    bool close_if(int fd);
    bool write_descriptor();
    bool file_length(uint64_t* length);

    // Cache.
    int find_cache(uint32_t address) const;
    int new_cache();
    int load_cache(uint32_t address);
    int get_cache(uint32_t address);
    bool retrieve_block(uint32_t address, int level, BLOCK* block);
    void update_block(const BLOCK& block);
    void set_pending(uint32_t address, const BLOCK& block, PendingState state);
    const PendingBlock* find_pending(uint32_t address) const;
    bool cache_block(const BLOCK& block);
    bool reset_buffers(bool drop);
    bool check_block(const BLOCK& block) const;

    // Inside a block.
    uint32_t entry_len(const BLOCK& block, uint32_t offset) const;
    uint32_t entry_size(const ENTRY& entry) const;
    uint32_t next_offset(const BLOCK& block, uint32_t offset) const;
    uint32_t prev_offset(const BLOCK& block, uint32_t offset) const;
    uint32_t last_entry(const BLOCK& block) const;
    uint32_t child_of(const BLOCK& block, uint32_t offset) const;
    uint32_t scan_blk(const BLOCK& block, const uint8_t* key) const;
    void copy_entry(ENTRY* entry, const BLOCK& block, uint32_t offset) const;
    void ins_block(BLOCK* block, uint32_t offset, const ENTRY& entry) const;
    void del_block(BLOCK* block, uint32_t offset) const;

    // Free list.
    bool get_free(uint32_t* address);
    void write_free(uint32_t address);

    // Walking.
    bool find_ix(const uint8_t* key);
    int next_entry(ENTRY* entry);
    int climb_next(int level, BLOCK block, uint32_t offset, ENTRY* entry);
    int prev_entry(ENTRY* entry);
    int climb_prev(int level, ENTRY* entry);
    int descend_last(int level, uint32_t address, ENTRY* entry);
    int find_exact_ix(const ENTRY& wanted, ENTRY* found);

    // Changing the tree.
    bool insert_ix(int level, ENTRY entry);
    bool split(BLOCK* block, uint32_t gap, const ENTRY& entry, ENTRY* up);
    bool ins_level(BLOCK root, uint32_t gap, const ENTRY& entry);
    bool replace_entry(int level, uint32_t offset, ENTRY entry, bool* fitted);
    bool combineblk(int level);
    bool collapse_root();

    IX_DESC* m_desc = nullptr;  // the current descriptor
    CacheSlot m_cache[kCacheSlots];
    int m_currentSlot = 0;
    uint32_t m_nextNumber = 0;
    const uint32_t m_splitLimit = QZ_BT_BLOCK_DATA;
    const uint32_t m_mergeLimit = QZ_BT_MERGE_LIMIT;

    std::vector<PendingBlock> m_pending;
    IX_DISK m_saved;              // the descriptor before the running change
    bool m_savedChanged = false;
    uint64_t m_reservedEnd = 0;   // end of the blocks the running change appends
};
