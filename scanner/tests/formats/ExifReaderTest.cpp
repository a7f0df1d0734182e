/*
 * Checks the EXIF reader on JPEG files and bare EXIF blocks built in memory with the test
 * builders. Read wraps a file in a read-only QBuffer, runs ReadJpegSections and gathers the filled
 * SExifInfo, the result and the last error, so each test compares fields after one complete pass.
 * The cases cover both byte orders, values derived from other tags, which directory wins when tags
 * repeat, NaN inputs, the JPEG section walk and its limits, comment clean-up, damaged headers,
 * looping and deeply nested directories, and random damage that must leave every text field
 * terminated.
 */
#include "ExifBuilder.h"
#include "MutationRun.h"
#include "qzcatalog/ExifReader.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cstring>

using scanner_test::CExifBuilder;
using scanner_test::FrameHeader;
using scanner_test::JpegFile;
using scanner_test::SJpegSection;

namespace {

constexpr uint8_t kApp1 = 0xE1;

// Holds everything one read produces, so a test can check the outcome, the fields and the message
// of the same pass.
struct SRead {
    bool result = false;
    SExifInfo info;
    QString lastError;
};

// The reader writes into read.info through the pointer given to its constructor; LastError is
// taken after ReadJpegSections, so it holds the message of this pass only.
SRead Read(const QByteArray& file)
{
    SRead read;
    CExifReader reader(&read.info);
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    read.result = reader.ReadJpegSections(buffer);
    read.lastError = reader.LastError();
    return read;
}

// A camera's block with the usual tags.
QByteArray CameraBlock(bool motorola)
{
    CExifBuilder exif(motorola);
    exif.AddText(CExifBuilder::kMain, 0x010F, "Maker");
    // Longer than the model field holds, so the read must cut it to 39 characters and still
    // terminate it.
    exif.AddText(CExifBuilder::kMain, 0x0110, "Model 7 with a name longer than thirty-nine characters");
    exif.AddShort(CExifBuilder::kMain, 0x0112, 6);
    exif.AddRational(CExifBuilder::kMain, 0x011A, 72, 1);
    exif.AddShort(CExifBuilder::kMain, 0x0128, 2);
    exif.AddUndefined(CExifBuilder::kExif, 0x9000, "0220");
    exif.AddText(CExifBuilder::kExif, 0x9003, "2024:05:06 07:08:09");
    exif.AddRational(CExifBuilder::kExif, 0x829A, 1, 250);
    exif.AddRational(CExifBuilder::kExif, 0x829D, 28, 10);
    exif.AddShort(CExifBuilder::kExif, 0x8827, 2);
    exif.AddSignedRational(CExifBuilder::kExif, 0x9204, -1, 3);
    exif.AddShort(CExifBuilder::kExif, 0x9207, 5);
    exif.AddShort(CExifBuilder::kExif, 0x9209, 0x19);
    exif.AddRational(CExifBuilder::kExif, 0x920A, 70, 10);
    // These pixel sizes, 2048 by 1536, differ from the frame header's 640 by 480; the test expects
    // the frame header's values, while the CCD width is worked out from 2048.
    exif.AddLong(CExifBuilder::kExif, 0xA002, 2048);
    exif.AddLong(CExifBuilder::kExif, 0xA003, 1536);
    exif.AddRational(CExifBuilder::kExif, 0xA20E, 204800, 527);
    exif.AddShort(CExifBuilder::kExif, 0xA210, 4);
    // The length 19 is passed because the text holds NULs: an eight-byte prefix, then the comment
    // with spaces around it.
    exif.AddUndefined(CExifBuilder::kExif, 0x9286, QByteArray("ASCII\0\0\0 Holiday  ", 19));
    return exif.Build();
}

QByteArray CameraJpeg(bool motorola)
{
    // The frame marker 0xC2 and its three components are what process and isColor report.
    return JpegFile({{0xE0, "JFIF"}, {kApp1, CameraBlock(motorola)}, {0xC2, FrameHeader(640, 480, 3)}});
}

}  // namespace

TEST(ExifReader, ReadsCameraBlockInBothByteOrders)
{
    // Every field must come out the same whether the block is written in Intel or Motorola order.
    for (bool motorola : {false, true}) {
        const SRead read = Read(CameraJpeg(motorola));
        const SExifInfo& info = read.info;
        ASSERT_TRUE(read.result);
        ASSERT_TRUE(info.isExif);
        EXPECT_STREQ(info.cameraMake, "Maker");
        EXPECT_STREQ(info.cameraModel, "Model 7 with a name longer than thirty-");  // 39 characters
        EXPECT_STREQ(info.version, "0220");
        EXPECT_STREQ(info.dateTime, "2024:05:06 07:08:09");
        EXPECT_EQ(info.orientation, 6);
        // Width and height come from the frame header, not from the EXIF pixel-size tags.
        EXPECT_EQ(info.width, 640);
        EXPECT_EQ(info.height, 480);
        EXPECT_EQ(info.isColor, 1);
        EXPECT_EQ(info.process, 0xC2);
        // The flash tag holds 0x19; the reader reduces it to the flag 1.
        EXPECT_EQ(info.flashUsed, 1);
        EXPECT_FLOAT_EQ(info.exposureTime, 0.004f);
        EXPECT_FLOAT_EQ(info.apertureFNumber, 2.8f);
        EXPECT_EQ(info.isoEquivalent, 400);  // below 50: times 200
        // The signed rational -1/3 keeps its sign.
        EXPECT_FLOAT_EQ(info.exposureBias, -1.0f / 3);
        EXPECT_EQ(info.meteringMode, 5);
        EXPECT_FLOAT_EQ(info.focalLength, 7.0f);
        EXPECT_FLOAT_EQ(info.xResolution, 72.0f);
        // A unit value of 2 gives the factor 1.0; the focal-plane unit value 4 gives 0.03937,
        // which is 1/25.4.
        EXPECT_FLOAT_EQ(info.resolutionUnit, 1.0f);
        EXPECT_FLOAT_EQ(info.focalPlaneUnits, 0.03937007874f);
        // 2048 pixels at 204800/527 per millimetre: 5.27 mm.
        EXPECT_NEAR(info.ccdWidth, 5.27, 1e-4);
        // The eight-byte prefix is dropped and the spaces around the text are trimmed.
        EXPECT_STREQ(info.comments, "Holiday");
    }
}

TEST(ExifReader, DerivedValues)
{
    // The block has no frame header and only tags whose values have to be worked out.
    CExifBuilder exif(false);
    exif.AddShort(CExifBuilder::kMain, 0x0112, 9);
    // The value 6 yields 1/64, that is 2 to the power -6.
    exif.AddSignedRational(CExifBuilder::kExif, 0x9201, 6, 1);
    // The value 4 yields f/4, the square root of 2 raised to the fourth power.
    exif.AddRational(CExifBuilder::kExif, 0x9202, 4, 1);
    exif.AddRational(CExifBuilder::kExif, 0x9206, 0xFFFFFFFF, 0);
    exif.AddUndefined(CExifBuilder::kExif, 0x9286, "Plain comment   ");
    const SRead read = Read(JpegFile({{kApp1, exif.Build()}}));
    ASSERT_TRUE(read.info.isExif);
    EXPECT_FLOAT_EQ(read.info.exposureTime, 1.0f / 64);
    EXPECT_FLOAT_EQ(read.info.apertureFNumber, 4.0f);
    // Orientation 9 is rejected: the field stays 0 and the message is set, yet the block still
    // counts as EXIF.
    EXPECT_EQ(read.info.orientation, 0);
    EXPECT_EQ(read.lastError, QStringLiteral("Undefined rotation value"));
    EXPECT_EQ(read.info.distance, 0.0f);  // denominator 0
    // Without the eight-byte prefix the whole text is taken, with its trailing spaces trimmed.
    EXPECT_STREQ(read.info.comments, "Plain comment");
}

// The thumbnail's directory (IFD1) follows the image's: its resolution does not replace the image's, and its
// thumbnail fields are read.
TEST(ExifReader, ImageDirectoryWinsOverTheThumbnails)
{
    CExifBuilder exif(false);
    exif.AddRational(CExifBuilder::kMain, 0x011A, 300, 1);
    exif.AddRational(CExifBuilder::kMain, 0x011B, 300, 1);
    exif.AddShort(CExifBuilder::kMain, 0x0128, 2);
    exif.AddRational(CExifBuilder::kThumbnail, 0x011A, 72, 1);
    exif.AddRational(CExifBuilder::kThumbnail, 0x011B, 72, 1);
    exif.AddShort(CExifBuilder::kThumbnail, 0x0128, 3);
    exif.AddRational(CExifBuilder::kThumbnail, 0x9206, 5, 2);  // only in the thumbnail's: taken
    // An offset of 8 and a length of 4 inside the block give a thumbnail pointer and a size of 4.
    exif.AddLong(CExifBuilder::kThumbnail, 0x0201, 8);
    exif.AddLong(CExifBuilder::kThumbnail, 0x0202, 4);
    const SRead read = Read(JpegFile({{kApp1, exif.Build()}}));
    ASSERT_TRUE(read.info.isExif);
    EXPECT_EQ(read.info.xResolution, 300.0f);
    EXPECT_EQ(read.info.yResolution, 300.0f);
    // The thumbnail's unit 3 does not replace the image's unit 2, so the factor stays 1.0.
    EXPECT_EQ(read.info.resolutionUnit, 1.0f);
    EXPECT_EQ(read.info.distance, 2.5f);
    EXPECT_EQ(read.info.thumbnailSize, 4u);
    EXPECT_NE(read.info.thumbnail, nullptr);
}

// Floats and doubles may hold NaN: integer fields take 0, never an undefined conversion.
TEST(ExifReader, NotANumberGivesZeroInIntegerFields)
{
    for (const bool motorola : {false, true}) {
        CExifBuilder exif(motorola);
        const QByteArray nan = exif.Long(0x7FF80000);
        // The two 32-bit halves follow the block's byte order, high half first for Motorola and
        // low half first for Intel, so both orders read as the same double.
        const QByteArray doubleNan = motorola ? nan + exif.Long(0) : exif.Long(0) + nan;
        // Format 11 holds a float and format 12 a double; here they carry NaN into orientation,
        // white balance, ISO and the thumbnail offset.
        exif.AddEntry(CExifBuilder::kMain, 0x0112, 11, 1, exif.Long(0x7FC00000));
        exif.AddEntry(CExifBuilder::kExif, 0x9208, 12, 1, doubleNan);
        // A NaN with the sign bit set must also give 0.
        exif.AddEntry(CExifBuilder::kExif, 0x8827, 11, 1, exif.Long(0xFFC00000));
        exif.AddEntry(CExifBuilder::kThumbnail, 0x0201, 12, 1, doubleNan);
        // A valid length does not help: with a NaN offset no thumbnail pointer is set.
        exif.AddLong(CExifBuilder::kThumbnail, 0x0202, 4);
        const SRead read = Read(JpegFile({{kApp1, exif.Build()}}));
        ASSERT_TRUE(read.info.isExif) << motorola;
        EXPECT_EQ(read.info.orientation, 0) << motorola;
        EXPECT_EQ(read.info.whiteBalance, 0) << motorola;
        EXPECT_EQ(read.info.isoEquivalent, 0) << motorola;
        EXPECT_EQ(read.info.thumbnail, nullptr) << motorola;
    }
}

TEST(ExifReader, JpegWalk)
{
    const QByteArray exif = CameraBlock(false);
    // Twenty table sections before the scan is one past the limit; nineteen stays within it.
    std::vector<SJpegSection> twenty(20, SJpegSection{0xDB, "table"});
    std::vector<SJpegSection> nineteen(19, SJpegSection{0xDB, "table"});
    struct Case {
        const char* name;
        QByteArray file;
        bool result;
        bool isExif;
    };
    // Among the bounds set here: 25 APP0 sections pass although they exceed the limit, an
    // end-of-image marker after the EXIF block fails the walk but keeps what was read, and six
    // 0xFF padding bytes before a marker are accepted while seven fail.
    const Case cases[] = {
        {"not a JPEG", QByteArray("GIF89a"), false, false},
        {"no EXIF block", JpegFile({{0xE0, "JFIF"}, {0xFE, "note"}}), true, false},
        {"APP1 without Exif", JpegFile({{kApp1, "http://ns.adobe.com/xap/1.0/"}}), true, false},
        {"20 sections before the scan", JpegFile(twenty), false, false},
        {"19 sections before the scan", JpegFile(nineteen), true, false},
        {"dropped sections do not count", JpegFile(std::vector<SJpegSection>(25, SJpegSection{0xE0, "J"})), true, false},
        {"end of image first", JpegFile({{kApp1, exif}, {0xD9, ""}}, false), false, true},
        {"cut inside a section", JpegFile({{kApp1, exif}}).left(40), false, false},
        {"length below 2", QByteArray("\xFF\xD8\xFF\xE1\x00\x01", 6), false, false},
        {"six padding bytes", QByteArray("\xFF\xD8\xFF\xFF\xFF\xFF\xFF\xFF\xDA\x00\x02", 11), true, false},
        {"seven padding bytes", QByteArray("\xFF\xD8\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xDA\x00\x02", 12), false, false},
    };
    for (const Case& c : cases) {
        const SRead read = Read(c.file);
        EXPECT_EQ(read.result, c.result) << c.name;
        EXPECT_EQ(read.info.isExif, c.isExif) << c.name;
    }
    EXPECT_EQ(Read(JpegFile(twenty)).lastError, QStringLiteral("Too many sections in jpg file"));
}

TEST(ExifReader, CommentBlock)
{
    // The first comment counts; CR LF becomes LF, other control characters "?".
    const SRead read = Read(JpegFile({{0xFE, "one\r\ntwo\rthree\x01\tend"}, {0xFE, "second"}}));
    EXPECT_STREQ(read.info.comments, "one\ntwo?three?\tend");
    const SRead longComment = Read(JpegFile({{0xFE, QByteArray(1500, 'c')}}));
    // A 1500-byte comment is cut to 998 characters.
    EXPECT_EQ(std::strlen(longComment.info.comments), 998u);
}

TEST(ExifReader, DamagedBlocks)
{
    // Intel order, matching CameraBlock(false), so the replaced words read back as written.
    CExifBuilder builder(false);
    const QByteArray valid = CameraBlock(false);
    // Each case copies the valid block and overwrites bytes at one offset, so only one field is
    // damaged.
    auto withWord = [&](int at, const QByteArray& bytes) { return QByteArray(valid).replace(at, bytes.size(), bytes); };
    // Offsets in the block: 6 byte order, 8 the 42, 10 the first directory's offset, 14 its entry count,
    // 16 the first entry (tag, format, count, value).
    struct Case {
        const char* name;
        QByteArray block;
        QString error;
    };
    // Format code 13 lies above 12, the highest code used in the NaN test.
    const Case cases[] = {
        {"header", withWord(0, "Exif\1"), QStringLiteral("Incorrect Exif header")},
        {"byte order", withWord(6, "XX"), QStringLiteral("Invalid Exif alignment marker.")},
        {"start", withWord(8, builder.Short(43)), QStringLiteral("Invalid Exif start (1)")},
        {"first offset", withWord(10, builder.Long(40)), QStringLiteral("Suspicious offset of first IFD value")},
        {"entry count", withWord(14, builder.Short(500)), QStringLiteral("Illegally sized directory")},
        {"format", withWord(18, builder.Short(13)), QStringLiteral("Illegal format code in EXIF dir")},
        {"value offset", withWord(24, builder.Long(0xFFFFFFF0)), QStringLiteral("Illegal pointer offset value in EXIF.")},
    };
    for (const Case& c : cases) {
        SExifInfo info;
        CExifReader reader(&info);
        // ProcessExifSection takes the APP1 payload directly, starting at its "Exif" header, with
        // no JPEG framing around it.
        const auto* data = reinterpret_cast<const uint8_t*>(c.block.constData());
        EXPECT_FALSE(reader.ProcessExifSection(data, uint32_t(c.block.size()))) << c.name;
        // Every one of these failures leaves isExif false.
        EXPECT_FALSE(info.isExif) << c.name;
        EXPECT_EQ(reader.LastError(), c.error) << c.name;
    }
}

TEST(ExifReader, FirstDirectoryAtAnnouncedOffsetAndLinksThatLoop)
{
    CExifBuilder b(false);
    // The first directory at 16, after 8 bytes that would read as a directory of 0xFFFF entries.
    auto entry = [&b](uint16_t tag, uint16_t format, uint32_t value) {
        // Each entry is 12 bytes: tag, format, count 1 and a four-byte value, where a short value
        // is padded with a zero short.
        return b.Short(tag) + b.Short(format) + b.Long(1) + (format == 3 ? b.Short(uint16_t(value)) + b.Short(0) : b.Long(value));
    };
    // The eight header bytes plus eight 0xFF bytes place the first directory at 16, the offset the
    // header announces.
    QByteArray tiff = "II" + b.Short(42) + b.Long(16) + QByteArray(8, '\xFF');
    // Sixteen plus the count, three 12-byte entries and the next link gives 58, where the next
    // directory is written. The 0x8769 entry and the next link both point back to 16, and the
    // directory at 58 links to itself, so the reader must stop following them.
    tiff += b.Short(3) + entry(0x0112, 3, 3) + entry(0x8769, 4, 16) + entry(0xA005, 4, 58) + b.Long(16);
    // A directory at 58 whose next link points at itself.
    tiff += b.Short(1) + entry(0x9207, 3, 2) + b.Long(58);
    const QByteArray block = QByteArray("Exif\0\0", 6) + tiff;
    SExifInfo info;
    CExifReader reader(&info);
    // The read finishes and takes values from both directories.
    EXPECT_TRUE(reader.ProcessExifSection(reinterpret_cast<const uint8_t*>(block.constData()), uint32_t(block.size())));
    EXPECT_EQ(info.orientation, 3);
    EXPECT_EQ(info.meteringMode, 2);

    // Directories nested deeper than four levels are not read.
    QByteArray nested = "II" + b.Short(42) + b.Long(8);
    // Seven directories, each pointing to the next through its 0x8769 entry and each setting white
    // balance to its level.
    for (int level = 0; level < 7; ++level) {
        const auto here = uint32_t(nested.size());
        // Each level is 2 + 2 * 12 + 4 = 30 bytes, so the pointer to here + 30 leads to the next
        // level; level 0 starts at 8.
        nested += b.Short(2) + entry(0x9208, 3, uint32_t(level)) + entry(0x8769, 4, here + 30) + b.Long(0);
    }
    const QByteArray deep = QByteArray("Exif\0\0", 6) + nested;
    SExifInfo deepInfo;
    CExifReader deepReader(&deepInfo);
    EXPECT_TRUE(deepReader.ProcessExifSection(reinterpret_cast<const uint8_t*>(deep.constData()), uint32_t(deep.size())));
    // White balance 4 is the value written by level 4, the last level read.
    EXPECT_EQ(deepInfo.whiteBalance, 4);
}

TEST(ExifReader, DamagedFiles)
{
    // Random damage is applied to the camera file in both byte orders.
    for (bool motorola : {false, true})
        scanner_test::RunMutations(CameraJpeg(motorola), 3000, 143, [](const QByteArray& file) {
            const SRead read = Read(file);
            const SExifInfo& info = read.info;
            // Whatever the damage, each fixed-size text field must hold a terminating NUL inside
            // its array.
            EXPECT_NE(std::memchr(info.version, 0, sizeof info.version), nullptr);
            EXPECT_NE(std::memchr(info.cameraMake, 0, sizeof info.cameraMake), nullptr);
            EXPECT_NE(std::memchr(info.cameraModel, 0, sizeof info.cameraModel), nullptr);
            EXPECT_NE(std::memchr(info.dateTime, 0, sizeof info.dateTime), nullptr);
            EXPECT_NE(std::memchr(info.comments, 0, sizeof info.comments), nullptr);
        });
}
