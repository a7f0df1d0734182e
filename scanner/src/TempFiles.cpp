/*
 * Creates uniquely named empty temporary files and deletes files with retries, reporting a
 * deletion that never succeeds through the shared error message.
 */
#include "qzcatalog/TempFiles.h"

#include "qzshared/ErrorMessage.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kNames = 0x8000;
constexpr int kDeleteTries = 10;
constexpr std::chrono::milliseconds kDeleteRetryWait{2000};

} // namespace

// Each draw picks a random number below 0x8000 and creates the file exclusively, so a name is
// returned only once its file exists; e.g. 0x1a3f with ".tmp" gives folder + "qzmp1a3f.tmp", so
// folder must end with its separator. A clash draws again, and any other error gives an empty
// name.
QString GetTempName(const QString& folder, const QString& extension)
{
    for (int draw = 0; draw < kNames; ++draw) {
        const uint32_t number = QRandomGenerator::global()->bounded(kNames);
        const QString name = folder + QStringLiteral("qzmp") + QString::number(number, 16) + extension;
        const int fd = ::open(QFile::encodeName(name).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

int DeleteFileXXX(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return 1;
    // lstat does not follow links, so only a regular file loses its read-only state before the
    // unlink.
    if (S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR))
        ::chmod(name.constData(), info.st_mode | S_IWUSR);
    // There are up to ten tries two seconds apart, about twenty seconds in all, and a file that is
    // already gone counts as deleted.
    for (int attempt = 0; attempt < kDeleteTries; ++attempt) {
        if (::unlink(name.constData()) == 0 || errno == ENOENT)
            return 1;
        std::this_thread::sleep_for(kDeleteRetryWait);
    }
    SendErrorMessage(QStringLiteral("Cannot delete temporary file: '%1'").arg(path), QZ_MSG_INFORMATION, 0);
    return 0;
}
