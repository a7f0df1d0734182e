// The camera information of a JPEG file: its sections up to the image data, the EXIF block (APP1), the
// comment block and the frame header.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <set>
#include <vector>

// What the reader finds; texts are 8-bit and zero-terminated within their fields.
struct SExifInfo {
    char version[5] = {};
    char cameraMake[32] = {};
    char cameraModel[40] = {};
    char dateTime[20] = {};
    int32_t height = 0;
    int32_t width = 0;
    int32_t orientation = 0;
    int32_t isColor = 0;
    int32_t process = 0;
    int32_t flashUsed = 0;
    float focalLength = 0;
    float exposureTime = 0;
    float apertureFNumber = 0;
    float distance = 0;
    float ccdWidth = 0;
    float exposureBias = 0;
    int32_t whiteBalance = 0;
    int32_t meteringMode = 0;
    int32_t exposureProgram = 0;
    int32_t isoEquivalent = 0;
    int32_t compressionLevel = 0;
    float focalPlaneXRes = 0;
    float focalPlaneYRes = 0;
    float focalPlaneUnits = 0;
    float xResolution = 0;
    float yResolution = 0;
    float resolutionUnit = 0;
    float brightness = 0;
    char comments[1000] = {};
    const uint8_t* thumbnail = nullptr;  // inside the kept EXIF section
    uint32_t thumbnailSize = 0;
    bool isExif = false;
};

class CExifReader {
public:
    static constexpr int kMaxSections = 20;
    static constexpr int kMaxDirectoryDepth = 4;

    explicit CExifReader(SExifInfo* info) : m_info(info) {}
    CExifReader(const CExifReader&) = delete;
    CExifReader& operator=(const CExifReader&) = delete;

    // Walks the JPEG markers; true when the start of the image data was reached, false on any error (the
    // reason is the last error). The record's isExif tells whether EXIF data was read.
    bool ReadJpegSections(QIODevice& file);
    // The data of an APP1 section after its two length bytes; the result is also stored as isExif.
    bool ProcessExifSection(const uint8_t* block, uint32_t size);

    const QString& LastError() const { return m_lastError; }

private:
    struct Section {
        QByteArray data;  // with the two length bytes
        uint8_t marker;
    };

    // A directory of the TIFF data at offset; false ends the whole walk. The directories that follow the image's
    // (the thumbnail's) fill only the fields that the image's left unread.
    bool ProcessExifDirectory(uint32_t offset, int depth, bool afterImage = false);
    void ProcessEntry(uint16_t tag, uint16_t format, const uint8_t* value, uint32_t bytes);
    void ProcessComment(const uint8_t* data, uint32_t size);
    void ProcessFrame(const uint8_t* data, uint32_t size, uint8_t marker);
    void ProcessUserComment(const uint8_t* value, uint32_t bytes);
    double ConvertAnyFormat(const uint8_t* value, uint16_t format) const;
    uint16_t Get16(const uint8_t* at) const;
    uint32_t Get32(const uint8_t* at) const;
    bool Fail(const char* error);

    SExifInfo* m_info;
    QString m_lastError;
    int m_exifImageWidth = 0;
    bool m_motorola = false;
    std::vector<Section> m_sections;
    // The TIFF data of the EXIF block being read and the directories already visited.
    const uint8_t* m_tiff = nullptr;
    uint32_t m_tiffSize = 0;
    std::set<uint32_t> m_visited;
    // Tags read from the block so far: the image's values win over the thumbnail's (whose resolution is
    // usually 72).
    std::set<uint16_t> m_tagsRead;
    uint32_t m_thumbnailOffset = 0;
};
