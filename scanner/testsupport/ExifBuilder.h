// Builds JPEG files section by section and EXIF blocks (APP1 data) in either byte order.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace scanner_test {

class CExifBuilder {
public:
    // The image's directory (IFD0), its EXIF directory, and the thumbnail's directory (IFD1, linked as the
    // image's next directory).
    enum Directory { kMain = 0, kExif = 1, kThumbnail = 2 };

    explicit CExifBuilder(bool motorola) : m_motorola(motorola) {}

    void AddShort(Directory directory, uint16_t tag, uint16_t value);
    void AddLong(Directory directory, uint16_t tag, uint32_t value);
    void AddRational(Directory directory, uint16_t tag, uint32_t numerator, uint32_t denominator);
    void AddSignedRational(Directory directory, uint16_t tag, int32_t numerator, int32_t denominator);
    void AddText(Directory directory, uint16_t tag, const QByteArray& text);  // format 2, NUL added
    void AddUndefined(Directory directory, uint16_t tag, const QByteArray& bytes);
    // Any entry: the value bytes in the block's byte order, placed inline or in the data area.
    void AddEntry(Directory directory, uint16_t tag, uint16_t format, uint32_t count, const QByteArray& value);

    // "Exif", two zero bytes and the TIFF data: the main directory at offset 8, the EXIF directory after it
    // (linked from the main one when it has entries), the thumbnail's directory (when it has entries), then the
    // values.
    QByteArray Build() const;

    QByteArray Short(uint16_t value) const;
    QByteArray Long(uint32_t value) const;

private:
    struct Entry {
        uint16_t tag;
        uint16_t format;
        uint32_t count;
        QByteArray value;
    };
    bool m_motorola;
    std::vector<Entry> m_directories[3];
};

// A JPEG file: the start-of-image marker, each section with its marker and length, and, when scan is true,
// a start-of-scan section and a few bytes of image data.
struct SJpegSection {
    uint8_t marker;
    QByteArray data;  // without the length bytes
};
QByteArray JpegFile(const std::vector<SJpegSection>& sections, bool scan = true);
// A baseline frame header (0xC0 data) of the given size and number of components.
QByteArray FrameHeader(uint16_t width, uint16_t height, uint8_t components);

}  // namespace scanner_test
