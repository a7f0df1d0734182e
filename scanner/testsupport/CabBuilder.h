// Builds small cabinet files in memory for the CAB adaptor's tests: one folder, stored or MSZIP, names in
// code page 437 or UTF-8, and the flag that a next cabinet follows.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

struct CabTestEntry
{
    QByteArray name;
    QByteArray data;
    uint16_t attributes = 0x20;  // 0x80: the name is UTF-8
    uint16_t dosDate = 0x5A21;   // 2025-01-01
    uint16_t dosTime = 0x6000;   // 12:00:00
};

class CabBuilder
{
public:
    CabBuilder& Add(CabTestEntry entry);
    // MSZIP compression (each data block "CK" and a deflate stream), else stored.
    CabBuilder& Mszip();
    // The header says that the set goes on in the named cabinet.
    CabBuilder& NextCabinet(const QByteArray& name);
    QByteArray Build() const;

private:
    std::vector<CabTestEntry> m_entries;
    bool m_mszip = false;
    QByteArray m_next;
};
