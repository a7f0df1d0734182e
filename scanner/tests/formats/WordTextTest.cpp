/*
 * Tests Word document text extraction by building synthetic files with the WordBuilder helpers and
 * comparing the status and the UTF-16 text that ExtractWordDocumentText writes. The fixture's
 * Extract writes each file to a fresh temporary directory and reads the target back, so every case
 * runs on real paths. Other tests call GuessWordFileType, GetWordVersionFromFib and WriteTextPiece
 * directly on buffers. Mutation runs check that damaged files still end with a known status and
 * bounded text.
 */
#include "MutationRun.h"
#include "WordBuilder.h"
#include "qzcatalog/WordText.h"
#include "qzshared/QzStatus.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scanner_test;

namespace {

// nFib values; the version table below maps 193 to 8 and 101 to 6.
constexpr uint16_t kWord8 = 193;
constexpr uint16_t kWord6 = 101;
// Bits of the status word given to WordDocumentStream; without kTable1 the cases read the table
// from "0Table".
constexpr uint16_t kFastSaved = 0x0004;
constexpr uint16_t kEncrypted = 0x0100;
constexpr uint16_t kTable1 = 0x0200;

// Bytes of the text's UTF-16 units in host order, two per QChar, to compare with the target file's
// raw bytes.
QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

class WordText : public ::testing::Test {
protected:
    // The status and the target's bytes.
    std::pair<int32_t, QByteArray> Extract(const QByteArray& file)
    {
        const QString source = m_dir.filePath(QStringLiteral("doc.doc"));
        const QString target = m_dir.filePath(QStringLiteral("doc.txt"));
        QFile out(source);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file);
        out.close();
        // Removing the old target keeps an earlier run's text from passing for this run's output
        // when extraction fails.
        QFile::remove(target);
        const int32_t status = ExtractWordDocumentText(source, target);
        QFile text(target);
        // A missing target reads as empty, which the encryption case relies on.
        return {status, text.open(QIODevice::ReadOnly) ? text.readAll() : QByteArray()};
    }

    // A Word 97 document whose table stream holds pieces of 8-bit and 16-bit text.
    static QByteArray Word97(uint16_t status = kTable1)
    {
        QByteArray document = WordDocumentStream(0xA5EC, kWord8, status);
        // The pieces below use character positions 0, 6, 11 and 14. The first descriptor is (2048
        // * 2) with bit 0x40000000, matching 8-bit text at 2048 for 6 characters. The second is
        // 3000 without the bit, matching 10 bytes of 16-bit text for 5 characters. The third is
        // 8-bit text at 3100 for 3 characters.
        document.replace(2048, 6, "Hello ");
        document.replace(3000, 10, Utf16(QStringLiteral(u"wörld")));
        document.replace(3100, 3, "!\r\x07");
        const QByteArray table = WordPieceTable({0, 6, 11, 14}, {(2048 * 2) | 0x40000000u, 3000, (3100 * 2) | 0x40000000u});
        // The table sits at offset 10 of "1Table", after the 10 filler bytes.
        PutU32(document, 0x1A2, 10);
        PutU32(document, 0x1A6, uint32_t(table.size()));
        const QByteArray tableStream = QByteArray(10, 'p') + table;
        // "0Table" holds only 0xFF bytes, so a correct result shows that kTable1 selects "1Table".
        return WordFile(document, {{QStringLiteral("1Table"), tableStream}, {QStringLiteral("0Table"), QByteArray(300, '\xFF')}});
    }

private:
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(WordText, Word97MixedPieces)
{
    const auto [status, text] = Extract(Word97());
    EXPECT_EQ(status, QZ_S_OK);
    // The 8-bit pieces come out widened to UTF-16 as well.
    EXPECT_EQ(text, Utf16(QStringLiteral(u"Hello wörld!\r\x07")));
}

TEST_F(WordText, Word6Texts)
{
    // Fast saved: the piece table in "WordDocument", not the contiguous block.
    QByteArray fast = WordDocumentStream(0xA5DC, kWord6, kFastSaved);
    fast.replace(2048, 5, "BLOCK");
    // "BLOCK" is described as a 5-character contiguous block, so its absence from the result shows
    // the piece table was used instead.
    PutU32(fast, 0x18, 2048);
    PutU32(fast, 0x34, 5);
    fast.replace(2500, 4, "Fast");
    fast.replace(2600, 6, " saved");
    const QByteArray table = WordPieceTable({0, 4, 10}, {2500, 2600});
    fast.replace(3000, table.size(), table);
    // For Word 6 the piece table's offset and length lie in "WordDocument" itself.
    PutU32(fast, 0x160, 3000);
    PutU32(fast, 0x164, uint32_t(table.size()));
    EXPECT_EQ(Extract(WordFile(fast)), std::make_pair(QZ_S_OK, Utf16(QStringLiteral("Fast saved"))));

    // Not fast saved: one block whose length is the sum of the eight counts; Far-East Word uses 16-bit text.
    QByteArray block = WordDocumentStream(0xA697, kWord6, 0);
    block.replace(2048, 8, Utf16(QStringLiteral("Wide")));
    PutU32(block, 0x18, 2048);
    // Counts 3 and 1 add up to 4 characters, which is exactly the 8 bytes of "Wide".
    PutU32(block, 0x34, 3);
    PutU32(block, 0x50, 1);
    EXPECT_EQ(Extract(WordFile(block)), std::make_pair(QZ_S_OK, Utf16(QStringLiteral("Wide"))));
}

TEST_F(WordText, FailuresAndEncryption)
{
    // Builds a Word 97 file whose table lies at offset 0 of "0Table", then overwrites one 32-bit
    // value at the given offset to damage it.
    auto word97With = [](uint32_t at, uint32_t value, uint32_t tableLength = 0) {
        QByteArray document = WordDocumentStream(0xA5EC, kWord8, 0);
        const QByteArray table = WordPieceTable({0, 6, 11}, {2048, 3000});
        PutU32(document, 0x1A2, 0);
        PutU32(document, 0x1A6, tableLength ? tableLength : uint32_t(table.size()));
        QByteArray tableStream = table;
        PutU32(tableStream, at, value);
        return WordFile(document, {{QStringLiteral("0Table"), tableStream}});
    };
    // Two pieces that each fit but together read 6000 bytes of a 4096-byte stream.
    QByteArray document = WordDocumentStream(0xA5EC, kWord8, 0);
    // Both pieces start at offset 0 and hold 1500 16-bit characters each, that is 3000 bytes
    // apiece.
    const QByteArray table = WordPieceTable({0, 1500, 3000}, {0, 0});
    PutU32(document, 0x1A6, uint32_t(table.size()));
    const QByteArray rereading = WordFile(document, {{QStringLiteral("0Table"), table}});
    // Offsets in the table stream: 7 the table's length, 11 the positions, 23 the descriptors.
    struct Case {
        const char* name;
        QByteArray file;
        int32_t status;
    };
    const Case cases[] = {
        {"encrypted", Word97(kTable1 | kEncrypted), QZ_E_FILE_ENCRYPTED},
        {"RTF", QByteArray("{\\rtf1 text}").leftJustified(2048, ' '), QZ_E_FAIL},
        {"no WordDocument", WordFile(QByteArray(10, 'x')).replace(0x480, 24, Utf16(QStringLiteral("OtherStream\0"))), QZ_E_FAIL},
        {"WordDocument too short", WordFile(WordDocumentStream(0xA5EC, kWord8, 0, 4095)), QZ_E_FAIL},
        {"before Word 6", WordFile(WordDocumentStream(0xA5EC, 100, 0)), QZ_E_FAIL},
        {"table stream missing", WordFile(WordDocumentStream(0xA5EC, kWord8, kTable1)), QZ_E_FAIL},
        {"piece past the stream", word97With(23 + 2, 5000), QZ_E_FAIL},
        {"piece length negative", word97With(15, 20), QZ_E_FAIL},
        {"position negative", word97With(11, 0x80000000u), QZ_E_FAIL},
        {"table past the stream", word97With(7, 400), QZ_E_FAIL},
        {"unknown record type", word97With(0, 0x00000009), QZ_E_FAIL},
        {"no table record", word97With(0, 0x00000301, 6), QZ_S_OK},
        {"pieces reading more than the stream", rereading, QZ_E_FAIL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Extract(c.file).first, c.status) << c.name;
    // An encrypted file leaves no text in the target.
    EXPECT_TRUE(Extract(Word97(kTable1 | kEncrypted)).second.isEmpty());
}

TEST_F(WordText, FileKindsAndVersions)
{
    const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    struct Kind {
        QByteArray head;
        uint64_t size;
        int kind;
    };
    // The sizes probe the edges of each accepted kind. A DOS head needs at least 128 bytes, and
    // the compound signature is accepted at 1536, 2049 and 2050 but not at 1024, 1537, 1538 or
    // 2051.
    const Kind kinds[] = {
        {QByteArray("\x31\xBE\x00\x00\x00\xAB", 6), 128, QZ_WORD_DOS},
        {QByteArray("\x31\xBE\x00\x00\x00\xAB", 6), 127, QZ_WORD_UNKNOWN},
        {QByteArray("\xDB\xA5\x2D\x00", 4), 384, QZ_WORD_WIN12},
        {QByteArray("\x9B\xA5\x21\x00", 4), 383, QZ_WORD_UNKNOWN},
        {QByteArray("\xFE\x37\x00\x23\x00\x00", 6), 10, QZ_WORD_MAC45},
        {signature, 1536, QZ_WORD_COMPOUND},
        {signature, 1024, QZ_WORD_UNKNOWN},
        {signature, 1537, QZ_WORD_UNKNOWN},  // 1537 mod 3 is 1
        {signature, 1538, QZ_WORD_UNKNOWN},  // 1538 mod 3 is 2
        {signature, 2049, QZ_WORD_COMPOUND},
        {signature, 2050, QZ_WORD_COMPOUND},
        {signature, 2051, QZ_WORD_UNKNOWN},
        {QByteArray("{\\rtf1"), 4096, QZ_WORD_UNKNOWN},
        {QByteArray(), 0, QZ_WORD_UNKNOWN},
    };
    for (const Kind& k : kinds) {
        QBuffer buffer;
        buffer.setData(k.head);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(GuessWordFileType(buffer, k.size), k.kind) << k.head.toHex().constData() << " " << k.size;
    }

    struct Version {
        uint16_t nFib;
        uint16_t charset;
        uint8_t byte5;
        int version;
    };
    // With nFib 104, a charset of 256 gives 6, while charset 1 gives 6 or 7 depending on byte 5
    // (0xC0 or 0xE0).
    const Version versions[] = {
        {100, 0, 0xE0, -1}, {101, 0, 0, 6}, {102, 0, 0, 6}, {103, 0, 0, 7}, {104, 256, 0xE0, 6},
        {104, 1, 0xC0, 6},  {104, 1, 0xE0, 7}, {105, 0, 0, 8}, {193, 0, 0, 8},
    };
    for (const Version& v : versions) {
        QByteArray fib = WordDocumentStream(0, v.nFib, 0, 768);
        PutU16(fib, 0x14, v.charset);
        fib[5] = char(v.byte5);
        EXPECT_EQ(GetWordVersionFromFib(reinterpret_cast<const uint8_t*>(fib.constData())), v.version) << v.nFib;
    }
}

TEST_F(WordText, WriteTextPiece)
{
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    // 8-bit input is widened byte by byte, so 0xE9 becomes U+00E9.
    EXPECT_TRUE(WriteTextPiece(target, "caf\xE9", 4, false));
    EXPECT_TRUE(WriteTextPiece(target, "A\0", 2, true));
    // An odd byte count under 16-bit text fails and writes nothing, as the final data shows.
    EXPECT_FALSE(WriteTextPiece(target, "B\0C", 3, true));
    EXPECT_EQ(target.data(), Utf16(QStringLiteral(u"caféA")));
}

TEST_F(WordText, DamagedFiles)
{
    scanner_test::RunMutations(Word97(), 400, 144, [this](const QByteArray& file) {
        const auto [status, text] = Extract(file);
        EXPECT_TRUE(status == QZ_S_OK || status == QZ_E_FAIL || status == QZ_E_FILE_ENCRYPTED);
        // Output from damaged files stays within 8192 bytes.
        EXPECT_LE(text.size(), 2 * 4096);
    });
}
