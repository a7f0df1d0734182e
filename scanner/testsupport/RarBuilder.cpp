/*
 * Lays out a RAR 4 archive: the marker, a main header block, a file header block for each entry
 * followed by its data as given, and an end block. Block takes each header's 16-bit check from
 * zlib's CRC-32 of everything after the check, so it runs only once all fields are in place. Add
 * and EncryptHeaders only record settings; Build writes everything at once and may be called
 * again.
 */
#include "RarBuilder.h"

#include "LittleEndianBytes.h"

#include <zlib.h>

namespace {

using scanner_test::Put16;
using scanner_test::Put32;

constexpr uint8_t kMainHeader = 0x73;
constexpr uint8_t kFileHeader = 0x74;
constexpr uint8_t kEndHeader = 0x7B;
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kFilePassword = 0x0004;
constexpr uint16_t kFileDirectory = 0x00E0;
constexpr uint16_t kMainPassword = 0x0080;
constexpr uint16_t kEndFlags = 0x4000;
constexpr uint8_t kHostWindows = 2;
constexpr uint8_t kVersion = 29;
constexpr uint8_t kStored = 0x30;

uint32_t Crc32(const QByteArray& bytes)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// A block: CRC16 (the low half of the CRC-32 of what follows it), type, flags, size, then the fields.
QByteArray Block(uint8_t type, uint16_t flags, const QByteArray& fields)
{
    QByteArray body;
    body.append(char(type));
    Put16(body, flags);
    // The size counts the 7 bytes of check, type, flags and size plus the fields; a file header
    // with a 5-byte name is 25 + 5 + 7 = 37.
    Put16(body, uint16_t(7 + fields.size()));
    body.append(fields);
    QByteArray block;
    // Only the low 16 bits of the CRC-32 are kept, and the check is placed before the body it
    // covers.
    Put16(block, uint16_t(Crc32(body) & 0xFFFF));
    return block + body;
}

} // namespace

RarBuilder& RarBuilder::Add(RarTestEntry entry)
{
    m_entries.push_back(std::move(entry));
    return *this;
}

RarBuilder& RarBuilder::EncryptHeaders()
{
    m_encryptedHeaders = true;
    return *this;
}

QByteArray RarBuilder::Build() const
{
    QByteArray out("Rar!\x1A\x07\x00", 7);
    QByteArray mainFields;
    Put16(mainFields, 0);
    Put32(mainFields, 0);
    out += Block(kMainHeader, m_encryptedHeaders ? kMainPassword : 0, mainFields);
    for (const RarTestEntry& entry : m_entries) {
        uint16_t flags = kLongBlock;
        if (entry.encrypted)
            flags |= kFilePassword;
        if (entry.folder)
            flags |= kFileDirectory;
        QByteArray fields;
        // Both sizes are the data's length, since the data follows unchanged.
        Put32(fields, uint32_t(entry.data.size()));  // packed
        Put32(fields, uint32_t(entry.data.size()));  // unpacked
        fields.append(char(kHostWindows));
        Put32(fields, Crc32(entry.data));
        Put32(fields, entry.dosTime);
        fields.append(char(kVersion));
        fields.append(char(kStored));
        // The name's length is written before the attributes, and the name itself comes last.
        Put16(fields, uint16_t(entry.name.size()));
        Put32(fields, entry.folder ? 0x10 : entry.attributes);
        fields.append(entry.name);
        out += Block(kFileHeader, flags, fields);
        out += entry.data;
    }
    // The end block has no fields, so its size field is 7.
    out += Block(kEndHeader, kEndFlags, QByteArray());
    return out;
}
