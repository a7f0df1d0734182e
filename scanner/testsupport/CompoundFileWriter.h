// Builds compound documents byte by byte: streams below the root, small ones in the mini stream, large ones
// in regular sectors, with the allocation table extended by DIFAT sectors when it needs more than 109 sectors.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace scanner_test {

class CCompoundFileWriter {
public:
    explicit CCompoundFileWriter(uint32_t sectorSize = 512) : m_sectorSize(sectorSize) {}

    void AddStream(const QString& name, const QByteArray& data) { m_streams.push_back({name, data}); }
    QByteArray Build();

    // Where Build put things, for tests that damage the file afterwards.
    uint32_t FirstSector(const QString& name) const { return m_firstSector.at(name); }
    // The file offset of the allocation-table entry of a regular sector.
    qsizetype FatEntryOffset(uint32_t sector) const;
    qsizetype DirectoryEntryOffset(uint32_t entry) const;
    qsizetype SectorOffset(uint32_t sector) const { return qsizetype(sector + 1) * m_sectorSize; }
    uint32_t FatSectorCount() const { return uint32_t(m_fatSectors.size()); }

private:
    struct Stream {
        QString name;
        QByteArray data;
    };

    uint32_t m_sectorSize;
    std::vector<Stream> m_streams;
    std::map<QString, uint32_t> m_firstSector;
    std::vector<uint32_t> m_fatSectors;
    uint32_t m_directoryStart = 0;
};

// A property-set stream with one section: integers (type 3), FILETIMEs (64), 8-bit texts (30) and the
// code page (id 1, type 2).
class CPropertySetWriter {
public:
    void AddText(uint32_t id, const QByteArray& text) { Add(id, 30, text + QByteArray(1, '\0')); }
    void AddInt(uint32_t id, int32_t value);
    void AddFileTime(uint32_t id, uint64_t value);
    void AddCodePage(uint16_t codePage);
    QByteArray Build() const;

private:
    void Add(uint32_t id, uint32_t type, const QByteArray& value);
    std::vector<std::pair<uint32_t, QByteArray>> m_properties;  // id, type and value bytes
};

}  // namespace scanner_test
