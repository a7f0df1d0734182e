// The picture worker: a process of the program's own in which FreeImage and DevIL decode pictures, so that a
// decoder that crashes, hangs or asks for too much memory fails one picture and not the scan. One worker serves
// the pictures of one scan: it starts with the first picture and is started again after it died. Each call has a
// time limit, after which the worker is ended; the worker limits its own address space and processor time, and
// is killed when the thread that started it ends (with the program, also when the program is killed).
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QDeadlineTimer;
class QProcess;
struct SPictureRequest;
struct SPictureAnswer;

class CPictureWorker
{
public:
    // executable: the worker program to run; empty for the one installed beside the scanner. runState: the scan's
    // run state; a call ends the worker and returns as soon as it reads -1 (cancelled).
    explicit CPictureWorker(QString executable = QString(), const std::atomic<int32_t>* runState = nullptr);
    ~CPictureWorker();
    CPictureWorker(const CPictureWorker&) = delete;
    CPictureWorker& operator=(const CPictureWorker&) = delete;

    // The worker program installed beside the scanner's library.
    static QString InstalledExecutable();

    // A number that names one picture in the calls about it.
    uint64_t NewPicture();
    // Whether the worker runs or can be started.
    bool Available();
    // Sends the request (with the limits on hostile input in force) and waits for its answer within the request's
    // time limit (the ceiling of the limits when it names none, or more). Nothing when the worker could not be
    // started, died, did not answer in time or answered with bytes that are not an answer to the request: the
    // worker is then ended, a warning names the file, and the next call starts a new worker. A worker that dies
    // after it answered earlier calls is given the call once more as a new worker, since the harm may have come
    // from an earlier picture. Nothing, without a warning, when the scan is cancelled while the call waits: the
    // worker is ended within a fraction of a second.
    std::optional<SPictureAnswer> Call(SPictureRequest request);
    // Ends the worker: closes its requests and waits for it to end. True when it ended by itself with status 0
    // (also when no worker ran).
    bool Stop();

private:
    bool Start();
    // Kills the worker and waits for its end.
    void End();
    // Sends a request and reads the answer's bytes; nothing, and *why, when none came in time.
    std::optional<QByteArray> Exchange(const QByteArray& request, int milliseconds, QString* why);
    // Reads exactly count bytes of the answer before the deadline, in short waits; false when the worker ended,
    // the time ran out or the scan was cancelled first.
    bool ReadExactly(char* bytes, qint64 count, const QDeadlineTimer& deadline);
    bool Cancelled() const;

    std::mutex m_lock;
    QString m_executable;
    const std::atomic<int32_t>* m_runState;
    std::unique_ptr<QProcess> m_process;
    bool m_startFailed = false;
    uint64_t m_answers = 0;  // answers of the running worker
    uint64_t m_lastPicture = 0;
};
