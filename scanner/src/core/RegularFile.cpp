/*
 * Opens a path only when it names a regular file. The descriptor is opened non-blocking, so that a
 * FIFO or a device cannot stall the open, and is checked with fstat. It is then switched back to
 * blocking and handed to a QFile, which closes it. NamesSpecialFile uses stat to say whether the
 * path exists as something other than a regular file.
 */
#include "qzcatalog/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFileDescriptor(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0
        || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool OpenRegularFile(QFile& file, const QString& path)
{
    file.close();
    file.setFileName(path);
    const int fd = OpenRegularFileDescriptor(QFile::encodeName(path));
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

bool NamesSpecialFile(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode);
}
