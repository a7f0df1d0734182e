/*
 * Builds EXIF blocks. Entries are collected per directory, and Build works out every directory's
 * offset up front from the entry counts: a 2-byte count, 12 bytes per entry and a 4-byte next
 * link. It then writes the directories in the order main, EXIF, thumbnail, sending values longer
 * than 4 bytes to a data area after them. Short and Long follow the byte order chosen at
 * construction, so values added through the typed helpers match the header. JpegFile and
 * FrameHeader separately frame JPEG sections with big-endian lengths.
 */
#include "ExifBuilder.h"

#include <QtEndian>

namespace scanner_test {

namespace {

// Bytes per item, indexed by format. Format 0 and formats of 13 or more count as 0, so their
// values are always written inline.
constexpr uint32_t kBytesPerFormat[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

}  // namespace

QByteArray CExifBuilder::Short(uint16_t value) const
{
    QByteArray bytes(2, '\0');
    if (m_motorola)
        qToBigEndian(value, bytes.data());
    else
        qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray CExifBuilder::Long(uint32_t value) const
{
    QByteArray bytes(4, '\0');
    if (m_motorola)
        qToBigEndian(value, bytes.data());
    else
        qToLittleEndian(value, bytes.data());
    return bytes;
}

void CExifBuilder::AddEntry(Directory directory, uint16_t tag, uint16_t format, uint32_t count, const QByteArray& value)
{
    m_directories[directory].push_back(Entry{tag, format, count, value});
}

void CExifBuilder::AddShort(Directory directory, uint16_t tag, uint16_t value)
{
    AddEntry(directory, tag, 3, 1, Short(value));
}

void CExifBuilder::AddLong(Directory directory, uint16_t tag, uint32_t value)
{
    AddEntry(directory, tag, 4, 1, Long(value));
}

void CExifBuilder::AddRational(Directory directory, uint16_t tag, uint32_t numerator, uint32_t denominator)
{
    AddEntry(directory, tag, 5, 1, Long(numerator) + Long(denominator));
}

void CExifBuilder::AddSignedRational(Directory directory, uint16_t tag, int32_t numerator, int32_t denominator)
{
    AddEntry(directory, tag, 10, 1, Long(uint32_t(numerator)) + Long(uint32_t(denominator)));
}

void CExifBuilder::AddText(Directory directory, uint16_t tag, const QByteArray& text)
{
    AddEntry(directory, tag, 2, uint32_t(text.size() + 1), text + QByteArray(1, '\0'));
}

void CExifBuilder::AddUndefined(Directory directory, uint16_t tag, const QByteArray& bytes)
{
    AddEntry(directory, tag, 7, uint32_t(bytes.size()), bytes);
}

QByteArray CExifBuilder::Build() const
{
    std::vector<Entry> main = m_directories[kMain];
    const std::vector<Entry>& exif = m_directories[kExif];
    const std::vector<Entry>& thumbnail = m_directories[kThumbnail];
    const auto directoryBytes = [](size_t entries) { return uint32_t(2 + 12 * entries + 4); };
    // The main directory follows the 8-byte TIFF header and gains one entry for the EXIF link, so
    // that entry is counted. With 2 main entries plus the link, the EXIF directory starts at 8 + 2
    // + 36 + 4 = 50.
    const uint32_t exifOffset = 8 + directoryBytes(main.size() + (exif.empty() ? 0 : 1));
    // The link's value is the EXIF directory's offset, known in advance because every size depends
    // only on entry counts.
    if (!exif.empty())
        main.push_back(Entry{0x8769, 4, 1, Long(exifOffset)});
    const uint32_t thumbnailOffset = exifOffset + (exif.empty() ? 0 : directoryBytes(exif.size()));
    // Values that do not fit inline start after the last directory present.
    uint32_t dataOffset = thumbnailOffset + (thumbnail.empty() ? 0 : directoryBytes(thumbnail.size()));

    QByteArray tiff = QByteArray(m_motorola ? "MM" : "II") + Short(42) + Long(8);
    QByteArray data;
    auto writeDirectory = [&](const std::vector<Entry>& entries, uint32_t next) {
        tiff += Short(uint16_t(entries.size()));
        for (const Entry& entry : entries) {
            tiff += Short(entry.tag) + Short(entry.format) + Long(entry.count);
            // Value size is count times item size. For example, text "abc" has count 4 and format
            // 2, so 4 bytes fit inline, while one rational is 8 bytes and goes to the data area.
            const uint64_t bytes = uint64_t(entry.count) * kBytesPerFormat[entry.format < 13 ? entry.format : 0];
            if (bytes > 4) {
                tiff += Long(dataOffset + uint32_t(data.size()));
                data += entry.value;
            } else {
                // Inline values are padded or cut to exactly 4 bytes.
                tiff += entry.value.leftJustified(4, '\0', true);
            }
        }
        tiff += Long(next);
    };
    // The main directory names the thumbnail directory as its next one. The EXIF and thumbnail
    // directories end with a next link of 0.
    writeDirectory(main, thumbnail.empty() ? 0 : thumbnailOffset);
    if (!exif.empty())
        writeDirectory(exif, 0);
    if (!thumbnail.empty())
        writeDirectory(thumbnail, 0);
    return QByteArray("Exif\0\0", 6) + tiff + data;
}

QByteArray JpegFile(const std::vector<SJpegSection>& sections, bool scan)
{
    QByteArray file("\xFF\xD8", 2);
    auto append = [&file](uint8_t marker, const QByteArray& data) {
        file += char(0xFF);
        file += char(marker);
        // The big-endian length counts its own two bytes, so 14 data bytes give 0x0010.
        const auto length = uint16_t(data.size() + 2);
        file += char(length >> 8);
        file += char(length & 0xFF);
        file += data;
    };
    for (const SJpegSection& section : sections)
        append(section.marker, section.data);
    if (scan) {
        // The scan section is followed by a few data bytes and 0xFF 0xD9, which ends the image.
        append(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
        file += QByteArray("\x12\x34\xFF\xD9", 4);
    }
    return file;
}

QByteArray FrameHeader(uint16_t width, uint16_t height, uint8_t components)
{
    QByteArray frame(6, '\0');
    // Precision 8, then height before width, both big-endian. Each component adds three bytes.
    frame[0] = 8;
    qToBigEndian(height, frame.data() + 1);
    qToBigEndian(width, frame.data() + 3);
    frame[5] = char(components);
    for (uint8_t c = 0; c < components; ++c)
        frame += QByteArray("\x01\x11\x00", 3);
    return frame;
}

}  // namespace scanner_test
