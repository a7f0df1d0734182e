// The catalogue tree over a directory catalogue in a temporary folder, with recorded events and fakes of the
// item operations and the frame's commands.
#include "panes/CatalogTree.h"
#include "ModelTestSupport.h"
#include "PaneTestSupport.h"

#include <QApplication>
#include <QClipboard>

#include <functional>

#include "app/commands.h"

using namespace pane_test;

namespace {

// Fixture that builds a directory catalogue under a temporary folder, opens a data source on it
// and puts a tree control on a bus beside four recording spies and a fake frame. Members are built
// in declaration order, so m_dir exists before m_store takes a path in it. m_tree, declared last,
// is destroyed first, before the bus, frame and source it was given. The bus's function names
// m_active as the active list window; m_other registers the same kind, so a test can check that an
// event reached m_active and not m_other.
class CatalogTreeTest : public ::testing::Test {
protected:
    //   Audio (volume), Music (empty folder), Photos (folder) holding "CD 12" (alias Backup) and Disk 2.
    CatalogTreeTest()
        : m_store(m_dir.filePath(QStringLiteral("store.ini")), QSettings::IniFormat)
        , m_source(m_store)
        , m_bus([this] { return &m_active; })
    {
        // The catalogue lives in the catalog subfolder; Music and Photos are made as plain
        // directories and appear in the tree as catalogue folders.
        m_root = m_dir.filePath(QStringLiteral("catalog"));
        QDir().mkpath(m_root + QStringLiteral("/Music"));
        QDir().mkpath(m_root + QStringLiteral("/Photos"));
        m_catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, m_root);
        model_test::AddVolume(m_catalogue, QStringLiteral("Audio"), 2);
        // Volumes added from here on go below Photos, named from the catalogue's top with a
        // leading backslash; Audio, added before, stays at the top.
        m_catalogue.SetCurrentFolder(QStringLiteral("\\Photos"));
        model_test::AddVolume(m_catalogue, QStringLiteral("CD 12"), 1, {}, QStringLiteral("Backup"));
        model_test::AddVolume(m_catalogue, QStringLiteral("Disk 2"), 1);
        // All four spies hear what the tree sends on; m_active and m_other share a kind.
        m_bus.Register(&m_active);
        m_bus.Register(&m_details);
        m_bus.Register(&m_history);
        m_bus.Register(&m_other);
    }

    void Open(bool withDatabase = false)
    {
        // With withDatabase, a second, database catalogue over shared.db in the same temporary
        // folder is opened beside the directory one; an empty string opens only the directory
        // catalogue.
        const QString database =
            QStringLiteral("Provider=SQLite;Data Source=%1/shared.db").arg(m_dir.path());
        ASSERT_EQ(m_source.Open(m_root, withDatabase ? database : QString()), QZ_S_OK);
        STreeServices services{&m_source, &m_bus, &m_frame, nullptr, nullptr};
        m_tree = std::make_unique<CCatalogTreeCtrl>(services);
        m_tree->resize(300, 400);
        m_tree->show();
    }

    // Column-0 texts of the direct children in tree order, so a test checks membership and sort
    // order at once; only loaded children count, so a collapsed node gives an empty list.
    QStringList Children(QTreeWidgetItem* item) const
    {
        QStringList texts;
        for (int i = 0; i < item->childCount(); ++i)
            texts.append(item->child(i)->text(0));
        return texts;
    }

    // Returns the first direct child whose text matches exactly, or nullptr; where two children
    // share a text, as the two Music nodes do later, only the first is found.
    QTreeWidgetItem* Child(QTreeWidgetItem* item, const QString& text) const
    {
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == text)
                return item->child(i);
        }
        return nullptr;
    }

    // The single top-level node; the catalogue contents, or with a database one node per
    // catalogue, sit below it.
    QTreeWidgetItem* Root() const { return m_tree->topLevelItem(0); }
    // Tells the tree that a volume of that name was added below parent (parameter 1: the volume holds folders).
    void AddVolumeNode(QTreeWidgetItem* parent, const QString& name, uint32_t flags, uint32_t parameter)
    {
        // The new volume's identifier is the parent node's full identifier with one volume element
        // appended.
        CCatalogItemIDList added = m_tree->FullIdentifier(parent);
        added.AppendVolume(8, name, std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr, nullptr, true, flags);
        CViewEvent event(VIEW_EVENT_VOLUME_ADDED);
        event.AddItem(&added);
        event.parameter = parameter;
        // Addressed to the tree's kind, so the spies, registered for other kinds, see only what
        // the tree passes on in reply.
        m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &event);
    }
    // Total over all four spies; zero means the tree passed nothing on.
    size_t EventCount() const
    {
        return m_details.events.size() + m_active.events.size() + m_history.events.size() + m_other.events.size();
    }

    QTemporaryDir m_dir;
    QString m_root;
    CArchiveCatalog m_catalogue;
    QSettings m_store;
    CCatalogDataSource m_source;
    BusSpy m_active{VIEW_KIND_LIST_WINDOW};
    BusSpy m_details{VIEW_KIND_INFORMATION_PANE};
    BusSpy m_history{VIEW_KIND_ITEM_HISTORY};
    BusSpy m_other{VIEW_KIND_LIST_WINDOW};
    CViewEventBus m_bus;
    FakeFrame m_frame;
    std::unique_ptr<CCatalogTreeCtrl> m_tree;
};

}  // namespace

TEST_F(CatalogTreeTest, CreationShowsTheRootExpanded)
{
    Open();
    ASSERT_EQ(m_tree->topLevelItemCount(), 1);
    EXPECT_TRUE(Root()->isExpanded());
    EXPECT_EQ(Root()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    // Catalogue folders come before volumes, each group in name order, so the volume Audio follows
    // the folder Photos.
    EXPECT_EQ(Children(Root()), (QStringList{QStringLiteral("Music"), QStringLiteral("Photos"), QStringLiteral("Audio")}));
    EXPECT_TRUE(m_tree->isHeaderHidden());

    QTreeWidgetItem* photos = Child(Root(), QStringLiteral("Photos"));
    photos->setExpanded(true);
    // A volume with an alias shows as "alias [name]".
    EXPECT_EQ(Children(photos), (QStringList{QStringLiteral("Backup [CD 12]"), QStringLiteral("Disk 2")}));
    // The identifier keeps the volume's name, not its alias; section(u'/', -2) keeps the last two
    // parts of the path, the folder and the volume.
    EXPECT_EQ(PathOf(m_tree->FullIdentifier(photos->child(0))).section(u'/', -2), QStringLiteral("Photos/CD 12"));
    // Building the tree and expanding a node send nothing to the bus.
    EXPECT_EQ(EventCount(), 0u);
}

TEST_F(CatalogTreeTest, TwoCataloguesGiveTwoTopNodes)
{
    Open(true);
    // With the database catalogue opened too, the root holds one node per catalogue.
    EXPECT_EQ(Root()->childCount(), 2);
}

TEST_F(CatalogTreeTest, CollapseDropsChildrenAndExpandReloads)
{
    Open();
    QTreeWidgetItem* photos = Child(Root(), QStringLiteral("Photos"));
    photos->setExpanded(true);
    ASSERT_EQ(photos->childCount(), 2);
    // The volume is added to the catalogue after Photos was loaded, so its node can only appear
    // through a reload.
    model_test::AddVolume(m_catalogue, QStringLiteral("Added"), 1);
    photos->setExpanded(false);
    // Collapsing drops the loaded children rather than hiding them.
    EXPECT_EQ(photos->childCount(), 0);
    photos->setExpanded(true);
    // Expanding again reads the catalogue afresh and picks up the new volume.
    EXPECT_EQ(Children(photos),
              (QStringList{QStringLiteral("Added"), QStringLiteral("Backup [CD 12]"), QStringLiteral("Disk 2")}));
}

TEST_F(CatalogTreeTest, UserSelectionSendsDetailsShowAndHistoryButProgrammaticDoesNot)
{
    Open();
    QTreeWidgetItem* music = Child(Root(), QStringLiteral("Music"));
    // Setting the current item counts as a selection here and is echoed three ways: a details
    // record, a show request to the active list window and a history entry naming Music.
    m_tree->setCurrentItem(music);
    ASSERT_EQ(m_details.events.size(), 1u);
    EXPECT_TRUE(m_details.events[0].hasDetails);
    EXPECT_EQ(m_details.events[0].senderKind, VIEW_KIND_CATALOG_TREE);
    ASSERT_EQ(m_active.events.size(), 1u);
    EXPECT_EQ(m_active.events[0].code, VIEW_EVENT_SHOW_ITEMS);
    ASSERT_EQ(m_history.events.size(), 1u);
    EXPECT_EQ(m_history.events[0].code, VIEW_EVENT_ADD_TO_HISTORY);
    EXPECT_TRUE(m_history.events[0].items.first().endsWith(QStringLiteral("Music")));

    // Code 3 selects the node (loading Photos on the way) without echoing the selection.
    m_details.events.clear();
    m_active.events.clear();
    m_history.events.clear();
    // The path is built by hand with "photos" in lower case, so the tree has to match the folder
    // name in another letter case and load Photos, not yet expanded, to reach Disk 2.
    CCatalogItemIDList target = m_tree->FullIdentifier(Root());
    target.AppendCatalogueFolder(QStringLiteral("photos"), QZ_NO_NUMBER, nullptr, nullptr, false, 0);
    target.AppendVolume(8, QStringLiteral("Disk 2"), std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr, nullptr,
                        false, 0);
    CViewEvent show(VIEW_EVENT_SHOW_ITEMS);
    show.AddItem(&target);
    m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &show);
    // Disk 2 ends up current, but the tree sends nothing back, unlike the selection above.
    ASSERT_NE(m_tree->currentItem(), nullptr);
    EXPECT_EQ(m_tree->currentItem()->text(0), QStringLiteral("Disk 2"));
    EXPECT_EQ(EventCount(), 0u);

    // Parameter 3: shown in the active list window with parameter 4, and the details.
    show.parameter = 3;
    // The same event again, with Disk 2 already current; with parameter 3 the tree still passes it
    // on.
    m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &show);
    ASSERT_EQ(m_active.events.size(), 1u);
    EXPECT_EQ(m_active.events[0].parameter, 4u);
    EXPECT_EQ(m_details.events.size(), 1u);
    // Parameter 3 adds no history entry.
    EXPECT_TRUE(m_history.events.empty());
}

TEST_F(CatalogTreeTest, VolumeAddedIsInsertedAndSelected)
{
    Open();
    QTreeWidgetItem* photos = Child(Root(), QStringLiteral("Photos"));
    photos->setExpanded(true);
    AddVolumeNode(photos, QStringLiteral("Beach"), 0x40000010, 1);
    // Sorted by name and alias: "Beach" before "CD 12 [Backup]".
    EXPECT_EQ(Children(photos), (QStringList{QStringLiteral("Beach"), QStringLiteral("Backup [CD 12]"),
                                             QStringLiteral("Disk 2")}));
    // The new volume becomes the current node and is echoed as a show request and details, but is
    // not added to history.
    ASSERT_NE(m_tree->currentItem(), nullptr);
    EXPECT_EQ(m_tree->currentItem()->text(0), QStringLiteral("Beach"));
    // Parameter 1 gives the new node an arrow though none of its folders is loaded yet.
    EXPECT_EQ(m_tree->currentItem()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    ASSERT_EQ(m_active.events.size(), 1u);
    EXPECT_EQ(m_active.events[0].code, VIEW_EVENT_SHOW_ITEMS);
    ASSERT_EQ(m_details.events.size(), 1u);
    EXPECT_TRUE(m_details.events[0].hasDetails);
    EXPECT_TRUE(m_history.events.empty());
}

// A scan committed under the name of a volume that is there replaces that volume: the tree keeps one node of
// the name (matched as the catalogue matches names: exactly, else in another letter case), which takes the new
// volume and its folders. A catalogue folder of the same name is another node.
TEST_F(CatalogTreeTest, AVolumeOfAnExistingNameReplacesItsNode)
{
    // A new scan of Photos\Disk 2, under the name given, holding one folder.
    const auto rescan = [this](const QString& name, const QString& folder) {
        // The current folder is set on each call, so every rescan puts its volume in Photos
        // whatever folder was current before.
        m_catalogue.SetCurrentFolder(QStringLiteral("\\Photos"));
        // Disk 2 is removed first, so after each rescan Photos holds CD 12 and the one new volume;
        // the tree keeps its old node until told.
        ASSERT_EQ(m_catalogue.DeleteVolume(QStringLiteral("Disk 2")), QZ_S_OK);
        model_test::AddVolume(m_catalogue, name, 1, [&](CArchiveVolume* volume) {
            const CArchiveFolderItem item = model_test::Item(folder, 0x10);
            ASSERT_EQ(volume->CreateFolder(&item), QZ_S_OK);
        });
    };
    // The first scan runs before Open, so the tree starts with a Disk 2 holding the folder Old.
    rescan(QStringLiteral("Disk 2"), QStringLiteral("Old"));
    Open();
    QTreeWidgetItem* photos = Child(Root(), QStringLiteral("Photos"));
    photos->setExpanded(true);
    // Disk 2 is opened so the test can check that the replacing node comes back open, with the new
    // scan's folder.
    Child(photos, QStringLiteral("Disk 2"))->setExpanded(true);
    ASSERT_EQ(Children(Child(photos, QStringLiteral("Disk 2"))), QStringList{QStringLiteral("Old")});

    const struct {
        const char* name;
        const char* folder;
    } scans[] = {{"Disk 2", "New"}, {"disk 2", "Newer"}};
    for (const auto& step : scans) {
        SCOPED_TRACE(step.name);
        rescan(QString::fromLatin1(step.name), QString::fromLatin1(step.folder));
        AddVolumeNode(photos, QString::fromLatin1(step.name), 0x40000010, 1);
        // Still two nodes: the old one is replaced and its text takes the new spelling, "disk 2"
        // in the second step.
        EXPECT_EQ(Children(photos), (QStringList{QStringLiteral("Backup [CD 12]"), QString::fromLatin1(step.name)}));
        QTreeWidgetItem* node = Child(photos, QString::fromLatin1(step.name));
        ASSERT_NE(node, nullptr);
        // The replaced node is selected, stays expanded and lists only the new scan's folder.
        EXPECT_EQ(m_tree->currentItem(), node);
        EXPECT_TRUE(node->isExpanded());
        EXPECT_EQ(Children(node), QStringList{QString::fromLatin1(step.folder)});
    }

    // A volume named as a catalogue folder beside it is a node of its own.
    m_catalogue.SetCurrentFolder(QStringLiteral("\\"));
    model_test::AddVolume(m_catalogue, QStringLiteral("Music"), 1);
    AddVolumeNode(Root(), QStringLiteral("Music"), 0x10, 0);
    // The folder Music stays among the folders and the volume Music joins the volumes after Audio,
    // so the name appears twice.
    EXPECT_EQ(Children(Root()), (QStringList{QStringLiteral("Music"), QStringLiteral("Photos"), QStringLiteral("Audio"),
                                             QStringLiteral("Music")}));
}

TEST_F(CatalogTreeTest, RenamedNodeTakesTheNewElementAndIsSorted)
{
    Open();
    QTreeWidgetItem* photos = Child(Root(), QStringLiteral("Photos"));
    photos->setExpanded(true);
    const CCatalogItemIDList before = m_tree->FullIdentifier(Child(photos, QStringLiteral("Disk 2")));
    // Duplicate with the count minus one keeps the parent path, and the renamed volume is appended
    // as the new last element, named Archive with alias Old.
    CCatalogItemIDList after = before.Duplicate(before.GetCount() - 1);
    after.AppendVolume(8, QStringLiteral("Archive"), QStringLiteral("Old"), std::nullopt, QZ_NO_NUMBER, nullptr,
                       nullptr, false, 0);
    CViewEvent event(VIEW_EVENT_PROPERTIES_CHANGED);
    // AddItem takes a non-const pointer, hence the cast; the old identifier goes first, the new
    // one second.
    event.AddItem(const_cast<CCatalogItemIDList*>(&before));
    event.AddItem(&after);
    m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &event);
    // The node now reads "Old [Archive]" and sorts before "Backup [CD 12]": volumes are ordered by
    // name, and Archive comes before CD 12 even though Old comes after Backup.
    EXPECT_EQ(Children(photos), (QStringList{QStringLiteral("Old [Archive]"), QStringLiteral("Backup [CD 12]")}));
}

TEST_F(CatalogTreeTest, MovedItemsLeave)
{
    Open();
    QTreeWidgetItem* photos = Child(Root(), QStringLiteral("Photos"));
    photos->setExpanded(true);
    CCatalogItemIDList gone = m_tree->FullIdentifier(Child(photos, QStringLiteral("Disk 2")));
    CViewEvent event(VIEW_EVENT_ITEMS_MOVED);
    event.AddItem(&gone);
    // The main frame is the sender; the tree only drops the node.
    event.senderKind = VIEW_KIND_MAIN_FRAME;
    m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &event);
    EXPECT_EQ(Children(photos), (QStringList{QStringLiteral("Backup [CD 12]")}));
    EXPECT_EQ(EventCount(), 0u);  // the list windows hear of it from the sender
}

namespace {
// The command ids of a menu's entries.
QList<int> Commands(const QMenu& menu)
{
    // Separators and actions without data give 0, since toInt on an empty QVariant returns 0.
    QList<int> ids;
    for (const QAction* action : menu.actions())
        ids.append(action->data().toInt());
    return ids;
}
}  // namespace

TEST_F(CatalogTreeTest, ItemMenuFollowsChildrenAndTheScan)
{
    Open();
    QTreeWidgetItem* photos = Child(Root(), QStringLiteral("Photos"));
    QTreeWidgetItem* music = Child(Root(), QStringLiteral("Music"));
    SCommandContext context;
    const CCatalogItemIDList element = CCatalogTreeCtrl::ItemIdentifier(music);
    // Checks first that the data source offers image creation for Music, so a missing entry in the
    // busy case comes from the frame being busy.
    ASSERT_EQ(m_source.GetCommandMask(&context, &element, nullptr), QZ_S_OK);
    ASSERT_TRUE(context.commandBits & QZ_COMMAND_CREATE_IMAGE);

    // Each case: item, busy, the first entry's text, whether create media image is offered.
    const struct {
        QTreeWidgetItem* item;
        bool busy;
        const char* first;
        bool mediaImage;
    } cases[] = {
        {photos, false, "&Expand", true},
        {Root(), false, "&Collapse", true},
        {music, false, "", true},  // a leaf: no expand entry, no separator
        {music, true, "", false},
    };
    // Photos is not yet expanded and is offered Expand; the root is open and offered Collapse;
    // Music has no children and gets neither, nor the separator after them.
    for (const auto& menuCase : cases) {
        SCOPED_TRACE(menuCase.item->text(0).toStdString() + (menuCase.busy ? " busy" : ""));
        // The fake frame's busy flag is read when the menu is built.
        m_frame.busy = menuCase.busy;
        // The caller owns the returned menu; the unique_ptr deletes it each round.
        std::unique_ptr<QMenu> menu(m_tree->CreateItemMenu(menuCase.item));
        ASSERT_FALSE(menu->actions().isEmpty());
        const QAction* first = menu->actions().first();
        // An empty expected text marks the leaf case, where only the absence of an expand entry
        // and of a leading separator is checked.
        if (*menuCase.first) {
            EXPECT_EQ(first->text(), QString::fromLatin1(menuCase.first));
            EXPECT_TRUE(menu->actions().at(1)->isSeparator());
        } else {
            EXPECT_NE(first->data().toInt(), ID_TREE_EXPAND);
            EXPECT_FALSE(first->isSeparator());
        }
        EXPECT_EQ(Commands(*menu).contains(ID_CREATE_MEDIA_IMAGE), menuCase.mediaImage);
        // When busy, refreshing the image is not offered either.
        EXPECT_FALSE(menuCase.busy && Commands(*menu).contains(ID_REFRESH_MEDIA_IMAGE));
    }
    // Cleared so the menu commands below run as when idle.
    m_frame.busy = false;
    m_tree->RunMenuCommand(ID_TREE_EXPAND, photos);
    EXPECT_TRUE(photos->isExpanded());
    m_tree->RunMenuCommand(ID_TREE_COLLAPSE, photos);
    // Collapsing through the menu drops the children, as collapsing by hand does.
    EXPECT_EQ(photos->childCount(), 0);
}

TEST_F(CatalogTreeTest, CommandsActOnTheSelectedItem)
{
    Open();
    QTreeWidgetItem* music = Child(Root(), QStringLiteral("Music"));
    CCommandState state;
    // OnUpdateCommand returns true for a command the tree handles and fills the state; with no
    // current item delete is disabled.
    EXPECT_TRUE(m_tree->OnUpdateCommand(ID_ITEM_DELETE, state));
    EXPECT_FALSE(state.enabled);  // nothing selected
    m_tree->setCurrentItem(music);
    EXPECT_TRUE(m_tree->OnUpdateCommand(ID_CREATE_MEDIA_IMAGE, state));
    EXPECT_TRUE(state.enabled);
    m_frame.busy = true;
    // A busy frame disables image creation even with an item selected.
    EXPECT_TRUE(m_tree->OnUpdateCommand(ID_CREATE_MEDIA_IMAGE, state));
    EXPECT_FALSE(state.enabled);
    // A command the tree does not handle returns false.
    EXPECT_FALSE(m_tree->OnUpdateCommand(ID_FILE_NEW, state));

    // The busy flag is still set here; delete, rename, cut and paste still reach the fake frame,
    // which records them.
    m_tree->OnCommand(ID_ITEM_DELETE);
    ASSERT_EQ(m_frame.deleted.size(), 1u);
    EXPECT_TRUE(PathOf(m_frame.deleted.front()).endsWith(QStringLiteral("Music")));
    m_tree->OnCommand(ID_ITEM_RENAME);
    EXPECT_EQ(m_frame.renamed.size(), 1);

    // Cut puts the full identifier on the clipboard, marked as cut; paste below Audio moves it.
    m_tree->OnCommand(ID_EDIT_CUT);
    // Paste takes its target from the item current at that moment, Audio, not the one that was
    // cut.
    m_tree->setCurrentItem(Child(Root(), QStringLiteral("Audio")));
    m_tree->OnCommand(ID_EDIT_PASTE);
    ASSERT_EQ(m_frame.pastes.size(), 1u);
    EXPECT_TRUE(m_frame.pastes[0].target.endsWith(QStringLiteral("Audio")));
    EXPECT_EQ(m_frame.pastes[0].count, 1);
    // The cut mark turns the paste into a move.
    EXPECT_EQ(m_frame.pastes[0].effect, QZ_DROP_MOVE);
}

TEST_F(CatalogTreeTest, PasteNeedsTheCatalogueFormat)
{
    Open();
    m_tree->setCurrentItem(Child(Root(), QStringLiteral("Music")));
    QApplication::clipboard()->setText(QStringLiteral("plain words"));
    // Text without the catalogue's format is ignored and no paste reaches the frame.
    m_tree->OnCommand(ID_EDIT_PASTE);
    EXPECT_TRUE(m_frame.pastes.empty());

    SClipboardHeader header;
    header.origin = VIEW_KIND_LIST_WINDOW;
    QApplication::clipboard()->setMimeData(
        m_source.MakeMimeData({m_tree->FullIdentifier(Child(Root(), QStringLiteral("Audio")))}, header));
    m_tree->OnCommand(ID_EDIT_PASTE);
    ASSERT_EQ(m_frame.pastes.size(), 1u);
    // With only the origin set in the header, the paste is a copy rather than a move.
    EXPECT_EQ(m_frame.pastes[0].effect, QZ_DROP_COPY);
}

TEST_F(CatalogTreeTest, FolderCreatedAndItemsAddedBringNewNodes)
{
    Open();
    QTreeWidgetItem* music = Child(Root(), QStringLiteral("Music"));
    QTreeWidgetItem* photos = Child(Root(), QStringLiteral("Photos"));
    photos->setExpanded(true);

    // Code 2: the new folder is inserted without selecting it; the parent is shown and detailed.
    QDir().mkpath(m_root + QStringLiteral("/Music/Live"));
    CCatalogItemIDList created = m_tree->FullIdentifier(music);
    created.AppendCatalogueFolder(QStringLiteral("Live"), QZ_NO_NUMBER, nullptr, nullptr, false, 0);
    CViewEvent folder(VIEW_EVENT_FOLDER_CREATED);
    folder.AddItem(&created);
    m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &folder);
    // Music had no loaded children; the new folder becomes its only child.
    EXPECT_EQ(Children(music), QStringList{QStringLiteral("Live")});
    // Nothing becomes current, yet the parent Music is shown in the active list window alone, with
    // m_other hearing nothing, and its details are sent.
    EXPECT_EQ(m_tree->currentItem(), nullptr);
    ASSERT_EQ(m_active.events.size(), 1u);
    EXPECT_TRUE(m_active.events[0].items.first().endsWith(QStringLiteral("Music")));
    EXPECT_TRUE(m_other.events.empty());
    EXPECT_EQ(m_details.events.size(), 1u);

    // Code 5 on an expanded node: only the new volume is added; the node is selected without echo.
    m_catalogue.SetCurrentFolder(QStringLiteral("\\Photos"));
    model_test::AddVolume(m_catalogue, QStringLiteral("Added"), 1);
    m_active.events.clear();
    m_details.events.clear();
    CCatalogItemIDList target = m_tree->FullIdentifier(photos);
    CViewEvent added(VIEW_EVENT_ITEMS_ADDED);
    added.AddItem(&target);
    m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &added);
    EXPECT_EQ(Children(photos),
              (QStringList{QStringLiteral("Added"), QStringLiteral("Backup [CD 12]"), QStringLiteral("Disk 2")}));
    // Photos, the target, becomes current, but no show or details event leaves the tree.
    EXPECT_EQ(m_tree->currentItem(), photos);
    EXPECT_TRUE(m_active.events.empty());
    EXPECT_TRUE(m_details.events.empty());

    // Removing the selected node moves the selection without sending it.
    CCatalogItemIDList gone = m_tree->FullIdentifier(photos);
    // No sender kind is set here; the node still leaves.
    CViewEvent moved(VIEW_EVENT_ITEMS_MOVED);
    moved.AddItem(&gone);
    m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &moved);
    EXPECT_EQ(Child(Root(), QStringLiteral("Photos")), nullptr);
    EXPECT_TRUE(m_details.events.empty());
}

// A new folder, a paste or a rename in the root resorts its children: the open branches stay open and keep
// their children.
TEST_F(CatalogTreeTest, ChangesInTheRootKeepItsOpenBranchesOpen)
{
    Open();
    QTreeWidgetItem* photos = Child(Root(), QStringLiteral("Photos"));
    photos->setExpanded(true);
    const QStringList inPhotos = Children(photos);
    // The root's identifier is taken once, before any change, and reused as the parent in each.
    const CCatalogItemIDList root = m_tree->FullIdentifier(Root());
    // Appends a catalogue folder element to a copy of the parent identifier.
    const auto folderIn = [](const CCatalogItemIDList& parent, const QString& name) {
        CCatalogItemIDList folder = parent;
        folder.AppendCatalogueFolder(name, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
        return folder;
    };
    const struct {
        const char* change;
        std::function<void()> send;
    } changes[] = {
        {"folder created",
         [&] {
             QDir().mkpath(m_root + QStringLiteral("/New Folder"));
             CCatalogItemIDList created = folderIn(root, QStringLiteral("New Folder"));
             CViewEvent event(VIEW_EVENT_FOLDER_CREATED);
             event.AddItem(&created);
             m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &event);
         }},
        {"items added",
         [&] {
             QDir().mkpath(m_root + QStringLiteral("/Added"));
             CCatalogItemIDList target = root;
             CViewEvent event(VIEW_EVENT_ITEMS_ADDED);
             event.AddItem(&target);
             m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &event);
         }},
        {"renamed",
         [&] {
             CCatalogItemIDList before = m_tree->FullIdentifier(Child(Root(), QStringLiteral("Music")));
             // Only the event names Albums; the directory on disk keeps the name Music, so the
             // node's new name comes from the event.
             CCatalogItemIDList after = folderIn(root, QStringLiteral("Albums"));
             CViewEvent event(VIEW_EVENT_PROPERTIES_CHANGED);
             event.AddItem(&before);
             event.AddItem(&after);
             m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &event);
         }},
    };
    // The changes run in order: the rename needs Music still present, and the final check expects
    // all three results.
    for (const auto& change : changes) {
        change.send();
        // Pointer equality: the Photos node is the same object after each change, not rebuilt.
        ASSERT_EQ(Child(Root(), QStringLiteral("Photos")), photos) << change.change;
        EXPECT_TRUE(photos->isExpanded()) << change.change;
        EXPECT_EQ(Children(photos), inPhotos) << change.change;
    }
    // Music is gone, renamed Albums; the new folders sort in by name ahead of Photos, and the
    // volume Audio stays last.
    EXPECT_EQ(Children(Root()), (QStringList{QStringLiteral("Added"), QStringLiteral("Albums"),
                                             QStringLiteral("New Folder"), QStringLiteral("Photos"),
                                             QStringLiteral("Audio")}));
}

TEST_F(CatalogTreeTest, TheDatabaseCatalogueSaysWhatItIsAndWhatItOffers)
{
    const QString file = m_dir.filePath(QStringLiteral("shared.db"));
    {
        CArchiveCatalog shared;
        ASSERT_EQ(shared.SetConnection(QZ_CONNECTION_DATABASE, QStringLiteral("Provider=SQLite;Data Source=%1").arg(file)),
                  QZ_S_OK);
        model_test::AddDbVolume(shared, QStringLiteral("Bare"));
        // Bare holds no folders; Shared Disk holds one, Docs.
        model_test::AddDbVolume(shared, QStringLiteral("Shared Disk"), {QStringLiteral("Docs")});
    }
    Open(true);
    QTreeWidgetItem* directory = Child(Root(), QStringLiteral("Catalogue Root"));
    QTreeWidgetItem* shared = Child(Root(), QStringLiteral("Catalogue Shared Root"));
    ASSERT_TRUE(directory && shared);
    // Each catalogue node's tooltip names its kind and where it lives.
    EXPECT_EQ(shared->toolTip(0), QStringLiteral("Database catalogue: SQLite file %1").arg(file));
    EXPECT_EQ(directory->toolTip(0), QStringLiteral("Directory catalogue: %1").arg(m_root));

    // A volume that holds folders shows its expand arrow before it is opened, as a directory volume does.
    shared->setExpanded(true);
    QTreeWidgetItem* disk = Child(shared, QStringLiteral("Shared Disk"));
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    // Bare, without folders, gets the policy that hides the arrow while childless.
    EXPECT_EQ(Child(shared, QStringLiteral("Bare"))->childIndicatorPolicy(),
              QTreeWidgetItem::DontShowIndicatorWhenChildless);

    // Nothing in it takes a new name; a directory volume does.
    directory->setExpanded(true);
    // Each pair is an item and whether renaming it is enabled: no for the database volume, yes for
    // the directory volume Audio, found after its catalogue node was expanded.
    for (const auto& [item, rename] : {std::pair{disk, false}, std::pair{Child(directory, QStringLiteral("Audio")), true}}) {
        m_tree->setCurrentItem(item);
        CCommandState state;
        EXPECT_TRUE(m_tree->OnUpdateCommand(ID_ITEM_RENAME, state));
        EXPECT_EQ(state.enabled, rename) << item->text(0).toStdString();
    }
}

// A volume folder of many sub-folders and a catalogue folder of many folders: expanding lists every one once, in
// the order of their names; reading them again (View > Refresh, items added) keeps each once, drops the folders
// that went and brings the new ones in their place.
TEST_F(CatalogTreeTest, FoldersOfManySubFoldersListEachOnceInOrder)
{
    constexpr int kFolders = 800;
    QStringList names;
    m_catalogue.SetCurrentFolder(QStringLiteral("\\"));
    // Wide is added at the catalogue's top with one folder, top, which holds the many folders.
    model_test::AddVolume(m_catalogue, QStringLiteral("Wide"), 1, [&](CArchiveVolume* volume) {
        const CArchiveFolderItem top = model_test::Item(QStringLiteral("top"), 0x10);
        ASSERT_EQ(volume->CreateFolder(&top), QZ_S_OK);
        ASSERT_EQ(volume->OpenFolder(QStringLiteral("top")), QZ_S_OK);
        // Made in an order other than the names' and in both letter cases.
        for (int i = kFolders - 1; i >= 0; --i) {
            const QString name = (i % 2 ? QStringLiteral("Day %1") : QStringLiteral("day %1")).arg(i);
            names.append(name);
            const CArchiveFolderItem folder = model_test::Item(name, 0x10);
            ASSERT_EQ(volume->CreateFolder(&folder), QZ_S_OK);
            if (i % 3)
                continue;
            ASSERT_EQ(volume->OpenFolder(name), QZ_S_OK);
            const CArchiveFolderItem inner = model_test::Item(QStringLiteral("inner"), 0x10);
            ASSERT_EQ(volume->CreateFolder(&inner), QZ_S_OK);
            // ".." returns to top so the next folder is made beside this one.
            ASSERT_EQ(volume->OpenFolder(QStringLiteral("..")), QZ_S_OK);
        }
    });
    // The expected order is the names sorted by CompareNamesForOrder; stable_sort keeps the input
    // order of any names it ranks equal.
    const auto sorted = [](QStringList list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const QString& a, const QString& b) { return CompareNamesForOrder(a, b) < 0; });
        return list;
    };
    Open();
    QTreeWidgetItem* wide = Child(Root(), QStringLiteral("Wide"));
    ASSERT_NE(wide, nullptr);
    wide->setExpanded(true);
    QTreeWidgetItem* top = Child(wide, QStringLiteral("top"));
    ASSERT_NE(top, nullptr);
    top->setExpanded(true);
    EXPECT_EQ(Children(top), sorted(names));
    for (int i = 0; i < top->childCount(); ++i) {
        // The number after the first space; the arrow shows exactly on folders given an inner
        // folder, those whose number divides by 3.
        const int number = top->child(i)->text(0).section(u' ', 1).toInt();
        EXPECT_EQ(top->child(i)->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator, number % 3 == 0)
            << top->child(i)->text(0).toStdString();
    }
    m_tree->setCurrentItem(top);
    // Reading top again must not double any node.
    m_tree->RefreshSelected();
    EXPECT_EQ(Children(top), sorted(names));

    // A catalogue folder of many folders, some of which go and come outside the program.
    QStringList folders;
    // The Shelf folders are made on disk after Open and before Music is first expanded, so the
    // first expansion reads them.
    for (int i = 0; i < 400; ++i) {
        folders.append(QStringLiteral("Shelf %1").arg(i));
        QDir().mkpath(m_root + QStringLiteral("/Music/") + folders.last());
    }
    QTreeWidgetItem* music = Child(Root(), QStringLiteral("Music"));
    music->setExpanded(true);
    EXPECT_EQ(Children(music), sorted(folders));
    for (const QString& gone : {QStringLiteral("Shelf 7"), QStringLiteral("Shelf 300")}) {
        QDir(m_root + QStringLiteral("/Music/") + gone).removeRecursively();
        folders.removeOne(gone);
    }
    // "A shelf" sorts ahead of every Shelf, so new folders land at both ends and in the middle.
    for (const QString& added : {QStringLiteral("Shelf 1000"), QStringLiteral("A shelf")}) {
        QDir().mkpath(m_root + QStringLiteral("/Music/") + added);
        folders.append(added);
    }
    // RefreshSelected acts on the current item, so Music is made current first.
    m_tree->setCurrentItem(music);
    m_tree->RefreshSelected();
    EXPECT_EQ(Children(music), sorted(folders));

    QDir().mkpath(m_root + QStringLiteral("/Music/Shelf 2000"));
    folders.append(QStringLiteral("Shelf 2000"));
    // An items-added event on the expanded Music reads it again and brings in Shelf 2000 in its
    // place.
    CCatalogItemIDList target = m_tree->FullIdentifier(music);
    CViewEvent added(VIEW_EVENT_ITEMS_ADDED);
    added.AddItem(&target);
    m_bus.Broadcast(VIEW_KIND_CATALOG_TREE, &added);
    EXPECT_EQ(Children(music), sorted(folders));
}
