// The records of a storage file: file header, block header, folder header, data sector header and item record.
// Each is read and written field by field, little-endian, at the file's current position.
#pragma once

#include "qzshared/QzTypes.h"
#include "qzstorage/FileEx.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

constexpr uint32_t QZ_ADDR_NONE = 0xFFFFFFFFu;
constexpr uint32_t QZ_HEADER_AREA = 1024;          // header and its zero filler
constexpr uint32_t QZ_FAST_BUFFER_OFFSET = 1024;
constexpr uint32_t QZ_FAST_BUFFER_SIZE = 4096;
constexpr uint32_t QZ_FIRST_BLOCK = 5120;
constexpr uint32_t QZ_BLOCK_SIZE = 1024;
constexpr uint32_t QZ_SECTOR_SIZE = 32768;

enum QZE_DataBlockType : uint8_t {
    QZ_BLOCK_NONE = 0,
    QZ_BLOCK_FOLDER = 1,
    QZ_BLOCK_DATA = 2,
    QZ_BLOCK_RELEASED_FOLDER = 3,
};

// Item flags.
enum : uint16_t {
    QZ_ITEM_DELETED = 0x0001,
    QZ_ITEM_COMPRESSED = 0x0008,
    QZ_ITEM_KEEP_MODIFIED = 0x0010,
    QZ_ITEM_HAS_ALIAS = 0x0020,
    QZ_ITEM_HAS_NAME_DATA = 0x0040,
    QZ_ITEM_FOLDER = 0x0100,
    QZ_ITEM_HIDDEN = 0x0200,
    QZ_ITEM_MARK = 0x0400,
};

constexpr uint32_t QZ_ROOT_FOLDER_FLAGS = 0x100;
constexpr uint32_t QZ_STORAGE_FLAG_VALID = 0x1;
constexpr uint32_t QZ_STORAGE_FLAG_CASE_SENSITIVE = 0x2;

class CDataStorageHeader {
public:
    static constexpr uint32_t kLength = 65;

    CDataStorageHeader();
    // Writes the 65 bytes and 959 zero bytes at the file's position.
    int32_t Write(CFileEx& file) const;
    // Reads the 65 bytes: 0x80004005 when fewer arrive or the magic is not "QZSF" (in any letter case).
    int32_t Read(CFileEx& file);

    char magic[5];
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t flags;
    uint32_t reserved1;
    uint32_t firstFolderBlock;
    uint32_t lastFolderBlock;
    uint32_t firstDataBlock;
    uint32_t lastDataBlock;
    uint8_t reserved2[8];
    uint32_t blockSize;
    uint32_t sectorSize;
    uint8_t reserved3[16];
};

class CBlockHeader {
public:
    static constexpr uint32_t kLength = 14;

    CBlockHeader();
    int32_t Read(CFileEx& file);
    int32_t Write(CFileEx& file) const;
    static uint32_t GetClassLength() { return kLength; }
    // The free bytes of the data area; never wraps on a damaged in-use count.
    uint32_t FreeBytes() const { return size > inUse ? size - inUse : 0; }

    char marker;
    uint8_t type;
    uint32_t size;
    uint32_t inUse;
    uint32_t next;
};

class CFolderHeader {
public:
    static constexpr uint32_t kLength = 29;

    CFolderHeader();
    int32_t Read(CFileEx& file);
    int32_t Write(CFileEx& file) const;

    char marker;
    uint32_t flags;
    uint32_t ownBlock;
    uint32_t parent;
    uint32_t currentDataBlock;
    uint32_t firstItem;
    uint32_t lastItem;
    uint32_t itemCounter;
};

class CDataSectorHeader {
public:
    static constexpr uint32_t kLength = 18;
    static constexpr uint8_t kReleased = 0x1;

    CDataSectorHeader();
    int32_t Read(CFileEx& file);
    int32_t Write(CFileEx& file) const;

    char marker;
    uint8_t flags;
    uint32_t capacity;
    uint32_t inUse;
    uint32_t block;
    uint32_t next;
};

class CFolderItem {
public:
    static constexpr uint32_t kStaticLength = 51;

    // A new record: both times are now.
    CFolderItem();
    // A record about to be read from the file: its times stay 0 until the read, which spares a clock read for
    // every record a walk goes through.
    enum ToBeRead { toBeRead };
    explicit CFolderItem(ToBeRead);
    // Writes the record at the file's position (flags, lengths and, unless kept, the modified time are set
    // first). 0x80004005 when the dynamic part does not fit the reserved length or a field overflows.
    int32_t Write(CFileEx& file);
    // Reads the record at the file's position; the name data is loaded only when asked.
    int32_t Read(CFileEx& file, bool withNameData);
    void SetData(const void* data, uint32_t length);
    void Clear() { nameData.clear(); }
    static uint32_t GetStaticPartLength() { return kStaticLength; }
    uint32_t GetDynamicPartLength() const;
    bool IsFolder() const { return flags & QZ_ITEM_FOLDER; }
    bool IsDeleted() const { return flags & QZ_ITEM_DELETED; }

    char marker;
    uint32_t number;
    uint16_t flags;
    uint32_t block;
    uint32_t parentHeader;
    uint32_t first;  // folder: sub-folder header; file: first data sector
    uint32_t last;   // folder: sub-folder header; file: last data sector
    uint32_t next;
    uint32_t length;
    FILETIME created;
    FILETIME modified;
    uint16_t reservedDynamicLength;
    QString name;
    QString alias;
    QByteArray nameData;
    uint16_t nameDataLength;  // as recorded; equals nameData's size once the name data is loaded
};
