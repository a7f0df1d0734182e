// Storage folders, items and cookies: adding, finding, enumerating, renaming and removing folder entries.
#include "qzstorage/DataStorage.h"

#include "FolderNameIndex.h"
#include "StorageHandle.h"

#include "qzshared/QzStatus.h"

#include <QStringList>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {
// A record's static and dynamic parts together may take at most 0xFFFF bytes; adding and renaming
// refuse larger ones before writing anything.
constexpr uint32_t kMaxRecordSize = 0xFFFF;
// The only caller flags kept when a folder is created; QZ_ITEM_FOLDER is added to them in any
// case.
constexpr uint16_t kFolderCreateFlags = QZ_ITEM_KEEP_MODIFIED | QZ_ITEM_FOLDER | QZ_ITEM_MARK;
// This name opens the parent of the handle's folder rather than an entry.
const QString kParent = QStringLiteral("..");
const QChar kSeparator = QLatin1Char('\\');

// Adds a separator only when the folder path lacks one at its end: "\" and "a" give "\a", "\a" and
// "b" give "\a\b".
QString JoinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(kSeparator) ? folder + name : folder + kSeparator + name;
}
}  // namespace

// Folder lists.

int32_t CDataStorage::_WalkFolder(uint32_t folderAddress, const std::function<bool(uint32_t, const CFolderItem&)>& visit)
{
    // Calls visit for each entry from the header's first item along the next links, until visit
    // returns false or the list ends; a failed read of the header or of any entry ends the walk
    // with that status.
    CFolderHeader header;
    int32_t status = _ReadFolderHeader(folderAddress, &header);
    if (status != QZ_S_OK)
        return status;
    // More steps than _WalkBound allows means a list that loops, which fails rather than running
    // forever.
    const uint64_t bound = _WalkBound();
    uint64_t steps = 0;
    for (uint32_t address = header.firstItem; address != QZ_ADDR_NONE; ++steps, ++m_walkedEntries) {
        if (steps > bound)
            return QZ_E_FAIL;
        CFolderItem item(CFolderItem::toBeRead);
        status = _ReadItem(address, &item, false);
        if (status != QZ_S_OK)
            return status;
        if (!visit(address, item))
            break;
        address = item.next;
    }
    return QZ_S_OK;
}

// With an index for the folder, only the entries whose name hash matches are read, and name and
// mask are compared to weed out hash collisions; without one the folder is walked and perhaps
// indexed. address and item may be null.
int32_t CDataStorage::_FindFile(uint32_t folderAddress, const QString& name, uint16_t mask, uint32_t* address,
                                CFolderItem* item)
{
    if (!m_names->Has(folderAddress))
        return _FindFileIndexing(folderAddress, name, mask, address, item);
    // The candidates are read as the walk would read them, in list order.
    for (const uint32_t at : m_names->Candidates(folderAddress, _NameHash(name))) {
        CFolderItem entry(CFolderItem::toBeRead);
        const int32_t status = _ReadItem(at, &entry, false);
        if (status != QZ_S_OK)
            return status;
        if (!_MatchesLookupMask(entry.flags, mask) || !_CompareFileNames(entry.name, name))
            continue;
        if (address)
            *address = at;
        if (item)
            *item = std::move(entry);
        return QZ_S_OK;
    }
    return QZ_S_NAME_NOT_FOUND;
}

int32_t CDataStorage::_FindFileIndexing(uint32_t folderAddress, const QString& name, uint16_t mask,
                                        uint32_t* address, CFolderItem* item)
{
    // The header counts the entries ever added: a small folder, or one whose list was refused an index, is
    // walked up to the name only, a large one to its end, to index it.
    CFolderHeader header;
    int32_t status = _ReadFolderHeader(folderAddress, &header);
    if (status != QZ_S_OK)
        return status;
    const bool indexing = header.itemCounter >= CFolderNameIndex::kMinEntries && !m_names->Refused(folderAddress);
    bool found = false;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    std::vector<std::pair<uint32_t, uint32_t>> spares;  // the deleted records, by room and address
    std::vector<uint32_t> starts;                        // the live entries' bodies and sub-folders
    // The lambda returns true to walk on: after the match it keeps walking only while indexing, so
    // the index sees every entry.
    status = _WalkFolder(folderAddress, [&](uint32_t at, const CFolderItem& entry) {
        if (indexing)
            entries.emplace_back(_NameHash(entry.name), at);
        if (indexing && entry.IsDeleted())
            spares.emplace_back(entry.reservedDynamicLength, at);
        else if (indexing && entry.first != QZ_ADDR_NONE)
            starts.push_back(entry.first);
        // Entries behind the match are still collected for the index, but only the first match is
        // reported.
        if (found || !_MatchesLookupMask(entry.flags, mask) || !_CompareFileNames(entry.name, name))
            return true;
        found = true;
        if (address)
            *address = at;
        if (item)
            *item = entry;
        return indexing;
    });
    // A list that cannot be walked to its end is not indexed: each lookup walks it up to the name.
    if (indexing && status == QZ_S_OK)
        m_names->Build(folderAddress, entries, spares, std::move(starts));
    else if (indexing)
        m_names->Refuse(folderAddress);
    if (found)
        return QZ_S_OK;
    // A match found before a failing read still counts as found.
    return status == QZ_S_OK ? QZ_S_NAME_NOT_FOUND : status;
}

int32_t CDataStorage::_FindInHandle(uint32_t folder, const QString& name, uint16_t mask, uint32_t* address,
                                    CFolderItem* item)
{
    // An unknown handle gives no address and fails.
    const uint32_t folderAddress = _FolderAddress(folder);
    if (folderAddress == QZ_ADDR_NONE)
        return QZ_E_FAIL;
    return _FindFile(folderAddress, name, mask, address, item);
}

// index counts only the entries the mask admits, from 0, in list order: index 2 is the third such
// entry.
int32_t CDataStorage::_FindByIndex(uint32_t folder, uint32_t index, uint16_t mask, CFolderItem* item)
{
    const uint32_t folderAddress = _FolderAddress(folder);
    // A mask that admits neither files nor folders could match nothing and fails.
    if (folderAddress == QZ_ADDR_NONE || !(mask & (QZ_MASK_FILES | QZ_MASK_FOLDERS)))
        return QZ_E_FAIL;
    uint32_t seen = 0;
    bool found = false;
    const int32_t status = _WalkFolder(folderAddress, [&](uint32_t, const CFolderItem& entry) {
        if (!_CompareFolderItemFlags(entry.flags, mask))
            return true;
        if (seen++ < index)
            return true;
        *item = entry;
        found = true;
        return false;
    });
    if (status != QZ_S_OK)
        return status;
    return found ? QZ_S_OK : QZ_S_NAME_NOT_FOUND;
}

// Sets result to 1 when item is a folder whose list holds a live sub-folder; for a file, or a
// folder with no list, it stays 0.
int32_t CDataStorage::_HasLiveSubfolder(const CFolderItem& item, int* result)
{
    *result = 0;
    if (!item.IsFolder() || item.first == QZ_ADDR_NONE)
        return QZ_S_OK;
    // A listing asks this of each row: the entry's own list usually sits in a page of its own that nothing
    // reads again, so it is glanced at rather than cached.
    m_file.SetGlancing(true);
    const int32_t status = _WalkFolder(item.first, [&](uint32_t, const CFolderItem& entry) {
        if (_CompareFolderItemFlags(entry.flags, QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED))
            *result = 1;
        // The walk stops at the first live sub-folder.
        return *result == 0;
    });
    // Glancing is switched off before the walk's status is returned, failed or not.
    m_file.SetGlancing(false);
    return status;
}

// Adding entries.

int32_t CDataStorage::_AddFolderItem(uint32_t parentAddress, uint16_t flags, const QString& name,
                                     const QString& alias, uint32_t* itemAddress, uint32_t* folderAddress,
                                     uint16_t nameDataLength, const void* nameData, const FILETIME* created,
                                     const FILETIME* modified, uint32_t number)
{
    // Builds the record in memory, checks its size and the parent's header, opens a block for a
    // new folder, then inserts the record; an empty name fails at once.
    if (name.isEmpty())
        return QZ_E_FAIL;
    CFolderItem item;
    item.flags = flags;
    item.name = name;
    item.alias = alias;
    if (nameDataLength) {
        // Name data asked for without a source is written as that many zero bytes.
        const QByteArray zeros(nameDataLength, '\0');
        item.SetData(nameData ? nameData : zeros.constData(), nameDataLength);
    }
    if (CFolderItem::kStaticLength + item.GetDynamicPartLength() > kMaxRecordSize)
        return QZ_E_FAIL;
    if (created)
        item.created = *created;
    if (modified)
        item.modified = *modified;
    // Number 0 lets _LinkItemRecord give the entry the parent's next counter value.
    item.number = number;
    item.parentHeader = parentAddress;

    CFolderHeader parent;
    // The parent's header is read before a folder block is taken, so a bad parent address fails
    // without allocating.
    int32_t status = _ReadFolderHeader(parentAddress, &parent);
    if (status != QZ_S_OK)
        return status;
    if (flags & QZ_ITEM_FOLDER) {
        // The new folder's own block, opened by its header.
        uint32_t block = QZ_ADDR_NONE;
        CBlockHeader blockHeader;
        // The block is requested behind the file's last folder block; its in-use count is then set
        // to cover the folder header that opens it.
        status = _AllocNewBlock(m_header.lastFolderBlock, QZ_BLOCK_FOLDER, m_blockSize, &block);
        if (status == QZ_S_OK)
            status = _ReadBlockHeader(block, &blockHeader);
        if (status != QZ_S_OK)
            return QZ_E_FAIL;
        blockHeader.inUse = CFolderHeader::kLength;
        CFolderHeader folder;
        folder.flags = flags;
        folder.ownBlock = block;
        folder.parent = parentAddress;
        // The new folder starts with an empty list and no data block.
        folder.currentDataBlock = folder.firstItem = folder.lastItem = QZ_ADDR_NONE;
        const uint32_t headerAddress = block + CBlockHeader::kLength;
        status = _WriteBlockHeader(block, blockHeader);
        if (status == QZ_S_OK)
            status = _WriteFolderHeader(headerAddress, folder);
        if (status != QZ_S_OK)
            return status;
        // Both links of a folder entry point to the new folder's header, which is how lookups
        // descend into it.
        item.first = item.last = headerAddress;
        if (folderAddress)
            *folderAddress = headerAddress;
    }
    uint32_t address = QZ_ADDR_NONE;
    // Deleted records are reused unless the options hold QZ_OPT_NO_RECORD_REUSE.
    status = _InsertItemRecord(parentAddress, item, !(m_options & QZ_OPT_NO_RECORD_REUSE), &address);
    if (status == QZ_S_OK && itemAddress)
        *itemAddress = address;
    return status;
}

// Inserts through _LinkItemRecord and keeps the parent's name index in step: on success the name
// hash and address are added, with appended telling whether the record went to the list's end.
int32_t CDataStorage::_InsertItemRecord(uint32_t parentAddress, CFolderItem& item, bool reuseDeleted,
                                        uint32_t* itemAddress)
{
    bool appended = false;
    const int32_t status = _LinkItemRecord(parentAddress, item, reuseDeleted, itemAddress, &appended);
    // A write that failed half way may have linked the record: the folder's index no longer tells its names.
    if (status != QZ_S_OK)
        m_names->Forget(parentAddress);
    else
        m_names->Add(parentAddress, _NameHash(item.name), *itemAddress, appended);
    return status;
}

// Places item in the parent's list, either in a deleted record with room enough or in a new record
// behind the last entry, and writes the parent header; a zero item number is replaced by the next
// counter value.
int32_t CDataStorage::_LinkItemRecord(uint32_t parentAddress, CFolderItem& item, bool reuseDeleted,
                                      uint32_t* itemAddress, bool* appended)
{
    const uint32_t size = CFolderItem::kStaticLength + item.GetDynamicPartLength();
    CFolderHeader parent;
    int32_t status = _ReadFolderHeader(parentAddress, &parent);
    if (status != QZ_S_OK)
        return status;
    const bool newNumber = item.number == 0;
    // The counter is raised in the header read here; it reaches the file only when that header is
    // written below.
    if (newNumber)
        item.number = ++parent.itemCounter;

    uint32_t address = QZ_ADDR_NONE;
    // allowLarger is true here, so a deleted record larger than needed may be taken; appended
    // stays false on this path.
    if (reuseDeleted && _LookForDeletedFolderItem(parentAddress, size, &address, true) == QZ_S_OK) {
        // The deleted record becomes the entry: it keeps its place in the list and its reserved length.
        CFolderItem old(CFolderItem::toBeRead);
        status = _ReadItem(address, &old, false);
        if (status != QZ_S_OK)
            return status;
        item.block = old.block;
        item.next = old.next;
        item.reservedDynamicLength = old.reservedDynamicLength;
        status = _WriteItem(address, item);
        // The header is written only when a number was given out.
        if (status == QZ_S_OK && newNumber)
            status = _WriteFolderHeader(parentAddress, parent);
        if (status == QZ_S_OK)
            *itemAddress = address;
        return status;
    }

    // The record goes behind the folder's last entry, into a new folder block when that one is full.
    uint32_t block = parent.ownBlock;
    // With an empty list the record goes into the folder's own block, behind its header, and
    // lastEnd stays 0.
    uint64_t lastEnd = 0;  // the file address behind the folder's last entry
    if (parent.lastItem != QZ_ADDR_NONE) {
        // A write cut short after linking an entry leaves the header's last entry one behind: the list is
        // followed to its true end, and the counter covers the numbers found on the way.
        CFolderItem last(CFolderItem::toBeRead);
        const uint64_t bound = _WalkBound();
        for (uint64_t steps = 0;; ++steps) {
            status = _ReadItem(parent.lastItem, &last, false);
            if (status != QZ_S_OK)
                return status;
            // Each number met at or above the one just given pushes it past: with counter 7 and a
            // last entry numbered 9, the entry gets 10.
            if (newNumber && last.number >= item.number)
                item.number = parent.itemCounter = last.number + 1;
            if (last.next == QZ_ADDR_NONE)
                break;
            // A link must point forward; one that points back, or a chain longer than the bound,
            // fails.
            if (last.next <= parent.lastItem || steps > bound)
                return QZ_E_FAIL;
            parent.lastItem = last.next;
        }
        block = last.block;
        lastEnd = uint64_t(parent.lastItem) + CFolderItem::kStaticLength + last.reservedDynamicLength;
    }
    CBlockHeader blockHeader;
    status = _ReadBlockHeader(block, &blockHeader);
    if (status != QZ_S_OK)
        return status;
    // An in-use count behind the folder header or the last entry (left by a writer that counts a record only
    // after linking it, cut short in between) must not let the new record overwrite them.
    const uint64_t dataStart = uint64_t(block) + CBlockHeader::kLength;
    // In the folder's own block the folder header always counts as taken.
    uint64_t taken = block == parent.ownBlock ? CFolderHeader::kLength : 0;
    if (lastEnd > dataStart)
        taken = std::max(taken, lastEnd - dataStart);
    // The in-use count is only ever raised here, and never beyond the block's size.
    if (taken > blockHeader.inUse)
        blockHeader.inUse = uint32_t(std::min<uint64_t>(taken, blockHeader.size));
    if (blockHeader.FreeBytes() < size) {
        // The new block is at least m_blockSize and at least as large as the record.
        status = _AllocNewBlock(block, QZ_BLOCK_FOLDER, std::max(m_blockSize, size), &block);
        if (status == QZ_S_OK)
            status = _ReadBlockHeader(block, &blockHeader);
        if (status != QZ_S_OK)
            return status;
    }
    // The record goes directly behind the used part of the block.
    address = block + CBlockHeader::kLength + blockHeader.inUse;
    item.block = block;
    item.next = QZ_ADDR_NONE;
    // The record is the list's new end, so it links nowhere.
    item.reservedDynamicLength = 0;
    // The space is taken before the record is written, the record is written before it is linked.
    blockHeader.inUse += size;
    status = _WriteBlockHeader(block, blockHeader);
    if (status == QZ_S_OK)
        status = _WriteItem(address, item);
    if (status == QZ_S_OK && parent.lastItem != QZ_ADDR_NONE)
        status = _WriteField(parent.lastItem, 23, address, 4);
    if (status != QZ_S_OK)
        return status;
    // An empty list gets the record as its first entry as well.
    if (parent.firstItem == QZ_ADDR_NONE)
        parent.firstItem = address;
    parent.lastItem = address;
    status = _WriteFolderHeader(parentAddress, parent);
    // appended is set on this path even when the header write fails; the caller then forgets the
    // folder's index.
    if (status == QZ_S_OK)
        *itemAddress = address;
    *appended = true;
    return status;
}

// True only when the record's address and reserved room lie inside the used part of the folder
// block the record names, from the block's data start up to that start plus inUse.
bool CDataStorage::_RecordFitsItsBlock(uint32_t address, const CFolderItem& item)
{
    CBlockHeader block;
    if (_ReadBlockHeader(item.block, &block) != QZ_S_OK || block.type != QZ_BLOCK_FOLDER)
        return false;
    const uint64_t start = uint64_t(item.block) + CBlockHeader::kLength;
    return address >= start
        && uint64_t(address) + CFolderItem::kStaticLength + item.reservedDynamicLength <= start + block.inUse;
}

// Walks the list for the first deleted record whose room (static length plus reserved dynamic
// length) equals recordSize, or exceeds it when allowLarger is set, and that fits its block; none
// gives QZ_S_NO_REUSABLE_SPACE.
int32_t CDataStorage::_LookForDeletedFolderItem(uint32_t folderAddress, uint32_t recordSize, uint32_t* address,
                                                bool allowLarger)
{
    bool found = false;
    const int32_t status = _WalkFolder(folderAddress, [&](uint32_t at, const CFolderItem& entry) {
        const uint32_t room = CFolderItem::kStaticLength + entry.reservedDynamicLength;
        if (entry.IsDeleted() && (room == recordSize || (allowLarger && room > recordSize))
            && _RecordFitsItsBlock(at, entry)) {
            *address = at;
            found = true;
        }
        return !found;
    });
    if (status != QZ_S_OK)
        return status;
    return found ? QZ_S_OK : QZ_S_NO_REUSABLE_SPACE;
}

// Folders.

int32_t CDataStorage::OpenFolder(uint32_t parent, const QString& name, uint32_t* handle)
{
    // Opens a live sub-folder of the handle's folder by name, or the folder's parent for "..",
    // building the new handle's path from the old one.
    CStorageHandle* h = _Handle(parent, QZ_HANDLE_FOLDER);
    if (!h || !handle)
        return QZ_E_FAIL;
    const QString parentPath = h->path;
    uint32_t folderAddress = QZ_ADDR_NONE;
    QString path;
    if (name == kParent) {
        int32_t status = _GetParentFolder(h->folderAddress, &folderAddress);
        if (status != QZ_S_OK || folderAddress == QZ_ADDR_NONE)
            return QZ_E_FAIL;
        // A trailing separator is dropped, then everything after the last separator: "\a\b\" and
        // "\a\b" both give "\a\".
        path = parentPath.endsWith(kSeparator) && parentPath.size() > 1 ? parentPath.chopped(1) : parentPath;
        path.truncate(path.lastIndexOf(kSeparator) + 1);
    } else {
        CFolderItem item(CFolderItem::toBeRead);
        // Only live folders are found; a file of that name does not match.
        const int32_t status = _FindFile(h->folderAddress, name, QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED, nullptr, &item);
        if (status != QZ_S_OK)
            return status;
        folderAddress = item.first;
        path = JoinPath(parentPath, name);
    }
    // The entry must lead to a folder whose header names the current folder as its parent; an
    // entry leading anywhere else is refused.
    if (name != kParent && !_IsSubFolderOf(folderAddress, h->folderAddress))
        return QZ_E_FAIL;
    return _OpenFolderHandle(folderAddress, path, handle);
}

// True when the header at address can be read and names parent as its parent; the root's header,
// behind the first folder block's header, never counts as a sub-folder.
bool CDataStorage::_IsSubFolderOf(uint32_t address, uint32_t parent)
{
    CFolderHeader header;
    return address != m_header.firstFolderBlock + CBlockHeader::kLength
           && _ReadFolderHeader(address, &header) == QZ_S_OK && header.parent == parent;
}

// Opens a folder by its full path, creating nothing.
int32_t CDataStorage::OpenFolder(const QString& path, uint32_t* handle)
{
    if (!handle)
        return QZ_E_FAIL;
    uint32_t folderAddress = QZ_ADDR_NONE;
    const int32_t status = _ResolveFolderPath(path, false, QString(), 0, 0, nullptr, nullptr, nullptr, &folderAddress);
    return status == QZ_S_OK ? _OpenFolderHandle(folderAddress, path, handle) : status;
}

// Resolves a path from the root one component at a time; with create set, missing folders are
// added on the way, and resolved receives the last folder's header address.
int32_t CDataStorage::_ResolveFolderPath(const QString& path, bool create, const QString& alias, uint32_t flags,
                                         uint16_t nameDataLength, const void* nameData, const FILETIME* created,
                                         const FILETIME* modified, uint32_t* resolved)
{
    // Paths must begin with the separator.
    if (!m_open || !path.startsWith(kSeparator))
        return QZ_E_FAIL;
    QStringList components;
    // "\" alone has no components and resolves to the root; a trailing separator is ignored, so
    // "\a\" is "\a".
    if (path.size() > 1) {
        components = path.mid(1).split(kSeparator);
        if (path.endsWith(kSeparator))
            components.removeLast();
    }
    uint32_t folderAddress = _FolderAddress(m_rootHandle);
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& name = components[i];
        // An empty component, as in "\a\\b", fails.
        if (name.isEmpty())
            return QZ_E_FAIL;
        CFolderItem item(CFolderItem::toBeRead);
        int32_t status = _FindFile(folderAddress, name, QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED, nullptr, &item);
        if (status == QZ_S_OK) {
            folderAddress = item.first;
            continue;
        }
        // Any error other than a missing name, or a missing name without create, ends the walk
        // with that status.
        if (status != QZ_S_NAME_NOT_FOUND || !create)
            return status;
        const bool last = i == components.size() - 1;
        // Only the last component gets the caller's flags, alias, name data and times: for
        // "\a\b\c" with only "\a" present, b is made plain and c gets them.
        const uint16_t itemFlags = last ? uint16_t((flags & kFolderCreateFlags) | QZ_ITEM_FOLDER) : uint16_t(QZ_ITEM_FOLDER);
        // _AddFolderItem writes the new folder's header address into folderAddress, so the next
        // component is looked for inside it.
        status = _AddFolderItem(folderAddress, itemFlags, name, last ? alias : QString(), nullptr, &folderAddress,
                                last ? nameDataLength : 0, last ? nameData : nullptr, last ? created : nullptr,
                                last ? modified : nullptr, 0);
        if (status != QZ_S_OK)
            return QZ_E_FAIL;
    }
    // The address is handed out only when a folder header can be read there.
    CFolderHeader header;
    if (_ReadFolderHeader(folderAddress, &header) != QZ_S_OK)
        return QZ_E_FAIL;
    *resolved = folderAddress;
    return QZ_S_OK;
}

int32_t CDataStorage::CloseFolder(uint32_t handle)
{
    // The root handle cannot be closed.
    if (handle == m_rootHandle || !_Handle(handle, QZ_HANDLE_FOLDER))
        return QZ_E_FAIL;
    return _CloseFolderHandle(handle);
}

int32_t CDataStorage::CreateFolder(uint32_t parent, const QString& name, const QString& alias, uint32_t* handle,
                                   uint32_t flags, uint16_t nameDataLength, const void* nameData,
                                   const FILETIME* created, const FILETIME* modified)
{
    CStorageHandle* h = _Handle(parent, QZ_HANDLE_FOLDER);
    if (!h)
        return QZ_E_FAIL;
    const uint32_t parentAddress = h->folderAddress;
    const QString path = JoinPath(h->path, name);
    // Only a live folder of that name counts as existing; a file of the same name does not stop
    // the folder being made.
    int32_t status = _FindFile(parentAddress, name, QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED, nullptr, nullptr);
    // An existing folder is reported as QZ_S_NAME_EXISTS and no handle is opened.
    if (status == QZ_S_OK)
        return QZ_S_NAME_EXISTS;
    if (status != QZ_S_NAME_NOT_FOUND)
        return QZ_E_FAIL;
    uint32_t folderAddress = QZ_ADDR_NONE;
    status = _AddFolderItem(parentAddress, uint16_t((flags & kFolderCreateFlags) | QZ_ITEM_FOLDER), name, alias,
                            nullptr, &folderAddress, nameDataLength, nameData, created, modified, 0);
    if (status != QZ_S_OK)
        return QZ_E_FAIL;
    // The handle is optional.
    return handle ? _OpenFolderHandle(folderAddress, path, handle) : QZ_S_OK;
}

int32_t CDataStorage::CreateFolder(const QString& path, const QString& alias, uint32_t* handle, uint32_t flags,
                                   uint16_t nameDataLength, const void* nameData, const FILETIME* created,
                                   const FILETIME* modified)
{
    uint32_t folderAddress = QZ_ADDR_NONE;
    // Unlike the parent-and-name form, a path whose folder already exists resolves to it, and a
    // handle is opened on it with QZ_S_OK.
    const int32_t status =
        _ResolveFolderPath(path, true, alias, flags, nameDataLength, nameData, created, modified, &folderAddress);
    if (status != QZ_S_OK)
        return status;
    return handle ? _OpenFolderHandle(folderAddress, path, handle) : QZ_S_OK;
}

// Marks the folder's entry deleted, then removes the folder's contents unless another live entry
// of the same parent leads to the same folder.
int32_t CDataStorage::RemoveFolder(uint32_t parent, const QString& name)
{
    uint32_t address = QZ_ADDR_NONE;
    CFolderItem item(CFolderItem::toBeRead);
    int32_t status = _FindInHandle(parent, name, QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED, &address, &item);
    if (status != QZ_S_OK)
        return status;
    // The deleted-sectors index must check out before anything is changed.
    if (_CheckDeletedSectorsIndexFile() != QZ_S_OK)
        return QZ_E_FAIL;
    const uint32_t folderAddress = item.first;
    bool twin = true;
    status = _HasLiveTwin(item.parentHeader, address, folderAddress, &twin);
    if (status != QZ_S_OK)
        return QZ_E_FAIL;
    // The entry loses its links before the contents go, so it no longer leads into the folder
    // being emptied.
    item.flags |= QZ_ITEM_DELETED;
    item.first = item.last = QZ_ADDR_NONE;
    status = _WriteItemState(address, item);
    // A successful write offers the record to the name index as a spare; a failed one makes the
    // index forget the folder.
    _NoteDeleted(item.parentHeader, address, item.reservedDynamicLength, status);
    // The contents stay while a twin entry still shows them.
    if (status == QZ_S_OK && !twin)
        status = _DeleteFolder(folderAddress);
    // Any failing status is reported as QZ_E_FAIL, any other as QZ_S_OK.
    return QZ_FAILED(status) ? QZ_E_FAIL : QZ_S_OK;
}

// Sets twin when a live entry other than the one at itemAddress has the same first address; an
// entry with no first address has no twin. The walk stops at the first twin it finds.
int32_t CDataStorage::_HasLiveTwin(uint32_t folderAddress, uint32_t itemAddress, uint32_t start, bool* twin)
{
    *twin = false;
    if (start == QZ_ADDR_NONE)
        return QZ_S_OK;
    // A large folder's index tells the starts that live entries shared when it was made; only those are looked
    // for along the list.
    if (_IndexLargeFolder(folderAddress) != QZ_S_OK)
        return QZ_E_FAIL;
    if (m_names->Unshared(folderAddress, start))
        return QZ_S_OK;
    return _WalkFolder(folderAddress, [&](uint32_t at, const CFolderItem& entry) {
        *twin = at != itemAddress && !entry.IsDeleted() && entry.first == start;
        return !*twin;
    });
}

int32_t CDataStorage::_DeleteFolder(uint32_t folderAddress)
{
    // Folders waiting to be emptied, kept here rather than on the call stack: any depth of nesting is removed.
    std::vector<uint32_t> pending{folderAddress};
    int32_t status = QZ_S_OK;
    // The first failure stops the work and leaves the folders still pending as they are.
    while (status == QZ_S_OK && !pending.empty()) {
        const uint32_t folder = pending.back();
        pending.pop_back();
        status = _EmptyFolder(folder, &pending);
    }
    return status;
}

// Deletes a folder's file entries and marks its folder entries deleted, handing each sub-folder
// whose last live entry goes to subFolders, for the caller to empty later.
int32_t CDataStorage::_EmptyFolder(uint32_t folderAddress, std::vector<uint32_t>* subFolders)
{
    // The folder's index is dropped before its entries change.
    m_names->Forget(folderAddress);
    std::vector<std::pair<uint32_t, CFolderItem>> files;
    std::vector<std::pair<uint32_t, CFolderItem>> folders;
    // Live entries per first sector or sub-folder: twins release what they share once, with the last of them.
    std::unordered_map<uint32_t, int> users;
    // A failed walk leaves status set, and the loops below then change nothing.
    int32_t status = _WalkFolder(folderAddress, [&](uint32_t at, const CFolderItem& entry) {
        if (!entry.IsDeleted()) {
            (entry.IsFolder() ? folders : files).emplace_back(at, entry);
            ++users[entry.first];
        }
        return true;
    });
    for (const auto& [address, entry] : files) {
        // The last argument is true only for the last user: two files sharing a first sector give
        // false, then true.
        if (status == QZ_S_OK)
            status = _DeleteFileEntry(address, false, --users[entry.first] == 0);
    }
    for (auto& [address, entry] : folders) {
        // Only a folder whose header names this one as its parent is emptied: an entry of a damaged file that
        // leads elsewhere (back to an ancestor, or into another branch) loses its entry and nothing more.
        if (status == QZ_S_OK && --users[entry.first] == 0 && _IsSubFolderOf(entry.first, folderAddress))
            subFolders->push_back(entry.first);
        if (status == QZ_S_OK) {
            entry.flags |= QZ_ITEM_DELETED;
            // The 2-byte field at offset 5 takes the new flags; a sub-folder's entry is only
            // marked here, its contents are emptied through the pending list.
            status = _WriteField(address, 5, entry.flags, 2);
        }
    }
    return status;
}

int32_t CDataStorage::RenameFolder(uint32_t parent, const QString& name, const QString& newName,
                                   const QString& newAlias)
{
    return _RenameFolderItem(parent, name, newName, newAlias, QZ_RENAME_FOLDER);
}

int32_t CDataStorage::RenameFile(uint32_t parent, const QString& name, const QString& newName,
                                 const QString& newAlias)
{
    return _RenameFolderItem(parent, name, newName, newAlias, QZ_RENAME_FILE);
}

int32_t CDataStorage::_RenameFolderItem(uint32_t parent, const QString& name, const QString& newName,
                                        const QString& newAlias, QZE_RenameType type)
{
    // Only file and folder renames are known.
    if (type != QZ_RENAME_FILE && type != QZ_RENAME_FOLDER)
        return QZ_E_FAIL;
    // Only live entries of the named kind are renamed.
    const uint16_t mask = (type == QZ_RENAME_FILE ? QZ_MASK_FILES : QZ_MASK_FOLDERS) | QZ_MASK_SKIP_DELETED;
    uint32_t cookie = QZ_ADDR_NONE;
    const int32_t status = _FindInHandle(parent, name, mask, &cookie, nullptr);
    if (status != QZ_S_OK)
        return status;
    return _RenameFolderItemSub(&cookie, newName, newAlias);
}

int32_t CDataStorage::RenameFolderItem(uint32_t* cookie, const QString& newName, const QString& newAlias)
{
    // A cookie is accepted when it is not QZ_INVALID_COOKIE; reading the record then checks what
    // it points at.
    if (!m_open || !cookie || IsCookieValid(cookie) != QZ_S_OK)
        return QZ_E_FAIL;
    return _RenameFolderItemSub(cookie, newName, newAlias);
}

// Rewrites the record named by cookie with the new name and alias, in place when they fit,
// otherwise in another record of the same folder, and points cookie at the record that now holds
// the entry.
int32_t CDataStorage::_RenameFolderItemSub(uint32_t* cookie, const QString& newName, const QString& newAlias)
{
    CFolderItem old(CFolderItem::toBeRead);
    // The record is read with its name data, since it is written back whole.
    int32_t status = _ReadItem(*cookie, &old, true);
    if (status != QZ_S_OK)
        return status;
    CFolderItem renamed = old;
    // A null string keeps the old value; an empty but non-null name empties it and fails below.
    if (!newName.isNull())
        renamed.name = newName;
    if (!newAlias.isNull())
        renamed.alias = newAlias;
    const uint32_t needed = renamed.GetDynamicPartLength();
    // The renamed record must keep to the size limit, and the old one must lie inside its block.
    if (renamed.name.isEmpty() || CFolderItem::kStaticLength + needed > kMaxRecordSize
        || !_RecordFitsItsBlock(*cookie, old))
        return QZ_E_FAIL;
    // In place when the new dynamic part fits the room the record was given.
    if (needed <= old.reservedDynamicLength) {
        // The record keeps its address, so its place in the list: the folder's index (the record's folder is
        // known by what the record says) trades the old name for the new one there.
        if (QZ_FAILED(_WriteItem(*cookie, renamed))) {
            m_names->Forget(old.parentHeader);
            return QZ_E_FAIL;
        }
        // Remove then Add files this address under the new name's hash in the index.
        m_names->Remove(old.parentHeader, _NameHash(old.name), *cookie);
        m_names->Add(old.parentHeader, _NameHash(renamed.name), *cookie, false);
        return QZ_S_OK;
    }

    // The smallest deleted record of the folder with room enough, or a new record behind the last entry.
    uint32_t target = QZ_ADDR_NONE;
    CFolderItem slot(CFolderItem::toBeRead);
    // A deleted record of the folder with room enough, or none: target stays QZ_ADDR_NONE.
    if (_FindRoomForRecord(old.parentHeader, needed, &target, &slot) != QZ_S_OK)
        return QZ_E_FAIL;
    if (target != QZ_ADDR_NONE) {
        // The taken record keeps its block, list link and reserved room, so the list order stays
        // as it was.
        renamed.block = slot.block;
        renamed.next = slot.next;
        renamed.reservedDynamicLength = slot.reservedDynamicLength;
        status = _WriteItem(target, renamed);
        if (status == QZ_S_OK) {
            // The taken record is no longer a spare in the index.
            m_names->DropSpare(old.parentHeader, slot.reservedDynamicLength, target);
            m_names->Add(old.parentHeader, _NameHash(renamed.name), target, false);
        } else {
            m_names->Forget(old.parentHeader);
        }
    } else {
        renamed.reservedDynamicLength = 0;
        // Room was already looked for, so the record is appended without looking for deleted ones
        // again.
        status = _InsertItemRecord(old.parentHeader, renamed, false, &target);
    }
    // The moved record is in place and linked before the old one is marked deleted.
    if (status == QZ_S_OK) {
        // The old record's flags, the 2 bytes at offset 5, get QZ_ITEM_DELETED.
        status = _WriteField(*cookie, 5, old.flags | QZ_ITEM_DELETED, 2);
        _NoteDeleted(old.parentHeader, *cookie, old.reservedDynamicLength, status);
    }
    if (status != QZ_S_OK)
        return QZ_E_FAIL;
    // _FollowMovedRecord gets the old and new addresses before the cookie moves to the new one.
    _FollowMovedRecord(*cookie, target);
    *cookie = target;
    return QZ_S_OK;
}

// Finds the deleted record of the folder with the smallest reserved room of at least needed that
// fits its block; target stays QZ_ADDR_NONE when there is none.
int32_t CDataStorage::_FindRoomForRecord(uint32_t folderAddress, uint32_t needed, uint32_t* target,
                                         CFolderItem* slot)
{
    *target = QZ_ADDR_NONE;
    // This rename and the later ones read only the deleted records that a large folder's index offers.
    if (_IndexLargeFolder(folderAddress) != QZ_S_OK)
        return QZ_E_FAIL;
    if (!m_names->Has(folderAddress)) {
        // Without an index the list is walked: for needed 20 and deleted rooms of 30, 24 and 20 in
        // that order, it takes 30, then 24, and stops at 20.
        return _WalkFolder(folderAddress, [&](uint32_t at, const CFolderItem& entry) {
            if (entry.IsDeleted() && entry.reservedDynamicLength >= needed
                && (*target == QZ_ADDR_NONE || entry.reservedDynamicLength < slot->reservedDynamicLength)
                && _RecordFitsItsBlock(at, entry)) {
                *target = at;
                *slot = entry;
            }
            // An exact fit cannot be bettered, so the walk stops there.
            return !(*target != QZ_ADDR_NONE && slot->reservedDynamicLength == needed);
        });
    }
    // The index offers the deleted records by room, then in list order: the first that the file confirms is
    // the one the walk would take. One taken over since is no longer deleted and is forgotten.
    uint32_t room = needed;
    // room starts at needed and at at 0; NextSpare moves both to the next record offered, and at
    // is stepped past it before the next call.
    for (uint32_t at = 0; m_names->NextSpare(folderAddress, &room, &at); ++at) {
        CFolderItem entry(CFolderItem::toBeRead);
        const int32_t status = _ReadItem(at, &entry, false);
        if (status != QZ_S_OK)
            return status;
        // A spare whose record has changed since, no longer deleted, of other room or in another
        // folder, is dropped and the search goes on.
        if (!entry.IsDeleted() || entry.reservedDynamicLength != room || entry.parentHeader != folderAddress) {
            m_names->DropSpare(folderAddress, room, at);
        } else if (_RecordFitsItsBlock(at, entry)) {
            *target = at;
            *slot = std::move(entry);
            break;
        }
    }
    return QZ_S_OK;
}

// Indexes a folder that is large enough and has neither an index nor a refusal by walking it to
// its end; smaller folders stay unindexed.
int32_t CDataStorage::_IndexLargeFolder(uint32_t folderAddress)
{
    if (m_names->Has(folderAddress) || m_names->Refused(folderAddress))
        return QZ_S_OK;
    CFolderHeader header;
    if (_ReadFolderHeader(folderAddress, &header) != QZ_S_OK)
        return QZ_E_FAIL;
    // By a lookup that finds nothing: no entry bears the empty name.
    if (header.itemCounter >= CFolderNameIndex::kMinEntries
        && QZ_FAILED(_FindFileIndexing(folderAddress, QString(), 0, nullptr, nullptr)))
        return QZ_E_FAIL;
    return QZ_S_OK;
}

void CDataStorage::_NoteDeleted(uint32_t folderAddress, uint32_t address, uint32_t room, int32_t writeStatus)
{
    // A write that failed may have reached the file in part: the folder's index no longer knows its records.
    if (writeStatus == QZ_S_OK)
        m_names->AddSpare(folderAddress, room, address);
    else
        m_names->Forget(folderAddress);
}

// A live file found gives QZ_S_OK; any failing status becomes QZ_E_FAIL, and other statuses such
// as QZ_S_NAME_NOT_FOUND pass through.
int32_t CDataStorage::DoesFileExist(uint32_t parent, const QString& name)
{
    const int32_t status = _FindInHandle(parent, name, QZ_MASK_FILES | QZ_MASK_SKIP_DELETED, nullptr, nullptr);
    return QZ_FAILED(status) ? QZ_E_FAIL : status;
}

int32_t CDataStorage::DoesFolderExist(uint32_t parent, const QString& name)
{
    const int32_t status = _FindInHandle(parent, name, QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED, nullptr, nullptr);
    return QZ_FAILED(status) ? QZ_E_FAIL : status;
}

int32_t CDataStorage::DoesRootHaveAnySubfolder(int* result)
{
    if (!m_open || !result)
        return QZ_E_FAIL;
    // An item whose first link is the root's header lets the root's list be searched as any folder
    // entry's would be.
    CFolderItem root;
    root.flags = QZ_ITEM_FOLDER;
    root.first = _FolderAddress(m_rootHandle);
    return _HasLiveSubfolder(root, result);
}

// Counts the entries the mask admits; count is written even when the walk fails, holding those
// counted before the failure.
int32_t CDataStorage::GetFilesCnt(uint32_t folder, uint32_t* count, uint16_t mask)
{
    const uint32_t folderAddress = _FolderAddress(folder);
    if (folderAddress == QZ_ADDR_NONE || !count || !(mask & (QZ_MASK_FILES | QZ_MASK_FOLDERS)))
        return QZ_E_FAIL;
    uint32_t found = 0;
    const int32_t status = _WalkFolder(folderAddress, [&](uint32_t, const CFolderItem& entry) {
        found += _CompareFolderItemFlags(entry.flags, mask) ? 1 : 0;
        return true;
    });
    *count = found;
    return status;
}

int32_t CDataStorage::GetFileName(uint32_t folder, uint32_t index, QString& name, uint16_t mask)
{
    CFolderItem item(CFolderItem::toBeRead);
    const int32_t status = _FindByIndex(folder, index, mask, &item);
    if (status == QZ_S_OK)
        name = item.name;
    return status;
}

int32_t CDataStorage::GetAlias(uint32_t folder, uint32_t index, QString& alias, uint16_t mask)
{
    CFolderItem item(CFolderItem::toBeRead);
    const int32_t status = _FindByIndex(folder, index, mask, &item);
    if (status == QZ_S_OK)
        alias = item.alias;
    return status;
}

// Enumeration.

int32_t CDataStorage::FindFirst(uint32_t folder, QString& name, uint32_t* cookie, uint16_t mask)
{
    // An invalid cookie makes FindNext start from the folder's first entry.
    if (!cookie)
        return QZ_E_FAIL;
    *cookie = QZ_INVALID_COOKIE;
    return FindNext(folder, name, cookie, mask);
}

int32_t CDataStorage::FindNext(uint32_t folder, QString& name, uint32_t* cookie, uint16_t mask)
{
    if (!cookie)
        return QZ_E_FAIL;
    // If the found record cannot be read, the cookie is put back where it was.
    const uint32_t from = *cookie;
    int32_t status = FindNextCookie(folder, cookie, mask);
    if (status != QZ_S_OK)
        return status;
    CFolderItem item(CFolderItem::toBeRead);
    status = _ReadItem(*cookie, &item, false);
    if (status != QZ_S_OK) {
        *cookie = from;
        return status;
    }
    name = item.name;
    return QZ_S_OK;
}

// Moves cookie to the next entry the mask admits: from the folder's first entry when cookie is
// QZ_INVALID_COOKIE, otherwise from the next link of the record it names.
int32_t CDataStorage::FindNextCookie(uint32_t folder, uint32_t* cookie, uint16_t mask)
{
    const uint32_t folderAddress = _FolderAddress(folder);
    if (folderAddress == QZ_ADDR_NONE || !cookie || !(mask & (QZ_MASK_FILES | QZ_MASK_FOLDERS)))
        return QZ_E_FAIL;
    uint32_t address = QZ_ADDR_NONE;
    int32_t status = QZ_S_OK;
    if (*cookie == QZ_INVALID_COOKIE) {
        CFolderHeader header;
        status = _ReadFolderHeader(folderAddress, &header);
        address = header.firstItem;
    } else {
        uint16_t flags = 0;
        status = _ReadItemHead(*cookie, &flags, &address);
    }
    if (status != QZ_S_OK)
        return status;
    uint32_t next = QZ_ADDR_NONE;
    // The previous address is the cookie, or 0 at the start, so the entry found must lie above it.
    status = _NextListedEntry(address, *cookie == QZ_INVALID_COOKIE ? 0 : *cookie, mask, nullptr, false, nullptr,
                              cookie, &next);
    // At the end of the list the cookie is reset, so a following FindNext starts over from the
    // first entry.
    if (status == QZ_S_NO_MORE_ENTRIES)
        *cookie = QZ_INVALID_COOKIE;
    return status;
}

// Starts a listing cursor at the folder's first entry and returns the first item the mask admits,
// as NextListedItem does.
int32_t CDataStorage::FirstListedItem(uint32_t folder, uint16_t mask, bool withNameData, ListCursor* at,
                                      CFolderItem* item, int32_t* itemStatus)
{
    const uint32_t folderAddress = _FolderAddress(folder);
    if (folderAddress == QZ_ADDR_NONE || !at || !item || !itemStatus || !(mask & (QZ_MASK_FILES | QZ_MASK_FOLDERS)))
        return QZ_E_FAIL;
    CFolderHeader header;
    const int32_t status = _ReadFolderHeader(folderAddress, &header);
    if (status != QZ_S_OK)
        return status;
    *at = ListCursor{};
    at->next = header.firstItem;
    return NextListedItem(mask, withNameData, at, item, itemStatus);
}

// Reads the next entry the mask admits into item; itemStatus tells whether its record was read in
// full, while the return tells whether the list could be followed.
int32_t CDataStorage::NextListedItem(uint16_t mask, bool withNameData, ListCursor* at, CFolderItem* item,
                                     int32_t* itemStatus)
{
    if (!m_open || !at || !item || !itemStatus || !(mask & (QZ_MASK_FILES | QZ_MASK_FOLDERS)))
        return QZ_E_FAIL;
    const uint32_t previous = at->cookie == QZ_INVALID_COOKIE ? 0 : at->cookie;
    const int32_t status =
        _NextListedEntry(at->next, previous, mask, item, withNameData, itemStatus, &at->cookie, &at->next);
    // At the end the cursor is cleared.
    if (status == QZ_S_NO_MORE_ENTRIES)
        *at = ListCursor{};
    return status;
}

// With item given, the whole record is read into it and that status goes to itemStatus; flags and
// next come from the record, or from its head when the full read fails or no item is wanted.
int32_t CDataStorage::_ReadListedItem(uint32_t address, uint16_t* flags, uint32_t* next, CFolderItem* item,
                                      bool withNameData, int32_t* itemStatus)
{
    if (item) {
        *itemStatus = _ReadItem(address, item, withNameData);
        if (*itemStatus == QZ_S_OK) {
            *flags = item->flags;
            *next = item->next;
            return QZ_S_OK;
        }
        // What a failed read leaves in a fresh record, as GetFolderItem would leave it (not what an earlier
        // record of the walk left).
        *item = CFolderItem(CFolderItem::toBeRead);
        // This read's status is not used; itemStatus keeps the first read's failure.
        _ReadItem(address, item, withNameData);
    }
    // A record whose strings cannot be read still has its place in the list.
    return _ReadItemHead(address, flags, next);
}

int32_t CDataStorage::_NextListedEntry(uint32_t address, uint32_t previous, uint16_t mask, CFolderItem* item,
                                       bool withNameData, int32_t* itemStatus, uint32_t* found, uint32_t* next)
{
    // Entries the mask rejects are skipped; the first admitted one is returned in found, with next
    // holding its link.
    while (address != QZ_ADDR_NONE) {
        // Entries are appended behind the last one, so a folder's list runs to ever higher addresses; a link
        // backwards is damage, and refusing it keeps a caller's enumeration loop from running forever.
        if (address <= previous)
            return QZ_E_FAIL;
        previous = address;
        uint16_t flags = 0;
        const int32_t status = _ReadListedItem(address, &flags, next, item, withNameData, itemStatus);
        if (status != QZ_S_OK)
            return status;
        if (_CompareFolderItemFlags(flags, mask)) {
            *found = address;
            return QZ_S_OK;
        }
        address = *next;
    }
    return QZ_S_NO_MORE_ENTRIES;
}

// Items by cookie.

int32_t CDataStorage::IsCookieValid(const uint32_t* cookie) const
{
    // Only null and QZ_INVALID_COOKIE are refused.
    return cookie && *cookie != QZ_INVALID_COOKIE ? QZ_S_OK : QZ_S_INVALID_COOKIE;
}

// A cookie is the address of the entry's record.
int32_t CDataStorage::GetAddrFromCookie(const uint32_t* cookie, uint32_t* address) const
{
    if (!cookie || !address)
        return QZ_E_FAIL;
    *address = *cookie;
    return QZ_S_OK;
}

int32_t CDataStorage::GetFolderItem(const uint32_t* cookie, CFolderItem* item, bool withNameData)
{
    return _ReadCookie(cookie, item, withNameData);
}

int32_t CDataStorage::GetFolderItemInfo(const uint32_t* cookie, QString* name, QString* alias, FILETIME* created,
                                        FILETIME* modified, uint16_t* flags, uint32_t* length, int* hasSubfolders,
                                        uint32_t* nameDataLength, void* nameData)
{
    // Name data is read only when a non-empty buffer is given for it.
    const bool wantsData = nameData && nameDataLength && *nameDataLength;
    CFolderItem item(CFolderItem::toBeRead);
    int32_t status = _ReadCookie(cookie, &item, wantsData);
    if (status != QZ_S_OK)
        return status;
    if (name)
        *name = item.name;
    if (alias)
        *alias = item.alias;
    if (created)
        *created = item.created;
    if (modified)
        *modified = item.modified;
    if (flags)
        *flags = item.flags;
    if (length)
        *length = item.length;
    // The status of the sub-folder check becomes the result.
    if (hasSubfolders)
        status = _HasLiveSubfolder(item, hasSubfolders);
    if (wantsData) {
        // The copy is cut to the buffer size and nameDataLength reports the bytes copied; without
        // a buffer it reports the whole name data length.
        const uint32_t copied = std::min<uint32_t>(*nameDataLength, uint32_t(item.nameData.size()));
        std::copy_n(item.nameData.constData(), copied, static_cast<char*>(nameData));
        *nameDataLength = copied;
    } else if (nameDataLength) {
        *nameDataLength = item.nameDataLength;
    }
    return status;
}

int32_t CDataStorage::GetFileName(const uint32_t* cookie, QString& name)
{
    CFolderItem item(CFolderItem::toBeRead);
    const int32_t status = _ReadCookie(cookie, &item, false);
    if (status == QZ_S_OK)
        name = item.name;
    return status;
}

int32_t CDataStorage::GetAlias(const uint32_t* cookie, QString& alias)
{
    CFolderItem item(CFolderItem::toBeRead);
    const int32_t status = _ReadCookie(cookie, &item, false);
    if (status == QZ_S_OK)
        alias = item.alias;
    return status;
}

int32_t CDataStorage::GetFileTimeStamp(const uint32_t* cookie, FILETIME* created, FILETIME* modified)
{
    return GetFolderItemInfo(cookie, nullptr, nullptr, created, modified, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int32_t CDataStorage::GetFileFlags(const uint32_t* cookie, uint16_t* flags)
{
    return GetFolderItemInfo(cookie, nullptr, nullptr, nullptr, nullptr, flags, nullptr, nullptr, nullptr, nullptr);
}

int32_t CDataStorage::GetFileLength(const uint32_t* cookie, uint32_t* length)
{
    return GetFolderItemInfo(cookie, nullptr, nullptr, nullptr, nullptr, nullptr, length, nullptr, nullptr, nullptr);
}

int32_t CDataStorage::GetFileNameDataLen(const uint32_t* cookie, uint32_t* length)
{
    if (!length)
        return QZ_E_FAIL;
    CFolderItem item(CFolderItem::toBeRead);
    const int32_t status = _ReadCookie(cookie, &item, false);
    if (status == QZ_S_OK)
        *length = item.nameDataLength;
    return status;
}

int32_t CDataStorage::GetFileNameData(const uint32_t* cookie, void* buffer, uint32_t size, uint32_t offset,
                                      uint32_t* read)
{
    // A non-zero size needs a buffer.
    if (size && !buffer)
        return QZ_E_FAIL;
    CFolderItem item(CFolderItem::toBeRead);
    const int32_t status = _ReadCookie(cookie, &item, true);
    if (status != QZ_S_OK)
        return status;
    // An offset at or past the end copies nothing and still succeeds; with 10 bytes of name data,
    // offset 4 and size 100, 6 bytes are copied.
    const uint32_t available = offset < uint32_t(item.nameData.size()) ? uint32_t(item.nameData.size()) - offset : 0;
    const uint32_t copied = std::min(size, available);
    if (copied)
        std::copy_n(item.nameData.constData() + offset, copied, static_cast<char*>(buffer));
    if (read)
        *read = copied;
    return QZ_S_OK;
}

int32_t CDataStorage::DoesFolderItemHaveSubfolderFlag(const uint32_t* cookie, int* result)
{
    if (!result)
        return QZ_E_FAIL;
    CFolderItem item(CFolderItem::toBeRead);
    const int32_t status = _ReadCookie(cookie, &item, false);
    if (status != QZ_S_OK)
        return status;
    return _HasLiveSubfolder(item, result);
}

int32_t CDataStorage::FileHasBody(const uint32_t* cookie, int* result)
{
    if (!result)
        return QZ_E_FAIL;
    *result = 0;
    // An invalid cookie is no error: result stays 0.
    if (IsCookieValid(cookie) != QZ_S_OK)
        return QZ_S_OK;
    CFolderItem item(CFolderItem::toBeRead);
    const int32_t status = _ReadCookie(cookie, &item, false);
    if (status != QZ_S_OK)
        return status;
    // Folders have no body and fail; a file has one when its first link is set.
    if (item.IsFolder())
        return QZ_E_FAIL;
    *result = item.first != QZ_ADDR_NONE ? 1 : 0;
    return QZ_S_OK;
}
