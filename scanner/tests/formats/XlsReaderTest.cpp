/*
 * Builds BIFF record streams in memory, wraps them in a compound file or leaves them bare, and
 * checks the sheet texts and status CXlsReader produces for them. Each test goes through the
 * fixture's Convert, which writes the bytes to one file in a temporary directory, converts it with
 * the ANSI code page and reads every sheet's text once the file is closed. The expected strings
 * show the layout: cells of a row are joined by tabs, rows by CR LF, and a shared-string cell
 * takes its text from the table read before the worksheets. Other tests cover which stream is
 * read, damaged and capped input, and how long a heavily split string table takes.
 */
#include "BiffBuilder.h"
#include "CompoundFileWriter.h"
#include "MutationRun.h"
#include "qzcatalog/InputLimits.h"
#include "qzcatalog/XlsReader.h"
#include "qzshared/CodePage.h"
#include "qzshared/QzStatus.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scanner_test;

namespace {

// One conversion's result. status stays -1 unless Convert stores the reader's return value, and
// sheets holds one string per sheet in index order.
struct SConverted {
    int32_t status = -1;
    QStringList sheets;
};

class XlsReader : public ::testing::Test {
protected:
    // The sheet texts are read after CloseFile, so the test expects them to stay available once
    // the file is closed. Each buffer is sized by GetSheetTextLength, and the read count must
    // equal that size, so the length leaves no room for a terminator.
    SConverted Convert(const QByteArray& file)
    {
        const QString path = m_dir.filePath(QStringLiteral("book.xls"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file);
        out.close();
        CXlsReader reader(QZ_CP_ANSI);
        reader.SetFileName(path);
        EXPECT_TRUE(reader.OpenFile());
        SConverted converted;
        converted.status = reader.Convert();
        reader.CloseFile();
        for (int i = 0; i < reader.GetSheetCount(); ++i) {
            // Qt::Uninitialized leaves the buffer unset, so the read-count check below is what
            // shows that GetSheetText filled all of it.
            QString text(reader.GetSheetTextLength(i), Qt::Uninitialized);
            uint32_t read = 0;
            EXPECT_EQ(reader.GetSheetText(i, reinterpret_cast<char16_t*>(text.data()), uint32_t(text.size()), read), 0);
            EXPECT_EQ(read, uint32_t(text.size()));
            converted.sheets << text;
        }
        return converted;
    }

    // Puts the records beside a 48-byte zero-filled summary stream, so the records stream is never
    // the only stream in the file. name lets a case store the records as Book, WordDocument or any
    // other stream.
    static QByteArray Workbook(const QByteArray& records, const QString& name = QStringLiteral("Workbook"))
    {
        CCompoundFileWriter writer;
        writer.AddStream(QString(QChar(5)) + QStringLiteral("SummaryInformation"), QByteArray(48, '\0'));
        writer.AddStream(name, records);
        return writer.Build();
    }

private:
    // Holds book.xls. Each Convert truncates and rewrites that same file, and the directory goes
    // away with the fixture.
    QTemporaryDir m_dir;
};

// A shared-string table whose second string starts 8-bit in the first piece and ends 16-bit in a continuation.
QByteArray SplitSst()
{
    // Two 32-bit counts, both 3, come first. Each string then starts with a 16-bit character count
    // and a flags byte, where flags 0 means one byte per character.
    QByteArray first = U32Bytes(3) + U32Bytes(3);
    first += U16Bytes(5) + QByteArray(1, '\0') + "Alpha";
    // The count is 6 but only three characters follow, so the string runs on into the
    // continuation. Flags 0x08 brings in the 16-bit run count that comes before the characters.
    first += U16Bytes(6) + QByteArray(1, '\x08') + U16Bytes(1) + "Bet";  // formatted: one run
    // The continuation opens with its own flags byte, where 1 means two bytes per character. The
    // remaining three characters arrive as UTF-16 (a, é, Z) and finish BetaéZ.
    QByteArray second = QByteArray(1, '\x01') + QByteArray("a\0\xE9\0Z\0", 6) + U32Bytes(0);  // the run
    // The third string has two 16-bit characters, which the expected text of the second sheet
    // shows as €!.
    second += U16Bytes(2) + QByteArray(1, '\x01') + QByteArray("\xAC\x20!\0", 4);
    // The first piece goes out as the table record and the rest as its continuation record.
    return BiffRecord(0x00FC, first) + BiffRecord(0x003C, second);
}

}  // namespace

TEST_F(XlsReader, SheetsCellsAndSharedStrings)
{
    // RK values carry flags in their two low bits. (1234 << 2) | 2 is the integer 1234, | 3 also
    // divides by 100 to give 12.34, and 0x3FF80000 with no flags is the upper half of a double,
    // which is 1.5. Shared-string index 3 lies outside the three-entry table. The last BOF, type
    // 0x20, is a chart whose cell sits in row 9.
    const QByteArray records = BiffBof(0x05) + SplitSst() + BiffEof()
                               + BiffBof(0x10) + BiffLabelSst(0, 0, 0) + BiffLabelSst(0, 1, 1) + BiffRk(0, 2, (1234 << 2) | 2)
                               + BiffRk(1, 0, (1234 << 2) | 3) + BiffRk(1, 1, 0x3FF80000) + BiffNumber(1, 2, 1.0 / 3)
                               + BiffMulRk(2, 0, {(7u << 2) | 2, uint32_t(-5 * 4) | 2}) + BiffLabel(2, 5, "caf\xE9")
                               + BiffLabelSst(2, 6, 3) + BiffEof()
                               + BiffBof(0x10) + BiffNumber(2, 0, 1e20) + BiffNumber(3, 0, -0.5) + BiffLabelSst(3, 1, 2)
                               + BiffEof() + BiffBof(0x20) + BiffNumber(9, 0, 42) + BiffEof();
    const SConverted converted = Convert(Workbook(records));
    ASSERT_EQ(converted.status, QZ_S_OK);
    ASSERT_EQ(converted.sheets.size(), 2);
    // Skipped columns add no tabs: column 5 follows column 1 directly. The out-of-range index at
    // column 6 adds nothing, and 1/3 is written to ten significant digits.
    EXPECT_EQ(converted.sheets[0], QStringLiteral(u"Alpha\tBetaéZ\t1234\r\n12.34\t1.5\t0.3333333333\r\n7\t-5\tcafé"));
    // The last row (2) is kept across sheets, so the new sheet's first cell in row 2 starts without a line end;
    // a chart adds no sheet and its cells go to the last worksheet.
    EXPECT_EQ(converted.sheets[1], QStringLiteral(u"1e+20\r\n-0.5\t€!\r\n42"));
}

TEST_F(XlsReader, Statuses)
{
    // One worksheet holding a single number. Each case appends it after whatever records it puts
    // first.
    const QByteArray sheet = BiffBof(0x10) + BiffNumber(0, 0, 1) + BiffEof();
    struct Case {
        const char* name;
        QByteArray file;
        int32_t status;
        QStringList sheets;
    };
    // A stream that opens with a number record fails, while one that opens with an empty record
    // converts. A missing workbook stream converts to no sheets, and a bare stream with a BIFF4
    // BOF needs no compound file. An oversized record is passed over and the cells after it are
    // kept. An index outside the table drops only that cell. A label whose length field says 500
    // keeps the two characters present.
    const Case cases[] = {
        {"password", Workbook(BiffBof(0x05) + BiffRecord(0x002F, QByteArray(6, '\1')) + sheet), QZ_E_FILE_ENCRYPTED, {}},
        {"not BIFF", Workbook(BiffNumber(0, 0, 1) + sheet), QZ_E_FAIL, {}},
        {"empty records first", Workbook(BiffRecord(0x00E1, {}) + sheet), QZ_S_OK, {"1"}},
        {"text file", QByteArray("a;b;c\r\n1;2;3\r\n"), QZ_E_FAIL, {}},
        {"no workbook stream", Workbook(sheet, QStringLiteral("WordDocument")), QZ_S_OK, {}},
        {"BIFF5 book", Workbook(sheet, QStringLiteral("Book")), QZ_S_OK, {"1"}},
        {"bare BIFF4", BiffBof(0x10, 0x0409) + BiffRecord(0x0003, QByteArray(7, '\0') + QByteArray("\0\0\0\0\0\0\x45\x40", 8))
                           + BiffRecord(0x0004, QByteArray(7, '\0') + "\x03" "abc") + BiffEof(),
         QZ_S_OK, {"42\tabc"}},
        {"record over 8224 bytes skipped", Workbook(BiffBof(0x10) + BiffRecord(0x0204, QByteArray(9000, 'x')) + BiffNumber(0, 0, 2)),
         QZ_S_OK, {"2"}},
        {"string index outside the table", Workbook(BiffBof(0x10) + BiffLabelSst(0, 0, 5) + BiffNumber(0, 1, 3)), QZ_S_OK, {"3"}},
        {"label longer than its record", Workbook(BiffBof(0x10) + BiffRecord(0x0204, QByteArray(6, '\0') + U16Bytes(500) + "ab")),
         QZ_S_OK, {"ab"}},
    };
    // Each case gets its own Convert on the same file, and every expectation is labelled with the
    // case name.
    for (const Case& c : cases) {
        const SConverted converted = Convert(c.file);
        EXPECT_EQ(converted.status, c.status) << c.name;
        EXPECT_EQ(converted.sheets, c.sheets) << c.name;
    }
}

// Older programs write a BIFF5 "Book" beside the BIFF8 "Workbook": the workbook is read, whatever the order.
TEST_F(XlsReader, WorkbookStreamBeforeBook)
{
    // The BIFF5 label holds only a lossy 8-bit spelling, so Łódź can come only from the Workbook's
    // shared string.
    const QByteArray book = BiffBof(0x10, 0x0809) + BiffLabel(0, 0, "?\xF3" "d?") + BiffEof();
    const QByteArray sst = BiffRecord(0x00FC, U32Bytes(1) + U32Bytes(1) + U16Bytes(4) + QByteArray(1, '\x01')
                                                  + QByteArray("\x41\x01\xF3\0d\0\x7A\x01", 8));
    const QByteArray workbook = BiffBof(0x05) + sst + BiffEof() + BiffBof(0x10) + BiffLabelSst(0, 0, 0) + BiffEof();
    // Both stream orders must give the same single sheet.
    for (const bool bookFirst : {true, false}) {
        CCompoundFileWriter writer;
        writer.AddStream(bookFirst ? QStringLiteral("Book") : QStringLiteral("Workbook"), bookFirst ? book : workbook);
        writer.AddStream(bookFirst ? QStringLiteral("Workbook") : QStringLiteral("Book"), bookFirst ? workbook : book);
        EXPECT_EQ(Convert(writer.Build()).sheets, QStringList({QStringLiteral(u"Łódź")})) << bookFirst;
    }
}

// A shared-string table cut into hundreds of thousands of continuation pieces, every string crossing many of
// them: each piece end is found without going through the ones before it (a walk from the first piece for
// every lookup takes many minutes here).
TEST_F(XlsReader, ManyContinuationPiecesAreReadInLinearTime)
{
    // Every string crosses 16 pieces of one character each. With 25000 strings that makes 25000 ×
    // 15 + 1 = 375001 table records, the first of them the table record itself.
    constexpr int kStrings = 25000;
    constexpr int kCharacters = 16;
    QByteArray records = BiffBof(0x05);
    QByteArray piece = U32Bytes(kStrings) + U32Bytes(kStrings);
    for (int s = 0; s < kStrings; ++s) {
        // A string's header and first character join the piece that already holds the previous
        // string's last character, so piece boundaries fall inside every string.
        piece += U16Bytes(kCharacters) + QByteArray(1, '\0') + char('a' + s % 26);
        for (int c = 1; c < kCharacters; ++c) {
            // The first piece is flushed only after string 0 has its first character. That piece
            // alone carries the two counts and goes out as the table record; every later piece is
            // a continuation.
            records += BiffRecord(s == 0 && c == 1 ? 0x00FC : 0x003C, piece);
            piece = QByteArray(1, '\0') + char('a' + c % 26);  // the next piece: flags byte, one character
        }
    }
    records += BiffRecord(0x003C, piece) + BiffEof();
    records += BiffBof(0x10) + BiffLabelSst(0, 0, 0) + BiffLabelSst(0, 1, kStrings - 1) + BiffEof();
    // The records are passed bare, without a compound file.
    const SConverted converted = Convert(records);
    ASSERT_EQ(converted.status, QZ_S_OK);
    // String s starts with 'a' + s % 26 and continues with b to p. For s = 24999, 24999 % 26 = 13,
    // which gives n.
    const QString last = QChar(u'a' + (kStrings - 1) % 26) + QStringLiteral("bcdefghijklmnop");
    EXPECT_EQ(converted.sheets, QStringList({QStringLiteral("abcdefghijklmnop\t") + last}));
}

TEST_F(XlsReader, SharedStringsAreCapped)
{
    QzInputLimits limits;
    limits.excelSharedStringBytes = 20;  // room for "Alpha" and five more units
    // The lowered limit applies while lower is in scope.
    ScopedInputLimits lower(limits);
    const QByteArray records = BiffBof(0x10) + BiffSst({"Alpha", "Betas", "Gamma"}) + BiffLabelSst(0, 0, 0)
                               + BiffLabelSst(0, 1, 1) + BiffLabelSst(0, 2, 2);
    // Gamma no longer fits, so its cell adds nothing and the row ends after Betas.
    EXPECT_EQ(Convert(Workbook(records)).sheets, QStringList({"Alpha\tBetas"}));
}

TEST_F(XlsReader, DamagedFiles)
{
    // The worksheet has no EOF records and refers to the split second string, so mutations reach
    // the continuation handling, the multiple-RK record and the labels.
    const QByteArray records = BiffBof(0x05) + SplitSst() + BiffBof(0x10) + BiffLabelSst(0, 0, 1)
                               + BiffMulRk(1, 0, {2, 6}) + BiffLabel(2, 0, "text") + BiffNumber(3, 3, 3);
    // Every valid stream is mutated both inside a compound file and as bare records. Any text is
    // accepted, but the status must be one of the three listed.
    for (const QByteArray& valid : {Workbook(records), records})
        scanner_test::RunMutations(valid, 400, 1441, [this](const QByteArray& file) {
            const SConverted converted = Convert(file);
            EXPECT_TRUE(converted.status == QZ_S_OK || converted.status == QZ_E_FAIL
                        || converted.status == QZ_E_FILE_ENCRYPTED);
        });
}
