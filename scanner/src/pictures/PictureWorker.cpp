#include "qzcatalog/PictureWorker.h"

#include "PictureWorkerProtocol.h"
#include "StallDeadline.h"
#include "WorkerFollowUp.h"
#include "WorkerLauncher.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/RegularFile.h"
#include "qzshared/ErrorMessage.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

constexpr int32_t kCancelled = -1;
// The worker's processor limit for a call, which the scanner sets, counts whole seconds from the second begun at
// the request, so it may act up to two seconds after the call's time; the scanner ends a call only when it went
// beyond that as well.
constexpr uint32_t kOwnLimitRoundingMilliseconds = 2000;
// The system checks a process's processor limit at its scheduler ticks: it may end one a little before the figure.
constexpr uint64_t kHardLimitTickMilliseconds = 1000;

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

// The text followed by the words the worker wrote to its standard error, if any.
QString WithWords(const QString& text, const QString& words)
{
    if (words.isEmpty())
        return text;
    return text.isEmpty() ? words : text + QStringLiteral(": ") + words;
}

} // namespace

CPictureWorker::CPictureWorker(QString executable, const std::atomic<int32_t>* runState)
    : m_executable(executable.isEmpty() ? InstalledExecutable() : std::move(executable)), m_runState(runState),
      m_launcher(std::make_unique<CWorkerLauncher>(m_executable, [this] { return Cancelled(); }))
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
    return m_worker || Start() || !m_startFailed;
}

bool CPictureWorker::Start()
{
    // The spare asked for ahead, if any, else a worker asked for now; a parent found gone is started anew once.
    for (int attempt = 0; attempt < 2 && !m_startFailed && !Cancelled(); ++attempt)
        if ((m_spareSocket >= 0 || RequestSpare()) && TakeSpare())
            return true;
    if (m_startFailed)
        return false;
    const QString words = m_launcher->TakeWords();
    if (!Cancelled()) {
        m_startFailed = true;
        Warn(WithWords(QStringLiteral("Cannot start the picture decoder '%1'").arg(m_executable), words));
    }
    return false;
}

bool CPictureWorker::RequestSpare()
{
    int ends[2];
    int channel[2];
    const bool made = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
    if (!made || !MakePictureChannel(channel)) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (made) {
            close(ends[0]);
            close(ends[1]);
        }
        m_startFailed = true;
        Warn(QStringLiteral("Cannot start the picture decoder '%1': %2").arg(m_executable, why));
        return false;
    }
    m_workerMilliseconds = WorkerProcessorMilliseconds();
    const bool requested = m_launcher->RequestWorker({ends[1], channel[1]}, qzInputLimits().pictureWorkerBytes,
                                                     m_workerMilliseconds);
    close(ends[1]);
    close(channel[1]);
    if (!requested) {
        close(ends[0]);
        close(channel[0]);
        return false;
    }
    m_spareSocket = ends[0];
    m_spareChannel = channel[0];
    return true;
}

bool CPictureWorker::TakeSpare()
{
    if (m_spareSocket < 0)
        return false;
    m_socket = std::exchange(m_spareSocket, -1);
    m_pictureChannel = std::exchange(m_spareChannel, -1);
    m_worker = m_launcher->TakeWorker().value_or(0);
    m_workerEnded = false;
    m_firstPicture.reset();
    m_onlyPicture.reset();
    m_workerClock.reset();
    m_workerHardSeconds.reset();
    // The worker says it is ready with an empty message, so that its start counts against no picture's time.
    char ready[4];
    if (m_worker) {
        CStallDeadline deadline(m_worker, StallMilliseconds());
        if (ReadExactly(ready, sizeof ready, deadline) && ReadFrameLength(ready) == 0) {
            clockid_t clock{};
            rlimit limit{};
            if (clock_getcpuclockid(m_worker, &clock) == 0)
                m_workerClock = clock;
            if (prlimit(m_worker, RLIMIT_CPU, nullptr, &limit) == 0)
                m_workerHardSeconds = uint64_t(limit.rlim_max);
            return true;
        }
    }
    End();
    return false;
}

void CPictureWorker::EndSpare()
{
    if (m_spareSocket < 0)
        return;
    close(std::exchange(m_spareSocket, -1));
    close(std::exchange(m_spareChannel, -1));
    if (const std::optional<pid_t> spare = m_launcher->TakeWorker())
        m_launcher->EndWorker(*spare);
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
    if (m_worker && ((m_onlyPicture && *m_onlyPicture != request.picture) || !RoomFor(request.milliseconds)))
        Dismiss();
    for (;;) {
        if (Cancelled() || (!m_worker && !Start()))
            return std::nullopt;
        const bool servedOthers = m_firstPicture && *m_firstPicture != request.picture;
        SExchange exchange = Exchange(request);
        WorkerCallEnd& end = exchange.end;
        QString& why = exchange.why;
        const std::optional<QByteArray>& body = exchange.body;
        std::optional<SPictureAnswer> answer = body ? DecodeAnswer(*body, request) : std::nullopt;
        if (body && !answer) {
            end = WorkerCallEnd::Garbage;
            why = QStringLiteral("its answer was not well-formed");
        }
        if (answer && !answer->note.isEmpty())
            notes->words.append(answer->note);
        if (!exchange.words.isEmpty())
            notes->words.append(exchange.words);
        switch (FollowUpOfCall(end, servedOthers, answer && !answer->hurt)) {
        case WorkerFollowUp::ThisPictureOnly:
            m_onlyPicture = request.picture;
            // The next picture's worker starts while this one still serves.
            if (m_spareSocket < 0)
                RequestSpare();
            [[fallthrough]];
        case WorkerFollowUp::Keep:
            if (!m_firstPicture)
                m_firstPicture = request.picture;
            return answer;
        case WorkerFollowUp::Retry:
            Dismiss();
            continue;
        case WorkerFollowUp::Fail:
            Dismiss();
            notes->failure = why;
            return std::nullopt;
        case WorkerFollowUp::Abandon:
            End();
            EndSpare();
            return std::nullopt;
        }
    }
}

std::optional<uint64_t> CPictureWorker::ProcessorMillisecondsUsed() const
{
    // A worker that ended has no number: 0 would name the scanner itself.
    timespec used{};
    if (m_worker <= 0 || !m_workerClock || clock_gettime(*m_workerClock, &used) != 0)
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
    const std::optional<uint64_t> used = ProcessorMillisecondsUsed();
    if (!used || !m_workerHardSeconds)
        return;
    const rlim_t hard = rlim_t(*m_workerHardSeconds);
    const rlimit limit{std::min<rlim_t>(*used / 1000 + 1 + (milliseconds + 999) / 1000, hard), hard};
    prlimit(m_worker, RLIMIT_CPU, &limit, nullptr);
}

bool CPictureWorker::Cancelled() const
{
    return m_runState && m_runState->load() == kCancelled;
}

bool CPictureWorker::ReadExactly(char* bytes, qint64 count, CStallDeadline& deadline)
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t read = recv(m_socket, bytes + done, size_t(count - done), MSG_DONTWAIT);
        if (read > 0) {
            done += read;
        } else if (read == 0 || (errno != EAGAIN && errno != EINTR)) {
            m_workerEnded = true;
            return false;
        } else if (!m_launcher->WaitReadable(m_socket, deadline)) {
            return false;
        }
    }
    return true;
}

CPictureWorker::SExchange CPictureWorker::Exchange(const SPictureRequest& request)
{
    SExchange exchange;
    // The worker reads the picture through the descriptor it is handed, or finds none when it cannot be opened.
    // The picture fails to reach a worker only when the worker is gone, which the wait for its answer finds.
    const int picture = OpenRegularFileDescriptor(request.path);
    SendPicture(m_pictureChannel, picture);
    if (picture >= 0)
        close(picture);
    LimitCall(request.milliseconds);
    CStallDeadline deadline(m_worker, StallMilliseconds(), request.milliseconds + kOwnLimitRoundingMilliseconds);
    const QByteArray message = EncodeRequest(request);
    const QByteArray frame = FrameLength(uint32_t(message.size())) + message;
    // A request is far smaller than the socket's buffer: it is taken whole while the worker works.
    if (send(m_socket, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size()) {
        m_workerEnded = true;
    } else {
        char length[4];
        if (ReadExactly(length, sizeof length, deadline)) {
            const uint32_t bytes = ReadFrameLength(length);
            if (bytes > MaxAnswerBytes()) {
                exchange.end = WorkerCallEnd::Garbage;
                exchange.why = QStringLiteral("its answer was too long");
            } else {
                QByteArray body(qsizetype(bytes), '\0');
                if (ReadExactly(body.data(), body.size(), deadline))
                    exchange.body = std::move(body);
            }
        }
    }
    if (!exchange.body && exchange.end != WorkerCallEnd::Garbage)
        exchange.end = EndWithoutAnswer(deadline, &exchange.why);
    exchange.words = m_launcher->TakeWords();
    return exchange;
}

WorkerCallEnd CPictureWorker::EndWithoutAnswer(const CStallDeadline& deadline, QString* why)
{
    if (Cancelled())
        return WorkerCallEnd::Cancelled;
    const QString usedUp = QStringLiteral("it used up its processor time");
    if (deadline.UsedUpProcessorTime()) {
        *why = usedUp;
        return WorkerCallEnd::DiedOfProcessorLimit;
    }
    if (!m_workerEnded) {
        *why = QStringLiteral("it neither read nor computed for %1 ms").arg(StallMilliseconds());
        return WorkerCallEnd::Stalled;
    }
    // The system ends a process at its soft processor limit with SIGXCPU, at its hard one with SIGKILL; a SIGKILL
    // before the hard limit came from elsewhere (the memory killer) and is a death like any other.
    const std::optional<uint64_t> used = ProcessorMillisecondsUsed();
    const bool atHardLimit = !used || *used + kHardLimitTickMilliseconds >= m_workerMilliseconds;
    const std::optional<int> status = End();
    const int signal = status && WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
    if (signal == SIGXCPU || (signal == SIGKILL && atHardLimit)) {
        *why = usedUp;
        return WorkerCallEnd::DiedOfProcessorLimit;
    }
    *why = QStringLiteral("it ended unexpectedly");
    return WorkerCallEnd::Died;
}

pid_t CPictureWorker::Release()
{
    for (int* descriptor : {&m_socket, &m_pictureChannel}) {
        if (*descriptor >= 0)
            close(*descriptor);
        *descriptor = -1;
    }
    return std::exchange(m_worker, 0);
}

std::optional<int> CPictureWorker::End()
{
    const pid_t worker = Release();
    return worker ? m_launcher->EndWorker(worker) : std::nullopt;
}

void CPictureWorker::Dismiss()
{
    if (const pid_t worker = Release())
        m_launcher->DismissWorker(worker);
}

bool CPictureWorker::Stop()
{
    const std::lock_guard lock(m_lock);
    EndSpare();
    if (!m_worker)
        return true;
    // The end of its requests ends the worker; its end closes its end of the socket.
    shutdown(m_socket, SHUT_WR);
    CStallDeadline deadline(m_worker, StallMilliseconds());
    char byte;
    ssize_t read;
    while ((read = recv(m_socket, &byte, 1, MSG_DONTWAIT)) != 0) {
        if (read < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (read < 0 && !m_launcher->WaitReadable(m_socket, deadline, false)) {
            End();
            return false;
        }
    }
    const std::optional<int> status = End();
    m_launcher->TakeWords();
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}
