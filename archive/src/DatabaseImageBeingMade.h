// CDatabaseImageBeingMade: a database catalogue's scan volume, rows of media type 0 under the volume's scan
// lock that one transaction commits (CArchiveDbVolume).
#pragma once

#include "qzarchive/MediaImageBeingMade.h"

class CDatabaseImageBeingMade : public CMediaImageBeingMade {
public:
    CDatabaseImageBeingMade(std::unique_ptr<CArchiveVolume> volume, const CArchiveVolumeInfo& made);

    // The catalogue's volumes all lie in one place.
    bool StoresIn(const QString&) const override { return true; }
    bool FailureReason(QString* place, QString* reason) const override;

protected:
    // The commit stores the record written before it: a record that was not written is not committed. A
    // failed commit keeps the database's reason and deletes the rows.
    int32_t CommitAs(const QString& name, int32_t written) override;

private:
    // Kept by a failed commit before it deleted the rows.
    bool m_failureKept = false;
    QString m_failurePlace;
    QString m_failureReason;
};
