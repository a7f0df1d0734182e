/*
 * Gives every volume its shared state (the catalogue, an owned copy of the volume information, the
 * temporary mode and the catalogue-relative path) and a default for each operation. Most defaults
 * return QZ_E_NOTIMPL without touching anything, so a derived volume such as CArchiveStorageVolume
 * overrides only what its store supports, and callers get a status rather than a failure.
 */
#include "qzarchive/ArchiveVolume.h"

#include "qzshared/QzStatus.h"

// info is copied into an object the volume owns, so the caller's record may go away after
// construction; a null info leaves no copy.
CArchiveVolume::CArchiveVolume(CArchiveCatalog* catalog, const CArchiveVolumeInfo* info, const QString& relativePath,
                               int32_t temporaryMode)
    : m_catalog(catalog),
      m_info(info ? std::make_unique<CArchiveVolumeInfo>(*info) : nullptr),
      m_temporaryMode(temporaryMode),
      m_relativePath(relativePath)
{
}

CArchiveVolume::~CArchiveVolume() = default;

int32_t CArchiveVolume::ReadVolumeInfo(CArchiveVolumeInfo*) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::WriteVolumeInfo(const CArchiveVolumeInfo*) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::SetOption(uint32_t, uint32_t) { return QZ_E_NOTIMPL; }

// Drops the owned copy of the volume information; calling it again, or with none held, still gives
// QZ_S_OK.
int32_t CArchiveVolume::FreeVolumeInfo()
{
    m_info.reset();
    return QZ_S_OK;
}

int32_t CArchiveVolume::CreateFolder(const CArchiveFolderItem*) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::OpenFolder(const QString&) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::RemoveFolder(const QString&) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::SetFolderPropertyString(const QString&, const QString&) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::GetFolderPropertyString(const QString&, QString&) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::CreateFolderItem(const CArchiveFolderItem*) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::RemoveFolderItem(const QString&) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::FindFirst() { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::FindNext() { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::FolderItemExists(const QString&, uint32_t) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::FindItem(const QString&, uint32_t) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::GetFolderItemInfo(CArchiveFolderItem*, uint32_t, uint32_t*) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::RenameFolderItem(const CArchiveFolderItem*, uint32_t) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::AddFolderItemData(CVarData*) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::GetFirstFolderItemData() { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::GetNextFolderItemData() { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::GetFolderItemDataInfo(CVarData**) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::GetFolderItemData(CVarData**) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::RemoveFolderItemData() { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::CheckWrites(QString*, QString*) { return QZ_E_NOTIMPL; }
// Without a way to check, no file is reported unchanged.
bool CArchiveVolume::IsUnchangedFile(const QString&) const { return false; }
int32_t CArchiveVolume::Discard() { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::AllowReplacing(const QString&) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::CommitAs(const QString&) { return QZ_E_NOTIMPL; }
int32_t CArchiveVolume::Open() { return QZ_E_NOTIMPL; }

int32_t CArchiveVolume::GetArchiveCatalog(CArchiveCatalog** catalog) const
{
    // A null out-pointer is refused with QZ_E_INVALIDARG before anything is written.
    if (!catalog)
        return QZ_E_INVALIDARG;
    *catalog = m_catalog;
    return QZ_S_OK;
}

int32_t CArchiveVolume::GetRelativePath(QString& path) const
{
    // The path given at construction, unchanged afterwards here; CArchiveStorageVolume overrides
    // this.
    path = m_relativePath;
    return QZ_S_OK;
}

int32_t CArchiveVolume::GetDataCounter(uint32_t*) const
{
    return QZ_E_NOTIMPL;
}
