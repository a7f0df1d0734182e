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

#include <algorithm>
#include <memory>

using qzarchive::EndsSearch;
using qz::LoadLE;
using qzarchive::SSearchEntry;

namespace {

constexpr uint16_t kSearchMask = QZ_MASK_FILES | QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED;
// Deeper nesting is taken for a damaged file, as the storage itself does when it removes folders.
constexpr size_t kMaxSearchDepth = 1024;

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

struct CArchiveStorageVolume::SearchWalk {
    const SArchiveFindParam& param;
    const QString& prefix;
    qzarchive::CLazyProgressText progressText;
    CArchiveSearchResult* sink;
    // The folder header addresses of the folders being walked, outermost first: a folder that lists one of them
    // would make the walk endless.
    std::vector<uint32_t> folders;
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
    return SearchFolder(walk, startFolder.endsWith(u'\\') ? startFolder : startFolder + u'\\', nullptr);
}

int32_t CArchiveStorageVolume::SearchFolder(SearchWalk& walk, const QString& path, const CFolderItem* entry)
{
    uint32_t handle = QZ_NO_HANDLE;
    int32_t result =
        entry ? m_storage.OpenFolderOfEntry(*entry, path, &handle) : m_storage.OpenFolder(path, &handle);
    if (result != QZ_S_OK)
        return result;
    // The entries are read into two records in turn: the pending progress text may still show the name in one
    // while the next entry is read into the other.
    CFolderItem items[2] = {CFolderItem(CFolderItem::toBeRead), CFolderItem(CFolderItem::toBeRead)};
    size_t current = 0;
    CDataStorage::ListCursor at;
    int32_t itemStatus = QZ_S_OK;
    result = m_storage.FirstListedItem(handle, kSearchMask, true, &at, &items[current], &itemStatus);
    m_storage.CloseFolder(handle);
    if (result != QZ_S_OK)
        return result == QZ_S_NO_MORE_ENTRIES ? QZ_S_OK : result;

    // Every entry of a folder names the folder's header as its parent (none when the entry cannot be read).
    const uint32_t parentHeader = items[current].parentHeader;
    const bool inside = parentHeader != QZ_ADDR_NONE
        && std::find(walk.folders.begin(), walk.folders.end(), parentHeader) != walk.folders.end();
    if (inside || walk.folders.size() >= kMaxSearchDepth) {
        SendText2LogFile(QStringLiteral("Search: the folder \"%1\" of \"%2\" lies inside itself or too deep; "
                                        "it was skipped.")
                             .arg(path, m_path),
                         static_cast<uint32_t>(QZ_E_FAIL));
        return QZ_S_OK;
    }
    walk.folders.push_back(parentHeader);
    const QString place = walk.prefix + path.mid(1);
    while (result == QZ_S_OK) {
        const bool read = itemStatus == QZ_S_OK;
        const int32_t status = SearchEntry(walk, path, place, at.cookie, read ? &items[current] : nullptr);
        if (EndsSearch(status)) {
            result = status;
            break;
        }
        if (read)
            current ^= 1;  // the progress text may show this entry's name
        result = m_storage.NextListedItem(kSearchMask, true, &at, &items[current], &itemStatus);
    }
    walk.progressText.Keep();  // the place and the records are about to go
    walk.folders.pop_back();
    // The listing's end (0x1000) or the error that cut it short.
    return result;
}

int32_t CArchiveStorageVolume::SearchEntry(SearchWalk& walk, const QString& path, const QString& place,
                                           uint32_t cookie, const CFolderItem* read)
{
    const int32_t cancelled = walk.progressText.PumpAndCheckCancel();
    if (cancelled != QZ_S_OK)
        return cancelled;
    if (!read)
        return QZ_S_OK;  // an entry that cannot be read is skipped
    const CFolderItem& item = *read;
    walk.progressText.Set(place, item.name);

    SSearchEntry entry{item.name, item.alias, item.modified, false, 0, CataloguedAttributes(item)};
    uint32_t matchFlags = 0;
    bool matched = false;
    if (item.IsFolder()) {
        matched = qzarchive::MatchesSearch(walk.param, entry, qzarchive::ReadNoTexts, &matchFlags);
        // The folder that stands for an archive file is entered only when archives are searched.
        if (!(item.flags & QZ_ITEM_MARK) || walk.param.searchArchives) {
            const int32_t result = SearchFolder(walk, path + item.name + u'\\', &item);
            if (EndsSearch(result))
                return result;
        }
    } else {
        entry.hasSize = StoredSize(item.nameData, &entry.size);
        matched = qzarchive::MatchesSearch(
            walk.param, entry,
            [&](QString* text, QString* metaText) { return ReadSearchTexts(walk.param, cookie, item, text, metaText); },
            &matchFlags);
    }
    if (!matched)
        return QZ_S_OK;
    auto hit = std::make_unique<SArchiveSearchItem>();
    hit->location = place + item.name;
    hit->kind = item.IsFolder() ? QZ_HIT_FOLDER : QZ_HIT_FILE;
    hit->created = item.created;
    hit->modified = item.modified;
    hit->size = entry.hasSize ? entry.size : QZ_HIT_NO_SIZE;
    hit->attributes = entry.attributes;
    hit->matchFlags = matchFlags;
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
