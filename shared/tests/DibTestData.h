// Small bitmaps built byte by byte for the thumbnail and icon tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace dibtest {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void put32(Bytes& out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value));
    put16(out, static_cast<uint16_t>(value >> 16));
}

inline void set32(Bytes& out, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t get32(const uint8_t* data, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, data + offset, 4);
    return value;
}

inline size_t rowStride(int width, int bitCount)
{
    return static_cast<size_t>((width * bitCount + 31) / 32 * 4);
}

struct Header
{
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitCount = 8;
    uint32_t clrUsed = 0;
    uint32_t sizeImage = 0;
    uint16_t planes = 1;
    uint32_t compression = 0;
    uint32_t size = 40;
    int32_t xPelsPerMeter = 2835;
    int32_t yPelsPerMeter = 2835;
    uint32_t clrImportant = 0;
};

inline void putHeader(Bytes& out, const Header& h)
{
    put32(out, h.size);
    put32(out, static_cast<uint32_t>(h.width));
    put32(out, static_cast<uint32_t>(h.height));
    put16(out, h.planes);
    put16(out, h.bitCount);
    put32(out, h.compression);
    put32(out, h.sizeImage);
    put32(out, static_cast<uint32_t>(h.xPelsPerMeter));
    put32(out, static_cast<uint32_t>(h.yPelsPerMeter));
    put32(out, h.clrUsed);
    put32(out, h.clrImportant);
}

// Palette entry i is (blue i, green 2i, red 3i) modulo 256.
inline void putPalette(Bytes& out, uint32_t entries)
{
    for (uint32_t i = 0; i < entries; ++i) {
        out.push_back(static_cast<uint8_t>(i));
        out.push_back(static_cast<uint8_t>(2 * i));
        out.push_back(static_cast<uint8_t>(3 * i));
        out.push_back(0);
    }
}

// A bare DIB with the given header and palette entry count; pixel byte k of the rows is (k * 7 + seed).
inline Bytes makeDib(const Header& h, uint32_t paletteEntries, uint8_t seed = 1)
{
    Bytes out;
    putHeader(out, h);
    putPalette(out, paletteEntries);
    const size_t rows = static_cast<size_t>(h.height < 0 ? -h.height : h.height);
    const size_t bytes = rowStride(h.width, h.bitCount) * rows;
    for (size_t k = 0; k < bytes; ++k)
        out.push_back(static_cast<uint8_t>(k * 7 + seed));
    return out;
}

} // namespace dibtest
