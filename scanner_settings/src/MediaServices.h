// What the create-media-image wizard asks the computer: the drives and the file system a path lies on (behind
// IDriveProvider), and the CDDB lookup of an audio CD (behind ICddbService, with the server's commands behind
// ICddbServer). Both are reached through one replaceable CMediaServices, so tests install fakes.
//
// On Linux a drive is an optical device (/dev/sr*) or a block device marked removable, mounted or not; its root
// is its mount point, or its device node while nothing of it is mounted. A path's drive is the mounted file
// system holding it.
#pragma once

#include "qzshared/CDDBTypes.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

enum QZE_DriveType : int32_t {
    QZ_DRIVE_UNKNOWN = 0,
    QZ_DRIVE_NO_ROOT_DIR = 1,  // no such path
    QZ_DRIVE_REMOVABLE = 2,
    QZ_DRIVE_FIXED = 3,
    QZ_DRIVE_REMOTE = 4,  // nfs, cifs, smb3, sshfs
    QZ_DRIVE_CDROM = 5,
    QZ_DRIVE_RAMDISK = 6,
};

// One drive of the media list.
struct SDrive {
    QString root;  // host path ending with "/", or the device node
    QString displayName;
    QZE_DriveType type = QZ_DRIVE_REMOVABLE;
};

// The drive a path lies on.
struct SPathDrive {
    QZE_DriveType type = QZ_DRIVE_NO_ROOT_DIR;
    bool floppy = false;     // a /dev/fd* device
    bool belowRoot = false;  // the path names a folder below the drive's root
    QString root;            // the drive's root, ending with "/"
};

class IDriveProvider {
public:
    virtual ~IDriveProvider() = default;
    // The optical and removable drives, in device order.
    virtual QList<SDrive> drives() = 0;
    virtual SPathDrive driveOf(const QString& path) = 0;
    // Label and serial number of the file system mounted exactly at root; false anywhere else.
    virtual bool volumeInformation(const QString& root, QString* label, uint32_t* serial) = 0;
    // The name the desktop shows for the path; empty when it has none.
    virtual QString displayName(const QString& path) = 0;
};

// The commands of one look-up to a CDDB server, given to the look-up's worker thread and used there only.
class ICddbServer {
public:
    virtual ~ICddbServer() = default;
    // Whether the server answers its sites command.
    virtual bool sites(const CCDDBSite& site) = 0;
    virtual bool query(const CCDDBSite& site, uint32_t discId, const QList<CCDDBTrackPosition>& positions,
                       QList<CCDDBQueryResult>* results) = 0;
    virtual bool read(const CCDDBSite& site, uint32_t discId, const QString& category, CCDDBRecord* record) = 0;
    // Why the last command failed: the server's refusal ("401 No such CD entry") or the client's error.
    virtual QString failure() = 0;
};

class ICddbService {
public:
    virtual ~ICddbService() = default;
    // Whether a network interface other than the loopback is up.
    virtual bool connected() = 0;
    virtual bool computeDiscId(const QString& driveRoot, uint32_t* discId) = 0;
    // Every track's start and, last, the lead-out.
    virtual bool trackPositions(const QString& driveRoot, QList<CCDDBTrackPosition>* positions) = 0;
    // The server's commands for one look-up; once abort is raised they fail at once. abort outlives the result.
    virtual std::unique_ptr<ICddbServer> server(const std::atomic<bool>* abort) = 0;
    // How long a whole look-up may take; each command has its own time-out as well.
    virtual std::chrono::milliseconds lookUpDeadline() { return std::chrono::minutes(3); }
};

class CMediaServices {
public:
    virtual ~CMediaServices() = default;
    virtual IDriveProvider& drives();
    virtual ICddbService& cddb();

    // The one in force; the computer's own until another is installed.
    static CMediaServices& current();
    // Replaces the one in force; null puts the computer's own back.
    static void install(std::unique_ptr<CMediaServices> services);

private:
    std::unique_ptr<IDriveProvider> m_drives;
    std::unique_ptr<ICddbService> m_cddb;
};

// "CD Drive", "Removable Disk", "Local Disk", "Network Drive", "RAM Disk"; empty for the others.
QString DriveTypeName(QZE_DriveType type);
// "Unknown" for an empty path or one on no known drive, "Network drive or folder" for a network file system,
// else "<type name> - <display name of the drive's root>".
QString MediaInfoText(const QString& path, IDriveProvider& drives);
// Why the path cannot be scanned: empty for the root of a listed drive (its medium may hold no file system, as
// an audio CD) and for a folder that opens for reading; else a message that names the path.
QString SourcePathProblem(const QString& path, IDriveProvider& drives);
// 0 no drive, 1 optical, 2 floppy, 5 other removable, 4 fixed, network, RAM disk or a folder below a root.
int32_t MediaTypeFor(const SPathDrive& drive);
// The serial number in a file-system UUID: "1A2B-3C4D" gives 0x1A2B3C4D, a longer one its first 8 hex digits.
uint32_t SerialFromUuid(const QString& uuid);
