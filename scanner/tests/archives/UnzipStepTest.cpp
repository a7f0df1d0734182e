/*
 * Tests drive UnzipStep through its open, extract and close steps on zip archives that ZipBuilder
 * builds in memory and the fixture writes into a temporary folder. Stepper holds the options and
 * callbacks for one archive. Open calls UnzipStep with a null context, which creates
 * options.context and fills its entry list. Each Extract stores a target path and entry index in
 * that context and calls again, and Close sets the close step, after which the context must be
 * null. The tests check the listed entry fields and the status produced by each kind of archive,
 * damage, password answer and input limit. They also check that random damage yields only known
 * statuses.
 */
#include "ZipBuilder.h"

#include "qzcatalog/InputLimits.h"
#include "qzcatalog/UnzipStep.h"
#include "qzshared/ByteOrder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace s = unzip_status;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so a missing output never equals
    // non-empty expected content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One archive stepped from open to close, with a password callback that counts its questions.
class Stepper
{
public:
    explicit Stepper(QByteArray password = {}) : m_password(std::move(password))
    {
        // Collects every message so tests can search them and print them on failure; it reports
        // the whole length as written.
        callbacks.print = [this](const char* text, unsigned long length) {
            messages += QByteArray(text, qsizetype(length));
            return int(length);
        };
        callbacks.replace = [](const char*) { return 1; };
        // Counts every call. A nonzero answer is returned as is and the buffer is left untouched;
        // otherwise at most room - 1 bytes of the stored password are copied and 0 is returned.
        callbacks.password = [this](char* buffer, int room, void*) {
            ++questions;
            if (answer != 0)
                return answer;
            std::strncpy(buffer, m_password.constData(), size_t(room - 1));
            return 0;
        };
    }
    // Closing here releases the context even when a failed ASSERT ends the test body early.
    ~Stepper() { Close(); }

    int Open(const QString& path)
    {
        options.archivePath = path;
        // A null context selects the open step. UnzipStep leaves the new context in
        // options.context, which the tests read even when the status is not Ok.
        return UnzipStep(options, callbacks, nullptr);
    }
    int Extract(unsigned index, const QString& target)
    {
        options.context->targetPath = target;
        // The step field carries the index of the entry to extract; closing uses the separate
        // kUnzipStepClose value.
        options.context->step = int(index);
        return UnzipStep(options, callbacks, options.context);
    }
    void Close()
    {
        // Nothing to close when Open never created a context.
        if (options.context) {
            options.context->step = kUnzipStepClose;
            EXPECT_EQ(UnzipStep(options, callbacks, options.context), s::Ok);
            EXPECT_EQ(options.context, nullptr);
        }
    }
    // The answer to the next questions.
    void Answer(QByteArray password) { m_password = std::move(password); }
    // Valid only after Open has set options.context.
    const std::vector<UnzipEntry>& Entries() const { return options.context->entries; }

    UnzipStepOptions options;
    UnzipStepCallbacks callbacks;
    QByteArray messages;
    int questions = 0;
    // When nonzero, returned by the password callback in place of a password; 0 means m_password
    // is supplied.
    int answer = 0;

private:
    QByteArray m_password;
};

class UnzipStepTest : public ::testing::Test
{
protected:
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("a.zip"))
    {
        // Archives and targets all live in m_dir, so a repeated default name overwrites the
        // earlier file.
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(WriteTestFile(path, bytes));
        return path;
    }
    QString Target(const QString& name = QStringLiteral("out.bin")) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

// 45 characters repeated 40 times gives 1800 bytes of repetitive text, which deflate must shrink
// (checked by the EXPECT_LT on compressed size).
const QByteArray kText = QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(40);

// Method 8 is deflate and 0 is stored; Encrypted entries therefore always use deflate.
ZipTestEntry Entry(const char* name, QByteArray data, uint16_t method = 8)
{
    ZipTestEntry entry;
    entry.name = name;
    entry.data = std::move(data);
    entry.method = method;
    return entry;
}

ZipTestEntry Encrypted(const char* name, QByteArray data, const char* password)
{
    ZipTestEntry entry = Entry(name, std::move(data));
    entry.password = password;
    return entry;
}

} // namespace

TEST_F(UnzipStepTest, ListsEntriesInCentralDirectoryOrderWithTheirFields)
{
    ZipTestEntry folder = Entry("docs/", {}, 0);
    // The explicit 0x10 sets the value e[1] must report. The slash-only entry must get the same
    // value from its name alone.
    folder.externalAttributes = 0x10;
    ZipTestEntry slashOnly = Entry("pics/", {}, 0);  // a folder by its name alone
    ZipTestEntry label = Entry("LABEL", {}, 0);
    label.externalAttributes = 0x08;
    ZipTestEntry unixFile = Entry("docs/u.txt", "u", 0);
    unixFile.hostSystem = 3;
    // Host system 3 with attributes in the upper 16 bits must set HighAttributes.
    unixFile.externalAttributes = 0x81A40000u;
    const QString path = Write(ZipBuilder()
                                   .Add(Entry("docs/readme.txt", kText))
                                   .Add(folder)
                                   .Add(Entry("stored.bin", "abc", 0))
                                   .Add(slashOnly)
                                   .Add(label)
                                   .Add(unixFile)
                                   .Build());
    Stepper zip;
    ASSERT_EQ(zip.Open(path), s::Ok) << zip.messages.constData();
    ASSERT_EQ(zip.options.context->entryCount, 6u);
    const auto& e = zip.Entries();
    EXPECT_EQ(e[0].name, "docs/readme.txt");
    EXPECT_EQ(e[0].uncompressedSize, uint32_t(kText.size()));
    EXPECT_LT(e[0].compressedSize, e[0].uncompressedSize);
    // A file entry without explicit attributes reports 0x20, and modified is the value ZipBuilder
    // writes.
    EXPECT_EQ(e[0].attributes, 0x20u);
    EXPECT_EQ(e[0].modified, 0x5A216000u);
    // No prefix bytes, so the first local header starts at offset 0.
    EXPECT_EQ(e[0].offset, 0);
    EXPECT_EQ(e[1].attributes, 0x10u);
    EXPECT_EQ(e[2].compressedSize, 3u);
    EXPECT_GT(e[2].offset, 0);
    EXPECT_EQ(e[3].attributes, 0x10u);
    EXPECT_EQ(e[4].flags & unzip_flag::VolumeLabel, unzip_flag::VolumeLabel);
    EXPECT_EQ(e[5].hostSystem, 3);
    EXPECT_EQ(e[5].flags & unzip_flag::HighAttributes, unzip_flag::HighAttributes);
    // The upper-half attributes must not be read as a volume label.
    EXPECT_EQ(e[5].flags & unzip_flag::VolumeLabel, 0u);
}

TEST_F(UnzipStepTest, OpenStatuses)
{
    // Method 7, version needed 64 and method 99 are each expected to make Open report Unsupported.
    ZipTestEntry method7 = Entry("old.bin", "x", 7);
    ZipTestEntry newer = Entry("new.bin", "x", 0);
    newer.versionNeeded = 64;
    ZipTestEntry aes = Entry("aes.bin", "x", 99);
    const QByteArray longName(300, 'n');
    // Open still returns Warning for an empty archive, leading bytes or an over-long name. A
    // single unsupported entry makes the whole archive Unsupported even when the others are fine.
    struct Case
    {
        const char* what;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"empty archive", ZipBuilder().Build(), s::Warning},
        {"bytes before the first entry", ZipBuilder().Prefix("MZ-stub").Add(Entry("a", "a")).Build(), s::Warning},
        {"one method-7 entry among others", ZipBuilder().Add(Entry("a", "a")).Add(method7).Build(), s::Unsupported},
        {"only method-7 entries", ZipBuilder().Add(method7).Build(), s::Unsupported},
        {"AES entry", ZipBuilder().Add(aes).Build(), s::Unsupported},
        {"newer version needed", ZipBuilder().Add(newer).Build(), s::Unsupported},
        {"name over 259 bytes", ZipBuilder().Add(Entry(longName.constData(), "a")).Build(), s::Warning},
        {"not an archive", QByteArray("just some text"), s::NoArchive},
        {"empty file", QByteArray(), s::NoArchive},
    };
    for (const Case& c : cases) {
        Stepper zip;
        EXPECT_EQ(zip.Open(Write(c.bytes)), c.status) << c.what;
        // Every case, NoArchive included, leaves a context for Close to release.
        EXPECT_NE(zip.options.context, nullptr) << c.what;
    }
    Stepper empty;
    empty.Open(Write(ZipBuilder().Build()));
    EXPECT_TRUE(empty.messages.contains("zipfile is empty")) << empty.messages.constData();
}

TEST_F(UnzipStepTest, OpenWithoutArchive)
{
    Stepper folder;
    // A folder path opens with Ok and lists no entries.
    EXPECT_EQ(folder.Open(m_dir.path()), s::Ok);
    EXPECT_EQ(folder.options.context->entryCount, 0u);

    Stepper missing;
    EXPECT_EQ(missing.Open(m_dir.filePath("none.zip")), s::NoArchive);
    Stepper noPath;
    EXPECT_EQ(noPath.Open(QString()), s::NoArchive);
    Stepper noPrint;
    // Without a print callback, even a valid archive fails to open with BadError.
    noPrint.callbacks.print = nullptr;
    EXPECT_EQ(noPrint.Open(Write(ZipBuilder().Add(Entry("a", "a")).Build())), s::BadError);
}

TEST_F(UnzipStepTest, ExtractsStoredAndDeflatedEntriesAgainAndAgain)
{
    const QByteArray binary = QByteArray::fromHex("00ff10807f").repeated(1000);
    const QString path = Write(ZipBuilder()
                                   .Add(Entry("dir/", {}, 0))
                                   .Add(Entry("a/b/text.txt", kText))
                                   .Add(Entry("raw.bin", binary, 0))
                                   .Add(Entry("empty.txt", {}, 8))
                                   .Build());
    Stepper zip;
    int served = 0;
    // Runs once per successful Extract, the folder entry included, which makes five. Returning 0
    // lets extraction go on; a nonzero value stops it (see ExtractStatuses).
    zip.callbacks.service = [&](const char*, unsigned long) {
        ++served;
        return 0;
    };
    ASSERT_EQ(zip.Open(path), s::Ok);
    EXPECT_EQ(zip.Extract(1, Target("one")), s::Ok) << zip.messages.constData();
    // The same entry extracts twice from one open, to different targets.
    EXPECT_EQ(zip.Extract(1, Target("two")), s::Ok);
    EXPECT_EQ(ReadAll(Target("one")), kText);
    EXPECT_EQ(ReadAll(Target("two")), kText);
    EXPECT_EQ(zip.Extract(2, Target("raw")), s::Ok);
    EXPECT_EQ(ReadAll(Target("raw")), binary);
    EXPECT_EQ(zip.Extract(3, Target("empty")), s::Ok);
    // An empty deflated entry still creates its target file.
    EXPECT_TRUE(QFile::exists(Target("empty")));
    // A folder entry writes nothing, and no file of an entry's own name appears.
    EXPECT_EQ(zip.Extract(0, Target("dir")), s::Ok);
    EXPECT_FALSE(QFile::exists(Target("dir")));
    // text.txt is entry 1's base name; extraction writes only to the given target path.
    EXPECT_FALSE(QFile::exists(m_dir.filePath("text.txt")));
    EXPECT_EQ(served, 5);
    // An index outside the list.
    EXPECT_EQ(zip.Extract(4, Target("x")), s::BadError);
}

TEST_F(UnzipStepTest, Zip64RecordsAreRead)
{
    // Sizes and offsets must be read from the Zip64 records the builder writes.
    const QString path = Write(ZipBuilder().Zip64().Add(Entry("a.txt", kText)).Add(Entry("b.bin", "stored", 0)).Build());
    Stepper zip;
    ASSERT_EQ(zip.Open(path), s::Ok) << zip.messages.constData();
    ASSERT_EQ(zip.options.context->entryCount, 2u);
    EXPECT_EQ(zip.Entries()[0].uncompressedSize, uint32_t(kText.size()));
    EXPECT_EQ(zip.Entries()[1].compressedSize, 6u);
    EXPECT_GT(zip.Entries()[1].offset, 0);
    EXPECT_EQ(zip.Extract(0, Target("a")), s::Ok);
    EXPECT_EQ(zip.Extract(1, Target("b")), s::Ok);
    EXPECT_EQ(ReadAll(Target("a")), kText);
    EXPECT_EQ(ReadAll(Target("b")), "stored");
}

TEST_F(UnzipStepTest, ExtractStatuses)
{
    // Method 6 passes Open with Ok and is refused only when extracted, unlike method 7, which Open
    // already refuses.
    const QString path = Write(ZipBuilder().Add(Entry("imploded", "x", 6)).Add(Entry("a", "abc", 0)).Build());
    Stepper zip;
    ASSERT_EQ(zip.Open(path), s::Ok);
    EXPECT_EQ(zip.Extract(0, Target()), s::Unsupported);
    // Missing parent folders of the target are not created.
    EXPECT_EQ(zip.Extract(1, m_dir.filePath("no/such/folder/out")), s::WriteFailed);
    zip.callbacks.service = [](const char*, unsigned long) { return 1; };
    // A service callback returning nonzero ends extraction with Stopped.
    EXPECT_EQ(zip.Extract(1, Target()), s::Stopped);
}

TEST_F(UnzipStepTest, PasswordIsAskedOnceAndKeptForTheNextEntry)
{
    // A data descriptor places the entry's sizes and CRC after its data; the kept password must
    // still open it.
    ZipTestEntry described = Encrypted("c.txt", "third", "secret");
    described.dataDescriptor = true;
    const QString path = Write(ZipBuilder()
                                   .Add(Encrypted("a.txt", kText, "secret"))
                                   .Add(Encrypted("b.txt", "second", "secret"))
                                   .Add(described)
                                   .Build());
    Stepper zip("secret");
    ASSERT_EQ(zip.Open(path), s::Ok);
    EXPECT_EQ(zip.Entries()[0].flags & unzip_flag::Encrypted, unzip_flag::Encrypted);
    EXPECT_EQ(zip.Extract(0, Target("a")), s::Ok) << zip.messages.constData();
    EXPECT_EQ(zip.Extract(1, Target("b")), s::Ok);
    EXPECT_EQ(zip.Extract(2, Target("c")), s::Ok);
    // One question for three entries: the password accepted for entry 0 is tried first on the
    // later ones.
    EXPECT_EQ(zip.questions, 1);
    EXPECT_EQ(ReadAll(Target("a")), kText);
    EXPECT_EQ(ReadAll(Target("b")), "second");
    EXPECT_EQ(ReadAll(Target("c")), "third");
}

TEST_F(UnzipStepTest, PasswordAnswers)
{
    const QString path = Write(ZipBuilder()
                                   .Add(Encrypted("a.txt", "first", "secret"))
                                   .Add(Encrypted("b.txt", "second", "other"))
                                   .Add(Encrypted("e.txt", "empty pw", ""))
                                   .Build());
    {
        Stepper wrong("guess");
        ASSERT_EQ(wrong.Open(path), s::Ok);
        EXPECT_EQ(wrong.Extract(0, Target()), s::BadPassword);
        EXPECT_TRUE(wrong.messages.contains("incorrect password"));
        EXPECT_EQ(wrong.Extract(0, Target()), s::BadPassword);
        // A rejected password is not kept, so each attempt asks again: two attempts, two
        // questions.
        EXPECT_EQ(wrong.questions, 2);
    }
    {
        // The kept password does not fit the second entry: one more question.
        Stepper zip("secret");
        ASSERT_EQ(zip.Open(path), s::Ok);
        EXPECT_EQ(zip.Extract(0, Target()), s::Ok);
        // Entry 1 needs another password. The kept "secret" fails, and the callback is asked once
        // more, but it gives "secret" again.
        EXPECT_EQ(zip.Extract(1, Target()), s::BadPassword);
        EXPECT_EQ(zip.questions, 2);
    }
    {
        Stepper refuse;
        refuse.answer = -2;  // no password, and no more questions
        ASSERT_EQ(refuse.Open(path), s::Ok);
        EXPECT_EQ(refuse.Extract(0, Target()), s::BadPassword);
        EXPECT_EQ(refuse.Extract(0, Target()), s::BadPassword);
        // After -2 the callback is not asked again; later attempts fail without a question.
        EXPECT_EQ(refuse.questions, 1);
    }
    {
        Stepper noMemory;
        // The answer 5 makes extraction end with NoPasswordMemory.
        noMemory.answer = 5;
        ASSERT_EQ(noMemory.Open(path), s::Ok);
        EXPECT_EQ(noMemory.Extract(0, Target()), s::NoPasswordMemory);
    }
    {
        Stepper none;
        none.answer = 1;  // no password given: the empty one is tried
        ASSERT_EQ(none.Open(path), s::Ok);
        EXPECT_EQ(none.Extract(2, Target()), s::Ok);
        EXPECT_EQ(ReadAll(Target()), "empty pw");
    }
}

TEST_F(UnzipStepTest, WrongPasswordPassingTheCheckByteIsStillWrongAndNotKept)
{
    // One wrong password in 256 passes the check byte; the data it decrypts fails to inflate or its CRC.
    const QString path = Write(ZipBuilder().Add(Encrypted("a.txt", kText, "secret")).Build());
    int passedCheck = 0;
    // Each guess uses a fresh Stepper, so no password carries over between guesses. The loop stops
    // after two guesses pass the check byte, or after 5000 guesses.
    for (int n = 0; n < 5000 && passedCheck < 2; ++n) {
        const QByteArray guess = "guess" + QByteArray::number(n);
        const QString target = Target(QString::fromLatin1(guess));
        Stepper zip(guess);
        ASSERT_EQ(zip.Open(path), s::Ok);
        ASSERT_EQ(zip.Extract(0, target), s::BadPassword) << guess.constData();
        // A target exists only when decryption got past the check byte and started writing; the
        // failed output is left in place.
        if (!QFile::exists(target))
            continue;  // refused at the check byte
        ++passedCheck;
        // The wrong password was not kept: the next try asks again and the right answer opens the entry.
        zip.Answer("secret");
        EXPECT_EQ(zip.Extract(0, target), s::Ok);
        // Two questions, one for the guess and one after it, show the guess was not kept.
        EXPECT_EQ(zip.questions, 2);
        EXPECT_EQ(ReadAll(target), kText);
    }
    EXPECT_EQ(passedCheck, 2);
}

TEST_F(UnzipStepTest, DamagedDataEndsWithAnErrorStatus)
{
    const QByteArray good = ZipBuilder().Add(Entry("a.txt", kText)).Add(Entry("b.txt", "stored data", 0)).Build();
    // The stored entry is uncompressed, so its data is found by its content.
    const qsizetype storedAt = good.indexOf("stored data");

    QByteArray badCrc = good;
    // Changing one data byte keeps the sizes but breaks the CRC.
    badCrc[storedAt] = 'S';
    QByteArray lyingSize = good;  // the deflated entry says it holds 100 bytes
    // The first central directory header belongs to entry 0. Offset 24 in it is the uncompressed
    // size, and 42 is the local header offset.
    const qsizetype central = lyingSize.indexOf("PK\1\2");
    qz::StoreLE<uint32_t>(reinterpret_cast<uint8_t*>(lyingSize.data()) + central + 24, 100);
    QByteArray badOffset = good;
    // Offset 7 points where no local header starts.
    qz::StoreLE<uint32_t>(reinterpret_cast<uint8_t*>(badOffset.data()) + central + 42, 7);
    QByteArray badDeflate = good;
    // With a 30-byte local header and the 5-byte name "a.txt", bytes 35 and 36 are the first two
    // bytes of the deflate stream.
    badDeflate[30 + 5] = char(0xFF);
    badDeflate[30 + 6] = char(0xFF);

    struct Case
    {
        const char* what;
        QByteArray bytes;
        unsigned index;
        int status;
    } cases[] = {
        {"CRC mismatch", badCrc, 1, s::Error},
        {"inflates past its declared size", lyingSize, 0, s::Error},
        {"local header not at its offset", badOffset, 0, s::BadError},
        {"broken deflate stream", badDeflate, 0, s::Error},
    };
    for (const Case& c : cases) {
        Stepper zip;
        ASSERT_EQ(zip.Open(Write(c.bytes)), s::Ok) << c.what;
        EXPECT_EQ(zip.Extract(c.index, Target()), c.status) << c.what << ": " << zip.messages.constData();
    }
}

TEST_F(UnzipStepTest, ExtractionStopsAtTheLimits)
{
    // Deflate squeezes zeros into a small stream, so the data exceeds both the 100000-byte entry
    // limit and a compression ratio of 50.
    const QByteArray zeros(300000, '\0');
    const QString path = Write(ZipBuilder().Add(Entry("zeros", zeros)).Build());
    QzInputLimits small;
    small.extractedEntryBytes = 100000;
    ScopedInputLimits entryLimit(small);
    Stepper zip;
    ASSERT_EQ(zip.Open(path), s::Ok);
    EXPECT_EQ(zip.Extract(0, Target()), s::Error);

    QzInputLimits ratio;
    ratio.ratioCheckAboveBytes = 1000;
    ratio.maxCompressionRatio = 50;
    ScopedInputLimits ratioLimit(ratio);
    EXPECT_EQ(zip.Extract(0, Target()), s::Error);
}

TEST_F(UnzipStepTest, TruncatedArchives)
{
    const QByteArray good = ZipBuilder().Add(Entry("a.txt", kText)).Add(Entry("b.txt", kText, 0)).Build();
    const qsizetype central = good.indexOf("PK\1\2");
    // Cut inside the central directory; the end record still announces two entries.
    QByteArray cutDirectory = good.left(central + 20) + good.mid(good.indexOf("PK\5\6"));
    Stepper zip;
    EXPECT_EQ(zip.Open(Write(cutDirectory)), s::Error);

    // The count says three entries, the directory holds two.
    QByteArray moreEntries = good;
    const qsizetype end = moreEntries.indexOf("PK\5\6");
    // Offsets 8 and 10 of the end record are the entry counts on this disk and in total.
    qz::StoreLE<uint16_t>(reinterpret_cast<uint8_t*>(moreEntries.data()) + end + 8, 3);
    qz::StoreLE<uint16_t>(reinterpret_cast<uint8_t*>(moreEntries.data()) + end + 10, 3);
    Stepper counted;
    EXPECT_EQ(counted.Open(Write(moreEntries)), s::BadError);
    // The message names file #3, the first record the directory does not hold.
    EXPECT_TRUE(counted.messages.contains("expected central file header signature not found (file #3)"));
}

TEST_F(UnzipStepTest, NamesDecodeAsCp437UnlessMarkedUtf8)
{
    UnzipEntry entry;
    // These bytes must decode under CP437 to the string beside them.
    entry.name = QByteArray("Gr\x81\xE1" "e \xC9\xFF");
    EXPECT_EQ(UnzipEntryName(entry), QString::fromUtf8("Grüße ╔\u00A0"));
    entry.name = QString::fromUtf8("Grüße").toUtf8();
    // With Utf8Name set, the name bytes are read as UTF-8.
    entry.flags = unzip_flag::Utf8Name;
    EXPECT_EQ(UnzipEntryName(entry), QString::fromUtf8("Grüße"));

    ZipTestEntry marked = Entry("x", "x");
    marked.name = QString::fromUtf8("é.txt").toUtf8();
    // The builder marks the name as UTF-8, and Open must carry the mark into the entry's flags.
    marked.utf8Name = true;
    Stepper zip;
    ASSERT_EQ(zip.Open(Write(ZipBuilder().Add(marked).Build())), s::Ok);
    EXPECT_EQ(UnzipEntryName(zip.Entries()[0]), QString::fromUtf8("é.txt"));
}

// Random damage to a small archive of stored, deflated and encrypted entries: every step ends with a
// status, nothing is read out of bounds.
TEST_F(UnzipStepTest, MutatedArchivesNeverCrash)
{
    const QByteArray original = ZipBuilder()
                                    .Add(Entry("dir/", {}, 0))
                                    .Add(Entry("a/text.txt", kText.left(300)))
                                    .Add(Entry("raw", "0123456789", 0))
                                    .Add(Encrypted("secret", "hidden text", "pw"))
                                    .Build();
    // A fixed seed makes the 600 rounds the same on every run.
    std::mt19937 random(15);
    const QString path = m_dir.filePath("m.zip");
    for (int round = 0; round < 600; ++round) {
        QByteArray bytes = original;
        // Replaces one to six random bytes; every tenth round also truncates to a random length
        // shorter than the original.
        const int changes = 1 + int(random() % 6);
        for (int i = 0; i < changes; ++i)
            bytes[qsizetype(random() % bytes.size())] = char(random() % 256);
        if (round % 10 == 0)
            bytes.truncate(qsizetype(random() % bytes.size()));
        ASSERT_TRUE(WriteTestFile(path, bytes));
        Stepper zip("pw");
        // Damaged archives that fail to open are skipped; entries are extracted only from those
        // that open.
        if (zip.Open(path) != s::Ok)
            continue;
        for (unsigned i = 0; i < zip.options.context->entryCount; ++i) {
            // Every extraction uses the default target, out.bin.
            const int result = zip.Extract(i, Target());
            EXPECT_TRUE(result == s::Ok || result == s::Error || result == s::BadError || result == s::EarlyEnd
                        || result == s::Unsupported || result == s::BadPassword || result == s::WriteFailed)
                << result;
        }
    }
    // Nothing was written but the target.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"m.zip", "out.bin"}));
}
