/*
 * Checks a storage file's bytes against its layout and returns every problem found as text.
 * Checker first walks the blocks from offset 5120 and records where folder headers, item records
 * and data sectors lie. Only then does it follow links from the root folder, because each later
 * lookup tests an address against those recorded sets. Folders are walked through their record
 * lists, recursing into sub-folders. For each file record, its sector chain is joined and compared
 * with the record, and compressed bodies go through the chunk decoder. The afterCrash flag relaxes
 * the checks that a write cut short can break.
 */
#include "StorageChecker.h"

#include <QFile>
#include <QSet>

#include <cstdint>
#include <functional>

namespace {

// Link value meaning no block, record or sector; each chain followed here ends on it.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Holds the addresses found by the block scan, which the link checks then test against; one
// instance checks one file through Run.
class Checker {
public:
    Checker(const QByteArray& bytes, bool afterCrash) : m_bytes(bytes), m_afterCrash(afterCrash) {}

    // Returns early after a short file, after the first non-zero byte in 65..1023, or when the
    // block scan found problems, since the link checks below read at addresses that only a clean
    // scan makes meaningful. Bytes 1024 to 5119 are not checked.
    QStringList Run()
    {
        if (m_bytes.size() < 5120) {
            Fail(QStringLiteral("file shorter than 5120 bytes"));
            return m_problems;
        }
        // The magic is compared case-insensitively, so lower-case letters also pass; byte 4 must
        // be zero.
        if (m_bytes.left(4).toUpper() != "QZSF" || m_bytes[4] != '\0')
            Fail(QStringLiteral("bad magic"));
        if (!(U32(9) & 1))
            Fail(QStringLiteral("storage flag bit 0 clear"));
        for (int i = 65; i < 1024; ++i)
            if (m_bytes[i] != '\0')
                return Fail(QStringLiteral("non-zero byte behind the header at %1").arg(i)), m_problems;
        ScanBlocks();
        if (!m_problems.isEmpty())
            return m_problems;
        // When set, header field 21 must name a scanned block of type 1 and field 29 one of type
        // 2; the default 0 returned for an unscanned address matches neither.
        for (const auto& [field, type] : {std::pair{21, 1}, std::pair{29, 2}}) {
            const uint32_t last = U32(field);
            if (last != kNone && m_blockTypes.value(last, 0) != type)
                Fail(QStringLiteral("header field %1 does not name a block of type %2").arg(field).arg(type));
        }
        // Field 17 holds a block address; the root folder header starts right after that block's
        // 14-byte header.
        const uint32_t root = U32(17) + 14;
        CheckFolder(root, kNone, 0);
        return m_problems;
    }

private:
    void Fail(const QString& problem) { m_problems.append(problem); }
    // Sums in 64 bits, so an address near the 32-bit limit plus a count cannot wrap around and
    // pass.
    bool Has(uint64_t at, uint64_t count) const { return at + count <= uint64_t(m_bytes.size()); }
    uint8_t U8(uint64_t at) const { return uint8_t(m_bytes[qsizetype(at)]); }
    uint16_t U16(uint64_t at) const { return uint16_t(U8(at) | (U8(at + 1) << 8)); }
    // Little-endian: bytes 0A 80 read as 0x800A.
    uint32_t U32(uint64_t at) const { return uint32_t(U16(at)) | (uint32_t(U16(at + 2)) << 16); }

    // Blocks lie one after the other from 5120 to the end of the file; records and sectors fill their data areas.
    void ScanBlocks()
    {
        // Each block is a 14-byte header ('B', type 0 to 3, size, bytes in use) followed by size
        // bytes of data, and the next block starts right after, so one bad header stops the whole
        // scan.
        uint64_t at = 5120;
        while (at < uint64_t(m_bytes.size())) {
            if (!Has(at, 14) || U8(at) != 'B')
                return Fail(QStringLiteral("no block header at %1").arg(at));
            const uint8_t type = U8(at + 1);
            const uint32_t size = U32(at + 2), inUse = U32(at + 6);
            if (type > 3 || inUse > size || !Has(at + 14, size))
                return Fail(QStringLiteral("bad block at %1").arg(at));
            m_blockTypes.insert(uint32_t(at), type);
            if (type == 1)
                ScanFolderBlock(uint32_t(at), inUse);
            else if (type == 2)
                ScanDataBlock(uint32_t(at), inUse);
            // For example, a block at 5120 with size 4096 puts the next block at 5120 + 14 + 4096
            // = 9230.
            at += 14 + uint64_t(size);
        }
    }

    // Space that a block claims but that holds nothing yet: a write that never happened after the claim
    // (at the end of a block: the claim was the last write).
    bool ZeroUpTo(uint64_t at, uint64_t end) const
    {
        // Outside crash mode the scans use this to accept zeros only as an all-zero tail of the
        // in-use bytes.
        for (uint64_t i = at; i < end; ++i)
            if (U8(i))
                return false;
        return true;
    }

    // After a crash, claimed space may hold nothing in the middle of a block too: records follow behind it.
    uint64_t SkipZeros(uint64_t at, uint64_t end) const
    {
        // Stops at the first non-zero byte, where the next record is expected.
        while (at < end && U8(at) == 0)
            ++at;
        return at;
    }

    // Folder blocks hold 29-byte folder headers ('F') and item records ('I') of 51 fixed bytes
    // plus the room count at +47; a room of 40 makes a 91-byte record. A marker too close to the
    // in-use end counts as unknown.
    void ScanFolderBlock(uint32_t block, uint32_t inUse)
    {
        uint64_t at = block + 14;
        const uint64_t end = at + inUse;
        while (at < end) {
            if (U8(at) == 'F' && at + 29 <= end) {
                m_folderHeaders.insert(uint32_t(at));
                // A folder header's +5 field must point back to its own block.
                if (U32(at + 5) != block)
                    Fail(QStringLiteral("folder header at %1 names another block").arg(at));
                at += 29;
            } else if (U8(at) == 'I' && at + 51 <= end) {
                const uint32_t room = 51 + U16(at + 47);
                if (at + room > end)
                    return Fail(QStringLiteral("record at %1 passes its block's in-use bytes").arg(at));
                // Keeps the owning block so CheckItem can compare the record's +7 field with it.
                m_records.insert(uint32_t(at), block);
                at += room;
            } else if (U8(at) == 0 && (m_afterCrash || ZeroUpTo(at, end))) {
                at = SkipZeros(at, end);
            } else {
                return Fail(QStringLiteral("unknown record in folder block at %1").arg(at));
            }
        }
    }

    // Data blocks hold sectors: an 18-byte header ('D', flag byte, capacity at +2, used at +6,
    // block at +10, next sector at +14) followed by capacity bytes.
    void ScanDataBlock(uint32_t block, uint32_t inUse)
    {
        uint64_t at = block + 14;
        const uint64_t end = at + inUse;
        while (at < end) {
            if (U8(at) == 0 && (m_afterCrash || ZeroUpTo(at, end))) {
                at = SkipZeros(at, end);
                continue;
            }
            if (U8(at) != 'D' || at + 18 > end)
                return Fail(QStringLiteral("no sector header at %1").arg(at));
            const uint32_t capacity = U32(at + 2), used = U32(at + 6);
            if (used > capacity || at + 18 + capacity > end)
                return Fail(QStringLiteral("bad sector at %1").arg(at));
            // A sector with flag bit 0 set skips the block back-reference check, but CheckBody
            // refuses such a sector in any chain.
            if (!(U8(at + 1) & 1) && U32(at + 10) != block)
                Fail(QStringLiteral("sector at %1 names another block").arg(at));
            m_sectors.insert(uint32_t(at));
            at += 18 + uint64_t(capacity);
        }
    }

    // Depth above 200 ends the walk, so a sub-folder loop is reported instead of recursing without
    // end.
    void CheckFolder(uint32_t header, uint32_t parent, int depth)
    {
        if (depth > 200 || !m_folderHeaders.contains(header))
            return Fail(QStringLiteral("no folder header at %1").arg(header));
        if (U32(header + 9) != parent)
            Fail(QStringLiteral("folder %1 names the wrong parent").arg(header));
        const uint32_t counter = U32(header + 25);
        uint32_t last = kNone;
        QSet<uint32_t> seen;
        // Records link through +23 starting at the header's +17; the seen set stops a cycle at its
        // first repeated record.
        for (uint32_t at = U32(header + 17); at != kNone; at = U32(at + 23)) {
            if (!m_records.contains(at) || seen.contains(at))
                return Fail(QStringLiteral("folder %1 lists no record or a cycle at %2").arg(header).arg(at));
            seen.insert(at);
            last = at;
            CheckItem(at, header, counter, depth);
        }
        // A crash between linking an entry and updating the header leaves the header one entry behind.
        if (U32(header + 21) != last && !(m_afterCrash && U32(header + 21) != kNone && seen.contains(U32(header + 21))))
            Fail(QStringLiteral("folder %1 records a wrong last entry").arg(header));
    }

    void CheckItem(uint32_t at, uint32_t folder, uint32_t counter, int depth)
    {
        const uint16_t flags = U16(at + 5);
        if (U32(at + 7) != m_records.value(at))
            Fail(QStringLiteral("record %1 names the wrong block").arg(at));
        if (U32(at + 11) != folder)
            Fail(QStringLiteral("record %1 names the wrong folder").arg(at));
        // +1 is the record's number, which may not exceed the folder's counter at +25 except after
        // a crash.
        if (U32(at + 1) > counter && !m_afterCrash)
            Fail(QStringLiteral("record %1 has a number above the folder's counter").arg(at));
        // The base size at +49 plus each optional length-prefixed field flagged by 0x20 and 0x40:
        // base 10 with fields of 6 and 4 gives 10 + 8 + 6 = 24, which must fit the room at +47.
        // The base must be even and non-zero.
        uint32_t dynamic = U16(at + 49);
        uint32_t fields = 51;
        if (flags & 0x20)
            dynamic += 2 + U16(at + fields), fields += 2;
        if (flags & 0x40)
            dynamic += 2 + U16(at + fields);
        if (dynamic > U16(at + 47) || (U16(at + 49) & 1) || U16(at + 49) == 0)
            Fail(QStringLiteral("record %1 has a dynamic part that does not fit").arg(at));
        if (flags & 0x1)
            return;
        // Flag 0x100 marks a folder record: +15 and +19 must both hold the sub-folder header,
        // which must name this folder as its parent.
        if (flags & 0x100) {
            if (U32(at + 15) != U32(at + 19))
                Fail(QStringLiteral("folder record %1 has two sub-folder addresses").arg(at));
            return CheckFolder(U32(at + 15), folder, depth + 1);
        }
        CheckBody(at, flags);
    }

    // Follows the chain from +15 through each sector's +14 and joins the used bytes: sectors using
    // 4096 and 1000 give a 5096-byte body. That size must match the length at +27, and the last
    // sector must match +19.
    void CheckBody(uint32_t item, uint16_t flags)
    {
        const uint32_t first = U32(item + 15), lastField = U32(item + 19), length = U32(item + 27);
        if (first == kNone) {
            if (lastField != kNone)
                Fail(QStringLiteral("record %1 has a last sector without a first").arg(item));
            return;
        }
        QByteArray body;
        uint32_t last = kNone;
        QSet<uint32_t> seen;
        for (uint32_t at = first; at != kNone; at = U32(at + 14)) {
            if (!m_sectors.contains(at) || seen.contains(at) || (U8(at + 1) & 1))
                return Fail(QStringLiteral("body of %1 reaches a bad sector at %2").arg(item).arg(at));
            seen.insert(at);
            const uint32_t capacity = U32(at + 2), used = U32(at + 6);
            if (U32(at + 14) != kNone && used != capacity)
                Fail(QStringLiteral("sector %1 is not full but has a next one").arg(at));
            body.append(m_bytes.mid(at + 18, used));
            last = at;
        }
        // A writer that stopped early leaves the record's view of its body behind the chain.
        if (m_afterCrash)
            return;
        if (last != lastField)
            Fail(QStringLiteral("record %1 names the wrong last sector").arg(item));
        // For a compressed record this is the stored size including chunk words, not the decoded
        // size.
        if (length != uint32_t(body.size()))
            Fail(QStringLiteral("record %1 records length %2 for a body of %3").arg(item).arg(length).arg(body.size()));
        QByteArray decoded;
        // Only whether the chunks decode is checked; the decoded bytes are compared with nothing.
        if ((flags & 0x8) && !DecodeCompressedBody(body, &decoded))
            Fail(QStringLiteral("compressed body of %1 does not decode").arg(item));
    }

    // Refers to the caller's buffer, which must outlive the Checker.
    const QByteArray& m_bytes;
    const bool m_afterCrash;
    QStringList m_problems;
    // Block address to block type, filled by ScanBlocks.
    QHash<uint32_t, uint8_t> m_blockTypes;
    QSet<uint32_t> m_folderHeaders;
    QHash<uint32_t, uint32_t> m_records;  // record address -> its block
    QSet<uint32_t> m_sectors;
};

// Bit 15 of the word means the data is stored as is. Otherwise a little-endian control word, read
// from its top bit, marks each following item as a literal byte (0) or a command (1), and a new
// control word is read after 16 items.
bool DecodeChunk(const uint8_t* data, uint32_t length, uint16_t word, QByteArray* out)
{
    QByteArray chunk;
    if (word & 0x8000) {
        chunk = QByteArray(reinterpret_cast<const char*>(data), length);
    } else {
        uint32_t i = 0;
        int bits = 0;
        uint16_t control = 0;
        while (i < length) {
            if (bits == 0) {
                if (i + 2 > length)
                    return false;
                control = uint16_t(data[i] | (data[i + 1] << 8));
                i += 2;
                bits = 16;
                continue;
            }
            const bool command = control & 0x8000;
            control = uint16_t(control << 1);
            --bits;
            if (!command) {
                chunk.append(char(data[i++]));
                continue;
            }
            // The first byte's high nibble selects the command. 0 repeats b1 low+3 times (2
            // bytes), and 1 repeats b2 low+16·b1+19 times (3 bytes). 2 copies b2+16 bytes, and 3
            // to 15 copy that many bytes, from low+16·b1+3 back; bytes 52 01 copy 5 bytes from 21
            // back.
            const uint32_t high = data[i] >> 4, low = data[i] & 15;
            const uint32_t size = (high == 1 || high == 2) ? 3 : 2;
            if (i + size > length)
                return false;
            const uint32_t b1 = data[i + 1], b2 = size == 3 ? data[i + 2] : 0;
            i += size;
            if (high == 0) {
                chunk.append(qsizetype(low + 3), char(b1));
            } else if (high == 1) {
                chunk.append(qsizetype(low + 16 * b1 + 19), char(b2));
            } else {
                const uint32_t count = high == 2 ? b2 + 16 : high;
                const qsizetype from = chunk.size() - qsizetype(low + 16 * b1 + 3);
                if (from < 0)
                    return false;
                // Copies byte by byte, so the copy may overlap what it appends: a distance of 3
                // with a count of 6 repeats the last 3 bytes twice.
                for (uint32_t k = 0; k < count; ++k)
                    chunk.append(chunk[from + k]);
            }
        }
    }
    // Bit 13 widens each byte to two: the byte then zero when bit 14 is set, zero then the byte
    // otherwise.
    if (word & 0x2000) {
        QByteArray wide;
        for (char byte : chunk)
            wide.append((word & 0x4000) ? byte : '\0').append((word & 0x4000) ? '\0' : byte);
        chunk = wide;
    }
    // The 4096-byte limit applies after widening.
    if (chunk.size() > 4096)
        return false;
    out->append(chunk);
    return true;
}

}  // namespace

// Each chunk is a 2-byte word whose low 13 bits give its data length (0 fails), followed by that
// data. Results are appended to decoded without clearing it, and an empty body succeeds.
bool DecodeCompressedBody(const QByteArray& body, QByteArray* decoded)
{
    const auto* data = reinterpret_cast<const uint8_t*>(body.constData());
    const uint32_t size = uint32_t(body.size());
    for (uint32_t at = 0; at < size;) {
        if (at + 2 > size)
            return false;
        const uint16_t word = uint16_t(data[at] | (data[at + 1] << 8));
        const uint32_t length = word & 0x1FFF;
        at += 2;
        if (length == 0 || at + length > size || !DecodeChunk(data + at, length, word, decoded))
            return false;
        at += length;
    }
    return true;
}

QStringList CheckStorageBytes(const QByteArray& bytes, bool afterCrash)
{
    return Checker(bytes, afterCrash).Run();
}

QStringList CheckStorageFile(const QString& path, bool afterCrash)
{
    QFile file(path);
    // A file that cannot be opened gives one problem and no checks.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read %1").arg(path)};
    return CheckStorageBytes(file.readAll(), afterCrash);
}
