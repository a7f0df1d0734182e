// A small volume kept as a file in the repository, written by an earlier build of the engine: this build must
// read it the same, and writing the same content now must give the same bytes, so that files written before
// and after read the same both ways.
#include "StorageTestSupport.h"

#include "qzshared/QzStatus.h"

#include <QStringList>

#include <vector>

namespace {

const QString kFixture = QStringLiteral(VELKOR_STORAGE_FIXTURES "/sample-volume.qzs");

// Where the two times lie in an entry's record: entries that the engine makes itself take the clock's time.
constexpr qsizetype kRecordTimes = 31;
constexpr qsizetype kRecordTimesLength = 16;

constexpr FILETIME kCreated = 0x01D9000000000010ull;
constexpr FILETIME kModified = 0x01D9000000000020ull;

// Folders, files with plain and compressed bodies, name data, hidden and renamed entries and folder properties.
// The header's case bit is clear, as in files made where names ignore case.
void WriteSampleVolume(CDataStorage& storage, const QString& path)
{
    // The header flags are only QZ_STORAGE_FLAG_VALID, so the case bit stays clear. The four bytes
    // "fast" go into the fast buffer, which DumpVolume reads back as "fast=fast".
    ASSERT_EQ(storage.CreateStorage(path, QZ_STORAGE_FLAG_VALID, "fast", 4), QZ_S_OK);
    ASSERT_EQ(storage.OpenStorage(path), QZ_S_OK);
    uint32_t root = QZ_NO_HANDLE;
    ASSERT_EQ(storage.GetRootFolderHandle(&root), QZ_S_OK);
    // Each file gets the alias name + ".alias", three bytes of name data and the fixed times.
    // QZ_ITEM_KEEP_MODIFIED keeps the given modified time instead of the clock's. An ASSERT
    // failing in here returns only from the lambda; the test notices it through HasFatalFailure.
    const auto addFile = [&](uint32_t folder, const QString& name, const QByteArray& body, uint32_t flags) {
        const char nameData[3] = {1, 2, 3};
        uint32_t handle = QZ_NO_HANDLE;
        ASSERT_EQ(storage.CreateFileW(folder, name, name + ".alias", &handle, 3, nameData, &kCreated, &kModified,
                                      flags | QZ_ITEM_KEEP_MODIFIED),
                  QZ_S_OK);
        // A file that is never written keeps the length 4294967295 in the dump, as ".hidden" and
        // "empty" show, and has no first block to open.
        if (!body.isEmpty()) {
            ASSERT_EQ(storage.WriteBlock(handle, body.constData(), uint32_t(body.size())), QZ_S_OK);
        }
        ASSERT_EQ(storage.CloseFile(handle), QZ_S_OK);
    };
    uint32_t photos = QZ_NO_HANDLE;
    uint32_t day = QZ_NO_HANDLE;
    // Folders given times keep them in the dump. Mail, Inbox and 2023, made without times, carry
    // the clock's times instead.
    ASSERT_EQ(storage.CreateFolder(root, "Photos", "pics", &photos, 0x10, 0, nullptr, &kCreated, &kModified), QZ_S_OK);
    ASSERT_EQ(storage.CreateFolder(photos, "2024-01-02", QString(), &day, 0x10, 0, nullptr, &kCreated, &kModified),
              QZ_S_OK);
    addFile(day, "IMG_0001.JPG", QByteArray("plain body bytes"), 0);
    // 600 'n' bytes and "end" make a 603-byte body. It reads back as 603 bytes, though the
    // record's length shows 10.
    addFile(day, "notes.txt", QByteArray(600, 'n') + QByteArray("end"), QZ_ITEM_COMPRESSED);
    addFile(day, ".hidden", QByteArray(), QZ_ITEM_HIDDEN);
    addFile(photos, "empty", QByteArray(), 0);
    ASSERT_EQ(storage.CreateFolder(root, "Mail", QString()), QZ_S_OK);
    // The path form makes Inbox and 2023 under the existing Mail, and only 2023 gets the alias
    // "year".
    ASSERT_EQ(storage.CreateFolder("\\Mail\\Inbox\\2023", "year", nullptr), QZ_S_OK);
    addFile(root, "readme", QByteArray("read me"), 0);

    // In the dump, folder properties appear as an entry "?Property.sys" inside the folder that
    // holds them, one in the root and one in the day folder.
    ASSERT_EQ(storage.SetFolderPropertyLong(root, "count", -7), QZ_S_OK);
    ASSERT_EQ(storage.SetFolderPropertyString(root, "label", QStringLiteral("Disc Ü")), QZ_S_OK);
    ASSERT_EQ(storage.SetFolderPropertyDouble(day, "ratio", 0.25), QZ_S_OK);
    ASSERT_EQ(storage.SetFolderPropertyBool(day, "seen", 1), QZ_S_OK);

    // One rename that moves the record (a longer name) and one that stays in place.
    ASSERT_EQ(storage.RenameFile(day, "IMG_0001.JPG", "IMG_0001 (edited copy).JPG", QString()), QZ_S_OK);
    ASSERT_EQ(storage.RenameFolder(root, "Mail", "Post", "letters"), QZ_S_OK);
    // The root handle is never closed, since CloseFolder refuses it. Only the two folders opened
    // with handles are closed before the storage.
    ASSERT_EQ(storage.CloseFolder(day), QZ_S_OK);
    ASSERT_EQ(storage.CloseFolder(photos), QZ_S_OK);
    ASSERT_EQ(storage.CloseStorage(), QZ_S_OK);
}

// Lowercase hex with no separators, the form kExpectedDump uses for name data and bodies.
QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Every entry of a folder, deleted ones included, with all that the records and bodies hold, depth first.
// records receives the address of each record.
void DumpFolder(CDataStorage& storage, uint32_t folder, const QString& indent, QStringList& out,
                std::vector<uint32_t>& records)
{
    // The mask includes hidden entries, so ".hidden" and both "?Property.sys" entries are listed.
    constexpr uint16_t kAll = QZ_MASK_FILES | QZ_MASK_FOLDERS | QZ_MASK_HIDDEN;
    CDataStorage::ListCursor cursor;
    CFolderItem item(CFolderItem::toBeRead);
    int32_t itemStatus = QZ_S_OK;
    for (int32_t status = storage.FirstListedItem(folder, kAll, true, &cursor, &item, &itemStatus);
         status == QZ_S_OK; status = storage.NextListedItem(kAll, true, &cursor, &item, &itemStatus)) {
        ASSERT_EQ(itemStatus, QZ_S_OK);
        // The cookie is the record's address in the file. The byte comparison uses it to blank
        // each record's times.
        records.push_back(cursor.cookie);
        QString body;
        // Only live files with a first block are read. Folders, deleted entries and files never
        // written print an empty body.
        if (!item.IsFolder() && !item.IsDeleted() && item.first != QZ_ADDR_NONE) {
            uint32_t handle = QZ_NO_HANDLE;
            ASSERT_EQ(storage.OpenFile(&cursor.cookie, &handle), QZ_S_OK);
            // A 4096-byte buffer holds every body of the sample, the longest being 603 bytes. The
            // ReadBlock status is not checked; the count in read decides what is kept.
            QByteArray bytes(4096, '\0');
            uint32_t read = 0;
            storage.ReadBlock(handle, bytes.data(), uint32_t(bytes.size()), &read);
            bytes.truncate(read);
            ASSERT_EQ(storage.CloseFile(handle), QZ_S_OK);
            // Bodies over 40 bytes print as their count and their last 8 bytes, as notes.txt does.
            // The 16-byte IMG body prints whole.
            body = bytes.size() > 40 ? QString("%1 bytes, %2").arg(read).arg(Hex(bytes.right(8))) : Hex(bytes);
        }
        // Flags and times print in hex, the length in decimal, so an unset length shows as
        // 4294967295.
        out << QString("%1%2 alias=%3 flags=%4 number=%5 created=%6 modified=%7 length=%8 data=%9 body=%10")
                   .arg(indent, item.name, item.alias)
                   .arg(item.flags, 0, 16)
                   .arg(item.number)
                   .arg(item.created, 0, 16)
                   .arg(item.modified, 0, 16)
                   .arg(item.length)
                   .arg(Hex(item.nameData), body);
        // Only live folders are descended, by name. The old Mail record is listed without
        // children, and Inbox and 2023 appear under Post.
        if (item.IsFolder() && !item.IsDeleted()) {
            uint32_t child = QZ_NO_HANDLE;
            ASSERT_EQ(storage.OpenFolder(folder, item.name, &child), QZ_S_OK);
            DumpFolder(storage, child, indent + "  ", out, records);
            ASSERT_EQ(storage.CloseFolder(child), QZ_S_OK);
        }
    }
}

// ASSERT_* cannot be used in a function that returns a value, so failures here are EXPECT_* and a
// storage that fails to open gives an empty dump. A separate CDataStorage reads the file
// independently of any writer.
QStringList DumpVolume(const QString& path, std::vector<uint32_t>& records)
{
    CDataStorage storage;
    QStringList out;
    EXPECT_EQ(storage.OpenStorage(path), QZ_S_OK);
    if (!storage.IsOpen())
        return out;
    // The fast buffer holds no terminator, so exactly four bytes are turned into text.
    char fast[4] = {};
    EXPECT_EQ(storage.ReadFastBuffer(fast, 4), QZ_S_OK);
    out << "fast=" + QString::fromLatin1(fast, 4);
    uint32_t root = QZ_NO_HANDLE;
    storage.GetRootFolderHandle(&root);
    DumpFolder(storage, root, QString(), out, records);
    int32_t count = 0;
    QString label;
    EXPECT_EQ(storage.GetFolderPropertyLong(root, "count", &count), QZ_S_OK);
    EXPECT_EQ(storage.GetFolderPropertyString(root, "label", label), QZ_S_OK);
    out << QString("root properties: count=%1 label=%2").arg(count).arg(label);
    uint32_t day = QZ_NO_HANDLE;
    double ratio = 0;
    int seen = 0;
    // Names compare without case in this file.
    EXPECT_EQ(storage.OpenFolder("\\PHOTOS\\2024-01-02", &day), QZ_S_OK);
    EXPECT_EQ(storage.GetFolderPropertyDouble(day, "ratio", &ratio), QZ_S_OK);
    EXPECT_EQ(storage.GetFolderPropertyBool(day, "seen", &seen), QZ_S_OK);
    // Properties read back: 0.25 prints as "0.25" and the bool as 1.
    out << QString("day properties: ratio=%1 seen=%2").arg(ratio).arg(seen);
    EXPECT_EQ(storage.CloseStorage(), QZ_S_OK);
    return out;
}

// Entries appear in list order, deleted ones included. Lines whose times were taken from the clock
// match only because the fixture is fixed; writing the volume again stamps other times, which the
// byte test blanks.
const QStringList kExpectedDump = {
    "fast=fast",
    "Photos alias=pics flags=130 number=1 created=1d9000000000010 modified=1d9000000000020 "
    "length=4294967295 data= body=",
    "  2024-01-02 alias= flags=110 number=1 created=1d9000000000010 modified=1d9000000000020 "
    "length=4294967295 data= body=",
    "    IMG_0001.JPG alias=IMG_0001.JPG.alias flags=71 number=1 created=1d9000000000010 "
    "modified=1d9000000000020 length=16 data=010203 body=",
    "    notes.txt alias=notes.txt.alias flags=78 number=2 created=1d9000000000010 "
    "modified=1d9000000000020 length=10 data=010203 body=603 bytes, 6e6e6e6e6e656e64",
    "    .hidden alias=.hidden.alias flags=270 number=3 created=1d9000000000010 modified=1d9000000000020 "
    "length=4294967295 data=010203 body=",
    "    IMG_0001 (edited copy).JPG alias=IMG_0001.JPG.alias flags=70 number=1 created=1d9000000000010 "
    "modified=1d9000000000020 length=16 data=010203 body=706c61696e20626f6479206279746573",
    "    ?Property.sys alias= flags=200 number=4 created=1dd8cc0d19fcdc6 modified=1dd8cc0d19fd54e "
    "length=37 data= body=02000000050072006100740069006f0003000000000000d03f04007300650065006e000501",
    "  empty alias=empty.alias flags=70 number=2 created=1d9000000000010 modified=1d9000000000020 "
    "length=4294967295 data=010203 body=",
    "Mail alias= flags=101 number=2 created=1dd8cc0d19cc6b9 modified=1dd8cc0d19df085 length=4294967295 "
    "data= body=",
    "readme alias=readme.alias flags=70 number=3 created=1d9000000000010 modified=1d9000000000020 "
    "length=7 data=010203 body=72656164206d65",
    "Post alias=letters flags=120 number=2 created=1dd8cc0d19cc6b9 modified=1dd8cc0d19fc8ce "
    "length=4294967295 data= body=",
    "  Inbox alias= flags=100 number=1 created=1dd8cc0d19dff35 modified=1dd8cc0d19e09b9 "
    "length=4294967295 data= body=",
    "    2023 alias=year flags=120 number=1 created=1dd8cc0d19e2707 modified=1dd8cc0d19e27f0 "
    "length=4294967295 data= body=",
    "?Property.sys alias= flags=200 number=4 created=1dd8cc0d19ffd6d modified=1dd8cc0d1a00f18 length=48 "
    "data= body=48 bytes, 730063002000dc00",
    "root properties: count=-7 label=Disc Ü",
    "day properties: ratio=0.25 seen=1",
};

}  // namespace

TEST(StorageCompatibility, AFileOfAnEarlierBuildReadsTheSame)
{
    std::vector<uint32_t> records;
    // Each dump is joined into one string, so a failure shows both dumps whole.
    EXPECT_EQ(DumpVolume(kFixture, records).join('\n').toStdString(), kExpectedDump.join('\n').toStdString());
}

TEST(StorageCompatibility, WritingTheSameContentGivesTheSameBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("sample-volume.qzs");
    CDataStorage storage;
    WriteSampleVolume(storage, path);
    // Catches an ASSERT that failed inside WriteSampleVolume or its lambda, either of which would
    // only have returned from itself.
    if (::testing::Test::HasFatalFailure())
        return;
    QByteArray written = ReadWholeFile(path);
    QByteArray kept = ReadWholeFile(kFixture);
    ASSERT_FALSE(kept.isEmpty());
    // Equal sizes are needed before the byte walk, which indexes both arrays up to kept.size().
    ASSERT_EQ(written.size(), kept.size());
    std::vector<uint32_t> records;
    // The record addresses come from the fixture's dump and are used on both files. This holds
    // because the two files must match byte for byte once the times are blanked.
    DumpVolume(kFixture, records);
    ASSERT_FALSE(records.empty());
    for (const uint32_t record : records) {
        // Guards the replace against a record whose times would run past the end of the file.
        ASSERT_LE(record + kRecordTimes + kRecordTimesLength, kept.size());
        // Replacing 16 bytes with 16 zero bytes keeps both sizes. Every record's times are
        // blanked, both those given and those the clock stamped.
        written.replace(record + kRecordTimes, kRecordTimesLength, QByteArray(kRecordTimesLength, '\0'));
        kept.replace(record + kRecordTimes, kRecordTimesLength, QByteArray(kRecordTimesLength, '\0'));
    }
    // Walks the bytes one by one so that a failure names the first differing offset instead of
    // printing whole files.
    for (qsizetype at = 0; at < kept.size(); ++at)
        ASSERT_EQ(written[at], kept[at]) << "first difference at byte " << at;
}
