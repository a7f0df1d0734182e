// A picture worker whose decoder misbehaves on files that begin with a marker: "CRASH" ends the process on a
// fault, "HANG" never answers, "BALLOON" asks for 512 MiB of memory and reads as a 1 x 1 picture when it gets it,
// "POISON" reads as a 1 x 1 picture and ends the process when it is released. Other files go to the real
// decoders.
#include "PictureServer.h"

#include "qzcatalog/PictureReader.h"

#include <QFile>

#include <unistd.h>

#include <cstdlib>

namespace {

constexpr size_t kBalloonBytes = size_t(512) << 20;

class StandInLoader : public CPictureLoader
{
public:
    explicit StandInLoader(int loader) : m_real(MakeWorkerDecoder(loader)) {}
    ~StandInLoader() override
    {
        if (m_poisoned)
            std::abort();
    }

    PictureOpen Open(const QString& path) override
    {
        QFile file(path);
        const QByteArray start = file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
        if (start.startsWith("CRASH"))
            std::abort();
        if (start.startsWith("HANG"))
            for (;;)
                pause();
        if (start.startsWith("POISON")) {
            m_marked = m_poisoned = true;
            return PictureOpen::Opened;
        }
        if (start.startsWith("BALLOON")) {
            m_marked = true;
            void* block = std::malloc(kBalloonBytes);
            std::free(block);
            return block ? PictureOpen::Opened : PictureOpen::Unreadable;
        }
        return m_real ? m_real->Open(path) : PictureOpen::Unreadable;
    }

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
    std::unique_ptr<CPictureLoader> m_real;
    bool m_marked = false;
    bool m_poisoned = false;
};

} // namespace

int main(int argc, char** argv)
{
    return RunPictureWorker(argc, argv, [](int loader) -> std::unique_ptr<CPictureLoader> {
        if (loader != kPictureLoaderFreeImage && loader != kPictureLoaderDevIL)
            return nullptr;
        return std::make_unique<StandInLoader>(loader);
    });
}
