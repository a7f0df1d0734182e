/*
 * Lists and extracts ZIP archives through the UnzipStep stepping reader. Open makes the first
 * UnzipStep call with no context, which leaves the entry list in m_options.context, and feeds each
 * entry into the archive tree. FindFirst and FindNext walk that tree, and Fill turns each element
 * into an ArchiveEntryInfo. Extract sets the context's step to an entry index and steps again, and
 * the destructor steps with kUnzipStepClose, so the context lives from a successful first step
 * until destruction.
 */
#include "qzcatalog/ZipArchiveAdaptor.h"

#include "qzshared/DateTime.h"
#include "qzshared/QzStatus.h"

#include <iconv.h>

#include <cstring>

namespace {

constexpr uint32_t kFolderAttribute = 0x10;

} // namespace

// Converts one code point at a time, through UTF-8, into a single output byte. A character that
// iconv cannot map, or that needs more than one byte, becomes '?', so the output has one byte per
// code point. Without a converter, the Latin-1 conversion is used instead.
QByteArray EncodeWindows1252(const QString& text)
{
    QByteArray out;
    iconv_t converter = iconv_open("WINDOWS-1252", "UTF-8");
    if (converter == iconv_t(-1))
        return text.toLatin1();
    for (const uint c : text.toUcs4()) {
        QByteArray utf8 = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toUtf8();
        char byte = '?';
        char* in = utf8.data();
        size_t inLeft = size_t(utf8.size());
        char* at = &byte;
        size_t outLeft = 1;
        if (iconv(converter, &in, &inLeft, &at, &outLeft) == size_t(-1))
            byte = '?';
        out.append(byte);
    }
    iconv_close(converter);
    return out;
}

CZipArchiveAdaptor::CZipArchiveAdaptor() = default;

CZipArchiveAdaptor::~CZipArchiveAdaptor()
{
    if (m_options.context) {
        m_options.context->step = kUnzipStepClose;
        UnzipStep(m_options, m_callbacks, m_options.context);
    }
}

int32_t CZipArchiveAdaptor::Open(const QString& path, PasswordSource password,
                                 std::unique_ptr<CZipArchiveAdaptor>* adaptor)
{
    if (!adaptor)
        return QZ_E_INVALIDARG;
    std::unique_ptr<CZipArchiveAdaptor> zip(new CZipArchiveAdaptor);
    CZipArchiveAdaptor& z = *zip;
    z.m_password = std::move(password);
    z.m_options.archivePath = path;
    // Reader output is discarded but reported as fully written.
    z.m_callbacks.print = [](const char*, unsigned long length) { return int(length); };
    z.m_callbacks.replace = [](const char*) { return 1; };
    // Asks the password source each time the reader wants a password and copies at most room - 1
    // bytes plus a terminating zero; e.g. room 80 and a 100-byte password keep 79 bytes. Without a
    // source, the password is empty.
    z.m_callbacks.password = [&z](char* buffer, int room, void*) {
        const QByteArray bytes = EncodeWindows1252(z.m_password ? z.m_password() : QString());
        const size_t length = std::min<size_t>(size_t(bytes.size()), size_t(room - 1));
        std::memcpy(buffer, bytes.constData(), length);
        buffer[length] = '\0';
        return 0;
    };
    if (UnzipStep(z.m_options, z.m_callbacks, nullptr) != unzip_status::Ok)
        return QZ_E_FAIL;  // the destructor closes
    const std::vector<UnzipEntry>& entries = z.m_options.context->entries;
    for (size_t i = 0; i < entries.size(); ++i)
        z.m_tree.Insert(int(i), UnzipEntryName(entries[i]), (entries[i].attributes & kFolderAttribute) != 0);
    *adaptor = std::move(zip);
    return QZ_S_OK;
}

int32_t CZipArchiveAdaptor::Fill(const std::optional<CArchiveTree::Element>& element, int cursor,
                                 ArchiveEntryInfo* info) const
{
    if (!element)
        return QZ_E_FAIL;
    *info = ArchiveEntryInfo{};
    info->cursor = cursor;
    // Elements without an entry index are folders implied by paths and carry only their name. For
    // real entries, a folder shows its node's last name and a file shows its full entry name.
    if (element->entryIndex < 0) {
        info->folder = true;
        info->name = m_tree.GetNodeName(element->node);
        return QZ_S_OK;
    }
    const UnzipEntry& entry = m_options.context->entries[size_t(element->entryIndex)];
    info->folder = (entry.attributes & kFolderAttribute) != 0;
    info->name = element->folder ? m_tree.GetNodeName(element->node) : UnzipEntryName(entry);
    info->attributes = entry.attributes;
    info->size = entry.uncompressedSize;
    info->packedSize = entry.compressedSize;
    // The packed modification value holds the date word in its upper 16 bits and the time word in
    // its lower 16 bits; a value that does not convert gives 0.
    const COleDateTimeEx local(uint16_t(entry.modified >> 16), uint16_t(entry.modified & 0xFFFF));
    if (local.GetFileTime(&info->modified) != QZ_S_OK)
        info->modified = 0;
    return QZ_S_OK;
}

int32_t CZipArchiveAdaptor::FindFirst(ArchiveEntryInfo* info)
{
    if (!info)
        return QZ_E_INVALIDARG;
    int cursor = CArchiveTree::kRoot;
    const std::optional<CArchiveTree::Element> element = m_tree.FindFirst(&cursor);
    return Fill(element, cursor, info);
}

int32_t CZipArchiveAdaptor::FindNext(ArchiveEntryInfo* info)
{
    if (!info)
        return QZ_E_INVALIDARG;
    const int cursor = info->cursor;
    return Fill(m_tree.FindNext(cursor), cursor, info);
}

int32_t CZipArchiveAdaptor::Extract(const QString& target)
{
    const int entry = m_tree.GetCurrentEntry();
    UnzipStepContext& context = *m_options.context;
    // Folders have nothing to extract, whether named by an entry or implied by paths.
    if (entry < 0 || (context.entries[size_t(entry)].attributes & kFolderAttribute))
        return QZ_E_FAIL;
    context.targetPath = target;
    context.step = entry;
    switch (UnzipStep(m_options, m_callbacks, &context)) {
    case unzip_status::Ok:
        return QZ_S_OK;
    case unzip_status::Unsupported:
        return QZ_E_FILE_ENCRYPTED;
    case unzip_status::BadPassword:
        return QZ_E_PASSWORD;
    default:
        return QZ_E_FAIL;
    }
}
