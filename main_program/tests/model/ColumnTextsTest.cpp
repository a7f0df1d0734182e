/*
 * Checks the column services of CCatalogDataSource: texts and edit flags per column for each
 * element kind, and the captions and menu commands of the columns. It also covers sorting with a
 * CColumnSet, the default comparison of items and identifiers, and display and catalogue paths.
 * Items are single elements or concatenations built by the local helpers. Each fixture test opens
 * a source over an empty directory catalogue, an empty database catalogue, or both, in a temporary
 * directory. The time zone and locale are fixed before any test runs, so date and size texts come
 * out the same on every machine.
 */
#include "ModelTestSupport.h"

#include <QLocale>

#include <algorithm>
#include <cstdlib>
#include <ctime>

using namespace model_test;

namespace {

// Local time nine hours ahead of UTC and the American English formats, for every test of this program.
const bool kFixedZoneAndLocale = [] {
    // POSIX TZ offsets count west of UTC, so -9 is nine hours east; tzset makes the C time
    // functions read the new value.
    setenv("TZ", "XST-9", 1);
    tzset();
    // US English gives the M/d/yy dates and 12-hour AM/PM times expected below.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
}();

// Builds one element with the fixed creation time kCreated, a modified time only when nonzero,
// attributes always stored and no icons; text is the field that column 7 shows.
CCatalogItemIDList Element(uint8_t kind, const QString& name, uint32_t attributes = 0, uint64_t size = QZ_NO_SIZE,
                           const QString& alias = QString(), const QString& text = QString(), FILETIME modified = 0)
{
    CCatalogItemIDList list;
    list.AddElement(kind, name, alias, QZ_NO_NUMBER, QZ_NO_NUMBER, &kCreated, modified ? &modified : nullptr, size,
                    true, attributes, QZ_NO_ICON, QZ_NO_ICON, text);
    return list;
}

// Appends whole lists in order with AddPidl, building a deeper identifier from single elements.
CCatalogItemIDList Concat(std::initializer_list<CCatalogItemIDList> parts)
{
    CCatalogItemIDList list;
    for (const CCatalogItemIDList& part : parts)
        list.AddPidl(part);
    return list;
}

CCatalogItemIDList Root()
{
    CCatalogItemIDList list;
    list.AppendRoot();
    return list;
}

// Volume "Disk 1" with user index 12.
CCatalogItemIDList Disk1()
{
    // The user index travels in the element's text field.
    return Element(8, QStringLiteral("Disk 1"), 0, QZ_NO_SIZE, {}, QStringLiteral("12"));
}

// The element of the directory catalogue (kind 2) or of the database catalogue (kind 4).
CCatalogItemIDList CatalogueRoot(bool shared)
{
    CCatalogItemIDList list;
    if (shared)
        list.AppendSharedRoot(true, QZ_ATTR_HAS_SUBFOLDER);
    else
        list.AppendCatalogueRoot(true, QZ_ATTR_HAS_SUBFOLDER);
    return list;
}

class ColumnTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tying each test to the flag makes sure the zone and locale were set before any text is
        // formatted.
        ASSERT_TRUE(kFixedZoneAndLocale);
        // The directory catalogue opens on this folder, so the folder must exist first.
        QDir().mkpath(m_dir.filePath(QStringLiteral("catalog")));
    }

    // The data source with the connections asked for (both empty catalogues).
    std::unique_ptr<CCatalogDataSource> Make(bool directory, bool database)
    {
        auto source = std::make_unique<CCatalogDataSource>(m_store, nullptr, &m_shell);
        // A connection that was not asked for gets an empty path, and Open must still succeed.
        EXPECT_EQ(source->Open(directory ? m_dir.filePath(QStringLiteral("catalog")) : QString(),
                               database ? m_dir.filePath(QStringLiteral("shared.db")) : QString()),
                  QZ_S_OK);
        return source;
    }

    // Texts come back in the order of the columns; icons are not requested.
    QStringList Texts(CCatalogDataSource& source, const CCatalogItemIDList& item, const QList<uint16_t>& columns,
                      QList<uint32_t>* flags = nullptr)
    {
        QStringList texts;
        EXPECT_EQ(source.GetColumnTexts(item, -1, columns, texts, flags, nullptr, nullptr), QZ_S_OK);
        return texts;
    }

    QTemporaryDir m_dir;
    QSettings m_store{m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    FakeShellIcons m_shell;
};

// Ids 9 and 10 have texts, though GetColumnInfo only captions ids 1 to 8.
const QList<uint16_t> kAllColumns = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

}  // namespace

TEST_F(ColumnTextsTest, FlagsPerKind)
{
    auto source = Make(true, false);
    struct Case {
        uint8_t kind;
        std::vector<uint32_t> flags;
    };
    // Each expected word carries a number in the upper 16 bits and flag bits in the low ones; the
    // 2 bit is the one the database catalogue drops below. Kinds 3, 7 and 255 get no flags, and
    // roots of kinds 1, 2 and 4 get flags only for column 1.
    const uint32_t e260 = 260u << 16;
    const uint32_t e44 = 44u << 16;  // a volume's user index: what its record keeps
    const Case cases[] = {
        {1, {(255u << 16) | 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {(255u << 16) | 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {4, {(255u << 16) | 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {6, {e260 | 3, e260, 0, 0, 1, 1, 0, 0, 0, 0}},
        {8, {e260 | 3, e260 | 3, 0, 0, 1, 1, e44 | 3, 1, 1, 1}},
        {12, {e260 | 3, e260 | 3, 0, 0, 1, 1, e44 | 3, 1, 1, 1}},
        {13, {e260 | 1, e260 | 3, 1, 1, 1, 1, 0, 1, 1, 0}},
        {14, {e260 | 1, e260 | 3, 1, 1, 1, 1, 0, 1, 1, 0}},
        {3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {255, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        QList<uint32_t> flags;
        Texts(*source, Element(c.kind, QStringLiteral("n")), kAllColumns, &flags);
        EXPECT_EQ(std::vector<uint32_t>(flags.begin(), flags.end()), c.flags) << int(c.kind);
    }

    // The database catalogue stores no renames: no edit bits for name, alias and user index.
    QList<uint32_t> flags;
    // Below a shared catalogue root, the volume keeps its numbers but loses the 2 bit on name,
    // alias and user index.
    Texts(*source, Concat({Root(), CatalogueRoot(true), Element(8, QStringLiteral("v"))}), kAllColumns, &flags);
    EXPECT_EQ(flags.mid(0, 7), (QList<uint32_t>{e260 | 1, e260 | 1, 0, 0, 1, 1, e44 | 1}));
    auto shared = Make(false, true);
    // With only the database open, even a bare file element loses that bit.
    Texts(*shared, Element(14, QStringLiteral("f")), kAllColumns, &flags);
    EXPECT_EQ(flags.mid(0, 2), (QList<uint32_t>{e260 | 1, e260 | 1}));
}

TEST_F(ColumnTextsTest, TextsOfEachColumn)
{
    auto source = Make(true, false);
    const FILETIME modified = kModified;
    const CCatalogItemIDList file = Element(14, QStringLiteral("notes.txt"), 0x22 | QZ_ATTR_ARCHIVE_FOLDER, 1999,
                                            QStringLiteral("memo"), QStringLiteral("idx"), modified);
    int icon = 0;
    int second = 0;
    QStringList texts;
    // Here icons are requested too; the element has none stored, so both come back as QZ_NO_ICON.
    ASSERT_EQ(source->GetColumnTexts(file, 0, kAllColumns, texts, nullptr, &icon, &second), QZ_S_OK);
    // Length is bytes divided by 1000 and truncated, so 1999 gives 1 KB. The attributes show H for
    // 0x02, A for 0x20 and Z for QZ_ATTR_ARCHIVE_FOLDER.
    EXPECT_EQ(texts.mid(0, 4), (QStringList{"notes.txt", "memo", "1 KB", "HAZ"}));
    // 04:26:40 and 05:26:40 UTC, nine hours ahead.
    EXPECT_TRUE(texts[4].startsWith(QStringLiteral("6/18/22 1:26:40"))) << texts[4].toStdString();
    // 13:26:40 and 14:26:40 local time are written with the 12-hour clock.
    EXPECT_TRUE(texts[5].startsWith(QStringLiteral("6/18/22 2:26:40"))) << texts[5].toStdString();
    EXPECT_TRUE(texts[5].endsWith(QStringLiteral("PM"))) << texts[5].toStdString();
    // Column 7 is the element's text, and column 9 gives only the prefix for a file with no volume
    // in its path; columns 8 and 10 are empty for this file.
    EXPECT_EQ(texts.mid(6), (QStringList{"idx", "", "[Vol]:", ""}));
    EXPECT_EQ(icon, static_cast<int>(QZ_NO_ICON));
    EXPECT_EQ(second, static_cast<int>(QZ_NO_ICON));

    // Roots show their display names; column 9 follows the path from the volume on.
    EXPECT_EQ(Texts(*source, Root(), {1, 9}), (QStringList{"Root", ""}));
    const CCatalogItemIDList inVolume = Concat({Root(), Element(6, QStringLiteral("Photos")), Disk1(),
                                                Element(13, QStringLiteral("DCIM"), QZ_ATTR_FOLDER), file});
    // Column 9 starts at the volume and ends at the file's folder, leaving out Root, Photos and
    // the file name.
    EXPECT_EQ(Texts(*source, inVolume, {9, 5}).at(0), QStringLiteral("[Vol]:\\Disk 1\\DCIM"));
    // A folder of kind 6 gets empty texts for these columns. Ids 0 and 11, outside the table,
    // still yield one empty string each, so the list stays aligned with the request.
    EXPECT_EQ(Texts(*source, Element(6, QStringLiteral("f")), {6, 9, 11, 0}), (QStringList{"", "", "", ""}));

    struct Length {
        uint32_t attributes;
        uint64_t size;
        const char* text;
    };
    // Audio tracks store milliseconds, shown as h:mm:ss from one hour up and m:ss below: 3903000
    // ms is 3903 s, or 1:05:03, and 59999 ms truncates to 0:59. Other files show bytes/1000
    // truncated, so 5 << 40 = 5497558138880 gives 5497558138 KB. Hours have no upper cap: 1 << 63
    // ms gives 2562047788015:12:55. Folders and QZ_NO_SIZE show nothing.
    const Length lengths[] = {
        {QZ_ATTR_AUDIO_TRACK, 3903000, "1:05:03"},  {QZ_ATTR_AUDIO_TRACK, 59999, "0:59"},
        {QZ_ATTR_AUDIO_TRACK, 3600000, "1:00:00"},  {0x20, 1999, "1 KB"},
        {0x20, 999, "0 KB"},                        {0x20, 5ull << 40, "5497558138 KB"},
        {QZ_ATTR_FOLDER, 4096, ""},                 {0x20, QZ_NO_SIZE, ""},
        {0x20, 1ull << 63, "9223372036854775 KB"},  {QZ_ATTR_AUDIO_TRACK, 1ull << 63, "2562047788015:12:55"},
    };
    for (const Length& l : lengths)
        EXPECT_EQ(Texts(*source, Element(14, QStringLiteral("x"), l.attributes, l.size), {3}).at(0),
                  QString::fromLatin1(l.text))
            << l.size;
    // 0x27 sets read-only, hidden, system and archive, shown as RHSA; the 0x10 directory bit adds
    // no letter.
    EXPECT_EQ(Texts(*source, Element(14, QStringLiteral("x"), 0x27 | QZ_ATTR_ARCHIVE_FOLDER | 0x10), {4}).at(0),
              QStringLiteral("RHSAZ"));
}

TEST_F(ColumnTextsTest, ColumnCaptionsAndCommands)
{
    auto source = Make(true, false);
    const char* captions[] = {"Name", "Alias", "Length", "Attributes", "Created", "Modified", "User Index", "Type"};
    for (uint32_t id = 1; id <= 8; ++id) {
        uint32_t command = 0;
        QString caption;
        ASSERT_EQ(source->GetColumnInfo(id, &command, caption), QZ_S_OK);
        // Commands are 32932 plus the column id, so 32933 to 32940 map back to columns 1 to 8, and
        // the neighbours 32932 and 32941 fail.
        EXPECT_EQ(command, 32932 + id);
        EXPECT_EQ(caption, QString::fromLatin1(captions[id - 1]));
        uint16_t column = 0;
        ASSERT_EQ(source->GetColumnFromCommand(command, &column), QZ_S_OK);
        EXPECT_EQ(column, id);
    }
    uint32_t command = 0;
    QString caption;
    EXPECT_EQ(source->GetColumnInfo(9, &command, caption), QZ_E_FAIL);
    EXPECT_EQ(source->GetColumnInfo(0, &command, caption), QZ_E_FAIL);
    uint16_t column = 0;
    EXPECT_EQ(source->GetColumnFromCommand(32932, &column), QZ_E_FAIL);
    EXPECT_EQ(source->GetColumnFromCommand(32941, &column), QZ_E_FAIL);
}

TEST_F(ColumnTextsTest, SortingWithAColumnSet)
{
    // The helper sorts a copy with std::stable_sort, so items that compare equal keep their input
    // order, and it returns the names of element 0.
    const auto sorted = [](std::vector<CCatalogItemIDList> items, const CColumnSet& set) {
        std::stable_sort(items.begin(), items.end(), [&](const CCatalogItemIDList& a, const CCatalogItemIDList& b) {
            return CCatalogDataSource::CompareItemsCallback(a, b, &set) < 0;
        });
        QStringList names;
        for (const CCatalogItemIDList& item : items) {
            QString name;
            item.GetElementName(0, 0, name, nullptr);
            names << name;
        }
        return names;
    };
    const std::vector<CCatalogItemIDList> items = {
        Element(14, QStringLiteral("b.txt"), 0x20, 30),
        Element(14, QStringLiteral("a.txt"), 0x20, 20),
        Element(13, QStringLiteral("Zeta"), QZ_ATTR_FOLDER),
        Element(13, QStringLiteral("pack.zip"), QZ_ATTR_FOLDER | QZ_ATTR_ARCHIVE_FOLDER),
        Element(14, QStringLiteral("a.doc"), 0x20, 10),
        Element(13, QStringLiteral("alpha"), QZ_ATTR_FOLDER),
        Element(14, QStringLiteral("B.doc"), 0x20, 40),
    };
    std::unique_ptr<CColumnSet> set = MakeDefaultColumnSet(3);
    // Default level 3 order puts folders first, then files by name ignoring case, with the archive
    // folder pack.zip after all files.
    EXPECT_EQ(sorted(items, *set),
              (QStringList{"alpha", "Zeta", "a.doc", "a.txt", "B.doc", "b.txt", "pack.zip"}));
    set->SetSort(QZ_COLUMN_TYPE, QZ_SORT_ASCENDING);
    // By type, the .doc files come before the .txt files, each pair still in name order.
    EXPECT_EQ(sorted(items, *set),
              (QStringList{"alpha", "Zeta", "a.doc", "B.doc", "a.txt", "b.txt", "pack.zip"}));
    set->SetSort(QZ_COLUMN_LENGTH, QZ_SORT_ASCENDING);
    // By length, the files go 10, 20, 30, 40 regardless of name.
    EXPECT_EQ(sorted(items, *set),
              (QStringList{"alpha", "Zeta", "a.doc", "a.txt", "b.txt", "B.doc", "pack.zip"}));
    // Descending reverses everything: files come before folders.
    set->SetSort(QZ_COLUMN_NAME, QZ_SORT_DESCENDING);
    EXPECT_EQ(sorted(items, *set),
              (QStringList{"pack.zip", "b.txt", "B.doc", "a.txt", "a.doc", "Zeta", "alpha"}));

    // Level 2: volumes of different media types sort together; equal names go by user index.
    std::unique_ptr<CColumnSet> level2 = MakeDefaultColumnSet(2);
    const std::vector<CCatalogItemIDList> volumes = {
        Element(9, QStringLiteral("Disk"), 0, QZ_NO_SIZE, {}, QStringLiteral("7")),
        Element(8, QStringLiteral("Disk"), 0, QZ_NO_SIZE, {}, QStringLiteral("3")),
        Element(12, QStringLiteral("Archive")),
        Element(6, QStringLiteral("Folder")),
    };
    const QStringList names = sorted(volumes, *level2);
    // The kind 6 folder comes first, then the others by name. The two Disk volumes, kinds 9 and 8,
    // tie on name and are ordered by user index, 3 before 7.
    EXPECT_EQ(names, (QStringList{"Folder", "Archive", "Disk", "Disk"}));
    EXPECT_LT(CCatalogDataSource::CompareItemsCallback(volumes[1], volumes[0], level2.get()), 0);
}

TEST_F(ColumnTextsTest, DefaultComparisonAndWholeIdentifiers)
{
    auto source = Make(true, false);
    struct Case {
        CCatalogItemIDList a, b;
        int expected;
    };
    // Without a column set, kinds are compared first, and roots of one kind tie whatever their
    // names. An archive folder follows a plain folder, and names compare ignoring case with case
    // as the tie-break. An element that cannot be read compares equal.
    const Case cases[] = {
        {Element(1, {}), Element(2, {}), -1},
        {Element(4, {}), Element(2, {}), 1},
        {Element(2, QStringLiteral("b")), Element(2, QStringLiteral("a")), 0},  // roots are equal
        {Element(6, QStringLiteral("b")), Element(8, QStringLiteral("a")), -1},
        {Element(13, QStringLiteral("a.zip"), QZ_ATTR_ARCHIVE_FOLDER), Element(13, QStringLiteral("b")), 1},
        {Element(14, QStringLiteral("apple")), Element(14, QStringLiteral("Banana")), -1},
        {Element(14, QStringLiteral("Photos")), Element(14, QStringLiteral("photos")), -1},
        {Element(14, QStringLiteral("same")), Element(14, QStringLiteral("same")), 0},
        {CCatalogItemIDList(QByteArray::fromHex("0300000000")), Element(14, QStringLiteral("x")), 0},
    };
    for (const Case& c : cases) {
        const int result = source->CompareItems(c.a, c.b);
        EXPECT_EQ(result < 0 ? -1 : (result > 0 ? 1 : 0), c.expected);
    }
    // With aliases: "x [b]" after "x [a]".
    const CCatalogItemIDList withA = Element(14, QStringLiteral("x"), 0, 1, QStringLiteral("a"));
    const CCatalogItemIDList withB = Element(14, QStringLiteral("x"), 0, 1, QStringLiteral("b"));
    // The default comparison ignores aliases; NameAndAlias compares the names with their aliases
    // attached.
    EXPECT_EQ(source->CompareItems(withA, withB), 0);
    EXPECT_LT(CCatalogDataSource::CompareItemsCallback(withA, withB, nullptr, CompareMode::NameAndAlias), 0);

    const CCatalogItemIDList photos = Concat({Root(), Element(6, QStringLiteral("Photos"))});
    const CCatalogItemIDList music = Concat({Root(), Element(6, QStringLiteral("Music"))});
    // A longer identifier sorts after its own ancestor, and siblings compare by folder name, so
    // Photos comes after Music.
    EXPECT_EQ(source->CompareIdentifiers(photos, Root()), 1);
    EXPECT_EQ(source->CompareIdentifiers(Root(), photos), -1);
    EXPECT_EQ(source->CompareIdentifiers(photos, music), 1);
    EXPECT_EQ(source->CompareIdentifiers(photos, photos), 0);
}

TEST_F(ColumnTextsTest, DisplayAndCataloguePaths)
{
    auto source = Make(true, false);
    const CCatalogItemIDList volume =
        Concat({Root(), CatalogueRoot(false), Element(6, QStringLiteral("Photos")), Disk1()});
    const CCatalogItemIDList file =
        Concat({volume, Element(13, QStringLiteral("DCIM")), Element(14, QStringLiteral("a.jpg"))});
    struct Case {
        CCatalogItemIDList identifier;
        uint32_t flags;
        const char* path;
    };
    // Flag 0x1 adds the item itself, 0x2 starts the path at the volume, and 0x4 appends " #" and
    // the user index to the volume name. With no volume, 0x2 gives an empty path, and an empty
    // identifier gives an empty path with success.
    const Case cases[] = {
        {file, 0, "\\Root\\Catalogue Root\\Photos\\Disk 1\\DCIM"},
        {file, 0x1, "\\Root\\Catalogue Root\\Photos\\Disk 1\\DCIM\\a.jpg"},
        {file, 0x2, "\\Disk 1\\DCIM"},
        {file, 0x7, "\\Disk 1 #12\\DCIM\\a.jpg"},
        {volume, 0x4, "\\Root\\Catalogue Root\\Photos\\Disk 1 #12"},
        {Concat({Root(), Element(6, QStringLiteral("Photos"))}), 0x2, ""},
        {Root(), 0, "\\Root"},
        {CCatalogItemIDList(), 0, ""},
    };
    for (const Case& c : cases) {
        // Starting from "old" shows that the result replaces the string rather than appending to
        // it.
        QString path = QStringLiteral("old");
        EXPECT_EQ(source->GetDisplayPath(c.identifier, c.flags, path), QZ_S_OK);
        EXPECT_EQ(path, QString::fromLatin1(c.path)) << c.flags;
    }
    QString path;
    // An unreadable element after Root makes the call fail.
    EXPECT_EQ(source->GetDisplayPath(Concat({Root(), CCatalogItemIDList(QByteArray::fromHex("0300000000"))}), 0, path),
              QZ_E_FAIL);

    auto both = Make(true, true);
    auto shared = Make(false, true);
    struct CatalogueCase {
        CCatalogDataSource* source;
        CCatalogItemIDList identifier;
        const char* path;
        uint16_t catalogue;
    };
    // Catalogue paths run from below the catalogue root down to the volume, with a trailing
    // backslash, and drop the folders inside it. The catalogue number is 0 for the directory
    // catalogue and 1 for the database one, and Root reports 0xFFFF once both are open.
    const CatalogueCase catalogueCases[] = {
        {source.get(), Root(), "\\", 0},
        {source.get(), file, "\\Photos\\Disk 1\\", 0},
        {both.get(), Root(), "\\", 0xFFFF},
        {both.get(), volume, "\\Photos\\Disk 1\\", 0},
        {both.get(), Concat({Root(), CatalogueRoot(true), Element(8, QStringLiteral("S"))}), "\\S\\", 1},
        {shared.get(), Concat({Root(), Element(9, QStringLiteral("S"))}), "\\S\\", 1},
    };
    for (const CatalogueCase& c : catalogueCases) {
        // Starting at 7 shows that each call writes the catalogue number.
        uint16_t catalogue = 7;
        ASSERT_EQ(c.source->GetCataloguePath(c.identifier, path, &catalogue), QZ_S_OK);
        EXPECT_EQ(path, QString::fromLatin1(c.path));
        EXPECT_EQ(catalogue, c.catalogue);
    }
}
