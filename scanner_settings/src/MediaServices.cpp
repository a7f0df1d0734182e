/*
 * Finds and classifies drives on Linux, runs CDDB look-ups, and builds the media texts,
 * source-path checks and media type codes used by the settings. CMediaServices creates its drive
 * provider and CDDB service on first use, and current() returns one shared instance that install()
 * can replace. The drive provider combines three sources: the /sys/block entries, the volumes
 * QStorageInfo reports as mounted, and the links in /dev/disk/by-uuid. MediaInfoText and
 * SourcePathProblem take an IDriveProvider as a parameter, so they work with whichever provider
 * they are given.
 */
#include "MediaServices.h"

#include "qzshared/CDDB.h"
#include "qzshared/Path.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QStorageInfo>

#include <dirent.h>

namespace {

// The type must match a listed name exactly, so a FUSE type has to be listed together with its
// "fuse." prefix.
bool IsNetworkFileSystem(const QByteArray& type)
{
    static const QByteArray kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

QString WithSlash(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

// The size check keeps "/" as it is; "/mnt/" becomes "/mnt".
QString WithoutSlash(const QString& path)
{
    return path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path;
}

// Whether the kernel marks the block device (or the disk a partition belongs to) as removable.
bool IsRemovableDevice(const QString& device)
{
    // For example, "/dev/sdb1" gives "sdb1", and its canonical sysfs path resolves the symlink to
    // the device's folder.
    const QString name = QFileInfo(device).fileName();
    const QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sysPath.isEmpty())
        return false;
    // A partition's folder lies inside its disk's folder, so when the partition has no flag of its
    // own, "/../removable" reads the disk's flag instead; the first file that opens decides.
    for (const QString& candidate : {sysPath + QStringLiteral("/removable"), sysPath + QStringLiteral("/../removable")}) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll().trimmed() == "1";
    }
    return false;
}

// The devices of the drive: the disk itself and its partitions ("sdb", "sdb1", "mmcblk0p1").
bool BelongsToDisk(const QString& device, const QString& disk)
{
    // A prefix alone would wrongly match "/dev/sda" to "/dev/sdaa"; the rest must be empty, a
    // digit, or "p" and a digit, so "/dev/mmcblk0p1" belongs to "/dev/mmcblk0" but "/dev/sdaa"
    // does not belong to "/dev/sda".
    if (!device.startsWith(disk))
        return false;
    const QString rest = device.mid(disk.size());
    return rest.isEmpty() || rest[0].isDigit() || (rest[0] == u'p' && rest.size() > 1 && rest[1].isDigit());
}

class CLinuxDriveProvider : public IDriveProvider {
public:
    // Lists only optical disks (names starting with "sr") and removable disks; fixed disks are
    // skipped.
    QList<SDrive> drives() override
    {
        QList<SDrive> result;
        const QList<QStorageInfo> mounted = QStorageInfo::mountedVolumes();
        const QStringList disks = QDir(QStringLiteral("/sys/block")).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                            QDir::Name);
        for (const QString& disk : disks) {
            const QString device = QStringLiteral("/dev/") + disk;
            SDrive drive;
            if (disk.startsWith(QStringLiteral("sr")))
                drive.type = QZ_DRIVE_CDROM;
            else if (IsRemovableDevice(device))
                drive.type = QZ_DRIVE_REMOVABLE;
            else
                continue;
            // An unmounted drive keeps the device path as its root, with no trailing slash; the
            // first mounted volume of the disk or one of its partitions replaces it.
            drive.root = device;
            // For example, "Removable Disk (sdb)", unless the volume has a label.
            drive.displayName = QStringLiteral("%1 (%2)").arg(DriveTypeName(drive.type), disk);
            for (const QStorageInfo& volume : mounted) {
                if (!BelongsToDisk(QString::fromLocal8Bit(volume.device()), device))
                    continue;
                drive.root = WithSlash(volume.rootPath());
                if (!volume.name().isEmpty())
                    drive.displayName = QStringLiteral("%1 (%2)").arg(volume.name(), disk);
                break;
            }
            result.append(drive);
        }
        return result;
    }

    SPathDrive driveOf(const QString& path) override
    {
        SPathDrive drive;
        if (path.isEmpty())
            return drive;
        for (const SDrive& known : drives()) {
            // Only drive roots without a slash match here, that is unmounted device paths; mounted
            // roots end with "/" and are classified below through their volume.
            if (WithoutSlash(known.root) == WithoutSlash(path) && !known.root.endsWith(u'/')) {
                drive.type = known.type;
                drive.floppy = QFileInfo(known.root).fileName().startsWith(QStringLiteral("fd"));
                drive.root = WithSlash(known.root);
                return drive;
            }
        }
        // An empty or non-existent path, or an invalid volume, returns the default SPathDrive.
        if (!QFileInfo::exists(path))
            return drive;
        const QStorageInfo volume(path);
        if (!volume.isValid())
            return drive;
        const QString device = QString::fromLocal8Bit(volume.device());
        drive.root = WithSlash(volume.rootPath());
        // True for a path inside the volume, for example "/media/usb/photos" under the root
        // "/media/usb/".
        drive.belowRoot = WithSlash(QDir::cleanPath(QFileInfo(path).absoluteFilePath())) != drive.root;
        drive.floppy = device.startsWith(QStringLiteral("/dev/fd"));
        // The order decides: an sr device counts as a CD drive before the file system type is
        // looked at, and a network file system counts as remote before the RAM-disk and removable
        // checks.
        if (device.startsWith(QStringLiteral("/dev/sr")))
            drive.type = QZ_DRIVE_CDROM;
        else if (IsNetworkFileSystem(volume.fileSystemType()))
            drive.type = QZ_DRIVE_REMOTE;
        else if (volume.fileSystemType() == "tmpfs" || volume.fileSystemType() == "ramfs")
            drive.type = QZ_DRIVE_RAMDISK;
        else if (drive.floppy || (device.startsWith(QStringLiteral("/dev/")) && IsRemovableDevice(device)))
            drive.type = QZ_DRIVE_REMOVABLE;
        else
            drive.type = QZ_DRIVE_FIXED;
        return drive;
    }

    bool volumeInformation(const QString& root, QString* label, uint32_t* serial) override
    {
        if (root.isEmpty() || !QFileInfo(root).isDir())
            return false;
        const QStorageInfo volume(root);
        // Only a mount root is accepted: a folder inside a volume fails, because its cleaned path
        // differs from the volume root.
        if (!volume.isValid() || WithSlash(QDir::cleanPath(root)) != WithSlash(volume.rootPath()))
            return false;
        *label = volume.name();
        *serial = 0;
        // The serial stays 0 unless a by-uuid link resolves to the same canonical device as the
        // volume.
        const QString device = QFileInfo(QString::fromLocal8Bit(volume.device())).canonicalFilePath();
        const QDir uuids(QStringLiteral("/dev/disk/by-uuid"));
        for (const QFileInfo& link : uuids.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            if (!device.isEmpty() && link.canonicalFilePath() == device) {
                *serial = SerialFromUuid(link.fileName());
                break;
            }
        }
        return true;
    }

    QString displayName(const QString& path) override
    {
        const QString clean = WithoutSlash(path);
        const QString name = QFileInfo(clean).fileName();
        return name.isEmpty() ? clean : name;
    }
};

// A client of its own for each look-up: the look-up's worker thread shares nothing with the user interface's.
class CCddbServer : public ICddbServer {
public:
    explicit CCddbServer(const std::atomic<bool>* abort) { m_client.SetAbortFlag(abort); }

    // The fetched site list is thrown away; only whether the call succeeds is reported, and an
    // empty host fails without making a call.
    bool sites(const CCDDBSite& site) override
    {
        if (site.host.isEmpty())
            return false;
        QList<CCDDBSite> list;
        return m_client.Sites(list, site.host, site.path, site.port);
    }
    bool query(const CCDDBSite& site, uint32_t discId, const QList<CCDDBTrackPosition>& positions,
               QList<CCDDBQueryResult>* results) override
    {
        return m_client.Query(site, discId, positions, *results);
    }
    bool read(const CCDDBSite& site, uint32_t discId, const QString& category, CCDDBRecord* record) override
    {
        return m_client.Read(site, discId, category, *record);
    }
    QString failure() override { return m_client.GetFailureText(); }

private:
    CCDDB m_client;
};

class CCddbService : public ICddbService {
public:
    // True when any interface is up, running and not loopback; no server is contacted.
    bool connected() override
    {
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
            const auto flags = interface.flags();
            if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
                !flags.testFlag(QNetworkInterface::IsLoopBack))
                return true;
        }
        return false;
    }
    bool computeDiscId(const QString& driveRoot, uint32_t* discId) override
    {
        return m_client.ComputeDiscID(*discId, WithoutSlash(driveRoot));
    }
    bool trackPositions(const QString& driveRoot, QList<CCDDBTrackPosition>* positions) override
    {
        return m_client.GetTrackPositions(*positions, WithoutSlash(driveRoot));
    }
    // Each look-up gets a new client bound to its own abort flag.
    std::unique_ptr<ICddbServer> server(const std::atomic<bool>* abort) override
    {
        return std::make_unique<CCddbServer>(abort);
    }

private:
    CCDDB m_client;
};

// A function-local static, created on first use.
std::unique_ptr<CMediaServices>& Installed()
{
    static std::unique_ptr<CMediaServices> services;
    return services;
}

}  // namespace

IDriveProvider& CMediaServices::drives()
{
    if (!m_drives)
        m_drives = std::make_unique<CLinuxDriveProvider>();
    return *m_drives;
}

ICddbService& CMediaServices::cddb()
{
    if (!m_cddb)
        m_cddb = std::make_unique<CCddbService>();
    return *m_cddb;
}

CMediaServices& CMediaServices::current()
{
    // After install(nullptr), the next call creates a new default instance.
    if (!Installed())
        Installed() = std::make_unique<CMediaServices>();
    return *Installed();
}

void CMediaServices::install(std::unique_ptr<CMediaServices> services)
{
    Installed() = std::move(services);
}

QString DriveTypeName(QZE_DriveType type)
{
    switch (type) {
    case QZ_DRIVE_CDROM:
        return QStringLiteral("CD Drive");
    case QZ_DRIVE_REMOVABLE:
        return QStringLiteral("Removable Disk");
    case QZ_DRIVE_FIXED:
        return QStringLiteral("Local Disk");
    case QZ_DRIVE_REMOTE:
        return QStringLiteral("Network Drive");
    case QZ_DRIVE_RAMDISK:
        return QStringLiteral("RAM Disk");
    default:
        return QString();
    }
}

// A remote drive is reported before the type name is looked up, so it gets no display name; a
// result can read "Removable Disk - usb", where the last part is the final path component of the
// drive root.
QString MediaInfoText(const QString& path, IDriveProvider& drives)
{
    const QString unknown = QStringLiteral("Unknown");
    if (path.isEmpty())
        return unknown;
    const SPathDrive drive = drives.driveOf(path);
    if (drive.type == QZ_DRIVE_REMOTE)
        return QStringLiteral("Network drive or folder");
    // Types with no name, such as unknown, give "Unknown".
    const QString typeName = DriveTypeName(drive.type);
    if (typeName.isEmpty())
        return unknown;
    return QStringLiteral("%1 - %2").arg(typeName, drives.displayName(drive.root));
}

// An empty result means no problem; a listed drive root is accepted even when it is an unmounted
// device path.
QString SourcePathProblem(const QString& path, IDriveProvider& drives)
{
    for (const SDrive& drive : drives.drives()) {
        if (WithoutSlash(drive.root) == WithoutSlash(path))
            return {};
    }
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("The path \"%1\" does not exist.").arg(path);
    if (!info.isDir())
        return QStringLiteral("The path \"%1\" is not a folder.").arg(path);
    // Opening the folder for listing confirms that it can actually be read, beyond its existing.
    DIR* folder = opendir(QFile::encodeName(path).constData());
    if (!folder)
        return QStringLiteral("The folder \"%1\" cannot be read.").arg(path);
    closedir(folder);
    return {};
}

int32_t MediaTypeFor(const SPathDrive& drive)
{
    switch (drive.type) {
    case QZ_DRIVE_UNKNOWN:
    case QZ_DRIVE_NO_ROOT_DIR:
        return 0;
    default:
        break;
    }
    // Any path below a volume's root gives 4, whatever the drive type.
    if (drive.belowRoot)
        return 4;
    switch (drive.type) {
    case QZ_DRIVE_REMOVABLE:
        return drive.floppy ? 2 : 5;
    case QZ_DRIVE_CDROM:
        return 1;
    default:
        return 4;
    }
}

// Skips the dashes and reads the first eight hex digits: "ABCD-1234" gives "ABCD1234", which is
// 0xABCD1234; any non-hex character or fewer than eight digits gives 0.
uint32_t SerialFromUuid(const QString& uuid)
{
    QString digits;
    for (const QChar c : uuid) {
        if (c == u'-')
            continue;
        if (!isxdigit(c.unicode()) || c.unicode() > 0x7F)
            return 0;
        digits.append(c);
    }
    if (digits.size() < 8)
        return 0;
    return digits.left(8).toUInt(nullptr, 16);
}
