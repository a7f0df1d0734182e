// Small thumbnails and icons for the archive's tests.
#pragma once

#include "qzshared/Dib.h"
#include "qzshared/Icon.h"

#include <cstring>
#include <memory>
#include <vector>

namespace archive_test {

// Writes value little-endian, lowest byte first, into bytes at to at + 3, which must already
// exist.
inline void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A 2 × 2 24-bit thumbnail made from a bare DIB.
inline std::unique_ptr<CDib> MakeDib(uint8_t shade = 0x40)
{
    // A 40-byte header plus 16 pixel bytes: each 2-pixel row of 6 bytes is padded to 8, and there
    // are two rows; every byte starts as shade.
    std::vector<uint8_t> dib(40 + 16, shade);
    Put32(dib, 0, 40);
    Put32(dib, 4, 2);
    Put32(dib, 8, 2);
    // The 16-bit plane count 1 and bit depth 24, each stored little-endian.
    dib[12] = 1;
    dib[13] = 0;
    dib[14] = 24;
    dib[15] = 0;
    Put32(dib, 16, 0);
    // The image size, 16, matches the pixel bytes allocated above.
    Put32(dib, 20, 16);
    Put32(dib, 24, 2835);
    Put32(dib, 28, 2835);
    Put32(dib, 32, 0);
    Put32(dib, 36, 0);
    // The original size given is 640 × 480, though the stored image is 2 × 2.
    qzDibInfo info;
    info.originalWidth = 640;
    info.originalHeight = 480;
    info.originalColorDepth = 24;
    auto result = std::make_unique<CDib>();
    if (!result->Create(dib.data(), static_cast<uint32_t>(dib.size()), &info))
        return nullptr;
    return result;
}

// An icon holding the given blob bytes.
inline std::unique_ptr<CIcon> MakeIcon(const std::vector<uint8_t>& blob)
{
    auto icon = std::make_unique<CIcon>();
    uint8_t* buffer = nullptr;
    // Returns null when the icon cannot allocate; otherwise the blob is copied into the icon's own
    // buffer.
    if (!icon->AllocateBuffer(static_cast<uint32_t>(blob.size()), &buffer))
        return nullptr;
    std::memcpy(buffer, blob.data(), blob.size());
    return icon;
}

}  // namespace archive_test
