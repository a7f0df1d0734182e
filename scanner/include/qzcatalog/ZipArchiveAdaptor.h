// A ZIP archive listed like a folder tree and extracted entry by entry, over the ZIP stepping reader.
// The session host copies what FindFirst and FindNext report into its archive find record.
#pragma once

#include "qzcatalog/ArchiveAdaptor.h"
#include "qzcatalog/UnzipStep.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CZipArchiveAdaptor : public CArchiveAdaptor
{
public:
    // Gives the password to try at the moment the reader asks for one.
    using PasswordSource = std::function<QString()>;

    ~CZipArchiveAdaptor() override;

    // Opens and lists the archive; QZ_E_FAIL when the reader does not open it with status 0 (the file is
    // then an ordinary file).
    static int32_t Open(const QString& path, PasswordSource password, std::unique_ptr<CZipArchiveAdaptor>* adaptor);

    // Extracts the entry returned last into target: 0; QZ_E_PASSWORD for a password that is needed or
    // wrong; QZ_E_FILE_ENCRYPTED for an entry that cannot be extracted; QZ_E_FAIL for other failures, for
    // no entry and for folders.
    int32_t Extract(const QString& target);
    int32_t ExtractEntry(const QString& target, QString*) override { return Extract(target); }

private:
    CZipArchiveAdaptor();
    ArchiveEntryFields Entry(int index) const override;

    UnzipStepOptions m_options;
    UnzipStepCallbacks m_callbacks;
    PasswordSource m_password;
};

// The text as Windows-1252 bytes (the encoding of traditional ZIP passwords); other characters become "?".
QByteArray EncodeWindows1252(const QString& text);
