/*
 * Lists RAR and RAR5 archives with libarchive and extracts their entries to temporary files. The
 * reader only moves forward, so Open walks every header once to record the entries, and each
 * extraction reopens the archive and reads from the start. ExtractBatch writes the requested entry
 * and the entries after it, up to kBatchSize in all, in one pass. It queues their files so that
 * later requests in order are served from the queue.
 */
#include "qzcatalog/RarArchiveAdaptor.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/KelParser.h"
#include "qzcatalog/RegularFile.h"
#include "qzshared/CodePage.h"
#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBlockBytes = 64 * 1024;
constexpr uint32_t kReadOnlyAttribute = 0x01;
constexpr uint32_t kArchiveAttribute = 0x20;

// Frees the reader and closes the file it reads.
struct ArchiveCloser
{
    int fd = -1;
    // The reader is freed before the descriptor it reads from is closed.
    void operator()(archive* reader) const
    {
        archive_read_free(reader);
        ::close(fd);
    }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

ArchivePtr OpenReader(const QString& path)
{
    const int fd = OpenRegularFileDescriptor(QFile::encodeName(path));
    if (fd < 0)
        return nullptr;
    archive* created = archive_read_new();
    if (!created) {
        ::close(fd);
        return nullptr;
    }
    ArchivePtr reader(created, ArchiveCloser{fd});
    archive_read_support_format_rar(reader.get());
    archive_read_support_format_rar5(reader.get());
    // A failed open returns null; the deleter still frees the reader and closes the descriptor.
    if (archive_read_open_fd(reader.get(), fd, kBlockBytes) != ARCHIVE_OK)
        return nullptr;
    return reader;
}

QString EntryPath(archive_entry* entry)
{
    // Tries the wide name first, then UTF-8, then the raw bytes.
    if (const wchar_t* wide = archive_entry_pathname_w(entry))
        return QString::fromWCharArray(wide);
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    // Bytes that the locale could not convert: "ANSI" text.
    const char* bytes = archive_entry_pathname(entry);
    return bytes ? DecodeCodePage(bytes, std::strlen(bytes), QZ_CP_ANSI) : QString();
}

// The Windows attributes that the entry's mode keeps: folder, read-only, else an ordinary file.
uint32_t EntryAttributes(archive_entry* entry)
{
    const mode_t mode = archive_entry_mode(entry);
    // For example, a file with mode 0444 gives 0x21, archive plus read-only.
    uint32_t attributes = S_ISDIR(mode) ? kArchiveFolderAttribute : kArchiveAttribute;
    if (!(mode & S_IWUSR))
        attributes |= kReadOnlyAttribute;
    return attributes;
}

uint32_t Clamp32(int64_t value)
{
    // Negative values become 0, and values above 0xFFFFFFFF are capped.
    return uint32_t(std::clamp<int64_t>(value, 0, 0xFFFFFFFF));
}

} // namespace

CRarArchiveAdaptor::CRarArchiveAdaptor(const QString& path, const QString& tempFolder)
    : m_path(path), m_tempFolder(tempFolder)
{
}

CRarArchiveAdaptor::~CRarArchiveAdaptor() = default;

int32_t CRarArchiveAdaptor::Open(const QString& path, const QString& tempFolder,
                                 std::unique_ptr<CRarArchiveAdaptor>* adaptor)
{
    if (!adaptor)
        return QZ_E_INVALIDARG;
    ArchivePtr reader = OpenReader(path);
    if (!reader)
        return QZ_E_FAIL;
    std::unique_ptr<CRarArchiveAdaptor> rar(new CRarArchiveAdaptor(path, tempFolder));
    // libarchive gives no packed sizes: an entry's span runs from its header to the next one.
    std::vector<int64_t> headerPositions;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Warnings still record the entry. A fatal error ends the listing, reported as encrypted
        // when libarchive has seen encrypted entries.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            if (archive_read_has_encrypted_entries(reader.get()) > 0)
                return QZ_E_FILE_ENCRYPTED;
            return QZ_E_FAIL;
        }
        headerPositions.push_back(archive_read_header_position(reader.get()));
        SEntry item;
        item.fields.path = EntryPath(entry);
        item.fields.attributes = EntryAttributes(entry);
        item.fields.size = Clamp32(archive_entry_size(entry));
        item.fields.modified = FileTimeFromUnix(archive_entry_mtime(entry), uint32_t(archive_entry_mtime_nsec(entry)));
        item.encrypted = archive_entry_is_encrypted(entry) != 0;
        rar->m_tree.Insert(int(rar->m_entries.size()), item.fields.path,
                           (item.fields.attributes & kArchiveFolderAttribute) != 0);
        rar->m_entries.push_back(std::move(item));
    }
    if (rar->m_entries.empty())
        return QZ_E_FAIL;
    // The bytes read by the end close the last span: headers at 20, 1000 and 5000 with an end of
    // 9000 give packed sizes 980, 4000 and 4000.
    headerPositions.push_back(archive_filter_bytes(reader.get(), -1));
    for (size_t i = 0; i < rar->m_entries.size(); ++i)
        rar->m_entries[i].fields.packedSize = Clamp32(headerPositions[i + 1] - headerPositions[i]);
    *adaptor = std::move(rar);
    return QZ_S_OK;
}

int32_t CRarArchiveAdaptor::ExtractEntry(const QString&, QString* extracted)
{
    const int entry = CurrentFileEntry();
    if (entry < 0 || !extracted)
        return QZ_E_FAIL;
    // For example, with files for 4, 5 and 6 queued, a request for 6 deletes 4 and 5 and takes 6;
    // a request for 2 empties the queue and extracts a new batch starting at 2.
    m_queue.DropAhead(entry);
    int32_t status = QZ_S_OK;
    if (m_queue.IsEmpty())
        status = ExtractBatch(entry);
    const QString file = m_queue.Take(entry);
    // When the entry has no file, the batch's failure is reported, or QZ_E_FAIL when the batch
    // succeeded yet left nothing.
    if (file.isEmpty())
        return status == QZ_S_OK ? QZ_E_FAIL : status;
    *extracted = file;
    return QZ_S_OK;
}

int32_t CRarArchiveAdaptor::ExtractBatch(int first)
{
    ArchivePtr reader = OpenReader(m_path);
    if (!reader)
        return QZ_E_FAIL;
    int32_t result = QZ_E_FAIL;
    const int last = std::min(first + kBatchSize, int(m_entries.size()));
    // Headers are read from the start so that indexes match those recorded by Open.
    for (int index = 0; index < last; ++index) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            break;
        const SEntry& item = m_entries[size_t(index)];
        if (index < first || (item.fields.attributes & kArchiveFolderAttribute))
            continue;
        // Encrypted entries are not extracted. Only the first entry's status is returned; the
        // others just fill the queue when they succeed.
        const int32_t extractedStatus = item.encrypted ? QZ_E_FILE_ENCRYPTED : ExtractData(reader.get(), index);
        if (index == first)
            result = extractedStatus;
    }
    // QZ_E_FAIL remains when the first entry is a folder or its header is never reached.
    return result;
}

int32_t CRarArchiveAdaptor::ExtractData(archive* reader, int index)
{
    const QString name =
        CKelParser::GetTempName(m_tempFolder, ArchiveEntryExtension(m_entries[size_t(index)].fields.path));
    if (name.isEmpty())
        return QZ_E_FAIL;
    QFile file(name);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    uint64_t total = 0;
    char block[kBlockBytes];
    while (written) {
        // Reads 64 KiB at a time until the entry's data ends. A negative count, a running total
        // beyond the limits for the packed size, or a short write stops the loop with failure.
        const la_ssize_t count = archive_read_data(reader, block, sizeof block);
        if (count == 0)
            break;
        total += uint64_t(std::max<la_ssize_t>(count, 0));
        written = count > 0 && ExtractionWithinLimits(total, m_entries[size_t(index)].fields.packedSize)
            && file.write(block, count) == count;
    }
    file.close();
    // A partial or failed file is deleted, and nothing is queued.
    if (!written || file.error() != QFileDevice::NoError) {
        DeleteTemporaryFile(name);
        return QZ_E_FAIL;
    }
    m_queue.Add(index, name);
    return QZ_S_OK;
}
