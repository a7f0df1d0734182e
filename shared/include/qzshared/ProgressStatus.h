// The progress-and-cancel interface of long operations (catalogue search): the operation reports where it is
// and polls whether to stop; the caller's progress window implements it.
#pragma once

#include <QString>

class CProgressStatus {
public:
    virtual ~CProgressStatus() = default;

    virtual void SetCancelStatus(int status) = 0;
    // Nonzero: the operation should stop.
    virtual int GetCancelStatus() = 0;
    virtual void SetProgressText(const QString& text) = 0;

protected:
    CProgressStatus() = default;
    CProgressStatus(const CProgressStatus&) = default;
    CProgressStatus& operator=(const CProgressStatus&) = default;
};
