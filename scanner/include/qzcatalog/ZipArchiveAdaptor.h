// A ZIP archive listed like a folder tree and extracted entry by entry, over the ZIP stepping reader.
// The session host copies what FindFirst and FindNext report into its archive find record.
#pragma once

#include "qzcatalog/ArchiveTree.h"
#include "qzcatalog/UnzipStep.h"
#include "qzshared/QzTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// One element of an archive folder's listing.
struct ArchiveEntryInfo
{
    bool folder = false;
    // A folder's own name, or a file's whole path inside the archive as stored.
    QString name;
    uint32_t attributes = 0;     // 0 for a folder without an entry of its own
    FILETIME modified = 0;       // UTC
    uint32_t size = 0;
    uint32_t packedSize = 0;
    // The archive folder this element belongs to.
    int cursor = CArchiveTree::kRoot;
};

class CZipArchiveAdaptor
{
public:
    // Gives the password to try at the moment the reader asks for one.
    using PasswordSource = std::function<QString()>;

    ~CZipArchiveAdaptor();
    CZipArchiveAdaptor(const CZipArchiveAdaptor&) = delete;
    CZipArchiveAdaptor& operator=(const CZipArchiveAdaptor&) = delete;

    // Opens and lists the archive; QZ_E_FAIL when the reader does not open it with status 0 (the file is
    // then an ordinary file).
    static int32_t Open(const QString& path, PasswordSource password, std::unique_ptr<CZipArchiveAdaptor>* adaptor);

    // Lists the folder returned last (the root at first) from its start; QZ_E_FAIL when it is empty.
    int32_t FindFirst(ArchiveEntryInfo* info);
    // The next element of the folder in info->cursor; QZ_E_FAIL when there is none.
    int32_t FindNext(ArchiveEntryInfo* info);
    // Extracts the entry returned last into target: 0; QZ_E_PASSWORD for a password that is needed or
    // wrong; QZ_E_FILE_ENCRYPTED for an entry that cannot be extracted; QZ_E_FAIL for other failures, for
    // no entry and for folders.
    int32_t Extract(const QString& target);

private:
    CZipArchiveAdaptor();
    int32_t Fill(const std::optional<CArchiveTree::Element>& element, int cursor, ArchiveEntryInfo* info) const;

    UnzipStepOptions m_options;
    UnzipStepCallbacks m_callbacks;
    PasswordSource m_password;
    CArchiveTree m_tree;
};

// The text as Windows-1252 bytes (the encoding of traditional ZIP passwords); other characters become "?".
QByteArray EncodeWindows1252(const QString& text);
