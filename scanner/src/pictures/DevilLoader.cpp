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

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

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

// The picture's file as DevIL reads it: a stream over a copy of the descriptor, so that closing it leaves the
// descriptor handed in open.
using Stream = std::unique_ptr<FILE, decltype(&std::fclose)>;

Stream OpenStream(int descriptor)
{
    const int copy = descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    FILE* stream = copy < 0 ? nullptr : fdopen(copy, "rb");
    if (!stream && copy >= 0)
        close(copy);
    // The copy shares its offset with the descriptor, which another reader may have moved.
    if (stream)
        std::rewind(stream);
    return Stream(stream, &std::fclose);
}

// Sets the library up once per process; the caller holds the lock.
void InitialiseDevil()
{
    static bool done = false;
    if (done)
        return;
    ilSetMemory(LimitedAlloc, LimitedFree);
    ilInit();
    done = true;
}

// The bytes of one channel of a pixel type; 0 for a type not known here.
uint64_t ChannelBytes(ILint type)
{
    switch (type) {
    case IL_BYTE:
    case IL_UNSIGNED_BYTE:
        return 1;
    case IL_SHORT:
    case IL_UNSIGNED_SHORT:
    case IL_HALF:
        return 2;
    case IL_INT:
    case IL_UNSIGNED_INT:
    case IL_FLOAT:
        return 4;
    case IL_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// DevIL reads an SGI picture of 16 bits a channel into two layers of 8-bit pixels, each pixel as a pixel of its
// high bytes followed by one of its low bytes, and names its type 16-bit. The bound image becomes the picture of
// the high bytes, at the origin it had; false when the image is not laid out so.
bool RepackSixteenBitSgi(ILenum fileType, QSize size)
{
    const uint64_t pixels = uint64_t(size.width()) * uint64_t(size.height());
    const ILint channels = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
    if (fileType != IL_SGI || ilGetInteger(IL_IMAGE_DEPTH) != 2 || ilGetInteger(IL_IMAGE_BPC) != 1
        || ilGetInteger(IL_IMAGE_TYPE) != IL_UNSIGNED_SHORT || channels < 1 || channels > 4
        || uint64_t(ilGetInteger(IL_IMAGE_SIZE_OF_DATA)) != 2 * pixels * uint64_t(channels) || !ilGetData())
        return false;
    const ILubyte* data = ilGetData();
    std::vector<ILubyte> high(size_t(pixels) * size_t(channels));
    for (uint64_t pixel = 0; pixel < pixels; ++pixel)
        std::memcpy(&high[pixel * channels], data + 2 * pixel * channels, size_t(channels));
    const ILint origin = ilGetInteger(IL_IMAGE_ORIGIN);
    const ILenum format = ILenum(ilGetInteger(IL_IMAGE_FORMAT));
    if (!ilTexImage(ILuint(size.width()), ILuint(size.height()), 1, ILubyte(channels), format, IL_UNSIGNED_BYTE,
                    high.data()))
        return false;
    ilRegisterOrigin(ILenum(origin));
    return true;
}

// Whether the bound image is one layer of pixels whose data is exactly what its size, channels and type take.
bool OneWholeLayer(QSize size)
{
    const uint64_t bytes = uint64_t(size.width()) * uint64_t(size.height())
                           * uint64_t(ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL));
    const ILint type = ilGetInteger(IL_IMAGE_TYPE);
    return ilGetInteger(IL_IMAGE_DEPTH) == 1 && ChannelBytes(type) != 0
           && uint64_t(ilGetInteger(IL_IMAGE_BPC)) == ChannelBytes(type)
           && uint64_t(ilGetInteger(IL_IMAGE_SIZE_OF_DATA)) == bytes && ilGetData();
}

// The words for an error of the library.
QString DevilErrorText(ILenum error)
{
    switch (error) {
    case IL_OUT_OF_MEMORY:
        return QStringLiteral("out of memory");
    case IL_FORMAT_NOT_SUPPORTED:
    case IL_INVALID_EXTENSION:
        return QStringLiteral("format not supported");
    case IL_ILLEGAL_FILE_VALUE:
        return QStringLiteral("illegal value in the file");
    case IL_INVALID_FILE_HEADER:
        return QStringLiteral("invalid file header");
    case IL_COULD_NOT_OPEN_FILE:
        return QStringLiteral("cannot open the file");
    case IL_FILE_READ_ERROR:
        return QStringLiteral("cannot read the file");
    case IL_LIB_GIF_ERROR:
    case IL_LIB_JPEG_ERROR:
    case IL_LIB_PNG_ERROR:
    case IL_LIB_TIFF_ERROR:
    case IL_LIB_MNG_ERROR:
    case IL_LIB_JP2_ERROR:
    case IL_LIB_EXR_ERROR:
        return QStringLiteral("the format's library failed");
    default:
        return QStringLiteral("error 0x%1").arg(error, 4, 16, QLatin1Char('0'));
    }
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

    PictureOpen Measure(const SPictureFile& picture, QSize* size) override
    {
        const std::lock_guard lock(DevilLock());
        InitialiseDevil();
        m_stream = OpenStream(picture.descriptor);
        if (!m_stream)
            return PictureOpen::Unreadable;
        m_type = ilTypeFromExt(QFile::encodeName(picture.name).constData());
        if (m_type == IL_TYPE_UNKNOWN)
            m_type = ilDetermineTypeF(m_stream.get());
        CFileBytes file;
        const std::optional<QSize> measured = file.Open(picture.descriptor, picture.name)
                                                  ? PictureHeaderSize(FreeImageFormatOfDevilType(m_type), file)
                                                  : std::nullopt;
        if (!measured)
            return PictureOpen::Unreadable;
        m_measured = *size = *measured;
        return PictureSizeAllowed(size->width(), size->height()) ? PictureOpen::Opened : PictureOpen::TooLarge;
    }

    PictureOpen Decode() override
    {
        const std::lock_guard lock(DevilLock());
        m_image = ilGenImage();
        ilBindImage(m_image);
        std::rewind(m_stream.get());
        if (!ilLoadF(m_type, m_stream.get()))
            return LoadFailure();
        m_size = QSize(ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT));
        m_depth = uint16_t(ilGetInteger(IL_IMAGE_BITS_PER_PIXEL));
        if (!PictureSizeAllowed(m_size.width(), m_size.height()) || !WithinMeasuredSize(m_size, m_measured))
            return PictureOpen::TooLarge;
        if (RepackSixteenBitSgi(m_type, m_size))
            m_depth = uint16_t(m_depth * 2);
        // DevIL's conversion reads what the image's fields say it holds: they are checked first.
        if (!OneWholeLayer(m_size))
            return PictureOpen::Unreadable;
        if (!ilConvertImage(IL_BGRA, IL_UNSIGNED_BYTE))
            return LoadFailure();
        if (!OneWholeLayer(m_size) || ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL) != int(kBytesPerPixel))
            return PictureOpen::Unreadable;
        m_bottomUp = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT;
        return PictureOpen::Opened;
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
        // Rows of ARGB32 in memory are blue, green, red, alpha bytes with no padding at this width, as the
        // converted image holds them.
        std::memcpy(image.bits(), ilGetData(), size_t(image.sizeInBytes()));
        return PicturePage{m_bottomUp ? image.mirrored() : image, m_depth, m_size};
    }

private:
    // Why a load or a conversion failed: a block refused by the allocator means the picture is too large. The
    // library's errors are noted among the decoders' messages.
    static PictureOpen LoadFailure()
    {
        bool tooLarge = false;
        for (ILenum error = ilGetError(); error != IL_NO_ERROR; error = ilGetError()) {
            NoteDecoderMessage(DevilErrorText(error));
            tooLarge = tooLarge || error == IL_OUT_OF_MEMORY;
        }
        return tooLarge ? PictureOpen::TooLarge : PictureOpen::Unreadable;
    }

    Stream m_stream = Stream(nullptr, &std::fclose);
    ILenum m_type = IL_TYPE_UNKNOWN;
    QSize m_measured;
    ILuint m_image = 0;
    QSize m_size;
    uint16_t m_depth = 0;
    bool m_bottomUp = false;  // whether the first row of the pixels is the picture's bottom row
};

} // namespace

void SetUpDevil()
{
    const std::lock_guard lock(DevilLock());
    InitialiseDevil();
}

std::unique_ptr<CPictureDecoder> MakeDevilLoader()
{
    return std::make_unique<DevilLoader>();
}
