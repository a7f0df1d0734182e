/*
 * Tests CZipArchiveAdaptor, which opens a ZIP file, lists its entries as a folder tree and
 * extracts the entry last returned by a find call. The fixture writes each ZipBuilder archive to
 * a.zip in a temporary folder and reads back the extraction target. Passing an entry's info to
 * FindFirst gives that entry's first child, and FindNext gives its next sibling. Extract acts on
 * the latest result. Encrypted entries take their password from a callback. The tests also cover
 * wrong passwords, unreadable archives and the Windows-1252 password encoding.
 */
#include "ZipBuilder.h"

#include "qzcatalog/ZipArchiveAdaptor.h"
#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Method numbers follow the ZIP format: 8 is Deflate, 0 is stored and 6 is imploded.
ZipTestEntry Entry(const char* name, QByteArray data, uint16_t method = 8, QByteArray password = {})
{
    ZipTestEntry entry;
    entry.name = name;
    entry.data = std::move(data);
    entry.method = method;
    entry.password = std::move(password);
    return entry;
}

class ZipArchiveAdaptorTest : public ::testing::Test
{
protected:
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in void functions. A
    // failed open returns a null pointer, and each test then stops on it with ASSERT_TRUE.
    std::unique_ptr<CZipArchiveAdaptor> Open(const ZipBuilder& builder, CZipArchiveAdaptor::PasswordSource password = {})
    {
        const QString path = m_dir.filePath(QStringLiteral("a.zip"));
        EXPECT_TRUE(WriteTestFile(path, builder.Build()));
        std::unique_ptr<CZipArchiveAdaptor> zip;
        EXPECT_EQ(CZipArchiveAdaptor::Open(path, std::move(password), &zip), QZ_S_OK);
        return zip;
    }
    QString Target() const { return m_dir.filePath(QStringLiteral("out")); }
    QByteArray Extracted() const
    {
        QFile file(Target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ZipArchiveAdaptorTest, ListsTheTreeWithEntryFields)
{
    // c.txt can only be reached through the implicit folders a and b. d.txt is stored, so its
    // packed size equals its size of 4.
    const auto zip = Open(ZipBuilder().Add(Entry("a/b/c.txt", "ccc")).Add(Entry("a/d.txt", "dddd", 0)));
    ASSERT_TRUE(zip);
    ArchiveEntryInfo root;
    ASSERT_EQ(zip->FindFirst(&root), QZ_S_OK);
    EXPECT_TRUE(root.folder);
    EXPECT_EQ(root.name, "a");
    EXPECT_EQ(root.attributes, 0u);
    EXPECT_EQ(root.modified, 0u);

    ArchiveEntryInfo inA;
    // Listing inside a gives d.txt before folder b, although b's file was added first. Files carry
    // full paths, while folders carry only their own name.
    ASSERT_EQ(zip->FindFirst(&inA), QZ_S_OK);
    EXPECT_FALSE(inA.folder);
    EXPECT_EQ(inA.name, "a/d.txt");
    EXPECT_EQ(inA.size, 4u);
    EXPECT_EQ(inA.packedSize, 4u);
    // 0x20 is the Windows archive attribute bit.
    EXPECT_EQ(inA.attributes, 0x20u);
    FILETIME expected = 0;
    // The entry time is read as local time before it is converted to FILETIME.
    ASSERT_TRUE(DateTimeToFileTime(QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::LocalTime), &expected));
    EXPECT_EQ(inA.modified, expected);
    EXPECT_EQ(zip->Extract(QString()), QZ_E_FAIL);  // no such target file
    ASSERT_EQ(zip->Extract(Target()), QZ_S_OK);
    EXPECT_EQ(Extracted(), "dddd");

    ASSERT_EQ(zip->FindNext(&inA), QZ_S_OK);
    EXPECT_TRUE(inA.folder);
    EXPECT_EQ(inA.name, "b");
    // The cursor has moved to folder b, so the earlier successful extract no longer applies.
    EXPECT_EQ(zip->Extract(Target()), QZ_E_FAIL);  // an implicit folder
    ArchiveEntryInfo inB;
    ASSERT_EQ(zip->FindFirst(&inB), QZ_S_OK);
    EXPECT_EQ(inB.name, "a/b/c.txt");
    // Each level runs out in turn: b after c.txt, a after b, and the top level after a.
    EXPECT_EQ(zip->FindNext(&inB), QZ_E_FAIL);
    EXPECT_EQ(zip->FindNext(&inA), QZ_E_FAIL);
    EXPECT_EQ(zip->FindNext(&root), QZ_E_FAIL);
}

TEST_F(ZipArchiveAdaptorTest, ExtractResults)
{
    int questions = 0;
    const auto zip = Open(ZipBuilder()
                              .Add(Entry("dir/", {}, 0))
                              .Add(Entry("imploded", "x", 6))
                              .Add(Entry("one", "first", 8, "\xE9t\xE9"))
                              .Add(Entry("two", "second", 8, "\xE9t\xE9")),
                          [&] {
                              ++questions;
                              return QString::fromUtf8("été");
                          });
    ASSERT_TRUE(zip);
    // No find call has chosen an entry yet.
    EXPECT_EQ(zip->Extract(Target()), QZ_E_FAIL);  // nothing returned yet
    ArchiveEntryInfo info;
    // The explicit folder dir/ was added first but is listed last, after the three files, which
    // keep archive order.
    ASSERT_EQ(zip->FindFirst(&info), QZ_S_OK);
    EXPECT_EQ(info.name, "imploded");
    EXPECT_EQ(zip->Extract(Target()), QZ_E_FILE_ENCRYPTED);
    ASSERT_EQ(zip->FindNext(&info), QZ_S_OK);
    ASSERT_EQ(zip->Extract(Target()), QZ_S_OK);
    EXPECT_EQ(Extracted(), "first");
    ASSERT_EQ(zip->FindNext(&info), QZ_S_OK);
    ASSERT_EQ(zip->Extract(Target()), QZ_S_OK);
    EXPECT_EQ(Extracted(), "second");
    // Both entries share one password, so the callback was asked only for the first of them.
    EXPECT_EQ(questions, 1);
    ASSERT_EQ(zip->FindNext(&info), QZ_S_OK);
    EXPECT_TRUE(info.folder);
    // The trailing slash of dir/ is dropped from the name.
    EXPECT_EQ(info.name, "dir");
    EXPECT_EQ(zip->Extract(Target()), QZ_E_FAIL);  // a folder entry
}

TEST_F(ZipArchiveAdaptorTest, WrongPasswordAndUnreadableArchives)
{
    // A wrong password is reported at extraction, not at opening.
    const auto zip = Open(ZipBuilder().Add(Entry("s", "secret", 8, "right")), [] { return QStringLiteral("wrong"); });
    ASSERT_TRUE(zip);
    ArchiveEntryInfo info;
    ASSERT_EQ(zip->FindFirst(&info), QZ_S_OK);
    EXPECT_EQ(zip->Extract(Target()), QZ_E_PASSWORD);

    // Three inputs fail to open: bytes that are not a ZIP, an archive with no entries, and one
    // whose only entry uses method 7. Each leaves the out pointer null.
    for (const QByteArray& bytes : {QByteArray("not a zip"), ZipBuilder().Build(), ZipBuilder().Add(Entry("x", "x", 7)).Build()}) {
        const QString path = m_dir.filePath(QStringLiteral("b.zip"));
        ASSERT_TRUE(WriteTestFile(path, bytes));
        std::unique_ptr<CZipArchiveAdaptor> failed;
        EXPECT_EQ(CZipArchiveAdaptor::Open(path, {}, &failed), QZ_E_FAIL);
        EXPECT_FALSE(failed);
    }
}

TEST(Windows1252Test, EncodesPasswords)
{
    // The literal is split so the hex escape \x80 does not swallow the digit 1. In Windows-1252, é
    // is 0xE9 and € is 0x80.
    EXPECT_EQ(EncodeWindows1252(QString::fromUtf8("été €1")), QByteArray("\xE9t\xE9 \x80" "1"));
    // Each character outside Windows-1252 becomes one '?'.
    EXPECT_EQ(EncodeWindows1252(QString::fromUtf8("日本")), QByteArray("??"));
}
