#include "PictureServer.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/PictureReader.h"
#include "qzcatalog/PictureThumbnail.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kMalformed = 2;

// The address space in use: the first field of /proc/self/statm, in pages.
uint64_t AddressSpaceBytes()
{
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

void LimitAddressSpace(uint64_t extraBytes)
{
    const rlim_t limit = rlim_t(AddressSpaceBytes() + extraBytes);
    const rlimit value{limit, limit};
    if (setrlimit(RLIMIT_AS, &value) != 0)
        std::perror("picture worker: setrlimit");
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

std::unique_ptr<CPictureLoader> MakeWorkerDecoder(int loader)
{
    switch (loader) {
    case kPictureLoaderFreeImage:
        return MakeFreeImageLoader();
    case kPictureLoaderDevIL:
        return MakeDevilLoader();
    default:
        return nullptr;
    }
}

PictureOpen CPictureServer::Open(const SPictureRequest& request)
{
    m_open.reset();
    m_picture = request.picture;
    const QString path = QFile::decodeName(request.path);
    const std::vector<int> loaders = request.loader == kAnyWorkerLoader
                                         ? std::vector<int>{kPictureLoaderFreeImage, kPictureLoaderDevIL}
                                         : std::vector<int>{request.loader};
    for (const int loader : loaders) {
        std::unique_ptr<CPictureLoader> candidate = m_make(loader);
        const PictureOpen result = candidate ? candidate->Open(path) : PictureOpen::Unreadable;
        if (result == PictureOpen::Opened && candidate->PageCount() > 0) {
            m_open = std::move(candidate);
            m_loader = loader;
            return result;
        }
        // The next loader would decode a picture whose size was refused.
        if (result == PictureOpen::TooLarge)
            return result;
    }
    return PictureOpen::Unreadable;
}

SPictureAnswer CPictureServer::Answer(const SPictureRequest& request)
{
    QzInputLimits& limits = qzInputLimits();
    limits.pictureSide = request.pictureSide;
    limits.picturePixels = request.picturePixels;
    SPictureAnswer answer;
    if (request.call == PictureCall::Open || request.picture != m_picture || !m_open) {
        const PictureOpen opened = Open(request);
        if (request.call == PictureCall::Open) {
            answer.status = uint32_t(opened);
            if (opened == PictureOpen::Opened) {
                answer.loader = m_loader;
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
        return answer;
    }
    if (const std::optional<PicturePage> page = m_open->Page(request.page, request.box)) {
        answer.status = kPictureDone;
        answer.size = page->originalSize;
        answer.depth = page->originalDepth;
        answer.fitted = FitPicture(page->image, request.box);
    }
    return answer;
}

int RunPictureWorker(int argc, char** argv, const PictureLoaderFactory& make)
{
    if (argc == 3 && std::strcmp(argv[1], "--memory-bytes") == 0)
        LimitAddressSpace(std::strtoull(argv[2], nullptr, 10));
    const int answers = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    CPictureServer server(make);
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
        if (!request)
            return kMalformed;
        const QByteArray answer = EncodeAnswer(server.Answer(*request));
        if (!WriteAll(answers, FrameLength(uint32_t(answer.size())) + answer))
            return kMalformed;
    }
}
