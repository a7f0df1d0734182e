// Searching inside a volume. The base volume offers no search; a storage volume walks its folders from a start
// folder in creation order and tests every file and folder against the search record.
//
// A folder's handle is closed once its first entry is found: the walk follows the list's links from record to
// record (each record read once) without it, so it holds at most one folder handle and one body handle at a
// time, whatever the depth (the storage has 32 handles). A sub-folder is opened from its entry's record, so
// opening it costs the same whatever the number of its siblings or its depth.
#include "ArchiveStorageVolume.h"
#include "qzshared/ByteOrder.h"
#include "SearchCriteria.h"
#include "qzarchive/ArchiveSearch.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/ProgressStatus.h"
#include "qzshared/QzStatus.h"

#include <QStringView>

#include <memory>
#include <vector>

using qzarchive::EndsSearch;
using qz::LoadLE;
using qzarchive::SSearchEntry;

namespace {

constexpr uint16_t kSearchMask = QZ_MASK_FILES | QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED;

// The stored size of a file: n (1 to 8) at byte 4, then n bytes little-endian; false when there is none.
bool StoredSize(const QByteArray& nameData, uint64_t* size)
{
    if (nameData.size() < 6)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(nameData.constData());
    const uint32_t count = bytes[4];
    if (count < 1 || count > 8 || 5 + count > static_cast<uint32_t>(nameData.size()))
        return false;
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value |= static_cast<uint64_t>(bytes[5 + i]) << (8 * i);
    *size = value;
    return true;
}

// The catalogued attributes: the first 4 bytes of the name data, with the folder and archive-folder bits taken
// from the entry's storage flags.
uint32_t CataloguedAttributes(const CFolderItem& item)
{
    uint32_t attributes = 0;
    if (item.nameData.size() >= 4)
        attributes = LoadLE<uint32_t>(reinterpret_cast<const uint8_t*>(item.nameData.constData()));
    attributes &= ~(QZ_ATTR_FOLDER | QZ_ATTR_ARCHIVE_FOLDER);
    if (item.IsFolder())
        attributes |= QZ_ATTR_FOLDER;
    if (item.flags & QZ_ITEM_MARK)
        attributes |= QZ_ATTR_ARCHIVE_FOLDER;
    return attributes;
}

// The text ends at its first NUL unit or with the bytes.
QString TextFromUtf16(const std::vector<uint8_t>& bytes)
{
    size_t units = 0;
    while (2 * units + 1 < bytes.size() && LoadLE<uint16_t>(bytes.data() + 2 * units) != 0)
        ++units;
    QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
    QChar* out = text.data();
    for (size_t i = 0; i < units; ++i)
        out[i] = QChar(LoadLE<uint16_t>(bytes.data() + 2 * i));
    return text;
}

// Adds one record's text to the texts read so far. The records are kept apart by a character that no text
// holds (a text ends at its first NUL) and that is neither letter nor digit, so no word or phrase runs from one
// record into the next.
void AppendRecordText(QString* texts, const QString& record)
{
    if (!texts->isEmpty())
        texts->append(QChar(u'\0'));
    texts->append(record);
}

}  // namespace

// One folder of the walk: where it lies, where its listing stands, and the hit of its own entry, which is sent
// once its contents have been searched. The walk keeps its levels on a stack of its own, so that no depth of
// nesting runs out of call stack; each level stays where it was made (the progress text points into it).
struct CArchiveStorageVolume::SearchLevel {
    QString path;   // from the root, ending in "\"
    QString place;  // the location of its entries
    CDataStorage::ListCursor at;
    // The entries are read into two records in turn: the pending progress text may still show the name in one
    // while the next entry is read into the other.
    CFolderItem items[2] = {CFolderItem(CFolderItem::toBeRead), CFolderItem(CFolderItem::toBeRead)};
    size_t current = 0;
    int32_t itemStatus = QZ_S_OK;
    // 0 while entries are left; the listing's end (0x1000) or what cut the walk short.
    int32_t result = QZ_S_OK;
    std::unique_ptr<SArchiveSearchItem> folderHit;
};

struct CArchiveStorageVolume::SearchWalk {
    const SArchiveFindParam& param;
    const QString& prefix;
    qzarchive::CLazyProgressText progressText;
    CArchiveSearchResult* sink;
    // The folders being walked, outermost first.
    std::vector<std::unique_ptr<SearchLevel>> levels;
};

int32_t CArchiveVolume::Search(SArchiveFindParam*, const QString&, const QString&, CProgressStatus*,
                               CArchiveSearchResult*)
{
    return QZ_E_NOTIMPL;
}

int32_t CArchiveStorageVolume::Search(SArchiveFindParam* param, const QString& prefix, const QString& startFolder,
                                      CProgressStatus* progress, CArchiveSearchResult* sink)
{
    if (!param || !sink)
        return QZ_E_INVALIDARG;
    if (!m_storage.IsOpen() || !startFolder.startsWith(u'\\'))
        return QZ_E_FAIL;
    SearchWalk walk{*param, prefix, qzarchive::CLazyProgressText(progress), sink, {}};
    const int32_t entered =
        EnterSearchFolder(walk, startFolder.endsWith(u'\\') ? startFolder : startFolder + u'\\', nullptr);
    if (entered != QZ_S_OK)
        return entered;
    if (walk.levels.back()->result == QZ_S_NO_MORE_ENTRIES)
        return QZ_S_OK;  // an empty start folder
    for (;;) {
        SearchLevel& level = *walk.levels.back();
        if (level.result == QZ_S_OK) {
            level.result = SearchEntry(walk, level);
            continue;
        }
        // The folder is done: its own hit follows its contents, and its parent goes on, or the whole walk ends.
        walk.progressText.Keep();  // the place and the records are about to go
        int32_t ended = level.result;
        std::unique_ptr<SArchiveSearchItem> hit = std::move(level.folderHit);
        walk.levels.pop_back();
        if (!EndsSearch(ended) && hit)
            ended = SendSearchHit(walk, std::move(hit));
        if (walk.levels.empty())
            return ended;  // the listing's end (0x1000) or the error that cut it short
        if (EndsSearch(ended))
            walk.levels.back()->result = ended;
    }
}

int32_t CArchiveStorageVolume::EnterSearchFolder(SearchWalk& walk, const QString& path, const CFolderItem* entry)
{
    uint32_t handle = QZ_NO_HANDLE;
    const int32_t opened =
        entry ? m_storage.OpenFolderOfEntry(*entry, path, &handle) : m_storage.OpenFolder(path, &handle);
    if (opened != QZ_S_OK)
        return opened;
    auto level = std::make_unique<SearchLevel>();
    level->path = path;
    level->place = walk.prefix + path.mid(1);
    level->result = m_storage.FirstListedItem(handle, kSearchMask, true, &level->at, &level->items[0],
                                              &level->itemStatus);
    m_storage.CloseFolder(handle);
    if (level->result != QZ_S_OK && level->result != QZ_S_NO_MORE_ENTRIES)
        return level->result;
    walk.levels.push_back(std::move(level));
    return QZ_S_OK;
}

int32_t CArchiveStorageVolume::SearchEntry(SearchWalk& walk, SearchLevel& level)
{
    const int32_t cancelled = walk.progressText.PumpAndCheckCancel();
    if (cancelled != QZ_S_OK)
        return cancelled;
    // An entry that cannot be read is skipped.
    const CFolderItem* read = level.itemStatus == QZ_S_OK ? &level.items[level.current] : nullptr;
    std::unique_ptr<SArchiveSearchItem> hit;
    bool enter = false;
    if (read) {
        walk.progressText.Set(level.place, read->name);
        hit = TestSearchEntry(walk, level, *read);
        // The folder that stands for an archive file is entered only when archives are searched.
        enter = read->IsFolder() && (!(read->flags & QZ_ITEM_MARK) || walk.param.searchArchives);
        level.current ^= 1;  // the progress text may show this entry's name
    }
    if (hit && !enter) {
        const int32_t sent = SendSearchHit(walk, std::move(hit));
        if (sent != QZ_S_OK)
            return sent;
    }
    const int32_t next = m_storage.NextListedItem(kSearchMask, true, &level.at, &level.items[level.current],
                                                  &level.itemStatus);
    if (!enter)
        return next;
    // The sub-folder's contents come next, then its own hit; the rest of this folder, already read on to, after
    // them.
    const QString path = level.path + read->name + u'\\';
    const int32_t entered = EnterSearchFolder(walk, path, read);
    if (entered == QZ_S_OK) {
        walk.levels.back()->folderHit = std::move(hit);
        return next;
    }
    SendText2LogFile(QStringLiteral("Search: the folder \"%1\" of \"%2\" cannot be opened (the volume is damaged "
                                    "there); it was skipped.")
                         .arg(path, m_path),
                     static_cast<uint32_t>(entered));
    if (hit) {
        const int32_t sent = SendSearchHit(walk, std::move(hit));
        if (sent != QZ_S_OK)
            return sent;
    }
    return next;
}

std::unique_ptr<SArchiveSearchItem> CArchiveStorageVolume::TestSearchEntry(SearchWalk& walk,
                                                                           const SearchLevel& level,
                                                                           const CFolderItem& item)
{
    SSearchEntry entry{item.name, item.alias, item.modified, false, 0, CataloguedAttributes(item)};
    uint32_t matchFlags = 0;
    bool matched = false;
    if (item.IsFolder()) {
        matched = qzarchive::MatchesSearch(walk.param, entry, qzarchive::ReadNoTexts, &matchFlags);
    } else {
        const uint32_t cookie = level.at.cookie;
        entry.hasSize = StoredSize(item.nameData, &entry.size);
        matched = qzarchive::MatchesSearch(
            walk.param, entry,
            [&](QString* text, QString* metaText) { return ReadSearchTexts(walk.param, cookie, item, text, metaText); },
            &matchFlags);
    }
    if (!matched)
        return nullptr;
    auto hit = std::make_unique<SArchiveSearchItem>();
    hit->location = level.place + item.name;
    hit->kind = item.IsFolder() ? QZ_HIT_FOLDER : QZ_HIT_FILE;
    hit->created = item.created;
    hit->modified = item.modified;
    hit->size = entry.hasSize ? entry.size : QZ_HIT_NO_SIZE;
    hit->attributes = entry.attributes;
    hit->matchFlags = matchFlags;
    return hit;
}

int32_t CArchiveStorageVolume::SendSearchHit(SearchWalk& walk, std::unique_ptr<SArchiveSearchItem> hit)
{
    if (walk.sink->AddItem(hit.get()) == -1)
        return QZ_S_SEARCH_STOPPED;
    hit.release();
    return QZ_S_OK;
}

bool CArchiveStorageVolume::ReadSearchTexts(const SArchiveFindParam& param, uint32_t cookie, const CFolderItem& item,
                                            QString* text, QString* metaText)
{
    qzarchive::ReadNoTexts(text, metaText);
    // The entry's record was just read: its first-sector field tells whether there is a body.
    if (item.first == QZ_ADDR_NONE)
        return true;
    uint32_t body = QZ_NO_HANDLE;
    if (m_storage.OpenFile(&cookie, &body) != QZ_S_OK)
        return false;
    const bool read = ReadSearchRecords(body, param, text, metaText);
    m_storage.CloseFile(body);
    return read;
}

bool CArchiveStorageVolume::ReadSearchRecords(uint32_t body, const SArchiveFindParam& param, QString* text,
                                              QString* metaText)
{
    for (;;) {
        uint8_t header[QZ_ITEM_DATA_HEADER_SIZE];
        uint32_t read = 0;
        if (QZ_FAILED(m_storage.ReadBlock(body, header, 2, &read)))
            return false;
        if (read == 0)
            return true;  // the end of the body
        if (read < 2 || LoadLE<uint16_t>(header) != QZ_ITEM_DATA_MARKER)
            return false;
        if (m_storage.ReadBlock(body, header + 2, QZ_ITEM_DATA_HEADER_SIZE - 2, &read) != QZ_S_OK
            || read != QZ_ITEM_DATA_HEADER_SIZE - 2 || !CVarData::IsTypeValid(header[2]))
            return false;
        const uint8_t type = header[2];
        const uint32_t size = LoadLE<uint32_t>(header + 3);
        const bool wanted = type == QZ_VAR_TEXT || (type == QZ_VAR_BLOCK && param.searchMetadata);
        if (!wanted) {
            if (m_storage.SetFilePosition(body, 1, size) != QZ_S_OK)
                return false;
            continue;
        }
        std::vector<uint8_t> payload;
        if (ReadPayload(body, size, &payload) != QZ_S_OK)
            return false;
        // An item may hold several texts (a workbook one per sheet): the expression is judged on all of them.
        if (type == QZ_VAR_TEXT) {
            AppendRecordText(text, TextFromUtf16(payload));
        } else {
            // A metadata block that the parser cannot read adds nothing.
            QString made;
            if (param.metaDataParser && param.metaDataParser->GetMetaDataText(payload.data(), size, made) == QZ_S_OK)
                AppendRecordText(metaText, made);
        }
    }
}
