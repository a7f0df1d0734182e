/*
 * Directory catalogue scan volume: CommitAs delegates to the volume's own commit, and StoresIn
 * compares the volume's current relative path with the given one.
 */
#include "DirectoryImageBeingMade.h"

#include "qzarchive/ArchiveVolume.h"
#include "qzshared/QzStatus.h"

CDirectoryImageBeingMade::CDirectoryImageBeingMade(std::unique_ptr<CArchiveVolume> volume,
                                                   const CArchiveVolumeInfo& made)
    : CMediaImageBeingMade(std::move(volume), made)
{
}

bool CDirectoryImageBeingMade::StoresIn(const QString& path) const
{
    QString folder;
    // A failed path lookup counts as storing elsewhere; the comparison is exact.
    return QZ_SUCCEEDED(m_volume->GetRelativePath(folder)) && folder == path;
}

int32_t CDirectoryImageBeingMade::CommitAs(const QString& name, int32_t)
{
    return m_volume->CommitAs(name);
}
