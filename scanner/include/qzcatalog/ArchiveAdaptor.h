// What the three archive parsers (ZIP, RAR, CAB) share: the folder tree listed element by element, the
// extension given to temporary files that hold entries, and the queue of entries extracted ahead of the walk.
#pragma once

#include "qzcatalog/ArchiveTree.h"
#include "qzshared/QzTypes.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <utility>

// One element of an archive folder's listing.
struct ArchiveEntryInfo
{
    bool folder = false;
    // A folder's own name, or a file's whole path inside the archive as stored.
    QString name;
    uint32_t attributes = 0;     // 0 for a folder without an entry of its own
    FILETIME modified = 0;       // UTC
    uint32_t size = 0;
    uint32_t packedSize = 0;
    // The archive folder this element belongs to.
    int cursor = CArchiveTree::kRoot;
};

// What an archive records of one entry.
struct ArchiveEntryFields
{
    QString path;
    uint32_t attributes = 0;
    FILETIME modified = 0;  // UTC
    uint32_t size = 0;
    uint32_t packedSize = 0;
};

// Windows attribute of folders.
constexpr uint32_t kArchiveFolderAttribute = 0x10;

class CArchiveAdaptor
{
public:
    virtual ~CArchiveAdaptor();
    CArchiveAdaptor(const CArchiveAdaptor&) = delete;
    CArchiveAdaptor& operator=(const CArchiveAdaptor&) = delete;

    // Lists the folder returned last (the root at first) from its start; QZ_E_FAIL when it is empty.
    int32_t FindFirst(ArchiveEntryInfo* info);
    // The next element of the folder in info->cursor; QZ_E_FAIL when there is none.
    int32_t FindNext(ArchiveEntryInfo* info);

    // Extracts the entry returned last. A ZIP archive writes the target file; RAR and CAB archives write a
    // temporary file of their own and put its name into *extracted (the caller then owns that file).
    // 0; QZ_E_PASSWORD; QZ_E_FILE_ENCRYPTED for an entry that cannot be extracted; QZ_E_FAIL for other failures,
    // for no entry and for folders.
    virtual int32_t ExtractEntry(const QString& target, QString* extracted) = 0;

protected:
    CArchiveAdaptor() = default;
    virtual ArchiveEntryFields Entry(int index) const = 0;
    // The entry returned last when it is a file, else -1.
    int CurrentFileEntry() const;

    CArchiveTree m_tree;

private:
    int32_t Fill(const std::optional<CArchiveTree::Element>& element, int cursor, ArchiveEntryInfo* info) const;
};

// The extension (with its dot) of a temporary file that holds an entry: that of the last component of the
// entry's name when it has 1 to 16 letters, digits, "_" or "-"; else none. Nothing else of the name reaches
// the file system.
QString ArchiveEntryExtension(const QString& entryName);
// The same for an extension without its dot: the extension with a dot in front when it is such a word, else none.
QString TempFileExtension(const QString& extension);

// Deletes a temporary file that a parser made.
void DeleteTemporaryFile(const QString& file);

// Entries extracted ahead of the walk, oldest first, each in a temporary file of its own. Files still queued
// are deleted when they are dropped and when the queue ends.
class CExtractionQueue
{
public:
    CExtractionQueue() = default;
    ~CExtractionQueue();
    CExtractionQueue(const CExtractionQueue&) = delete;
    CExtractionQueue& operator=(const CExtractionQueue&) = delete;

    void Add(int entryIndex, const QString& file) { m_files.emplace_back(entryIndex, file); }
    bool IsEmpty() const { return m_files.empty(); }
    // Deletes the files queued before the first one of the entry (all when it has none).
    void DropAhead(int entryIndex);
    // The file of the entry when it is first in the queue, which it then leaves; empty otherwise.
    QString Take(int entryIndex);

private:
    std::deque<std::pair<int, QString>> m_files;
};
