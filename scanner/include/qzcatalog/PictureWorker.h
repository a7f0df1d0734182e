// The picture worker: a process of the program's own in which pictures are decoded (FreeImage, DevIL, Qt's image
// readers), so that a decoder that crashes, hangs or asks for too much memory fails one picture and not the scan. The
// worker opens no file: for each request the scanner opens the picture to read and hands the worker the descriptor
// over a socket pair made before the worker started, the worker's end at its descriptor 3 (kPictureChannel; the
// worker's descriptors are set out in PictureWorkerProtocol.h). One worker serves the pictures of one scan: it starts
// with the first picture and is started again after it died, and after a picture that may have hurt it (see Call).
// Workers are forked by a parent process started once per scan (CWorkerLauncher), so that a new worker costs little;
// each runs in a session of its own, and is ended with its process group. What a worker writes to its standard error
// while a call waits for it counts as the decoders' words about the call's picture. Each call has a limit of
// processor time; the scanner waits for its answer as long as it works, and ends it after it neither read nor used
// the processor for the stall time of the limits on hostile input. The worker holds itself to hard limits of address
// space and of processor time over its whole life, which it cannot lift; a worker whose processor time leaves no
// room for a call is replaced before it. Its parent is killed when the thread that started it ends (with the
// program, also when the program is killed), and the worker with its parent.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class CStallDeadline;
class CWorkerLauncher;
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
    // Whether the worker runs or can be started; also true when the scan was cancelled while it started, so that
    // nobody takes the cancel for a worker that cannot run.
    bool Available();
    // Sends the request (with the limits on hostile input in force; its processor time the request's, the ceiling
    // of the limits when it names none or more) and waits for its answer. Nothing when the worker could not be
    // started, died (also of its processor time), stalled or answered with bytes that are not an answer to the
    // request: the worker is then ended, a warning names the file, and the next call starts a new worker. A worker
    // that dies after it answered calls about other pictures is given the call once more as a new worker, since
    // the harm may have come from an earlier picture. A worker whose answer says a picture may have hurt it is
    // ended before a call about another picture, which gets a new worker. Nothing, without a warning, when the
    // scan is cancelled while the call waits: the worker is ended within a fraction of a second.
    std::optional<SPictureAnswer> Call(SPictureRequest request);
    // Ends the worker: closes its requests and waits for it to end. True when it ended by itself with status 0
    // (also when no worker ran).
    bool Stop();

private:
    // What came of one request.
    struct SExchange
    {
        std::optional<QByteArray> body;  // the answer's bytes; nothing when none came
        QString why;                     // why none came
        QString words;                   // what the worker wrote to its standard error meanwhile
    };

    bool Start();
    // Kills the worker with its process group and waits for its end: its wait status, when known.
    std::optional<int> End();
    // Hands the worker the request's file, opened here to read, limits the call's processor time, sends the
    // request and reads the answer's bytes.
    SExchange Exchange(const SPictureRequest& request);
    // Reads exactly count bytes of the answer before the deadline; false when the worker ended, stalled or the scan
    // was cancelled first.
    bool ReadExactly(char* bytes, qint64 count, CStallDeadline& deadline);
    bool Cancelled() const;
    // The processor time the running worker used so far.
    std::optional<uint64_t> ProcessorMillisecondsUsed() const;
    // Whether the running worker's own processor-time limit leaves it room for a call of the milliseconds.
    bool RoomFor(uint32_t milliseconds) const;
    // Sets the running worker's soft processor-time limit to the milliseconds beyond what it used (rounded up to
    // whole seconds), within its hard limit: the system's SIGXCPU ends a worker that used them, and its hard
    // limit's SIGKILL one that would not end. The worker cannot set its limits itself.
    void LimitCall(uint32_t milliseconds);

    std::mutex m_lock;
    QString m_executable;
    const std::atomic<int32_t>* m_runState;
    std::unique_ptr<CWorkerLauncher> m_launcher;
    int m_worker = 0;  // the running worker's pid, 0 when none runs
    int m_socket = -1;  // the scanner's end of the worker's requests and answers
    int m_pictureChannel = -1;  // the scanner's end of the running worker's picture channel
    uint64_t m_workerMilliseconds = 0;  // the processor time the running worker may use in all
    bool m_workerEnded = false;  // the worker's end of the socket was closed: it ended
    bool m_startFailed = false;
    std::optional<uint64_t> m_firstPicture;  // the first picture the running worker answered about
    std::optional<uint64_t> m_hurtBy;  // the picture that may have hurt the running worker
    uint64_t m_lastPicture = 0;
};
