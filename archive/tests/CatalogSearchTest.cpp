#include "CatalogTestSupport.h"
#include "qzarchive/ArchiveSearch.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzarchive/VarData.h"
#include "qzshared/FileTime.h"
#include "qzshared/ProgressStatus.h"
#include "qzstorage/DataStorage.h"

#include <QFile>
#include <QObject>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <ostream>
#include <vector>

using archive_test::CatalogTest;

// Readable test failures for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr FILETIME kT1 = 130000000000000000ull;
constexpr FILETIME kT2 = 130500000000000000ull;
constexpr FILETIME kT3 = 131000000000000000ull;
constexpr uint64_t kFiveGiB = 5ull << 30;

// Everything the sink was given, in order; it refuses the hit number refuseAt (1-based) when set.
class RecordingSink : public CArchiveSearchResult {
public:
    int32_t AddItem(SArchiveSearchItem* item) override
    {
        ++calls;
        if (calls == refuseAt)
            return -1;
        hits.emplace_back(item);
        return static_cast<int32_t>(hits.size());
    }
    void SetStatusText(const QString&) override {}
    int32_t GetItemCount() override { return static_cast<int32_t>(hits.size()); }
    void RemoveAll() override { hits.clear(); }

    QStringList Locations() const
    {
        QStringList locations;
        for (const auto& hit : hits)
            locations << hit->location;
        return locations;
    }
    const SArchiveSearchItem* Find(const QString& location) const
    {
        for (const auto& hit : hits) {
            if (hit->location == location)
                return hit.get();
        }
        return nullptr;
    }

    int calls = 0;
    int refuseAt = 0;
    std::vector<std::unique_ptr<SArchiveSearchItem>> hits;
};

// Records the progress texts; answers "cancel" from the cancelAt-th question on (1-based) when set.
class RecordingProgress : public CProgressStatus {
public:
    void SetCancelStatus(int status) override { cancelled = status; }
    int GetCancelStatus() override
    {
        ++questions;
        if (cancelAt && questions >= cancelAt)
            cancelled = 1;
        return cancelled;
    }
    void SetProgressText(const QString& text) override { texts << text; }

    int questions = 0;
    int cancelAt = 0;
    int cancelled = 0;
    QStringList texts;
};

// Metadata blobs of the tests are plain UTF-8 text.
class TextMetaData : public CKelParserExternal {
public:
    int32_t GetMetaDataText(const void* blob, uint32_t bytes, QString& text) override
    {
        text = QString::fromUtf8(static_cast<const char*>(blob), static_cast<qsizetype>(bytes));
        return QZ_S_OK;
    }
};

CArchiveFolderItem Item(const QString& name, uint32_t attributes, uint64_t size, FILETIME modified,
                        const QString& alias = QString())
{
    return archive_test::MakeItem(name, attributes, size, kT1, modified, alias);
}

// The body bytes of one UTF-16 text record.
QByteArray TextRecord(const QString& text)
{
    const QByteArray payload(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
    QByteArray record("\xDA\xDA\x07", 3);
    const uint32_t size = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        record.append(static_cast<char>(size >> (8 * i)));
    return record + payload;
}

// A catalogue of two catalogue folders and two volumes:
//   \Disks\CD1.qzs (alias "Holiday"): \Music\ {song.mp3, notes.txt}, \Photos.zip\ (an archive) {inside.jpg},
//                                     readme.txt (alias "liesmich", no body)
//   \Empty\ (empty)
//   \Top.qzs: a.txt (modified half an hour ago)
class CatalogSearchTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        m_previousPump = SetArchiveSearchEventPump([this] { ++m_pumps; });
        MakeDir(QStringLiteral("Empty"));
        ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Disks")), QZ_S_OK);
        {
            auto cd1 = CreateVolume(QStringLiteral("CD1"), QStringLiteral("Holiday"));
            ASSERT_EQ(cd1->CreateFolder(&Folder(QStringLiteral("Music"), 0x10, kT1)), QZ_S_OK);
            const uint32_t archive = 0x10 | QZ_ATTR_ARCHIVE_FOLDER;
            ASSERT_EQ(cd1->CreateFolder(&Folder(QStringLiteral("Photos.zip"), archive, kT2)), QZ_S_OK);
            const CArchiveFolderItem readme =
                Item(QStringLiteral("readme.txt"), 0x20, 0, kT3, QStringLiteral("liesmich"));
            ASSERT_EQ(cd1->CreateFolderItem(&readme), QZ_S_OK);
            ASSERT_EQ(cd1->OpenFolder(QStringLiteral("\\Music")), QZ_S_OK);
            AddFile(cd1.get(), Item(QStringLiteral("song.mp3"), 0x20, 1536, kT1), u"the quick brown fox");
            AddFile(cd1.get(), Item(QStringLiteral("notes.txt"), 0x21, 100, kT2), u"cat and dog", "camera nikon");
            ASSERT_EQ(cd1->OpenFolder(QStringLiteral("\\Photos.zip")), QZ_S_OK);
            AddFile(cd1.get(), Item(QStringLiteral("inside.jpg"), 0x20, kFiveGiB, kT2), nullptr);
        }
        ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\")), QZ_S_OK);
        {
            auto top = CreateVolume(QStringLiteral("Top"), QString());
            FILETIME now = 0;
            GetCurrentFileTime(&now);
            m_recent = now - 30ull * 60 * QZ_FILETIME_TICKS_PER_SECOND;
            AddFile(top.get(), Item(QStringLiteral("a.txt"), 0x20, 10, m_recent), u"fox");
        }
    }
    void TearDown() override { SetArchiveSearchEventPump(m_previousPump); }

    static CArchiveFolderItem& Folder(const QString& name, uint32_t attributes, FILETIME modified)
    {
        static CArchiveFolderItem item;
        item = Item(name, attributes, 0, modified);
        return item;
    }
    std::unique_ptr<CArchiveVolume> CreateVolume(const QString& name, const QString& alias)
    {
        CArchiveVolumeInfo info;
        info.SetName(name);
        QzSetFixedString(info.alias, QZ_ARCHIVE_NAME_UNITS, alias);
        CArchiveVolume* volume = nullptr;
        EXPECT_EQ(m_catalog.CreateVolume(&info, &volume, 0), QZ_S_OK);
        EXPECT_EQ(volume->WriteVolumeInfo(&info), QZ_S_OK);
        return std::unique_ptr<CArchiveVolume>(volume);
    }
    static void AddFile(CArchiveVolume* volume, const CArchiveFolderItem& item, const char16_t* text,
                        const char* metaData = nullptr)
    {
        ASSERT_EQ(volume->CreateFolderItem(&item), QZ_S_OK);
        if (text)
            AddText(volume, text);
        if (metaData)
            AddMetaData(volume, metaData);
    }
    // One more text or metadata record of the item created last.
    static void AddText(CArchiveVolume* volume, const char16_t* text)
    {
        CVarData value;
        value.SetData(text);
        ASSERT_EQ(volume->AddFolderItemData(&value), QZ_S_OK);
    }
    static void AddMetaData(CArchiveVolume* volume, const char* metaData)
    {
        const auto size = static_cast<uint32_t>(std::strlen(metaData));
        auto* block = new uint8_t[size];
        std::memcpy(block, metaData, size);
        CVarData value;
        ASSERT_EQ(value.AttachData(QZ_VAR_BLOCK, block, size), QZ_S_OK);
        ASSERT_EQ(volume->AddFolderItemData(&value), QZ_S_OK);
    }

    // Searches the whole catalogue (the root, no prefix) with the record as it stands.
    int32_t Run(SArchiveFindParam& param)
    {
        if (param.catalogFolder.isEmpty())
            param.catalogFolder = QStringLiteral("\\");
        return m_catalog.Search(&param, &m_progress, &m_sink);
    }
    QStringList Found(SArchiveFindParam& param)
    {
        EXPECT_TRUE(QZ_SUCCEEDED(Run(param)));
        QStringList found = m_sink.Locations();
        found.sort();
        m_sink.hits.clear();
        return found;
    }

    RecordingSink m_sink;
    RecordingProgress m_progress;
    ArchiveSearchEventPump m_previousPump;
    int m_pumps = 0;
    FILETIME m_recent = 0;
};

const QString kMusic = QStringLiteral("\\Disks\\CD1\\Music");
const QString kSong = QStringLiteral("\\Disks\\CD1\\Music\\song.mp3");
const QString kNotes = QStringLiteral("\\Disks\\CD1\\Music\\notes.txt");
const QString kPhotos = QStringLiteral("\\Disks\\CD1\\Photos.zip");
const QString kInside = QStringLiteral("\\Disks\\CD1\\Photos.zip\\inside.jpg");
const QString kReadme = QStringLiteral("\\Disks\\CD1\\readme.txt");
const QString kCD1 = QStringLiteral("\\Disks\\CD1");
const QString kDisks = QStringLiteral("\\Disks");
const QString kEmpty = QStringLiteral("\\Empty");
const QString kTop = QStringLiteral("\\Top");
const QString kA = QStringLiteral("\\Top\\a.txt");

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

}  // namespace

// Contents come before their container, catalogue listings are sorted, volume entries keep creation order, and
// every hit carries the display path under the prefix.
TEST_F(CatalogSearchTest, WalkOrderLocationsAndHitFields)
{
    SArchiveFindParam param;
    param.locationPrefix = QStringLiteral("\\Cat");
    EXPECT_EQ(Run(param), QZ_S_NO_MORE_ENTRIES);  // the last volume ran to its end
    EXPECT_EQ(m_sink.Locations(), (QStringList{
                                      "\\Cat\\Disks\\CD1\\Music\\song.mp3", "\\Cat\\Disks\\CD1\\Music\\notes.txt",
                                      "\\Cat\\Disks\\CD1\\Music", "\\Cat\\Disks\\CD1\\Photos.zip",
                                      "\\Cat\\Disks\\CD1\\readme.txt", "\\Cat\\Disks\\CD1", "\\Cat\\Disks",
                                      "\\Cat\\Empty", "\\Cat\\Top\\a.txt", "\\Cat\\Top",
                                  }));
    const SArchiveSearchItem* song = m_sink.Find(QStringLiteral("\\Cat\\Disks\\CD1\\Music\\song.mp3"));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->kind, QZ_HIT_FILE);
    EXPECT_EQ(song->one, 1);
    EXPECT_EQ(song->size, 1536u);
    EXPECT_EQ(song->attributes, 0x20u);
    EXPECT_EQ(song->created, kT1);
    EXPECT_EQ(song->modified, kT1);
    EXPECT_EQ(song->matchFlags, 0u);
    const SArchiveSearchItem* photos = m_sink.Find(QStringLiteral("\\Cat\\Disks\\CD1\\Photos.zip"));
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->kind, QZ_HIT_FOLDER);
    EXPECT_EQ(photos->size, QZ_HIT_NO_SIZE);
    EXPECT_EQ(photos->attributes, 0x10u | QZ_ATTR_FOLDER | QZ_ATTR_ARCHIVE_FOLDER);
    const SArchiveSearchItem* cd1 = m_sink.Find(QStringLiteral("\\Cat\\Disks\\CD1"));
    ASSERT_NE(cd1, nullptr);
    EXPECT_EQ(cd1->kind, QZ_HIT_FOLDER);
    EXPECT_EQ(cd1->alias, QStringLiteral("Holiday"));
    EXPECT_EQ(cd1->size, QZ_HIT_NO_SIZE);
    EXPECT_EQ(m_sink.Find(QStringLiteral("\\Cat\\Disks"))->alias, QString());

    // Progress: every volume entry, and in a catalogue folder the place with the name matched last.
    EXPECT_TRUE(m_progress.texts.contains(QStringLiteral("\\Cat\\Disks\\CD1\\Music\\notes.txt")));
    EXPECT_TRUE(m_progress.texts.contains(QStringLiteral("\\Cat\\Disks")));  // before "Empty", after "Disks" matched
    EXPECT_GE(m_pumps, m_progress.questions);
    EXPECT_GT(m_pumps, 0);
}

// The volume walk builds its progress texts only when the pump runs; with a pump on every entry the progress
// object receives the text of every entry in walk order, also across leaving a sub-folder and a volume.
TEST_F(CatalogSearchTest, ProgressTextOfEveryEntryReachesAPumpOnEveryEntry)
{
    SArchiveFindParam param;
    EXPECT_EQ(Run(param), QZ_S_NO_MORE_ENTRIES);
    EXPECT_EQ(m_progress.texts, (QStringList{"\\", "\\Disks\\", kMusic, kSong, kNotes, kPhotos, kReadme, kDisks,
                                             kEmpty, kA}));
}

TEST_F(CatalogSearchTest, NamePatternTriesNameThenAlias)
{
    struct Case {
        const char* pattern;
        int searchArchives;
        QStringList expected;
    };
    const Case cases[] = {
        {"*.txt", 0, {kNotes, kReadme, kA}},
        {"cd?", 0, {kCD1}},
        {"Holi*", 0, {kCD1}},
        {"LIESMICH", 0, {kReadme}},
        {"*.jpg", 0, {}},
        {"*.jpg", 1, {kInside}},
        {"e*", 0, {kEmpty}},
    };
    for (const Case& c : cases) {
        SArchiveFindParam param;
        param.findWhat = QString::fromLatin1(c.pattern);
        param.searchArchives = c.searchArchives;
        EXPECT_EQ(Found(param), Sorted(c.expected)) << c.pattern;
    }
    // A match through the alias is flagged; the alias is given for a volume only.
    SArchiveFindParam byAlias;
    byAlias.findWhat = QStringLiteral("holi*");
    Run(byAlias);
    ASSERT_EQ(m_sink.hits.size(), 1u);
    EXPECT_EQ(m_sink.hits[0]->matchFlags, QZ_MATCH_ALIAS);
    EXPECT_EQ(m_sink.hits[0]->alias, QStringLiteral("Holiday"));
    m_sink.hits.clear();
    byAlias.findWhat = QStringLiteral("liesmich");
    Run(byAlias);
    ASSERT_EQ(m_sink.hits.size(), 1u);
    EXPECT_EQ(m_sink.hits[0]->matchFlags, QZ_MATCH_ALIAS);
    EXPECT_EQ(m_sink.hits[0]->alias, QString());
}

// Folders and catalogue entries are tested with empty texts, so only an expression that an empty text satisfies
// lets them through; the metadata text is searched only when asked.
TEST_F(CatalogSearchTest, TextExpressionOnItemTextAndMetadata)
{
    TextMetaData metaData;
    struct Case {
        const char* expression;
        QZE_TextSearchMode mode;
        int metadata;
        int caseSensitive;
        int wholeWords;
        QStringList expected;
    };
    const Case cases[] = {
        {"fox", QZE_SEARCH_ALL_WORDS, 0, 0, 0, {kSong, kA}},
        {"FOX", QZE_SEARCH_ALL_WORDS, 0, 1, 0, {}},
        {"qui", QZE_SEARCH_ALL_WORDS, 0, 0, 1, {}},
        {"qui", QZE_SEARCH_ALL_WORDS, 0, 0, 0, {kSong}},
        {"nikon", QZE_SEARCH_ALL_WORDS, 0, 0, 0, {}},
        {"nikon", QZE_SEARCH_ALL_WORDS, 1, 0, 0, {kNotes}},
        {"cat fox", QZE_SEARCH_ANY_WORD, 0, 0, 0, {kSong, kNotes, kA}},
        {"-fox", QZE_SEARCH_MARKED, 0, 0, 0, {kMusic, kNotes, kPhotos, kReadme, kCD1, kDisks, kEmpty, kTop}},
        // With metadata a word that must not occur must be in neither text; the rest may pass on either.
        {"-fox", QZE_SEARCH_MARKED, 1, 0, 0, {kMusic, kNotes, kPhotos, kReadme, kCD1, kDisks, kEmpty, kTop}},
        {"-nikon", QZE_SEARCH_MARKED, 1, 0, 0, {kMusic, kSong, kPhotos, kReadme, kCD1, kDisks, kEmpty, kTop, kA}},
        {"-dog", QZE_SEARCH_MARKED, 1, 0, 0, {kMusic, kSong, kPhotos, kReadme, kCD1, kDisks, kEmpty, kTop, kA}},
        {"+camera -cat", QZE_SEARCH_MARKED, 1, 0, 0, {}},
        {"+camera -fox", QZE_SEARCH_MARKED, 1, 0, 0, {kNotes}},
    };
    for (const Case& c : cases) {
        SArchiveFindParam param;
        param.criteria = QZ_FIND_TEXT;
        param.textExpression = QString::fromLatin1(c.expression);
        ParseSearchExpression(param.textExpression, param.parsedExpression, c.mode);
        param.searchMetadata = c.metadata;
        param.metaDataParser = &metaData;
        param.caseSensitive = c.caseSensitive;
        param.wholeWords = c.wholeWords;
        EXPECT_EQ(Found(param), Sorted(c.expected)) << c.expression;
    }
    // Match flags: 2 for the item's text, 3 when the metadata text matched.
    struct Flags {
        const char* expression;
        uint32_t flags;
    };
    for (const Flags& f :
         {Flags{"dog", QZ_MATCH_TEXT}, Flags{"camera", QZ_MATCH_METADATA}, Flags{"cat camera", QZ_MATCH_METADATA}}) {
        SArchiveFindParam param;
        param.criteria = QZ_FIND_TEXT;
        param.textExpression = QString::fromLatin1(f.expression);
        ParseSearchExpression(param.textExpression, param.parsedExpression, QZE_SEARCH_ANY_WORD);
        param.searchMetadata = 1;
        param.metaDataParser = &metaData;
        Run(param);
        ASSERT_EQ(m_sink.hits.size(), 1u) << f.expression;
        EXPECT_EQ(m_sink.hits[0]->location, kNotes);
        EXPECT_EQ(m_sink.hits[0]->matchFlags, f.flags) << f.expression;
        m_sink.hits.clear();
    }
    // An empty expression is no text criterion; a mode out of range matches nothing.
    SArchiveFindParam empty;
    empty.criteria = QZ_FIND_TEXT;
    EXPECT_EQ(Found(empty).size(), 10);
    SArchiveFindParam badMode;
    badMode.criteria = QZ_FIND_TEXT;
    badMode.textExpression = QStringLiteral("fox");
    ParseSearchExpression(badMode.textExpression, badMode.parsedExpression, static_cast<QZE_TextSearchMode>(4));
    EXPECT_EQ(Found(badMode), QStringList());
}

// An item with several texts (a workbook stores one per sheet) and several metadata blocks is judged on all of
// them together, never on the last one alone, and no word or phrase runs from one text into the next.
TEST_F(CatalogSearchTest, TextExpressionOverEveryTextRecordOfAnItem)
{
    {
        auto book = CreateVolume(QStringLiteral("Book"), QString());
        ASSERT_EQ(book->CreateFolderItem(&Folder(QStringLiteral("book.xls"), 0x20, kT1)), QZ_S_OK);
        for (const char16_t* sheet : {u"first sheet alpha", u"second sheet omega"})
            AddText(book.get(), sheet);
        for (const char* block : {"author smith", "title report"})
            AddMetaData(book.get(), block);
    }
    TextMetaData metaData;
    struct Case {
        const char* expression;
        QZE_TextSearchMode mode;
        int metadata;
        bool found;
    };
    const Case cases[] = {
        {"alpha", QZE_SEARCH_ALL_WORDS, 0, true},
        {"alpha omega", QZE_SEARCH_ALL_WORDS, 0, true},
        {"+omega -alpha", QZE_SEARCH_MARKED, 0, false},
        {"+alpha -zebra", QZE_SEARCH_MARKED, 0, true},
        {"\"alpha second\"", QZE_SEARCH_ALL_WORDS, 0, false},
        {"smith", QZE_SEARCH_ALL_WORDS, 1, true},
        {"smith report", QZE_SEARCH_ALL_WORDS, 1, true},
        {"smithtitle", QZE_SEARCH_ALL_WORDS, 1, false},
    };
    for (const Case& c : cases) {
        SArchiveFindParam param;
        param.findWhat = QStringLiteral("book.xls");
        param.criteria = QZ_FIND_TEXT;
        param.textExpression = QString::fromLatin1(c.expression);
        ParseSearchExpression(param.textExpression, param.parsedExpression, c.mode);
        param.searchMetadata = c.metadata;
        param.metaDataParser = &metaData;
        const QStringList expected = c.found ? QStringList{QStringLiteral("\\Book\\book.xls")} : QStringList();
        EXPECT_EQ(Found(param), expected) << c.expression;
    }
}

TEST_F(CatalogSearchTest, DateAgeSizeAndAttributeCriteria)
{
    struct Case {
        const char* what;
        SArchiveFindParam param;
        QStringList expected;
    };
    auto with = [](uint32_t criteria, auto fill) {
        SArchiveFindParam param;
        param.criteria = criteria;
        fill(param);
        return param;
    };
    const QStringList catalogEntries{kDisks, kEmpty, kCD1, kTop};
    const Case cases[] = {
        // The range includes both ends: the archive folder's time is the second date.
        {"range", with(QZ_FIND_DATE_RANGE, [](auto& p) { p.firstDate = kT1; p.secondDate = kT2; }),
         {kMusic, kSong, kNotes, kPhotos}},
        {"range, later date first", with(QZ_FIND_DATE_RANGE, [](auto& p) { p.firstDate = kT2; p.secondDate = kT1; }),
         {kMusic, kSong, kNotes, kPhotos}},
        {"age 1 hour", with(QZ_FIND_NOT_OLDER, [](auto& p) { p.ageNumber = 1; p.ageUnit = QZ_AGE_HOUR; }),
         catalogEntries + QStringList{kA}},
        {"age 10 minutes", with(QZ_FIND_NOT_OLDER, [](auto& p) { p.ageNumber = 10; p.ageUnit = QZ_AGE_MINUTE; }),
         catalogEntries},
        {"age unit 6", with(QZ_FIND_NOT_OLDER, [](auto& p) { p.ageNumber = 1; p.ageUnit = 6; }), {}},
        {"age of 2^31-1 years",
         with(QZ_FIND_NOT_OLDER, [](auto& p) { p.ageNumber = 0x7FFFFFFF; p.ageUnit = QZ_AGE_YEAR; }),
         {kMusic, kSong, kNotes, kPhotos, kReadme, kA, kDisks, kEmpty, kCD1, kTop}},
        // 1536 bytes round to 2 kilobytes and to 0 megabytes; folders have no size.
        {"= 2 KB", with(QZ_FIND_SIZE, [](auto& p) { p.sizeNumber = 2; p.sizeUnit = QZ_SIZE_KILOBYTES; }), {kSong}},
        {"= 0 MB", with(QZ_FIND_SIZE, [](auto& p) { p.sizeNumber = 0; p.sizeUnit = QZ_SIZE_MEGABYTES; }),
         {kSong, kNotes, kReadme, kA, kCD1, kTop}},
        {"> 4096 MB", with(QZ_FIND_SIZE, [](auto& p) {
             p.sizeComparison = QZ_SIZE_GREATER;
             p.sizeNumber = 4096;
             p.sizeUnit = QZ_SIZE_MEGABYTES;
             p.searchArchives = 1;
         }),
         {kInside}},
        {"< 1 byte", with(QZ_FIND_SIZE, [](auto& p) { p.sizeComparison = QZ_SIZE_LESS; p.sizeNumber = 1; }), {kReadme}},
        {"comparison 7", with(QZ_FIND_SIZE, [](auto& p) { p.sizeComparison = 7; }),
         {kSong, kNotes, kReadme, kA, kCD1, kTop}},
        {"read-only", with(QZ_FIND_ATTRIBUTES, [](auto& p) { p.attributeMask = 0x01; }), {kNotes}},
        {"archive folder", with(QZ_FIND_ATTRIBUTES, [](auto& p) { p.attributeMask = QZ_ATTR_ARCHIVE_FOLDER; }),
         {kPhotos}},
        {"catalogued folders", with(QZ_FIND_ATTRIBUTES, [](auto& p) { p.attributeMask = QZ_ATTR_FOLDER | 0x10; }),
         {kMusic, kPhotos}},
        // Criteria combine: every one asked for must pass.
        {"range and name",
         with(QZ_FIND_DATE_RANGE, [](auto& p) { p.firstDate = kT1; p.secondDate = kT2; p.findWhat = "*.txt"; }),
         {kNotes}},
        {"size and attributes", with(QZ_FIND_SIZE | QZ_FIND_ATTRIBUTES, [](auto& p) {
             p.sizeComparison = QZ_SIZE_LESS;
             p.sizeNumber = 1;
             p.sizeUnit = QZ_SIZE_KILOBYTES;
             p.attributeMask = 0x01;
         }),
         {kNotes}},
    };
    for (const Case& c : cases) {
        SArchiveFindParam param = c.param;
        EXPECT_EQ(Found(param), Sorted(c.expected)) << c.what;
    }
}

// The age is measured from the current UTC time, whatever the local zone.
TEST_F(CatalogSearchTest, AgeIgnoresTheLocalTimeZone)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    for (const char* zone : {"UTC+11", "UTC-13"}) {
        setenv("TZ", zone, 1);
        tzset();
        SArchiveFindParam param;
        param.criteria = QZ_FIND_NOT_OLDER;
        param.ageNumber = 1;
        param.ageUnit = QZ_AGE_HOUR;
        param.findWhat = QStringLiteral("a.txt");
        EXPECT_EQ(Found(param), QStringList{kA}) << zone;
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A volume file's size is taken with all 64 bits.
TEST_F(CatalogSearchTest, VolumeFileSizeUsesAllBits)
{
    ASSERT_EQ(::truncate(QFile::encodeName(Host(QStringLiteral("Top.qzs"))).constData(), (4ll << 30) + (10 << 20)), 0);
    SArchiveFindParam param;
    param.criteria = QZ_FIND_SIZE;
    param.sizeNumber = 4106;
    param.sizeUnit = QZ_SIZE_MEGABYTES;
    EXPECT_EQ(Found(param), QStringList{kTop});
}

TEST_F(CatalogSearchTest, SearchOfOneVolumeFolder)
{
    SArchiveFindParam param;
    param.locationPrefix = QStringLiteral("\\Top");
    param.catalogFolder = QStringLiteral("\\Disks\\");
    param.volumeName = QStringLiteral("CD1");
    param.volumeFolder = QStringLiteral("\\Music\\");
    EXPECT_EQ(Run(param), QZ_S_NO_MORE_ENTRIES);
    EXPECT_EQ(m_sink.Locations(),
              (QStringList{"\\Top\\Disks\\CD1\\Music\\song.mp3", "\\Top\\Disks\\CD1\\Music\\notes.txt"}));
    // Without a folder inside the volume nothing is searched.
    m_sink.hits.clear();
    param.volumeFolder.clear();
    EXPECT_EQ(Run(param), QZ_S_OK);
    EXPECT_TRUE(m_sink.hits.empty());
    // A volume that is not there is an error.
    param.volumeName = QStringLiteral("CD2");
    param.volumeFolder = QStringLiteral("\\");
    EXPECT_TRUE(QZ_FAILED(Run(param)));
}

// A refused hit and a cancel end every level of the walk at once.
TEST_F(CatalogSearchTest, RefusedHitAndCancelStopTheWholeWalk)
{
    for (int refuseAt : {1, 3, 6}) {
        RecordingSink sink;
        sink.refuseAt = refuseAt;
        SArchiveFindParam param;
        param.catalogFolder = QStringLiteral("\\");
        EXPECT_EQ(m_catalog.Search(&param, &m_progress, &sink), QZ_S_SEARCH_STOPPED) << refuseAt;
        EXPECT_EQ(sink.calls, refuseAt);
    }
    for (int cancelAt : {1, 4, 9}) {
        RecordingSink sink;
        RecordingProgress progress;
        progress.cancelAt = cancelAt;
        SArchiveFindParam param;
        param.catalogFolder = QStringLiteral("\\");
        EXPECT_EQ(m_catalog.Search(&param, &progress, &sink), QZ_S_SEARCH_CANCELLED) << cancelAt;
        EXPECT_EQ(progress.questions, cancelAt);
        EXPECT_LT(sink.calls, 10);
    }
}

TEST_F(CatalogSearchTest, PlaceMustExistAndCurrentFolderStays)
{
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Empty")), QZ_S_OK);
    SArchiveFindParam param;
    param.catalogFolder = QStringLiteral("\\Nowhere\\");
    EXPECT_EQ(Run(param), QZ_E_FAIL);
    EXPECT_FALSE(Exists(QStringLiteral("Nowhere")));
    EXPECT_EQ(CurrentPath(), QStringLiteral("Empty\\"));
    param.catalogFolder = QStringLiteral("\\Disks\\");
    EXPECT_EQ(Found(param), (Sorted({kMusic, kSong, kNotes, kPhotos, kReadme, kCD1})));
    EXPECT_EQ(CurrentPath(), QStringLiteral("Empty\\"));

    CArchiveCatalog none;
    EXPECT_EQ(none.Search(&param, &m_progress, &m_sink), QZ_E_FAIL);
    CArchiveCatalog database;
    const QString databaseFile = m_dir.path() + QStringLiteral("/catalog.sqlite");
    ASSERT_EQ(database.SetConnection(QZ_CONNECTION_DATABASE, databaseFile), QZ_S_OK);
    EXPECT_EQ(database.Search(&param, &m_progress, &m_sink), QZ_E_FAIL);
    EXPECT_EQ(m_catalog.Search(nullptr, &m_progress, &m_sink), QZ_E_INVALIDARG);
}

// The walk keeps a place of its own: windows that list other folders while the search lets events run move the
// catalogue's current folder, which changes neither the hits nor the walk, and stays where the windows put it.
TEST_F(CatalogSearchTest, CurrentFolderMovedWhileEventsRunLeavesTheWalkAlone)
{
    // A volume of the searched volume's file name in another folder: what a walk that followed the current
    // folder would open instead.
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Other")), QZ_S_OK);
    {
        auto decoy = CreateVolume(QStringLiteral("CD1"), QString());
        AddFile(decoy.get(), Item(QStringLiteral("decoy.txt"), 0x20, 1, kT1), nullptr);
    }
    SArchiveFindParam param;
    const int32_t expectedResult = Run(param);
    const QStringList expected = m_sink.Locations();
    ASSERT_TRUE(expected.contains(kSong));
    const struct {
        QString listed;   // the folder a window lists at every turn of the pump
        QString current;  // the current folder afterwards
    } cases[] = {{QStringLiteral("\\Other"), QStringLiteral("Other\\")}, {QStringLiteral("\\"), QString()}};
    for (const auto& c : cases) {
        m_sink.hits.clear();
        SetArchiveSearchEventPump([this, &c] { m_catalog.EnterExistingFolder(c.listed); });
        EXPECT_EQ(Run(param), expectedResult) << c.listed.toStdString();
        EXPECT_EQ(m_sink.Locations(), expected) << c.listed.toStdString();
        EXPECT_EQ(CurrentPath(), c.current);
    }
}

// A ".qzs" that is no storage is skipped; a body that ends in a damaged record is no text match; symbolic
// links in the catalogue (here one back to the root) are not followed.
TEST_F(CatalogSearchTest, DamagedFilesDoNotStopTheSearch)
{
    MakeFile(QStringLiteral("Disks/Broken.qzs"), QByteArray(6000, 'x'));
    ASSERT_TRUE(QFile::link(m_root, Host(QStringLiteral("Disks/Loop"))));
    ASSERT_TRUE(QFile::link(Host(QStringLiteral("Top.qzs")), Host(QStringLiteral("Linked.qzs"))));
    {
        CDataStorage raw;
        ASSERT_EQ(raw.OpenStorage(Host(QStringLiteral("Top.qzs"))), QZ_S_OK);
        uint32_t root = QZ_NO_HANDLE;
        ASSERT_EQ(raw.GetRootFolderHandle(&root), QZ_S_OK);
        const uint8_t nameData[6] = {0x20, 0, 0, 0, 1, 3};
        for (const auto& [name, tail] : {std::pair{"cut.txt", QByteArray("\xDA")},
                                          std::pair{"bad.txt", QByteArray("XY")},
                                          std::pair{"type.txt", QByteArray("\xDA\xDA\x0B\0\0\0\0", 7)}}) {
            uint32_t body = QZ_NO_HANDLE;
            ASSERT_EQ(raw.CreateFileW(root, QString::fromLatin1(name), QString(), &body, 6, nameData, nullptr,
                                      nullptr, 0x18),
                      QZ_S_OK);
            const QByteArray bytes = TextRecord(QStringLiteral("fox")) + tail;
            ASSERT_EQ(raw.WriteBlock(body, bytes.constData(), static_cast<uint32_t>(bytes.size())), QZ_S_OK);
            ASSERT_EQ(raw.CloseFile(body), QZ_S_OK);
        }
        ASSERT_EQ(raw.CloseStorage(), QZ_S_OK);
    }
    SArchiveFindParam param;
    param.criteria = QZ_FIND_TEXT;
    param.textExpression = QStringLiteral("fox");
    ParseSearchExpression(param.textExpression, param.parsedExpression, QZE_SEARCH_ALL_WORDS);
    EXPECT_EQ(Found(param), (Sorted({kSong, kA})));
    SArchiveFindParam all;
    EXPECT_EQ(Found(all).size(), 13);  // the three damaged files are still found by name
}

// Deep volume trees are searched without holding a storage handle per level; a folder that lists one of its
// own ancestors is skipped instead of walked forever.
TEST_F(CatalogSearchTest, DeepAndCyclicVolumeTrees)
{
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Empty")), QZ_S_OK);
    QString path;
    {
        auto deep = CreateVolume(QStringLiteral("Deep"), QString());
        for (int level = 0; level < 60; ++level) {
            ASSERT_EQ(deep->CreateFolder(&Folder(QStringLiteral("d%1").arg(level), 0x10, kT1)), QZ_S_OK);
            ASSERT_EQ(deep->OpenFolder(QStringLiteral("d%1").arg(level)), QZ_S_OK);
            path += QStringLiteral("\\d%1").arg(level);
        }
        AddFile(deep.get(), Item(QStringLiteral("bottom.txt"), 0x20, 1, kT1), nullptr);
    }
    SArchiveFindParam param;
    param.catalogFolder = QStringLiteral("\\Empty\\");
    param.findWhat = QStringLiteral("bottom.txt");
    EXPECT_EQ(Found(param), QStringList{QStringLiteral("\\Empty\\Deep") + path + QStringLiteral("\\bottom.txt")});

    // Point the folder entry d1 (inside d0) back at d0's own folder header.
    {
        CDataStorage raw;
        ASSERT_EQ(raw.OpenStorage(Host(QStringLiteral("Empty/Deep.qzs"))), QZ_S_OK);
        uint32_t d0 = QZ_NO_HANDLE;
        ASSERT_EQ(raw.OpenFolder(QStringLiteral("\\d0"), &d0), QZ_S_OK);
        QString name;
        uint32_t cookie = QZ_INVALID_COOKIE;
        ASSERT_EQ(raw.FindFirst(d0, name, &cookie, QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED), QZ_S_OK);
        CFolderItem d1;
        ASSERT_EQ(raw.GetFolderItem(&cookie, &d1, false), QZ_S_OK);
        raw.CloseFolder(d0);
        raw.CloseStorage();
        QFile file(Host(QStringLiteral("Empty/Deep.qzs")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        uint8_t header[8];
        for (int i = 0; i < 4; ++i)
            header[i] = header[4 + i] = static_cast<uint8_t>(d1.parentHeader >> (8 * i));
        ASSERT_TRUE(file.seek(cookie + 15));  // the sub-folder fields of the record
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(header), 8), 8);
    }
    param.findWhat = QStringLiteral("d*");
    const QStringList found = Found(param);
    EXPECT_EQ(found, (QStringList{QStringLiteral("\\Empty\\Deep"), QStringLiteral("\\Empty\\Deep\\d0"),
                                  QStringLiteral("\\Empty\\Deep\\d0\\d1")}));
}

// A volume deeper than any bound a walk could keep on the call stack, copied to another catalogue folder: the
// copy is searched to its deepest file and every level, and its chain is removed whole.
TEST_F(CatalogSearchTest, DeepVolumeIsCopiedSearchedAndRemovedWhole)
{
    constexpr int kDepth = 1100;
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Empty")), QZ_S_OK);
    QString path = QStringLiteral("\\Disks\\Deep");
    {
        auto deep = CreateVolume(QStringLiteral("Deep"), QString());
        for (int level = 0; level < kDepth; ++level) {
            ASSERT_EQ(deep->CreateFolder(&Folder(QStringLiteral("level"), 0x10, kT1)), QZ_S_OK);
            ASSERT_EQ(deep->OpenFolder(QStringLiteral("level")), QZ_S_OK);
            path += QStringLiteral("\\level");
        }
        AddFile(deep.get(), Item(QStringLiteral("bottom.txt"), 0x20, 1, kT1), u"deepest word");
    }
    CArchivePathList items;
    items.AddPath(QZ_ARCHIVE_PATH_VOLUME, QStringLiteral("\\Empty\\Deep"));
    ASSERT_EQ(m_catalog.CopyItems(&m_catalog, QStringLiteral("\\Disks"), &items, 0), QZ_S_OK);
    items.RemoveAllWithObjects();

    SArchiveFindParam levels;
    levels.catalogFolder = QStringLiteral("\\Disks\\");
    levels.findWhat = QStringLiteral("level");
    EXPECT_EQ(Found(levels).size(), kDepth);
    SArchiveFindParam text;
    text.catalogFolder = QStringLiteral("\\Disks\\");
    text.criteria = QZ_FIND_TEXT;
    text.textExpression = QStringLiteral("deepest");
    ParseSearchExpression(text.textExpression, text.parsedExpression, QZE_SEARCH_ALL_WORDS);
    EXPECT_EQ(Found(text), QStringList{path + QStringLiteral("\\bottom.txt")});

    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Disks")), QZ_S_OK);
    CArchiveVolume* copy = nullptr;
    ASSERT_EQ(m_catalog.OpenVolume(QStringLiteral("Deep"), &copy), QZ_S_OK);
    EXPECT_EQ(copy->OpenFolder(QStringLiteral("\\")), QZ_S_OK);
    EXPECT_EQ(copy->RemoveFolder(QStringLiteral("level")), QZ_S_OK);
    m_catalog.CloseVolume(copy);
    EXPECT_EQ(Found(levels), QStringList());
    EXPECT_EQ(Found(text), QStringList());
}

// A volume of many folders side by side, each holding a file with a text, and a folder of the same name in
// another letter case: a name and a text search give every matching entry of every folder once, each under its
// own folder.
TEST_F(CatalogSearchTest, FoldersSideBySideAreEachSearchedOnce)
{
    constexpr int kFolders = 300;
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Empty")), QZ_S_OK);
    QStringList names;
    QStringList texts;
    {
        auto wide = CreateVolume(QStringLiteral("Wide"), QString());
        const auto fill = [&](const QString& folder, int serial) {
            ASSERT_EQ(wide->CreateFolder(&Folder(folder, 0x10, kT1)), QZ_S_OK);
            ASSERT_EQ(wide->OpenFolder(folder), QZ_S_OK);
            const QString name = QStringLiteral("f%1.txt").arg(serial);
            const std::u16string text = u"word" + QString::number(serial % 7 == 0 ? 7 : 1).toStdU16String();
            AddFile(wide.get(), Item(name, 0x20, 1, kT1), text.c_str());
            ASSERT_EQ(wide->OpenFolder(QStringLiteral("..")), QZ_S_OK);
            const QString location = QStringLiteral("\\Empty\\Wide\\%1\\%2").arg(folder, name);
            names << location;
            if (serial % 7 == 0)
                texts << location;
        };
        for (int i = 0; i < kFolders; ++i)
            fill(QStringLiteral("d%1").arg(i), i);
        fill(QStringLiteral("D0"), kFolders);
    }
    SArchiveFindParam param;
    param.catalogFolder = QStringLiteral("\\Empty\\");
    param.findWhat = QStringLiteral("f*.txt");
    EXPECT_EQ(Found(param), Sorted(names));

    SArchiveFindParam text;
    text.catalogFolder = QStringLiteral("\\Empty\\");
    text.criteria = QZ_FIND_TEXT;
    text.textExpression = QStringLiteral("word7");
    ParseSearchExpression(text.textExpression, text.parsedExpression, QZE_SEARCH_ALL_WORDS);
    EXPECT_EQ(Found(text), Sorted(texts));
}

// The default pump lets the thread handle its pending events while the walk runs.
TEST_F(CatalogSearchTest, DefaultPumpHandlesPendingEvents)
{
    SetArchiveSearchEventPump(ArchiveSearchEventPump());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the pump's interval on its coarse clock
    bool handled = false;
    QObject receiver;
    QMetaObject::invokeMethod(&receiver, [&handled] { handled = true; }, Qt::QueuedConnection);
    class Observer : public RecordingSink {
    public:
        explicit Observer(const bool* flag) : m_flag(flag) {}
        int32_t AddItem(SArchiveSearchItem* item) override
        {
            if (calls == 0)
                seenAtFirstHit = *m_flag;
            return RecordingSink::AddItem(item);
        }
        bool seenAtFirstHit = false;

    private:
        const bool* m_flag;
    } sink(&handled);
    SArchiveFindParam param;
    param.catalogFolder = QStringLiteral("\\");
    EXPECT_TRUE(QZ_SUCCEEDED(m_catalog.Search(&param, &m_progress, &sink)));
    EXPECT_TRUE(sink.seenAtFirstHit);
}

// A database volume and a volume kind without search answer "not implemented".
TEST(VolumeSearchTest, BaseVolumeHasNoSearch)
{
    class NoSearchVolume : public CArchiveVolume {
    public:
        NoSearchVolume() : CArchiveVolume(nullptr, nullptr, QString(), 0) {}
    } volume;
    SArchiveFindParam param;
    RecordingSink sink;
    EXPECT_EQ(volume.Search(&param, QString(), QStringLiteral("\\"), nullptr, &sink), QZ_E_NOTIMPL);
}
