/*
 * Commits a database catalogue's scan volume only when its record was written. After a failed
 * commit it keeps the volume's write-failure reason for FailureReason, then discards the rows.
 */
#include "DatabaseImageBeingMade.h"

#include "qzarchive/ArchiveVolume.h"
#include "qzshared/QzStatus.h"

CDatabaseImageBeingMade::CDatabaseImageBeingMade(std::unique_ptr<CArchiveVolume> volume,
                                                 const CArchiveVolumeInfo& made)
    : CMediaImageBeingMade(std::move(volume), made)
{
}

bool CDatabaseImageBeingMade::FailureReason(QString* place, QString* reason) const
{
    if (!m_failureKept)
        return false;
    *place = m_failurePlace;
    *reason = m_failureReason;
    return true;
}

int32_t CDatabaseImageBeingMade::CommitAs(const QString& name, int32_t written)
{
    const int32_t committed = QZ_SUCCEEDED(written) ? m_volume->CommitAs(name) : written;
    // A name clash returns without Discard, so the volume stays for another name.
    if (committed == QZ_S_NAME_EXISTS || QZ_SUCCEEDED(committed))
        return committed;
    // The reason is read before Discard removes the rows, and kept only when CheckWrites reports
    // QZ_E_FAIL.
    m_failureKept = m_volume->CheckWrites(&m_failurePlace, &m_failureReason) == QZ_E_FAIL;
    Discard();
    return committed;
}
