// CDirectoryImageBeingMade: a directory catalogue's scan volume, a locked ".tmp" file in its held catalogue
// folder that one rename commits (CArchiveStorageVolume).
#pragma once

#include "qzarchive/MediaImageBeingMade.h"

class CDirectoryImageBeingMade : public CMediaImageBeingMade {
public:
    CDirectoryImageBeingMade(std::unique_ptr<CArchiveVolume> volume, const CArchiveVolumeInfo& made);

    // Only the folder the file is in now: renamed or moved meanwhile, the scan went along.
    bool StoresIn(const QString& path) const override;

protected:
    // The record is in the file: a write it refused is found as the file closes, so written is not asked.
    int32_t CommitAs(const QString& name, int32_t written) override;
};
