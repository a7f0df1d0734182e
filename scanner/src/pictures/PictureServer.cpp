#include "PictureServer.h"

#include "SystemFormats.h"
#include "WorkerConfinement.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/PictureReader.h"
#include "qzcatalog/PictureThumbnail.h"

#include <QFile>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr int kMalformed = 2;
// The stack of a thread a decoder or Qt starts in the worker.
constexpr size_t kThreadStackBytes = size_t(1) << 20;

// The address space in use: the first field of /proc/self/statm, in pages. Read without the C library's streams,
// which a new worker would set up for this alone.
uint64_t AddressSpaceBytes()
{
    char text[64] = {};
    const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0)
        return 0;
    const ssize_t read = ::read(statm, text, sizeof text - 1);
    close(statm);
    return read > 0 ? std::strtoull(text, nullptr, 10) * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Sets the limit as both its soft and its hard value, so that the process cannot lift it.
void HardLimit(int resource, rlim_t limit)
{
    const rlimit value{limit, limit};
    if (setrlimit(resource, &value) != 0)
        std::perror("picture worker: setrlimit");
}

// The processor time the process used so far, in whole seconds rounded up.
rlim_t ProcessorSecondsUsed()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
}

// Reads up to count bytes; the number read (short only at the end of the input).
size_t ReadAll(int fd, char* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t read = ::read(fd, bytes + done, count - done);
        if (read <= 0)
            break;
        done += size_t(read);
    }
    return done;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

std::unique_ptr<CPictureDecoder> MakeWorkerDecoder(int loader)
{
    switch (loader) {
    case kPictureLoaderFreeImage:
        return MakeFreeImageLoader();
    case kPictureLoaderDevIL:
        return MakeDevilLoader();
    case kPictureLoaderQt:
        return MakeQtImageLoader();
    default:
        return nullptr;
    }
}

QString LoaderName(int loader)
{
    switch (loader) {
    case kPictureLoaderFreeImage:
        return QStringLiteral("FreeImage");
    case kPictureLoaderDevIL:
        return QStringLiteral("DevIL");
    case kPictureLoaderQt:
        return QStringLiteral("Qt");
    default:
        return QString();
    }
}

std::vector<int> CPictureServer::Loaders(const SPictureRequest& request) const
{
    return request.loader == kAnyWorkerLoader
               ? std::vector<int>{kPictureLoaderFreeImage, kPictureLoaderDevIL, kPictureLoaderQt}
               : std::vector<int>{request.loader};
}

PictureOpen CPictureServer::Measure(const SPictureRequest& request, QSize* size, size_t firstLoader)
{
    m_open.reset();
    m_decoded = false;
    m_picture = request.picture;
    const std::vector<int> loaders = Loaders(request);
    for (size_t index = firstLoader; index < loaders.size(); ++index) {
        SetDecoderSpeaker(LoaderName(loaders[index]));
        std::unique_ptr<CPictureDecoder> candidate = m_make(loaders[index]);
        const PictureOpen result = candidate ? candidate->Measure(m_file, size) : PictureOpen::Unreadable;
        // A loader that cannot read the file, or reads it with another reader than a well kept one named, may have
        // been hurt by it.
        m_hurt = m_hurt || result != PictureOpen::Opened || request.format == kNoSystemFormat;
        if (result == PictureOpen::Opened) {
            m_open = std::move(candidate);
            m_loaderIndex = index;
            return result;
        }
        // The next loader would decode a picture whose size was refused.
        if (result == PictureOpen::TooLarge)
            return result;
    }
    return PictureOpen::Unreadable;
}

PictureOpen CPictureServer::Open(const SPictureRequest& request)
{
    QSize size;
    const bool measured = m_open && !m_decoded && request.picture == m_picture;
    PictureOpen result = measured ? PictureOpen::Opened : Measure(request, &size, 0);
    while (result == PictureOpen::Opened) {
        result = m_open->Decode();
        const bool decoded = result == PictureOpen::Opened && m_open->PageCount() > 0;
        m_hurt = m_hurt || !decoded;
        if (decoded) {
            m_decoded = true;
            return result;
        }
        if (result == PictureOpen::TooLarge)
            break;
        result = Measure(request, &size, m_loaderIndex + 1);
    }
    m_open.reset();
    return result == PictureOpen::TooLarge ? result : PictureOpen::Unreadable;
}

SPictureAnswer CPictureServer::Answer(const SPictureRequest& request, int descriptor)
{
    QzInputLimits& limits = qzInputLimits();
    limits.pictureSide = request.pictureSide;
    limits.picturePixels = request.picturePixels;
    m_file = SPictureFile{QFile::decodeName(request.path), descriptor, SystemFormatReader(request.format), request.box};
    SPictureAnswer answer = Serve(request);
    m_file = SPictureFile{};
    answer.hurt = m_hurt;
    answer.note = TakeDecoderMessages();
    return answer;
}

SPictureAnswer CPictureServer::Serve(const SPictureRequest& request)
{
    SPictureAnswer answer;
    if (request.call == PictureCall::Measure) {
        QSize size;
        const PictureOpen measured = Measure(request, &size, 0);
        answer.status = uint32_t(measured);
        if (measured == PictureOpen::Opened) {
            answer.loader = Loaders(request)[m_loaderIndex];
            answer.size = size;
        }
        return answer;
    }
    if (request.call == PictureCall::Open || request.picture != m_picture || !m_decoded) {
        const PictureOpen opened = Open(request);
        if (request.call == PictureCall::Open) {
            answer.status = uint32_t(opened);
            if (opened == PictureOpen::Opened) {
                answer.loader = Loaders(request)[m_loaderIndex];
                answer.pages = m_open->PageCount();
            }
            return answer;
        }
        if (opened != PictureOpen::Opened)
            return answer;
    }
    if (request.page >= m_open->PageCount())
        return answer;
    if (request.call == PictureCall::PageSize) {
        if (const std::optional<QSize> size = m_open->PageSize(request.page)) {
            answer.status = kPictureDone;
            answer.size = *size;
        }
    } else if (const std::optional<PicturePage> page = m_open->Page(request.page, request.box)) {
        answer.status = kPictureDone;
        answer.size = page->originalSize;
        answer.depth = page->originalDepth;
        answer.fitted = FitPicture(page->image, request.box);
    }
    // A page that could not be decoded.
    m_hurt = m_hurt || answer.status != kPictureDone;
    return answer;
}

void LoadDecoderLibraries()
{
    SetUpFreeImage();
    SetUpDevil();
    SetUpQtReaders();
}

int ServePictures(const PictureLoaderFactory& make, const std::string& unconfined)
{
    const int answers = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // What Qt's readers say (libpng's complaints among them) is kept with the other decoders' messages.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { NoteDecoderMessage(text); });
    CPictureServer server(make);
    const QByteArray ready = QByteArray::fromStdString(unconfined).left(kMaxWorkerNoteBytes);
    if (!WriteAll(answers, FrameLength(uint32_t(ready.size())) + ready))
        return kMalformed;
    for (;;) {
        char length[4];
        const size_t read = ReadAll(STDIN_FILENO, length, sizeof length);
        if (read == 0)
            return 0;
        if (read != sizeof length || ReadFrameLength(length) > MaxRequestBytes())
            return kMalformed;
        QByteArray body(qsizetype(ReadFrameLength(length)), '\0');
        if (ReadAll(STDIN_FILENO, body.data(), size_t(body.size())) != size_t(body.size()))
            return kMalformed;
        const std::optional<SPictureRequest> request = DecodeRequest(body);
        const std::optional<int> picture = ReceivePicture(kPictureChannel);
        if (!request || !picture)
            return kMalformed;
        const QByteArray answer = EncodeAnswer(server.Answer(*request, *picture));
        if (*picture >= 0)
            close(*picture);
        if (!WriteAll(answers, FrameLength(uint32_t(answer.size())) + answer))
            return kMalformed;
    }
}

void LimitPictureWorker(uint64_t memoryBytes, uint64_t processorMilliseconds)
{
    if (memoryBytes != 0)
        HardLimit(RLIMIT_AS, rlim_t(AddressSpaceBytes() + memoryBytes));
    if (processorMilliseconds != 0)
        HardLimit(RLIMIT_CPU, ProcessorSecondsUsed() + rlim_t((processorMilliseconds + 999) / 1000));
    // A decoder ended by a signal leaves no core file behind.
    HardLimit(RLIMIT_CORE, 0);
    // Qt shares the scaling and the conversion of a large picture among threads, and waits for every part: a thread
    // that cannot start would hold the call until the stall ends it. Threads with small stacks, on the process's
    // one heap, leave the address space to the picture.
    pthread_attr_t threads;
    if (pthread_attr_init(&threads) == 0) {
        if (pthread_attr_setstacksize(&threads, kThreadStackBytes) == 0)
            pthread_setattr_default_np(&threads);
        pthread_attr_destroy(&threads);
    }
    mallopt(M_ARENA_MAX, 1);
}

void BecomePictureWorker(uint64_t memoryBytes, uint64_t processorMilliseconds, const PictureLoaderFactory& make,
                         const WorkerStart& start)
{
    if (start)
        start();
    LimitPictureWorker(memoryBytes, processorMilliseconds);
    LoadDecoderLibraries();
    std::string unconfined;
    ConfinePictureWorker(&unconfined);
    const int status = ServePictures(make, unconfined);
    // The process ends here, without the handlers run at exit: the leak checker of sanitizer builds is one, and
    // it cannot trace a confined process. What the process holds, the system takes back.
    std::fflush(nullptr);
    _exit(status);
}
