// Pictures through DevIL. The library keeps one bound image for the whole process and is not safe to call
// from two threads, so every call runs under one lock and each loader binds its own image before use.
// DevIL has no header-only load: the file's type is settled first and its size read from the header (through
// FreeImage's reading of the same format), and only a picture within the limits is loaded, as that type. DevIL's
// allocations go through an allocator that refuses blocks larger than the biggest picture allowed takes as ARGB32.
#include "FileBytes.h"
#include "PictureHeaders.h"
#include "PictureLoaders.h"

#include "qzcatalog/InputLimits.h"

#include <QFile>

#include <IL/il.h>

#include <cstdlib>
#include <cstring>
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

class DevilLoader : public CPictureDecoder
{
public:
    ~DevilLoader() override
    {
        if (m_image) {
            const std::lock_guard lock(DevilLock());
            ilDeleteImage(m_image);
        }
    }

    PictureOpen Measure(const QString& path, QSize* size) override
    {
        const std::lock_guard lock(DevilLock());
        SetUpDevil();
        m_name = QFile::encodeName(path);
        m_type = ilTypeFromExt(m_name.constData());
        if (m_type == IL_TYPE_UNKNOWN)
            m_type = ilDetermineType(m_name.constData());
        CFileBytes file;
        const std::optional<QSize> measured =
            file.Open(path) ? PictureHeaderSize(FreeImageFormatOfDevilType(m_type), file) : std::nullopt;
        m_fileBytes = file.Size();
        if (!measured)
            return PictureOpen::Unreadable;
        *size = *measured;
        return PictureSizeAllowed(size->width(), size->height()) ? PictureOpen::Opened : PictureOpen::TooLarge;
    }

    PictureOpen Decode() override
    {
        const std::lock_guard lock(DevilLock());
        m_image = ilGenImage();
        ilBindImage(m_image);
        if (!ilLoad(m_type, m_name.constData()))
            return LoadFailure();
        m_size = QSize(ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT));
        m_depth = uint16_t(ilGetInteger(IL_IMAGE_BITS_PER_PIXEL));
        if (!PictureSizeAllowed(m_size.width(), m_size.height()))
            return PictureOpen::TooLarge;
        // Pixels are read as stored: 8-bit blue, green, red and alpha, one layer, exactly what the size takes.
        if (!ilConvertImage(IL_BGRA, IL_UNSIGNED_BYTE))
            return LoadFailure();
        const uint64_t bytes = uint64_t(m_size.width()) * uint64_t(m_size.height()) * kBytesPerPixel;
        if (ilGetInteger(IL_IMAGE_DEPTH) != 1 || uint64_t(ilGetInteger(IL_IMAGE_SIZE_OF_DATA)) != bytes || !ilGetData())
            return PictureOpen::Unreadable;
        return PictureOpen::Opened;
    }

    uint64_t FileBytes() const override { return m_fileBytes; }

    uint32_t PageCount() const override { return 1; }

    std::optional<QSize> PageSize(uint32_t) override { return m_size; }

    std::optional<PicturePage> Page(uint32_t, QSize) override
    {
        QImage image(m_size, QImage::Format_ARGB32);
        if (image.isNull())
            return std::nullopt;
        const std::lock_guard lock(DevilLock());
        ilBindImage(m_image);
        // Rows of ARGB32 in memory are blue, green, red, alpha bytes with no padding at this width, as the
        // converted image holds them.
        std::memcpy(image.bits(), ilGetData(), size_t(image.sizeInBytes()));
        return PicturePage{image, m_depth, m_size};
    }

private:
    // Why a load or a conversion failed: a block refused by the allocator means the picture is too large.
    static PictureOpen LoadFailure()
    {
        bool tooLarge = false;
        for (ILenum error = ilGetError(); error != IL_NO_ERROR; error = ilGetError())
            tooLarge = tooLarge || error == IL_OUT_OF_MEMORY;
        return tooLarge ? PictureOpen::TooLarge : PictureOpen::Unreadable;
    }

    QByteArray m_name;
    ILenum m_type = IL_TYPE_UNKNOWN;
    uint64_t m_fileBytes = 0;
    ILuint m_image = 0;
    QSize m_size;
    uint16_t m_depth = 0;
};

} // namespace

std::unique_ptr<CPictureDecoder> MakeDevilLoader()
{
    return std::make_unique<DevilLoader>();
}
