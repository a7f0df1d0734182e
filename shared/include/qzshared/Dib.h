// Thumbnails: a decoded bitmap and its blob, the form in which catalogue volumes store it.
//
// Blob layout (little-endian): original width u32, original height u32, original colour depth u16,
// rotation u16, then the thumbnail as a bottom-up DIB: its 40-byte information header (1, 4, 8 or 24 bits
// per pixel, uncompressed, image size = row stride × height, colours used 2, 16, 256 or 0), the palette
// (colours used × 4 bytes: blue, green, red, 0) and the pixel rows, each padded to a multiple of 4 bytes.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QRect;

namespace qz_dib {
class DibImage;
}

// What the maker of a thumbnail knows of the picture it came from; the first 12 bytes of the blob.
struct qzDibInfo
{
    uint32_t originalWidth = 0;
    uint32_t originalHeight = 0;
    uint16_t originalColorDepth = 0;
    uint16_t rotation = 0;
};
static_assert(sizeof(qzDibInfo) == 12);

class CDib
{
public:
    static constexpr uint32_t kInfoSize = 12;

    CDib();
    virtual ~CDib();
    // Two objects must never own one buffer.
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Decodes a BMP file image (beginning with "BM") or a bare DIB (information header first) and takes the
    // original values from info; any earlier image is dropped. Sources of 16 or 32 bits per pixel are held
    // at 24, top-down sources bottom-up. False when the data does not decode (no image is then held).
    // The blob buffer is left alone.
    bool Create(const void* data, uint32_t length, const qzDibInfo* info);

    // The blob size for the current image: 12 + 40 + palette bytes + image size; 0 without an image.
    uint32_t GetSize() const;
    // Writes the blob of the current image into a new owned buffer (freeing the old one) and hands out its
    // address and size; false without an image or when allocation fails.
    bool GetBufferPtr(uint8_t** data, uint32_t* size);
    // Frees any buffer and allocates an owned one of size bytes for the caller to fill.
    bool AllocateBuffer(uint32_t size, uint8_t** data);
    // Decodes the owned buffer as a blob; any earlier image is dropped. False without a buffer or when the
    // blob is short or damaged.
    bool CreateFromBuffer();

    // The image for drawing; a null image without one.
    QImage ToImage() const;

    bool GetOriginalSize(QSize* size) const;
    bool GetOriginalColorDepth(uint16_t* depth) const;
    bool GetOriginalRotation(uint16_t* rotation) const;

    // Writes the part rect of image as a BMP file at path, replacing any file there only once it is whole.
    static bool SaveBitmap(const QImage& image, const QRect& rect, const QString& path);

private:
    // Holds a decoded image (none when decoding failed) with its original values; true when one is held.
    bool Keep(std::optional<qz_dib::DibImage>&& image, const qzDibInfo& info);
    bool SaveToBuffer();

    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_bufferSize = 0;
    std::unique_ptr<qz_dib::DibImage> m_image;
    qzDibInfo m_info;
};
