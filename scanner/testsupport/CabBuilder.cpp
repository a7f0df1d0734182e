/*
 * Assembles a one-folder cabinet. Build writes the file records with their offsets into the joined
 * content, then splits that content into 32768-byte data blocks, deflated behind "CK" when Mszip
 * was chosen. It then writes a header whose offsets come from those sizes. Add, Mszip and
 * NextCabinet only record settings and return the builder for chaining, so their order before
 * Build does not matter.
 */
#include "CabBuilder.h"

#include "ZipBuilder.h"

#include "LittleEndianBytes.h"

namespace {

using scanner_test::Put16;
using scanner_test::Put32;

constexpr int kHeaderBytes = 36;
constexpr int kFolderBytes = 8;
constexpr int kBlockBytes = 32768;
constexpr uint16_t kNextCabinetFlag = 0x0002;

} // namespace

CabBuilder& CabBuilder::Add(CabTestEntry entry)
{
    m_entries.push_back(std::move(entry));
    return *this;
}

CabBuilder& CabBuilder::Mszip()
{
    m_mszip = true;
    return *this;
}

CabBuilder& CabBuilder::NextCabinet(const QByteArray& name)
{
    m_next = name;
    return *this;
}

QByteArray CabBuilder::Build() const
{
    QByteArray setNames;
    // With a next cabinet, its name and a second name, each NUL-terminated, sit between the fixed
    // header and the folder record.
    if (!m_next.isEmpty())
        setNames = m_next + '\0' + "Disk 2" + '\0';
    QByteArray files;
    QByteArray content;
    for (const CabTestEntry& entry : m_entries) {
        Put32(files, uint32_t(entry.data.size()));
        // Each file's offset is where it starts in the joined uncompressed content. For example,
        // files of 10 and 5 bytes start at 0 and 10.
        Put32(files, uint32_t(content.size()));
        Put16(files, 0);  // folder 0
        Put16(files, entry.dosDate);
        Put16(files, entry.dosTime);
        Put16(files, entry.attributes);
        files.append(entry.name).append('\0');
        content += entry.data;
    }
    QByteArray blocks;
    int blockCount = 0;
    // The `blockCount == 0` test writes one empty block when there is no content, so the folder
    // always has at least one block.
    for (qsizetype at = 0; at < content.size() || blockCount == 0; at += kBlockBytes) {
        const QByteArray plain = content.mid(at, kBlockBytes);
        const QByteArray packed = m_mszip ? QByteArray("CK") + ZipBuilder::Deflate(plain) : plain;
        Put32(blocks, 0);  // no checksum
        Put16(blocks, uint16_t(packed.size()));
        Put16(blocks, uint16_t(plain.size()));
        blocks += packed;
        ++blockCount;
    }
    // File records follow the 36-byte header, the set names and the 8-byte folder record. Without
    // a next cabinet they start at 44.
    const uint32_t filesAt = uint32_t(kHeaderBytes + setNames.size() + kFolderBytes);
    const uint32_t blocksAt = filesAt + uint32_t(files.size());
    QByteArray out("MSCF");
    Put32(out, 0);
    // The total cabinet size: the blocks end the file.
    Put32(out, blocksAt + uint32_t(blocks.size()));
    Put32(out, 0);
    Put32(out, filesAt);
    Put32(out, 0);
    out.append(char(3)).append(char(1));
    Put16(out, 1);  // folders
    Put16(out, uint16_t(m_entries.size()));
    Put16(out, m_next.isEmpty() ? 0 : kNextCabinetFlag);
    Put16(out, 0x1234);  // set id
    Put16(out, 0);       // cabinet number
    out += setNames;
    // The folder record: offset of the first data block, block count, and 1 for MSZIP or 0 for
    // stored.
    Put32(out, blocksAt);
    Put16(out, uint16_t(blockCount));
    Put16(out, m_mszip ? 1 : 0);
    return out + files + blocks;
}
