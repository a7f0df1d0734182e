#include "JobWnd.h"

#include "DialogParts.h"
#include "JobProgress.h"
#include "PasswordDlg.h"
#include "SettingsUi.h"

#include "qzshared/ErrorMessage.h"
#include "qzshared/HelpService.h"
#include "qzshared/KeyboardReturn.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int kShowPeriod = 100;  // ms: the window shows new values at most ten times a second
// After its last call the worker only sets its done event; the close timer is the fallback past this wait.
constexpr std::chrono::milliseconds kEndWait(1000);

QLabel* Value(QWidget* parent, int id, const QString& text = QStringLiteral("0"))
{
    return Named(new QLabel(text, parent), id);
}

// Runs the function on the window's thread: directly when already there, else blocking the caller.
template <typename F>
void CallOnWindowThread(QObject* window, F&& function)
{
    const Qt::ConnectionType type =
        QThread::currentThread() == window->thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    QMetaObject::invokeMethod(window, std::forward<F>(function), type);
}

}  // namespace

CJobWnd::CJobWnd(QZ_SHARED_PARSER* state, QWidget* owner)
    : QDialog(owner, Qt::Tool), m_state(state), m_job(state->job)
{
    setObjectName(DialogName(kDialogId));
    setWindowTitle(QStringLiteral("Scanning"));

    m_icon = Named(new QLabel(this), 23170);
    m_icon->setFixedSize(32, 32);
    m_source = Value(this, 23014, QString());
    m_stateText = Value(this, 23176, QString());
    m_currentPath = Value(this, 23168, QString());
    m_currentPath->setMinimumWidth(360);
    m_currentPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progress = Named(new QProgressBar(this), 23081);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_percent = Value(this, 23175, QStringLiteral("0%"));
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_totalFiles = Value(this, 23171);
    m_scannedFiles = Value(this, 23152);
    m_failedFiles = Value(this, 23153);
    m_folders = Value(this, 23172);
    m_archives = Value(this, 23063);
    m_elapsed = Value(this, 23132);
    m_autoCloseBox =
        Named(new QCheckBox(QStringLiteral("Close this window after scanning automatically"), this), 23173);
    m_pause = Named(new QPushButton(QStringLiteral("Pause"), this), 23066);
    m_cancel = Named(new QPushButton(QStringLiteral("Cancel"), this), 23087);
    m_pause->setAutoDefault(false);
    m_cancel->setAutoDefault(false);

    auto* head = new QGridLayout;
    head->addWidget(m_icon, 0, 0, 2, 1, Qt::AlignTop);
    head->addWidget(new QLabel(QStringLiteral("Source:"), this), 0, 1);
    head->addWidget(m_source, 0, 2);
    head->addWidget(new QLabel(QStringLiteral("State:"), this), 1, 1);
    head->addWidget(m_stateText, 1, 2);
    head->setColumnStretch(2, 1);
    head->setColumnMinimumWidth(0, 40);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_percent);

    auto* summary = new QGroupBox(QStringLiteral("Summary"), this);
    auto* counters = new QGridLayout(summary);
    const std::pair<const char*, QLabel*> rows[] = {
        {"Total files:", m_totalFiles},   {"Scanned files:", m_scannedFiles},  {"Failed files:", m_failedFiles},
        {"Scanned folders:", m_folders}, {"Scanned archives:", m_archives}, {"Elapsed time:", m_elapsed}};
    for (int i = 0; i < 6; ++i) {
        const int row = i % 3;
        const int column = i / 3 * 3;
        counters->addWidget(new QLabel(QString::fromLatin1(rows[i].first), summary), row, column);
        counters->addWidget(rows[i].second, row, column + 1);
        rows[i].second->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    counters->setColumnMinimumWidth(2, 24);
    counters->setColumnStretch(1, 1);
    counters->setColumnStretch(4, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_autoCloseBox);
    buttons->addStretch();
    buttons->addWidget(m_pause);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(m_currentPath);
    layout->addLayout(progressRow);
    layout->addWidget(summary);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    // The controls from the progress bar through the elapsed time wait for the work pass.
    m_progress->setEnabled(false);
    m_percent->setEnabled(false);
    summary->setEnabled(false);

    m_autoCloseBox->setChecked(LoadAutoClose(ScanningSettingsPath(m_state->dataFolder)));

    const QString root = m_job ? m_job->sourceRootPath : QString();
    IShellInfo& shell = CSettingsUi::current().shell();
    m_icon->setPixmap(shell.iconForPath(root).pixmap(32, 32));
    m_source->setText(shell.displayName(root));
    m_stateText->setText(QStringLiteral("Analyzing..."));

    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, &CJobWnd::showMembers);
    m_closeTimer.setInterval(kCloseInterval);
    connect(&m_closeTimer, &QTimer::timeout, this, &CJobWnd::closeTick);
    m_elapsedTimer.setInterval(kElapsedInterval);
    connect(&m_elapsedTimer, &QTimer::timeout, this, &CJobWnd::showElapsed);
    connect(m_pause, &QPushButton::clicked, this, &CJobWnd::togglePause);
    connect(m_cancel, &QPushButton::clicked, this, &CJobWnd::requestClose);
    // The keyboard goes to Cancel (later Close) once the window is active.
    m_cancel->setFocus(Qt::OtherFocusReason);
}

CJobWnd::~CJobWnd()
{
    if (m_state->jobSink == this)
        m_state->jobSink = nullptr;
}

void CJobWnd::ScanStarted(bool countingPass)
{
    QMetaObject::invokeMethod(this, [this, countingPass] { onStarted(countingPass); }, Qt::QueuedConnection);
}

void CJobWnd::ScanFolder(const QString& currentPath, const SScanCounters& counters)
{
    post(currentPath, counters);
}

void CJobWnd::ScanFile(const QString& filePath, const SScanCounters& counters)
{
    post(filePath, counters);
}

void CJobWnd::ScanRefresh(const QString& currentPath, const SScanCounters& counters)
{
    post(currentPath, counters);
}

bool CJobWnd::AskPassword(const QString& itemPath)
{
    bool retry = false;
    CallOnWindowThread(this, [this, &retry, itemPath] { retry = onPassword(itemPath); });
    return retry;
}

void CJobWnd::ScanFinished()
{
    QMetaObject::invokeMethod(this, &CJobWnd::onFinished, Qt::QueuedConnection);
}

void CJobWnd::CancelScan()
{
    m_state->runState = -1;
    m_state->pauseEvent.Set();
    QMetaObject::invokeMethod(this, &CJobWnd::requestClose, Qt::QueuedConnection);
}

void CJobWnd::ScanStopped(const QString& reason)
{
    QMetaObject::invokeMethod(this, [this, reason] { onStopped(reason); }, Qt::QueuedConnection);
}

void CJobWnd::ScanEnded()
{
    QMetaObject::invokeMethod(this, &CJobWnd::onEnded, Qt::QueuedConnection);
}

bool CJobWnd::event(QEvent* event)
{
    // Claimed before the shortcuts are looked at: the key then comes as a key press.
    if (event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::HelpContents)) {
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

void CJobWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::HelpContents)) {
        RequestHelp(kDialogId);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CJobWnd::post(const QString& path, const SScanCounters& counters)
{
    if (counters.counting)
        return;
    bool postNow = false;
    {
        std::lock_guard lock(m_pendingMutex);
        m_pending.path = path;
        m_pending.counters = counters;
        postNow = !std::exchange(m_pending.posted, true);
    }
    // One queued call at a time carries whatever arrived until it runs.
    if (postNow)
        QMetaObject::invokeMethod(this, [this] { takePending(); showSoon(); }, Qt::QueuedConnection);
}

void CJobWnd::takePending()
{
    std::lock_guard lock(m_pendingMutex);
    if (!m_pending.posted)
        return;
    m_path = m_pending.path;
    m_counters = m_pending.counters;
    m_pending = SPendingView{};
}

void CJobWnd::showSoon()
{
    if (!m_lastShown.isValid() || m_lastShown.elapsed() >= kShowPeriod) {
        m_showTimer.stop();
        showMembers();
    } else if (!m_showTimer.isActive()) {
        m_showTimer.start(int(kShowPeriod - m_lastShown.elapsed()));
    }
}

void CJobWnd::showMembers()
{
    m_lastShown.start();
    if (!m_workPass)
        return;
    const int percent = ComputePercent(m_counters.processedFiles, m_counters.totalFiles);
    m_progress->setValue(percent);
    m_percent->setText(QStringLiteral("%1%").arg(percent));
    m_totalFiles->setText(QString::number(m_counters.totalFiles));
    m_scannedFiles->setText(QString::number(std::max(m_counters.processedFiles, 0)));
    m_folders->setText(QString::number(m_counters.scannedFolders));
    m_archives->setText(QString::number(m_counters.scannedArchives));
    m_failedFiles->setText(QString::number(m_counters.failedFiles));
    showElapsed();
    const QFontMetrics metrics = m_currentPath->fontMetrics();
    m_currentPath->setText(FitPath(m_path, m_currentPath->contentsRect().width(),
                                   [&metrics](const QString& text) { return metrics.horizontalAdvance(text); }));
}

void CJobWnd::showElapsed()
{
    // Once the end is shown the time stays, whatever shows the members again (a resize, a new look).
    if (!m_endShown)
        m_elapsed->setText(FormatElapsed(m_startTick.isValid() ? m_startTick.elapsed() : 0));
}

void CJobWnd::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_workPass)
        showMembers();
}

void CJobWnd::onStarted(bool countingPass)
{
    if (!countingPass) {
        m_workPass = true;
        m_progress->setEnabled(true);
        m_percent->setEnabled(true);
        findChild<QGroupBox*>()->setEnabled(true);
        m_startTick.start();
        m_elapsedTimer.start();
        showRunState();
    }
    update();
}

bool CJobWnd::onPassword(const QString& itemPath)
{
    if (!m_askPasswords)
        return false;
    ++m_modalDepth;
    bool retry = false;
    {
        const CKeyboardReturn keyboard;
        CPasswordDlg dialog(m_state, true, itemPath, this);
        retry = CSettingsUi::current().runDialog(dialog) == QDialog::Accepted;
        m_askPasswords = !dialog.doNotShowAgain();
    }
    leaveModal();
    return retry;
}

void CJobWnd::onFinished()
{
    if (m_asking) {
        // Handled once the user answered: a cancel the user confirms discards even a scan that ended meanwhile.
        m_finishDeferred = true;
        return;
    }
    if (m_cancelled)
        return;
    m_elapsedTimer.stop();
    takePending();
    showMembers();
    m_finished = true;
    m_endShown = true;
    m_stateText->setText(QStringLiteral("Finished"));
    if (!m_finishedNoticeSent) {
        m_finishedNoticeSent = true;
        sendEndNotice(1);
    }
    if (m_autoCloseBox->isChecked()) {
        requestClose();
        return;
    }
    showEnded();
}

// The window stays until the user closes it, even with auto-close: the failure is what the user has to see.
// The run state is -1, so closing asks nothing.
void CJobWnd::onStopped(const QString& reason)
{
    m_elapsedTimer.stop();
    takePending();
    showMembers();
    m_endShown = true;
    m_stateText->setWordWrap(true);
    m_stateText->setText(reason);
    showEnded();
    // The reason wraps over several lines: the window grows to hold them rather than squeeze the counters.
    layout()->activate();
    resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
}

void CJobWnd::onEnded()
{
    if (m_closing)
        endIfWorkerEnded(kEndWait);
}

void CJobWnd::showRunState()
{
    if (m_endShown)
        return;
    if (m_state->runState == 0)
        m_stateText->setText(QStringLiteral("Paused"));
    else
        m_stateText->setText(m_workPass ? QStringLiteral("Processing...") : QStringLiteral("Analyzing..."));
}

void CJobWnd::showEnded()
{
    m_pause->setEnabled(false);
    m_currentPath->hide();
    m_cancel->setText(QStringLiteral("Close"));
    // Enter closes the window now that the scan is over.
    m_cancel->setDefault(true);
    m_cancel->setFocus(Qt::OtherFocusReason);
}

// The run state moves only between running and paused here: a cancel set by the worker (-1) stays.
void CJobWnd::togglePause()
{
    int32_t paused = 0;
    if (m_state->runState.compare_exchange_strong(paused, 1)) {
        m_pause->setText(QStringLiteral("Pause"));
        m_state->pauseEvent.Set();
    } else {
        m_state->pauseEvent.Reset();
        int32_t running = 1;
        if (m_state->runState.compare_exchange_strong(running, 0))
            m_pause->setText(QStringLiteral("Resume"));
        else
            m_state->pauseEvent.Set();
    }
    showRunState();
}

bool CJobWnd::confirmCancel()
{
    if (m_finished)
        return true;
    if (m_state->runState == -1) {
        m_state->pauseEvent.Set();
        return true;
    }
    // A running worker stops at its next pause gate until the user answered.
    int32_t running = 1;
    const bool wasRunning = m_state->runState.compare_exchange_strong(running, 0);
    if (wasRunning)
        m_state->pauseEvent.Reset();
    showRunState();
    // The worker is held by the question, not by the user: Pause has nothing to do until it is answered.
    m_pause->setEnabled(false);
    ++m_modalDepth;
    m_asking = true;
    // The question stands over this window, whichever window was active when the close came.
    const PromptButton answer = SettingsAsk(QStringLiteral("Are you sure you want to cancel the scanning?"),
                                            PromptYesNoCancel, PromptIcon::Question, this);
    m_asking = false;
    --m_modalDepth;
    // A scan that stopped meanwhile keeps Pause off.
    m_pause->setEnabled(!m_endShown);
    if (answer == PromptYes) {
        m_cancelled = true;
        m_state->runState = -1;
        m_state->pauseEvent.Set();
        return true;
    }
    // The run state moves back only from the pause set here: a cancel by the worker meanwhile stays.
    int32_t paused = 0;
    if (wasRunning && m_state->runState.compare_exchange_strong(paused, 1))
        m_state->pauseEvent.Set();
    showRunState();
    if (std::exchange(m_finishDeferred, false))
        QMetaObject::invokeMethod(this, &CJobWnd::onFinished, Qt::QueuedConnection);
    return false;
}

bool CJobWnd::requestClose()
{
    if (m_closing)
        return true;
    if (m_modalDepth > 0) {
        // A question or the password dialog is open: close once it is answered.
        m_closePending = true;
        return false;
    }
    m_closePending = false;
    if (!confirmCancel()) {
        resumePendingClose();
        return false;
    }
    m_closing = true;
    m_elapsedTimer.stop();
    hide();
    if (!SaveAutoClose(ScanningSettingsPath(m_state->dataFolder), m_autoCloseBox->isChecked()))
        SendErrorMessage(QStringLiteral("The scanning settings could not be saved."), QZ_MSG_WARNING, 0);
    m_closeTries = 0;
    m_closeTimer.start();
    // A worker that has ended already (a finished or stopped scan) needs no wait.
    endIfWorkerEnded(std::chrono::milliseconds(0));
    return true;
}

void CJobWnd::leaveModal()
{
    --m_modalDepth;
    resumePendingClose();
}

void CJobWnd::resumePendingClose()
{
    if (m_modalDepth == 0 && std::exchange(m_closePending, false))
        QMetaObject::invokeMethod(this, &CJobWnd::requestClose, Qt::QueuedConnection);
}

void CJobWnd::closeEvent(QCloseEvent* event)
{
    // While a question is open the close is refused, not kept for later: the closer may ask again.
    event->setAccepted(m_modalDepth == 0 && requestClose());
}

void CJobWnd::reject()
{
    requestClose();
}

void CJobWnd::closeTick()
{
    if (m_modalDepth > 0 || m_endNoticeSent)
        return;
    ++m_closeTries;
    if (endIfWorkerEnded(std::chrono::milliseconds(0)))
        return;
    // The worker is still running (or blocked): say so once and keep waiting; it is never ended by force.
    if (m_closeTries >= kCloseTries && !m_endReported) {
        m_endReported = true;
        SendErrorMessage(QStringLiteral("End of scanning"), QZ_MSG_INFORMATION, 0, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG);
    }
}

bool CJobWnd::endIfWorkerEnded(std::chrono::milliseconds wait)
{
    if (!m_closing || m_modalDepth > 0 || m_endNoticeSent || !m_state->doneEvent.WaitFor(wait))
        return false;
    m_closeTimer.stop();
    // The worker no longer touches the job: a cancel the user confirmed holds even when the scan had ended
    // (the worker then said nothing of it).
    if (m_cancelled && m_job && std::exchange(m_job->action, QZ_JOB_CANCELLED) == QZ_JOB_COMMIT)
        SendErrorMessage(QzScanCancelledText(), QZ_MSG_INFORMATION, 0, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG);
    sendEndNotice(0);
    m_endNoticeSent = true;
    deleteLater();
    return true;
}

void CJobWnd::sendEndNotice(int wParam)
{
    if (!m_state->endNoticeReceiver)
        return;
    QMetaObject::invokeMethod(m_state->endNoticeReceiver.data(), "OnParsingFinished", Qt::QueuedConnection,
                              Q_ARG(int, wParam), Q_ARG(void*, m_state->endNoticeJob));
}
