// A cabinet file (through libmspack) listed like a folder tree. Only the first cabinet of a set is read.
// libmspack extracts one file at a time, so the entry asked for is extracted alone, straight into a temporary
// file that is handed to the walk; no batch or queue is needed.
#pragma once

#include "qzcatalog/ArchiveAdaptor.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct mscab_decompressor;
struct mscabd_cabinet;
struct mscabd_file;

class CCabArchiveAdaptor : public CArchiveAdaptor
{
public:
    ~CCabArchiveAdaptor() override;

    // Lists the cabinet; QZ_E_FAIL when it cannot be read. tempFolder ends with "/".
    static int32_t Open(const QString& path, const QString& tempFolder, std::unique_ptr<CCabArchiveAdaptor>* adaptor);

    // target is not used: the entry goes to a temporary file whose name is put into *extracted.
    int32_t ExtractEntry(const QString& target, QString* extracted) override;

private:
    struct SEntry
    {
        ArchiveEntryFields fields;
        mscabd_file* file = nullptr;
    };

    explicit CCabArchiveAdaptor(const QString& tempFolder);
    ArchiveEntryFields Entry(int index) const override { return m_entries[size_t(index)].fields; }

    QString m_tempFolder;
    QByteArray m_path;
    mscab_decompressor* m_decompressor = nullptr;
    mscabd_cabinet* m_cabinet = nullptr;
    uint64_t m_packedBytes = 0;  // the cabinet file's size
    std::vector<SEntry> m_entries;
};
