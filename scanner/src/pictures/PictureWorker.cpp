#include "qzcatalog/PictureWorker.h"

#include "PictureWorkerProtocol.h"

#include "qzcatalog/InputLimits.h"
#include "qzshared/ErrorMessage.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <dlfcn.h>

namespace {

constexpr int kStartMilliseconds = 10'000;

void Warn(const QString& text)
{
    CErrorMessage message;
    message.type = QZ_MSG_WARNING;
    message.flags = QZ_MSG_TO_LIST | QZ_MSG_TO_LOG;
    message.SetText(text);
    SendErrorMessage(&message);
}

// Reads exactly count bytes before the deadline; false when the worker ended or the time ran out first.
bool ReadExactly(QProcess& process, char* bytes, qint64 count, const QDeadlineTimer& deadline)
{
    while (process.bytesAvailable() < count)
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    return process.read(bytes, count) == count;
}

} // namespace

CPictureWorker::CPictureWorker(QString executable)
    : m_executable(executable.isEmpty() ? InstalledExecutable() : std::move(executable))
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
    return m_process || Start();
}

bool CPictureWorker::Start()
{
    if (m_startFailed)
        return false;
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(m_executable,
                   {QStringLiteral("--memory-bytes"), QString::number(qzInputLimits().pictureWorkerBytes)});
    if (!process->waitForStarted(kStartMilliseconds)) {
        m_startFailed = true;
        Warn(QStringLiteral("Cannot start the picture decoder '%1'").arg(m_executable));
        return false;
    }
    m_process = std::move(process);
    m_answers = 0;
    return true;
}

std::optional<SPictureAnswer> CPictureWorker::Call(SPictureRequest request)
{
    const std::lock_guard lock(m_lock);
    const QzInputLimits& limits = qzInputLimits();
    request.pictureSide = limits.pictureSide;
    request.picturePixels = limits.picturePixels;
    const QByteArray message = EncodeRequest(request);
    for (;;) {
        if (!m_process && !Start())
            return std::nullopt;
        const bool servedBefore = m_answers > 0;
        QString why;
        const std::optional<QByteArray> body = Exchange(message, int(limits.pictureMilliseconds), &why);
        std::optional<SPictureAnswer> answer = body ? DecodeAnswer(*body, request) : std::nullopt;
        if (answer) {
            ++m_answers;
            return answer;
        }
        if (body)
            why = QStringLiteral("its answer was not well-formed");
        const bool died = m_process->state() == QProcess::NotRunning;
        End();
        // A worker that served earlier calls may have died of harm an earlier picture did (a decoder that wrote
        // out of bounds, or fails when its picture is released): the call is tried once more on a new worker.
        if (!died || !servedBefore) {
            Warn(QStringLiteral("The picture decoder failed on '%1': %2").arg(QFile::decodeName(request.path), why));
            return std::nullopt;
        }
    }
}

std::optional<QByteArray> CPictureWorker::Exchange(const QByteArray& request, int milliseconds, QString* why)
{
    QProcess& process = *m_process;
    const QDeadlineTimer deadline(milliseconds);
    process.write(FrameLength(uint32_t(request.size())) + request);
    char length[4];
    QByteArray body;
    if (ReadExactly(process, length, sizeof length, deadline)) {
        const uint32_t bytes = ReadFrameLength(length);
        if (bytes > MaxAnswerBytes()) {
            *why = QStringLiteral("its answer was too long");
            return std::nullopt;
        }
        body.resize(qsizetype(bytes));
        if (ReadExactly(process, body.data(), body.size(), deadline))
            return body;
    }
    *why = process.state() == QProcess::NotRunning
               ? QStringLiteral("it ended unexpectedly")
               : QStringLiteral("it gave no answer within %1 ms").arg(milliseconds);
    return std::nullopt;
}

void CPictureWorker::End()
{
    m_process->kill();
    m_process->waitForFinished(kStartMilliseconds);
    m_process.reset();
}

bool CPictureWorker::Stop()
{
    const std::lock_guard lock(m_lock);
    if (!m_process)
        return true;
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(int(qzInputLimits().pictureMilliseconds))) {
        End();
        return false;
    }
    const bool clean = m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    m_process.reset();
    return clean;
}
