/*
 * Tests the compound-file reader on files that a writer helper builds in memory. The cases cover
 * streams in regular and mini sectors at two sector sizes, an allocation table large enough to
 * need extension sectors, a lowered stream-size limit, and damaged files. SOpened opens a reader
 * over a QBuffer when it is constructed and keeps the status, and Stream looks up a root-level
 * stream by exact name and reads it. Damage is made by patching one little-endian 32-bit value at
 * an offset the writer reports, or by random mutation, and each case checks the result of Open and
 * of reading.
 */
#include "CompoundFileWriter.h"
#include "MutationRun.h"
#include "qzcatalog/CfbReader.h"
#include "qzcatalog/InputLimits.h"

#include <QBuffer>
#include <QtEndian>

#include <gtest/gtest.h>

using scanner_test::CCompoundFileWriter;

namespace {

// Each byte depends on its position, so a sector read from the wrong place shows up. i * 7 alone
// repeats every 256 bytes, and i / 251 adds a slow drift that breaks that period: byte 0 is seed
// and byte 1 is seed + 7.
QByteArray Pattern(int size, char seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 + i / 251);
    return data;
}

struct SOpened {
    QBuffer buffer;
    CfbReader reader;
    // Stays -1 only if Open is never reached. Otherwise it holds Open's result, which is one of
    // the CfbReader constants the tests compare against.
    int status = -1;
    explicit SOpened(const QByteArray& file)
    {
        // The buffer is declared before the reader, so it is built first and destroyed last, and
        // the reader never outlives the device it reads.
        buffer.setData(file);
        buffer.open(QIODevice::ReadOnly);
        status = reader.Open(&buffer);
    }
    QByteArray Stream(const QString& name, int* result = nullptr)
    {
        QByteArray data;
        // The status of ReadStream goes to result when asked for, so tests can tell an empty
        // stream from a failed read, since both give empty data.
        const int read = reader.ReadStream(reader.FindRootStream(name), data);
        if (result)
            *result = read;
        return data;
    }
};

void Put32(QByteArray& file, qsizetype at, uint32_t value)
{
    qToLittleEndian(value, file.data() + at);
}

}  // namespace

TEST(CfbReader, ReadsRegularAndMiniStreams)
{
    // The same streams are checked with 512- and 4096-byte sectors, so that sector size is read
    // from the header and not assumed.
    for (uint32_t sectorSize : {512u, 4096u}) {
        CCompoundFileWriter writer(sectorSize);
        const QByteArray small = Pattern(100, 'a');
        // 4095 bytes is one byte under the compound file format's 4096-byte cutoff for the mini
        // stream, while Workbook at 4096 bytes sits just on the other side.
        const QByteArray edge = Pattern(4095, 'b');
        const QByteArray large = Pattern(10000, 'c');
        writer.AddStream(QStringLiteral("Small"), small);
        writer.AddStream(QStringLiteral("Edge"), edge);
        writer.AddStream(QStringLiteral("Large"), large);
        writer.AddStream(QStringLiteral("Empty"), QByteArray());
        writer.AddStream(QStringLiteral("Workbook"), Pattern(4096, 'd'));
        SOpened file(writer.Build());
        ASSERT_EQ(file.status, CfbReader::kRead) << sectorSize;
        EXPECT_EQ(file.Stream(QStringLiteral("Small")), small);
        EXPECT_EQ(file.Stream(QStringLiteral("Edge")), edge);
        EXPECT_EQ(file.Stream(QStringLiteral("Large")), large);
        EXPECT_EQ(file.Stream(QStringLiteral("Workbook")), Pattern(4096, 'd'));
        EXPECT_TRUE(file.Stream(QStringLiteral("Empty")).isEmpty());
        EXPECT_EQ(file.reader.FindRootStream(QStringLiteral("workbook")), CfbReader::kNoEntry);  // exact names
        // The sibling tree (left and right links) gives every child once, each one level below the root.
        const std::vector<uint32_t> children = file.reader.Children(file.reader.Root());
        EXPECT_EQ(children.size(), 5u);
        for (uint32_t child : children)
            EXPECT_EQ(file.reader.Entries()[child].level, 1);
    }
}

TEST(CfbReader, AllocationTableWithExtensionSectors)
{
    // More than 109 table sectors: the rest are listed in DIFAT sectors.
    CCompoundFileWriter writer;
    // At 512-byte sectors, 7,500,000 bytes take 14,649 sectors. With 128 entries per table sector,
    // that is at least 115 table sectors, more than the header can list.
    const QByteArray big = Pattern(7500000, 'x');
    writer.AddStream(QStringLiteral("Big"), big);
    writer.AddStream(QStringLiteral("Small"), Pattern(10, 'y'));
    SOpened file(writer.Build());
    ASSERT_GT(writer.FatSectorCount(), 109u);
    ASSERT_EQ(file.status, CfbReader::kRead);
    EXPECT_EQ(file.Stream(QStringLiteral("Big")), big);
    EXPECT_EQ(file.Stream(QStringLiteral("Small")), Pattern(10, 'y'));

    // The limit is lowered after Open has succeeded. This shows the check is made per read, and
    // the scoped object puts the old limits back at the end of the test.
    QzInputLimits limits;
    limits.compoundStreamBytes = 1000000;
    ScopedInputLimits lower(limits);
    int result = 0;
    // The stream that read whole a moment ago is now over the 1,000,000-byte limit, so it yields
    // no data and kReadError, not a partial stream.
    EXPECT_TRUE(file.Stream(QStringLiteral("Big"), &result).isEmpty());
    EXPECT_EQ(result, CfbReader::kReadError);
}

TEST(CfbReader, RefusesDamagedFiles)
{
    CCompoundFileWriter writer;
    writer.AddStream(QStringLiteral("Large"), Pattern(5000, 'c'));
    writer.AddStream(QStringLiteral("Small"), Pattern(200, 's'));
    const QByteArray valid = writer.Build();
    const uint32_t large = writer.FirstSector(QStringLiteral("Large"));  // 10 sectors, then the mini stream,
    // the small-block table and the directory
    const auto directory = uint32_t(writer.DirectoryEntryOffset(0) / 512 - 1);

    struct Case {
        const char* name;
        QByteArray file;
        int open;
        int read;  // of "Large", when the file opens
    };
    // Each patched case starts from its own copy of the valid file and changes exactly one 32-bit
    // value.
    auto patched = [&valid](qsizetype at, uint32_t value) {
        QByteArray file = valid;
        Put32(file, at, value);
        return file;
    };
    // Damage to the header, the directory or the small-block table makes Open fail. Damage only in
    // Large's chain lets the file open and fails only when Large is read. Large needs 10 sectors,
    // so a chain that ends, loops or points to a free sector before then is an error.
    const Case cases[] = {
        {"empty file", QByteArray(), CfbReader::kReadError, 0},
        {"text file", QByteArray("ID;P\r\n"), CfbReader::kPrintable, 0},
        {"other binary", QByteArray("\x01\x02\x03", 3), CfbReader::kNotCompound, 0},
        {"bad signature", QByteArray(valid).replace(7, 1, "\0"), CfbReader::kNotCompound, 0},
        {"cut header", valid.left(300), CfbReader::kNotCompound, 0},
        {"bad sector shift", patched(0x1E, 10), CfbReader::kNotCompound, 0},
        {"too many table sectors", patched(0x2C, 1000000), CfbReader::kReadError, 0},
        {"chain loops", patched(writer.FatEntryOffset(large + 3), large), CfbReader::kRead, CfbReader::kReadError},
        {"chain leaves the table", patched(writer.FatEntryOffset(large + 2), 90000), CfbReader::kRead,
         CfbReader::kReadError},
        {"chain ends early", patched(writer.FatEntryOffset(large + 2), 0xFFFFFFFE), CfbReader::kRead,
         CfbReader::kReadError},
        {"free sector in a chain", patched(writer.FatEntryOffset(large), 0xFFFFFFFF), CfbReader::kRead,
         CfbReader::kReadError},
        {"directory link out of range", patched(writer.DirectoryEntryOffset(0) + 0x4C, 7), CfbReader::kNotCompound, 0},
        {"directory link to itself", patched(writer.DirectoryEntryOffset(2) + 0x44, 2), CfbReader::kNotCompound, 0},
        {"directory chain loops", patched(writer.FatEntryOffset(directory), directory), CfbReader::kReadError, 0},
        {"small-block table chain loops", patched(writer.FatEntryOffset(large + 11), large + 11),
         CfbReader::kReadError, 0},
        {"cut file", valid.left(valid.size() - 512), CfbReader::kReadError, 0},
    };
    for (const Case& c : cases) {
        SOpened file(c.file);
        EXPECT_EQ(file.status, c.open) << c.name;
        if (file.status == CfbReader::kRead) {
            int result = 0;
            file.Stream(QStringLiteral("Large"), &result);
            EXPECT_EQ(result, c.read) << c.name;
        }
    }
}

TEST(CfbReader, DamagedFiles)
{
    CCompoundFileWriter writer;
    writer.AddStream(QStringLiteral("Large"), Pattern(5000, 'c'));
    writer.AddStream(QStringLiteral("Small"), Pattern(200, 's'));
    writer.AddStream(QStringLiteral("Other"), Pattern(70, 'o'));
    // For every mutated file that still opens, any child stream that reads successfully must come
    // back at exactly its declared size, never shorter or longer.
    scanner_test::RunMutations(writer.Build(), 3000, 141, [](const QByteArray& bytes) {
        SOpened file(bytes);
        if (file.status != CfbReader::kRead)
            return;
        for (uint32_t child : file.reader.Children(file.reader.Root())) {
            QByteArray data;
            if (file.reader.ReadStream(child, data) == CfbReader::kRead) {
                EXPECT_EQ(uint64_t(data.size()), file.reader.Entries()[child].size);
            }
        }
    });
}
