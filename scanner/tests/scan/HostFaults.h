// Faults of the host's file systems for the scan tests: folder permissions that hold for root too, and a share
// whose server went away.
#pragma once

#include <QByteArray>

#include <linux/capability.h>

// Takes from this thread, and from the threads it starts meanwhile, root's power to read and search every
// folder, so that folder permissions hold as for any user; gives it back at the end.
class ScopedFolderPermissions {
public:
    ScopedFolderPermissions();
    ~ScopedFolderPermissions();
    ScopedFolderPermissions(const ScopedFolderPermissions&) = delete;
    ScopedFolderPermissions& operator=(const ScopedFolderPermissions&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
};

// A FUSE file system mounted on a folder, whose server is gone from the start: every access inside it, the
// mount point's own status included, fails with ENOTCONN, as on an sshfs or NFS share whose server went away.
// Mounting needs root and /dev/fuse; the mount is detached at the end.
class DeadShare {
public:
    explicit DeadShare(const QByteArray& mountPoint);
    ~DeadShare();
    DeadShare(const DeadShare&) = delete;
    DeadShare& operator=(const DeadShare&) = delete;

    bool Mounted() const { return m_mounted; }
    // Whether a dead share can be mounted here (tried once on a folder of its own).
    static bool Possible();

private:
    QByteArray m_mountPoint;
    bool m_mounted = false;
};
