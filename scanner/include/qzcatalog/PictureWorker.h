// The picture worker: a process of the program's own in which pictures are decoded (FreeImage, DevIL, Qt's image
// readers), so that a decoder that crashes, hangs or asks for too much memory fails one picture and not the scan. The
// worker opens no file: for each picture the scanner opens its file to read, once for all the calls about it, and
// hands the worker the descriptor with each call over a socket pair made before the worker started, the worker's end
// at its descriptor 3 (kPictureChannel; the worker's descriptors are set out in PictureWorkerProtocol.h). One worker
// serves the pictures of one scan: it starts with the first picture and is started again after it died, and after
// any picture the scanner does not itself hold as read well (see Call): a picture whose name and first bytes name a
// format of SystemFormats.h, asked of that format's one Qt reader alone. What the worker answers can only add caution.
// The next worker is started as soon as that is known, while the running one still serves, so that the next picture
// finds it ready. The scanner trusts nothing a worker sends: an answer is checked against its request, one that came
// before the worker took its picture and request is refused, and what a worker writes is shown with its control and
// format characters escaped. A worker that could not confine itself is told of once a scan, as a warning.
// Workers are forked by a parent process started once per scan (CWorkerLauncher), so that a new worker costs little;
// each runs in a session of its own, and is ended with its process group. What a worker writes to its standard error
// while a call waits for it counts as the decoders' words about the call's picture, up to a bound beyond which the
// call fails. The calls about one picture share one budget: a limit of processor time, which the scanner sets as the
// worker's soft limit and holds it to as well, and one wait for a worker that reads and computes too little for the
// stall time of the limits on hostile input (StallDeadline.h), looked at over all of them, so that a worker that keeps
// each answer back just under the stall time holds the scan for two stall times at most, and however a worker mixes
// computing and waiting, the calls are waited for no longer than their processor time and one stall time (the
// processor time follows what the scanner measured of the picture itself, never what a worker says); of its reading
// only twice its picture's size and 64 KiB count, and sending is no work. Once an answer's length came, the rest must follow
// within a short time (pictureAnswerMilliseconds). A picture that runs out of its budget fails, with a warning, and is
// not tried again. Every send to a worker and every read from it, byte by byte, waits on that deadline and ends when
// the scan is cancelled. The worker holds itself to hard limits of address space and of processor time over its whole
// life, which it cannot lift; a worker whose processor time leaves no room for a call is replaced before it. Its
// parent is killed when the thread that started it ends (with the program, also when the program is killed), and the
// worker with its parent.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

class CStallDeadline;
class CWorkerLauncher;
struct SPictureRequest;
struct SPictureAnswer;
enum class WorkerCallEnd;

// What the calls about one picture brought beside their answers.
struct SPictureNotes
{
    QStringList words;  // what the decoders said about the picture, each entry naming who said it ("FreeImage: ...")
    QString failure;    // why the worker failed on the picture; empty while it did not
};

// What the scanner learns of a picture by reading its file itself, before any decoder sees it (MeasurePicture). The
// processor time of a picture's worker calls follows these figures alone, never what a worker answers.
struct SPictureMeasure
{
    uint64_t bytes = 0;   // the file's size; 0 when it cannot be told
    uint64_t pixels = 0;  // width x height from the header the scanner read (PNG, BMP, JPEG); 0 for other formats
    QString refusal;      // why the picture is decoded nowhere; empty when it may be decoded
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

    // A number that names one picture in the calls about it. The picture's file (path, as the file system spells
    // it) is opened to read here for all of them, and its first bytes are read once; a call about a picture whose
    // file was not opened here opens it then.
    uint64_t NewPicture(const QByteArray& path = QByteArray());
    // The format of SystemFormats.h that the picture's name and first bytes both name (SystemFormatOf), the file
    // opened for it if need be; kNoSystemFormat when none, or the file cannot be read.
    uint32_t SystemFormat(uint64_t picture, const QByteArray& path);
    // What the scanner read of the picture's file itself (PictureMeasure.h), the file opened for it if need be.
    SPictureMeasure Measure(uint64_t picture, const QByteArray& path);
    // Whether the scanner's own reading of the picture's file found it past what a real picture needs: such a
    // picture is decoded nowhere, and a warning says why.
    bool Refused(uint64_t picture, const QByteArray& path);
    // The calls about the picture are over: its file is closed (a later call opens it again), so that no file of
    // the medium stays open between pictures.
    void EndPicture(uint64_t picture);
    // Whether pictures are decoded by workers: false only where the worker program cannot run at all on this system
    // (the system refuses to execute it), and pictures are then decoded in the scanner's own process, as the warning
    // says. The first call tries to start a worker. Another start that fails (the system refuses a socket or a
    // process for a while, the parent ends before it is ready, with any status) fails the picture that needed it
    // and is tried again for later pictures, up to kMaxFailedStarts in a row, after which the scan makes no more
    // thumbnails; the first failure and the last are told once a scan, with why.
    bool Available();

    static constexpr int kMaxFailedStarts = 3;
    // Sends the request (with the limits on hostile input in force; its processor time the request's, the ceiling
    // of the limits when it names none or more) and waits for its answer; what the decoders said with it is added
    // to notes->words. Nothing when the worker could not be started, died, stalled, used up the call's processor
    // time, flooded its standard error, or answered with bytes that are not an answer to the request or without
    // taking what it was sent: the worker is then ended, notes->failure says why, and the next call starts a new
    // worker. What follows each call is decided by FollowUpOfCall (WorkerFollowUp.h): a call whose worker died or
    // answered wrongly after serving other pictures is made once more on a new worker; a worker serves another
    // picture only after one the scanner holds as read well (ReadWellBySystemLibrary) and the worker did not call
    // hurt. Nothing, and no failure, when the scan is cancelled while the call waits: the worker is ended within a
    // fraction of a second.
    std::optional<SPictureAnswer> Call(SPictureRequest request, SPictureNotes* notes);
    // Ends the worker: closes its requests and waits for it to end, within a stall time and a second, and a second of
    // processor time (reading counts as no work); a worker that writes meanwhile, or does not end, is ended. True
    // when it ended by itself with status 0 (also when no worker ran).
    bool Stop();

private:
    // What came of one request.
    struct SExchange
    {
        std::optional<QByteArray> body;  // the answer's bytes; nothing when none came
        WorkerCallEnd end{};             // how the call ended (Answered, the first, until known)
        QString why;                     // why no answer came
        QString words;                   // what the worker wrote to its standard error meanwhile
    };

    // The picture the calls are about: its file opened to read once for all of them (-1 when it cannot be), its
    // first bytes and what the scanner measured of it.
    struct SPictureFile
    {
        uint64_t picture = 0;
        QByteArray path;
        int descriptor = -1;
        QByteArray start;
        SPictureMeasure measure;
    };

    // The picture's file, opened when the picture or its path is not the one open.
    const SPictureFile& OpenPicture(uint64_t picture, const QByteArray& path);
    void ClosePicture();
    // The budget of the calls about the request's picture on the running worker: one deadline over them all, whose
    // processor time is the request's (the picture's, which grows once its size is known).
    CStallDeadline& Budget(const SPictureRequest& request);
    bool Start();
    // Why the last start of a worker failed.
    QString StartFailure() const;
    // Warns that a worker could not be started: why, and what becomes of the pictures. Each of what may become of
    // them is said once a scan: later pictures start it again, the scan makes no more thumbnails once
    // kMaxFailedStarts starts in a row failed, or the program cannot run here at all.
    void TellStartFailed(const QString& why);
    // Asks the parent for the next worker ahead, the spare, while the running one still serves a picture, so that
    // the next picture does not wait for its start. False when it could not be asked for.
    bool RequestSpare();
    // Makes the spare the running worker; false when there was none or it did not start.
    bool TakeSpare();
    // Ends the spare, if any, and waits for its end.
    void EndSpare();
    // Closes the scanner's ends of the running worker: its pid, 0 when none ran.
    pid_t Release();
    // Kills the worker with its process group and waits for its end: its wait status, when known.
    std::optional<int> End();
    // Kills the worker with its process group without waiting for its end.
    void Dismiss();
    // Hands the worker the request's file, opened here to read, limits the call's processor time to what is left of
    // the picture's, sends the request and reads the answer's bytes. An answer counts only when the worker took the
    // picture and the request before it.
    SExchange Exchange(const SPictureRequest& request);
    // Sends the picture's message (the descriptor, or none for -1) and the request's frame as the worker takes
    // them; false when the worker is gone, or did not take them before the deadline, or the scan was cancelled.
    bool Send(int picture, const QByteArray& frame, CStallDeadline& deadline);
    // After a send that failed: whether the socket takes more before the deadline (false, too, when the worker is
    // gone).
    bool CanSendMore(int socket, CStallDeadline& deadline);
    // Whether nothing the scanner sent waits in the worker's sockets: it took its picture and its request.
    bool TookAllItWasSent() const;
    // Reads one message of at most maxBytes before the deadline, its bytes within pictureAnswerMilliseconds of its
    // length; nothing when none came (*tooLong, if given, set when its length was beyond maxBytes).
    std::optional<QByteArray> ReadMessage(uint32_t maxBytes, CStallDeadline& deadline, bool* tooLong = nullptr);
    // Warns, once for the scan, that the workers run unconfined, and why.
    void TellUnconfined(const QByteArray& why);
    // How a call ended whose answer did not come, and why; a worker that ended is reaped.
    WorkerCallEnd EndWithoutAnswer(const CStallDeadline& deadline, QString* why);
    // Reads exactly count bytes of the answer before the deadline, in short waits; false when the worker ended,
    // stalled or the scan was cancelled first.
    bool ReadExactly(char* bytes, qint64 count, CStallDeadline& deadline);
    bool Cancelled() const;
    // The processor time the running worker used so far.
    std::optional<uint64_t> ProcessorMillisecondsUsed() const;
    // Whether the running worker's own processor-time limit leaves it room for a call of the milliseconds.
    bool RoomFor(uint32_t milliseconds) const;
    // Sets the running worker's soft processor-time limit to the milliseconds beyond what it used (rounded up to
    // whole seconds; a second at least), within its hard limit: the system's SIGXCPU ends a worker that used them, and its hard
    // limit's SIGKILL one that would not end. The worker cannot set its limits itself.
    void LimitCall(uint32_t milliseconds);

    std::mutex m_lock;
    QString m_executable;
    const std::atomic<int32_t>* m_runState;
    std::unique_ptr<CWorkerLauncher> m_launcher;
    int m_worker = 0;  // the running worker's pid, 0 when none runs
    int m_socket = -1;  // the scanner's end of the worker's requests and answers
    int m_pictureChannel = -1;  // the scanner's end of the running worker's picture channel
    int m_spareSocket = -1;  // the scanner's ends of the spare's requests and picture channel, while one was asked for
    int m_spareChannel = -1;
    uint64_t m_workerMilliseconds = 0;  // the processor time the running worker may use in all
    // Fixed for the running worker's life, so read once when it is ready: its processor clock, and the hard
    // processor-time limit, in seconds, that it set itself.
    std::optional<clockid_t> m_workerClock;
    std::optional<uint64_t> m_workerHardSeconds;
    bool m_workerEnded = false;  // the worker's end of the socket was closed: it ended
    uint64_t m_workerStarts = 0;  // the workers that became the running one, so far
    bool m_triedStart = false;
    int m_failedStarts = 0;  // the starts that failed since the last that did not
    bool m_cannotRun = false;  // the worker program cannot run on this system
    QString m_startFailure;  // why the last request of a worker could not be made
    bool m_toldStartFailed = false;
    bool m_toldGivenUp = false;
    bool m_toldCannotRun = false;
    bool m_toldUnconfined = false;
    SPictureFile m_file;
    std::unique_ptr<CStallDeadline> m_budget;
    uint64_t m_budgetPicture = 0;  // the picture and the worker (its number among m_workerStarts) of the budget
    uint64_t m_budgetWorker = 0;
    std::optional<uint64_t> m_firstPicture;  // the first picture the running worker answered about
    std::optional<uint64_t> m_onlyPicture;  // the one picture the running worker may still serve
    uint64_t m_lastPicture = 0;
};
