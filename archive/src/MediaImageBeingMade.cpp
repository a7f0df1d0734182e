/*
 * Makes a temporary volume in a catalogue under a fixed name and hands it to the directory or
 * database variant that suits the catalogue. Commit writes the caller's volume info and stores the
 * volume under its name, numbering the name on clashes, while Discard drops it; static helpers
 * remove temporary volumes left by earlier runs.
 */
#include "qzarchive/MediaImageBeingMade.h"

#include "DatabaseImageBeingMade.h"
#include "DirectoryImageBeingMade.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzshared/QzStatus.h"

const QString& CMediaImageBeingMade::TemporaryName()
{
    static const QString name = QStringLiteral("Temporary volume");
    return name;
}

std::unique_ptr<CMediaImageBeingMade> CMediaImageBeingMade::Create(CArchiveCatalog* catalogue)
{
    if (!catalogue)
        return nullptr;
    CArchiveVolumeInfo info;
    info.SetName(TemporaryName());
    CArchiveVolume* made = nullptr;
    const int32_t created = catalogue->CreateVolume(&info, &made, 1);
    // Ownership is taken before the status is checked, so a volume handed back along with a
    // failure is still freed.
    std::unique_ptr<CArchiveVolume> volume(made);
    if (!QZ_SUCCEEDED(created) || !volume)
        return nullptr;
    if (catalogue->IsDirectory())
        return std::make_unique<CDirectoryImageBeingMade>(std::move(volume), info);
    return std::make_unique<CDatabaseImageBeingMade>(std::move(volume), info);
}

void CMediaImageBeingMade::DiscardDirectoryLeftovers(const QString& root, const std::atomic<bool>* stop)
{
    CArchiveCatalog::DiscardTemporaryVolumes(root, TemporaryName(), stop);
}

void CMediaImageBeingMade::DiscardDatabaseLeftovers(const QString& connection, const std::atomic<bool>* stop)
{
    CArchiveCatalog::DiscardTemporaryDbVolumes(connection, TemporaryName(), stop);
}

CMediaImageBeingMade::CMediaImageBeingMade(std::unique_ptr<CArchiveVolume> volume, const CArchiveVolumeInfo& made)
    : m_volume(std::move(volume)), m_made(made)
{
}

CMediaImageBeingMade::~CMediaImageBeingMade() = default;

CArchiveVolumeInfo CMediaImageBeingMade::Record() const
{
    CArchiveVolumeInfo info;
    // When the info cannot be read, a default record keeps only the creation time and id from the
    // making.
    if (m_volume->ReadVolumeInfo(&info) != QZ_S_OK)
        info.created = m_made.created;
    info.volumeId = m_made.volumeId;
    return info;
}

int32_t CMediaImageBeingMade::Commit(CArchiveVolumeInfo* info, QString* storedName)
{
    constexpr int kNameTries = 1000;
    const QString name = info->Name();
    *storedName = name;
    int32_t committed = CommitAs(name, m_volume->WriteVolumeInfo(info));
    // Clashing names get a number: with "Photos" and "Photos (2)" taken, the volume is stored as
    // "Photos (3)"; the new name is written into the info before each try.
    for (int number = 2; committed == QZ_S_NAME_EXISTS && number <= kNameTries; ++number) {
        *storedName = QStringLiteral("%1 (%2)").arg(name).arg(number);
        info->SetName(*storedName);
        committed = CommitAs(*storedName, m_volume->WriteVolumeInfo(info));
    }
    // When even the last numbered name clashes, the volume is discarded.
    if (committed == QZ_S_NAME_EXISTS)
        Discard();
    return committed;
}

bool CMediaImageBeingMade::FailureReason(QString*, QString*) const
{
    return false;
}

void CMediaImageBeingMade::Discard()
{
    m_volume->Discard();
}
