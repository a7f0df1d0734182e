/*
 * Runs a catalogue search callback once and shows its progress while it works. The first show
 * event queues RunSearch, so the dialog is painted before the callback starts. The callback gets
 * the dialog as its CProgressStatus: it writes progress text into the read-only path field and
 * reads the cancel status. Cancel, Escape (through reject) and the close box only set that status.
 * RunSearch ends the dialog when the callback returns: rejected if cancel was set, accepted
 * otherwise.
 */
#include "SearchProgressDlg.h"

#include "qzshared/EditEx.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CSearchProgressDlg::CSearchProgressDlg(SearchCall search, QWidget* parent)
    : QDialog(parent)
    , m_search(std::move(search))
    , m_path(new CEditEx(this))
    , m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("idd_217"));
    setWindowTitle(QStringLiteral("Searching..."));
    m_path->setObjectName(QStringLiteral("idc_1053"));
    m_path->setReadOnly(true);
    m_cancelButton->setObjectName(QStringLiteral("idc_1104"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Search in:"), this));
    layout->addWidget(m_path);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    connect(m_cancelButton, &QPushButton::clicked, this, &CSearchProgressDlg::reject);
    setMinimumWidth(420);
}

void CSearchProgressDlg::SetProgressText(const QString& text)
{
    m_path->setText(text);
}

void CSearchProgressDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A later show, for example after a hide, must not start a second search.
    if (m_started)
        return;
    m_started = true;
    // Starts once the dialog is on the screen.
    QMetaObject::invokeMethod(this, &CSearchProgressDlg::RunSearch, Qt::QueuedConnection);
}

void CSearchProgressDlg::RunSearch()
{
    m_path->setTextMargins(0, 0, 0, 0);
    m_path->EnableFolderPathDelimiter(1);
    if (m_search)
        m_result = m_search(this);
    // The base class done() is called directly because reject() here only sets the cancel status
    // and never closes.
    QDialog::done(m_cancel ? QDialog::Rejected : QDialog::Accepted);
}

void CSearchProgressDlg::reject()
{
    SetCancelStatus(1);
}

void CSearchProgressDlg::closeEvent(QCloseEvent* event)
{
    SetCancelStatus(1);
    // The close is ignored, so the dialog stays open until the search returns.
    event->ignore();
}
