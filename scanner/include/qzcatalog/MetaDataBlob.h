// The metadata blob: the EXIF data of a picture or the summary properties of a document, stored as an item
// value of type 10. Its writers read a scanned file; its readers walk a stored blob section by section and
// item by item, giving each item as a label and a value text.
//
// Blob layout (little-endian): u16 section count, then sections of {u8 type (1 EXIF, 2 general properties),
// u16 payload length, payload}. The writers make blobs of one section.
#pragma once

#include <QString>
#include <QUuid>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

struct SExifInfo;

// A writer's output: a block from new[] that the caller takes over, and its size in bytes.
struct QZ_METADATA_INFO {
    uint8_t* blob = nullptr;
    uint32_t size = 0;
};

static_assert(std::endian::native == std::endian::little, "the packed blob records are little-endian");

#pragma pack(push, 1)
// The EXIF payload; the comment of commentLength UTF-16 units follows the record.
struct QZ_SHARED_EXIF {
    char16_t version[5];
    char16_t cameraMake[32];
    char16_t cameraModel[40];
    char16_t dateTime[20];
    int32_t height;
    int32_t width;
    int32_t orientation;
    int32_t isColor;
    int32_t process;
    int32_t flashUsed;
    double focalLength;
    double exposureTime;
    double apertureFNumber;
    double distance;
    double ccdWidth;
    double exposureBias;
    int32_t whiteBalance;
    int32_t meteringMode;
    int32_t exposureProgram;
    int32_t isoEquivalent;
    int32_t compressionLevel;
    double focalPlaneXRes;
    double focalPlaneYRes;
    double focalPlaneUnits;
    double xResolution;
    double yResolution;
    double resolutionUnit;
    double brightness;
    uint16_t commentLength;
};
#pragma pack(pop)
static_assert(sizeof(QZ_SHARED_EXIF) == 344);
static_assert(offsetof(QZ_SHARED_EXIF, cameraMake) == 10);
static_assert(offsetof(QZ_SHARED_EXIF, cameraModel) == 74);
static_assert(offsetof(QZ_SHARED_EXIF, dateTime) == 154);
static_assert(offsetof(QZ_SHARED_EXIF, height) == 194);
static_assert(offsetof(QZ_SHARED_EXIF, flashUsed) == 214);
static_assert(offsetof(QZ_SHARED_EXIF, focalLength) == 218);
static_assert(offsetof(QZ_SHARED_EXIF, exposureBias) == 258);
static_assert(offsetof(QZ_SHARED_EXIF, whiteBalance) == 266);
static_assert(offsetof(QZ_SHARED_EXIF, compressionLevel) == 282);
static_assert(offsetof(QZ_SHARED_EXIF, focalPlaneXRes) == 286);
static_assert(offsetof(QZ_SHARED_EXIF, brightness) == 334);
static_assert(offsetof(QZ_SHARED_EXIF, commentLength) == 342);

// The iterator state of the section and item readers.
struct CMetaDataBlock {
    uint16_t counter = 0;        // sections left; inside a section the item number
    uint8_t sectionType = 0;
    uint16_t length = 0;         // bytes of the current section not yet passed
    const uint8_t* position = nullptr;
    uint32_t bytesLeft = 0;      // bytes of the blob from position on
};

// One summary property as the general-properties writer takes it; the id fixes which value counts:
// text for 2 to 9 and 18, time for 10 to 13 (FILETIME; for 10 a duration), number for 14, 15, 16 and 19.
struct SSummaryProperty {
    uint8_t id = 0;
    QString text;
    uint64_t time = 0;
    int32_t number = 0;
};

class CMetaData {
public:
    static constexpr uint8_t kSectionExif = 1;
    static constexpr uint8_t kSectionGeneral = 2;
    static constexpr int kLastExifItem = 24;
    static constexpr qsizetype kMaxItemText = 1023;

    // Writers: true with a new blob, false with a null blob.
    static bool DoExif(const QString& path, QZ_METADATA_INFO& out);
    static bool DoProperties(const QString& path, QZ_METADATA_INFO& out);
    static bool PackExif(const SExifInfo& info, QZ_METADATA_INFO& out);
    // Properties in the order given; what does not fit the 16-bit section length is cut or left out.
    static bool PackProperties(const std::vector<SSummaryProperty>& properties, QZ_METADATA_INFO& out);

    // Readers. Every section and item is checked against the blob's size; a damaged one ends the walk.
    static int32_t GetSectionHeadPosition(const void* blob, uint32_t bytes, CMetaDataBlock& block);
    // 0 with the next section, 1 when none is left. Types other than 1 and 2 leave the outputs as they were.
    static int32_t GetNextSection(CMetaDataBlock& block, QString& name, QUuid& guid, uint16_t& type);
    static int32_t GetSubSectionHeadPosition(const CMetaDataBlock& section, CMetaDataBlock& item);
    // 0 with the next item whose value is not empty, 1 when the section has no more items.
    static int32_t GetNextSubSection(CMetaDataBlock& item, QString& label, QString& value, uint16_t& id);
    // Every value of every section, separated by single blanks. Always 0.
    static int32_t GetMetaDataText(const void* blob, uint32_t bytes, QString& text);

    // The item's label and value text (the value may be empty); false for numbers above 24. The record must
    // be followed by its comment.
    static bool GetExifItem(const QZ_SHARED_EXIF* exif, int item, QString& label, QString& value);
    // Reads the value of property id at position (within bytesLeft), moving both past it; false for an id
    // outside the table or a value that does not fit.
    static bool GetPropertyItem(const uint8_t*& position, uint32_t& bytesLeft, uint8_t id, QString& label,
                                QString& value);

private:
    // A new blob of one section; returns where its payload of payloadBytes goes.
    static uint8_t* NewBlob(uint8_t sectionType, uint32_t payloadBytes, QZ_METADATA_INFO& out);
};
