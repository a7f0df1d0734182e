// CArchiveCatalog: the volumes of a catalogue folder: listing, opening, creating, closing, deleting, renaming.
#include "ArchiveStorageVolume.h"
#include "CatalogNames.h"
#include "HostFiles.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzshared/CaseFold.h"
#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"
#include "qzstorage/FileEx.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using qzarchive::HostEntry;
using qzarchive::IsPlainName;

namespace {

bool IsRegularFileEntry(const QString&, const HostEntry& entry)
{
    return entry.isRegularFile;
}

QString VolumeFileName(const QString& name)
{
    return name + QLatin1String(".qzs");
}

// A record that carries only the volume's name: what a volume object is made with.
CArchiveVolumeInfo NamedRecord(const QString& name)
{
    CArchiveVolumeInfo record;
    record.SetName(name);
    return record;
}

// Removes the file at path when it can take the file's lock (no scan holds it), with its free-space index.
void RemoveUnlockedFile(const QString& path, bool withIndex)
{
    CFileEx file;
    if (!file.Open(path, CFileEx::modeReadWrite) || !file.LockExclusive(path))
        return;
    // Removed while locked: a program that tries to take the file meanwhile finds it held.
    if (unlink(QFile::encodeName(path).constData()) == 0 && withIndex)
        unlink(QFile::encodeName(CDataStorage::IndexFilePath(path)).constData());
}

// Removes the index file at path, left behind by a commit cut short between its two renames, when its
// temporary volume's file (tmpPath) is gone and no storage holds the index open: a storage keeps the lock that
// CBTree takes on its index files (flock on the whole file) as long as it has the index open, and makes its
// index afresh whenever it opens, so an index that no storage holds carries nothing.
void RemoveOrphanIndex(const QString& path, const QString& tmpPath)
{
    const QByteArray name = QFile::encodeName(path);
    const int handle = open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return;
    struct stat opened {};
    struct stat named {};
    HostEntry scan;
    // Removed while locked, and only while the name still leads to the file that was locked.
    if (flock(handle, LOCK_EX | LOCK_NB) == 0 && !qzarchive::StatHostEntry(tmpPath, &scan)
        && fstat(handle, &opened) == 0 && lstat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino)
        unlink(name.constData());
    close(handle);
}

// DiscardTemporaryVolumes in one host folder: its sub-folders go to subFolders, to be looked into in turn.
void DiscardTemporaryFilesIn(const QString& folder, const QString& name, const std::atomic<bool>* stop,
                             QStringList* subFolders)
{
    QStringList names;
    if (!qzarchive::ListHostDirectory(folder, &names))
        return;
    const QString oldName = name + QLatin1String(".tmp");
    for (const QString& entryName : names) {
        if (stop && stop->load())
            return;
        HostEntry entry;
        if (!qzarchive::StatHostEntry(folder + entryName, &entry))
            continue;
        // The old name's index file may belong to a committed volume of the same name: it stays.
        if (entry.isRegularFile && qzarchive::IsTemporaryFileName(entryName, name))
            RemoveUnlockedFile(folder + entryName, entryName != oldName);
        else if (entry.isRegularFile && qzarchive::IsTemporaryIndexName(entryName, name))
            RemoveOrphanIndex(folder + entryName, folder + entryName.chopped(4) + QLatin1String(".tmp"));
        else if (entry.isDirectory && !entryName.startsWith(u'.'))
            subFolders->append(folder + entryName + u'/');
    }
}

// DiscardTemporaryVolumes in the host folder and below, at any depth (symbolic links are not followed, so the
// walk cannot loop).
void DiscardTemporaryFiles(const QString& folder, const QString& name, const std::atomic<bool>* stop)
{
    QStringList pending{folder};
    while (!pending.isEmpty() && !(stop && stop->load()))
        DiscardTemporaryFilesIn(pending.takeLast(), name, stop, &pending);
}

}  // namespace

bool CArchiveCatalog::VolumeFilePath(const QString& catalogFolder, const QString& name, QString* hostPath) const
{
    QString folder;
    if (!IsPlainName(name) || !HostFolderPath(catalogFolder, &folder))
        return false;
    const QString found = qzarchive::MatchEntry(folder, VolumeFileName(name), IsRegularFileEntry);
    *hostPath = folder + (found.isEmpty() ? VolumeFileName(name) : found);
    return true;
}

QString CArchiveCatalog::FindVolumeFile(const QStringList& levels, const QString& name) const
{
    if (!IsPlainName(name))
        return {};
    return qzarchive::MatchEntry(HostFolder(levels), VolumeFileName(name), IsRegularFileEntry);
}

int32_t CArchiveCatalog::OpenStorageVolume(const QStringList& levels, const QString& fileName,
                                           CArchiveVolume** volume)
{
    const CArchiveVolumeInfo record = NamedRecord(fileName.chopped(4));
    auto opened =
        std::make_unique<CArchiveStorageVolume>(this, &record, CatalogPath(levels), HostFolder(levels) + fileName);
    if (!opened->IsOpen())
        return QZ_E_FAIL;
    *volume = opened.release();
    return QZ_S_OK;
}

int32_t CArchiveCatalog::_GetStorageInfo(const QString& path, CArchiveVolumeInfo* info, uint32_t mask,
                                         uint32_t* reportedMask)
{
    if (reportedMask)
        *reportedMask = 0;
    CDataStorage storage;
    int32_t result = storage.OpenStorage(path);
    if (result != QZ_S_OK)
        return result;
    uint8_t bytes[CArchiveVolumeInfo::kSize];
    result = storage.ReadFastBuffer(bytes, sizeof bytes);
    if (result == QZ_S_OK) {
        info->FromBytes(bytes);
        info->flags &= QZ_ATTR_WINDOWS_MASK;
        uint32_t reported = QZ_VOLUME_INFO_FIELDS;
        int hasFolder = 0;
        if ((mask & QZ_FIELD_HAS_SUBFOLDER) && storage.DoesRootHaveAnySubfolder(&hasFolder) == QZ_S_OK && hasFolder) {
            info->flags |= QZ_ATTR_HAS_SUBFOLDER;
            reported |= QZ_FIELD_HAS_SUBFOLDER;
        }
        if (reportedMask)
            *reportedMask = reported;
    }
    storage.CloseStorage();
    return result;
}

int32_t CArchiveCatalog::GetFirstVolume(CArchiveVolumeInfo* info, uint32_t mask, uint32_t* reportedMask)
{
    m_volumeEnum.Reset();
    if (IsDatabase() && info) {
        const int32_t status = GetFirstDbVolume(info);
        if (status == QZ_S_OK && (mask & QZ_FIELD_HAS_SUBFOLDER))
            ReadDbVolumesWithFolders();
        return MarkDbVolumeFolders(status, info, mask, reportedMask);
    }
    if (!IsDirectory() || !info)
        return QZ_E_FAIL;
    m_volumeEnum.folder = CurrentHostFolder();
    QStringList names;
    qzarchive::ListHostDirectory(m_volumeEnum.folder, &names);
    for (const QString& name : names) {
        // A name with "\" could not be named as one level of a catalogue path.
        if (qzarchive::HasVolumeSuffix(name) && !name.contains(u'\\'))
            m_volumeEnum.names.append(name);
    }
    m_volumeEnum.running = true;
    return GetNextVolume(info, mask, reportedMask);
}

int32_t CArchiveCatalog::GetNextVolume(CArchiveVolumeInfo* info, uint32_t mask, uint32_t* reportedMask)
{
    if (IsDatabase() && info)
        return MarkDbVolumeFolders(GetNextDbVolume(info), info, mask, reportedMask);
    if (!m_volumeEnum.running || !info)
        return QZ_E_FAIL;
    while (m_volumeEnum.next < m_volumeEnum.names.size()) {
        const QString path = m_volumeEnum.folder + m_volumeEnum.names.at(m_volumeEnum.next++);
        HostEntry entry;
        // A file that does not read as a storage is left out.
        if (qzarchive::StatHostEntry(path, &entry) && entry.isRegularFile
            && _GetStorageInfo(path, info, mask, reportedMask) == QZ_S_OK)
            return QZ_S_OK;
    }
    m_volumeEnum.Reset();
    return QZ_S_CATALOG_NO_MORE_ENTRIES;
}

int32_t CArchiveCatalog::OpenVolume(const QString& name, CArchiveVolume** volume)
{
    if (!volume)
        return QZ_E_FAIL;
    *volume = nullptr;
    if (name.isEmpty())
        return QZ_E_FAIL;
    if (IsDatabase())
        return OpenDbVolume(name, volume);
    if (!IsDirectory())
        return QZ_E_FAIL;
    const QString fileName = FindVolumeFile(m_currentLevels, name);
    if (fileName.isEmpty())
        return QZ_E_FAIL;
    return OpenStorageVolume(m_currentLevels, fileName, volume);
}

bool CArchiveCatalog::IsVolumeCurrent(const QString& name, const CArchiveVolume& volume) const
{
    if (!IsDirectory())
        return false;
    const QString fileName = FindVolumeFile(m_currentLevels, name);
    return !fileName.isEmpty() && volume.IsUnchangedFile(HostFolder(m_currentLevels) + fileName);
}

int32_t CArchiveCatalog::CloseVolume(CArchiveVolume* volume)
{
    if (!volume)
        return QZ_E_INVALIDARG;
    volume->FreeVolumeInfo();
    delete volume;
    return QZ_S_OK;
}

int32_t CArchiveCatalog::CreateVolume(CArchiveVolumeInfo* info, CArchiveVolume** volume, int temporary)
{
    if (volume)
        *volume = nullptr;
    if (m_type == QZ_CONNECTION_NONE)
        return QZ_E_NOTIMPL;
    if (IsDatabase())
        return CreateDbVolume(volume, info, temporary != 0);
    if (!IsDirectory())
        return QZ_E_FAIL;
    return _CreateStorageVolume(info, volume, temporary);
}

int32_t CArchiveCatalog::_CreateStorageVolume(CArchiveVolumeInfo* info, CArchiveVolume** volume, int temporary)
{
    if (!info || !volume)
        return QZ_E_FAIL;
    const QString name = info->Name();
    QString currentFolder;
    GetCurrentPath(currentFolder);
    const QString relativeFolder = u'\\' + currentFolder;
    QString folder;
    if (!IsPlainName(name) || !HostFolderPath(relativeFolder, &folder))
        return QZ_E_FAIL;
    GetCurrentFileTime(&info->created);
    if (temporary) {
        std::unique_ptr<CArchiveStorageVolume> created =
            CArchiveStorageVolume::CreateTemporary(this, *info, relativeFolder, folder);
        if (!created)
            return QZ_E_FAIL;
        *volume = created.release();
        return QZ_S_OK;
    }
    const QString path = folder + VolumeFileName(name);
    // An existing file is replaced; anything else of that name (a symbolic link above all) is left alone.
    HostEntry existing;
    if (qzarchive::StatHostEntry(path, &existing) && !existing.isRegularFile)
        return QZ_E_FAIL;
    // Volume names ignore letter case: the volume of this name in another case is replaced too.
    const QString otherCase = qzarchive::OtherCaseFile(folder, VolumeFileName(name));
    uint8_t bytes[CArchiveVolumeInfo::kSize];
    info->ToBytes(bytes);
    CDataStorage storage;
    const int32_t result = storage.CreateStorage(path, kCaseSensitiveStorage, bytes, sizeof bytes);
    if (result != QZ_S_OK)
        return result;
    if (!otherCase.isEmpty()) {
        if (unlink(QFile::encodeName(folder + otherCase).constData()) != 0) {
            unlink(QFile::encodeName(path).constData());
            return QZ_E_FAIL;
        }
        // The replaced volume's free-space index goes with it.
        unlink(QFile::encodeName(CDataStorage::IndexFilePath(folder + otherCase)).constData());
    }
    const CArchiveVolumeInfo record = NamedRecord(name);
    auto created = std::make_unique<CArchiveStorageVolume>(this, &record, relativeFolder, path);
    if (!created->IsOpen())
        return QZ_E_FAIL;
    *volume = created.release();
    return QZ_S_OK;
}

int32_t CArchiveCatalog::DeleteVolume(const QString& name)
{
    if (m_type == QZ_CONNECTION_NONE)
        return QZ_E_NOTIMPL;
    if (IsDatabase())
        return DeleteDbVolume(name);
    if (!IsDirectory())
        return QZ_E_FAIL;
    const QString fileName = FindVolumeFile(m_currentLevels, name);
    if (fileName.isEmpty())
        return QZ_E_FAIL;
    return unlink(QFile::encodeName(CurrentHostFolder() + fileName).constData()) == 0 ? QZ_S_OK : QZ_E_FAIL;
}

int32_t CArchiveCatalog::VolumeExists(const QString& name, int* exists)
{
    if (!exists)
        return QZ_E_FAIL;
    *exists = 0;
    if (IsDatabase())
        return DbVolumeExists(name, exists);
    if (!IsDirectory())
        return QZ_S_OK;
    if (!IsPlainName(name))
        return QZ_S_OK;
    // Any file of the name in any letter case counts, also where files made outside the program hold several.
    const QString folder = CurrentHostFolder();
    const QStringList files = qzarchive::MatchingEntries(folder, VolumeFileName(name), IsRegularFileEntry);
    for (const QString& file : files) {
        CDataStorage storage;
        if (storage.OpenStorage(folder + file) == QZ_S_OK) {
            *exists = 1;
            storage.CloseStorage();
            break;
        }
    }
    return QZ_S_OK;
}

int32_t CArchiveCatalog::SetArchiveVolumeInfo(const QString& name, const CArchiveVolumeInfo* info, uint32_t mask)
{
    // A database catalogue stores no volume information either.
    if (m_type == QZ_CONNECTION_NONE || IsDatabase())
        return QZ_E_NOTIMPL;
    if (!IsDirectory() || !info)
        return QZ_E_FAIL;
    const QString folder = CurrentHostFolder();
    const QString oldFile = FindVolumeFile(m_currentLevels, name);
    if (oldFile.isEmpty())
        return QZ_E_FAIL;
    const QString newName = info->Name();
    const bool renames = (mask & QZ_FIELD_NAME) && FoldCase(newName) != FoldCase(oldFile.chopped(4));
    QString file = oldFile;
    if (renames) {
        // Never onto an existing file, be it a valid volume or not; the file is renamed first so that a
        // failure leaves the record as it was.
        if (!IsPlainName(newName))
            return QZ_E_FAIL;
        if (qzarchive::NameClashes(folder, VolumeFileName(newName), oldFile))
            return QZ_S_NAME_EXISTS;
        const int32_t renamed = qzarchive::RenameNoReplace(folder + oldFile, folder + VolumeFileName(newName), false);
        if (renamed != QZ_S_OK)
            return renamed;
        file = VolumeFileName(newName);
    }
    CArchiveVolume* volume = nullptr;
    int32_t result = OpenStorageVolume(m_currentLevels, file, &volume);
    CArchiveVolumeInfo record;
    if (result == QZ_S_OK)
        result = volume->ReadVolumeInfo(&record);
    if (result == QZ_S_OK) {
        if (mask & QZ_FIELD_NAME)
            std::copy(std::begin(info->name), std::end(info->name), record.name);
        if (mask & QZ_FIELD_ALIAS)
            std::copy(std::begin(info->alias), std::end(info->alias), record.alias);
        if (mask & QZ_FIELD_USER_INDEX)
            std::copy(std::begin(info->userIndex), std::end(info->userIndex), record.userIndex);
        result = volume->WriteVolumeInfo(&record);
    }
    if (volume)
        CloseVolume(volume);
    if (result != QZ_S_OK && renames)
        qzarchive::RenameNoReplace(folder + file, folder + oldFile, false);
    return result;
}

int32_t CArchiveCatalog::DiscardTemporaryVolumes(const QString& rootPath, const QString& name,
                                                 const std::atomic<bool>* stop)
{
    if (rootPath.isEmpty() || !IsPlainName(name))
        return QZ_E_FAIL;
    DiscardTemporaryFiles(rootPath.endsWith(u'/') ? rootPath : rootPath + u'/', name, stop);
    return QZ_S_OK;
}
