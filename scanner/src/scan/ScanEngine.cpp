// The scan engine: the wizard, the job window and the worker thread that runs a scan in two passes.
#include "qzcatalog/KelParser.h"

#include "ScanWalk.h"

#include "qzcatalog/PlugInRegistration.h"
#include "qzcatalog/RegularFile.h"
#include "qzcatalog/SettingsEntryPoints.h"

#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace {

struct SCodePage {
    const char* name;
    uint32_t codePage;
};
constexpr SCodePage kCodePages[] = {
    {"ANSI", 0}, {"OEM", 1}, {"Macintosh", 2}, {"Symbol", 42}, {"UTF-7", 65000}, {"UTF-8", 65001},
};

// The code page of the text parsers for a rule's code_page text; 0 for a text not in the table.
uint32_t CodePageOf(const QString& name)
{
    for (const SCodePage& entry : kCodePages)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.codePage;
    return 0;
}

bool WriteAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

bool CopyHostFile(const QByteArray& source, const QString& target)
{
    const int in = OpenRegularFileDescriptor(source);
    if (in < 0)
        return false;
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = WriteAll(out, buffer, got);
    }
    ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    return ok;
}

int32_t CKelParser::ParseWizard(CParserParam* job)
{
    m_state->job = job;
    SettingsEntryPoints().setupParsing(m_state.get(), nullptr);
    return QZ_S_OK;
}

int32_t CKelParser::Parse(CParserParam* job)
{
    if (ScanRunning())
        return QZ_E_FAIL;
    m_state->job = job;
    return StartScan(job, true);
}

int32_t CKelParser::Parse(CArchiveVolume*)
{
    if (ScanRunning())
        return QZ_E_FAIL;
    if (SettingsEntryPoints().setupParsing(m_state.get(), nullptr) != 0)
        return QZ_E_FAIL;
    // This form keeps the thread object in the scanner only.
    return StartScan(m_state->job, false);
}

int32_t CKelParser::StopParsing()
{
    QWidget* window = m_state->jobWindow.data();
    return !window || window->close() ? QZ_S_OK : 1;
}

int32_t CKelParser::SetScanServices(SScanServices services)
{
    if (ScanRunning())
        return QZ_E_FAIL;
    m_services = std::move(services);
    return QZ_S_OK;
}

bool CKelParser::ScanRunning() const
{
    return m_worker && !m_state->doneEvent.IsSet();
}

int32_t CKelParser::StartScan(CParserParam* job, bool publishThread)
{
    JoinWorker(false);
    QZ_SHARED_PARSER& state = *m_state;
    state.runState = 1;
    if (!job || !job->volume || SettingsEntryPoints().createJobWindow(&state) != 0) {
        state.runState = -1;
        return QZ_E_FAIL;
    }
    // Reset here as well as in the worker, so that nobody sees the done event of the last scan.
    state.doneEvent.Reset();
    state.pauseEvent.Set();
    // The worker waits for the thread object to be stored before it can clear it at its end.
    std::lock_guard starting(m_workerStart);
    try {
        m_worker = std::make_unique<std::thread>([this] { RunWorker(); });
    } catch (const std::system_error&) {
        state.runState = -1;
        state.doneEvent.Set();
        return QZ_E_FAIL;
    }
    if (publishThread)
        state.scanThread = m_worker.get();
    return QZ_S_OK;
}

void CKelParser::JoinWorker(bool cancel)
{
    if (!m_worker)
        return;
    QZ_SHARED_PARSER& state = *m_state;
    if (cancel && !state.doneEvent.IsSet()) {
        state.runState = -1;
        state.pauseEvent.Set();
    }
    // The worker may wait for a call that this thread handles: keep handling events until it is done.
    while (!state.doneEvent.WaitFor(std::chrono::milliseconds(10)))
        QCoreApplication::processEvents();
    m_worker->join();
    m_worker.reset();
}

QString CKelParser::TmpFolder() const
{
    const QString folder = m_tmpPath.isEmpty() ? QDir::tempPath() : m_tmpPath;
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void CKelParser::RunWorker()
{
    { std::lock_guard started(m_workerStart); }
    QZ_SHARED_PARSER& state = *m_state;
    CParserParam& job = *state.job;
    IScanJobSink* sink = state.jobSink;
    state.doneEvent.Reset();
    bool finished = false;
    QString stopReason;  // of a scan that stopped on a failure
    {
        CFileParser host(&state, TmpFolder(), m_plugInPath, m_services.builtInParsers);
        const bool ruleFound = state.ruleIndex >= 0 && size_t(state.ruleIndex) < state.rules.size();
        host.Settings().password[0] = u'\0';
        if (ruleFound)
            host.Settings().codePage = CodePageOf(state.rules[size_t(state.ruleIndex)]->code_page);

        state.totalFiles = 0;
        state.failedFiles = 0;
        state.parsedFiles = 0;
        state.scannedFolders = 0;
        state.scannedArchives = 0;
        state.processedFiles = -1;
        state.counting = true;
        state.folderStack.clear();
        state.folderPath.clear();
        const QString& root = job.sourceRootPath;
        if (!root.isEmpty() && !root.endsWith(QLatin1Char('/')) && !root.endsWith(QLatin1Char('\\')))
            job.sourceRootPath += QLatin1Char('/');

        if (!ruleFound) {
            // Nothing is written; the job window is told to cancel, as after a read error.
            SendScanMessage(QZ_MSG_ERROR, QStringLiteral("The scanning rule of the job was not found"));
            state.runState = -1;
            if (sink)
                sink->CancelScan();
        } else {
            SendScanMessage(QZ_MSG_INFORMATION,
                            job.alias.isEmpty()
                                ? QStringLiteral("Start of scanning: %1").arg(job.imageName)
                                : QStringLiteral("Start of scanning: %1 [%2]").arg(job.imageName, job.alias));
            CScanWalk walk(state, *state.rules[size_t(state.ruleIndex)], host, m_services, TmpFolder());
            const QByteArray rootPath = QFile::encodeName(job.sourceRootPath);
            if (sink)
                sink->ScanStarted(true);
            walk.Walk(rootPath);

            state.processedFiles = -1;
            state.counting = false;
            if (sink)
                sink->ScanStarted(false);
            walk.Walk(rootPath);
            ++state.processedFiles;
            // One look at the run state decides what is said and whether the volume is kept: a cancel the user
            // confirms after it (while the messages below wait for the window) is the job window's to tell.
            finished = state.runState.load() != -1;
            stopReason = walk.StopReason();
            if (!stopReason.isEmpty())
                SendScanMessage(QZ_MSG_ERROR, stopReason);
            else if (!finished)
                SendScanMessage(QZ_MSG_INFORMATION, QzScanCancelledText());
            SendScanMessage(QZ_MSG_INFORMATION, QStringLiteral("End of scanning"));
        }
        UnloadPlugIns(state);
        job.action = finished ? QZ_JOB_COMMIT : QZ_JOB_CANCELLED;
        if (finished && sink) {
            sink->ScanRefresh(state.GetCurrentPath(), state.Counters());
            sink->ScanFinished();
        }
        if (!stopReason.isEmpty() && sink)
            sink->ScanStopped(stopReason);
    }
    if (sink)
        sink->ScanEnded();
    // Cleared before the done event, so that a scan started right after it keeps its own thread object.
    state.scanThread = nullptr;
    state.doneEvent.Set();
}
