/*
 * Checks how metadata is packed into blobs and read back as labelled items and text. The writers
 * turn an SExifInfo or a list of summary properties into a blob made of a two-byte section count,
 * then for each section a type byte, a two-byte length and the payload. Items walks sections and
 * their items with the CMetaData walkers, and Text asks for the joined text. The MetaDataBlob
 * fixture fixes the time zone and locale so dates and numbers print the same on every machine.
 * Later tests feed damaged and odd blobs, which must give no items and an empty text, and read
 * real files through DoExif and DoProperties.
 */
#include "CompoundFileWriter.h"
#include "ExifBuilder.h"
#include "MutationRun.h"
#include "qzcatalog/ExifReader.h"
#include "qzcatalog/MetaDataBlob.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

using scanner_test::CCompoundFileWriter;
using scanner_test::CPropertySetWriter;

namespace {

// Owns a writer's blob.
struct SBlob {
    // Takes over the writer's buffer so it is freed when the holder goes out of scope; Bytes
    // copies it for the walkers.
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    explicit SBlob(const QZ_METADATA_INFO& info) : data(info.blob), size(info.size) {}
    QByteArray Bytes() const { return QByteArray(reinterpret_cast<const char*>(data.get()), size); }
};

// Every item of every section as "label=value" lines.
QStringList Items(const QByteArray& blob)
{
    QStringList items;
    CMetaDataBlock section;
    // The head position is set from the whole blob; GetNextSection then returns 0 for each section
    // it yields.
    CMetaData::GetSectionHeadPosition(blob.constData(), uint32_t(blob.size()), section);
    QString name;
    QUuid guid;
    uint16_t type = 0;
    while (CMetaData::GetNextSection(section, name, guid, type) == 0) {
        CMetaDataBlock item;
        // The item walk starts from the section just yielded.
        CMetaData::GetSubSectionHeadPosition(section, item);
        QString label;
        QString value;
        uint16_t id = 0;
        while (CMetaData::GetNextSubSection(item, label, value, id) == 0)
            items << QStringLiteral("%1:%2=%3").arg(id).arg(label, value);
    }
    return items;
}

QString Text(const QByteArray& blob)
{
    // The text starts as "not set" so a test can tell whether GetMetaDataText wrote to it; any
    // return other than 0 fails the test, damaged blobs included.
    QString text = QStringLiteral("not set");
    EXPECT_EQ(CMetaData::GetMetaDataText(blob.constData(), uint32_t(blob.size()), text), 0);
    return text;
}

// Local time in UTC and the C locale, so that time texts are fixed.
class MetaDataBlob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old TZ is kept so TearDown can restore it; tzset makes the C time functions pick up
        // the change.
        m_savedTz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        tzset();
        // The C locale fixes decimal points and month names in the printed values.
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override
    {
        qputenv("TZ", m_savedTz);
        tzset();
        QLocale::setDefault(QLocale::system());
    }

private:
    QByteArray m_savedTz;
};

// A record with only the common camera fields set; distance -1 prints as "Infinite".
SExifInfo CameraRecord()
{
    SExifInfo info;
    std::strcpy(info.version, "0220");
    std::strcpy(info.cameraMake, "Maker");
    std::strcpy(info.cameraModel, "Model 7");
    std::strcpy(info.dateTime, "2024:05:06 07:08:09");
    info.width = 640;
    info.height = 480;
    info.isColor = 1;
    info.process = 0xC0;
    info.focalLength = 7.0f;
    info.ccdWidth = 5.27f;
    info.exposureTime = 0.004f;
    info.distance = -1;
    info.isExif = true;
    return info;
}

}  // namespace

TEST_F(MetaDataBlob, ExifBlobBytes)
{
    QZ_METADATA_INFO out;
    ASSERT_TRUE(CMetaData::PackExif(CameraRecord(), out));
    const SBlob blob(out);
    // Five header bytes and a 344-byte payload.
    ASSERT_EQ(blob.size, 349u);
    const uint8_t* b = blob.data.get();
    // One section, of type 1, whose length 344 is the size less the five header bytes.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(b), 1);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(b + 3), 344);
    // Texts are stored as UTF-16: the first unit of the make, 'M', sits at payload offset 10.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(b + 5 + 10), u'M');
    EXPECT_EQ(qFromLittleEndian<int32_t>(b + 5 + 198), 640);
    EXPECT_EQ(qFromLittleEndian<uint64_t>(b + 5 + 218), qFromLittleEndian<uint64_t>(&blob.data[5 + 218]));
    // The focal length is kept as the eight raw bytes of a double, read here with memcpy.
    double focal;
    std::memcpy(&focal, b + 5 + 218, 8);
    EXPECT_EQ(focal, 7.0);
    // The comment length, in the payload's last two bytes, is 0 when there is no comment.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(b + 5 + 342), 0);

    SExifInfo withComment = CameraRecord();
    // Four Latin-1 characters become four UTF-16 units, eight bytes, raising the length to 352.
    std::strcpy(withComment.comments, "caf\xE9");
    ASSERT_TRUE(CMetaData::PackExif(withComment, out));
    const SBlob commented(out);
    EXPECT_EQ(commented.size, 349u + 8);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(commented.data.get() + 3), 352);
    EXPECT_TRUE(Items(commented.Bytes()).contains(QStringLiteral(u"24:Comment=café")));
}

TEST_F(MetaDataBlob, ExifItems)
{
    QZ_METADATA_INFO out;
    ASSERT_TRUE(CMetaData::PackExif(CameraRecord(), out));
    const SBlob blob(out);
    // Items with an empty value are left out, so indexes 5, 12 and 15 to 24 are missing. The 35 mm
    // item turns 7 mm on a 5.27 mm wide sensor into 48 mm, and the exposure 0.004 prints as
    // (1/250).
    EXPECT_EQ(Items(blob.Bytes()),
              QStringList({"0:Version=0220", "1:Camera producer=Maker", "2:Model=Model 7",
                           "3:Date and time=2024:05:06 07:08:09", "4:Width x Height=640 x 480", "6:IsColor=Color",
                           "7:Encoding=Baseline", "8:Flash used=No", "9:Focal length= 7.0 mm",
                           "10:Focal length 35 mm=48 mm", "11:Exposure time=(1/250)", "13:Distance=Infinite",
                           "14:CCD width=5.27 mm"}));
    // The text joins the non-empty values with single spaces; the double space comes from the
    // leading space of the focal length value.
    EXPECT_EQ(Text(blob.Bytes()), QStringLiteral("0220 Maker Model 7 2024:05:06 07:08:09 640 x 480 Color Baseline "
                                                 "No  7.0 mm 48 mm (1/250) Infinite 5.27 mm"));

    struct Case {
        void (*set)(QZ_SHARED_EXIF&);
        int item;
        const char* value;
    };
    // Each case changes one field of a copy and checks one item. An exposure of 1e-300 shows the
    // largest int as the denominator, orientation 1 and white balance 4 print nothing, a
    // resolution without a unit prints nothing, and 300 over the unit 0.3937 gives 762.0.
    const Case cases[] = {
        {[](QZ_SHARED_EXIF& e) { e.exposureTime = 0.8; }, 11, " 0.800 s"},
        {[](QZ_SHARED_EXIF& e) { e.exposureTime = 0; }, 11, ""},
        {[](QZ_SHARED_EXIF& e) { e.exposureTime = 1e-300; }, 11, "(1/2147483647)"},
        {[](QZ_SHARED_EXIF& e) { e.distance = 0; }, 13, ""},
        {[](QZ_SHARED_EXIF& e) { e.distance = 3.456; }, 13, "3.46 m"},
        {[](QZ_SHARED_EXIF& e) { e.orientation = 1; }, 5, ""},
        {[](QZ_SHARED_EXIF& e) { e.orientation = 6; }, 5, "6"},
        {[](QZ_SHARED_EXIF& e) { e.isColor = 0; }, 6, "Black & White"},
        {[](QZ_SHARED_EXIF& e) { e.process = 0xCF; }, 7, "Differential lossless, arithmetic coding"},
        {[](QZ_SHARED_EXIF& e) { e.process = 0xC4; }, 7, "Unknown"},
        {[](QZ_SHARED_EXIF& e) { e.ccdWidth = 0; }, 10, ""},
        {[](QZ_SHARED_EXIF& e) { e.apertureFNumber = 2.8; }, 12, "f/2.8"},
        {[](QZ_SHARED_EXIF& e) { e.exposureBias = -0.333; }, 15, "-0.33"},
        {[](QZ_SHARED_EXIF& e) { e.whiteBalance = 3; }, 16, "incandescent"},
        {[](QZ_SHARED_EXIF& e) { e.whiteBalance = 4; }, 16, ""},
        {[](QZ_SHARED_EXIF& e) { e.meteringMode = 2; }, 17, "center weight"},
        {[](QZ_SHARED_EXIF& e) { e.exposureProgram = 4; }, 18, "shutter priority (semi-auto)"},
        {[](QZ_SHARED_EXIF& e) { e.isoEquivalent = 8; }, 19, " 8"},
        {[](QZ_SHARED_EXIF& e) { e.compressionLevel = 4; }, 20, "fine"},
        {[](QZ_SHARED_EXIF& e) { e.xResolution = 300; }, 21, ""},  // no unit
        {[](QZ_SHARED_EXIF& e) { e.yResolution = 300, e.resolutionUnit = 0.3937007874; }, 22, "762.0"},
        {[](QZ_SHARED_EXIF& e) { e.brightness = 1.5; }, 23, " 1.500"},
        {[](QZ_SHARED_EXIF& e) { e.flashUsed = 1; }, 8, "Yes"},
    };
    QZ_SHARED_EXIF base;
    // The payload is the QZ_SHARED_EXIF record byte for byte, so it can be copied out and edited
    // directly.
    std::memcpy(&base, blob.data.get() + 5, sizeof base);
    for (const Case& c : cases) {
        QZ_SHARED_EXIF exif = base;
        c.set(exif);
        QString label;
        QString value;
        ASSERT_TRUE(CMetaData::GetExifItem(&exif, c.item, label, value));
        EXPECT_EQ(value, QString::fromLatin1(c.value)) << c.item;
    }
    QString label;
    QString value;
    // Index 25 lies past the last item and gives false.
    EXPECT_FALSE(CMetaData::GetExifItem(&base, 25, label, value));
}

TEST_F(MetaDataBlob, PropertyItems)
{
    // Property times are counted in ticks of 100 nanoseconds.
    const uint64_t may2024 = 133591248000000000ull;  // 2024-05-02 12:00:00 UTC
    std::vector<SSummaryProperty> properties(7);
    properties[0] = {2, QStringLiteral("Title"), 0, 0};
    properties[1] = {4, QString(2000, u'a'), 0, 0};
    // 54,000,000,000 ticks are 5400 seconds.
    properties[2] = {10, {}, 54000000000ull, 0};                 // 1 h 30 min
    properties[3] = {11, {}, 0, 0};                               // never printed
    properties[4] = {12, {}, may2024, 0};
    properties[5] = {14, {}, 0, -3};
    // Two days and one hour are shown as a date and time, not as a span.
    properties[6] = {10, {}, 2 * 864000000000ull + 36000000000ull, 0};
    QZ_METADATA_INFO out;
    ASSERT_TRUE(CMetaData::PackProperties(properties, out));
    const SBlob blob(out);
    // Five header bytes; the title's id, two-byte length and five UTF-16 units; the author's id,
    // length and 4000 bytes in full; four 64-bit values with one id byte each; and the page
    // count's id and four bytes.
    EXPECT_EQ(blob.size, 5u + (1 + 2 + 10) + (1 + 2 + 4000) + 4 * 9 + 5);
    // Byte 2 is the section type and byte 5 the first item's id.
    EXPECT_EQ(blob.data[2], 2);
    EXPECT_EQ(blob.data[5], 2);
    const QStringList items = Items(blob.Bytes());
    EXPECT_EQ(items.size(), 6);  // "Last printed" is in the blob but has no value
    EXPECT_EQ(items[0], QStringLiteral("2:Title=Title"));
    // The author is stored in full but shown cut to 1023 characters.
    EXPECT_EQ(items[1], QStringLiteral("4:Author=") + QString(1023, u'a'));
    EXPECT_EQ(items[2], QStringLiteral("10:Total editing time=01:30:00"));
    EXPECT_EQ(items[3], QStringLiteral("12:Create time/date=2 May 2024 12:00:00"));
    EXPECT_EQ(items[4], QStringLiteral("14:Number of pages=-3"));
    EXPECT_EQ(items[5], QStringLiteral("10:Total editing time=1 Jan 1900 01:00:00"));
    EXPECT_TRUE(Text(blob.Bytes()).startsWith(QStringLiteral("Title aaa")));
}

TEST_F(MetaDataBlob, PropertiesStayWithinTheSectionLength)
{
    const std::vector<SSummaryProperty> properties = {
        {2, QString(65535, u'x'), 0, 0}, {3, QString(10, u'y'), 0, 0}, {14, {}, 0, 5}};
    QZ_METADATA_INFO out;
    ASSERT_TRUE(CMetaData::PackProperties(properties, out));
    const SBlob blob(out);
    // The section length in bytes 3 and 4 matches the payload exactly and fits in 16 bits.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(blob.data.get() + 3), blob.size - 5);
    EXPECT_LE(blob.size - 5, 65535u);
    const QStringList items = Items(blob.Bytes());
    ASSERT_EQ(items.size(), 1);  // the title is cut to fit, nothing else fits
    // 65535 less the item's id byte and two-byte length leaves room for (65535 - 3) / 2 = 32766
    // UTF-16 units.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(blob.data.get() + 6), (65535 - 3) / 2);
}

TEST_F(MetaDataBlob, SectionWalkOverDamagedAndOddBlobs)
{
    QZ_METADATA_INFO out;
    CMetaData::PackProperties({{2, QStringLiteral("T"), 0, 0}, {3, QStringLiteral("S"), 0, 0}}, out);
    const QByteArray general = SBlob(out).Bytes();
    CMetaData::PackExif(CameraRecord(), out);
    const QByteArray exif = SBlob(out).Bytes();

    // Two sections: an unknown type (no items, walk goes on) and the general one; an unknown id ends it.
    QByteArray two = QByteArray("\x02\x00\x07\x02\x00zz", 7) + general.mid(2);
    // The first section has type 7 and the two-byte payload "zz"; general.mid(2) appends the
    // general section from its type byte onward.
    EXPECT_EQ(Items(two), QStringList({"2:Title=T", "3:Subject=S"}));
    QByteArray unknownId = general;
    // Offset 10 is five header bytes plus the title item (id, length, one UTF-16 unit), so the
    // subject's id becomes 17.
    unknownId[5 + 5] = char(17);
    EXPECT_EQ(Items(unknownId), QStringList({"2:Title=T"}));

    QByteArray exifShortComment = exif;
    // A comment length of 3 in the payload's last two bytes asks for six bytes that do not follow.
    qToLittleEndian<uint16_t>(3, exifShortComment.data() + 5 + 342);  // comment beyond the payload
    struct Case {
        const char* name;
        QByteArray blob;
    };
    // Each blob below must give no items and an empty text, with GetMetaDataText still returning
    // 0.
    const Case empty[] = {
        {"no sections", QByteArray("\0\0", 2)},
        {"no bytes", QByteArray()},
        {"section beyond the blob", general.left(general.size() - 1)},
        {"head cut", QByteArray("\x01\x00\x02\x05", 4)},
        {"EXIF payload too short", QByteArray("\x01\x00\x01\x02\x00zz", 7)},
        {"EXIF comment beyond the payload", exifShortComment},
    };
    for (const Case& c : empty) {
        EXPECT_TRUE(Items(c.blob).isEmpty()) << c.name;
        EXPECT_EQ(Text(c.blob), QString()) << c.name;
    }
    // Mutated blobs only pass through Text, which still requires a return of 0.
    for (const QByteArray& valid : {general, exif})
        scanner_test::RunMutations(valid, 3000, 105, [](const QByteArray& blob) { Text(blob); });
}

TEST_F(MetaDataBlob, WritersReadFiles)
{
    QTemporaryDir dir;
    // Writes bytes to a file in the temporary directory and returns its path.
    auto write = [&dir](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    scanner_test::CExifBuilder exif(true);
    exif.AddText(scanner_test::CExifBuilder::kMain, 0x010F, "Maker");
    // One component in the frame header gives "Black & White" in the text.
    const QString jpeg = write("a.jpg", scanner_test::JpegFile(
                                            {{0xE1, exif.Build()}, {0xC0, scanner_test::FrameHeader(4, 3, 1)}}));
    const QString plainJpeg = write("b.jpg", scanner_test::JpegFile({{0xC0, scanner_test::FrameHeader(4, 3, 1)}}));

    CPropertySetWriter set;
    // Code page 65001 makes the UTF-8 bytes below read as "Café".
    set.AddCodePage(65001);
    set.AddText(2, "Caf\xC3\xA9");
    set.AddText(14, "wrong type");  // a text where a number belongs: left out
    set.AddInt(15, 120);
    // A file time of 0 is packed but yields no item.
    set.AddFileTime(13, 0);
    // An unknown id is not packed at all, as the size check below shows.
    set.AddText(30, "unknown id");
    CCompoundFileWriter document;
    document.AddStream(QStringLiteral("WordDocument"), QByteArray(100, 'w'));
    // The summary stream's name begins with the character 5.
    document.AddStream(QString(QChar(5)) + QStringLiteral("SummaryInformation"), set.Build());
    const QString doc = write("c.doc", document.Build());
    CCompoundFileWriter noSummary;
    noSummary.AddStream(QStringLiteral("WordDocument"), QByteArray(100, 'w'));
    const QString bare = write("d.doc", noSummary.Build());

    QZ_METADATA_INFO out;
    ASSERT_TRUE(CMetaData::DoExif(jpeg, out));
    EXPECT_EQ(Text(SBlob(out).Bytes()), QStringLiteral("Maker 4 x 3 Black & White Baseline No  0.0 mm"));
    // A JPEG without EXIF, a compound document and a missing file all fail and leave no blob.
    for (const QString& path : {plainJpeg, doc, dir.filePath(QStringLiteral("missing"))}) {
        EXPECT_FALSE(CMetaData::DoExif(path, out)) << path.toStdString();
        EXPECT_EQ(out.blob, nullptr);
    }
    ASSERT_TRUE(CMetaData::DoProperties(doc, out));
    const SBlob properties(out);
    // Five header bytes, the title (id, length, four UTF-16 units), the file time (id and eight
    // bytes) and the word count (id and four bytes).
    EXPECT_EQ(properties.size, 5u + (1 + 2 + 8) + (1 + 8) + (1 + 4));
    EXPECT_EQ(Items(properties.Bytes()), QStringList({QStringLiteral(u"2:Title=Café"), "15:Number of words=120"}));
    // A document without the summary stream, a JPEG and a missing file all fail.
    for (const QString& path : {bare, jpeg, dir.filePath(QStringLiteral("missing"))}) {
        EXPECT_FALSE(CMetaData::DoProperties(path, out)) << path.toStdString();
        EXPECT_EQ(out.blob, nullptr);
    }
}
