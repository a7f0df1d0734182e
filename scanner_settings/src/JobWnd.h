// The scanning job window: shows what the scan worker does, lets the user pause, resume and cancel, asks for
// archive passwords, and ends every job with the end notices: wParam 1 at most once when the scan finished
// normally, wParam 0 exactly once when the worker has ended (its done event is set); then it deletes itself.
//
// The worker reaches the window only through IScanJobSink. Calls the worker needs no answer to are queued with
// copies of their values and shown at most about ten times a second; the password question blocks the worker
// until the user answered. The window never waits for the worker while the worker may call it; only after the
// worker's last call (ScanEnded) does a closed window wait a moment for the done event, and then ends the job at
// once. It is owned by the window that receives the end notices, so it stays in front of it; the elapsed time
// ticks on a timer of its own, so a long file does not look like a hung scan.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <mutex>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

class CJobWnd : public QDialog, public IScanJobSink {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23019;
    static constexpr int kCloseInterval = 3000;  // ms between two looks at the done event while closing
    static constexpr int kCloseTries = 10;       // looks before "End of scanning" is reported

    static constexpr int kElapsedInterval = 500;  // ms between two updates of the elapsed time

    CJobWnd(QZ_SHARED_PARSER* state, QWidget* owner);
    ~CJobWnd() override;

    // For tests: a shorter period of the close timer.
    void setCloseInterval(int milliseconds) { m_closeTimer.setInterval(milliseconds); }
    bool isClosing() const { return m_closing; }
    // One look of the close timer, as each tick does.
    void closeTick();

    // IScanJobSink, called on the worker's thread.
    void ScanStarted(bool countingPass) override;
    void ScanFolder(const QString& currentPath, const SScanCounters& counters) override;
    void ScanFile(const QString& filePath, const SScanCounters& counters) override;
    void ScanRefresh(const QString& currentPath, const SScanCounters& counters) override;
    bool AskPassword(const QString& itemPath) override;
    void ScanFinished() override;
    void CancelScan() override;
    void ScanStopped(const QString& reason) override;
    void ScanEnded() override;

protected:
    // F1 is the window's own: as a tool window owned by the main window it also sees the main window's shortcuts,
    // so it takes F1 before they are looked at.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Accepted only when the scan is to stop, so that whoever closes the window learns the user's answer.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the worker reported last and the window has not shown yet.
    struct SPendingView {
        QString path;
        SScanCounters counters;
        bool posted = false;  // a queued call will take path and counters
    };

    void post(const QString& path, const SScanCounters& counters);
    void takePending();
    // Shows the members now, or within 100 ms of the last time.
    void showSoon();
    void showMembers();
    void showElapsed();
    void onStarted(bool countingPass);
    bool onPassword(const QString& itemPath);
    void onFinished();
    void onStopped(const QString& reason);
    void onEnded();
    // Once the scan has ended: Pause off, the current path hidden, Close in place of Cancel.
    void showEnded();
    // The state line of a running scan: "Paused" while the worker is held at its pause gate, else the pass.
    void showRunState();
    void togglePause();
    // The cancel question, with the worker held at its pause gate while it is open; true: go on closing.
    bool confirmCancel();
    // A close from the Cancel button, the close box, Escape, auto-close or the worker's cancel; true when the
    // window is closing.
    bool requestClose();
    void leaveModal();
    // A close that arrived while a question was open goes on once none is open.
    void resumePendingClose();
    // When the window is closing and the worker has ended (waiting for its done event at most the given time):
    // the last end notice, then the window goes. True when it went.
    bool endIfWorkerEnded(std::chrono::milliseconds wait);
    void sendEndNotice(int wParam);

    QZ_SHARED_PARSER* m_state;
    QLabel* m_icon;
    QLabel* m_source;
    QLabel* m_stateText;
    QLabel* m_currentPath;
    QProgressBar* m_progress;
    QLabel* m_percent;
    QLabel* m_totalFiles;
    QLabel* m_scannedFiles;
    QLabel* m_failedFiles;
    QLabel* m_folders;
    QLabel* m_archives;
    QLabel* m_elapsed;
    QCheckBox* m_autoCloseBox;
    QPushButton* m_pause;
    QPushButton* m_cancel;

    std::mutex m_pendingMutex;
    SPendingView m_pending;

    QString m_path;  // the whole current path; the label shows it fitted
    SScanCounters m_counters;
    bool m_workPass = false;
    QElapsedTimer m_startTick;
    QElapsedTimer m_lastShown;
    QTimer m_showTimer;
    QTimer m_closeTimer;
    QTimer m_elapsedTimer;
    CParserParam* m_job;  // the scanned job; its action is final once the worker has ended
    bool m_finished = false;
    bool m_endShown = false;        // the state line shows the scan's end: "Finished" or why it stopped
    bool m_asking = false;          // the cancel question is open
    bool m_finishDeferred = false;  // the worker finished while the cancel question was open
    bool m_cancelled = false;       // the user confirmed the cancel
    bool m_askPasswords = true;
    bool m_closing = false;
    bool m_closePending = false;
    bool m_finishedNoticeSent = false;
    bool m_endNoticeSent = false;
    bool m_endReported = false;
    int m_modalDepth = 0;
    int m_closeTries = 0;
};
