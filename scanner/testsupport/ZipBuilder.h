// Builds small ZIP archives in memory for the reader's tests: stored, deflated and encrypted entries, any
// method number with raw data, names in any encoding, bytes before the first entry.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

struct ZipTestEntry
{
    QByteArray name;
    QByteArray data;                 // the uncompressed bytes
    uint16_t method = 8;             // 0 stored, 8 deflated; any other number stores data as it is
    QByteArray password;             // traditional encryption when not empty
    bool dataDescriptor = false;     // general purpose bit 3 (the check byte then comes from the time)
    bool utf8Name = false;           // general purpose bit 11
    uint32_t externalAttributes = 0;
    uint8_t hostSystem = 0;
    uint8_t versionNeeded = 20;
    uint16_t dosTime = 0x6000;       // 12:00:00
    uint16_t dosDate = 0x5A21;       // 2025-01-01
};

class ZipBuilder
{
public:
    ZipBuilder& Add(ZipTestEntry entry);
    // Bytes placed before the first entry.
    ZipBuilder& Prefix(QByteArray bytes);
    // Sizes, offsets and counts in ZIP64 records only (the 32-bit fields hold every bit set).
    ZipBuilder& Zip64();
    QByteArray Build() const;

    // Raw deflate of data.
    static QByteArray Deflate(const QByteArray& data);

private:
    std::vector<ZipTestEntry> m_entries;
    QByteArray m_prefix;
    bool m_zip64 = false;
};

// Writes bytes to path; true when written whole.
bool WriteTestFile(const QString& path, const QByteArray& bytes);
