// The writers of metadata blobs: EXIF data of JPEG pictures and the summary properties of compound documents.
#include "qzcatalog/CfbReader.h"
#include "qzcatalog/ExifReader.h"
#include "qzcatalog/MetaDataBlob.h"
#include "qzcatalog/RegularFile.h"

#include "qzshared/CodePage.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <map>

namespace {

// An 8-bit text of the EXIF record into a UTF-16 field, cut to leave room for the terminator.
template <size_t N>
void PutField(char16_t (&field)[N], const char* text, size_t capacity)
{
    // Decodes at most capacity bytes, up to the first NUL, from the ANSI code page, and keeps N −
    // 1 units so at least one zero terminator remains. The whole zeroed N-unit buffer is copied,
    // so the field's tail is zero.
    const QString decoded = DecodeCodePage(text, strnlen(text, capacity), QZ_CP_ANSI).left(qsizetype(N) - 1);
    char16_t units[N] = {};
    std::memcpy(units, decoded.utf16(), size_t(decoded.size()) * 2);
    std::memcpy(field, units, sizeof units);
}

// The raw values of the summary-information property set, by property id.
struct SRawProperty {
    // Only the low 16 bits of the stored type are kept.
    uint32_t type = 0;
    QByteArray text;
    uint64_t value = 0;
};

constexpr uint32_t kTypeI2 = 2;
constexpr uint32_t kTypeI4 = 3;
constexpr uint32_t kTypeText = 30;
constexpr uint32_t kTypeFileTime = 64;

// The first section of a property-set stream; false when the stream is not one.
bool ReadPropertySet(const QByteArray& stream, std::map<uint32_t, SRawProperty>& properties)
{
    const auto* data = reinterpret_cast<const uint8_t*>(stream.constData());
    const uint64_t size = uint64_t(stream.size());
    // Rejects streams under 48 bytes, without 0xFFFE in the first two bytes, or with a zero 32-bit
    // value at offset 24. The first section's offset is then read from byte 44.
    if (size < 48 || qFromLittleEndian<uint16_t>(data) != 0xFFFE || qFromLittleEndian<uint32_t>(data + 24) == 0)
        return false;
    const uint64_t section = qFromLittleEndian<uint32_t>(data + 44);
    if (section + 8 > size)
        return false;
    const uint64_t count = qFromLittleEndian<uint32_t>(data + section + 4);
    // Each id and offset pair takes 8 bytes, so a count larger than the bytes after the 8-byte
    // section head fails the whole stream.
    if (count > (size - section - 8) / 8)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* pair = data + section + 8 + 8 * i;
        const uint32_t id = qFromLittleEndian<uint32_t>(pair);
        // Offsets are relative to the section start. A value whose 4-byte type and first 4 value
        // bytes pass the end is skipped, and the stream does not fail.
        const uint64_t at = section + qFromLittleEndian<uint32_t>(pair + 4);
        if (at + 8 > size)
            continue;
        SRawProperty property;
        property.type = qFromLittleEndian<uint32_t>(data + at) & 0xFFFF;
        const uint8_t* value = data + at + 4;
        switch (property.type) {
        case kTypeI2: property.value = qFromLittleEndian<uint16_t>(value); break;
        case kTypeI4: property.value = qFromLittleEndian<uint32_t>(value); break;
        case kTypeFileTime:
            if (at + 12 > size)
                continue;
            property.value = qFromLittleEndian<uint64_t>(value);
            break;
        case kTypeText: {
            // A text is a 32-bit byte count followed by 8-bit characters. The count is capped at
            // the bytes left and cut at the first NUL.
            const uint64_t bytes = std::min<uint64_t>(qFromLittleEndian<uint32_t>(value), size - at - 8);
            const auto* text = reinterpret_cast<const char*>(value + 4);
            property.text = QByteArray(text, qsizetype(strnlen(text, bytes)));
            break;
        }
        // Other types are dropped. A repeated id keeps the last value read.
        default: continue;
        }
        properties[id] = property;
    }
    return true;
}

}  // namespace

bool CMetaData::PackExif(const SExifInfo& info, QZ_METADATA_INFO& out)
{
    // The comment is cut so the record plus two bytes per unit fits the 16-bit section length.
    const QString comment = DecodeCodePage(info.comments, strnlen(info.comments, sizeof info.comments), QZ_CP_ANSI)
                                .left((0xFFFF - qsizetype(sizeof(QZ_SHARED_EXIF))) / 2);
    QZ_SHARED_EXIF exif{};
    PutField(exif.version, info.version, sizeof info.version);
    PutField(exif.cameraMake, info.cameraMake, sizeof info.cameraMake);
    PutField(exif.cameraModel, info.cameraModel, sizeof info.cameraModel);
    PutField(exif.dateTime, info.dateTime, sizeof info.dateTime);
    exif.height = info.height;
    exif.width = info.width;
    exif.orientation = info.orientation;
    exif.isColor = info.isColor;
    exif.process = info.process;
    exif.flashUsed = info.flashUsed;
    exif.focalLength = info.focalLength;
    exif.exposureTime = info.exposureTime;
    exif.apertureFNumber = info.apertureFNumber;
    exif.distance = info.distance;
    exif.ccdWidth = info.ccdWidth;
    exif.exposureBias = info.exposureBias;
    exif.whiteBalance = info.whiteBalance;
    exif.meteringMode = info.meteringMode;
    exif.exposureProgram = info.exposureProgram;
    exif.isoEquivalent = info.isoEquivalent;
    exif.compressionLevel = info.compressionLevel;
    exif.focalPlaneXRes = info.focalPlaneXRes;
    exif.focalPlaneYRes = info.focalPlaneYRes;
    exif.focalPlaneUnits = info.focalPlaneUnits;
    exif.xResolution = info.xResolution;
    exif.yResolution = info.yResolution;
    exif.resolutionUnit = info.resolutionUnit;
    exif.brightness = info.brightness;
    exif.commentLength = uint16_t(comment.size());

    uint8_t* payload = NewBlob(kSectionExif, uint32_t(sizeof exif + 2 * comment.size()), out);
    std::memcpy(payload, &exif, sizeof exif);
    std::memcpy(payload + sizeof exif, comment.utf16(), size_t(comment.size()) * 2);
    return true;
}

bool CMetaData::DoExif(const QString& path, QZ_METADATA_INFO& out)
{
    // out is reset first, so every false return leaves an empty result.
    out = QZ_METADATA_INFO{};
    QFile file;
    if (!OpenRegularFile(file, path))
        return false;
    SExifInfo info;
    CExifReader reader(&info);
    reader.ReadJpegSections(file);
    file.close();
    // A blob is built only when the reader has set isExif.
    return info.isExif && PackExif(info, out);
}

bool CMetaData::DoProperties(const QString& path, QZ_METADATA_INFO& out)
{
    out = QZ_METADATA_INFO{};
    QFile file;
    if (!OpenRegularFile(file, path))
        return false;
    CfbReader reader;
    QByteArray stream;
    if (reader.Open(&file) != CfbReader::kRead)
        return false;
    // The stream name begins with the character code 5.
    const uint32_t entry = reader.FindRootStream(QString(QChar(5)) + QStringLiteral("SummaryInformation"));
    std::map<uint32_t, SRawProperty> raw;
    if (entry == CfbReader::kNoEntry || reader.ReadStream(entry, stream) != CfbReader::kRead
        || !ReadPropertySet(stream, raw))
        return false;

    const auto codePageProperty = raw.find(1);
    // Property 1, when it is 16-bit, gives the code page for decoding texts; otherwise ANSI is
    // used.
    const uint32_t codePage = codePageProperty != raw.end() && codePageProperty->second.type == kTypeI2
                                  ? uint32_t(codePageProperty->second.value)
                                  : QZ_CP_ANSI;
    std::vector<SSummaryProperty> properties;
    for (const auto& [id, property] : raw) {
        // Only ids that have a form in the packing table are kept: 2 to 19 except 17.
        if (id < 2 || id > 19 || id == 17)
            continue;
        const bool text = id <= 9 || id == 18;
        const bool time = id >= 10 && id <= 13;
        // Ids 2–9 and 18 must be text, 10–13 must be file times, and 14–16 and 19 must be 32-bit
        // integers. Id 10 is later shown as a duration. A property of any other type is skipped.
        const uint32_t expected = text ? kTypeText : time ? kTypeFileTime : kTypeI4;
        if (property.type != expected)
            continue;
        SSummaryProperty taken;
        taken.id = uint8_t(id);
        if (text)
            taken.text = DecodeCodePage(property.text, codePage);
        else if (time)
            taken.time = property.value;
        else
            taken.number = int32_t(uint32_t(property.value));
        properties.push_back(taken);
    }
    // The std::map gives ascending id order, which becomes the order in the blob.
    return PackProperties(properties, out);
}
