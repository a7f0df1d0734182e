/*
 * Opens a ZIP archive through the step-driven UnzipStep routine, lists its entries in a tree and
 * extracts one entry at a time. Open installs the callbacks, then runs a first step with a null
 * context; after it succeeds, m_options.context holds the entry list that Open, Entry and Extract
 * all index. Extract selects an entry by setting the context's step to its index, while the
 * destructor sets the close step. The password callback asks the PasswordSource again on every
 * call.
 */
#include "qzcatalog/ZipArchiveAdaptor.h"

#include "qzshared/DateTime.h"
#include "qzshared/QzStatus.h"

#include <iconv.h>

#include <cstring>

// Converts one code point at a time, so an unmappable character becomes a single '?' instead of
// stopping the whole conversion. For example, "é" gives byte 0xE9, "€" gives 0x80, and a character
// outside the code page gives '?'.
QByteArray EncodeWindows1252(const QString& text)
{
    QByteArray out;
    iconv_t converter = iconv_open("WINDOWS-1252", "UTF-8");
    // When iconv cannot open the converter, Qt's Latin-1 conversion is used instead.
    if (converter == iconv_t(-1))
        return text.toLatin1();
    for (const uint c : text.toUcs4()) {
        QByteArray utf8 = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toUtf8();
        char byte = '?';
        char* in = utf8.data();
        size_t inLeft = size_t(utf8.size());
        char* at = &byte;
        // The output has room for exactly one byte, so a character needing more fails and falls
        // back to '?'.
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
    // The print callback reports every byte as written and discards the text.
    z.m_callbacks.print = [](const char*, unsigned long length) { return int(length); };
    z.m_callbacks.replace = [](const char*) { return 1; };
    z.m_callbacks.password = [&z](char* buffer, int room, void*) {
        const QByteArray bytes = EncodeWindows1252(z.m_password ? z.m_password() : QString());
        // One byte of room is kept for the terminator. For example, with room 80 and a 100-byte
        // password, 79 bytes are copied and then a null.
        const size_t length = std::min<size_t>(size_t(bytes.size()), size_t(room - 1));
        std::memcpy(buffer, bytes.constData(), length);
        buffer[length] = '\0';
        return 0;
    };
    if (UnzipStep(z.m_options, z.m_callbacks, nullptr) != unzip_status::Ok)
        return QZ_E_FAIL;  // the destructor closes
    const std::vector<UnzipEntry>& entries = z.m_options.context->entries;
    for (size_t i = 0; i < entries.size(); ++i)
        z.m_tree.Insert(int(i), UnzipEntryName(entries[i]), (entries[i].attributes & kArchiveFolderAttribute) != 0);
    *adaptor = std::move(zip);
    return QZ_S_OK;
}

ArchiveEntryFields CZipArchiveAdaptor::Entry(int index) const
{
    const UnzipEntry& entry = m_options.context->entries[size_t(index)];
    ArchiveEntryFields fields;
    fields.path = UnzipEntryName(entry);
    fields.attributes = entry.attributes;
    fields.size = entry.uncompressedSize;
    fields.packedSize = entry.compressedSize;
    // The upper and lower 16 bits of modified are passed as the two parts of the timestamp. A
    // conversion failure gives 0.
    const COleDateTimeEx local(uint16_t(entry.modified >> 16), uint16_t(entry.modified & 0xFFFF));
    if (local.GetFileTime(&fields.modified) != QZ_S_OK)
        fields.modified = 0;
    return fields;
}

int32_t CZipArchiveAdaptor::Extract(const QString& target)
{
    const int entry = CurrentFileEntry();
    if (entry < 0)
        return QZ_E_FAIL;
    UnzipStepContext& context = *m_options.context;
    context.targetPath = target;
    context.step = entry;
    switch (UnzipStep(m_options, m_callbacks, &context)) {
    case unzip_status::Ok:
        return QZ_S_OK;
    // The unzip status values map onto the scanner's status codes, and anything not named here
    // gives QZ_E_FAIL.
    case unzip_status::Unsupported:
        return QZ_E_FILE_ENCRYPTED;
    case unzip_status::BadPassword:
        return QZ_E_PASSWORD;
    default:
        return QZ_E_FAIL;
    }
}
