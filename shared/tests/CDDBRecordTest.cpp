#include "CDDBTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kRecord = QStringLiteral(
    "# xmcd\n#\n# Track frame offsets:\n#\t150\n#       15790\n#\n# Disc length: 420 seconds\n#\n"
    "# Revision: 3\n# Submitted via: tagger 2.0 beta\n#\nDISCID=0501a202,0501a203\nDTITLE=Band / Al\nDTITLE=bum\n"
    "DYEAR=1999\nDGENRE=Rock\nTTITLE0=First \nTTITLE0=half\nTTITLE1=A\\nB\\tC\\\\\nEXTD=note\nEXTT0=\nEXTT1=x\n"
    "PLAYORDER=2,1,\nPLAYORDER=2\nUNKNOWN=1\nno equals sign\n");

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

TEST(CDDBRecordTest, ParsesAnXmcdRecord)
{
    CTestCDDB client;
    CCDDBRecord record;
    record.genre = QStringLiteral("stale");
    ASSERT_TRUE(client.ParseRecordBodyHelper(kRecord, record));
    EXPECT_EQ(record.trackFrameOffsets, QList<uint32_t>({150, 15790}));
    EXPECT_EQ(record.discLength, 420);
    EXPECT_EQ(record.revision, 3);
    EXPECT_EQ(record.clientName, QStringLiteral("tagger"));
    EXPECT_EQ(record.clientVersion, QStringLiteral("2.0"));
    EXPECT_EQ(record.clientComment, QStringLiteral("beta"));
    EXPECT_EQ(record.discId, 0x0501a202u);
    EXPECT_EQ(record.artist, QStringLiteral("Band"));
    EXPECT_EQ(record.title, QStringLiteral("Album"));
    EXPECT_EQ(record.year, 1999);
    EXPECT_EQ(record.genre, QStringLiteral("Rock"));
    EXPECT_EQ(record.trackTitles, QStringList({QStringLiteral("First half"), QStringLiteral("A\nB\tC\\")}));
    EXPECT_EQ(record.extendedData, QStringLiteral("note"));
    EXPECT_EQ(record.extendedTrackData, QStringList({QString(), QStringLiteral("x")}));
    EXPECT_EQ(record.playOrder, QList<int>({2, 1, 2}));
}

TEST(CDDBRecordTest, RefusesIncompleteRecordsInOrder)
{
    struct Case {
        QString from;
        QString to;
        const char* message;
    };
    const Case cases[] = {
        {QStringLiteral("# xmcd\n"), QString(), "CDDB server failed to return a record with a XMCD comment line\n"},
        {QStringLiteral("#\t150\n#       15790\n"), QString(),
         "CDDB server failed to return a record with any Track frame offset lines\n"},
        {QStringLiteral("# Disc length: 420 seconds\n"), QString(),
         "CDDB server failed to return a record with a Disc length line\n"},
        {QStringLiteral("# Submitted via: tagger 2.0 beta\n"), QString(),
         "CDDB server failed to return a record with a Submiteed via line\n"},
        {QStringLiteral("tagger 2.0 beta"), QStringLiteral("tagger"),
         "CDDB server failed to return a record with a valid Submitted via: line\n"},
        {QStringLiteral("DISCID=0501a202,0501a203"), QStringLiteral("DISCID=0501a20"),
         "CDDB server failed to return a record with a DISCID line\n"},
        {QStringLiteral("DTITLE=Band / Al\nDTITLE=bum\n"), QString(),
         "CDDB server failed to return a record with a DTITLE line\n"},
        {QStringLiteral("EXTT1=x\n"), QString(),
         "CDDB server failed to return a record with an equal amount of TTITLE lines to EXTT lines\n"},
    };
    for (const Case& test : cases) {
        CMessageCollector messages;
        CTestCDDB client;
        CCDDBRecord record;
        QString text = kRecord;
        ASSERT_TRUE(text.contains(test.from));
        text.replace(test.from, test.to);
        EXPECT_FALSE(client.ParseRecordBodyHelper(text, record)) << test.message;
        EXPECT_EQ(client.GetLastError(), QZ_CDDB_BAD_ANSWER);
        EXPECT_EQ(messages.texts, QStringList(QString::fromLatin1(test.message)));
    }
}

TEST(CDDBRecordTest, TrackNumbersStayWithinACompactDisc)
{
    CTestCDDB client;
    CCDDBRecord record;
    // Far-out numbers are ignored; a lower number drops the entries above it.
    ASSERT_TRUE(client.ParseRecordBodyHelper(kRecord + QStringLiteral("TTITLE4294967296=x\nEXTT100=y\nTTITLE099=z\n"
                                                                      "TTITLE99=last\nEXTT99=\n"),
                                             record));
    ASSERT_EQ(record.trackTitles.size(), 100);
    EXPECT_EQ(record.trackTitles.at(99), QStringLiteral("last"));
    ASSERT_TRUE(client.ParseRecordBodyHelper(kRecord + QStringLiteral("TTITLE0=again\nEXTT0=\n"), record));
    EXPECT_EQ(record.trackTitles, QStringList(QStringLiteral("First halfagain")));
}

TEST(CDDBRecordTest, EscapesReadBackInOnePass)
{
    struct Case {
        QString line;      // the DTITLE value as it stands in the record
        QString expected;  // the title read from it
    };
    const Case cases[] = {
        {QStringLiteral("C:\\\\new"), QStringLiteral("C:\\new")},
        {QStringLiteral("a\\\\\\n"), QStringLiteral("a\\\n")},
        {QStringLiteral("\\\\t\\t"), QStringLiteral("\\t\t")},
        {QStringLiteral("odd\\q end\\"), QStringLiteral("odd\\q end\\")},
    };
    for (const Case& test : cases) {
        CTestCDDB client;
        CCDDBRecord record;
        QString text = kRecord;
        text.replace(QStringLiteral("DTITLE=Band / Al\nDTITLE=bum\n"), QStringLiteral("DTITLE=") + test.line + u'\n');
        ASSERT_TRUE(client.ParseRecordBodyHelper(text, record)) << test.line.toStdString();
        EXPECT_EQ(record.title, test.expected);

        // Whatever the writer escapes reads back unchanged.
        text = kRecord;
        text.replace(QStringLiteral("DTITLE=Band / Al\nDTITLE=bum\n"),
                     CTestCDDB::FormSubmitLine(QStringLiteral("DTITLE"), test.expected));
        ASSERT_TRUE(client.ParseRecordBodyHelper(text, record));
        EXPECT_EQ(record.title, test.expected);
    }
}

TEST(CDDBRecordTest, DamagedFrameOffsetsAreLeftOut)
{
    CTestCDDB client;
    CCDDBRecord record;
    QString text = kRecord;
    text.replace(QStringLiteral("#       15790\n"), QStringLiteral("#-1\n#       15790\n#4294967296\n#4294967295\n"));
    ASSERT_TRUE(client.ParseRecordBodyHelper(text, record));
    EXPECT_EQ(record.trackFrameOffsets, QList<uint32_t>({150, 15790, 4294967295u}));
    CCDDBRecord again;
    ASSERT_TRUE(client.ParseRecordBodyHelper(client.FormSubmitBody(record), again));
    EXPECT_EQ(again.trackFrameOffsets, record.trackFrameOffsets);
}

TEST(CDDBRecordTest, WritesSubmitLines)
{
    const QString longTitle(300, u'a');
    EXPECT_EQ(CTestCDDB::FormSubmitLine(QStringLiteral("TTITLE0"), longTitle),
              QStringLiteral("TTITLE0=") + longTitle.left(246) + QStringLiteral("\r\nTTITLE0=") + longTitle.mid(246) +
                  QStringLiteral("\r\n"));
    // 245 characters and an escaped line feed: the pair moves to the next line whole.
    EXPECT_EQ(CTestCDDB::FormSubmitLine(QStringLiteral("TTITLE0"), QString(245, u'b') + u'\n'),
              QStringLiteral("TTITLE0=") + QString(245, u'b') + QStringLiteral("\r\nTTITLE0=\\n\r\n"));
    EXPECT_EQ(CTestCDDB::FormSubmitLine(QStringLiteral("EXTD"), QString()), QStringLiteral("EXTD=\r\n"));
    EXPECT_EQ(CTestCDDB::FormSubmitLine(QStringLiteral("TTITLE1"), QStringLiteral("a\tb\\c")),
              QStringLiteral("TTITLE1=a\\tb\\\\c\r\n"));
}

TEST(CDDBRecordTest, SubmittedRecordReadsBackTheSame)
{
    CTestCDDB client;
    CCDDBRecord record;
    ASSERT_TRUE(client.ParseRecordBodyHelper(kRecord, record));
    record.trackTitles[1] = QString(400, u'\\') + QStringLiteral("\n\u00e9\U0001F3B5");
    record.playOrder.clear();
    CCDDBRecord again;
    ASSERT_TRUE(client.ParseRecordBodyHelper(client.FormSubmitBody(record), again));
    EXPECT_EQ(again.trackFrameOffsets, record.trackFrameOffsets);
    EXPECT_EQ(again.discLength, record.discLength);
    EXPECT_EQ(again.revision, record.revision);
    EXPECT_EQ(again.clientComment, record.clientComment);
    EXPECT_EQ(again.discId, record.discId);
    EXPECT_EQ(again.artist, record.artist);
    EXPECT_EQ(again.title, record.title);
    EXPECT_EQ(again.year, record.year);
    EXPECT_EQ(again.genre, record.genre);
    EXPECT_EQ(again.trackTitles, record.trackTitles);
    EXPECT_EQ(again.extendedData, record.extendedData);
    EXPECT_EQ(again.extendedTrackData, record.extendedTrackData);

    // Below level 5 the year and genre are not written.
    client.SetCDDBProtocolVersion(4);
    const QString old = client.FormSubmitBody(record);
    EXPECT_FALSE(old.contains(QStringLiteral("DYEAR=")));
    EXPECT_FALSE(old.contains(QStringLiteral("DGENRE=")));
    EXPECT_TRUE(old.endsWith(QStringLiteral("\r\nPLAYORDER=")));
}

TEST(CDDBRecordTest, ParsesAStatusAnswer)
{
    const QString body = QStringLiteral(
        "210 OK, status information follows (until terminating `.')\r\n"
        "Server status:\r\n"
        "    current proto: 5\r\n    max proto: 6\r\n    gets: no\r\n    updates: yes\r\n    posting: maybe\r\n"
        "    quotes: yes\r\n    strip ext: no\r\n    current users: 3\r\n    max users: 100\r\n"
        "Database entries: 42\r\n"
        "Database entries by category:\r\n    blues: 10\r\n    rock: 32\r\n"
        "Pending File transmissions:\r\n    mirror.example.org: 4\r\n"
        "interface: http\r\n"
        "not a key line\r\n"
        "max users: 7\r\n");
    CMessageCollector messages;
    CTestCDDB client;
    CCDDBStatus status;
    ASSERT_TRUE(client.ParseStatusBody(body, status));
    EXPECT_EQ(status.currentProtocol, 5);
    EXPECT_EQ(status.maxProtocol, 6);
    EXPECT_FALSE(status.gets);
    EXPECT_TRUE(status.updates);
    EXPECT_FALSE(status.posting);
    EXPECT_TRUE(status.quotes);
    EXPECT_FALSE(status.stripExtended);
    EXPECT_EQ(status.currentUsers, 3);
    EXPECT_EQ(status.maxUsers, 100);
    EXPECT_EQ(status.databaseEntries, 42);
    EXPECT_EQ(status.categories, QStringList({QStringLiteral("blues"), QStringLiteral("rock")}));
    EXPECT_EQ(status.categoryEntries, QList<int>({10, 32}));
    EXPECT_EQ(status.pendingSites, QStringList(QStringLiteral("mirror.example.org")));
    EXPECT_EQ(status.pendingTransmissions, QList<int>({4}));
    EXPECT_TRUE(client.GetLastCommandResponse().isEmpty());
    EXPECT_EQ(messages.texts, QStringList(QStringLiteral("CDDB server failed to return a valid posting response to "
                                                         "the stat command\n")));
    EXPECT_FALSE(client.ParseStatusBody(QStringLiteral("500 Unrecognized command."), status));
}

TEST(CDDBRecordTest, ReadsLocalDatabaseFolders)
{
    const QByteArray record = kRecord.toUtf8();
    QTemporaryDir folder;
    const QString unix = folder.filePath(QStringLiteral("unix"));
    ASSERT_TRUE(QDir().mkpath(unix + QStringLiteral("/blues")));
    ASSERT_TRUE(WriteFile(unix + QStringLiteral("/rock/0501A202"), record));
    ASSERT_TRUE(WriteFile(unix + QStringLiteral("/rock/0501A203"), "# not a record\n"));
    // Databases made on Unix usually name their record files in lower case.
    ASSERT_TRUE(WriteFile(unix + QStringLiteral("/soul/0b00af01"), record));

    const QString windows = folder.filePath(QStringLiteral("windows"));
    const QByteArray gathered = "#FILENAME=0001AAAA\r\nDTITLE=Other\r\n#FILENAME=0501a202\r\n" + record +
                          "#FILENAME=4001A202\r\n" + QByteArray(record).replace("DTITLE=Band", "DTITLE=High");
    ASSERT_TRUE(WriteFile(windows + QStringLiteral("/jazz/00to3f"), gathered));
    ASSERT_TRUE(WriteFile(windows + QStringLiteral("/jazz/zzto3f"), gathered));
    ASSERT_TRUE(WriteFile(windows + QStringLiteral("/pop/40TO7F"), "#FILENAME=7001a202\r\n" + record));

    struct Case {
        QString folder;
        bool unixLayout;
        uint32_t discId;
        QString category;  // null: not found
    };
    const Case cases[] = {
        {unix, true, 0x0501a202, QStringLiteral("rock")},
        {unix, true, 0x0501a203, QString()},
        {unix, true, 0x0601a202, QString()},
        {unix, true, 0x0b00af01, QStringLiteral("soul")},
        {windows, false, 0x0501a202, QStringLiteral("jazz")},
        // The record is in 00to3f, whose range does not hold the top byte 0x40.
        {windows, false, 0x4001a202, QString()},
        {windows, false, 0x7001a202, QStringLiteral("pop")},
        {folder.filePath(QStringLiteral("missing")), true, 0x0501a202, QString()},
    };
    for (const Case& test : cases) {
        CTestCDDB client;
        CCDDBRecord found;
        QString category;
        EXPECT_EQ(client.Read(test.folder, test.discId, test.unixLayout, found, category), !test.category.isNull())
            << test.discId;
        EXPECT_EQ(category, test.category.isNull() ? QString() : test.category);
        if (!test.category.isNull()) {
            EXPECT_EQ(found.artist, QStringLiteral("Band"));
            EXPECT_EQ(found.trackTitles.size(), 2);
        }
    }
}
