#include "qzcatalog/CabArchiveAdaptor.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/KelParser.h"
#include "qzcatalog/UnzipStep.h"
#include "qzshared/DateTime.h"
#include "qzshared/QzStatus.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <mspack.h>

namespace {

// The attributes a cabinet keeps for Windows (read-only, hidden, system, archive, folder).
constexpr uint32_t kWindowsAttributes = 0x37;

FILETIME EntryTime(const mscabd_file& file)
{
    FILETIME time = 0;
    const COleDateTimeEx local(file.date_y, file.date_m, file.date_d, file.time_h, file.time_m, file.time_s);
    if (local.GetFileTime(&time) != QZ_S_OK)
        return 0;
    return time;
}

QString EntryName(const mscabd_file& file)
{
    const QByteArray bytes(file.filename);
    if (file.attribs & MSCAB_ATTRIB_UTF_NAME)
        return QString::fromUtf8(bytes);
    return DecodeCp437(bytes);
}

} // namespace

CCabArchiveAdaptor::CCabArchiveAdaptor(const QString& tempFolder) : m_tempFolder(tempFolder) {}

CCabArchiveAdaptor::~CCabArchiveAdaptor()
{
    if (m_decompressor) {
        if (m_cabinet)
            m_decompressor->close(m_decompressor, m_cabinet);
        mspack_destroy_cab_decompressor(m_decompressor);
    }
}

int32_t CCabArchiveAdaptor::Open(const QString& path, const QString& tempFolder,
                                 std::unique_ptr<CCabArchiveAdaptor>* adaptor)
{
    if (!adaptor)
        return QZ_E_INVALIDARG;
    std::unique_ptr<CCabArchiveAdaptor> cab(new CCabArchiveAdaptor(tempFolder));
    cab->m_decompressor = mspack_create_cab_decompressor(nullptr);
    if (!cab->m_decompressor)
        return QZ_E_FAIL;
    // libmspack keeps the name for the extractions.
    cab->m_path = QFile::encodeName(path);
    cab->m_cabinet = cab->m_decompressor->open(cab->m_decompressor, cab->m_path.data());
    if (!cab->m_cabinet)
        return QZ_E_FAIL;
    cab->m_packedBytes = uint64_t(std::max<qint64>(QFileInfo(path).size(), 0));
    // Without a search or an append, libmspack lists the files of this cabinet only.
    for (mscabd_file* file = cab->m_cabinet->files; file; file = file->next) {
        SEntry entry;
        entry.file = file;
        entry.fields.path = EntryName(*file);
        entry.fields.attributes = uint32_t(file->attribs) & kWindowsAttributes;
        entry.fields.size = file->length;
        entry.fields.modified = EntryTime(*file);
        cab->m_tree.Insert(int(cab->m_entries.size()), entry.fields.path,
                           (entry.fields.attributes & kArchiveFolderAttribute) != 0);
        cab->m_entries.push_back(std::move(entry));
    }
    *adaptor = std::move(cab);
    return QZ_S_OK;
}

int32_t CCabArchiveAdaptor::ExtractEntry(const QString&, QString* extracted)
{
    const int entry = CurrentFileEntry();
    if (entry < 0 || !extracted)
        return QZ_E_FAIL;
    const SEntry& item = m_entries[size_t(entry)];
    // libmspack writes exactly the entry's length, so the limits are checked before anything is decompressed.
    // Without a search or an append only this cabinet's data is read: its size is the packed size.
    if (!ExtractionWithinLimits(item.file->length, m_packedBytes))
        return QZ_E_FAIL;
    const QString name = CKelParser::GetTempName(m_tempFolder, ArchiveEntryExtension(item.fields.path));
    if (name.isEmpty())
        return QZ_E_FAIL;
    QByteArray target = QFile::encodeName(name);
    if (m_decompressor->extract(m_decompressor, item.file, target.data()) != MSPACK_ERR_OK) {
        DeleteTemporaryFile(name);
        return QZ_E_FAIL;
    }
    *extracted = name;
    return QZ_S_OK;
}
