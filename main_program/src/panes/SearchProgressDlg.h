// "Searching...": runs a catalogue search once the dialog is visible, shows where the search is, and lets the
// user cancel it. Cancel, Escape and the close box only ask the search to stop; the dialog ends when the search
// returns.
#pragma once

#include "qzshared/ProgressStatus.h"

#include <QDialog>

#include <functional>

class CEditEx;
class QPushButton;

class CSearchProgressDlg : public QDialog, public CProgressStatus {
    Q_OBJECT
public:
    // The search: called with the dialog as its progress and cancel interface; its status becomes Result().
    using SearchCall = std::function<int32_t(CProgressStatus* progress)>;

    explicit CSearchProgressDlg(SearchCall search, QWidget* parent = nullptr);

    void SetCancelStatus(int status) override { m_cancel = status; }
    int GetCancelStatus() override { return m_cancel; }
    void SetProgressText(const QString& text) override;

    int32_t Result() const { return m_result; }
    CEditEx* PathField() const { return m_path; }
    QPushButton* CancelButton() const { return m_cancelButton; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void RunSearch();

    SearchCall m_search;
    CEditEx* m_path;
    QPushButton* m_cancelButton;
    int m_cancel = 0;
    int32_t m_result = 0;
    bool m_started = false;
};
