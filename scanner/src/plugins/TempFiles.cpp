#include "qzcatalog/KelParser.h"

#include "qzcatalog/ArchiveAdaptor.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNames = 0x8000;
const QLatin1String kPrefix("qzmp");

// Whether GetTempName makes names like this one: the prefix, a number 0 to 7fff in lower-case hexadecimal
// without leading zeros, and no extension or one that TempFileExtension lets through.
bool IsTempName(const QString& name)
{
    if (!name.startsWith(kPrefix))
        return false;
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString digits = name.mid(kPrefix.size(), dot < 0 ? -1 : dot - kPrefix.size());
    bool number = false;
    const int value = digits.toInt(&number, 16);
    if (!number || value >= kNames || digits != QString::number(value, 16))
        return false;
    return dot < 0 || TempFileExtension(name.mid(dot + 1)) == name.mid(dot);
}

} // namespace

QString CKelParser::GetTempName(const QString& folder, const QString& extension)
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

void CKelParser::RemoveLeftoverTempFiles(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        if (!IsTempName(name))
            continue;
        // Files and links only (a link stands for a file whose listed name does not decode); never followed.
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat status {};
        if (::lstat(path.constData(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)))
            ::unlink(path.constData());
    }
}
