// A RAR archive (RAR 1.5 to 5, through libarchive) listed like a folder tree. Entries are extracted in batches
// of up to twenty, from the entry asked for on, into temporary files that wait in a queue for the walk.
#pragma once

#include "qzcatalog/ArchiveAdaptor.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct archive;

class CRarArchiveAdaptor : public CArchiveAdaptor
{
public:
    // Entries extracted by one pass over the archive: the one asked for and those after it.
    static constexpr int kBatchSize = 20;

    ~CRarArchiveAdaptor() override;

    // Lists the archive in one pass. QZ_E_FILE_ENCRYPTED when its headers are encrypted; QZ_E_FAIL when it
    // cannot be read or holds no entry. tempFolder ends with "/".
    static int32_t Open(const QString& path, const QString& tempFolder, std::unique_ptr<CRarArchiveAdaptor>* adaptor);

    // target is not used: the entry goes to a temporary file whose name is put into *extracted.
    // QZ_E_FILE_ENCRYPTED for an encrypted entry (libarchive cannot decrypt RAR).
    int32_t ExtractEntry(const QString& target, QString* extracted) override;

private:
    struct SEntry
    {
        ArchiveEntryFields fields;
        bool encrypted = false;
    };

    CRarArchiveAdaptor(const QString& path, const QString& tempFolder);
    ArchiveEntryFields Entry(int index) const override { return m_entries[size_t(index)].fields; }
    // Extracts the files among the entries first to first + kBatchSize - 1 into the queue; the status of
    // the entry first.
    int32_t ExtractBatch(int first);
    int32_t ExtractData(archive* reader, int index);

    QString m_path;
    QString m_tempFolder;
    std::vector<SEntry> m_entries;
    CExtractionQueue m_queue;
};
