/*
 * Checks how CCatalogItemIDList encodes and decodes its elements. The Append builders and
 * AddElement write length-prefixed elements that end in a terminator. Readers such as
 * GetElementInfo, GetElementName and GetIconIndex decode them and fill in defaults for absent
 * fields. Further tests cover the default icon table by kind, CompareAncestry on exact names, the
 * path and name-only forms from Serialize, and conversion to CItemIDList. They also cover refusal
 * of malformed or oversized input and the name helpers FindNameExactFirst and
 * CompareNamesForOrder. Every test builds its own lists, so no state passes between tests.
 */
#include "model/CatalogItemIDList.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Turns hex digit text into the raw bytes that Bytes() and Validate are compared against.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Builds Root followed by one catalogue folder per name, with every optional field absent, so two
// paths differ only in folder names and depth; an empty list gives the root alone.
CCatalogItemIDList Path(const QStringList& folders)
{
    CCatalogItemIDList list;
    list.AppendRoot();
    for (const QString& name : folders)
        list.AppendCatalogueFolder(name, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
    return list;
}

}  // namespace

TEST(CatalogItemIDList, BuildersWriteTheWireBytes)
{
    CCatalogItemIDList root;
    // Builders return 1 when the element is added and -1 when it is refused, as the oversized test
    // shows.
    EXPECT_EQ(root.AppendRoot(), 1);
    EXPECT_EQ(root.Bytes(), Hex("05000100000000"));
    QString name;
    uint8_t kind = 0;
    // The bytes above hold no text "Root"; the reader supplies that name and reports the root
    // kind.
    ASSERT_EQ(root.GetElementName(0, 0, name, &kind), 0);
    EXPECT_EQ(name, QStringLiteral("Root"));
    EXPECT_EQ(kind, QZ_KIND_ROOT);

    CCatalogItemIDList catalogue;
    catalogue.AppendCatalogueRoot(true, 0x40000000);
    EXPECT_EQ(catalogue.Bytes(), Hex("0900028000000000400000"));

    // Every field present, in layout order: name "A", alias "", numbers, times, size, attributes, icons, text.
    CCatalogItemIDList full;
    const FILETIME created = 0x0102030405060708ull;
    const FILETIME modified = 0x1112131415161718ull;
    ASSERT_EQ(full.AddElement(14, QStringLiteral("A"), QString(), 1, 2, &created, &modified, 0x2122232425262728ull,
                              true, 0x31323334, 5, 6, QStringLiteral("z")),
              1);
    // Numbers are stored little-endian, so created 0x0102030405060708 appears as 0807060504030201.
    // Each string is a 16-bit byte count followed by UTF-16 units: "A" is 0200 then 4100, and the
    // empty alias is just 0000.
    EXPECT_EQ(full.Bytes(), Hex("3b000eff07"
                                "02004100"
                                "0000"
                                "01000000"
                                "02000000"
                                "0807060504030201"
                                "1817161514131211"
                                "2827262524232221"
                                "34333231"
                                "05000000"
                                "06000000"
                                "02007a00"
                                "0000"));
    SCatalogElement element;
    // Index -1 picks the last element, here the only one; each field AddElement wrote must come
    // back unchanged.
    ASSERT_EQ(full.GetElementInfo(0, -1, &element), 0);
    EXPECT_EQ(element.name, QStringLiteral("A"));
    EXPECT_EQ(element.alias, QString());
    EXPECT_EQ(element.number1, 1u);
    EXPECT_EQ(element.number2, 2u);
    EXPECT_EQ(element.created, created);
    EXPECT_EQ(element.modified, modified);
    EXPECT_EQ(element.size, 0x2122232425262728ull);
    EXPECT_EQ(element.attributes, 0x31323334u);
    EXPECT_EQ(element.iconIndex, 5u);
    EXPECT_EQ(element.secondIconIndex, 6u);
    EXPECT_EQ(element.text, QStringLiteral("z"));
}

TEST(CatalogItemIDList, AbsentFieldsReadAsDefaults)
{
    CCatalogItemIDList list;
    list.AppendRoot();
    list.AppendCatalogueFolder(QString(), QZ_NO_NUMBER, nullptr, nullptr, false, 0);  // empty name: stored
    // std::nullopt omits the name field, so this folder reads back as "No Name", unlike the empty
    // name stored just above.
    list.AppendCatalogueFolder(std::nullopt, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
    list.AppendVolumeFile(QStringLiteral("f"), std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr,
                          QZ_NO_SIZE, false, 0, QZ_NO_ICON, QZ_NO_ICON);
    ASSERT_EQ(list.GetCount(), 4);

    uint16_t flags = 0;
    // The folder with the empty name sets the name flag and only that flag, because its other
    // fields were passed as absent.
    ASSERT_EQ(list.GetElementFlags(1, &flags), 0);
    EXPECT_EQ(flags, QZ_ELEMENT_NAME);
    SCatalogElement element;
    ASSERT_EQ(list.GetElementInfo(0, 1, &element), 0);
    EXPECT_EQ(element.name, QString());
    ASSERT_EQ(list.GetElementInfo(0, 2, &element), 0);
    EXPECT_EQ(element.name, QStringLiteral("No Name"));

    // Index -1 reads the volume file, which stored only its name; absent numbers, size and icons
    // read as their QZ_NO_ values and the absent created time as 0.
    ASSERT_EQ(list.GetElementInfo(0, -1, &element), 0);
    EXPECT_EQ(element.flags, QZ_ELEMENT_NAME);
    EXPECT_EQ(element.number1, QZ_NO_NUMBER);
    EXPECT_EQ(element.size, QZ_NO_SIZE);
    EXPECT_EQ(element.created, 0u);
    EXPECT_EQ(element.iconIndex, QZ_NO_ICON);
    // On a list, GetIconIndex looks at the last element, so the result comes from the volume file
    // rather than from the root.
    EXPECT_EQ(list.GetIconIndex(0), static_cast<int>(QZ_NO_ICON));

    // With four elements, 5 is out of range: info fails with -1 and GetElementPtr gives an empty
    // view, while GetElementPtr(-1) equals the last element, index 3.
    EXPECT_EQ(list.GetElementInfo(0, 5, &element), -1);
    EXPECT_TRUE(list.GetElementPtr(5).isEmpty());
    EXPECT_EQ(list.GetElementPtr(-1), list.GetElementPtr(3));
    // An empty list has no element 0 at all.
    EXPECT_EQ(CCatalogItemIDList().GetElementInfo(0, 0, &element), -1);
}

TEST(CatalogItemIDList, DefaultIconsByKind)
{
    struct Case {
        uint8_t kind;
        uint32_t attributes;
        uint32_t closed;
        uint32_t open;
    };
    // closed is the result with flags 0 and open the result with QZ_ICON_OPEN. Only kinds 6, 7 and
    // 13 differ between the two, kind 13 also changes with attribute 0x20000000, and kinds 0, 14
    // and 255 have no default.
    const Case cases[] = {
        {1, 0, 0, 0},           {2, 0, 1, 1},  {3, 0, 2, 2},   {4, 0, 4, 4},   {5, 0, 5, 5},
        {6, 0, 6, 7},           {7, 0, 6, 7},  {13, 0, 6, 7},  {13, 0x20000000, 8, 9},
        {8, 0, 10, 10},         {12, 0, 14, 14}, {0, 0, QZ_NO_ICON, QZ_NO_ICON}, {14, 0, QZ_NO_ICON, QZ_NO_ICON},
        {255, 0, QZ_NO_ICON, QZ_NO_ICON},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCatalogItemIDList::GetDefaultIconIndex(c.kind, c.attributes, 0), c.closed) << int(c.kind);
        EXPECT_EQ(CCatalogItemIDList::GetDefaultIconIndex(c.kind, c.attributes, QZ_ICON_OPEN), c.open) << int(c.kind);
        // The list form uses the same table when the element has no icon of its own.
        CCatalogItemIDList list;
        // Attributes are stored only when nonzero, so the kind 13 case with 0x20000000 reaches the
        // same lookup as the static call.
        list.AddElement(c.kind, std::nullopt, std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, QZ_NO_SIZE,
                        c.attributes != 0, c.attributes, QZ_NO_ICON, QZ_NO_ICON, std::nullopt);
        EXPECT_EQ(list.GetIconIndex(0), static_cast<int>(c.closed)) << int(c.kind);
    }
    CCatalogItemIDList file;
    file.AppendVolumeFile(QStringLiteral("a"), std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, 1, false, 0,
                          QZ_NO_ICON, 33);
    // With no first icon, the element's second icon, 33, is used.
    EXPECT_EQ(file.GetIconIndex(0), 33);
    file.AppendVolumeFile(QStringLiteral("b"), std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, 1, false, 0,
                          21, 33);
    // The list form reads the last element, "b", whose own first icon 21 takes priority over its
    // second.
    EXPECT_EQ(file.GetIconIndex(0), 21);
    // An empty view has no element to read and gives -1.
    EXPECT_EQ(CCatalogItemIDList::GetIconIndex(QByteArrayView(), 0), -1);
}

TEST(CatalogItemIDList, AncestryComparesKindsAndExactNames)
{
    // CompareAncestry returns how many elements the other list adds below this one, 0 for the same
    // path, and -1 when the other is neither this path nor below it.
    const CCatalogItemIDList photos = Path({QStringLiteral("Photos")});
    struct Case {
        CCatalogItemIDList other;
        int expected;
    };
    const Case cases[] = {
        {Path({QStringLiteral("Photos")}), 0},
        {Path({QStringLiteral("Photos"), QStringLiteral("Disk 1")}), 1},
        {Path({QStringLiteral("Photos"), QStringLiteral("Disk 1"), QStringLiteral("DCIM")}), 2},
        // Names are stored as they are: on Linux these are two entries.
        {Path({QStringLiteral("photos"), QStringLiteral("Disk 1")}), -1},
        {Path({}), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(photos.CompareAncestry(c.other), c.expected);
    // Swapping the arguments gives -1, since photos is shorter than the list it is compared with.
    EXPECT_EQ(Path({QStringLiteral("Photos"), QStringLiteral("Disk 1")}).CompareAncestry(photos), -1);
}

TEST(CatalogItemIDList, SerialFormsKeepKindsAndNames)
{
    CCatalogItemIDList list;
    list.AppendRoot();
    list.AppendCatalogueRoot(true, 0x40000000);
    list.AppendCatalogueFolder(QStringLiteral("Photos"), QZ_NO_NUMBER, nullptr, nullptr, true, 0x10);
    list.AppendVolume(8, QStringLiteral("Disk 1"), QStringLiteral("alias"), QStringLiteral("12"), 7, nullptr, nullptr,
                      true, 0);
    const FILETIME time = 5;
    list.AppendVolumeFolder(QStringLiteral("DCIM"), QString(), QZ_NO_NUMBER, QZ_NO_NUMBER, &time, &time, true, 0x10);

    // Form 2 is a backslash-separated path of display names in UTF-16, so even the root and the
    // catalogue root appear by name.
    const QByteArray path = list.Serialize(2);
    // fromUtf16 without a length reads up to the first zero unit, which the two trailing zero
    // bytes provide.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(path.constData())),
              QStringLiteral("\\Root\\Catalogue Root\\Photos\\Disk 1\\DCIM"));
    EXPECT_TRUE(path.endsWith(QByteArray(2, '\0')));

    // Form 1 is itself a valid identifier list that keeps each element's kind and name; here
    // "Root" is stored as text, unlike the bytes AppendRoot wrote.
    const CCatalogItemIDList names(list.Serialize(1));
    ASSERT_TRUE(CCatalogItemIDList::Validate(names.Bytes()));
    EXPECT_EQ(names.GetElementPtr(0).toByteArray(), Hex("0f00010100080052006f006f007400"));
    ASSERT_EQ(names.GetCount(), 5);
    SCatalogElement element;
    ASSERT_EQ(names.GetElementInfo(0, 3, &element), 0);
    // The volume keeps kind 8 and its name, but its alias, text "12" and number 7 are dropped, so
    // only the name flag is set and size reads as QZ_NO_SIZE.
    EXPECT_EQ(element.kind, 8);
    EXPECT_EQ(element.flags, QZ_ELEMENT_NAME);
    EXPECT_EQ(element.name, QStringLiteral("Disk 1"));
    EXPECT_EQ(element.text, QString());
    EXPECT_EQ(element.size, QZ_NO_SIZE);

    // There is no form 3, so the result is empty.
    EXPECT_TRUE(list.Serialize(3).isEmpty());

    SCatalogElement volume;
    // Read from the original list, the volume still carries number 7; an empty list has no volume
    // and gives -1.
    ASSERT_EQ(list.FindVolumeElement(&volume), 0);
    EXPECT_EQ(volume.kind, 8);
    EXPECT_EQ(volume.name, QStringLiteral("Disk 1"));
    EXPECT_EQ(volume.number1, 7u);
    EXPECT_EQ(CCatalogItemIDList().FindVolumeElement(&volume), -1);
}

TEST(CatalogItemIDList, ConvertsToAndFromThePlainList)
{
    const CCatalogItemIDList list = Path({QStringLiteral("a"), QStringLiteral("b")});
    const CItemIDList plain = list.ToItemIDList();
    // Root plus two folders gives three plain elements, and converting back compares equal to the
    // original.
    EXPECT_EQ(plain.GetCount(), 3);
    EXPECT_EQ(CCatalogItemIDList(plain), list);
    EXPECT_TRUE(CCatalogItemIDList(CItemIDList()).IsEmpty());
    // Duplicate(2) keeps the first two elements, root and "a". GetAt(1) gives element 1 alone, and
    // GetAt(3) is past the three elements.
    EXPECT_EQ(list.Duplicate(2), Path({QStringLiteral("a")}));
    EXPECT_EQ(list.GetAt(1).GetCount(), 1);
    EXPECT_TRUE(list.GetAt(3).IsEmpty());
    // Input that fails to form an element converts to an empty plain list.
    EXPECT_TRUE(CCatalogItemIDList(Hex("0300")).ToItemIDList().IsEmpty());
}

// Hostile bytes from the clipboard or a damaged view: no reader leaves its element.
TEST(CatalogItemIDList, MalformedElementsAreRefused)
{
    struct Case {
        const char* hex;
        const char* what;
        bool firstReadable;
    };
    // firstReadable is true only for the last two inputs. Their first element is well formed, and
    // they fail later, at the missing terminator or at a second element running past the end.
    const Case cases[] = {
        {"04000100000000", "element under 5 bytes", false},
        {"0600010100" "05" "0000", "name count field runs past the element", false},
        {"0900010100" "0400" "4100" "0000", "name runs past the element", false},
        {"0800010100" "0100" "41" "0000", "odd string byte count", false},
        {"07000104000000" "0000", "number runs past the element", false},
        {"050001000000", "no terminator", true},
        {"05000100001000", "second element's size past the end", true},
    };
    for (const Case& c : cases) {
        const CCatalogItemIDList list(Hex(c.hex));
        EXPECT_FALSE(CCatalogItemIDList::Validate(list.Bytes())) << c.what;
        SCatalogElement element;
        const bool readable = list.GetElementInfo(0, 0, &element) == 0;
        EXPECT_EQ(readable, c.firstReadable) << c.what;
        // Icon lookup fails the same way: 0 when the first element decodes, -1 when it does not.
        EXPECT_EQ(list.GetIconIndex(0), readable ? 0 : -1) << c.what;
        // Results are not compared; these calls only have to return on every bad list.
        list.Serialize(1);
        list.CompareAncestry(list);
    }
    EXPECT_FALSE(CCatalogItemIDList::Validate(Hex("0500010000000000")));  // bytes after the terminator
    EXPECT_TRUE(CCatalogItemIDList::Validate(Hex("05000100000000")));
    // A bare terminator is a valid empty list, but no bytes at all is not.
    EXPECT_TRUE(CCatalogItemIDList::Validate(Hex("0000")));
    EXPECT_FALSE(CCatalogItemIDList::Validate(QByteArray()));
}

TEST(CatalogItemIDList, OversizedElementLeavesTheIdentifierUnchanged)
{
    CCatalogItemIDList list;
    list.AppendRoot();
    const QByteArray before = list.Bytes();
    // 32766 characters need 5 + 2 + 65532 = 65539 bytes, over 65535, so the append returns -1 and
    // the bytes stay as they were.
    EXPECT_EQ(list.AppendCatalogueFolder(QString(32766, u'x'), QZ_NO_NUMBER, nullptr, nullptr, false, 0), -1);
    EXPECT_EQ(list.Bytes(), before);
    // The largest name that still fits: 5 + 2 + 2 × 32764 = 65535 bytes.
    EXPECT_EQ(list.AppendCatalogueFolder(QString(32764, u'x'), QZ_NO_NUMBER, nullptr, nullptr, false, 0), 1);
    QString name;
    // Index -1 reads the new folder, whose name comes back at full length.
    ASSERT_EQ(list.GetElementName(0, -1, name, nullptr), 0);
    EXPECT_EQ(name.size(), 32764);
}

TEST(CatalogNames, ExactMatchFirstThenTheOnlyFoldedOne)
{
    const QStringList names = {QStringLiteral("Photos"), QStringLiteral("photos"), QStringLiteral("Music")};
    // An exact match wins even though "Photos" folds to the same text. Without one, a
    // case-insensitive match counts only when it is the sole candidate, so "MUSIC" finds index 2
    // and "Video" finds nothing.
    EXPECT_EQ(FindNameExactFirst(QStringLiteral("photos"), names), 1);
    EXPECT_EQ(FindNameExactFirst(QStringLiteral("PHOTOS"), names), -1);  // two candidates
    EXPECT_EQ(FindNameExactFirst(QStringLiteral("MUSIC"), names), 2);
    EXPECT_EQ(FindNameExactFirst(QStringLiteral("Video"), names), -1);

    // "apple" sorts before "Banana" although 'B' precedes 'a' in code order. Names differing only
    // in case still compare unequal, and the sign flips when the arguments are swapped.
    EXPECT_LT(CompareNamesForOrder(QStringLiteral("apple"), QStringLiteral("Banana")), 0);
    EXPECT_NE(CompareNamesForOrder(QStringLiteral("Photos"), QStringLiteral("photos")), 0);
    EXPECT_EQ(CompareNamesForOrder(QStringLiteral("Photos"), QStringLiteral("photos")),
              -CompareNamesForOrder(QStringLiteral("photos"), QStringLiteral("Photos")));
    EXPECT_EQ(CompareNamesForOrder(QStringLiteral("x"), QStringLiteral("x")), 0);
}
