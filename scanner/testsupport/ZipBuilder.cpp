/*
 * Builds ZIP archives in memory for tests. Build walks the entries once, writing each local header
 * and its data while it gathers the central directory, then appends the directory, the ZIP64 end
 * record and locator when asked for, and the end record. Entries may be deflated, stored or
 * encrypted, and a prefix may sit in front of the archive. The Cipher keeps the traditional
 * encryption's three keys, which every byte it encrypts advances.
 */
#include "ZipBuilder.h"

#include "LittleEndianBytes.h"

#include <QFile>

#include <zlib.h>

#include <array>

namespace {

using scanner_test::Put16;
using scanner_test::Put32;
using scanner_test::Put64;

// Written into 32-bit sizes and offsets in ZIP64 mode, where the real values go into the 64-bit
// fields.
constexpr uint32_t kAllBits = 0xFFFFFFFFu;

// The traditional encryption state. The constructor feeds it the password, and each encrypted byte
// then advances the keys with its plain value, so one fresh Cipher must encrypt exactly one entry
// from its first byte.
class Cipher
{
public:
    explicit Cipher(const QByteArray& password)
    {
        for (const char c : password)
            Update(uint8_t(c));
    }
    QByteArray Encrypt(const QByteArray& plain)
    {
        QByteArray out = plain;
        for (char& c : out) {
            const uint32_t temp = (m_keys[2] | 2) & 0xFFFF;
            const uint8_t p = uint8_t(c);
            c = char(p ^ uint8_t((temp * (temp ^ 1)) >> 8));
            Update(p);
        }
        return out;
    }

private:
    // One step of CRC-32 using zlib's table.
    static uint32_t Crc(uint32_t value, uint8_t byte) { return get_crc_table()[(value ^ byte) & 0xFF] ^ (value >> 8); }
    void Update(uint8_t byte)
    {
        m_keys[0] = Crc(m_keys[0], byte);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
        m_keys[2] = Crc(m_keys[2], uint8_t(m_keys[1] >> 24));
    }
    std::array<uint32_t, 3> m_keys{0x12345678u, 0x23456789u, 0x34567890u};
};

uint16_t Flags(const ZipTestEntry& e)
{
    // Bit 0 encrypted, bit 3 data descriptor, bit 11 UTF-8 name: a password with a UTF-8 name
    // gives 0x0801.
    return uint16_t((e.password.isEmpty() ? 0 : 0x0001) | (e.dataDescriptor ? 0x0008 : 0) | (e.utf8Name ? 0x0800 : 0));
}

// The fields local and central headers share: version needed, flags, method, time, date, CRC.
void PutEntryFields(QByteArray& out, const ZipTestEntry& e, uint32_t crc)
{
    Put16(out, e.versionNeeded);
    Put16(out, Flags(e));
    Put16(out, e.method);
    Put16(out, e.dosTime);
    Put16(out, e.dosDate);
    Put32(out, crc);
}

} // namespace

ZipBuilder& ZipBuilder::Add(ZipTestEntry entry)
{
    m_entries.push_back(std::move(entry));
    return *this;
}

ZipBuilder& ZipBuilder::Prefix(QByteArray bytes)
{
    m_prefix = std::move(bytes);
    return *this;
}

ZipBuilder& ZipBuilder::Zip64()
{
    m_zip64 = true;
    return *this;
}

// Negative window bits give raw deflate with no zlib header or trailer. The buffer is sized by
// deflateBound so that one Z_FINISH call can write everything, and it is then cut to total_out.
QByteArray ZipBuilder::Deflate(const QByteArray& data)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray ZipBuilder::Build() const
{
    QByteArray out = m_prefix;
    QByteArray directory;
    for (const ZipTestEntry& e : m_entries) {
        // The CRC covers the uncompressed bytes whatever the method and encryption.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        QByteArray packed = e.method == 8 ? Deflate(e.data) : e.data;
        if (!e.password.isEmpty()) {
            // The 12-byte encryption header is encrypted together with the data, so the stored
            // size grows by 12. Its last byte is the check byte: with the default dosTime 0x6000
            // and a data descriptor it is 0x60.
            QByteArray header(12, '\x5A');
            header[11] = char(e.dataDescriptor ? uint8_t(e.dosTime >> 8) : uint8_t(crc >> 24));
            packed = Cipher(e.password).Encrypt(header + packed);
        }
        // Offsets count from the end of the prefix, so with a 100-byte prefix the first entry's
        // offset is 0.
        const uint32_t offset = uint32_t(out.size() - m_prefix.size());
        out += "PK\3\4";
        PutEntryFields(out, e, crc);
        // The local header always holds the real 32-bit sizes and no extra field, even in ZIP64
        // mode.
        Put32(out, uint32_t(packed.size()));
        Put32(out, uint32_t(e.data.size()));
        Put16(out, uint16_t(e.name.size()));
        Put16(out, 0);
        out += e.name;
        out += packed;

        directory += "PK\1\2";
        // Host system in the high byte, 20 in the low: hostSystem 3 gives 0x0314.
        Put16(directory, uint16_t(e.hostSystem << 8 | 20));
        PutEntryFields(directory, e, crc);
        Put32(directory, m_zip64 ? kAllBits : uint32_t(packed.size()));
        Put32(directory, m_zip64 ? kAllBits : uint32_t(e.data.size()));
        Put16(directory, uint16_t(e.name.size()));
        // 28 = 4 bytes of extra header + 24 bytes for the three 64-bit values written below.
        Put16(directory, m_zip64 ? 28 : 0);  // extra field
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, e.externalAttributes);
        Put32(directory, m_zip64 ? kAllBits : offset);
        directory += e.name;
        if (m_zip64) {
            // ZIP64 extra field id 1, holding uncompressed size, compressed size and offset in
            // that order.
            Put16(directory, 0x0001);
            Put16(directory, 24);
            Put64(directory, uint64_t(e.data.size()));
            Put64(directory, uint64_t(packed.size()));
            Put64(directory, offset);
        }
    }
    const uint32_t directoryOffset = uint32_t(out.size() - m_prefix.size());
    out += directory;
    if (m_zip64) {
        // The locator that follows points back to this ZIP64 end record.
        const uint64_t recordOffset = uint64_t(out.size() - m_prefix.size());
        out += "PK\6\6";
        Put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, m_entries.size());
        Put64(out, m_entries.size());
        Put64(out, uint64_t(directory.size()));
        Put64(out, directoryOffset);
        out += "PK\6\7";
        Put32(out, 0);
        Put64(out, recordOffset);
        Put32(out, 1);
    }
    // 0xFFFF and all-bits-set values send a reader on to the ZIP64 records.
    const uint16_t count = m_zip64 ? 0xFFFF : uint16_t(m_entries.size());
    out += "PK\5\6";
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, count);
    Put16(out, count);
    Put32(out, m_zip64 ? kAllBits : uint32_t(directory.size()));
    Put32(out, m_zip64 ? kAllBits : directoryOffset);
    Put16(out, 0);
    return out;
}

bool WriteTestFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncates any existing file; true only if opening succeeds and every byte is written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
