// Limits on hostile input: every reader of scanned files checks sizes against these before it allocates,
// inflates or decodes. Tests lower them through ScopedInputLimits to reach the limits with small fixtures.
#pragma once

#include <algorithm>
#include <cstdint>

struct QzInputLimits {
    uint64_t extractedEntryBytes = 2ull << 30;        // one entry extracted from an archive
    uint64_t ratioCheckAboveBytes = 100ull << 20;     // the compression ratio is checked above this size
    uint32_t maxCompressionRatio = 1000;              // output bytes per input byte
    uint64_t picturePixels = 100'000'000;             // width x height of a picture
    uint32_t pictureSide = 20'000;                    // width or height of a picture
    uint64_t swfBytes = 64ull << 20;                  // an uncompressed Flash movie
    uint64_t excelSharedStringBytes = 64ull << 20;    // the shared strings of one workbook
    uint64_t compoundStreamBytes = 256ull << 20;      // one stream of a compound document
    uint64_t textUnits = 64ull << 20;                 // UTF-16 units of text extracted from one file
    uint64_t pictureWorkerBytes = 3ull << 30;         // address space the picture worker may add while decoding
    uint32_t pictureMilliseconds = 30'000;            // processor time of one picture's worker calls, at most
    uint32_t pictureFloorMilliseconds = 3'000;        // processor time of one picture's worker calls, at least
    uint32_t pictureStallMilliseconds = 30'000;       // a picture's worker that neither reads nor computes
    uint32_t pictureAnswerMilliseconds = 10'000;      // the rest of a worker's answer once its length came
    uint32_t jpegScans = 200;                         // scans of one JPEG (a progressive one has about ten)
};

// The limits in force. Only tests change them, before the code under test runs.
inline QzInputLimits& qzInputLimits()
{
    static QzInputLimits limits;
    return limits;
}

// Whether that many bytes extracted from an entry stored in packedBytes stay within the entry size and the
// compression ratio.
inline bool ExtractionWithinLimits(uint64_t extracted, uint64_t packedBytes)
{
    const QzInputLimits& limits = qzInputLimits();
    return extracted <= limits.extractedEntryBytes
           && (extracted <= limits.ratioCheckAboveBytes
               || static_cast<unsigned __int128>(extracted)
                      <= static_cast<unsigned __int128>(packedBytes) * limits.maxCompressionRatio);
}

// Whether a picture of this size may be decoded.
inline bool PictureSizeAllowed(int64_t width, int64_t height)
{
    const QzInputLimits& limits = qzInputLimits();
    return width > 0 && height > 0 && width <= limits.pictureSide && height <= limits.pictureSide
           && uint64_t(width) * uint64_t(height) <= limits.picturePixels;
}

// The processor time the picture worker's calls about a picture of fileBytes whose decoding costs pixels pixels
// (0 where the scanner did not read the picture's header itself) may use together: the floor, plus 100 ns a pixel and
// 10 ns a byte, far more than a working decoder needs, up to the ceiling. A damaged small file that sends a decoder into an endless loop
// costs only the floor. The time is the processor's, so neither a busy machine nor a slow medium shortens it.
inline uint32_t PictureMilliseconds(uint64_t fileBytes, uint64_t pixels)
{
    const QzInputLimits& limits = qzInputLimits();
    const uint64_t milliseconds = limits.pictureFloorMilliseconds + pixels / 10'000 + fileBytes / 100'000;
    return uint32_t(std::min<uint64_t>(milliseconds, limits.pictureMilliseconds));
}

// Replaces the limits for one scope and restores them at its end.
class ScopedInputLimits {
public:
    explicit ScopedInputLimits(const QzInputLimits& limits) : m_saved(qzInputLimits()) { qzInputLimits() = limits; }
    ~ScopedInputLimits() { qzInputLimits() = m_saved; }
    ScopedInputLimits(const ScopedInputLimits&) = delete;
    ScopedInputLimits& operator=(const ScopedInputLimits&) = delete;

private:
    QzInputLimits m_saved;
};
