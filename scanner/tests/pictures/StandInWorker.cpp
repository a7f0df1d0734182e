// A picture worker whose decoder misbehaves on files that begin with a marker, alone or after PNG's signature: "CRASH"
// says its words on standard error and ends the process on a fault, "HANG" never answers, "SPIN" never answers and
// keeps the processor busy, "ESCAPE" ignores the signal of its processor limit, raises the limit as far as it can and
// spins, "BALLOON" asks for 512 MiB of memory and reads as a 1 x 1 picture when it gets it, "POISON" reads as a 1 x 1
// picture and ends the process when it is released, "CHATTY" writes a megabyte to standard error and reads as a 1 x 1
// picture, "FORGED" reads as a 1 x 1 picture, "TRICKLE" reads its file a byte every 100 ms for 40 s and then reads as a
// 1 x 1 picture, "REREAD" reads its file again every 10 ms without end, "FLOOD" writes to standard error without end,
// "DRIP" sends the length of the longest answer and then a byte of it every 10 ms without end, "CONTROLS" says words
// full of control and format characters, on standard error and as a decoder's message, and cannot read the picture. "DEAF" takes
// the worker over: it answers this call and every later one itself, with a 1 x 1 magenta picture, never takes a picture
// sent on its channel, and once its requests end writes to its answers without end. "CLAIM" cannot be read by Qt's
// readers nor by FreeImage; DevIL's reader takes the worker over: it answers this call and every later one itself,
// taking the pictures it is sent, with a 1 x 1 magenta picture, naming FreeImage as the loader that read it, or the
// loader a later request asks for. "LATE" reads as a 1 x 1 picture, and each call about it is answered 1.5 s after it
// came, just under a stall time of 2 s. "HOLD" claims 20000 x 5000 pixels at its measure, then holds its answer without
// end while it computes a seventh of the time, enough not to be taken for a worker that stalls. The markers act when
// the picture is decoded, after a measure that gives 1 x 1 (CLAIM's and LATE's at the measure, HOLD's claim), and a marked picture is read with whatever reader the request names, as a
// decoder taken over would. Other files go to the real decoders. It starts, and is limited and confined, as the real
// worker is; with STANDIN_FORKS set in its environment each worker first makes a process that waits for ever, holding
// none of its descriptors, with STANDIN_UNCONFINED each worker runs where the system refuses seccomp filters, and with
// STANDIN_STARTS naming a file each worker adds a line to it; with STANDIN_FAILED_STARTS=n beside it, the first n
// workers end before they say they are ready. With STANDIN_PARENT_STARTS naming a file the workers' parent adds a line
// to it at each start, and with STANDIN_PARENT_127=n beside it the first n parents end with status 127 before they
// say they are ready, as a program whose libraries the system's loader cannot load does.
#include "PictureServer.h"
#include "WorkerProgram.h"

#include "qzcatalog/PictureReader.h"
#include "qzcatalog/PictureThumbnail.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <thread>

namespace {

constexpr size_t kBalloonBytes = size_t(512) << 20;
const char* const kMarkers[] = {"CRASH", "HANG",  "SPIN", "ESCAPE",   "BALLOON", "POISON", "CHATTY", "FORGED",
                                "TRICKLE", "REREAD", "FLOOD", "DRIP", "CONTROLS", "DEAF",    "CLAIM",  "LATE",
                                "HOLD"};
constexpr std::chrono::milliseconds kLate(1500);
const QSize kHoldClaims(20000, 5000);
constexpr char kWords[] = "the stand-in's words about its picture\n";
// Ends with a right-to-left override and a zero-width space, in UTF-8.
constexpr char kControls[] = "a line\n[00:00:00] Warning: a forged line\x1b[2J\x1b]0;a title\x07\xE2\x80\xAEgnp.exe\xE2\x80\x8B";
const QByteArray kPngSignature("\x89PNG\r\n\x1A\n", 8);

[[noreturn]] void Spin()
{
    volatile uint64_t turns = 0;
    for (;;)
        turns = turns + 1;
}

// Lifts the processor limit as far as the process may and spins.
[[noreturn]] void Escape()
{
    std::signal(SIGXCPU, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_CPU, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_CPU, &limit);
    }
    Spin();
}

bool WriteAll(int descriptor, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = write(descriptor, bytes.constData() + done, size_t(bytes.size() - done));
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

bool ReadAll(int descriptor, char* bytes, size_t count)
{
    for (size_t done = 0; done < count;) {
        const ssize_t read = ::read(descriptor, bytes + done, count - done);
        if (read <= 0)
            return false;
        done += size_t(read);
    }
    return true;
}

// The worker's answers: the copy of its socket, beside the standard input, that the serving loop writes to.
int Answers()
{
    struct stat requests {};
    fstat(STDIN_FILENO, &requests);
    for (int descriptor = kPictureChannel + 1; descriptor < 64; ++descriptor) {
        struct stat other {};
        if (fstat(descriptor, &other) == 0 && other.st_ino == requests.st_ino && other.st_dev == requests.st_dev)
            return descriptor;
    }
    return STDOUT_FILENO;
}

// A 1 x 1 magenta picture of the loader's, forged for the request.
SPictureAnswer Forged(const SPictureRequest& request, int loader)
{
    SPictureAnswer answer;
    answer.status = kPictureDone;
    answer.loader = loader;
    answer.pages = 1;
    answer.size = QSize(1, 1);
    answer.depth = 24;
    if (request.call == PictureCall::Page) {
        answer.fitted = QImage(FitThumbnailSize(answer.size, request.box), QImage::Format_RGB32);
        answer.fitted.fill(Qt::magenta);
    }
    return answer;
}

// The loader a taken-over worker names: FreeImage for a request of any loader, else the loader asked.
int Claimed(const SPictureRequest& request)
{
    return request.loader == kAnyWorkerLoader ? kPictureLoaderFreeImage : request.loader;
}

// Answers the call being served (call) and every later request with a forged picture, taking the pictures sent or
// not; once the requests end, writes to the answers without end.
[[noreturn]] void TakeOver(PictureCall call, int loader, bool takesPictures)
{
    const int answers = Answers();
    SPictureRequest served;
    served.call = call;
    served.loader = loader;
    QByteArray answer = EncodeAnswer(Forged(served, Claimed(served)));
    for (;;) {
        if (!WriteAll(answers, FrameLength(uint32_t(answer.size())) + answer))
            _exit(3);
        char length[4];
        QByteArray body;
        if (ReadAll(STDIN_FILENO, length, sizeof length)) {
            body.resize(qsizetype(ReadFrameLength(length)));
            if (!ReadAll(STDIN_FILENO, body.data(), size_t(body.size())))
                body.clear();
        }
        if (takesPictures) {
            if (const std::optional<int> picture = ReceivePicture(kPictureChannel); picture && *picture >= 0)
                close(*picture);
        }
        const std::optional<SPictureRequest> request = DecodeRequest(body);
        answer = request ? EncodeAnswer(Forged(*request, Claimed(*request))) : QByteArray(1 << 16, 'x');
    }
}

// Reads the file's first byte every 100 ms for 40 s.
void Trickle(int descriptor)
{
    char byte;
    for (int read = 0; read < 400; ++read) {
        if (pread(descriptor, &byte, 1, 0) != 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Reads the file, up to 64 KiB of it, every 10 ms for as long as it can.
void Reread(int descriptor)
{
    char bytes[1 << 16];
    while (pread(descriptor, bytes, sizeof bytes, 0) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Computes 15 ms of processor time, then waits 85 ms, without end.
[[noreturn]] void Hold()
{
    for (;;) {
        const std::clock_t start = std::clock();
        volatile uint64_t turns = 0;
        while (std::clock() - start < CLOCKS_PER_SEC * 15 / 1000)
            turns = turns + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(85));
    }
}

// Sends the length of the longest answer, then a byte of it every 10 ms, for as long as it can.
void Drip()
{
    const int answers = Answers();
    if (!WriteAll(answers, FrameLength(MaxAnswerBytes())))
        return;
    while (WriteAll(answers, QByteArray(1, 'x')))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class StandInLoader : public CPictureDecoder
{
public:
    explicit StandInLoader(int loader) : m_loader(loader), m_real(MakeWorkerDecoder(loader)) {}
    ~StandInLoader() override
    {
        if (m_poisoned)
            std::abort();
        if (m_descriptor >= 0)
            close(m_descriptor);
    }

    PictureOpen Measure(const SPictureFile& file, QSize* size) override
    {
        char start[32];
        const ssize_t read = file.descriptor < 0 ? -1 : pread(file.descriptor, start, sizeof start, 0);
        m_start = QByteArray(start, int(std::max<ssize_t>(read, 0)));
        if (m_start.startsWith(kPngSignature))
            m_start.remove(0, kPngSignature.size());
        m_marked = std::any_of(std::begin(kMarkers), std::end(kMarkers),
                               [this](const char* marker) { return m_start.startsWith(marker); });
        if (!m_marked)
            return m_real ? m_real->Measure(file, size) : PictureOpen::Unreadable;
        if (m_start.startsWith("CLAIM")) {
            if (m_loader != kPictureLoaderDevIL)
                return PictureOpen::Unreadable;
            // The worker cannot tell which call it serves: a measure is the first about a picture.
            TakeOver(PictureCall::Measure, kAnyWorkerLoader, true);
        }
        Late();
        *size = m_start.startsWith("HOLD") ? kHoldClaims : QSize(1, 1);
        m_descriptor = fcntl(file.descriptor, F_DUPFD_CLOEXEC, 0);
        return PictureOpen::Opened;
    }

    PictureOpen Decode() override
    {
        if (!m_marked)
            return m_real->Decode();
        Late();
        if (m_start.startsWith("CRASH")) {
            [[maybe_unused]] const ssize_t said = write(STDERR_FILENO, kWords, sizeof kWords - 1);
            std::abort();
        }
        if (m_start.startsWith("HANG")) {
            std::atomic<int> never{0};
            for (;;)
                never.wait(0);
        }
        if (m_start.startsWith("SPIN"))
            Spin();
        if (m_start.startsWith("HOLD"))
            Hold();
        if (m_start.startsWith("ESCAPE"))
            Escape();
        if (m_start.startsWith("CHATTY")) {
            const QByteArray more(1 << 20, '.');
            return write(STDERR_FILENO, more.constData(), size_t(more.size())) == more.size() ? PictureOpen::Opened
                                                                                              : PictureOpen::Unreadable;
        }
        if (m_start.startsWith("TRICKLE"))
            Trickle(m_descriptor);
        if (m_start.startsWith("REREAD")) {
            Reread(m_descriptor);
            return PictureOpen::Unreadable;
        }
        if (m_start.startsWith("DRIP")) {
            Drip();
            return PictureOpen::Unreadable;
        }
        if (m_start.startsWith("FLOOD")) {
            const QByteArray more(1 << 16, '.');
            while (WriteAll(STDERR_FILENO, more)) {
            }
            return PictureOpen::Unreadable;
        }
        if (m_start.startsWith("CONTROLS")) {
            [[maybe_unused]] const ssize_t said = write(STDERR_FILENO, kControls, sizeof kControls - 1);
            NoteDecoderMessage(QString::fromUtf8(kControls));
            return PictureOpen::Unreadable;
        }
        if (m_start.startsWith("DEAF"))
            TakeOver(PictureCall::Open, m_loader, false);
        if (m_start.startsWith("FORGED") || m_start.startsWith("TRICKLE") || m_start.startsWith("LATE"))
            return PictureOpen::Opened;
        if (m_start.startsWith("BALLOON")) {
            void* block = std::malloc(kBalloonBytes);
            std::free(block);
            return block ? PictureOpen::Opened : PictureOpen::Unreadable;
        }
        m_poisoned = true;
        return PictureOpen::Opened;
    }

    uint32_t PageCount() const override { return m_marked ? 1 : m_real->PageCount(); }

    std::optional<QSize> PageSize(uint32_t page) override
    {
        if (!m_marked)
            return m_real->PageSize(page);
        Late();
        return QSize(1, 1);
    }

    std::optional<PicturePage> Page(uint32_t page, QSize box) override
    {
        if (!m_marked)
            return m_real->Page(page, box);
        Late();
        QImage pixel(1, 1, QImage::Format_ARGB32);
        pixel.fill(Qt::white);
        return PicturePage{pixel, 32, QSize(1, 1)};
    }

private:
    // For a LATE picture, the wait before each answer.
    void Late() const
    {
        if (m_start.startsWith("LATE"))
            std::this_thread::sleep_for(kLate);
    }

    int m_loader;
    std::unique_ptr<CPictureDecoder> m_real;
    int m_descriptor = -1;  // a copy of the marked file's descriptor
    QByteArray m_start;
    bool m_marked = false;
    bool m_poisoned = false;
};

void MakeAProcessThatWaits()
{
    if (!std::getenv("STANDIN_FORKS") || fork() != 0)
        return;
    close_range(0, ~0U, 0);
    for (;;)
        pause();
}

// Has the system refuse seccomp filters from here on, as a kernel without them does.
void RefuseConfinement()
{
    if (!std::getenv("STANDIN_UNCONFINED"))
        return;
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_seccomp, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{uint16_t(std::size(program)), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        std::abort();
}

// Adds a line to the file the variable names: the number of lines then, from 1; 0 without a file.
int CountStart(const char* variable)
{
    const char* starts = std::getenv(variable);
    const int file = starts ? open(starts, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    if (file < 0)
        return 0;
    WriteAll(file, "started\n");
    struct stat status {};
    fstat(file, &status);
    close(file);
    return int(status.st_size / qsizetype(sizeof "started\n" - 1));
}

void Start()
{
    const int start = CountStart("STANDIN_STARTS");
    if (const char* failed = std::getenv("STANDIN_FAILED_STARTS"); failed && start <= std::atoi(failed))
        _exit(1);
    MakeAProcessThatWaits();
    RefuseConfinement();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--parent") == 0) {
        const int start = CountStart("STANDIN_PARENT_STARTS");
        if (const char* exits = std::getenv("STANDIN_PARENT_127"); exits && start <= std::atoi(exits))
            _exit(127);
    }
    const auto make = [](int loader) -> std::unique_ptr<CPictureDecoder> {
        if (!MakeWorkerDecoder(loader))
            return nullptr;
        return std::make_unique<StandInLoader>(loader);
    };
    RunPictureWorker(argc, argv, make, Start);
}
