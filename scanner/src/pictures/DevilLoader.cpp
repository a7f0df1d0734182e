// Pictures through DevIL. The library keeps one bound image for the whole process and is not safe to call
// from two threads, so every call runs under one lock and each loader binds its own image before use.
// DevIL has no header-only load: the file's type is settled first and its size read from the header (through
// FreeImage's reading of the same format), and only a picture within the limits is loaded, as that type. DevIL's
// allocations go through an allocator that refuses blocks larger than the biggest picture allowed takes as ARGB32.
#include "PictureHeaders.h"
#include "PictureLoaders.h"

#include "qzcatalog/InputLimits.h"

#include <QFile>

#include <IL/il.h>

#include <cstdlib>
#include <mutex>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 pixels are read as blue, green, red, alpha bytes");

namespace {

// DevIL keeps a picture at its stored depth, so no block size tells its pixel count. Blocks are held to what the
// largest picture allowed takes as ARGB32 (4 bytes a pixel), plus room for the library's own records: a grey
// picture far beyond the pixel limit is refused before it is decoded, and DevIL never holds more than the copy
// made of an allowed picture. Deeper pictures of the largest sizes are left to the other loaders.
constexpr uint64_t kBytesPerPixel = 4;
constexpr uint64_t kAllocationSlack = 1u << 20;

void* ILAPIENTRY LimitedAlloc(const ILsizei size)
{
    if (uint64_t(size) > qzInputLimits().picturePixels * kBytesPerPixel + kAllocationSlack)
        return nullptr;
    return std::malloc(size_t(size));
}

void ILAPIENTRY LimitedFree(const void* block)
{
    std::free(const_cast<void*>(block));
}

std::mutex& DevilLock()
{
    static std::mutex lock;
    return lock;
}

// Sets the library up once per process; the caller holds the lock.
void SetUpDevil()
{
    static bool done = false;
    if (done)
        return;
    ilSetMemory(LimitedAlloc, LimitedFree);
    ilInit();
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    done = true;
}

class DevilLoader : public CPictureLoader
{
public:
    ~DevilLoader() override
    {
        if (m_image) {
            const std::lock_guard lock(DevilLock());
            ilDeleteImage(m_image);
        }
    }

    PictureOpen Open(const QString& path) override
    {
        const std::lock_guard lock(DevilLock());
        SetUpDevil();
        const QByteArray name = QFile::encodeName(path);
        ILenum type = ilTypeFromExt(name.constData());
        if (type == IL_TYPE_UNKNOWN)
            type = ilDetermineType(name.constData());
        const std::optional<QSize> size = PictureHeaderSize(FreeImageFormatOfDevilType(type), path);
        if (!size)
            return PictureOpen::Unreadable;
        if (!PictureSizeAllowed(size->width(), size->height()))
            return PictureOpen::TooLarge;
        m_image = ilGenImage();
        ilBindImage(m_image);
        if (!ilLoad(type, name.constData())) {
            // A block refused by the allocator: the picture is too large.
            bool tooLarge = false;
            for (ILenum error = ilGetError(); error != IL_NO_ERROR; error = ilGetError())
                tooLarge = tooLarge || error == IL_OUT_OF_MEMORY;
            return tooLarge ? PictureOpen::TooLarge : PictureOpen::Unreadable;
        }
        m_size = QSize(ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT));
        m_depth = uint16_t(ilGetInteger(IL_IMAGE_BITS_PER_PIXEL));
        return PictureSizeAllowed(m_size.width(), m_size.height()) ? PictureOpen::Opened : PictureOpen::TooLarge;
    }

    uint32_t PageCount() const override { return 1; }

    std::optional<QSize> PageSize(uint32_t) override { return m_size; }

    std::optional<PicturePage> Page(uint32_t, QSize) override
    {
        QImage image(m_size, QImage::Format_ARGB32);
        if (image.isNull())
            return std::nullopt;
        const std::lock_guard lock(DevilLock());
        ilBindImage(m_image);
        // Rows of ARGB32 in memory are blue, green, red, alpha bytes with no padding at this width.
        if (!ilCopyPixels(0, 0, 0, ILuint(m_size.width()), ILuint(m_size.height()), 1, IL_BGRA, IL_UNSIGNED_BYTE,
                          image.bits()))
            return std::nullopt;
        return PicturePage{image, m_depth, m_size};
    }

private:
    ILuint m_image = 0;
    QSize m_size;
    uint16_t m_depth = 0;
};

} // namespace

std::unique_ptr<CPictureLoader> MakeDevilLoader()
{
    return std::make_unique<DevilLoader>();
}
