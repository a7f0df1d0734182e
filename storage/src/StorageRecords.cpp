/*
 * Converts the storage file's fixed records (storage header, block headers, folder headers, data
 * sector headers and folder items) between their structs and byte buffers. Each Read takes a whole
 * record from CFileEx in one call and decodes the fields with CByteReader in the same order that
 * the matching Write encodes them with CByteWriter, so the two field lists must change together.
 * Block, folder and sector records begin with a marker byte that ReadRecord checks. Folder items
 * check their own 'I' marker and carry a variable part whose optional length fields are announced
 * by flag bits.
 */
#include "qzstorage/StorageRecords.h"

#include "qzshared/ByteOrder.h"

#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"

#include <cstring>
#include <vector>

using qz::CByteReader;
using qz::CByteWriter;

namespace {

// Reads a record of fixed length and checks its marker: 0x80004005 when fewer bytes arrive,
// 0xE0000006 when the marker differs.
template <size_t N>
int32_t ReadRecord(CFileEx& file, uint8_t (&buffer)[N], char marker)
{
    // The marker is tested on the raw first byte before any field is decoded. N comes from the
    // caller's array, which is each record's kLength.
    if (file.ReadExact(buffer, N) != QZ_S_OK)
        return QZ_E_FAIL;
    return buffer[0] == static_cast<uint8_t>(marker) ? QZ_S_OK : QZ_E_BAD_RECORD_MARKER;
}

// Takes bytes / 2 little-endian code units, so an odd last byte would be ignored;
// CFolderItem::Read rejects odd lengths before calling this.
QString ReadUtf16(const uint8_t* at, uint32_t bytes)
{
    QString text(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
    QChar* out = text.data();
    for (uint32_t i = 0; i < bytes / 2; ++i)
        out[i] = QChar(qz::LoadLE<uint16_t>(at + 2 * i));
    return text;
}

// Writes the units only, with no length or terminator; the length fields go earlier in the record.
void WriteUtf16(CByteWriter& out, const QString& text)
{
    for (QChar unit : text)
        out.U16(unit.unicode());
}

}  // namespace

CDataStorageHeader::CDataStorageHeader()
    : majorVersion(0), minorVersion(0), flags(0), reserved1(0), firstFolderBlock(0), lastFolderBlock(0),
      firstDataBlock(0), lastDataBlock(0), blockSize(0), sectorSize(0)
{
    // The magic and reserved areas are zeroed, so a header written without setting them carries
    // zeros.
    std::memset(magic, 0, sizeof magic);
    std::memset(reserved2, 0, sizeof reserved2);
    std::memset(reserved3, 0, sizeof reserved3);
}

// The buffer spans the whole QZ_HEADER_AREA and starts zeroed, so every byte after the last field
// is written as zero.
int32_t CDataStorageHeader::Write(CFileEx& file) const
{
    uint8_t buffer[QZ_HEADER_AREA] = {};
    CByteWriter out(buffer);
    out.Bytes(magic, sizeof magic);
    out.U16(majorVersion);
    out.U16(minorVersion);
    out.U32(flags);
    out.U32(reserved1);
    out.U32(firstFolderBlock);
    out.U32(lastFolderBlock);
    out.U32(firstDataBlock);
    out.U32(lastDataBlock);
    out.Bytes(reserved2, sizeof reserved2);
    out.U32(blockSize);
    out.U32(sectorSize);
    out.Bytes(reserved3, sizeof reserved3);
    return file.WriteEx(buffer, sizeof buffer);
}

// The fields are filled even when the magic check that follows fails. That check folds lowercase
// letters to uppercase over five bytes, the fifth being the zero, so lowercase "qzsf" followed by
// zero is also accepted.
int32_t CDataStorageHeader::Read(CFileEx& file)
{
    uint8_t buffer[kLength];
    if (file.ReadExact(buffer, kLength) != QZ_S_OK)
        return QZ_E_FAIL;
    CByteReader in(buffer);
    in.Bytes(magic, sizeof magic);
    majorVersion = in.U16();
    minorVersion = in.U16();
    flags = in.U32();
    reserved1 = in.U32();
    firstFolderBlock = in.U32();
    lastFolderBlock = in.U32();
    firstDataBlock = in.U32();
    lastDataBlock = in.U32();
    in.Bytes(reserved2, sizeof reserved2);
    blockSize = in.U32();
    sectorSize = in.U32();
    in.Bytes(reserved3, sizeof reserved3);
    static const char kMagic[5] = {'Q', 'Z', 'S', 'F', '\0'};
    for (int i = 0; i < 5; ++i) {
        const char upper = (magic[i] >= 'a' && magic[i] <= 'z') ? static_cast<char>(magic[i] - 'a' + 'A') : magic[i];
        if (upper != kMagic[i])
            return QZ_E_FAIL;
    }
    return QZ_S_OK;
}

CBlockHeader::CBlockHeader() : marker('B'), type(0), size(0), inUse(0), next(0) {}

int32_t CBlockHeader::Read(CFileEx& file)
{
    uint8_t buffer[kLength];
    const int32_t status = ReadRecord(file, buffer, 'B');
    if (status != QZ_S_OK)
        return status;
    CByteReader in(buffer);
    marker = static_cast<char>(in.U8());
    type = in.U8();
    size = in.U32();
    inUse = in.U32();
    next = in.U32();
    // A type above QZ_BLOCK_RELEASED_FOLDER fails after the fields have already been overwritten.
    return type > QZ_BLOCK_RELEASED_FOLDER ? QZ_E_FAIL : QZ_S_OK;
}

int32_t CBlockHeader::Write(CFileEx& file) const
{
    // The same range is enforced before anything is written, so an out-of-range type never reaches
    // the file.
    if (type > QZ_BLOCK_RELEASED_FOLDER)
        return QZ_E_FAIL;
    uint8_t buffer[kLength];
    CByteWriter out(buffer);
    out.U8(static_cast<uint8_t>(marker));
    out.U8(type);
    out.U32(size);
    out.U32(inUse);
    out.U32(next);
    return file.WriteEx(buffer, kLength);
}

CFolderHeader::CFolderHeader()
    : marker('F'), flags(0), ownBlock(0), parent(0), currentDataBlock(0), firstItem(0), lastItem(0), itemCounter(0)
{
}

int32_t CFolderHeader::Read(CFileEx& file)
{
    uint8_t buffer[kLength];
    const int32_t status = ReadRecord(file, buffer, 'F');
    if (status != QZ_S_OK)
        return status;
    CByteReader in(buffer);
    marker = static_cast<char>(in.U8());
    flags = in.U32();
    ownBlock = in.U32();
    parent = in.U32();
    currentDataBlock = in.U32();
    firstItem = in.U32();
    lastItem = in.U32();
    itemCounter = in.U32();
    return QZ_S_OK;
}

int32_t CFolderHeader::Write(CFileEx& file) const
{
    uint8_t buffer[kLength];
    CByteWriter out(buffer);
    out.U8(static_cast<uint8_t>(marker));
    out.U32(flags);
    out.U32(ownBlock);
    out.U32(parent);
    out.U32(currentDataBlock);
    out.U32(firstItem);
    out.U32(lastItem);
    out.U32(itemCounter);
    return file.WriteEx(buffer, kLength);
}

CDataSectorHeader::CDataSectorHeader() : marker('D'), flags(0), capacity(0), inUse(0), block(0), next(0) {}

int32_t CDataSectorHeader::Read(CFileEx& file)
{
    uint8_t buffer[kLength];
    const int32_t status = ReadRecord(file, buffer, 'D');
    if (status != QZ_S_OK)
        return status;
    CByteReader in(buffer);
    marker = static_cast<char>(in.U8());
    flags = in.U8();
    capacity = in.U32();
    inUse = in.U32();
    block = in.U32();
    next = in.U32();
    return QZ_S_OK;
}

int32_t CDataSectorHeader::Write(CFileEx& file) const
{
    uint8_t buffer[kLength];
    CByteWriter out(buffer);
    out.U8(static_cast<uint8_t>(marker));
    out.U8(flags);
    out.U32(capacity);
    out.U32(inUse);
    out.U32(block);
    out.U32(next);
    return file.WriteEx(buffer, kLength);
}

// Stamps created with the current time and copies it to modified, unlike the ToBeRead form, which
// leaves both at zero for Read to fill.
CFolderItem::CFolderItem() : CFolderItem(toBeRead)
{
    GetCurrentFileTime(&created);
    modified = created;
}

// Addresses and length start as QZ_ADDR_NONE and the times as zero, for an item whose fields Read
// will fill.
CFolderItem::CFolderItem(ToBeRead)
    : marker('I'), number(0), flags(0), block(QZ_ADDR_NONE), parentHeader(QZ_ADDR_NONE), first(QZ_ADDR_NONE),
      last(QZ_ADDR_NONE), next(QZ_ADDR_NONE), length(QZ_ADDR_NONE), created(0), modified(0),
      reservedDynamicLength(0), nameDataLength(0)
{
}

// Byte count of the variable part, including the optional 2-byte length fields. Example: name
// "ab", alias "x" and 3 bytes of name data give 4 + (2 + 2) + (2 + 3) = 13.
uint32_t CFolderItem::GetDynamicPartLength() const
{
    uint32_t length = 2u * static_cast<uint32_t>(name.size());
    if (!alias.isEmpty())
        length += 2 + 2u * static_cast<uint32_t>(alias.size());
    if (nameDataLength)
        length += 2 + nameDataLength;
    return length;
}

// Null data, a zero length or more than 0xFFFF bytes all clear the name data, because its length
// must fit the 16-bit field. The bytes are copied.
void CFolderItem::SetData(const void* data, uint32_t length)
{
    if (!data || !length || length > 0xFFFF) {
        nameData.clear();
        nameDataLength = 0;
        return;
    }
    nameData = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(length));
    nameDataLength = static_cast<uint16_t>(length);
}

// Writes kStaticLength plus the variable part. The static part already includes the name length
// field, so the record is the static part, the optional length fields, then name, alias and data.
int32_t CFolderItem::Write(CFileEx& file)
{
    const uint32_t dynamic = GetDynamicPartLength();
    // An item read without its name data has nameDataLength set but nameData empty, so it cannot
    // be written back until its data is loaded or replaced.
    const bool nameDataLoaded = nameData.size() == nameDataLength;
    if (name.size() > 0x7FFF || alias.size() > 0x7FFF || dynamic > 0xFFFF || !nameDataLoaded)
        return QZ_E_FAIL;
    // The first write reserves exactly the current variable length, and later writes may shrink
    // within it but not grow past it. Example: written first with name "abc", the reserve is 6;
    // renaming to "abcd" needs 8, so Write fails.
    if (reservedDynamicLength == 0)
        reservedDynamicLength = static_cast<uint16_t>(dynamic);
    if (dynamic > reservedDynamicLength)
        return QZ_E_FAIL;
    // The presence flags are recomputed from the contents, so they agree with the length fields
    // written below.
    flags = static_cast<uint16_t>(flags & ~(QZ_ITEM_HAS_ALIAS | QZ_ITEM_HAS_NAME_DATA));
    if (!alias.isEmpty())
        flags |= QZ_ITEM_HAS_ALIAS;
    if (nameDataLength)
        flags |= QZ_ITEM_HAS_NAME_DATA;
    // Unless QZ_ITEM_KEEP_MODIFIED is set, every write stamps modified with the current time.
    if (!(flags & QZ_ITEM_KEEP_MODIFIED))
        GetCurrentFileTime(&modified);

    std::vector<uint8_t> buffer(kStaticLength + 4 + dynamic);
    CByteWriter out(buffer.data());
    out.U8(static_cast<uint8_t>(marker));
    out.U32(number);
    out.U16(flags);
    out.U32(block);
    out.U32(parentHeader);
    out.U32(first);
    out.U32(last);
    out.U32(next);
    out.U32(length);
    out.U64(created);
    out.U64(modified);
    out.U16(reservedDynamicLength);
    out.U16(static_cast<uint16_t>(2 * name.size()));
    // The optional length fields come alias first, then name data, which is the order Read
    // expects.
    if (!alias.isEmpty())
        out.U16(static_cast<uint16_t>(2 * alias.size()));
    if (nameDataLength)
        out.U16(nameDataLength);
    WriteUtf16(out, name);
    WriteUtf16(out, alias);
    out.Bytes(nameData.constData(), nameDataLength);
    return file.WriteEx(buffer.data(), kStaticLength + dynamic);
}

int32_t CFolderItem::Read(CFileEx& file, bool withNameData)
{
    // The first read takes the static part with the optional length fields, the second the strings and data
    // that are wanted, into the same buffer for the usual short names.
    constexpr uint32_t kFirstRead = kStaticLength + 4;
    const uint64_t start = file.GetPosition();
    uint8_t head[512];
    std::vector<uint8_t> longer;  // only for a record that does not fit the buffer
    uint8_t* record = head;
    uint32_t got = 0;
    // One byte is enough to test the marker. A wrong marker is reported before a short record, so
    // a record of another kind reads as a marker error.
    if (file.ReadEx(head, kFirstRead, &got) != QZ_S_OK || got < 1)
        return QZ_E_FAIL;
    if (record[0] != 'I')
        return QZ_E_BAD_RECORD_MARKER;
    if (got < kStaticLength)
        return QZ_E_FAIL;
    CByteReader in(record);
    marker = static_cast<char>(in.U8());
    number = in.U32();
    flags = in.U16();
    block = in.U32();
    parentHeader = in.U32();
    first = in.U32();
    last = in.U32();
    next = in.U32();
    length = in.U32();
    created = in.U64();
    modified = in.U64();
    reservedDynamicLength = in.U16();
    const uint16_t nameBytes = in.U16();
    // Each flag adds a 2-byte length field after the name length; the first read asked for
    // kStaticLength + 4 bytes so that both are covered.
    const uint32_t lengthFields = ((flags & QZ_ITEM_HAS_ALIAS) ? 2 : 0) + ((flags & QZ_ITEM_HAS_NAME_DATA) ? 2 : 0);
    if (got < kStaticLength + lengthFields)
        return QZ_E_FAIL;
    const uint16_t aliasBytes = (flags & QZ_ITEM_HAS_ALIAS) ? in.U16() : 0;
    nameDataLength = (flags & QZ_ITEM_HAS_NAME_DATA) ? in.U16() : 0;
    // Text lengths are in bytes of UTF-16 and must be even.
    if ((nameBytes | aliasBytes) & 1)
        return QZ_E_FAIL;

    const uint32_t textBytes = uint32_t(nameBytes) + aliasBytes;
    // Without withNameData the data bytes are not read, but nameDataLength keeps the stored value.
    const uint32_t dataBytes = withNameData ? nameDataLength : 0;
    const uint32_t needed = kStaticLength + lengthFields + textBytes + dataBytes;
    // The rest is read only when the first read did not cover everything, continuing at start +
    // got. A record of up to 512 bytes stays in head, while a longer one is first copied into
    // longer. Example: needed 600 copies the got bytes into a 600-byte vector and reads the
    // remainder after them.
    if (needed > got) {
        if (needed > sizeof head) {
            longer.assign(head, head + got);
            longer.resize(needed);
            record = longer.data();
        }
        if (!file.Seek(int64_t(start) + got, CFileEx::begin) || file.ReadExact(record + got, needed - got) != QZ_S_OK)
            return QZ_E_FAIL;
    }
    const uint8_t* dynamic = record + kStaticLength + lengthFields;
    name = ReadUtf16(dynamic, nameBytes);
    alias = ReadUtf16(dynamic + nameBytes, aliasBytes);
    // nameData is left empty when the data was not requested, and Write's nameDataLoaded check
    // then refuses the item.
    nameData = withNameData
        ? QByteArray(reinterpret_cast<const char*>(dynamic + textBytes), static_cast<qsizetype>(dataBytes))
        : QByteArray();
    return QZ_S_OK;
}
