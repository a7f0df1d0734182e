/*
 * Sets up host file-system faults with raw Linux calls: capget and capset on the calling thread
 * for folder permissions, and a FUSE mount whose /dev/fuse descriptor is closed right after
 * mounting.
 */
#include "HostFaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

ScopedFolderPermissions::ScopedFolderPermissions()
{
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    EXPECT_EQ(::syscall(SYS_capget, &m_header, m_saved), 0);
    __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
    // Only the effective set is lowered, and the permitted set keeps both powers, so the
    // destructor's capset can raise them again.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    EXPECT_EQ(::syscall(SYS_capset, &m_header, lowered), 0);
}

ScopedFolderPermissions::~ScopedFolderPermissions()
{
    ::syscall(SYS_capset, &m_header, m_saved);
}

DeadShare::DeadShare(const QByteArray& mountPoint) : m_mountPoint(mountPoint)
{
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    const QByteArray options = "fd=" + QByteArray::number(fd) + ",rootmode=40000,user_id=0,group_id=0";
    // A failed mount leaves m_mounted false, which both Possible() and the destructor rely on.
    m_mounted = ::mount("deadshare", mountPoint.constData(), "fuse", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    // The server goes away: the connection is aborted, so accesses fail at once (a server that merely stayed
    // silent would hold every caller for ever).
    ::close(fd);
}

DeadShare::~DeadShare()
{
    if (m_mounted)
        ::umount2(m_mountPoint.constData(), MNT_DETACH);
}

bool DeadShare::Possible()
{
    // Static, so the probe mount runs only once per process.
    static const bool possible = [] {
        const QTemporaryDir folder;
        return folder.isValid() && DeadShare(QFile::encodeName(folder.path())).Mounted();
    }();
    return possible;
}
