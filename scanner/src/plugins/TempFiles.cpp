#include "qzcatalog/KelParser.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kNames = 0x8000;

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
