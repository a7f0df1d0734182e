// The picture worker: a process of the program's own in which pictures are decoded (FreeImage, DevIL, Qt's
// image readers), so that a decoder that crashes, hangs or asks for too much memory fails one picture and not the
// scan. One worker serves the pictures of one scan: it starts with the first picture and is started again after
// it died, and after a picture that may have hurt it (see Call). Each call has a limit of processor time, which
// the worker holds itself to and the scanner holds it to as well; the scanner waits for its answer as long as it
// works within that time, and ends it after it neither read nor used the processor for the stall time of the
// limits on hostile input. The worker limits its own address space, and is killed when the thread that started it
// ends (with the program, also when the program is killed).
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class CStallDeadline;
class QProcess;
struct SPictureRequest;
struct SPictureAnswer;
enum class WorkerCallEnd;

// What the calls about one picture brought beside their answers.
struct SPictureNotes
{
    QStringList words;  // what the decoders said about the picture, each entry naming who said it ("FreeImage: ...")
    QString failure;    // why the worker failed on the picture; empty while it did not
};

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
    // of the limits when it names none or more) and waits for its answer; what the decoders said with it is added
    // to notes->words. Nothing when the worker could not be started, died, stalled, used up the call's processor
    // time or answered with bytes that are not an answer to the request: the worker is then ended, notes->failure
    // says why, and the next call starts a new worker. What follows each call is decided by FollowUpOfCall
    // (WorkerFollowUp.h): a call whose worker died after serving other pictures is made once more on a new worker;
    // a worker serves another picture only after one it read well. Nothing, and no failure, when the scan is
    // cancelled while the call waits: the worker is ended within a fraction of a second.
    std::optional<SPictureAnswer> Call(SPictureRequest request, SPictureNotes* notes);
    // Ends the worker: closes its requests and waits for it to end. True when it ended by itself with status 0
    // (also when no worker ran).
    bool Stop();

private:
    bool Start();
    // Kills the worker and waits for its end.
    void End();
    // Sends a request that may use the processor for the milliseconds and reads the answer's bytes; nothing, how
    // the call ended and *why, when none came.
    std::optional<QByteArray> Exchange(const QByteArray& request, uint32_t milliseconds, WorkerCallEnd* end,
                                       QString* why);
    // How a call ended whose answer did not come, and why.
    WorkerCallEnd EndWithoutAnswer(const CStallDeadline& deadline, QString* why) const;
    // Reads exactly count bytes of the answer before the deadline, in short waits; false when the worker ended,
    // stalled or the scan was cancelled first.
    bool ReadExactly(char* bytes, qint64 count, CStallDeadline& deadline);
    bool Cancelled() const;

    std::mutex m_lock;
    QString m_executable;
    const std::atomic<int32_t>* m_runState;
    std::unique_ptr<QProcess> m_process;
    bool m_startFailed = false;
    std::optional<uint64_t> m_firstPicture;  // the first picture the running worker answered about
    std::optional<uint64_t> m_onlyPicture;  // the one picture the running worker may still serve
    uint64_t m_lastPicture = 0;
};
