// The compound-document (OLE structured storage) reader shared by the Excel, Word and summary-property
// readers: the allocation tables and the directory are held in memory, stream data is read from the file on
// demand, one stream at a time.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <vector>

class CfbReader {
public:
    // Statuses of Open and ReadStream.
    static constexpr int kRead = 0;
    static constexpr int kNoFile = 4;
    static constexpr int kReadError = 5;       // also chains that loop or leave the table or the file
    static constexpr int kPrintable = 8;       // the first byte is printable: a text file
    static constexpr int kNotCompound = 9;     // no signature, or a bad directory
    static constexpr int kOutOfMemory = 10;

    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
    enum EntryType : uint8_t { kEmpty = 0, kStorage = 1, kStream = 2, kRoot = 5 };

    struct Entry {
        QString name;
        uint8_t type = kEmpty;
        uint32_t left = kNoEntry;
        uint32_t right = kNoEntry;
        uint32_t child = kNoEntry;
        uint32_t firstSector = 0;
        uint64_t size = 0;
        int level = -1;  // depth below the root, -1 when the tree does not reach the entry
    };

    // Reads the header, the tables and the directory of the open, random-access file (kept, not owned).
    int Open(QIODevice* file);

    const std::vector<Entry>& Entries() const { return m_entries; }
    uint32_t Root() const { return m_root; }
    // The entries directly below a storage, in the order of the sibling tree.
    std::vector<uint32_t> Children(uint32_t storage) const;
    // The first stream directly below the root with exactly that name; kNoEntry when there is none.
    uint32_t FindRootStream(const QString& name) const;
    // The whole stream; kReadError when it is larger than the compound-stream limit or cannot be read.
    int ReadStream(uint32_t entry, QByteArray& data) const;

private:
    int ReadHeader(const uint8_t* header);
    int ReadFat(const uint8_t* header);
    int ReadDirectory();
    int CheckTree();
    // The sector chain from first, as sector numbers; kReadError when it loops or leaves the table.
    int Chain(const std::vector<uint32_t>& table, uint32_t first, std::vector<uint32_t>& chain) const;
    bool ReadAt(uint64_t offset, void* data, uint64_t bytes) const;
    bool ReadSector(uint32_t sector, void* data) const;
    int ReadMini(const Entry& entry, QByteArray& data) const;

    QIODevice* m_file = nullptr;
    uint64_t m_fileSize = 0;
    uint32_t m_sectorSize = 512;
    uint32_t m_miniSectorSize = 64;
    uint32_t m_miniCutoff = 4096;
    uint32_t m_directoryStart = 0;
    uint32_t m_miniFatStart = 0;
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_miniFat;
    std::vector<uint32_t> m_miniStream;  // the root entry's sectors, which hold the small streams
    std::vector<Entry> m_entries;
    uint32_t m_root = kNoEntry;
};
