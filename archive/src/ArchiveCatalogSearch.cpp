// CArchiveCatalog: searching a directory catalogue. The walk goes through the catalogue folders below a place in
// listing order; every volume file is opened, tested and searched inside, then closed. The hits of a folder's or
// volume's contents come before the hit of the folder or volume itself.
#include "CatalogNames.h"
#include "HostFiles.h"
#include "SearchCriteria.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveSearch.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/ProgressStatus.h"
#include "qzshared/QzStatus.h"

#include <memory>
#include <utility>
#include <vector>

using qzarchive::EndsSearch;
using qzarchive::HostEntry;
using qzarchive::JoinLocation;
using qzarchive::SSearchEntry;

namespace {

// The listed state of a catalogue entry; false for what the walk passes over: entries that vanished and names
// that cannot be one level of a catalogue path. Symbolic links are neither folders nor files (never followed, so
// the walk cannot loop).
bool ListedEntry(const QString& path, const QString& name, HostEntry* entry)
{
    return !name.contains(u'\\') && qzarchive::StatHostEntry(path, entry);
}

std::unique_ptr<SArchiveSearchItem> CatalogHit(const QString& location, const QString& alias, const HostEntry& entry,
                                               uint32_t matchFlags)
{
    auto hit = std::make_unique<SArchiveSearchItem>();
    hit->location = location;
    hit->alias = alias;
    hit->kind = QZ_HIT_FOLDER;
    hit->created = entry.created;
    hit->modified = entry.modified;
    hit->attributes = entry.attributes;
    hit->matchFlags = matchFlags;
    return hit;
}

}  // namespace

// The walk's own place: the catalogue folder it is in, level by level as spelled on disk. The catalogue's current
// folder is not used: the walk lets events run between entries, and a window that lists a folder meanwhile moves it.
struct CArchiveCatalog::SearchWalk {
    SArchiveFindParam* param;
    CProgressStatus* progress;
    CArchiveSearchResult* sink;
    QStringList levels;
};

int32_t CArchiveCatalog::Search(SArchiveFindParam* param, CProgressStatus* progress, CArchiveSearchResult* sink)
{
    if (!IsDirectory())
        return QZ_E_FAIL;
    if (!param || !sink)
        return QZ_E_INVALIDARG;
    // The place must exist: the search creates nothing.
    SearchWalk walk{param, progress, sink, {}};
    QStringList levels;
    if (!ResolveLevels(param->catalogFolder, &levels) || WalkLevels(levels, false, &walk.levels) != QZ_S_OK)
        return QZ_E_FAIL;
    if (param->volumeName.isEmpty())
        return StorageSearchRecursive(walk);
    const QString fileName = FindVolumeFile(walk.levels, param->volumeName);
    CArchiveVolume* volume = nullptr;
    if (fileName.isEmpty() || OpenStorageVolume(walk.levels, fileName, &volume) != QZ_S_OK)
        return QZ_E_FAIL;
    int32_t result = QZ_S_OK;
    if (!param->volumeFolder.isEmpty()) {
        const QString prefix =
            JoinLocation(param->locationPrefix, CatalogPath(walk.levels)) + param->volumeName + u'\\';
        result = volume->Search(param, prefix, param->volumeFolder, progress, sink);
    }
    CloseVolume(volume);
    return result;
}

// One catalogue folder of the walk: its listing, how far the walk has come through it, and the sub-folder being
// searched, which is tested once its contents are done (its hit follows theirs).
struct CArchiveCatalog::SearchLevel {
    QString hostFolder;
    QString place;
    QStringList names;
    qsizetype next = 0;
    QString lastMatched;
    int32_t result = QZ_S_OK;  // the last volume's search end, or 0
    QString folder;            // the sub-folder being searched
    HostEntry folderEntry;
};

bool CArchiveCatalog::ListSearchLevel(const SearchWalk& walk, SearchLevel* level) const
{
    level->hostFolder = HostFolder(walk.levels);
    level->place = JoinLocation(walk.param->locationPrefix, CatalogPath(walk.levels));
    return qzarchive::ListHostDirectory(level->hostFolder, &level->names);
}

int32_t CArchiveCatalog::StorageSearchRecursive(SearchWalk& walk)
{
    // The catalogue folders the walk is in, from its place down, kept here rather than on the call stack: folders
    // nested at any depth are searched.
    std::vector<SearchLevel> levels(1);
    if (!ListSearchLevel(walk, &levels.back()))
        return QZ_E_FAIL;
    for (;;) {
        SearchLevel& level = levels.back();
        if (level.next < level.names.size()) {
            const int32_t status = SearchCatalogueEntry(walk, level, level.names[level.next++]);
            if (status != QZ_S_OK)
                return status;
            if (level.folder.isEmpty())
                continue;
            // Into the sub-folder: one that cannot be listed ends the search.
            walk.levels.append(level.folder);
            SearchLevel inner;
            if (!ListSearchLevel(walk, &inner))
                return QZ_E_FAIL;
            levels.push_back(std::move(inner));
            continue;
        }
        const int32_t result = level.result;
        levels.pop_back();
        if (levels.empty())
            return result;
        walk.levels.removeLast();
        if (EndsSearch(result))
            return result;
        const int32_t sent = SendSearchedFolder(walk, levels.back());
        if (sent != QZ_S_OK)
            return sent;
    }
}

int32_t CArchiveCatalog::SearchCatalogueEntry(SearchWalk& walk, SearchLevel& level, const QString& name)
{
    SArchiveFindParam* param = walk.param;
    const int32_t cancelled = qzarchive::PumpAndCheckCancel(walk.progress);
    if (cancelled != QZ_S_OK)
        return cancelled;
    if (walk.progress)
        walk.progress->SetProgressText(level.place + level.lastMatched);
    HostEntry entry;
    if (!ListedEntry(level.hostFolder + name, name, &entry))
        return QZ_S_OK;
    if (entry.isDirectory) {
        if (!name.startsWith(u'.')) {  // else not a catalogue folder
            level.folder = name;
            level.folderEntry = entry;
        }
        return QZ_S_OK;
    }
    if (!entry.isRegularFile || !qzarchive::HasVolumeSuffix(name))
        return QZ_S_OK;
    const QString volumeName = name.chopped(4);
    CArchiveVolume* volume = nullptr;
    if (OpenStorageVolume(walk.levels, name, &volume) != QZ_S_OK) {
        SendText2LogFile(QStringLiteral("Search: the volume file \"%1\" cannot be read and was skipped.")
                             .arg(level.hostFolder + name),
                         static_cast<uint32_t>(QZ_E_FAIL));
        return QZ_S_OK;
    }
    CArchiveVolumeInfo record;  // stays zeroed when it cannot be read
    volume->ReadVolumeInfo(&record);
    const SSearchEntry tested{volumeName, QString(), entry.modified, true, entry.size, entry.attributes};
    uint32_t matchFlags = 0;
    const bool matched = StorageFileCompare(param, tested, &record, &matchFlags);
    const int32_t searched =
        volume->Search(param, level.place + volumeName + u'\\', QStringLiteral("\\"), walk.progress, walk.sink);
    CloseVolume(volume);
    if (searched == QZ_S_SEARCH_STOPPED || searched == QZ_S_SEARCH_CANCELLED)
        return searched;
    if (QZ_FAILED(searched)) {
        // A damaged volume ends its own search, not the whole one.
        SendText2LogFile(QStringLiteral("Search: the volume file \"%1\" is damaged; its search ended early.")
                             .arg(level.hostFolder + name),
                         static_cast<uint32_t>(searched));
    } else {
        level.result = searched;
    }
    if (!matched)
        return QZ_S_OK;
    level.lastMatched = record.Name();
    return SendCatalogHit(walk, CatalogHit(level.place + level.lastMatched,
                                           QzFixedString(record.alias, QZ_ARCHIVE_NAME_UNITS), entry, matchFlags));
}

int32_t CArchiveCatalog::SendSearchedFolder(SearchWalk& walk, SearchLevel& level)
{
    const QString name = std::exchange(level.folder, QString());
    const SSearchEntry tested{name, QString(), level.folderEntry.modified, false, 0, level.folderEntry.attributes};
    if (!StorageFileCompare(walk.param, tested, nullptr, nullptr))
        return QZ_S_OK;
    level.lastMatched = name;
    return SendCatalogHit(walk, CatalogHit(level.place + name, QString(), level.folderEntry, 0));
}

int32_t CArchiveCatalog::SendCatalogHit(SearchWalk& walk, std::unique_ptr<SArchiveSearchItem> hit)
{
    if (walk.sink->AddItem(hit.get()) == -1)
        return QZ_S_SEARCH_STOPPED;
    hit.release();
    return QZ_S_OK;
}

bool CArchiveCatalog::StorageFileCompare(const SArchiveFindParam* param, const SSearchEntry& entry,
                                         const CArchiveVolumeInfo* volume, uint32_t* matchFlags)
{
    SSearchEntry tested = entry;
    if (volume)
        tested.alias = QzFixedString(volume->alias, QZ_ARCHIVE_NAME_UNITS);
    // Catalogue folders and volume files have no item text: a text criterion sees empty texts.
    return qzarchive::MatchesSearch(*param, tested, qzarchive::ReadNoTexts, matchFlags);
}
