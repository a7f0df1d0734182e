/*
 * Tests what the catalogue data source offers and does for items in views. This covers which
 * context-menu commands appear for a node, selection and clipboard, and renaming names, aliases
 * and user indexes. It also covers checking for name clashes, turning display paths into
 * identifiers and matching stale identifiers against the current listing. Catalogue searches are
 * run whole, cancelled, limited, and while a volume commits and windows list through the same
 * source. The fixture helpers wrap the source's two-step calls: the command mask before building a
 * menu, and enumeration before detaching children. Tests that write to disk pass their own
 * Catalogues so they can inspect the catalogue directory afterwards.
 */
#include "ViewsTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace views_test;

namespace {

class ItemOperationsTest : public ViewsFixture {
protected:
    // The text is always set, so only the catalogue format differs between the two states. The 29
    // zero bytes are as long as a payload header plus an item count. The clipboard takes ownership
    // of the QMimeData object.
    static void PutItemsOnClipboard(bool items)
    {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("text"));
        if (items)
            data->setData(QString::fromLatin1(kCatalogueMimeType), QByteArray(29, '\0'));
        QGuiApplication::clipboard()->setMimeData(data);
    }

    // The menu is built from the context that GetCommandMask filled in. Every plain action must
    // carry a nonzero command id in its data, while separators and submenu entries are exempt.
    static QStringList Menu(CCatalogDataSource& source, const CCatalogItemIDList& node,
                            const CCatalogItemList* selection)
    {
        SCommandContext context;
        EXPECT_EQ(source.GetCommandMask(&context, &node, selection), QZ_S_OK);
        QMenu menu;
        EXPECT_EQ(source.BuildContextMenu(&menu, context), QZ_S_OK);
        for (const QAction* action : menu.actions()) {
            if (!action->isSeparator() && !action->menu())
                EXPECT_NE(action->data().toInt(), 0) << action->text().toStdString();
        }
        return MenuTexts(menu);
    }

    // The status is ignored. The path stays empty when nothing resolves, and the tables use that
    // as the expected value for "nothing matched".
    static QString DisplayPath(CCatalogDataSource& source, const CCatalogItemIDList& identifier, uint32_t flags = 0)
    {
        QString path;
        source.GetDisplayPath(identifier, flags, path);
        return path;
    }

    // The last element of identifier is volume "Disk 1" as the catalogue lists it, with its alias, index and times.
    static void ExpectListedDisk1(const CCatalogItemIDList& identifier)
    {
        SCatalogElement volume;
        // A bare path would not carry an alias, index text or creation time. Their presence
        // therefore shows the element was taken from the catalogue listing.
        ASSERT_EQ(identifier.GetElementInfo(0, -1, &volume), 0);
        EXPECT_EQ(volume.alias, QStringLiteral("Summer"));
        EXPECT_EQ(volume.text, QStringLiteral("12"));
        EXPECT_NE(volume.created, 0u);
    }

    // The names and aliases of a node's children.
    QStringList NamesAndAliases(CCatalogDataSource& source, const CCatalogItemIDList& node)
    {
        // Children are enumerated and then moved out with DetachChildren. Each entry becomes one
        // "name|alias" string, so a test can look for a single pair.
        EXPECT_EQ(source.EnumChildren(node, 0, nullptr, nullptr), QZ_S_OK);
        CCatalogItemList children;
        source.DetachChildren(&children);
        QStringList texts;
        for (const CCatalogItemIDList& child : children) {
            SCatalogElement element;
            child.GetElementInfo(0, -1, &element);
            texts << element.name + u'|' + element.alias;
        }
        return texts;
    }
};

// This is the entry MenuTexts gives for the arrange submenu of a volume, listing its sortable
// columns.
const QString kArrangeVolume = QStringLiteral("[Name,Type,Alias,Length,Modified,Attributes]");

}  // namespace

TEST_F(ItemOperationsTest, ContextMenusFollowNodeSelectionAndClipboard)
{
    auto one = Make(true, false);
    auto both = Make(true, true);
    const CCatalogItemList none;
    const CCatalogItemList file{FileElement(QStringLiteral("a.txt"))};
    const CCatalogItemList folders{FolderElement(QStringLiteral("Music")), FolderElement(QStringLiteral("Photos"))};
    const CCatalogItemIDList dcim = InDirectory(false, {QStringLiteral("Photos")}, QStringLiteral("Disk 1"),
                                                {QStringLiteral("DCIM")});
    const struct {
        const char* what;
        CCatalogDataSource* source;
        CCatalogItemIDList node;
        const CCatalogItemList* selection;
        bool clipboardItems;
        QStringList menu;
    } cases[] = {
        {"empty area of a volume", one.get(), Disk1(), &none, false,
         {QStringLiteral("Arrange Icons by"), kArrangeVolume, QStringLiteral("&Search")}},
        {"empty area of a volume, items on the clipboard", one.get(), Disk1(), &none, true,
         {QStringLiteral("Arrange Icons by"), kArrangeVolume, QStringLiteral("&Search"), QStringLiteral("&Paste")}},
        {"folder inside a volume, items on the clipboard", one.get(), dcim, &none, true,
         {QStringLiteral("Arrange Icons by"), kArrangeVolume, QStringLiteral("&Search")}},
        {"one file", one.get(), Disk1(), &file, false, {QStringLiteral("&Rename"), QStringLiteral("&Properties")}},
        {"two catalogue folders", one.get(), InDirectory(false, {}), &folders, false,
         {QStringLiteral("&Cut"), QStringLiteral("&Copy"), QStringLiteral("&Delete"),
          QStringLiteral("Add Catalog &Folder"), QStringLiteral("&Create Media Image"), QStringLiteral("&Properties")}},
        {"root of both catalogues", both.get(), InDirectory(false, {}), &none, false,
         {QStringLiteral("Arrange Icons by"), QStringLiteral("[Name]"), QStringLiteral("&Search")}},
    };
    for (const auto& test : cases) {
        // The clipboard is set before each case because whether Paste appears depends on it. Even
        // with items present, it is offered in the volume's empty area but not inside a folder of
        // that volume.
        PutItemsOnClipboard(test.clipboardItems);
        EXPECT_EQ(Menu(*test.source, test.node, test.selection), test.menu) << test.what;
    }
    // The clipboard is emptied of catalogue data so that later tests do not see leftover items.
    PutItemsOnClipboard(false);
}

TEST_F(ItemOperationsTest, NothingInTheDatabaseCatalogueIsOfferedForRenameOrSearch)
{
    auto both = Make(true, true);
    auto shared = Make(false, true);
    CCatalogItemIDList sharedRoot;
    sharedRoot.AppendRoot();
    sharedRoot.AppendSharedRoot(true, QZ_ATTR_HAS_SUBFOLDER);
    CCatalogItemIDList volume;
    volume.AppendVolume(8, QStringLiteral("Shared Disk"), std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr, nullptr,
                        false, 0);
    CCatalogItemIDList docs;
    docs.AppendVolumeFolder(QStringLiteral("Docs"), std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, false,
                            0);
    CCatalogItemIDList onlyRoot;
    onlyRoot.AppendRoot();
    const CCatalogItemList volumes{volume};
    const CCatalogItemList folders{docs};
    // GetAt(1) takes the volume element out of a directory-catalogue path so it can be used as a
    // selected item.
    const CCatalogItemList directoryVolume{InDirectory(false, {}, QStringLiteral("Disk 1")).GetAt(1)};
    const struct {
        const char* what;
        CCatalogDataSource* source;
        CCatalogItemIDList node;
        const CCatalogItemList* selection;  // null: a tree node
        bool rename;
        bool search;
    } cases[] = {
        {"a directory volume", both.get(), InDirectory(true, {QStringLiteral("Photos")}), &directoryVolume, true, true},
        {"a database volume in the list", both.get(), sharedRoot, &volumes, false, false},
        {"a database volume in the tree", both.get(), Joined(sharedRoot, volume), nullptr, false, false},
        {"a folder of a database volume", both.get(), Joined(sharedRoot, volume), &folders, false, false},
        {"a database volume, the only catalogue", shared.get(), Joined(onlyRoot, volume), nullptr, false, false},
        {"the root of both catalogues", both.get(), onlyRoot, nullptr, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SCommandContext context;
        ASSERT_EQ(c.source->GetCommandMask(&context, &c.node, c.selection), QZ_S_OK);
        // Rename is read from the command bits, while search has its own query. At the root of
        // both catalogues search is offered but rename is not.
        EXPECT_EQ((context.commandBits & QZ_COMMAND_RENAME) != 0, c.rename);
        EXPECT_EQ(c.source->CanSearch(c.node), c.search);
    }
}

TEST_F(ItemOperationsTest, RenamingChangesNamesAliasesAndUserIndexes)
{
    Catalogues own;
    // own exposes the catalogue directory on disk, so the effects of a rename can be checked as
    // files and folders.
    auto source = Make(true, false, &own);
    const QList<uint16_t> nameAndAlias{QZ_COLUMN_NAME, QZ_COLUMN_ALIAS};

    // Inside a volume only the alias changes; the new identifier keeps the stored name.
    CCatalogItemIDList changed;
    // Inside a volume the name value is ignored while the alias is stored, and the returned
    // identifier still ends in a.txt.
    EXPECT_EQ(source->SetItemValues(Joined(Disk1(), FileElement(QStringLiteral("a.txt"))), nameAndAlias,
                                    {QStringLiteral("z.txt"), QStringLiteral("first")}, &changed),
              QZ_S_OK);
    EXPECT_EQ(LastName(changed), QStringLiteral("a.txt"));
    EXPECT_TRUE(NamesAndAliases(*source, Disk1()).contains(QStringLiteral("a.txt|first")));
    const CCatalogItemIDList dcim =
        Joined(Disk1(), InDirectory(false, {}, std::nullopt, {QStringLiteral("DCIM")}).GetAt(1));
    EXPECT_EQ(source->SetItemValues(dcim, {QZ_COLUMN_ALIAS}, {QStringLiteral("pictures")}, nullptr), QZ_S_OK);
    EXPECT_TRUE(NamesAndAliases(*source, Disk1()).contains(QStringLiteral("DCIM|pictures")));

    // A volume: name, alias and user index; the new identifier carries them. A folder of the same name is
    // not the one renamed.
    ASSERT_TRUE(QDir().mkpath(own.root + QStringLiteral("/Photos/Disk 1")));
    // The folder Photos/Disk 1 is created first so that the check after the rename can show that
    // renaming the volume left a same-named directory alone.
    EXPECT_EQ(source->SetItemValues(Disk1(), {QZ_COLUMN_NAME, QZ_COLUMN_ALIAS, QZ_COLUMN_USER_INDEX},
                                    {QStringLiteral("Disk 2"), QStringLiteral("Winter"), QStringLiteral("13")},
                                    &changed),
              QZ_S_OK);
    SCatalogElement element;
    changed.GetElementInfo(0, -1, &element);
    EXPECT_EQ(element.name, QStringLiteral("Disk 2"));
    EXPECT_EQ(element.alias, QStringLiteral("Winter"));
    EXPECT_EQ(element.text, QStringLiteral("13"));
    EXPECT_EQ(element.kind, 8);
    QString title;
    // With QZ_PATH_WITH_TEXTS the user index is appended after " #", giving "Disk 2 #13".
    EXPECT_EQ(source->GetDisplayPath(changed, QZ_PATH_WITH_TEXTS, title), QZ_S_OK);
    EXPECT_EQ(title, QStringLiteral("\\Root\\Photos\\Disk 2 #13"));
    EXPECT_TRUE(QFileInfo(own.root + QStringLiteral("/Photos/Disk 1")).isDir());

    // A catalogue folder: a clash ignores case; a name that is no single level is refused.
    const CCatalogItemIDList music = InDirectory(false, {QStringLiteral("Music")});
    // "photos" clashes with the existing Photos regardless of case, and ".." is not a single
    // level. The Music folder stays in place for the successful rename that follows.
    EXPECT_EQ(source->SetItemValues(music, {QZ_COLUMN_NAME}, {QStringLiteral("photos")}, nullptr), QZ_S_NAME_EXISTS);
    EXPECT_EQ(source->SetItemValues(music, {QZ_COLUMN_NAME}, {QStringLiteral("..")}, nullptr), QZ_E_INVALIDARG);
    EXPECT_EQ(source->SetItemValues(music, {QZ_COLUMN_NAME}, {QStringLiteral("Songs")}, &changed), QZ_S_OK);
    EXPECT_EQ(LastName(changed), QStringLiteral("Songs"));
    // Catalogue folders are directories under the catalogue root, so the rename shows up on disk
    // as Songs.
    EXPECT_TRUE(QFileInfo(own.root + QStringLiteral("/Songs")).isDir());

    // The database catalogue would store nothing: it is not asked.
    auto shared = Make(false, true, &own);
    CCatalogItemIDList sharedDisk;
    sharedDisk.AppendRoot();
    sharedDisk.AppendVolume(8, QStringLiteral("Shared Disk"), std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr,
                            nullptr, false, 0);
    // A source with only the database catalogue returns QZ_E_NOTIMPL rather than storing the
    // value.
    EXPECT_EQ(shared->SetItemValues(sharedDisk, {QZ_COLUMN_ALIAS}, {QStringLiteral("x")}, nullptr), QZ_E_NOTIMPL);
}

TEST_F(ItemOperationsTest, NamesFreeIgnoresCase)
{
    auto source = Make(true, false);
    const CCatalogItemIDList root = InDirectory(false, {});
    // A result of 0 means no clash and 1 means a clash. The case-insensitive match means MUSIC
    // counts against Music.
    EXPECT_EQ(source->CheckNamesFree(root, {Joined(Disk1(), FolderElement(QStringLiteral("MUSIC")))}), 0);
    EXPECT_EQ(source->CheckNamesFree(root, {InDirectory(false, {QStringLiteral("Photos"), QStringLiteral("Other")})}),
              1);
    // A target that does not exist gives a negative result instead of a clash count.
    EXPECT_LT(source->CheckNamesFree(InDirectory(false, {QStringLiteral("Missing")}), {root}), 0);
}

TEST_F(ItemOperationsTest, DisplayPathsParseBack)
{
    auto one = Make(true, false);
    auto both = Make(true, true);
    const struct {
        CCatalogDataSource* source;
        QString path;
        int32_t status;
        QString matched;  // the display path of what was matched
    } cases[] = {
        {one.get(), QStringLiteral("\\Root\\Photos\\Disk 1\\DCIM\\img.jpg"), 0,
         QStringLiteral("\\Root\\Photos\\Disk 1\\DCIM\\img.jpg")},
        {one.get(), QStringLiteral("/root/photos/disk 1/"), 0, QStringLiteral("\\Root\\Photos\\Disk 1")},
        {one.get(), QStringLiteral("\\Root\\Photos\\Disk 1\\a.txt\\more"), 1,
         QStringLiteral("\\Root\\Photos\\Disk 1\\a.txt")},
        {one.get(), QStringLiteral("Root\\Photos"), 1, QString()},
        {one.get(), QStringLiteral("\\Root\\Missing"), 1, QStringLiteral("\\Root")},
        {one.get(), QStringLiteral("\\Root\\\\Photos"), 1, QStringLiteral("\\Root")},
        {one.get(), QStringLiteral("\\Root\\Audio"), 0, QStringLiteral("\\Root\\Audio")},
        {both.get(), QStringLiteral("\\Root\\Catalogue Root\\Music"), 0,
         QStringLiteral("\\Root\\Catalogue Root\\Music")},
        {both.get(), QStringLiteral("\\Root\\Catalogue Shared Root\\Shared Disk\\Docs"), 0,
         QStringLiteral("\\Root\\Catalogue Shared Root\\Shared Disk\\Docs")},
        {both.get(), QStringLiteral("\\Root\\Music"), 1, QStringLiteral("\\Root")},
    };
    // Status 0 means the whole path matched, and 1 means only a leading part did. Parsed holds the
    // deepest node reached. For example, "\Root\Photos\Disk 1\a.txt\more" stops at the file and
    // returns 1. A path with no leading separator, or with an empty level, matches nothing past
    // the point shown.
    for (const auto& test : cases) {
        CCatalogItemIDList parsed;
        EXPECT_EQ(test.source->ParseDisplayPath(test.path, &parsed), test.status) << test.path.toStdString();
        EXPECT_EQ(DisplayPath(*test.source, parsed, QZ_PATH_WITH_FILE), test.matched) << test.path.toStdString();
    }
    CCatalogItemIDList parsed;
    // An empty path gives QZ_E_FAIL rather than a partial match.
    EXPECT_EQ(one->ParseDisplayPath(QString(), &parsed), QZ_E_FAIL);

    // The elements are those of the listing: a reopened window's volume keeps its alias, index and times.
    ASSERT_EQ(one->ParseDisplayPath(QStringLiteral("\\Root\\Photos\\Disk 1"), &parsed), 0);
    ExpectListedDisk1(parsed);
}

// The part of an identifier that the catalogues still hold, as they list it now: a window in a replaced volume
// goes to the place it showed, or to its nearest parent that is left.
TEST_F(ItemOperationsTest, ExistingPartsOfIdentifiers)
{
    auto one = Make(true, false);
    auto both = Make(true, true);
    const QString photos = QStringLiteral("Photos");
    const QString disk = QStringLiteral("Disk 1");
    CCatalogItemIDList volumeNamedAsFolder;
    volumeNamedAsFolder.AppendRoot();
    volumeNamedAsFolder.AppendVolume(8, photos, std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
    const struct {
        CCatalogDataSource* source;
        CCatalogItemIDList identifier;
        int32_t status;
        QString found;  // the display path of what was found
    } cases[] = {
        {one.get(), InDirectory(false, {photos}, disk, {QStringLiteral("DCIM"), QStringLiteral("Sub")}), 0,
         QStringLiteral("\\Root\\Photos\\Disk 1\\DCIM\\Sub")},
        {one.get(), InDirectory(false, {QStringLiteral("PHOTOS")}, QStringLiteral("disk 1"), {QStringLiteral("dcim")}),
         0, QStringLiteral("\\Root\\Photos\\Disk 1\\DCIM")},
        {one.get(), InDirectory(false, {photos}, disk, {QStringLiteral("Gone"), QStringLiteral("Sub")}), 1,
         QStringLiteral("\\Root\\Photos\\Disk 1")},
        {one.get(), volumeNamedAsFolder, 1, QStringLiteral("\\Root")},
        {both.get(), InDirectory(true, {QStringLiteral("Music")}), 0, QStringLiteral("\\Root\\Catalogue Root\\Music")},
    };
    // The statuses match ParseDisplayPath: 0 for a full match and 1 for a partial one. Names match
    // regardless of case, yet the result takes the listing's spelling, such as DCIM for dcim. A
    // volume named Photos directly under the root does not match the folder Photos, so only \Root
    // is found.
    for (const auto& test : cases) {
        CCatalogItemIDList found;
        const std::string path = DisplayPath(*test.source, test.identifier).toStdString();
        EXPECT_EQ(test.source->FindExistingPart(test.identifier, &found), test.status) << path;
        EXPECT_EQ(DisplayPath(*test.source, found), test.found) << path;
    }
    CCatalogItemIDList found;
    // An element standing alone, without the root in front of it, returns QZ_E_FAIL.
    EXPECT_EQ(one->FindExistingPart(InDirectory(false, {photos}).GetAt(1), &found), QZ_E_FAIL);

    // The elements are those of the listing: the volume's alias, index and times are there again.
    ASSERT_EQ(one->FindExistingPart(InDirectory(false, {photos}, disk), &found), 0);
    ExpectListedDisk1(found);
}

TEST_F(ItemOperationsTest, SearchFromTheRootAndCancelled)
{
    auto both = Make(true, true);
    RecordingSink sink;
    SArchiveFindParam param;
    param.findWhat = QStringLiteral("*.txt");
    // All three "*.txt" hits come from the directory catalogue. Search also writes the root path
    // into locationPrefix.
    EXPECT_EQ(both->Search(InDirectory(false, {}), &param, nullptr, &sink), QZ_S_OK);
    ASSERT_EQ(sink.hits.size(), 3u);
    for (const SArchiveSearchItem* hit : sink.hits)
        EXPECT_TRUE(hit->location.startsWith(QStringLiteral("\\Root\\Catalogue Root\\")))
            << hit->location.toStdString();
    EXPECT_EQ(sink.statuses, (QStringList{QStringLiteral("Searching..."),
                                          QStringLiteral("Search finished (Found Items : 3)")}));
    EXPECT_EQ(param.locationPrefix, QStringLiteral("\\Root"));

    // A search placed on a volume searches it from its root.
    EXPECT_GE(both->Search(Disk1(true), &param, nullptr, &sink), QZ_S_OK);
    EXPECT_EQ(sink.hits.size(), 3u);
    // A search started on a volume writes the volume's catalogue folder, with separators on both
    // ends, and the volume's root folder into the parameters.
    EXPECT_EQ(param.catalogFolder, QStringLiteral("\\Photos\\"));
    EXPECT_EQ(param.volumeFolder, QStringLiteral("\\"));

    CancelledProgress cancelled;
    sink.statuses.clear();
    // The cancelled progress stops the search before any hit, and the final status line reports
    // zero items.
    EXPECT_EQ(both->Search(InDirectory(false, {}), &param, &cancelled, &sink), QZ_S_SEARCH_CANCELLED);
    EXPECT_EQ(sink.statuses.last(), QStringLiteral("Search stopped (Found Items : 0)"));
    // A sink that is full stops the search, and the heading says why.
    sink.limit = 2;
    // The sink refuses items after two, which ends the search with QZ_S_SEARCH_STOPPED and a
    // status line naming the limit. The limit is then set back to -1 for the searches that follow.
    EXPECT_EQ(both->Search(InDirectory(false, {}), &param, nullptr, &sink), QZ_S_SEARCH_STOPPED);
    EXPECT_EQ(sink.statuses.last(), QStringLiteral("Search stopped (Found Items : 2, limit of 2 reached)"));
    sink.limit = -1;

    // Inside the database catalogue the search is passed on and refused there.
    CCatalogItemIDList shared;
    shared.AppendRoot();
    shared.AppendSharedRoot(true, 0);
    // A search rooted in the database catalogue is passed on, and its failure comes back as
    // QZ_E_FAIL.
    EXPECT_EQ(both->Search(shared, &param, nullptr, &sink), QZ_E_FAIL);
}

// While the search lets events run, a scan commits its volume into a folder the walk has still to reach, and
// windows list a catalogue folder, a volume and the root through the same data source: every hit comes once,
// those of the committed volume among them.
TEST_F(ItemOperationsTest, SearchWhileAScanCommitsAndWindowsList)
{
    Catalogues own;
    auto source = Make(true, false, &own);
    const CCatalogItemIDList root = InDirectory(false, {});
    SArchiveFindParam param;
    RecordingSink quiet;
    // The default parameters are used, and every hit of this first search is taken as the
    // baseline. The expected list adds the two entries the committed Scan volume will bring: the
    // volume itself and its file.
    ASSERT_EQ(source->Search(root, &param, nullptr, &quiet), QZ_S_OK);
    QStringList expected{QStringLiteral("\\Root\\Music\\Scan\\found.txt"), QStringLiteral("\\Root\\Music\\Scan")};
    for (const SArchiveSearchItem* hit : quiet.hits)
        expected << hit->location;

    CArchiveCatalog* catalogue = nullptr;
    // SetCurrentFolder must run before CreateVolume so that the new volume lands in \Music, where
    // the expected paths put it.
    ASSERT_EQ(source->GetCatalogue(0, &catalogue), QZ_S_OK);
    ASSERT_EQ(catalogue->SetCurrentFolder(QStringLiteral("\\Music")), QZ_S_OK);
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Scan"));
    CArchiveVolume* raw = nullptr;
    ASSERT_EQ(catalogue->CreateVolume(&info, &raw, 1), QZ_S_OK);
    // The unique_ptr owns the volume, and resetting it is what commits the volume.
    std::unique_ptr<CArchiveVolume> scan(raw);
    AddFile(scan.get(), Item(QStringLiteral("found.txt"), 0x20, 5));

    const CCatalogItemIDList listed[] = {InDirectory(false, {QStringLiteral("Music")}), Disk1(), root};
    size_t turn = 0;
    // The pump runs while the search yields to events. The first call commits the volume, and
    // later resets do nothing. Each call lists the next of the three nodes in turn through the
    // same source.
    const ArchiveSearchEventPump previous = SetArchiveSearchEventPump([&] {
        scan.reset();  // the scan's end notice: the volume is committed
        EXPECT_EQ(source->EnumChildren(listed[turn++ % std::size(listed)], 0x1C, nullptr, nullptr), QZ_S_OK);
        CCatalogItemList children;
        source->DetachChildren(&children);
    });
    RecordingSink sink;
    const int32_t status = source->Search(root, &param, nullptr, &sink);
    // The previous pump is restored right after the search so that later tests do not run this
    // lambda.
    SetArchiveSearchEventPump(previous);
    EXPECT_EQ(status, QZ_S_OK);
    QStringList found;
    for (const SArchiveSearchItem* hit : sink.hits)
        found << hit->location;
    found.sort();
    expected.sort();
    // Both lists are sorted before comparing, so order does not matter but any missing or repeated
    // hit shows in the joined text.
    EXPECT_EQ(found.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    // More than three pump calls means each of the three nodes was listed at least once during the
    // search.
    EXPECT_GT(turn, std::size(listed));
}
