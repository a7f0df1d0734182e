#include "PictureMeasure.h"

#include "qzcatalog/InputLimits.h"

#include <QByteArray>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// The file read forward from its start in pieces, without moving the descriptor's offset.
class CForwardReader
{
public:
    explicit CForwardReader(int descriptor) : m_descriptor(descriptor) {}

    std::optional<uint8_t> Next()
    {
        if (m_at == m_piece.size() && !Fill())
            return std::nullopt;
        return uint8_t(m_piece[m_at++]);
    }

    std::optional<uint16_t> BigEndian16()
    {
        const std::optional<uint8_t> high = Next();
        const std::optional<uint8_t> low = high ? Next() : std::nullopt;
        return low ? std::optional<uint16_t>(uint16_t(*high << 8 | *low)) : std::nullopt;
    }

    bool Skip(uint64_t count)
    {
        while (count > 0) {
            if (m_at == m_piece.size() && !Fill())
                return false;
            const qsizetype step = qsizetype(std::min<uint64_t>(count, uint64_t(m_piece.size() - m_at)));
            m_at += step;
            count -= uint64_t(step);
        }
        return true;
    }

    // Reads past the next byte of the value; false when the file ends first.
    bool SkipPast(uint8_t value)
    {
        for (;;) {
            if (m_at == m_piece.size() && !Fill())
                return false;
            const void* found = std::memchr(m_piece.constData() + m_at, value, size_t(m_piece.size() - m_at));
            if (found) {
                m_at = static_cast<const char*>(found) - m_piece.constData() + 1;
                return true;
            }
            m_at = m_piece.size();
        }
    }

private:
    static constexpr qsizetype kPieceBytes = 64 * 1024;

    bool Fill()
    {
        m_piece.resize(kPieceBytes);
        const ssize_t read = pread(m_descriptor, m_piece.data(), size_t(kPieceBytes), off_t(m_offset));
        m_piece.truncate(std::max<ssize_t>(read, 0));
        m_offset += uint64_t(m_piece.size());
        m_at = 0;
        return !m_piece.isEmpty();
    }

    int m_descriptor;
    uint64_t m_offset = 0;  // where the next piece starts
    QByteArray m_piece;
    qsizetype m_at = 0;
};

constexpr uint8_t kJpegStartOfImage = 0xD8;
constexpr uint8_t kJpegEndOfImage = 0xD9;
constexpr uint8_t kJpegStartOfScan = 0xDA;

// Markers without a length: the restart markers and TEM.
bool StandsAlone(uint8_t marker)
{
    return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

// A start of frame, whose segment holds the picture's height and width: C0 to CF but DHT, JPG and DAC.
bool StartsAFrame(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The marker at the reader: a 0xFF, any fill bytes, and the marker's code; nothing where the file ends or no marker
// stands.
std::optional<uint8_t> ReadMarker(CForwardReader& file)
{
    if (file.Next() != 0xFF)
        return std::nullopt;
    std::optional<uint8_t> code;
    do
        code = file.Next();
    while (code == 0xFF);
    return code;
}

// The marker that ends a scan's coded data: there a 0xFF is followed by 0 (a stuffed byte) or a restart marker.
std::optional<uint8_t> MarkerAfterScan(CForwardReader& file)
{
    while (file.SkipPast(0xFF)) {
        std::optional<uint8_t> code;
        do
            code = file.Next();
        while (code == 0xFF);
        if (!code || (*code != 0 && !(*code >= 0xD0 && *code <= 0xD7)))
            return code;
    }
    return std::nullopt;
}

// Walks a JPEG's markers from its start, its scans' coded data included, to its end: the frame's pixels, and the
// refusal of a file of more scans than the limit (the walk stops there). A damaged structure ends the walk with
// what was found so far: the decoder is the one to tell of it.
SPictureMeasure MeasureJpeg(CForwardReader& file)
{
    SPictureMeasure measure;
    if (file.Next() != 0xFF || file.Next() != kJpegStartOfImage)
        return measure;
    const uint32_t maxScans = qzInputLimits().jpegScans;
    uint32_t scans = 0;
    std::optional<uint8_t> marker = ReadMarker(file);
    while (marker && *marker != kJpegEndOfImage) {
        if (StandsAlone(*marker)) {
            marker = ReadMarker(file);
            continue;
        }
        const std::optional<uint16_t> length = file.BigEndian16();
        if (!length || *length < 2)
            break;
        uint64_t rest = *length - 2u;
        if (StartsAFrame(*marker) && measure.pixels == 0 && rest >= 5) {
            const std::optional<uint8_t> precision = file.Next();
            const std::optional<uint16_t> height = file.BigEndian16();
            const std::optional<uint16_t> width = file.BigEndian16();
            if (!precision || !height || !width)
                break;
            measure.pixels = uint64_t(*height) * *width;
            rest -= 5;
        }
        if (!file.Skip(rest))
            break;
        if (*marker != kJpegStartOfScan) {
            marker = ReadMarker(file);
            continue;
        }
        if (++scans > maxScans) {
            measure.refusal = QStringLiteral("its JPEG data has more than %1 scans").arg(maxScans);
            break;
        }
        marker = MarkerAfterScan(file);
    }
    return measure;
}

// The pixels of a PNG's header chunk, which comes first.
uint64_t PngPixels(const QByteArray& start)
{
    if (start.size() < 24 || start.mid(12, 4) != "IHDR")
        return 0;
    const char* header = start.constData();
    return uint64_t(qFromBigEndian<uint32_t>(header + 16)) * qFromBigEndian<uint32_t>(header + 20);
}

// The pixels of a BMP's header: 16-bit sides in the 12-byte OS/2 header, signed 32-bit ones (a negative height for
// rows stored top down) in the others.
uint64_t BmpPixels(const QByteArray& start)
{
    if (start.size() < 26)
        return 0;
    const char* header = start.constData();
    if (qFromLittleEndian<uint32_t>(header + 14) == 12)
        return uint64_t(qFromLittleEndian<uint16_t>(header + 18)) * qFromLittleEndian<uint16_t>(header + 20);
    const int64_t width = qFromLittleEndian<int32_t>(header + 18);
    const int64_t height = qFromLittleEndian<int32_t>(header + 22);
    return width > 0 ? uint64_t(width) * uint64_t(std::abs(height)) : 0;
}

} // namespace

SPictureMeasure MeasurePicture(int descriptor)
{
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        return {};
    QByteArray start(26, '\0');
    start.truncate(std::max<ssize_t>(pread(descriptor, start.data(), size_t(start.size()), 0), 0));
    SPictureMeasure measure;
    if (start.startsWith("\xFF\xD8\xFF")) {
        CForwardReader file(descriptor);
        measure = MeasureJpeg(file);
    } else if (start.startsWith("\x89PNG\r\n\x1A\n")) {
        measure.pixels = PngPixels(start);
    } else if (start.startsWith("BM")) {
        // A BMP keeps each pixel in a bit of the file at least (but for its rare run-length coding, whose pictures
        // the floor of the processor time covers): a header's claim alone buys no time.
        measure.pixels = std::min(BmpPixels(start), uint64_t(status.st_size) * 8);
    }
    measure.bytes = uint64_t(status.st_size);
    return measure;
}
