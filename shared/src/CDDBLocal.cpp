// Reading records from a local CDDB database folder: one sub-folder per category, records either one file per
// disc id (Unix layout) or gathered in "XXtoYY" files by the top byte of the disc id (Windows layout).
#include "qzshared/CDDB.h"

#include "CDDBText.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace {

constexpr qint64 kMaxRecordBytes = 1024 * 1024;

QString UpperHex(uint32_t discId)
{
    return QStringLiteral("%1").arg(discId, 8, 16, QLatin1Char('0')).toUpper();
}

// The range XX to YY of a file named "XXtoYY"; false for other names.
bool FileRange(const QString& name, uint32_t& low, uint32_t& high)
{
    if (name.size() != 6 || name.mid(2, 2).compare(u"to", Qt::CaseInsensitive) != 0)
        return false;
    bool lowOk = false;
    bool highOk = false;
    low = name.left(2).toUInt(&lowOk, 16);
    high = name.right(2).toUInt(&highOk, 16);
    return lowOk && highOk;
}

// The system code of a failed open is still in errno right after it.
void KeepOpenError()
{
    cddb::SetThreadError(static_cast<uint32_t>(errno != 0 ? errno : EIO));
}

QByteArray WithoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

}  // namespace

bool CCDDB::Read(const QString& folder, uint32_t discId, bool unixLayout, CCDDBRecord& record, QString& category)
{
    const QStringList categories =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : categories) {
        const QString categoryFolder = QDir(folder).filePath(name);
        const bool found = unixLayout ? ReadLocalUnix(categoryFolder, discId, record)
                                      : ReadLocalWindows(categoryFolder, discId, record);
        if (found) {
            category = name;
            return true;
        }
    }
    return false;
}

bool CCDDB::ReadLocalUnix(const QString& categoryFolder, uint32_t discId, CCDDBRecord& record)
{
    // Record files are named in upper case, but databases kept on Unix usually name them in lower case.
    QFile file(QDir(categoryFolder).filePath(UpperHex(discId)));
    if (!file.exists())
        file.setFileName(QDir(categoryFolder).filePath(UpperHex(discId).toLower()));
    if (!file.open(QIODevice::ReadOnly)) {
        KeepOpenError();
        return false;
    }
    const QByteArray bytes = file.read(kMaxRecordBytes + 1);
    if (bytes.size() > kMaxRecordBytes || file.error() != QFileDevice::NoError) {
        cddb::SetThreadError(EFBIG);
        return false;
    }
    return ParseRecordBodyHelper(cddb::DecodeText(bytes), record);
}

bool CCDDB::ReadLocalWindows(const QString& categoryFolder, uint32_t discId, CCDDBRecord& record)
{
    const uint32_t topByte = discId >> 24;
    const QByteArray marker = "#FILENAME=" + UpperHex(discId).toLatin1();
    const QStringList files = QDir(categoryFolder).entryList({QStringLiteral("??to??")}, QDir::Files,
                                                             QDir::Name | QDir::IgnoreCase);
    for (const QString& name : files) {
        uint32_t low = 0;
        uint32_t high = 0;
        if (!FileRange(name, low, high) || topByte < low || topByte > high)
            continue;
        QFile file(QDir(categoryFolder).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            KeepOpenError();
            continue;
        }
        QByteArray gathered;
        bool inRecord = false;
        while (!file.atEnd() && gathered.size() <= kMaxRecordBytes) {
            const QByteArray line = WithoutLineEnd(file.readLine(kMaxRecordBytes));
            if (inRecord && line.contains("#FILENAME"))
                break;
            if (inRecord)
                gathered += line + "\r\n";
            else
                inRecord = line.toUpper() == marker;
        }
        if (inRecord && gathered.size() <= kMaxRecordBytes)
            return ParseRecordBodyHelper(cddb::DecodeText(gathered), record);
    }
    return false;
}
