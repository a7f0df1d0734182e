// Device-independent bitmaps as thumbnails and icon images store them: a 40-byte information header,
// an optional palette of (blue, green, red, 0) entries and rows padded to four bytes.
// Every read is bounded by the length it is given; numbers are little-endian and read with memcpy.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qz_dib {

constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kPaletteEntrySize = 4;
constexpr uint32_t kCompressionNone = 0;

struct InfoHeader
{
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// The header at data; nothing when fewer than 40 bytes are given.
std::optional<InfoHeader> ReadInfoHeader(const uint8_t* data, size_t length);
void WriteInfoHeader(const InfoHeader& header, uint8_t* out);

// Bytes per row: ((width × bits per pixel + 31) / 32) × 4.
uint64_t RowStride(uint64_t width, uint32_t bitCount);

// The palette entries of a header: colours used, or 2 to the power bits per pixel when that is 0 and the
// depth is at most 8 bits; nothing when the count exceeds what the depth can address or bytes are missing.
// The result always holds 2 to the power bits per pixel entries for depths up to 8 (the missing ones black),
// none above.
std::optional<std::vector<QRgb>> ReadPalette(const InfoHeader& header, const uint8_t* data, size_t length,
                                             size_t* paletteBytes);

// The colour of pixel x of a row of 1, 4, 8, 16 (5-5-5), 24 or 32 bits per pixel; alpha is 255 except for
// 32 bits, where it is the pixel's fourth byte. The caller has checked that the row lies in its buffer and,
// up to 8 bits, that the palette holds 2 to the power bits per pixel entries.
QRgb PixelColor(const uint8_t* row, uint32_t x, uint16_t bitCount, const std::vector<QRgb>& palette);

// A decoded thumbnail: a bottom-up DIB of 1, 4, 8 or 24 bits per pixel, held so that writing it back gives
// exactly the bytes that were read.
class DibImage
{
public:
    // Decodes a BMP file image (beginning with "BM") or a bare DIB; nothing when the data is not a whole,
    // uncompressed 40-byte-header DIB of 1, 4, 8, 16, 24 or 32 bits. Top-down sources are turned bottom-up,
    // 16 and 32 bits become 24.
    static std::optional<DibImage> Decode(const uint8_t* data, size_t length);
    // Decodes a bare DIB as a blob stores it: only 1, 4, 8 or 24 bits per pixel are accepted.
    static std::optional<DibImage> DecodeStored(const uint8_t* data, size_t length);

    // Header, palette and pixel rows.
    size_t ByteSize() const;
    void Write(uint8_t* out) const;
    QImage ToImage() const;

private:
    static std::optional<DibImage> DecodeDib(const uint8_t* data, size_t length, std::optional<size_t> pixelOffset,
                                             bool storedDepthsOnly);

    InfoHeader m_header;
    std::vector<QRgb> m_palette;
    std::vector<uint8_t> m_bits;
};

} // namespace qz_dib
