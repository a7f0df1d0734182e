/*
 * Reads streams out of a compound file held in a QIODevice. Open checks the signature and then
 * reads the header, the sector table and the directory. It then checks the entry tree and loads
 * the small-block stream's chain and table, each step only when the one before succeeded. After
 * that, Children lists a storage's entries, FindRootStream finds a stream below the root, and
 * ReadStream copies a stream's bytes from regular sectors or, below the cutoff, from small blocks.
 * Every read goes through ReadAt, which is bounded by the size taken at Open.
 */
#include "qzcatalog/CfbReader.h"

#include "qzcatalog/InputLimits.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Ends a sector chain. Numbers above kLastRegularSector are special markers, not sectors.
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kLastRegularSector = 0xFFFFFFFAu;
constexpr uint32_t kHeaderDifatEntries = 109;
// The size of one directory entry: a 512-byte sector holds 4, a 4096-byte sector 32.
constexpr uint32_t kEntryBytes = 128;

uint32_t U32(const uint8_t* at) { return qFromLittleEndian<uint32_t>(at); }
uint16_t U16(const uint8_t* at) { return qFromLittleEndian<uint16_t>(at); }

// True for bytes a text file could start with.
bool IsPrintable(uint8_t byte)
{
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\r' || byte == '\n';
}

}  // namespace

bool CfbReader::ReadAt(uint64_t offset, void* data, uint64_t bytes) const
{
    // A link to a sector past the end of the file fails here as a read error.
    if (offset + bytes > m_fileSize || !m_file->seek(qint64(offset)))
        return false;
    return m_file->read(static_cast<char*>(data), qint64(bytes)) == qint64(bytes);
}

bool CfbReader::ReadSector(uint32_t sector, void* data) const
{
    // Sector n starts after a header block of one sector size. With 512-byte sectors, sector 0 is
    // at offset 512 and sector 3 at 2048.
    return ReadAt((uint64_t(sector) + 1) * m_sectorSize, data, m_sectorSize);
}

int CfbReader::Open(QIODevice* file)
{
    m_file = file;
    // Old entries and the root are dropped first, so a failed Open leaves no tree for Children or
    // ReadStream to walk.
    m_entries.clear();
    m_root = kNoEntry;
    if (!file || !file->isOpen())
        return kNoFile;
    m_fileSize = uint64_t(file->size());
    uint8_t first = 0;
    if (!ReadAt(0, &first, 1))
        return kReadError;
    // A printable first byte is reported without reading further, which sets text files apart from
    // other files that are not compound files.
    if (IsPrintable(first))
        return kPrintable;
    uint8_t header[512];
    if (first != kSignature[0] || !ReadAt(0, header, sizeof header) || std::memcmp(header, kSignature, 8) != 0)
        return kNotCompound;
    // A std::bad_alloc from any of the steps' vectors becomes kOutOfMemory.
    try {
        int status = ReadHeader(header);
        if (status == kRead)
            status = ReadFat(header);
        if (status == kRead)
            status = ReadDirectory();
        if (status == kRead)
            status = CheckTree();
        return status;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

int CfbReader::ReadHeader(const uint8_t* header)
{
    const uint16_t sectorShift = U16(header + 0x1E);
    const uint16_t miniShift = U16(header + 0x20);
    // Only shift 9 or 12 (512- or 4096-byte sectors) is accepted, with a small-block shift of 6
    // (64 bytes).
    if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6)
        return kNotCompound;
    m_sectorSize = 1u << sectorShift;
    m_miniSectorSize = 1u << miniShift;
    m_directoryStart = U32(header + 0x30);
    m_miniCutoff = U32(header + 0x38);
    m_miniFatStart = U32(header + 0x3C);
    return kRead;
}

int CfbReader::ReadFat(const uint8_t* header)
{
    // The numbers of the table's sectors: 109 in the header, the rest in a chain of extension sectors.
    const uint64_t fileSectors = m_fileSize / m_sectorSize;
    const uint32_t fatSectors = U32(header + 0x2C);
    // A table cannot have more sectors than the file does, and this also bounds the reserve below.
    if (fatSectors > fileSectors)
        return kReadError;
    std::vector<uint32_t> fatSectorNumbers;
    fatSectorNumbers.reserve(fatSectors);
    for (uint32_t i = 0; i < kHeaderDifatEntries && fatSectorNumbers.size() < fatSectors; ++i)
        fatSectorNumbers.push_back(U32(header + 0x4C + 4 * i));
    const uint32_t perSector = m_sectorSize / 4;
    std::vector<uint8_t> sector(m_sectorSize);
    uint32_t extension = U32(header + 0x44);
    for (uint64_t hops = 0; fatSectorNumbers.size() < fatSectors; ++hops) {
        // hops bounds a looping extension chain by the file's sector count.
        if (extension > kLastRegularSector || hops > fileSectors || !ReadSector(extension, sector.data()))
            return kReadError;
        // The last four bytes of each extension sector link to the next one, so a 512-byte sector
        // adds 127 numbers, not 128.
        for (uint32_t i = 0; i + 1 < perSector && fatSectorNumbers.size() < fatSectors; ++i)
            fatSectorNumbers.push_back(U32(sector.data() + 4 * i));
        extension = U32(sector.data() + m_sectorSize - 4);
    }
    // There is one entry per four bytes of each table sector: 128 per sector at 512 bytes, 1024 at
    // 4096.
    m_fat.assign(size_t(fatSectors) * perSector, 0);
    for (uint32_t i = 0; i < fatSectors; ++i) {
        if (!ReadSector(fatSectorNumbers[i], sector.data()))
            return kReadError;
        for (uint32_t j = 0; j < perSector; ++j)
            m_fat[size_t(i) * perSector + j] = U32(sector.data() + 4 * j);
    }
    return kRead;
}

int CfbReader::Chain(const std::vector<uint32_t>& table, uint32_t first, std::vector<uint32_t>& chain) const
{
    chain.clear();
    // Example: with table {1, kEndOfChain} and first 0, the chain is {0, 1}. With table {1, 0},
    // the third step finds the chain already as long as the table and fails. Only a first of
    // kEndOfChain gives an empty chain.
    for (uint32_t sector = first; sector != kEndOfChain; sector = table[sector]) {
        // A link outside the table, a special value or more links than the table has entries (a loop).
        if (sector >= table.size() || chain.size() >= table.size())
            return kReadError;
        chain.push_back(sector);
    }
    return kRead;
}

int CfbReader::ReadDirectory()
{
    std::vector<uint32_t> chain;
    if (Chain(m_fat, m_directoryStart, chain) != kRead)
        return kReadError;
    std::vector<uint8_t> sector(m_sectorSize);
    for (uint32_t number : chain) {
        if (!ReadSector(number, sector.data()))
            return kReadError;
        // Every slot is kept, used or not, so an entry's index in m_entries is the number that the
        // directory's links use.
        for (uint32_t at = 0; at < m_sectorSize; at += kEntryBytes) {
            const uint8_t* raw = sector.data() + at;
            Entry entry;
            // The name's length in bytes counts its terminator.
            const uint32_t nameUnits = std::min<uint32_t>(U16(raw + 0x40), 64) / 2;
            // Example: a length of 10 bytes gives 5 units, of which at most 4 characters are read.
            // Any length of 64 or more reads at most 31.
            for (uint32_t i = 0; i + 1 < nameUnits; ++i) {
                const char16_t unit = U16(raw + 2 * i);
                if (unit == 0)
                    break;
                entry.name.append(QChar(unit));
            }
            entry.type = raw[0x42];
            entry.left = U32(raw + 0x44);
            entry.right = U32(raw + 0x48);
            entry.child = U32(raw + 0x4C);
            entry.firstSector = U32(raw + 0x74);
            // Version 3 files (512-byte sectors) may leave garbage in the high half of the size.
            entry.size = m_sectorSize == 512 ? U32(raw + 0x78) : qFromLittleEndian<uint64_t>(raw + 0x78);
            // If several entries say kRoot, the last one read becomes the root.
            if (entry.type == kRoot)
                m_root = uint32_t(m_entries.size());
            m_entries.push_back(entry);
        }
    }
    return m_root == kNoEntry ? kNotCompound : kRead;
}

int CfbReader::CheckTree()
{
    // Levels from the root; every link must name an existing, used entry and no entry may be reached twice.
    const auto count = uint32_t(m_entries.size());
    std::vector<uint32_t> pending{m_root};
    // Only the root is given a level here. A link to an entry that already has a level of 0 or
    // more fails, whether it points at the root again or at any entry reached twice.
    m_entries[m_root].level = 0;
    while (!pending.empty()) {
        const uint32_t index = pending.back();
        pending.pop_back();
        const Entry& entry = m_entries[index];
        const int level = entry.level;
        for (uint32_t link : {entry.left, entry.right, entry.child}) {
            if (link == kNoEntry)
                continue;
            if (link >= count || m_entries[link].name.isEmpty() || m_entries[link].level >= 0)
                return kNotCompound;
            // A child goes one level deeper; left and right siblings keep their parent entry's
            // level.
            m_entries[link].level = link == entry.child ? level + 1 : level;
            pending.push_back(link);
        }
    }
    // The small streams live in the root entry's sectors, indexed by the small-block table.
    if (Chain(m_fat, m_entries[m_root].firstSector, m_miniStream) != kRead && m_entries[m_root].size != 0)
        return kReadError;
    std::vector<uint32_t> miniFatChain;
    if (Chain(m_fat, m_miniFatStart, miniFatChain) != kRead)
        return kReadError;
    m_miniFat.clear();
    std::vector<uint8_t> sector(m_sectorSize);
    // The small-block table is built from its sectors' words in chain order, 128 per 512-byte
    // sector.
    for (uint32_t number : miniFatChain) {
        if (!ReadSector(number, sector.data()))
            return kReadError;
        for (uint32_t j = 0; j < m_sectorSize / 4; ++j)
            m_miniFat.push_back(U32(sector.data() + 4 * j));
    }
    return kRead;
}

std::vector<uint32_t> CfbReader::Children(uint32_t storage) const
{
    // In-order walk of the sibling tree; CheckTree made sure that it has no loops.
    std::vector<uint32_t> children;
    // A storage that is out of range, or that CheckTree never reached, has no children.
    if (storage >= m_entries.size() || m_entries[storage].level < 0)
        return children;
    std::vector<uint32_t> stack;
    uint32_t at = m_entries[storage].child;
    while (at != kNoEntry || !stack.empty()) {
        while (at != kNoEntry) {
            stack.push_back(at);
            at = m_entries[at].left;
        }
        at = stack.back();
        stack.pop_back();
        children.push_back(at);
        at = m_entries[at].right;
    }
    return children;
}

uint32_t CfbReader::FindRootStream(const QString& name) const
{
    // Looks only one level below the root and compares names exactly, case included. The first
    // match in tree order wins.
    for (uint32_t child : Children(m_root))
        if (m_entries[child].type == kStream && m_entries[child].name == name)
            return child;
    return kNoEntry;
}

int CfbReader::ReadStream(uint32_t index, QByteArray& data) const
{
    data.clear();
    if (index >= m_entries.size())
        return kReadError;
    const Entry& entry = m_entries[index];
    // Streams larger than the configured limit are refused before anything is allocated.
    if (entry.size > qzInputLimits().compoundStreamBytes)
        return kReadError;
    try {
        // The root entry holds the small-block stream itself, so it is always read from regular
        // sectors.
        if (entry.size < m_miniCutoff && entry.type != kRoot)
            return ReadMini(entry, data);
        std::vector<uint32_t> chain;
        if (Chain(m_fat, entry.firstSector, chain) != kRead
            || uint64_t(chain.size()) * m_sectorSize < entry.size)
            return kReadError;
        data.resize(qsizetype(entry.size));
        uint64_t done = 0;
        for (size_t i = 0; done < entry.size; ++i) {
            const uint64_t part = std::min<uint64_t>(m_sectorSize, entry.size - done);
            if (!ReadAt((uint64_t(chain[i]) + 1) * m_sectorSize, data.data() + done, part))
                return kReadError;
            done += part;
        }
        return kRead;
    } catch (const std::bad_alloc&) {
        data.clear();
        return kOutOfMemory;
    }
}

int CfbReader::ReadMini(const Entry& entry, QByteArray& data) const
{
    std::vector<uint32_t> chain;
    if (Chain(m_miniFat, entry.firstSector, chain) != kRead
        || uint64_t(chain.size()) * m_miniSectorSize < entry.size)
        return kReadError;
    // Small blocks may be read only inside the part of the stream that both the root's chain and
    // its size cover.
    const uint64_t streamBytes = std::min(uint64_t(m_miniStream.size()) * m_sectorSize, m_entries[m_root].size);
    data.resize(qsizetype(entry.size));
    uint64_t done = 0;
    for (size_t i = 0; done < entry.size; ++i) {
        const uint64_t offset = uint64_t(chain[i]) * m_miniSectorSize;
        const uint64_t part = std::min<uint64_t>(m_miniSectorSize, entry.size - done);
        if (offset + part > streamBytes)
            return kReadError;
        // Example with 512-byte sectors: small block 9 lies at byte 576 of the stream. That is
        // byte 64 of the stream's second sector, so it is read at (m_miniStream[1] + 1) * 512 +
        // 64.
        const uint64_t fileOffset = (uint64_t(m_miniStream[offset / m_sectorSize]) + 1) * m_sectorSize
                                    + offset % m_sectorSize;
        if (!ReadAt(fileOffset, data.data() + done, part))
            return kReadError;
        done += part;
    }
    return kRead;
}
