/*
 * Parses and rebuilds uncompressed DIBs with a 40-byte information header. Decode strips an
 * optional BMP file header and hands the rest to DecodeDib, which checks the header, palette,
 * pixel offset and row bounds, then copies the rows bottom row first, turning 16 and 32 bits into
 * 24 through PixelColor. The resulting DibImage keeps header, palette and rows so that ByteSize
 * and Write emit them back to back, and ToImage renders them as an RGB32 QImage.
 */
#include "DibFormat.h"

#include "qzshared/ByteOrder.h"

#include <cstring>
#include <limits>

namespace qz_dib {

namespace {

// BMP file header: "BM", file size, two reserved words, offset of the pixel rows from the file start.
constexpr size_t kFileHeaderSize = 14;
// Byte offsets of the file size and the pixel offset within the 14-byte file header.
constexpr size_t kFileSizeOffset = 2;
constexpr size_t kPixelOffsetOffset = 10;
// The largest image whose blob (12 + 40 + a palette of up to 1024 bytes + image) a 32-bit size can count.
constexpr uint64_t kMaxImageBytes = std::numeric_limits<uint32_t>::max() - 12 - kInfoHeaderSize - 1024;

bool isSupportedDepth(uint16_t bitCount)
{
    switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        return true;
    default:
        return false;
    }
}

// Depths the thumbnail blob can hold; others are stored as 24 bits.
uint16_t storedDepth(uint16_t bitCount)
{
    // Turning 32 into 24 bits drops the fourth byte of each pixel.
    return bitCount == 16 || bitCount == 32 ? 24 : bitCount;
}

uint8_t expandFiveBits(uint32_t value)
{
    // Widens a 5-bit channel by repeating its top bits: 31 gives 248 | 7 = 255, 16 gives 128 | 4 =
    // 132.
    return static_cast<uint8_t>((value << 3) | (value >> 2));
}

} // namespace

std::optional<InfoHeader> ReadInfoHeader(const uint8_t* data, size_t length)
{
    if (data == nullptr || length < kInfoHeaderSize)
        return std::nullopt;
    qz::CByteReader in(data);
    InfoHeader header;
    header.size = in.U32();
    // Only the 40-byte header layout is accepted; a header declaring any other size is rejected.
    if (header.size != kInfoHeaderSize)
        return std::nullopt;
    // Width and height are signed; a negative height marks rows stored top row first.
    header.width = static_cast<int32_t>(in.U32());
    header.height = static_cast<int32_t>(in.U32());
    header.planes = in.U16();
    header.bitCount = in.U16();
    header.compression = in.U32();
    header.sizeImage = in.U32();
    header.xPelsPerMeter = static_cast<int32_t>(in.U32());
    header.yPelsPerMeter = static_cast<int32_t>(in.U32());
    header.clrUsed = in.U32();
    header.clrImportant = in.U32();
    return header;
}

void WriteInfoHeader(const InfoHeader& header, uint8_t* out)
{
    qz::CByteWriter writer(out);
    writer.U32(header.size);
    writer.U32(static_cast<uint32_t>(header.width));
    writer.U32(static_cast<uint32_t>(header.height));
    writer.U16(header.planes);
    writer.U16(header.bitCount);
    writer.U32(header.compression);
    writer.U32(header.sizeImage);
    writer.U32(static_cast<uint32_t>(header.xPelsPerMeter));
    writer.U32(static_cast<uint32_t>(header.yPelsPerMeter));
    writer.U32(header.clrUsed);
    writer.U32(header.clrImportant);
}

uint64_t RowStride(uint64_t width, uint32_t bitCount)
{
    // For 3 pixels of 24 bits: (72 + 31) / 32 = 3, times 4 gives 12 bytes, 9 of pixel data and 3
    // of padding.
    return (width * bitCount + 31) / 32 * 4;
}

std::optional<std::vector<QRgb>> ReadPalette(const InfoHeader& header, const uint8_t* data, size_t length,
                                             size_t* paletteBytes)
{
    // Depths up to 8 bits address 2 to the power bitCount entries, 256 for 8 bits; deeper images
    // address none.
    const uint32_t addressable = header.bitCount <= 8 ? 1u << header.bitCount : 0;
    const uint32_t entries = header.clrUsed != 0 ? header.clrUsed : addressable;
    // Comparing with length / 4 checks that the table fits without multiplying, so a huge clrUsed
    // cannot overflow.
    if ((header.bitCount <= 8 && entries > addressable) || entries > length / kPaletteEntrySize)
        return std::nullopt;
    *paletteBytes = size_t{entries} * kPaletteEntrySize;
    // Colour tables of deeper images only take room; their pixels carry the colours.
    std::vector<QRgb> palette(addressable, qRgb(0, 0, 0));
    // Only addressable entries are read, so the colour table of a deeper image is skipped, though
    // its bytes still count in paletteBytes.
    for (uint32_t i = 0; i < addressable && i < entries; ++i) {
        const uint8_t* entry = data + size_t{i} * kPaletteEntrySize;
        palette[i] = qRgb(entry[2], entry[1], entry[0]);
    }
    return palette;
}

QRgb PixelColor(const uint8_t* row, uint32_t x, uint16_t bitCount, const std::vector<QRgb>& palette)
{
    switch (bitCount) {
    case 1:
        // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by 7 - 2 =
        // 5.
        return palette[(row[x / 8] >> (7 - x % 8)) & 0x1];
    case 4:
        // Even x takes the high nibble, odd x the low one.
        return palette[(row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF];
    case 8:
        return palette[row[x]];
    case 16: {
        // Channels are taken from bit 10 downwards; the top bit of the 16-bit value is ignored.
        const uint16_t value = qz::LoadLE<uint16_t>(row + size_t{x} * 2);
        return qRgb(expandFiveBits((value >> 10) & 0x1F), expandFiveBits((value >> 5) & 0x1F),
                    expandFiveBits(value & 0x1F));
    }
    case 24: {
        const uint8_t* pixel = row + size_t{x} * 3;
        return qRgb(pixel[2], pixel[1], pixel[0]);
    }
    default: {
        const uint8_t* pixel = row + size_t{x} * 4;
        return qRgba(pixel[2], pixel[1], pixel[0], pixel[3]);
    }
    }
}

std::optional<DibImage> DibImage::Decode(const uint8_t* data, size_t length)
{
    if (data == nullptr)
        return std::nullopt;
    // Without the "BM" signature the data is taken as a bare DIB with no pixel offset.
    if (length < 2 || data[0] != 'B' || data[1] != 'M')
        return DecodeDib(data, length, std::nullopt, false);

    if (length < kFileHeaderSize)
        return std::nullopt;
    const uint32_t fileSize = qz::LoadLE<uint32_t>(data + kFileSizeOffset);
    const uint32_t pixelOffset = qz::LoadLE<uint32_t>(data + kPixelOffsetOffset);
    // A file cut short of its stated size is damaged; a size of 0 means "not stated".
    if (fileSize > length || (fileSize != 0 && fileSize < kFileHeaderSize))
        return std::nullopt;
    if (pixelOffset != 0 && pixelOffset < kFileHeaderSize)
        return std::nullopt;
    // The DIB part runs from after the file header to the stated size, or to the end when none is
    // stated; the pixel offset moves with it, so 1078 becomes 1064, the 40-byte header plus a
    // 1024-byte palette.
    const size_t dibLength = (fileSize != 0 ? fileSize : length) - kFileHeaderSize;
    std::optional<size_t> dibPixelOffset;
    if (pixelOffset != 0)
        dibPixelOffset = pixelOffset - kFileHeaderSize;
    return DecodeDib(data + kFileHeaderSize, dibLength, dibPixelOffset, false);
}

std::optional<DibImage> DibImage::DecodeStored(const uint8_t* data, size_t length)
{
    return DecodeDib(data, length, std::nullopt, true);
}

std::optional<DibImage> DibImage::DecodeDib(const uint8_t* data, size_t length, std::optional<size_t> pixelOffset,
                                            bool storedDepthsOnly)
{
    const std::optional<InfoHeader> source = ReadInfoHeader(data, length);
    if (!source || source->planes != 1 || source->compression != kCompressionNone || !isSupportedDepth(source->bitCount)
        || source->width <= 0 || source->height == 0)
        return std::nullopt;
    if (storedDepthsOnly && storedDepth(source->bitCount) != source->bitCount)
        return std::nullopt;

    size_t paletteBytes = 0;
    // length - 40 cannot wrap because ReadInfoHeader refused shorter data.
    std::optional<std::vector<QRgb>> palette =
        ReadPalette(*source, data + kInfoHeaderSize, length - kInfoHeaderSize, &paletteBytes);
    if (!palette)
        return std::nullopt;
    const size_t offset = pixelOffset.value_or(kInfoHeaderSize + paletteBytes);
    // The pixel rows may not start inside the header or palette, nor beyond the data.
    if (offset < kInfoHeaderSize + paletteBytes || offset > length)
        return std::nullopt;

    const bool topDown = source->height < 0;
    // Negating in 64 bits keeps the most negative 32-bit height from overflowing.
    const uint64_t rows = topDown ? -int64_t{source->height} : source->height;
    const uint64_t stride = RowStride(static_cast<uint32_t>(source->width), source->bitCount);
    const size_t available = length - offset;
    // Dividing instead of multiplying rows by stride avoids overflow; stride is not 0 because
    // width and depth are positive.
    if (rows > available / stride || source->sizeImage > available)
        return std::nullopt;

    const uint16_t depth = storedDepth(source->bitCount);
    const uint64_t outStride = RowStride(static_cast<uint32_t>(source->width), depth);
    // The converted rows must keep the whole blob countable in 32 bits.
    if (rows > kMaxImageBytes / outStride)
        return std::nullopt;

    DibImage image;
    image.m_header = *source;
    // Height is stored positive because the loop below writes rows bottom row first.
    image.m_header.height = static_cast<int32_t>(rows);
    image.m_header.bitCount = depth;
    image.m_header.sizeImage = static_cast<uint32_t>(outStride * rows);
    // clrUsed is set to the palette's real size, so a 24-bit source's colour table is not written
    // back and Write's palette matches the header.
    image.m_header.clrUsed = depth <= 8 ? 1u << depth : 0;
    image.m_palette = std::move(*palette);
    // Zero-filled so the padding after converted pixels is 0.
    image.m_bits.assign(image.m_header.sizeImage, 0);

    const uint32_t width = static_cast<uint32_t>(source->width);
    for (uint64_t row = 0; row < rows; ++row) {
        // Rows are kept bottom row first.
        const uint8_t* in = data + offset + (topDown ? rows - 1 - row : row) * stride;
        uint8_t* out = image.m_bits.data() + row * outStride;
        if (depth == source->bitCount) {
            // Same depth means the same stride, so the row is copied with its padding unchanged.
            std::memcpy(out, in, stride);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            const QRgb color = PixelColor(in, x, source->bitCount, image.m_palette);
            out[size_t{x} * 3] = static_cast<uint8_t>(qBlue(color));
            out[size_t{x} * 3 + 1] = static_cast<uint8_t>(qGreen(color));
            out[size_t{x} * 3 + 2] = static_cast<uint8_t>(qRed(color));
        }
    }
    return image;
}

size_t DibImage::ByteSize() const
{
    return kInfoHeaderSize + m_palette.size() * kPaletteEntrySize + m_bits.size();
}

void DibImage::Write(uint8_t* out) const
{
    WriteInfoHeader(m_header, out);
    uint8_t* entry = out + kInfoHeaderSize;
    for (const QRgb color : m_palette) {
        entry[0] = static_cast<uint8_t>(qBlue(color));
        entry[1] = static_cast<uint8_t>(qGreen(color));
        entry[2] = static_cast<uint8_t>(qRed(color));
        // The reserved fourth byte is written as 0 whatever the source held.
        entry[3] = 0;
        entry += kPaletteEntrySize;
    }
    if (!m_bits.empty())
        std::memcpy(entry, m_bits.data(), m_bits.size());
}

QImage DibImage::ToImage() const
{
    const int width = m_header.width;
    const int height = m_header.height;
    QImage image(width, height, QImage::Format_RGB32);
    // A null image, as when allocation fails, is returned as it is.
    if (image.isNull())
        return image;
    const size_t stride = RowStride(static_cast<uint32_t>(width), m_header.bitCount);
    for (int y = 0; y < height; ++y) {
        // QImage row y comes from stored row height - 1 - y, since rows are kept bottom row first.
        const uint8_t* row = m_bits.data() + size_t(height - 1 - y) * stride;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = PixelColor(row, static_cast<uint32_t>(x), m_header.bitCount, m_palette);
    }
    return image;
}

} // namespace qz_dib
