// A picture worker whose decoder misbehaves on files that begin with a marker: "CRASH" says its words on standard error
// and ends the process on a fault, "HANG" never answers, "SPIN" never answers and keeps the processor busy, "ESCAPE"
// ignores the signal of its processor limit, raises the limit as far as it can and spins, "BALLOON" asks for 512 MiB
// of memory and reads as a 1 x 1 picture when it gets it, "POISON" reads as a 1 x 1 picture and ends the process
// when it is released, "CHATTY" writes a megabyte to standard error and reads as a 1 x 1 picture. The markers act
// when the picture is decoded, after a measure that gives 1 x 1. Other files go to the real decoders. It starts, and
// is limited and confined, as the real worker is; with STANDIN_FORKS set in its environment each worker first makes a
// process that waits for ever, holding none of its descriptors.
#include "WorkerProgram.h"

#include "qzcatalog/PictureReader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>

namespace {

constexpr size_t kBalloonBytes = size_t(512) << 20;
const char* const kMarkers[] = {"CRASH", "HANG", "SPIN", "ESCAPE", "BALLOON", "POISON", "CHATTY"};
constexpr char kWords[] = "the stand-in's words about its picture\n";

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

class StandInLoader : public CPictureDecoder
{
public:
    explicit StandInLoader(int loader) : m_real(MakeWorkerDecoder(loader)) {}
    ~StandInLoader() override
    {
        if (m_poisoned)
            std::abort();
    }

    PictureOpen Measure(const SPictureFile& file, QSize* size) override
    {
        char start[16];
        const ssize_t read = file.descriptor < 0 ? -1 : pread(file.descriptor, start, sizeof start, 0);
        m_start = QByteArray(start, int(std::max<ssize_t>(read, 0)));
        m_marked = std::any_of(std::begin(kMarkers), std::end(kMarkers),
                               [this](const char* marker) { return m_start.startsWith(marker); });
        if (!m_marked)
            return m_real ? m_real->Measure(file, size) : PictureOpen::Unreadable;
        *size = QSize(1, 1);
        return PictureOpen::Opened;
    }

    PictureOpen Decode() override
    {
        if (!m_marked)
            return m_real->Decode();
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
        if (m_start.startsWith("ESCAPE"))
            Escape();
        if (m_start.startsWith("CHATTY")) {
            const QByteArray more(1 << 20, '.');
            return write(STDERR_FILENO, more.constData(), size_t(more.size())) == more.size() ? PictureOpen::Opened
                                                                                              : PictureOpen::Unreadable;
        }
        if (m_start.startsWith("BALLOON")) {
            void* block = std::malloc(kBalloonBytes);
            std::free(block);
            return block ? PictureOpen::Opened : PictureOpen::Unreadable;
        }
        m_poisoned = true;
        return PictureOpen::Opened;
    }

    uint64_t FileBytes() const override { return m_marked ? uint64_t(m_start.size()) : m_real->FileBytes(); }
    uint64_t DecodePixels() const override { return m_marked ? 1 : m_real->DecodePixels(); }
    // A marked file counts as a picture of a common format, so that the worker serves the next picture.
    bool DecodedBySystemLibrary() const override { return m_marked || m_real->DecodedBySystemLibrary(); }

    uint32_t PageCount() const override { return m_marked ? 1 : m_real->PageCount(); }

    std::optional<QSize> PageSize(uint32_t page) override
    {
        return m_marked ? QSize(1, 1) : m_real->PageSize(page);
    }

    std::optional<PicturePage> Page(uint32_t page, QSize box) override
    {
        if (!m_marked)
            return m_real->Page(page, box);
        QImage pixel(1, 1, QImage::Format_ARGB32);
        pixel.fill(Qt::white);
        return PicturePage{pixel, 32, QSize(1, 1)};
    }

private:
    std::unique_ptr<CPictureDecoder> m_real;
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

} // namespace

int main(int argc, char** argv)
{
    const auto make = [](int loader) -> std::unique_ptr<CPictureDecoder> {
        if (!MakeWorkerDecoder(loader))
            return nullptr;
        return std::make_unique<StandInLoader>(loader);
    };
    RunPictureWorker(argc, argv, make, MakeAProcessThatWaits);
}
