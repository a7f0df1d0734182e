/*
 * Writes compound files. Build stores each stream as a chain of sectors and records the links in
 * an allocation table. Streams under 4096 bytes are packed into 64-byte blocks of a mini stream,
 * and that mini stream and its own table are stored as regular chains. The directory, the
 * allocation table (sized to cover itself and its DIFAT sectors) and the DIFAT sectors come next,
 * and the header is filled last. The offset queries read members that Build sets, so they only
 * make sense after Build. CPropertySetWriter separately turns property values into a one-section
 * property-set stream.
 */
#include "CompoundFileWriter.h"

#include <QtEndian>

#include <functional>

namespace scanner_test {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kEnd = 0xFFFFFFFEu;
constexpr uint32_t kFatSector = 0xFFFFFFFDu;
constexpr uint32_t kDifatSector = 0xFFFFFFFCu;
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kMiniBlock = 64;

void Put16(QByteArray& data, qsizetype at, uint16_t value) { qToLittleEndian(value, data.data() + at); }
void Put32(QByteArray& data, qsizetype at, uint32_t value) { qToLittleEndian(value, data.data() + at); }

// Rounds up: 600 bytes in 512-byte sectors need 2.
uint32_t Blocks(qsizetype bytes, uint32_t block) { return uint32_t((bytes + block - 1) / block); }

QByteArray Padded(QByteArray data, uint32_t block)
{
    // Pads with zeros to a whole number of blocks; empty data stays empty.
    data.append(QByteArray(Blocks(data.size(), block) * block - data.size(), '\0'));
    return data;
}

}  // namespace

qsizetype CCompoundFileWriter::FatEntryOffset(uint32_t sector) const
{
    const uint32_t perSector = m_sectorSize / 4;
    // Each table sector holds sectorSize/4 entries. With 512-byte sectors, the entry for sector
    // 200 is entry 72 of the second table sector.
    return SectorOffset(m_fatSectors.at(sector / perSector)) + 4 * (sector % perSector);
}

qsizetype CCompoundFileWriter::DirectoryEntryOffset(uint32_t entry) const
{
    // The directory is written in consecutive sectors.
    return SectorOffset(m_directoryStart) + 128 * entry;
}

QByteArray CCompoundFileWriter::Build()
{
    const uint32_t ss = m_sectorSize;
    QByteArray body;  // the sectors after the header
    std::vector<uint32_t> fat;
    // Sectors are numbered in the order they are appended, so a new chain starts at fat.size().
    // Each entry points to the next sector and the last holds kEnd. Empty data uses no sectors and
    // gets kEnd.
    auto addChain = [&](const QByteArray& data) -> uint32_t {
        if (data.isEmpty())
            return kEnd;
        const auto first = uint32_t(fat.size());
        const uint32_t count = Blocks(data.size(), ss);
        for (uint32_t i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? first + i + 1 : kEnd);
        body.append(Padded(data, ss));
        return first;
    };

    // Small streams go into the mini stream, each a chain of 64-byte blocks.
    QByteArray miniStream;
    std::vector<uint32_t> miniFat;
    std::vector<uint32_t> first(m_streams.size());
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const QByteArray& data = m_streams[i].data;
        // Streams of 4096 bytes or more take regular sectors; smaller ones go into the mini
        // stream.
        if (data.size() >= kMiniCutoff) {
            first[i] = addChain(data);
            continue;
        }
        const auto start = uint32_t(miniFat.size());
        const uint32_t count = Blocks(data.size(), kMiniBlock);
        for (uint32_t b = 0; b < count; ++b)
            miniFat.push_back(b + 1 < count ? start + b + 1 : kEnd);
        miniStream.append(Padded(data, kMiniBlock));
        // An empty small stream uses no blocks and gets kEnd as its start.
        first[i] = count ? start : kEnd;
    }
    // The mini stream is itself stored as a regular chain, and the root entry records its start
    // and size.
    const uint32_t miniStreamStart = addChain(miniStream);
    QByteArray miniFatBytes;
    for (uint32_t link : miniFat) {
        miniFatBytes.append(4, '\0');
        Put32(miniFatBytes, miniFatBytes.size() - 4, link);
    }
    // Unused mini-table entries are free.
    if (!miniFatBytes.isEmpty())
        miniFatBytes.append(QByteArray(Blocks(miniFatBytes.size(), ss) * ss - miniFatBytes.size(), '\xFF'));
    // The mini table is padded with 0xFF bytes so its unused entries read as kFree, then chained
    // like any other data.
    const uint32_t miniFatStart = addChain(miniFatBytes);

    // Directory: the root, then the streams as a balanced sibling tree.
    const auto entries = uint32_t(m_streams.size() + 1);
    // The directory is rounded up to whole sectors, with 128-byte entries, four per 512-byte
    // sector. All three link fields of every entry, including padding entries, start as kNoEntry.
    QByteArray directory(Blocks(entries * 128, ss) * ss, '\0');
    for (uint32_t e = 0; e < directory.size() / 128; ++e)
        for (int link : {0x44, 0x48, 0x4C})
            Put32(directory, e * 128 + link, kNoEntry);
    // Makes the middle of [low, high) the parent of the two halves, storing them as the links at
    // 0x44 and 0x48. An empty range gives kNoEntry. For example, entries 1 to 3 give 2, with
    // children 1 and 3.
    std::function<uint32_t(uint32_t, uint32_t)> tree = [&](uint32_t low, uint32_t high) -> uint32_t {
        if (low >= high)
            return kNoEntry;
        const uint32_t middle = (low + high) / 2;
        Put32(directory, middle * 128 + 0x44, tree(low, middle));
        Put32(directory, middle * 128 + 0x48, tree(middle + 1, high));
        return middle;
    };
    // The name is written as UTF-16 code units. The length field counts bytes including a
    // terminating zero, so "Root Entry" gives 22.
    auto writeEntry = [&](uint32_t e, const QString& name, uint8_t type, uint32_t start, uint32_t size) {
        const qsizetype at = e * 128;
        for (qsizetype i = 0; i < name.size(); ++i)
            Put16(directory, at + 2 * i, name[i].unicode());
        Put16(directory, at + 0x40, uint16_t(2 * name.size() + 2));
        directory[at + 0x42] = char(type);
        Put32(directory, at + 0x74, start);
        Put32(directory, at + 0x78, size);
    };
    // The root entry, type 5, holds the mini stream's start sector and size.
    writeEntry(0, QStringLiteral("Root Entry"), 5, miniStreamStart, uint32_t(miniStream.size()));
    for (size_t i = 0; i < m_streams.size(); ++i) {
        writeEntry(uint32_t(i + 1), m_streams[i].name, 2, first[i], uint32_t(m_streams[i].data.size()));
        m_firstSector[m_streams[i].name] = first[i];
    }
    // The root's child link at 0x4C points to the top of the stream tree.
    Put32(directory, 0x4C, tree(1, entries));
    m_directoryStart = addChain(directory);

    // The allocation table covers itself and its extension (DIFAT) sectors.
    const uint32_t perSector = ss / 4;
    uint32_t fatCount = 0;
    uint32_t difatCount = 0;
    // Sectors holding the table and DIFAT need table entries themselves, so the counts are
    // recomputed until they stop changing. For example, 100 data sectors at 512 bytes need 1 table
    // sector, and 101 entries still fit in it. DIFAT sectors appear only beyond 109 table sectors.
    // Each holds perSector - 1 table sector numbers and a link to the next DIFAT sector.
    for (;;) {
        const uint32_t total = uint32_t(fat.size()) + fatCount + difatCount;
        const uint32_t neededFat = Blocks(total * 4, ss);
        const uint32_t neededDifat = neededFat > 109 ? Blocks(neededFat - 109, perSector - 1) : 0;
        if (neededFat == fatCount && neededDifat == difatCount)
            break;
        fatCount = neededFat;
        difatCount = neededDifat;
    }
    const auto fatStart = uint32_t(fat.size());
    m_fatSectors.clear();
    for (uint32_t i = 0; i < fatCount; ++i) {
        m_fatSectors.push_back(fatStart + i);
        fat.push_back(kFatSector);
    }
    const auto difatStart = uint32_t(fat.size());
    for (uint32_t i = 0; i < difatCount; ++i)
        fat.push_back(kDifatSector);
    // The table is filled out to whole sectors with kFree.
    fat.resize(size_t(fatCount) * perSector, kFree);
    QByteArray fatBytes(qsizetype(fat.size()) * 4, '\0');
    for (size_t i = 0; i < fat.size(); ++i)
        Put32(fatBytes, qsizetype(i) * 4, fat[i]);
    // The table sectors are appended right after all the chains, at the positions recorded in
    // m_fatSectors, followed by the DIFAT sectors.
    body.append(fatBytes);
    QByteArray difat(qsizetype(difatCount) * ss, '\0');
    for (uint32_t d = 0; d < difatCount; ++d) {
        for (uint32_t j = 0; j + 1 < perSector; ++j) {
            const uint32_t index = 109 + d * (perSector - 1) + j;
            // DIFAT sector d lists table sectors from 109 + d*(perSector - 1) onward, with kFree
            // past the last one. Its final slot links to the next DIFAT sector or holds kEnd.
            Put32(difat, d * ss + 4 * j, index < fatCount ? m_fatSectors[index] : kFree);
        }
        Put32(difat, d * ss + ss - 4, d + 1 < difatCount ? difatStart + d + 1 : kEnd);
    }
    body.append(difat);

    // The header takes one full sector, which is why SectorOffset adds one to a sector number.
    QByteArray header(qsizetype(ss), '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    Put16(header, 0x18, 0x3E);
    Put16(header, 0x1A, ss == 512 ? 3 : 4);
    Put16(header, 0x1C, 0xFFFE);
    Put16(header, 0x1E, ss == 512 ? 9 : 12);
    Put16(header, 0x20, 6);
    Put32(header, 0x2C, fatCount);
    Put32(header, 0x30, m_directoryStart);
    Put32(header, 0x38, kMiniCutoff);
    Put32(header, 0x3C, miniFatStart);
    // The number of sectors in the mini table.
    Put32(header, 0x40, uint32_t(miniFatBytes.size() / ss));
    Put32(header, 0x44, difatCount ? difatStart : kEnd);
    Put32(header, 0x48, difatCount);
    // The first 109 table sector numbers live in the header itself; unused slots are kFree.
    for (uint32_t i = 0; i < 109; ++i)
        Put32(header, 0x4C + 4 * i, i < fatCount ? m_fatSectors[i] : kFree);
    return header + body;
}

void CPropertySetWriter::Add(uint32_t id, uint32_t type, const QByteArray& value)
{
    QByteArray bytes(4, '\0');
    Put32(bytes, 0, type);
    // A type 30 value gets a 32-bit byte count in front. For AddText that count includes the added
    // terminating NUL.
    if (type == 30) {
        bytes.append(4, '\0');
        Put32(bytes, 4, uint32_t(value.size()));
    }
    bytes.append(value);
    // Each value is padded to a multiple of 4 bytes, so the next property starts aligned.
    m_properties.emplace_back(id, Padded(bytes, 4));
}

void CPropertySetWriter::AddInt(uint32_t id, int32_t value)
{
    QByteArray bytes(4, '\0');
    Put32(bytes, 0, uint32_t(value));
    Add(id, 3, bytes);
}

void CPropertySetWriter::AddFileTime(uint32_t id, uint64_t value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    Add(id, 64, bytes);
}

void CPropertySetWriter::AddCodePage(uint16_t codePage)
{
    QByteArray bytes(4, '\0');
    Put16(bytes, 0, codePage);
    Add(1, 2, bytes);
}

QByteArray CPropertySetWriter::Build() const
{
    // A 48-byte stream header naming one section at offset 48; its other bytes stay zero apart
    // from the fields set here.
    QByteArray stream(48, '\0');
    Put16(stream, 0, 0xFFFE);
    Put32(stream, 24, 1);
    Put32(stream, 44, 48);
    const auto count = uint32_t(m_properties.size());
    QByteArray section(8 + 8 * count, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        Put32(section, 8 + 8 * i, m_properties[i].first);
        // Each property's offset is relative to the section start and equals the section size
        // before its value is appended. With two properties, the first value lands at 24, that is
        // 8 + 8*2.
        Put32(section, 12 + 8 * i, uint32_t(section.size()));
        section.append(m_properties[i].second);
    }
    // The section size is written last, once all values have been appended.
    Put32(section, 0, uint32_t(section.size()));
    Put32(section, 4, count);
    return stream + section;
}

}  // namespace scanner_test
