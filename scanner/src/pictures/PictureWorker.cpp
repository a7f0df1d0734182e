#include "qzcatalog/PictureWorker.h"

#include "PictureMeasure.h"
#include "PictureWorkerProtocol.h"
#include "StallDeadline.h"
#include "SystemFormats.h"
#include "WorkerFollowUp.h"
#include "WorkerLauncher.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/RegularFile.h"
#include "qzshared/ErrorMessage.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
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
// The processor time a worker may use to end once its requests ended: it has nothing left to do.
constexpr uint32_t kEndProcessorMilliseconds = 1000;
// The bytes a call's worker may read beside its picture: its request, with room to spare.
constexpr uint64_t kReadBesideThePicture = 64 * 1024;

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

// The first bytes of the file open at the descriptor; fewer when the file is shorter or cannot be read.
QByteArray FirstBytes(int descriptor)
{
    QByteArray bytes(kFormatStartBytes, '\0');
    const ssize_t read = descriptor < 0 ? -1 : pread(descriptor, bytes.data(), size_t(bytes.size()), 0);
    bytes.truncate(std::max<ssize_t>(read, 0));
    return bytes;
}

// The bytes a picture's worker may read and have them count as work (StallDeadline.h): its picture read once from
// storage, which counts it twice (as read and as asked of the storage), and its requests. A worker that reads on
// re-reads what it read: only its computing counts then.
uint64_t ReadAllowance(uint64_t pictureBytes)
{
    return 2 * pictureBytes + kReadBesideThePicture;
}

// The scanner's end of a socket to a worker: never blocks, so that every send and read waits with a deadline.
void NeverBlocks(int descriptor)
{
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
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

uint64_t CPictureWorker::NewPicture(const QByteArray& path)
{
    const std::lock_guard lock(m_lock);
    ++m_lastPicture;
    if (!path.isEmpty())
        OpenPicture(m_lastPicture, path);
    return m_lastPicture;
}

uint32_t CPictureWorker::SystemFormat(uint64_t picture, const QByteArray& path)
{
    const std::lock_guard lock(m_lock);
    const SPictureFile& file = OpenPicture(picture, path);
    return SystemFormatOf(QFile::decodeName(file.path), file.start);
}

const CPictureWorker::SPictureFile& CPictureWorker::OpenPicture(uint64_t picture, const QByteArray& path)
{
    if (m_file.picture == picture && m_file.path == path)
        return m_file;
    ClosePicture();
    m_file.picture = picture;
    m_file.path = path;
    m_file.descriptor = OpenRegularFileDescriptor(path);
    m_file.start = FirstBytes(m_file.descriptor);
    m_file.measure = MeasurePicture(m_file.descriptor);
    return m_file;
}

SPictureMeasure CPictureWorker::Measure(uint64_t picture, const QByteArray& path)
{
    const std::lock_guard lock(m_lock);
    return OpenPicture(picture, path).measure;
}

bool CPictureWorker::Refused(uint64_t picture, const QByteArray& path)
{
    const QString refusal = Measure(picture, path).refusal;
    if (refusal.isEmpty())
        return false;
    Warn(QStringLiteral("The picture '%1' is not decoded: %2").arg(QFile::decodeName(path), refusal));
    return true;
}

void CPictureWorker::EndPicture(uint64_t picture)
{
    const std::lock_guard lock(m_lock);
    if (m_file.picture == picture)
        ClosePicture();
}

void CPictureWorker::ClosePicture()
{
    if (m_file.descriptor >= 0)
        close(m_file.descriptor);
    m_file = SPictureFile{};
}

bool CPictureWorker::Available()
{
    const std::lock_guard lock(m_lock);
    // The first picture finds out whether a worker can run here: the parent starts with the first worker asked for,
    // which the picture's call then takes. Any other failure is the call's to tell; a start cut short by a cancelled
    // scan says nothing of it.
    if (!m_worker && m_spareSocket < 0 && !std::exchange(m_triedStart, true) && !RequestSpare()
        && m_launcher->CannotRun()) {
        m_cannotRun = true;
        TellStartFailed(WithWords(StartFailure(), m_launcher->TakeWords()));
    }
    return !m_cannotRun;
}

QString CPictureWorker::StartFailure() const
{
    return m_startFailure.isEmpty() ? m_launcher->StartFailure() : m_startFailure;
}

bool CPictureWorker::Start()
{
    if (m_cannotRun || m_failedStarts >= kMaxFailedStarts)
        return false;
    m_startFailure.clear();
    // The spare asked for ahead, if any, else a worker asked for now; a parent found gone is started anew once.
    for (int attempt = 0; attempt < 2 && !Cancelled(); ++attempt)
        if ((m_spareSocket >= 0 || RequestSpare()) && TakeSpare()) {
            m_failedStarts = 0;
            return true;
        }
    const QString words = m_launcher->TakeWords();
    if (Cancelled())
        return false;
    ++m_failedStarts;
    m_cannotRun = m_launcher->CannotRun();
    TellStartFailed(WithWords(StartFailure(), words));
    return false;
}

void CPictureWorker::TellStartFailed(const QString& why)
{
    const QString failed = WithWords(QStringLiteral("Cannot start the picture decoder '%1'").arg(m_executable), why);
    if (m_cannotRun) {
        if (!std::exchange(m_toldCannotRun, true))
            Warn(failed + QStringLiteral(". It cannot run on this system: pictures of PNG, JPEG, TIFF, WebP, GIF and "
                                         "BMP are decoded in the scanner's own process by Qt's readers, and the others "
                                         "are catalogued without thumbnails"));
    } else if (m_failedStarts >= kMaxFailedStarts) {
        if (!std::exchange(m_toldGivenUp, true))
            Warn(failed + QStringLiteral(". It failed to start %1 times in a row: the scan makes no more thumbnails, "
                                         "and its later pictures are catalogued without them")
                              .arg(kMaxFailedStarts));
    } else if (!std::exchange(m_toldStartFailed, true)) {
        Warn(failed + QStringLiteral(". The pictures that find no decoder are catalogued without thumbnails; it is "
                                     "started again for later pictures"));
    }
}

bool CPictureWorker::RequestSpare()
{
    int ends[2];
    int channel[2];
    const bool made = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
    if (!made || !MakePictureChannel(channel)) {
        m_startFailure = QString::fromLocal8Bit(std::strerror(errno));
        if (made) {
            close(ends[0]);
            close(ends[1]);
        }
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
    NeverBlocks(ends[0]);
    NeverBlocks(channel[0]);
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
    ++m_workerStarts;
    m_workerEnded = false;
    m_firstPicture.reset();
    m_onlyPicture.reset();
    m_workerClock.reset();
    m_workerHardSeconds.reset();
    // The worker says it is ready, so that its start counts against no picture's time, and whether it confined
    // itself: the message is empty, or says why it could not.
    if (m_worker) {
        CStallDeadline deadline(m_worker, StallMilliseconds());
        if (const std::optional<QByteArray> unconfined = ReadMessage(kMaxWorkerNoteBytes, deadline)) {
            if (!unconfined->isEmpty())
                TellUnconfined(*unconfined);
            clockid_t clock{};
            rlimit limit{};
            if (clock_getcpuclockid(m_worker, &clock) == 0)
                m_workerClock = clock;
            if (prlimit(m_worker, RLIMIT_CPU, nullptr, &limit) == 0)
                m_workerHardSeconds = uint64_t(limit.rlim_max);
            return true;
        }
    }
    m_startFailure = QStringLiteral("the new worker did not say it was ready");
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
        const bool readWell = answer && !answer->hurt && ReadWellBySystemLibrary(request, *answer, m_file.start);
        switch (FollowUpOfCall(end, servedOthers, readWell)) {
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
            if (end == WorkerCallEnd::Flooded) {
                m_launcher->DiscardWordsWhile([this] { End(); });
            } else {
                Dismiss();
            }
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
        } else if (!m_launcher->Wait(m_socket, POLLIN, deadline)) {
            return false;
        }
    }
    return true;
}

std::optional<QByteArray> CPictureWorker::ReadMessage(uint32_t maxBytes, CStallDeadline& deadline, bool* tooLong)
{
    char length[4];
    if (!ReadExactly(length, sizeof length, deadline))
        return std::nullopt;
    if (ReadFrameLength(length) > maxBytes) {
        if (tooLong)
            *tooLong = true;
        return std::nullopt;
    }
    // At most a few megabytes on a local socket, written at once: they follow their length at once. The hard end
    // is for this read only, whether it succeeds or not: a later wait on the budget has none.
    deadline.EndWithin(int(qzInputLimits().pictureAnswerMilliseconds));
    QByteArray body(qsizetype(ReadFrameLength(length)), '\0');
    const bool read = ReadExactly(body.data(), body.size(), deadline);
    deadline.EndHard();
    if (!read)
        return std::nullopt;
    return body;
}

bool CPictureWorker::CanSendMore(int socket, CStallDeadline& deadline)
{
    if (errno != EAGAIN && errno != EINTR) {
        m_workerEnded = true;
        return false;
    }
    return m_launcher->Wait(socket, POLLOUT, deadline);
}

bool CPictureWorker::Send(int picture, const QByteArray& frame, CStallDeadline& deadline)
{
    while (!SendPicture(m_pictureChannel, picture))
        if (!CanSendMore(m_pictureChannel, deadline))
            return false;
    for (qsizetype done = 0; done < frame.size();) {
        const ssize_t sent = send(m_socket, frame.constData() + done, size_t(frame.size() - done), MSG_NOSIGNAL);
        if (sent > 0)
            done += sent;
        else if (!CanSendMore(m_socket, deadline))
            return false;
    }
    return true;
}

bool CPictureWorker::TookAllItWasSent() const
{
    for (const int socket : {m_socket, m_pictureChannel}) {
        int waiting = 0;
        if (ioctl(socket, SIOCOUTQ, &waiting) != 0 || waiting != 0)
            return false;
    }
    return true;
}

void CPictureWorker::TellUnconfined(const QByteArray& why)
{
    if (std::exchange(m_toldUnconfined, true))
        return;
    Warn(QStringLiteral("The picture decoder '%1' cannot confine itself (%2): pictures are decoded without that "
                        "confinement")
             .arg(m_executable, EscapeControls(QString::fromLocal8Bit(why))));
}

CStallDeadline& CPictureWorker::Budget(const SPictureRequest& request)
{
    const uint32_t milliseconds = request.milliseconds + kOwnLimitRoundingMilliseconds;
    if (m_budget && m_budgetPicture == request.picture && m_budgetWorker == m_workerStarts) {
        m_budget->Resume();
        m_budget->AllowProcessorMilliseconds(milliseconds);
        return *m_budget;
    }
    m_budget = std::make_unique<CStallDeadline>(m_worker, StallMilliseconds(), milliseconds,
                                                ReadAllowance(m_file.measure.bytes));
    m_budgetPicture = request.picture;
    m_budgetWorker = m_workerStarts;
    return *m_budget;
}

CPictureWorker::SExchange CPictureWorker::Exchange(const SPictureRequest& request)
{
    SExchange exchange;
    // The worker reads the picture through the descriptor it is handed, or finds none when it cannot be opened.
    const int picture = OpenPicture(request.picture, request.path).descriptor;
    CStallDeadline& deadline = Budget(request);
    const uint32_t left = deadline.ProcessorMillisecondsLeft().value_or(request.milliseconds + kOwnLimitRoundingMilliseconds);
    LimitCall(left > kOwnLimitRoundingMilliseconds ? left - kOwnLimitRoundingMilliseconds : 0);
    const QByteArray message = EncodeRequest(request);
    const bool sent = Send(picture, FrameLength(uint32_t(message.size())) + message, deadline);
    bool tooLong = false;
    if (sent)
        exchange.body = ReadMessage(MaxAnswerBytes(), deadline, &tooLong);
    if (tooLong) {
        exchange.end = WorkerCallEnd::Garbage;
        exchange.why = QStringLiteral("its answer was too long");
    }
    // A worker answers only after it took the picture and the request; one that did not is not what it seems.
    if (exchange.body && !TookAllItWasSent()) {
        exchange.body.reset();
        exchange.end = WorkerCallEnd::Garbage;
        exchange.why = QStringLiteral("it answered without taking what it was sent");
    }
    // Until the next call about the picture, nobody waits for the worker.
    deadline.Pause();
    if (!exchange.body && exchange.end != WorkerCallEnd::Garbage)
        exchange.end = EndWithoutAnswer(deadline, &exchange.why);
    exchange.words = m_launcher->TakeWords();
    return exchange;
}

WorkerCallEnd CPictureWorker::EndWithoutAnswer(const CStallDeadline& deadline, QString* why)
{
    if (Cancelled())
        return WorkerCallEnd::Cancelled;
    if (m_launcher->Flooded()) {
        *why = QStringLiteral("it wrote more than %1 MiB to its standard error")
                   .arg(CWorkerLauncher::kMaxDrainBytes >> 20);
        return WorkerCallEnd::Flooded;
    }
    const QString usedUp = QStringLiteral("it used up its processor time");
    if (deadline.UsedUpProcessorTime()) {
        *why = usedUp;
        return WorkerCallEnd::DiedOfProcessorLimit;
    }
    if (deadline.Late()) {
        *why = QStringLiteral("its answer did not follow its length within %1 ms")
                   .arg(qzInputLimits().pictureAnswerMilliseconds);
        return WorkerCallEnd::Late;
    }
    if (deadline.OverTime()) {
        *why = QStringLiteral("it held its picture beyond %1 ms, the picture's processor time and one stall time")
                   .arg(deadline.WaitMilliseconds().value_or(0));
        return WorkerCallEnd::OverTime;
    }
    if (!m_workerEnded) {
        *why = QStringLiteral("it read and computed too little for %1 ms").arg(StallMilliseconds());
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
    ClosePicture();
    m_budget.reset();
    EndSpare();
    if (!m_worker)
        return true;
    // The end of its requests ends the worker; its end closes its end of the socket. It has nothing left to say or
    // to read: a byte it writes, or a wait beyond its deadline, has it ended, and only its computing counts as work.
    shutdown(m_socket, SHUT_WR);
    CStallDeadline deadline(m_worker, StallMilliseconds(), kEndProcessorMilliseconds, 0);
    char byte;
    ssize_t read;
    while ((read = recv(m_socket, &byte, 1, MSG_DONTWAIT)) < 0 && (errno == EAGAIN || errno == EINTR)
           && m_launcher->Wait(m_socket, POLLIN, deadline)) {
    }
    const std::optional<int> status = End();
    m_launcher->TakeWords();
    return read == 0 && status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}
