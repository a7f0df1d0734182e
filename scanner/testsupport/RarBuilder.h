// Builds small RAR 4 archives in memory for the RAR adaptor's tests: stored entries, folders, entries marked
// encrypted and archives whose headers are marked encrypted (libarchive cannot write RAR).
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

struct RarTestEntry
{
    QByteArray name;        // "\" or "/" separated, ASCII
    QByteArray data;        // stored as it is
    bool folder = false;
    bool encrypted = false;  // the entry's password flag (its data is stored as given)
    uint32_t attributes = 0x20;
    uint32_t dosTime = 0x5A216000;  // 2025-01-01 12:00:00, date in the high half
};

class RarBuilder
{
public:
    RarBuilder& Add(RarTestEntry entry);
    // The main header's flag that the file headers are encrypted.
    RarBuilder& EncryptHeaders();
    QByteArray Build() const;

private:
    std::vector<RarTestEntry> m_entries;
    bool m_encryptedHeaders = false;
};
