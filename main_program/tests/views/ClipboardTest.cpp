/*
 * Checks how the catalogue data source turns item identifiers into a clipboard payload and reads
 * them back, and how it decides drop effects. The helpers build raw payloads by hand. They let the
 * tests compare exact bytes, corrupt single fields and check that any damaged block parses to an
 * empty list. A round trip goes through ClipboardData with the build and parse operations. The
 * text form is checked on the real application clipboard. Drop cases feed key state in through the
 * effect argument and read the chosen effect back out of it.
 */
#include "ViewsTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

using namespace views_test;

namespace {

class ClipboardTest : public ViewsFixture {};

// Every numeric payload field is four bytes in little-endian order, so tests build and compare
// fields with this.
QByteArray U32(uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// A payload of the given names-only identifiers (sizes as stored unless given).
QByteArray Payload(const QList<QByteArray>& items, uint32_t cut = 0)
{
    // The header is 25 bytes: 4 + 1 + 4 + 4 + 4 + 4 + 4. As the first test shows, the origin sits
    // at offset 9 and the cut flag at offset 17. The item count follows at offset 25. Each item is
    // a 4-byte size and then its bytes, so the first item's size field is at offset 29.
    QByteArray block = U32(0) + char(1) + U32(0) + U32(6) + U32(0) + U32(cut) + U32(0);
    block += U32(uint32_t(items.size()));
    for (const QByteArray& item : items)
        block += U32(uint32_t(item.size())) + item;
    return block;
}

// Items is taken by value so a caller can preload it. The returned list then shows whether parsing
// cleared it. Because the status is always expected to be QZ_S_OK, a damaged block is only visible
// through the list it leaves.
CCatalogItemList Parse(CCatalogDataSource& source, QByteArray block, CCatalogItemList items = {})
{
    SClipboardHeader header;
    EXPECT_EQ(source.ClipboardData(QZ_CLIPBOARD_PARSE, &block, &items, &header), QZ_S_OK);
    return items;
}

}  // namespace

TEST_F(ClipboardTest, OneVolumeMakesTheSixtyNineBytePayload)
{
    auto source = Make(true, false);
    CCatalogItemIDList volume;
    volume.AppendRoot();
    volume.AppendVolume(8, QStringLiteral("Disk 1"), QStringLiteral("Summer"), QStringLiteral("12"), 3, nullptr,
                        nullptr, true, 0x10);
    CCatalogItemList items{volume};
    SClipboardHeader header;
    header.origin = 6;
    header.cut = 1;
    QByteArray block;
    ASSERT_EQ(source->ClipboardData(QZ_CLIPBOARD_BUILD_PAYLOAD, &block, &items, &header), QZ_S_OK);
    // 69 = 25 header bytes + 4 for the count + 4 for the size + 36 bytes of the serialized
    // root-and-volume identifier starting at offset 33.
    ASSERT_EQ(block.size(), 69);
    const QByteArray expectedHeader = U32(0) + char(1) + U32(0) + U32(6) + U32(0) + U32(1) + U32(0);
    EXPECT_EQ(block.left(25), expectedHeader);
    EXPECT_EQ(block.mid(25, 4), U32(1));
    EXPECT_EQ(block.mid(29, 4), U32(36));
    // Each element opens with its 16-bit little-endian length, so the root's length of 15 locates
    // the volume element at offset 48.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(block.constData() + 33), 15);       // Root
    EXPECT_EQ(qFromLittleEndian<uint16_t>(block.constData() + 33 + 15), 19);  // Disk 1

    CCatalogItemList parsed;
    SClipboardHeader read;
    ASSERT_EQ(source->ClipboardData(QZ_CLIPBOARD_PARSE, &block, &parsed, &read), QZ_S_OK);
    ASSERT_EQ(parsed.size(), 1u);
    // Parsing gives back exactly the bytes of Serialize(1), together with the cut and origin
    // values that went into the header.
    EXPECT_EQ(parsed[0].Bytes(), volume.Serialize(1));
    EXPECT_EQ(read.cut, 1u);
    EXPECT_EQ(read.origin, 6u);

    QByteArray format;
    // The format query takes no items or header. An operation code outside those used here returns
    // QZ_E_FAIL.
    EXPECT_EQ(source->ClipboardData(QZ_CLIPBOARD_FORMAT, &format, nullptr, nullptr), QZ_S_OK);
    EXPECT_EQ(format, QByteArray("application/x-velkor-data-format"));
    EXPECT_EQ(source->ClipboardData(9, &format, nullptr, nullptr), QZ_E_FAIL);
}

TEST_F(ClipboardTest, TwoFoldersGoOnTheClipboardAsPayloadAndLines)
{
    auto source = Make(true, true);
    const CCatalogItemIDList photos = InDirectory(true, {QStringLiteral("Photos")});
    const CCatalogItemList items{Joined(photos, FolderElement(QStringLiteral("A"))),
                                 Joined(photos, FolderElement(QStringLiteral("B")))};
    // The call places both forms on the application clipboard, and both are read back below.
    ASSERT_EQ(source->CopyToClipboardOrDrag(items, SClipboardHeader{}, nullptr), QZ_S_OK);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The text form has one backslash display path per item, joined by a newline with none after
    // the last.
    EXPECT_EQ(data->text(), QStringLiteral("\\Root\\Catalogue Root\\Photos\\A\n\\Root\\Catalogue Root\\Photos\\B"));
    EXPECT_EQ(Parse(*source, data->data(QString::fromLatin1(kCatalogueMimeType))).size(), 2u);
}

// Clipboard and drop data come from outside: a damaged block yields no items at all.
TEST_F(ClipboardTest, DamagedPayloadsGiveNoItems)
{
    auto source = Make(true, false);
    const QByteArray good = Disk1().Serialize(1);
    auto named = [](uint8_t kind, const QString& name) {
        CCatalogItemIDList list;
        list.AppendRoot();
        list.AddElement(kind, name, std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, QZ_NO_SIZE, false,
                        0, QZ_NO_ICON, QZ_NO_ICON, std::nullopt);
        return list.Serialize(1);
    };
    // These three cases overwrite one field of a valid one-item payload: the count at offset 25
    // with a huge value, and the first size at offset 29 with one byte too many or two too few.
    QByteArray countTooLarge = Payload({good});
    countTooLarge.replace(25, 4, U32(0x40000000));
    QByteArray sizeBeyondEnd = Payload({good});
    sizeBeyondEnd.replace(29, 4, U32(uint32_t(good.size() + 1)));
    QByteArray sizeShort = Payload({good});
    sizeShort.replace(29, 4, U32(uint32_t(good.size() - 2)));
    const struct {
        const char* what;
        QByteArray block;
    } cases[] = {
        {"28 bytes", Payload({}).left(28)},
        {"count beyond the block", countTooLarge},
        {"size beyond the block", sizeBeyondEnd},
        {"size cutting an identifier", sizeShort},
        {"bytes after the last item", Payload({good}) + char(0)},
        {"element overrunning its identifier", Payload({QByteArray("\x09\x00\x06\x01\x00\x02\x00", 7)})},
        {"folder named ..", Payload({named(QZ_KIND_CATALOGUE_FOLDER, QStringLiteral(".."))})},
        {"volume name with a slash", Payload({named(8, QStringLiteral("a/b"))})},
        {"folder in a volume with a backslash", Payload({named(QZ_KIND_VOLUME_FOLDER, QStringLiteral("a\\b"))})},
        {"empty folder name", Payload({named(QZ_KIND_CATALOGUE_FOLDER, QString())})},
    };
    // Every case starts from a list holding Disk1(). An empty result therefore shows that a failed
    // parse drops what was there, rather than leaving it or appending to it.
    for (const auto& test : cases)
        EXPECT_TRUE(Parse(*source, test.block, {Disk1()}).empty()) << test.what;
    // A count of 0 leaves the list as it was.
    EXPECT_EQ(Parse(*source, Payload({}), {Disk1()}).size(), 1u);
    // The same identifier twice is not treated as damage: both copies are returned.
    EXPECT_EQ(Parse(*source, Payload({good, good})).size(), 2u);
}

TEST_F(ClipboardTest, DropEffects)
{
    auto one = Make(true, false);
    auto both = Make(true, true);
    const CCatalogItemIDList root = InDirectory(false, {});
    const CCatalogItemIDList photos = InDirectory(false, {QStringLiteral("Photos")});
    const CCatalogItemIDList music = InDirectory(false, {QStringLiteral("Music")});
    const CCatalogItemIDList photosSub = InDirectory(false, {QStringLiteral("Photos"), QStringLiteral("Sub")});
    const CCatalogItemIDList file = Joined(Disk1(), FileElement(QStringLiteral("a.txt")));
    // The effect argument is both input and output, so the key state goes in as a plain 32-bit
    // value.
    const uint32_t ctrl = Qt::ControlModifier;
    CCatalogItemIDList sharedRoot;
    sharedRoot.AppendRoot();
    sharedRoot.AppendSharedRoot(true, 0);
    CCatalogItemIDList sharedDisk = sharedRoot;
    sharedDisk.AppendVolume(8, QStringLiteral("Shared Disk"), std::nullopt, std::nullopt, 1, nullptr, nullptr, false,
                            0);
    const struct {
        const char* what;
        CViewDataSource* source;
        int mode;
        uint32_t keys;
        CCatalogItemList items;
        CCatalogItemIDList target;
        uint32_t effect;
    } cases[] = {
        {"a file may not be dragged", one.get(), QZ_DROP_MAY_DRAG, 0, {Disk1(), file}, {}, 0},
        {"folders and volumes may", one.get(), QZ_DROP_MAY_DRAG, 0, {photos, Disk1()}, {}, 1},
        {"onto itself", one.get(), QZ_DROP_ENTER, 0, {photos}, photos, 0},
        {"into its own sub-folder", one.get(), QZ_DROP_OVER, 0, {photos}, photosSub, 0},
        {"onto its own parent", one.get(), QZ_DROP_OVER, 0, {photos}, root, 0},
        {"onto another folder", one.get(), QZ_DROP_OVER, 0, {photos}, music, QZ_DROP_MOVE},
        {"onto another folder with Ctrl", one.get(), QZ_DROP_ENTER, ctrl, {photos}, music, QZ_DROP_COPY},
        {"onto a volume", one.get(), QZ_DROP_OVER, 0, {photos}, Disk1(), 0},
        {"the root of one catalogue", one.get(), QZ_DROP_OVER, 0, {Disk1()}, root, QZ_DROP_MOVE},
        {"the root of both catalogues", both.get(), QZ_DROP_OVER, 0, {Disk1(true)}, root, 0},
        {"a catalogue root", both.get(), QZ_DROP_OVER, ctrl, {Disk1(true)}, InDirectory(true, {}), QZ_DROP_COPY},
        {"into the database catalogue", both.get(), QZ_DROP_OVER, 0, {Disk1(true)}, sharedRoot, 0},
        {"out of the database catalogue", both.get(), QZ_DROP_OVER, 0, {sharedDisk}, InDirectory(true, {}), 0},
    };
    for (const auto& test : cases) {
        // The effect starts as the pressed keys and comes back as the decision, where 0 means the
        // drag or drop is refused.
        uint32_t effect = test.keys;
        EXPECT_EQ(test.source->GetDropEffect(test.mode, &effect, test.items, test.target), QZ_S_OK) << test.what;
        EXPECT_EQ(effect, test.effect) << test.what;
    }
    // The base rule: anything may be dragged; Ctrl copies, else move.
    uint32_t effect = ctrl;
    // The qualified call skips the catalogue override and reaches the base rule, which ignores the
    // items and the target.
    EXPECT_EQ(one->CViewDataSource::GetDropEffect(QZ_DROP_OVER, &effect, {}, {}), QZ_S_OK);
    EXPECT_EQ(effect, QZ_DROP_COPY);
    effect = 0;
    EXPECT_EQ(one->CViewDataSource::GetDropEffect(QZ_DROP_ENTER, &effect, {}, {}), QZ_S_OK);
    EXPECT_EQ(effect, QZ_DROP_MOVE);
    // A mode outside those tested above returns QZ_E_FAIL.
    EXPECT_EQ(one->GetDropEffect(8, &effect, {}, {}), QZ_E_FAIL);
}
