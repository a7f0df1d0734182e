// CMediaImageBeingMade: the life of a scan's volume in its catalogue, from the temporary volume made before the
// wizard to its commit under the image's name (or "<name> (2)"...), its discard, and the clean-up of what a
// scan cut short left. One kind per catalogue kind: a directory catalogue's ".tmp" file in its held folder
// (CArchiveStorageVolume), a database catalogue's rows of media type 0 under their scan lock
// (CArchiveDbVolume). The steps, what each leaves when the program is killed there and who cleans it up are
// in this library's README ("The life of a scan's volume").
#pragma once

#include "qzarchive/ArchiveTypes.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class CArchiveCatalog;
class CArchiveVolume;

class CMediaImageBeingMade {
public:
    // The name every volume being made carries until its commit: the clean-up looks for it.
    static const QString& TemporaryName();
    // Makes the temporary volume of a scan: in a directory catalogue in its current folder, in a database
    // catalogue as rows of its own. Null when the catalogue cannot make one (the catalogue keeps the reason).
    static std::unique_ptr<CMediaImageBeingMade> Create(CArchiveCatalog* catalogue);
    // Removes what scans cut short left below a directory catalogue's root (a host path) or in a database
    // catalogue (a connection string): only what no running scan holds locked. Stops early when stop turns true.
    static void DiscardDirectoryLeftovers(const QString& root, const std::atomic<bool>* stop);
    static void DiscardDatabaseLeftovers(const QString& connection, const std::atomic<bool>* stop);

    // Closes the volume; one neither committed nor discarded is committed under its own name as destroying a
    // CArchiveVolume does (ArchiveVolume.h). Callers commit or discard first.
    virtual ~CMediaImageBeingMade();
    CMediaImageBeingMade(const CMediaImageBeingMade&) = delete;
    CMediaImageBeingMade& operator=(const CMediaImageBeingMade&) = delete;

    // The volume the scan writes into; owned by this object.
    CArchiveVolume* Volume() const { return m_volume.get(); }
    // The id the catalogue gave the volume: in a database catalogue only it tells the volume apart.
    uint32_t VolumeId() const { return m_made.volumeId; }
    // The volume's record as the scan left it, with the volume's id; a volume that keeps no record (a database
    // catalogue's) gives the one it was made with.
    CArchiveVolumeInfo Record() const;
    // True when a volume of that name in the catalogue folder at path ("\A\B\") is what the commit would replace
    // or clash with: a directory catalogue's scan is stored in its folder wherever that is now, a database
    // catalogue's volumes all lie in one place.
    virtual bool StoresIn(const QString& path) const = 0;
    // Writes info as the volume's record and commits the volume under its name, replacing the volume of that
    // name the user agreed to replace (CArchiveVolume::AllowReplacing); where another volume took the name
    // meanwhile, under the first free name "<name> (2)", "<name> (3)"... storedName is the name it took and
    // info carries it. QZ_S_NAME_EXISTS when every name was taken, and the volume is discarded; otherwise the
    // last commit's answer. A failed commit of a database volume deletes its rows (FailureReason then tells
    // why); a directory volume's ".tmp" file stays for the clean-up.
    int32_t Commit(CArchiveVolumeInfo* info, QString* storedName);
    // The place and reason of the failure that stopped a commit, where the volume kept one (a database's
    // failing statement); false when the volume told the user itself or has none.
    virtual bool FailureReason(QString* place, QString* reason) const;
    // Drops the volume without committing: a directory catalogue's ".tmp" file, a database catalogue's rows by
    // the volume's id (never by its name, which a real volume may carry). What cannot be dropped (the server is
    // gone) is left to the clean-up at the next start.
    void Discard();

protected:
    CMediaImageBeingMade(std::unique_ptr<CArchiveVolume> volume, const CArchiveVolumeInfo& made);
    // Commits under name, after the record's write answered written.
    virtual int32_t CommitAs(const QString& name, int32_t written) = 0;

    std::unique_ptr<CArchiveVolume> m_volume;
    CArchiveVolumeInfo m_made;  // the record the volume was made with, with its id
};
