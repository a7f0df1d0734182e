/*
 * Reads a JPEG's header sections up to the start of scan and fills the SExifInfo block that m_info
 * points to. ReadJpegSections keeps sections in m_sections, dropping every comment section after
 * the first, JFIF sections and APP1 sections that aren't Exif. By marker, it hands section bodies
 * to ProcessComment, ProcessFrame or ProcessExifSection. An Exif block is walked as a tree of
 * directories by ProcessExifDirectory, and ProcessEntry stores their entries by tag after
 * ConvertAnyFormat reads them in the block's byte order. Failures return false through Fail, which
 * leaves the message in m_lastError.
 */
#include "qzcatalog/ExifReader.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kComment = 0xFE;
constexpr uint8_t kJfif = 0xE0;
constexpr uint8_t kApp1 = 0xE1;

// Bytes per component, indexed by format code. Index 0 is unused because codes outside 1 to 12 are
// refused before lookup. Example: 3 components of kURational take 24 bytes.
constexpr uint32_t kBytesPerFormat[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

enum Format : uint16_t {
    kUByte = 1, kString = 2, kUShort = 3, kULong = 4, kURational = 5, kSByte = 6, kUndefined = 7,
    kSShort = 8, kSLong = 9, kSRational = 10, kSingle = 11, kDouble = 12,
};

bool IsFrameMarker(uint8_t marker)
{
    // True for the markers from 0xC0 to 0xCF except 0xC4, 0xC8 and 0xCC; ProcessFrame reads size
    // and colour from these sections.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Inches per unit of EXIF resolution units: 1 none and 2 inch, 3 centimetre, 4 millimetre, 5 micrometre.
float UnitInInches(int unit, float otherwise)
{
    // A unit not listed leaves the caller's value, which is passed as otherwise.
    switch (unit) {
    case 1:
    case 2: return 1.0f;
    case 3: return 0.3937007874f;
    case 4: return 0.03937007874f;
    case 5: return 0.00003937007874f;
    default: return otherwise;
    }
}

// A number of the block as an integer field; values outside its range are held at its ends, NaN gives 0.
template <typename Int>
Int ToInt(double number)
{
    if (std::isnan(number))
        return 0;
    // Example: ToInt<int32_t>(1e12) is 2147483647 and ToInt<uint32_t>(-5.0) is 0.
    return Int(std::clamp(number, double(std::numeric_limits<Int>::min()), double(std::numeric_limits<Int>::max())));
}

// At most capacity - 1 bytes of the value, stopping at a NUL; the field stays terminated.
template <size_t N>
void CopyText(char (&field)[N], const uint8_t* value, uint32_t bytes)
{
    const uint32_t count = std::min<uint32_t>(bytes, N - 1);
    std::memset(field, 0, N);
    for (uint32_t i = 0; i < count && value[i] != 0; ++i)
        field[i] = char(value[i]);
}

}  // namespace

// Keeps the message in m_lastError and returns false, so a check can return Fail(...) directly.
bool CExifReader::Fail(const char* error)
{
    m_lastError = QString::fromLatin1(error);
    return false;
}

uint16_t CExifReader::Get16(const uint8_t* at) const
{
    // The byte order follows m_motorola, which ProcessExifSection sets from the block's marker
    // before any value is read.
    return m_motorola ? qFromBigEndian<uint16_t>(at) : qFromLittleEndian<uint16_t>(at);
}

uint32_t CExifReader::Get32(const uint8_t* at) const
{
    return m_motorola ? qFromBigEndian<uint32_t>(at) : qFromLittleEndian<uint32_t>(at);
}

bool CExifReader::ReadJpegSections(QIODevice& file)
{
    char start[2];
    // The file must start with the bytes 0xFF 0xD8.
    if (file.read(start, 2) != 2 || uchar(start[0]) != 0xFF || uchar(start[1]) != 0xD8)
        return Fail("Not a JPEG file");
    bool commentSeen = false;
    for (;;) {
        // Counts the sections kept so far, before the next one is read.
        if (int(m_sections.size()) >= kMaxSections)
            return Fail("Too many sections in jpg file");
        char byte = 0;
        int padding = 0;
        // Fill bytes before a marker are skipped, and the marker's own 0xFF counts among them. So
        // "FF FF E1" gives marker E1 after 2 bytes, and a seventh 0xFF in a row fails.
        for (;;) {
            if (!file.getChar(&byte))
                return Fail("Premature end of file?");
            if (uchar(byte) != 0xFF)
                break;
            if (++padding > 6)
                return Fail("too many padding bytes");
        }
        const uint8_t marker = uchar(byte);
        char lengthBytes[2];
        if (file.read(lengthBytes, 2) != 2)
            return Fail("Premature end of file?");
        // The big-endian length counts its own two bytes, so 2 means an empty body and anything
        // below 2 is invalid.
        const uint32_t length = qFromBigEndian<uint16_t>(lengthBytes);
        if (length < 2)
            return Fail("invalid marker");
        QByteArray data(qsizetype(length), Qt::Uninitialized);
        // The length bytes are kept at the start of the section's data, so the body begins 2 bytes
        // in.
        std::memcpy(data.data(), lengthBytes, 2);
        if (file.read(data.data() + 2, length - 2) != qint64(length - 2))
            return Fail("Premature end of file?");
        m_sections.push_back(Section{data, marker});
        const auto* body = reinterpret_cast<const uint8_t*>(data.constData()) + 2;
        const uint32_t bodySize = length - 2;

        switch (marker) {
        case kStartOfScan:
            // Reading stops after the start-of-scan section's header; the image data behind it is
            // not read.
            return true;
        case kEndOfImage:
            return Fail("No image in jpeg!");
        case kComment:
            if (commentSeen) {
                m_sections.pop_back();
            } else {
                commentSeen = true;
                ProcessComment(body, bodySize);
            }
            break;
        case kJfif:
            m_sections.pop_back();
            break;
        case kApp1:
            if (bodySize >= 4 && std::memcmp(body, "Exif", 4) == 0) {
                m_info->isExif = ProcessExifSection(body, bodySize);
                // The thumbnail points into this section's data, which is kept.
            } else {
                m_sections.pop_back();
            }
            break;
        default:
            // Other markers are kept, and frame markers also fill size and colour.
            if (IsFrameMarker(marker))
                ProcessFrame(body, bodySize, marker);
        }
    }
}

void CExifReader::ProcessComment(const uint8_t* data, uint32_t size)
{
    // Reads at most 998 bytes. A CR directly before LF is dropped, and other control bytes except
    // tab and LF become '?', so "a\r\nb\x01" is stored as "a\nb?".
    const uint32_t count = std::min<uint32_t>(size, 998);
    uint32_t written = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t ch = data[i];
        if (ch == '\r' && i + 1 < count && data[i + 1] == '\n')
            continue;
        m_info->comments[written++] = char(ch < 32 && ch != '\t' && ch != '\n' ? '?' : ch);
    }
    m_info->comments[written] = 0;
}

void CExifReader::ProcessFrame(const uint8_t* data, uint32_t size, uint8_t marker)
{
    if (size < 6)
        return;
    // Height and width are big-endian at body bytes 1 and 3; isColor is 1 only when byte 5 is 3.
    m_info->height = qFromBigEndian<uint16_t>(data + 1);
    m_info->width = qFromBigEndian<uint16_t>(data + 3);
    m_info->isColor = data[5] == 3 ? 1 : 0;
    m_info->process = marker;
}

bool CExifReader::ProcessExifSection(const uint8_t* block, uint32_t size)
{
    // These fields are cleared first, so a block that fails its checks leaves them cleared.
    m_info->flashUsed = 0;
    std::memset(m_info->comments, 0, sizeof m_info->comments);
    m_exifImageWidth = 0;
    m_info->isExif = false;

    if (size < 6 || std::memcmp(block, "Exif\0\0", 6) != 0)
        return Fail("Incorrect Exif header");
    if (size < 14)
        return Fail("Invalid Exif alignment marker.");
    if (std::memcmp(block + 6, "II", 2) == 0)
        m_motorola = false;
    else if (std::memcmp(block + 6, "MM", 2) == 0)
        m_motorola = true;
    else
        return Fail("Invalid Exif alignment marker.");
    if (Get16(block + 8) != 42)
        return Fail("Invalid Exif start (1)");
    const uint32_t firstOffset = Get32(block + 10);
    // The first directory must start 8 to 16 bytes after the byte-order marker.
    if (firstOffset < 8 || firstOffset > 16)
        return Fail("Suspicious offset of first IFD value");

    // All offsets in the block count from the byte-order marker, so m_tiff points there and
    // m_tiffSize bounds every access.
    m_tiff = block + 6;
    m_tiffSize = size - 6;
    // Both sets are per block: m_visited stops directory loops, and m_tagsRead lets later
    // directories fill in only tags not seen before.
    m_visited.clear();
    m_tagsRead.clear();
    const bool read = ProcessExifDirectory(firstOffset, 0);
    // The units are inches; the CCD width is kept in millimetres, as its readers show it.
    constexpr double kMillimetresPerInch = 25.4;
    // Example: 2000 pixels wide at 1000 per centimetre gives units of 0.3937 inch, so 2000 ×
    // 0.3937 / 1000 × 25.4 ≈ 20 mm.
    if (read && m_info->focalPlaneXRes != 0)
        m_info->ccdWidth =
            float(m_exifImageWidth * double(m_info->focalPlaneUnits) / m_info->focalPlaneXRes * kMillimetresPerInch);
    m_info->isExif = read;
    return read;
}

bool CExifReader::ProcessExifDirectory(uint32_t offset, int depth, bool afterImage)
{
    // A directory seen before, or one nested too deep, is not read again: the links would loop.
    if (depth > kMaxDirectoryDepth || !m_visited.insert(offset).second)
        return true;
    // A directory is a 2-byte count followed by 12-byte entries, and the count and all entries
    // must lie inside the block. A directory skipped above returns true, so the walk goes on.
    if (uint64_t(offset) + 2 > m_tiffSize)
        return Fail("Illegally sized directory");
    const uint8_t* directory = m_tiff + offset;
    const uint32_t entries = Get16(directory);
    if (uint64_t(offset) + 2 + 12ull * entries > m_tiffSize)
        return Fail("Illegally sized directory");

    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = directory + 2 + 12 * i;
        const uint16_t tag = Get16(entry);
        const uint16_t format = Get16(entry + 2);
        const uint32_t components = Get32(entry + 4);
        if (format < 1 || format > 12)
            return Fail("Illegal format code in EXIF dir");
        // Values of up to 4 bytes sit in the entry itself. Longer ones are found at the offset
        // stored there, which must leave the whole value inside the block. Example: a 20-byte text
        // is read through its offset, while a single kUShort is read in place.
        const uint64_t bytes = uint64_t(components) * kBytesPerFormat[format];
        const uint8_t* value = entry + 8;
        if (bytes > 4) {
            const uint32_t valueOffset = Get32(entry + 8);
            if (uint64_t(valueOffset) + bytes > m_tiffSize)
                return Fail("Illegal pointer offset value in EXIF.");
            value = m_tiff + valueOffset;
        }
        // These two tags link to subdirectories, which are read at depth + 1 with the same
        // afterImage. They aren't passed to ProcessEntry.
        if (tag == 0x8769 || tag == 0xA005) {
            const uint32_t subOffset = Get32(value);
            if (subOffset >= m_tiffSize)
                return Fail("Illegal subdirectory link");
            if (!ProcessExifDirectory(subOffset, depth + 1, afterImage))
                return false;
            continue;
        }
        // In the first directory and its subdirectories every entry is stored, so a repeated tag
        // takes its last value. In directories reached through a next link, only tags not seen
        // before are stored.
        if (m_tagsRead.insert(tag).second || !afterImage)
            ProcessEntry(tag, format, value, uint32_t(bytes));
    }

    // The link to the next directory, when the directory has room for it.
    const uint64_t linkAt = uint64_t(offset) + 2 + 12ull * entries;
    if (linkAt + 4 <= m_tiffSize) {
        const uint32_t next = Get32(m_tiff + linkAt);
        if (next != 0) {
            if (next >= m_tiffSize)
                return Fail("Illegal subdirectory link");
            // Directories reached through the next link are marked afterImage, and so are their
            // subdirectories.
            if (!ProcessExifDirectory(next, depth + 1, true))
                return false;
        }
    }
    return true;
}

double CExifReader::ConvertAnyFormat(const uint8_t* value, uint16_t format) const
{
    // The caller makes sure one component's bytes are present. Example: kURational 1/200 gives
    // 0.005, and a zero denominator gives 0.
    switch (format) {
    case kUByte: return value[0];
    case kSByte: return int8_t(value[0]);
    case kUShort: return Get16(value);
    case kSShort: return int16_t(Get16(value));
    case kULong: return Get32(value);
    case kSLong: return int32_t(Get32(value));
    case kURational: {
        const uint32_t denominator = Get32(value + 4);
        return denominator == 0 ? 0.0 : double(Get32(value)) / denominator;
    }
    case kSRational: {
        const int32_t denominator = int32_t(Get32(value + 4));
        return denominator == 0 ? 0.0 : double(int32_t(Get32(value))) / denominator;
    }
    // The bits are taken in the block's byte order and copied into the floating type.
    case kSingle: {
        const uint32_t bits = Get32(value);
        float result;
        std::memcpy(&result, &bits, 4);
        return result;
    }
    case kDouble: {
        const uint64_t bits = m_motorola ? qFromBigEndian<uint64_t>(value) : qFromLittleEndian<uint64_t>(value);
        double result;
        std::memcpy(&result, &bits, 8);
        return result;
    }
    default:  // texts and undefined data
        return 0.0;
    }
}

void CExifReader::ProcessUserComment(const uint8_t* value, uint32_t bytes)
{
    // Trailing spaces and NULs are dropped first.
    while (bytes > 0 && (value[bytes - 1] == ' ' || value[bytes - 1] == 0))
        --bytes;
    std::memset(m_info->comments, 0, sizeof m_info->comments);
    constexpr uint32_t kMaxComment = 199;
    // After an "ASCII" prefix, the text starts at the first byte in positions 5 to 9 that isn't
    // NUL or space; if there is none, the comment stays empty. A value with any other prefix is
    // copied as it stands, up to 199 bytes.
    if (bytes >= 5 && std::memcmp(value, "ASCII", 5) == 0) {
        for (uint32_t start = 5; start < 10 && start < bytes; ++start)
            if (value[start] != 0 && value[start] != ' ') {
                CopyText(m_info->comments, value + start, std::min(bytes - start, kMaxComment));
                return;
            }
        return;
    }
    CopyText(m_info->comments, value, std::min(bytes, kMaxComment));
}

void CExifReader::ProcessEntry(uint16_t tag, uint16_t format, const uint8_t* value, uint32_t bytes)
{
    SExifInfo& info = *m_info;
    // Numeric tags need a whole component.
    const bool numeric = bytes >= kBytesPerFormat[format];
    // Text and undefined formats also give 0 through ConvertAnyFormat.
    const double number = numeric ? ConvertAnyFormat(value, format) : 0.0;
    switch (tag) {
    case 0x010F: CopyText(info.cameraMake, value, bytes); break;
    case 0x0110: CopyText(info.cameraModel, value, bytes); break;
    case 0x9003: CopyText(info.dateTime, value, bytes); break;
    // Copies at most 4 bytes.
    case 0x9000: CopyText(info.version, value, std::min<uint32_t>(bytes, 4)); break;
    case 0x9286: ProcessUserComment(value, bytes); break;
    case 0x0112: {
        const int orientation = ToInt<int32_t>(number);
        // An orientation outside 1 to 8 stores 0 and leaves a message in m_lastError without
        // stopping the walk.
        if (orientation < 1 || orientation > 8) {
            m_lastError = QStringLiteral("Undefined rotation value");
            info.orientation = 0;
        } else {
            info.orientation = orientation;
        }
        break;
    }
    case 0x829D: info.apertureFNumber = float(number); break;
    case 0x9202:
    case 0x9205:
        // Used only when no F-number is set yet: a value of 4 gives 2^(4/2) = 4.0. A later 0x829D
        // tag still overwrites it.
        if (info.apertureFNumber == 0)
            info.apertureFNumber = float(std::exp2(number / 2));
        break;
    case 0x920A: info.focalLength = float(number); break;
    case 0x9206: info.distance = float(number); break;
    case 0x829A: info.exposureTime = float(number); break;
    case 0x9201:
        // Likewise used only when unset: a value of 7 gives 1/2^7 ≈ 0.0078.
        if (info.exposureTime == 0)
            info.exposureTime = float(1 / std::exp2(number));
        break;
    // Stores 1 when any of the low three bits is set.
    case 0x9209: info.flashUsed = (ToInt<int32_t>(number) & 7) != 0 ? 1 : 0; break;
    case 0xA002:
    // The larger of the two dimension tags is kept for the CCD width.
    case 0xA003: m_exifImageWidth = std::max(m_exifImageWidth, ToInt<int32_t>(number)); break;
    case 0xA20E: info.focalPlaneXRes = float(number); break;
    case 0xA20F: info.focalPlaneYRes = float(number); break;
    case 0xA210: info.focalPlaneUnits = UnitInInches(ToInt<int32_t>(number), info.focalPlaneUnits); break;
    case 0x011A: info.xResolution = float(number); break;
    case 0x011B: info.yResolution = float(number); break;
    case 0x0128: info.resolutionUnit = UnitInInches(ToInt<int32_t>(number), info.resolutionUnit); break;
    case 0x9204: info.exposureBias = float(number); break;
    case 0x9208: info.whiteBalance = ToInt<int32_t>(number); break;
    case 0x9207: info.meteringMode = ToInt<int32_t>(number); break;
    case 0x8822: info.exposureProgram = ToInt<int32_t>(number); break;
    case 0x8827: {
        const int32_t iso = ToInt<int32_t>(number);
        // Values below 50 are multiplied by 200, so 2 becomes 400.
        info.isoEquivalent = iso < 50 ? ToInt<int32_t>(iso * 200.0) : iso;
        break;
    }
    case 0x9102: info.compressionLevel = ToInt<int32_t>(number); break;
    case 0x9203: info.brightness = float(number); break;
    case 0x0201:
    case 0x0202: {
        // Offset and size are recorded together once both are known and lie inside the block.
        const auto field = ToInt<uint32_t>(number);
        // Whichever of the two tags comes second completes the pair. Example: with m_tiffSize
        // 7000, offset 5000 and size 3000 end at 8000, so no thumbnail is set.
        if (tag == 0x0201)
            m_thumbnailOffset = field;
        else
            info.thumbnailSize = field;
        if (m_thumbnailOffset != 0 && info.thumbnailSize != 0
            && uint64_t(m_thumbnailOffset) + info.thumbnailSize <= m_tiffSize)
            info.thumbnail = m_tiff + m_thumbnailOffset;
        break;
    }
    default:
        break;
    }
}
