#include "qzcatalog/PictureWorker.h"

#include "PictureWorkerProtocol.h"
#include "StallDeadline.h"
#include "WorkerFollowUp.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/RegularFile.h"
#include "qzshared/ErrorMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace {

constexpr int kStartMilliseconds = 10'000;
// How often a call looks at the run state and at the worker's work while it waits for the worker's answer.
constexpr int kSliceMilliseconds = 50;
constexpr int32_t kCancelled = -1;
// The worker's processor limit for a call, which the scanner sets, counts whole seconds from the second begun at
// the request, so it may act up to two seconds after the call's time; the scanner ends a call only when it went
// beyond that as well.
constexpr uint32_t kOwnLimitRoundingMilliseconds = 2000;

int StallMilliseconds()
{
    return int(qzInputLimits().pictureStallMilliseconds);
}

// The processor time a worker may use in all, which it cannot lift: room for the longest call twice over, so that
// a new worker has room for any call whatever its start cost.
uint64_t WorkerProcessorMilliseconds()
{
    return 2 * uint64_t(qzInputLimits().pictureMilliseconds);
}

void Warn(const QString& text)
{
    SendErrorMessage(text, QZ_MSG_WARNING, 0, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG);
}

} // namespace

CPictureWorker::CPictureWorker(QString executable, const std::atomic<int32_t>* runState)
    : m_executable(executable.isEmpty() ? InstalledExecutable() : std::move(executable)), m_runState(runState)
{
}

CPictureWorker::~CPictureWorker()
{
    Stop();
}

QString CPictureWorker::InstalledExecutable()
{
    Dl_info module{};
    if (!dladdr(reinterpret_cast<const void*>(&CPictureWorker::InstalledExecutable), &module) || !module.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(module.dli_fname)).absolutePath() + QStringLiteral("/qzPictureWorker");
}

uint64_t CPictureWorker::NewPicture()
{
    const std::lock_guard lock(m_lock);
    return ++m_lastPicture;
}

bool CPictureWorker::Available()
{
    const std::lock_guard lock(m_lock);
    // A start cut short by a cancelled scan says nothing of whether a worker can run.
    return m_process || Start() || !m_startFailed;
}

bool CPictureWorker::Start()
{
    if (m_startFailed)
        return false;
    int channel[2];
    if (!MakePictureChannel(channel)) {
        m_startFailed = true;
        Warn(QStringLiteral("Cannot start the picture decoder '%1': %2")
                 .arg(m_executable, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The worker is killed when the thread that starts it ends, with the program or without it. A program that
    // ended between the fork and the signal's setting is seen by the parent the worker now has. Its end of the
    // picture channel is placed where it looks for it, open across the start of its program.
    const pid_t parent = getpid();
    const int workerEnd = channel[1];
    process->setChildProcessModifier([parent, workerEnd] {
        const bool placed = workerEnd == kPictureChannel ? fcntl(kPictureChannel, F_SETFD, 0) == 0
                                                          : dup2(workerEnd, kPictureChannel) == kPictureChannel;
        if (!placed || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
    });
    m_workerMilliseconds = WorkerProcessorMilliseconds();
    process->start(m_executable,
                   {QStringLiteral("--memory-bytes"), QString::number(qzInputLimits().pictureWorkerBytes),
                    QStringLiteral("--processor-milliseconds"), QString::number(m_workerMilliseconds)});
    const bool started = process->waitForStarted(kStartMilliseconds);
    close(workerEnd);
    m_pictureChannel = channel[0];
    m_process = std::move(process);
    m_firstPicture.reset();
    m_onlyPicture.reset();
    // The worker says it is ready with an empty message, so that its start counts against no picture's time.
    char ready[4];
    if (started) {
        CStallDeadline deadline(m_process->processId(), StallMilliseconds());
        if (ReadExactly(ready, sizeof ready, deadline) && ReadFrameLength(ready) == 0)
            return true;
    }
    End();
    if (!Cancelled()) {
        m_startFailed = true;
        Warn(QStringLiteral("Cannot start the picture decoder '%1'").arg(m_executable));
    }
    return false;
}

std::optional<SPictureAnswer> CPictureWorker::Call(SPictureRequest request, SPictureNotes* notes)
{
    const std::lock_guard lock(m_lock);
    const QzInputLimits& limits = qzInputLimits();
    request.pictureSide = limits.pictureSide;
    request.picturePixels = limits.picturePixels;
    request.milliseconds = request.milliseconds == 0 ? limits.pictureMilliseconds
                                                     : std::min(request.milliseconds, limits.pictureMilliseconds);
    // A worker kept for one picture serves no other; one whose processor-time limit leaves no room for the call
    // serves no more calls.
    if (m_process && ((m_onlyPicture && *m_onlyPicture != request.picture) || !RoomFor(request.milliseconds)))
        End();
    for (;;) {
        if (Cancelled() || (!m_process && !Start()))
            return std::nullopt;
        const bool servedOthers = m_firstPicture && *m_firstPicture != request.picture;
        WorkerCallEnd end = WorkerCallEnd::Answered;
        QString why;
        const std::optional<QByteArray> body = Exchange(request, &end, &why);
        std::optional<SPictureAnswer> answer = body ? DecodeAnswer(*body, request) : std::nullopt;
        if (body && !answer) {
            end = WorkerCallEnd::Garbage;
            why = QStringLiteral("its answer was not well-formed");
        }
        if (answer && !answer->note.isEmpty())
            notes->words.append(answer->note);
        switch (FollowUpOfCall(end, servedOthers, answer && !answer->hurt)) {
        case WorkerFollowUp::ThisPictureOnly:
            m_onlyPicture = request.picture;
            [[fallthrough]];
        case WorkerFollowUp::Keep:
            if (!m_firstPicture)
                m_firstPicture = request.picture;
            return answer;
        case WorkerFollowUp::Retry:
            End();
            continue;
        case WorkerFollowUp::Fail:
            End();
            notes->failure = why;
            return std::nullopt;
        case WorkerFollowUp::Abandon:
            End();
            return std::nullopt;
        }
    }
}

std::optional<uint64_t> CPictureWorker::ProcessorMillisecondsUsed() const
{
    // A worker that ended has no number: 0 would name the scanner itself.
    const pid_t pid = pid_t(m_process->processId());
    clockid_t clock{};
    timespec used{};
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return std::nullopt;
    return uint64_t(used.tv_sec) * 1000 + uint64_t(used.tv_nsec) / 1'000'000;
}

bool CPictureWorker::RoomFor(uint32_t milliseconds) const
{
    const std::optional<uint64_t> used = ProcessorMillisecondsUsed();
    return used && *used + milliseconds <= m_workerMilliseconds;
}

void CPictureWorker::LimitCall(uint32_t milliseconds)
{
    const pid_t pid = pid_t(m_process->processId());
    const std::optional<uint64_t> used = ProcessorMillisecondsUsed();
    rlimit limit{};
    if (!used || prlimit(pid, RLIMIT_CPU, nullptr, &limit) != 0)
        return;
    limit.rlim_cur = std::min<rlim_t>(*used / 1000 + 1 + (milliseconds + 999) / 1000, limit.rlim_max);
    prlimit(pid, RLIMIT_CPU, &limit, nullptr);
}

bool CPictureWorker::Cancelled() const
{
    return m_runState && m_runState->load() == kCancelled;
}

bool CPictureWorker::ReadExactly(char* bytes, qint64 count, CStallDeadline& deadline)
{
    QProcess& process = *m_process;
    while (process.bytesAvailable() < count) {
        if (deadline.Expired() || Cancelled() || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(int(std::clamp<qint64>(deadline.RemainingMilliseconds(), 1, kSliceMilliseconds)));
    }
    return process.read(bytes, count) == count;
}

std::optional<QByteArray> CPictureWorker::Exchange(const SPictureRequest& request, WorkerCallEnd* end, QString* why)
{
    QProcess& process = *m_process;
    // The worker reads the picture through the descriptor it is handed, or finds none when it cannot be opened.
    // The picture fails to reach a worker only when the worker is gone, which the wait for its answer finds.
    const int picture = OpenRegularFileDescriptor(request.path);
    SendPicture(m_pictureChannel, picture);
    if (picture >= 0)
        close(picture);
    LimitCall(request.milliseconds);
    CStallDeadline deadline(process.processId(), StallMilliseconds(),
                            request.milliseconds + kOwnLimitRoundingMilliseconds);
    const QByteArray message = EncodeRequest(request);
    process.write(FrameLength(uint32_t(message.size())) + message);
    char length[4];
    QByteArray body;
    if (ReadExactly(length, sizeof length, deadline)) {
        const uint32_t bytes = ReadFrameLength(length);
        if (bytes > MaxAnswerBytes()) {
            *end = WorkerCallEnd::Garbage;
            *why = QStringLiteral("its answer was too long");
            return std::nullopt;
        }
        body.resize(qsizetype(bytes));
        if (ReadExactly(body.data(), body.size(), deadline))
            return body;
    }
    *end = EndWithoutAnswer(deadline, why);
    return std::nullopt;
}

WorkerCallEnd CPictureWorker::EndWithoutAnswer(const CStallDeadline& deadline, QString* why) const
{
    if (Cancelled())
        return WorkerCallEnd::Cancelled;
    const QString usedUp = QStringLiteral("it used up its processor time");
    if (deadline.UsedUpProcessorTime()) {
        *why = usedUp;
        return WorkerCallEnd::DiedOfProcessorLimit;
    }
    if (m_process->state() != QProcess::NotRunning) {
        *why = QStringLiteral("it neither read nor computed for %1 ms").arg(StallMilliseconds());
        return WorkerCallEnd::Stalled;
    }
    // The system ends a process at its processor limit with SIGXCPU, or SIGKILL where the limit is a hard one;
    // the worker is sent no other SIGKILL while it is waited for (Qt gives the signal as the exit code).
    const int signal = m_process->exitStatus() == QProcess::CrashExit ? m_process->exitCode() : 0;
    if (signal == SIGXCPU || signal == SIGKILL) {
        *why = usedUp;
        return WorkerCallEnd::DiedOfProcessorLimit;
    }
    *why = QStringLiteral("it ended unexpectedly");
    return WorkerCallEnd::Died;
}

void CPictureWorker::End()
{
    m_process->kill();
    m_process->waitForFinished(kStartMilliseconds);
    Forget();
}

void CPictureWorker::Forget()
{
    m_process.reset();
    if (m_pictureChannel >= 0)
        close(m_pictureChannel);
    m_pictureChannel = -1;
}

bool CPictureWorker::Stop()
{
    const std::lock_guard lock(m_lock);
    if (!m_process)
        return true;
    m_process->closeWriteChannel();
    CStallDeadline deadline(m_process->processId(), StallMilliseconds());
    while (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(kSliceMilliseconds)) {
        if (deadline.Expired()) {
            End();
            return false;
        }
    }
    const bool clean = m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    Forget();
    return clean;
}
