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

int32_t CArchiveCatalog::StorageSearchRecursive(SearchWalk& walk)
{
    SArchiveFindParam* param = walk.param;
    const QString hostFolder = HostFolder(walk.levels);
    QStringList names;
    if (!qzarchive::ListHostDirectory(hostFolder, &names))
        return QZ_E_FAIL;
    const QString place = JoinLocation(param->locationPrefix, CatalogPath(walk.levels));
    QString lastMatched;
    int32_t result = QZ_S_OK;
    for (const QString& name : names) {
        const int32_t cancelled = qzarchive::PumpAndCheckCancel(walk.progress);
        if (cancelled != QZ_S_OK)
            return cancelled;
        if (walk.progress)
            walk.progress->SetProgressText(place + lastMatched);
        HostEntry entry;
        if (!ListedEntry(hostFolder + name, name, &entry))
            continue;
        std::unique_ptr<SArchiveSearchItem> hit;
        if (entry.isDirectory) {
            if (name.startsWith(u'.'))
                continue;  // not a catalogue folder
            walk.levels.append(name);
            result = StorageSearchRecursive(walk);
            walk.levels.removeLast();
            if (EndsSearch(result))
                return result;
            const SSearchEntry tested{name, QString(), entry.modified, false, 0, entry.attributes};
            if (StorageFileCompare(param, tested, nullptr, nullptr)) {
                lastMatched = name;
                hit = CatalogHit(place + lastMatched, QString(), entry, 0);
            }
        } else if (entry.isRegularFile && qzarchive::HasVolumeSuffix(name)) {
            const QString volumeName = name.chopped(4);
            CArchiveVolume* volume = nullptr;
            if (OpenStorageVolume(walk.levels, name, &volume) != QZ_S_OK) {
                SendText2LogFile(QStringLiteral("Search: the volume file \"%1\" cannot be read and was skipped.")
                                     .arg(hostFolder + name),
                                 static_cast<uint32_t>(QZ_E_FAIL));
                continue;
            }
            CArchiveVolumeInfo record;  // stays zeroed when it cannot be read
            volume->ReadVolumeInfo(&record);
            const SSearchEntry tested{volumeName, QString(), entry.modified, true, entry.size, entry.attributes};
            uint32_t matchFlags = 0;
            const bool matched = StorageFileCompare(param, tested, &record, &matchFlags);
            const int32_t searched =
                volume->Search(param, place + volumeName + u'\\', QStringLiteral("\\"), walk.progress, walk.sink);
            CloseVolume(volume);
            if (searched == QZ_S_SEARCH_STOPPED || searched == QZ_S_SEARCH_CANCELLED)
                return searched;
            if (QZ_FAILED(searched)) {
                // A damaged volume ends its own search, not the whole one.
                SendText2LogFile(QStringLiteral("Search: the volume file \"%1\" is damaged; its search ended early.")
                                     .arg(hostFolder + name),
                                 static_cast<uint32_t>(searched));
            } else {
                result = searched;
            }
            if (matched) {
                lastMatched = record.Name();
                hit = CatalogHit(place + lastMatched, QzFixedString(record.alias, QZ_ARCHIVE_NAME_UNITS), entry,
                                 matchFlags);
            }
        }
        if (hit) {
            if (walk.sink->AddItem(hit.get()) == -1)
                return QZ_S_SEARCH_STOPPED;
            hit.release();
        }
    }
    return result;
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
