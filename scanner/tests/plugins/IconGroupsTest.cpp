// The icon groups, the small-icon list and the extension icons with their cache.
#include "qzcatalog/ExtensionIcons.h"
#include "qzcatalog/IconGroups.h"

#include "IconWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Builds a square ARGB32 image filled with one colour, so the centre pixel of whatever the code
// under test returns shows which entry it chose.
QImage solid(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Makes a one-plane entry whose width and height are both side and whose bytes are the solid image
// encoded at bitCount bits.
SIconGroupEntry entry(int side, int bitCount, QColor colour)
{
    return {side, side, 1, bitCount, EncodeIconImage(solid(side, colour), bitCount)};
}

// Icon groups that a test makes.
class FakeIconGroups : public IIconGroupSource {
public:
    // Returns a copy of the group stored under the number, or an empty optional when the test
    // stored none; that stands for a group the library does not hold.
    std::optional<IconGroup> Group(int number) const override
    {
        const auto found = groups.find(number);
        return found == groups.end() ? std::nullopt : std::optional<IconGroup>(found->second);
    }
    // Filled directly by each test, keyed by group number.
    std::map<int, IconGroup> groups;
};

// Reads the pixel at (width/2, height/2), for example (8, 8) in a 16×16 image; every test image is
// one colour, so this pixel stands for the whole image.
QRgb centre(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

// Each embedded group must decode every entry at its own width and hold, between its entries,
// exactly the nine pairs of side (16, 32, 48) and depth (4, 8, 32).
TEST(IconGroups, EveryEmbeddedGroupHasThreeSizesAtThreeDepths)
{
    for (int number : QZ_ICON_GROUPS) {
        SCOPED_TRACE(number);
        const std::optional<IconGroup> group = DefaultIconGroups().Group(number);
        ASSERT_TRUE(group);
        std::set<std::pair<int, int>> kinds;
        for (const SIconGroupEntry& entry : *group) {
            // Depth is planes times bitCount, so a one-plane 8-bit entry counts as depth 8.
            kinds.insert({entry.width, entry.planes * entry.bitCount});
            const QImage image = DecodeIconEntry(entry, entry.width);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), QSize(entry.width, entry.width));
        }
        EXPECT_EQ(kinds, (std::set<std::pair<int, int>>{{16, 4}, {16, 8}, {16, 32}, {32, 4}, {32, 8}, {32, 32},
                                                         {48, 4}, {48, 8}, {48, 32}}));
    }
    EXPECT_FALSE(DefaultIconGroups().Group(999));
}

TEST(IconGroups, DamagedIconFilesAreRefused)
{
    const QByteArray good = WriteIconFile({{solid(16, Qt::red), 4}});
    ASSERT_TRUE(ParseIconFile(good));
    QByteArray pastTheEnd = good;
    // Byte 14 is the six header bytes plus eight bytes into the first directory entry.
    pastTheEnd[6 + 8] = char(0x7F);  // the image's size runs past the file
    // Empty input, a 5-byte and a 12-byte truncation, the corrupted size and a bare six-byte input
    // must all be refused.
    for (const QByteArray& data : {QByteArray(), good.left(5), good.left(12), pastTheEnd,
                                   QByteArray::fromHex("000002000100")})
        EXPECT_FALSE(ParseIconFile(data)) << data.toHex().constData();
}

TEST(IconGroups, LoadImageTakesTheDeepestSmallEntryOrFallsBack)
{
    FakeIconGroups source;
    source.groups[QZ_DEFAULT_ICON_GROUP] = {entry(16, 4, QColor(128, 128, 128))};
    source.groups[10] = {entry(32, 32, Qt::yellow), entry(16, 4, Qt::red), entry(16, 32, Qt::blue),
                         entry(16, 32, Qt::green)};
    source.groups[11] = {entry(32, 8, Qt::magenta), entry(48, 8, Qt::cyan)};

    struct Case {
        int number;
        QRgb colour;
    };
    // Group 10 holds two deepest 16-pixel entries, blue before green, and blue is expected, so the
    // first of equals wins. Group 11 has no 16-pixel entry, so its first entry, the 32-pixel
    // magenta one, comes back scaled to 16×16. Group 12 is absent, so the default group's grey is
    // used.
    for (const Case& c : {Case{10, qRgb(0, 0, 255)}, Case{11, qRgb(255, 0, 255)}, Case{12, qRgb(128, 128, 128)}}) {
        const QImage image = LoadImageW(source, c.number);
        EXPECT_EQ(image.size(), QSize(16, 16));
        EXPECT_EQ(centre(image), c.colour) << c.number;
    }
}

TEST(IconGroups, SmallIconListStartsWithDefaultAndOverlayAndTakesEntryIcons)
{
    FakeIconGroups source;
    source.groups[QZ_DEFAULT_ICON_GROUP] = {entry(16, 4, QColor(128, 128, 128))};
    source.groups[QZ_OVERLAY_ICON_GROUP] = {entry(16, 8, Qt::red)};
    source.groups[23017] = {entry(16, 8, Qt::green)};
    // The shared state starts with an empty small-icon list.
    QZ_SHARED_PARSER state;
    // The list then holds the default icon at index 0 and the overlay at index 1, and overlay1
    // records that index.
    CreateSmallIconList(state, source);
    ASSERT_EQ(state.smallIcons.Count(), 2);
    EXPECT_EQ(state.smallIcons.overlay1, 1);
    EXPECT_EQ(centre(state.smallIcons.images[0]), qRgb(128, 128, 128));
    EXPECT_EQ(centre(state.smallIcons.images[1]), qRgb(255, 0, 0));

    QZ_PARSER_EXTENSION known{};
    known.icon = 23017;
    QZ_PARSER_EXTENSION unknown{};
    unknown.icon = 4242;
    // On input icon holds a group number. Registration moves that number into iconGroup and
    // replaces icon with the index of a newly appended image, so the known extension gets 2 and
    // the unknown one gets 3, in call order.
    RegisterExtensionIcon(state, known, source);
    RegisterExtensionIcon(state, unknown, source);
    EXPECT_EQ(known.iconGroup, 23017);
    EXPECT_EQ(known.icon, 2);
    EXPECT_EQ(unknown.iconGroup, 4242);
    EXPECT_EQ(unknown.icon, 3);
    EXPECT_EQ(centre(state.smallIcons.images[2]), qRgb(0, 255, 0));
    EXPECT_EQ(centre(state.smallIcons.images[3]), qRgb(128, 128, 128));  // unknown group: the default icon
}

namespace {

// A registry with one parser that declares "tst" (icon group 500) and "jpg|jpeg" (group 501), and extension
// records for them, one showing the system icon and one naming a parser that does not exist.
class ExtensionIconsTest : public ::testing::Test {
protected:
    // The default group has all three sizes, so every fallback in these tests can be told apart by
    // its grey.
    void SetUp() override
    {
        source.groups[QZ_DEFAULT_ICON_GROUP] = {entry(16, 4, QColor(128, 128, 128)), entry(32, 4, QColor(128, 128, 128)),
                                                entry(48, 4, QColor(128, 128, 128))};
        // Per size: the first entry, then a 16-colour and a 256-colour one; no 48 pixel entry.
        source.groups[500] = {entry(32, 32, Qt::white), entry(16, 32, Qt::black), entry(16, 4, Qt::red),
                              entry(16, 8, Qt::green), entry(32, 8, Qt::yellow), entry(32, 4, Qt::cyan),
                              entry(16, 4, Qt::blue)};
        source.groups[501] = {entry(16, 8, Qt::magenta), entry(32, 8, Qt::magenta), entry(48, 8, Qt::magenta)};

        // Each extension entry is owned by the single built-in parser pushed below, which is index
        // 0 in state.parsers.
        extensions[0] = makeExtension("tst", 500);
        extensions[1] = makeExtension("jpg|jpeg", 501);
        extensions[2] = makeExtension("pdf", 4242);  // a group the source does not hold
        QzParserInfoPtr parser = NewParserInfo();
        parser->kind = QZ_PARSER_BUILTIN;
        parser->extensionCount = 3;
        parser->extensions = extensions;
        state.parsers.push_back(std::move(parser));

        // Records with iconParser 0 name that parser. The order of the records matters because a
        // lookup is decided by the first record that names the extension.
        addRecord(QStringLiteral("tst"), 0);
        addRecord(QStringLiteral("jpg|jpeg"), 0);
        addRecord(QStringLiteral("pdf"), 0);
        addRecord(QStringLiteral("sys"), QZ_ICON_SYSTEM_DEFAULT);
        addRecord(QStringLiteral("gone"), 7);
    }

    // Copies each ASCII character into one char16_t. The value-initialised result leaves the rest
    // zero, so the text stays terminated as long as it is shorter than the field.
    static QZ_PARSER_EXTENSION makeExtension(const char* text, int group)
    {
        QZ_PARSER_EXTENSION result{};
        for (int i = 0; text[i]; ++i)
            result.extension[i] = char16_t(text[i]);
        result.iconGroup = group;
        return result;
    }

    void addRecord(const QString& extension, int32_t iconParser)
    {
        auto record = std::make_unique<QZ_EXTENSION>();
        record->extension = extension;
        record->iconParser = iconParser;
        state.extensions.push_back(std::move(record));
    }

    // Presets the indexes to base, base+1 and base+2 (10, 11 and 12 for the default) and nulls the
    // images. After the call, a changed index or a non-null image shows what the cache wrote.
    int32_t ask(const QString& extension, int base = 10)
    {
        index16 = base;
        index32 = base + 1;
        index48 = base + 2;
        icon16 = icon32 = icon48 = QImage();
        return cache.GetIconForExtension(state, extension, &index16, &icon16, &index32, &icon32, &index48, &icon48);
    }

    // The parser info points into this array, so the array lives exactly as long as the fixture.
    QZ_PARSER_EXTENSION extensions[3];
    FakeIconGroups source;
    QZ_SHARED_PARSER state;
    // Declared after source, so source is already constructed when the cache takes it.
    CIconIndexCache cache{source};
    int index16 = 0, index32 = 0, index48 = 0;
    QImage icon16, icon32, icon48;
};

} // namespace

// Group 500 holds two 16-pixel 4-bit entries, red then blue. The 16-colour case expects blue, so
// the later one wins there. The 16-pixel 32-bit black entry is never chosen, and with no 48-pixel
// entry both types stretch entry 0, the white one.
TEST_F(ExtensionIconsTest, EntryChoiceFollowsIconTypeAndSize)
{
    struct Case {
        QZE_IconType type;
        QRgb at16, at32, at48;
    };
    const QRgb white = qRgb(255, 255, 255);
    for (const Case& c : {Case{QZ_ICON_TYPE_16_COLOURS, qRgb(0, 0, 255), qRgb(0, 255, 255), white},
                          Case{QZ_ICON_TYPE_256_COLOURS, qRgb(0, 255, 0), qRgb(255, 255, 0), white}}) {
        SCOPED_TRACE(c.type);
        cache.ClearEnumerationIconOffsets(c.type);
        ASSERT_EQ(ask(QStringLiteral("tst")), 0);
        EXPECT_EQ(icon16.size(), QSize(16, 16));
        EXPECT_EQ(icon32.size(), QSize(32, 32));
        EXPECT_EQ(icon48.size(), QSize(48, 48));  // entry 0, stretched
        EXPECT_EQ(centre(icon16), c.at16);
        EXPECT_EQ(centre(icon32), c.at32);
        EXPECT_EQ(centre(icon48), c.at48);
    }
}

TEST_F(ExtensionIconsTest, SecondAskGivesRememberedIndexesUntilCleared)
{
    ASSERT_EQ(ask(QStringLiteral("tst"), 10), 0);
    ASSERT_FALSE(icon16.isNull());

    // The second ask gets back the indexes written by the first (10, 11, 12) and no images,
    // because the cache remembered where it had put them.
    ASSERT_EQ(ask(QStringLiteral("tst"), 50), 0);
    EXPECT_EQ(index16, 10);
    EXPECT_EQ(index32, 11);
    EXPECT_EQ(index48, 12);
    EXPECT_TRUE(icon16.isNull() && icon32.isNull() && icon48.isNull());

    // The cache is keyed by the exact text.
    ASSERT_EQ(ask(QStringLiteral("TST"), 60), 0);
    EXPECT_FALSE(icon16.isNull());

    // A size asked for the first time is made and remembered beside the others.
    QImage only32;
    int at32 = 70;
    int at16 = 0;
    QImage again16;
    cache.ClearEnumerationIconOffsets(QZ_ICON_TYPE_16_COLOURS);
    // Only the 16-pixel size is made here; the next call finds it remembered and nulls again16,
    // while the 32-pixel size is new and gets an image.
    ASSERT_EQ(cache.GetIconForExtension(state, QStringLiteral("tst"), &at16, &again16, nullptr, nullptr, nullptr,
                                        nullptr), 0);
    ASSERT_EQ(cache.GetIconForExtension(state, QStringLiteral("tst"), &at16, &again16, &at32, &only32, nullptr,
                                        nullptr), 0);
    EXPECT_TRUE(again16.isNull());
    EXPECT_FALSE(only32.isNull());
    // IconType reports the type given to the last clear.
    EXPECT_EQ(cache.IconType(), QZ_ICON_TYPE_16_COLOURS);

    cache.ClearEnumerationIconOffsets(QZ_ICON_TYPE_256_COLOURS);
    ASSERT_EQ(ask(QStringLiteral("tst"), 80), 0);
    EXPECT_FALSE(icon16.isNull());
    EXPECT_EQ(cache.IconType(), QZ_ICON_TYPE_256_COLOURS);
}

TEST_F(ExtensionIconsTest, ExtensionsWithoutOwnIconAnswerOneAndAreRememberedUntilCleared)
{
    // nothing has no record, sys shows the system icon and gone names parser 7, which does not
    // exist; each answers 1.
    for (const char* extension : {"nothing", "sys", "gone"}) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(ask(QString::fromLatin1(extension)), 1);
        EXPECT_TRUE(icon16.isNull());
        EXPECT_EQ(ask(QString::fromLatin1(extension), 90), 1);
        EXPECT_EQ(index16, 90);  // no position remembered
    }
    // No size asked: nothing to do.
    EXPECT_EQ(cache.GetIconForExtension(state, QStringLiteral("nothing"), nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr), 0);

    // What the table said is remembered for one set of image lists, and looked up again after clearing.
    addRecord(QStringLiteral("nothing"), 0);
    // The record added above is not seen while the answer 1 is remembered. After the clear it is
    // looked up again and gives an icon.
    EXPECT_EQ(ask(QStringLiteral("nothing")), 1);
    cache.ClearEnumerationIconOffsets(QZ_ICON_TYPE_16_COLOURS);
    EXPECT_EQ(ask(QStringLiteral("nothing")), 0);
    EXPECT_FALSE(icon16.isNull());
}

TEST_F(ExtensionIconsTest, ExtensionsAreWholeEntriesOfTheFirstRecordNamingThem)
{
    addRecord(QStringLiteral("TST|doc"), QZ_ICON_SYSTEM_DEFAULT);  // later than "tst": does not decide it
    struct Case {
        const char* extension;
        int32_t result;
    };
    // Matching ignores case and a leading dot and compares whole entries between bars. So jp, peg
    // and the whole text jpg|jpeg answer 1. doc only appears in the later system-default record,
    // so it answers 1, and so does the empty text.
    for (const Case& c : {Case{"tst", 0}, Case{".Tst", 0}, Case{"jpeg", 0}, Case{"doc", 1}, Case{"jp", 1},
                          Case{"peg", 1}, Case{"jpg|jpeg", 1}, Case{"", 1}}) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(ask(QString::fromLatin1(c.extension)), c.result);
    }
}

TEST_F(ExtensionIconsTest, GroupComesFromTheParsersEntryForTheRecordElseTheDefault)
{
    // A record of two extensions names both; its text is also the parser entry's text.
    for (const char* extension : {"jpg", ".JPEG"}) {
        ASSERT_EQ(ask(QString::fromLatin1(extension)), 0) << extension;
        EXPECT_EQ(centre(icon48), qRgb(255, 0, 255)) << extension;
    }
    // The parser entry names a group the library does not hold: the default group.
    ASSERT_EQ(ask(QStringLiteral("pdf")), 0);
    EXPECT_EQ(centre(icon16), qRgb(128, 128, 128));
}
