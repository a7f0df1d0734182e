/*
 * Exercises CMultiView, the catalogue list view, through a fixture that owns a data source, an
 * event bus and a recording frame, and drives the view with emitted activations, commands, header
 * clicks, synthetic drag events and bus events. Show builds, sizes and shows a view on a node and
 * checks that SetContent succeeds. The static helpers read row names and header captions back from
 * the list control's model, so assertions compare plain string lists. BusSpy objects on the shared
 * bus catch what the view sends to the tree, information pane and history, and RecordingFrame
 * collects pastes, deletes and property requests, so each test checks outward effects. Content
 * must be set before any navigation, and a selection must exist before the commands that act on
 * it.
 */
#include "ViewsTestSupport.h"

#include "app/AppOptions.h"
#include "views/MultiView.h"
#include "views/MultiViewListCtrl.h"
#include "app/commands.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QTableView>
#include <QTest>

using namespace views_test;

namespace {

// Every test gets a fresh source from SetUp, while m_bus and m_frame are shared by all views a
// test makes, so a spy on m_bus hears each of them.
class MultiViewTest : public ViewsFixture {
protected:
    // The navigation test makes its own source with both flags set and sees two entries at the
    // root; the other tests use this one.
    void SetUp() override { m_source = Make(true, false); }

    // Returned by unique_ptr so a test can destroy the view early with reset(), which is when its
    // last column widths are written to the source. It is sized and shown first so header sections
    // and visual rects have real geometry for clicks and drops.
    std::unique_ptr<CMultiView> Show(const CCatalogItemIDList& node)
    {
        auto view = std::make_unique<CMultiView>(&m_bus, &m_frame, nullptr);
        view->resize(800, 500);
        view->show();
        // EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that
        // returns a value; a failed SetContent is reported and the view is still returned.
        EXPECT_EQ(view->SetContent(QZ_CONTENT_CATALOGUE, &node, m_source.get()), QZ_S_OK);
        return view;
    }

    // The model is fetched through the list control on each call, so helpers see rows as they are
    // after any resort or relisting.
    static CCatalogListModel& Model(const CMultiView& view) { return *view.ListCtrl()->Model(); }

    // Row names in model order, each full identifier reduced by LastName to its final element, so
    // a resort shows up as a reordered list.
    static QStringList Names(const CMultiView& view)
    {
        QStringList names;
        for (int row = 0; row < Model(view).rowCount(); ++row)
            names << LastName(Model(view).Row(row).identifier);
        return names;
    }

    // Captions come from the model's headerData rather than the header widget, so the first
    // caption switching between Name and Type is checked at the model.
    static QStringList Captions(const CMultiView& view)
    {
        QStringList captions;
        for (int column = 0; column < Model(view).columnCount(); ++column)
            captions << Model(view).headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        return captions;
    }

    // Names are matched exactly; the result is -1 when no row has the name.
    static int RowOf(const CMultiView& view, const QString& name) { return int(Names(view).indexOf(name)); }

    // Replaces the selection: it is cleared first, then each named row is added with the Rows flag
    // so that SelectedRows reports one entry per row. Each select may emit its own change; the
    // selection test expects one report after processEvents.
    static void Select(CMultiView& view, const QStringList& names)
    {
        QItemSelectionModel* selection = view.ListCtrl()->Selection();
        selection->clearSelection();
        for (const QString& name : names)
            selection->select(Model(view).index(RowOf(view, name), 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Clicks the middle of the column's section: sectionViewportPosition already allows for
    // horizontal scrolling, and half the header height lands inside it. A section at 0 that is 200
    // wide is clicked at x 100.
    static void ClickHeader(CMultiView& view, int column)
    {
        QHeaderView* header = view.ListCtrl()->Table()->horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }

    // True only when the view handles the id and also marks it enabled; an id the view does not
    // handle counts as disabled, whatever state holds.
    static bool Enabled(CMultiView& view, int id)
    {
        CCommandState state;
        return view.OnUpdateCommand(id, state) && state.enabled;
    }

    // A drag of the items entering and dropped on the row's item (-1 the empty area) of the view of the mode.
    bool Drop(CMultiView& view, const CCatalogItemList& items, int row, Qt::KeyboardModifiers keys)
    {
        // The table in Details and the icon list otherwise, so one helper drives drops in every
        // mode.
        QAbstractItemView* table = view.ListCtrl()->CurrentView();
        // Row -1 aims 5 pixels in from the viewport's bottom-left, below the rows of these short
        // listings.
        const QPoint at = row >= 0 ? table->visualRect(Model(view).index(row, 0)).center()
                                   : QPoint(5, table->viewport()->height() - 5);
        // The mime data comes from the source itself, so the view decodes the format a real drag
        // would carry; the unique_ptr keeps it alive across both events.
        std::unique_ptr<QMimeData> data(m_source->MakeMimeData(items, {}));
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, keys);
        QCoreApplication::sendEvent(table->viewport(), &enter);
        // A refused enter ends the drag as Qt would: no drop event follows, and nothing reaches
        // the frame.
        if (!enter.isAccepted())
            return false;
        // Both events offer copy and move; the view picks the effect from the modifiers, a move
        // with none and a copy with Control.
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, keys);
        QCoreApplication::sendEvent(table->viewport(), &drop);
        return drop.isAccepted();
    }

    // Built in SetUp; tests read column settings back from it after the view has written them.
    std::unique_ptr<CCatalogDataSource> m_source;
    // The view announces to the tree, information pane and history through this bus, and BusSpy
    // instances subscribe to it by view kind.
    CViewEventBus m_bus;
    // Records what views hand to the frame; tests set busy and deleteAnswer on it before calling
    // commands.
    RecordingFrame m_frame;
};

}  // namespace

// Walks from the root through a catalogue, a folder and a volume into a directory and back,
// checking titles, columns and tree announcements at each step.
TEST_F(MultiViewTest, NavigatesIntoCataloguesFoldersAndVolumes)
{
    auto both = Make(true, true);
    CMultiView view(&m_bus, &m_frame, nullptr);
    BusSpy tree(m_bus, VIEW_KIND_CATALOG_TREE);
    // Before any SetContent the view shows its empty title.
    EXPECT_EQ(view.windowTitle(), QStringLiteral("No Data"));
    const CCatalogItemIDList root = InDirectory(false, {});
    ASSERT_EQ(view.SetContent(QZ_CONTENT_CATALOGUE, &root, both.get()), QZ_S_OK);
    EXPECT_EQ(Names(view), (QStringList{QStringLiteral("Catalogue Root"), QStringLiteral("Catalogue Shared Root")}));
    // Activation is emitted directly on the list control's signal with a row number, without mouse
    // events.
    emit view.ListCtrl()->itemActivated(RowOf(view, QStringLiteral("Catalogue Root")));
    EXPECT_EQ(view.ListCtrl()->ViewMode(), QZ_VIEW_DETAILS);
    EXPECT_EQ(Captions(view), (QStringList{QStringLiteral("Name"), QStringLiteral("Alias"), QStringLiteral("Index"),
                                           QStringLiteral("Date Modified")}));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("\\Root\\Catalogue Root"));
    // One event after both SetContent and the first activation, so listing the root announced
    // nothing.
    ASSERT_EQ(tree.events.size(), 1u);
    EXPECT_EQ(tree.events[0].items, CCatalogItemList{InDirectory(true, {})});

    emit view.ListCtrl()->itemActivated(RowOf(view, QStringLiteral("Photos")));
    emit view.ListCtrl()->itemActivated(RowOf(view, QStringLiteral("Disk 1")));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("\\Root\\Catalogue Root\\Photos\\Disk 1 #12"));
    emit view.ListCtrl()->itemActivated(RowOf(view, QStringLiteral("a.txt")));  // a file: nothing happens
    EXPECT_EQ(view.windowTitle(), QStringLiteral("\\Root\\Catalogue Root\\Photos\\Disk 1 #12"));
    emit view.ListCtrl()->itemActivated(RowOf(view, QStringLiteral("DCIM")));
    EXPECT_EQ(Names(view), (QStringList{QStringLiteral("Sub"), QStringLiteral("img.jpg")}));

    // ASSERT because the OnCommand below would test nothing if going up were disabled.
    ASSERT_TRUE(Enabled(view, ID_GO_UP));
    view.OnCommand(ID_GO_UP);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("\\Root\\Catalogue Root\\Photos\\Disk 1 #12"));
    // ID_GO_ROOT skips every level in one step, after which there is no parent left to go up to.
    view.OnCommand(ID_GO_ROOT);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("\\Root"));
    EXPECT_FALSE(Enabled(view, ID_GO_UP));
    // Four folder activations plus the up and root commands give six; activating the file added
    // none.
    EXPECT_EQ(tree.events.size(), 6u);
}

// Name ascending, descending, then Type ascending with the header reading "Type", then Type descending.
TEST_F(MultiViewTest, HeaderClicksCycleThroughNameAndType)
{
    // Disk1's first listing is in name order with DCIM first; byName keeps it for the arrange
    // check at the end.
    auto view = Show(Disk1());
    const QStringList byName = Names(*view);
    ASSERT_EQ(byName.first(), QStringLiteral("DCIM"));
    QHeaderView* header = view->ListCtrl()->Table()->horizontalHeader();
    // A row is selected before sorting so the test can see the selection follow its item rather
    // than stay at its row index.
    Select(*view, {QStringLiteral("b.txt")});

    // A click on the column already sorted by name reverses it.
    ClickHeader(*view, 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Names(*view).first(), QStringLiteral("song.cda"));
    ASSERT_EQ(view->ListCtrl()->SelectedRows().size(), 1);  // the selection follows its row
    EXPECT_EQ(view->ListCtrl()->SelectedRows().first(), RowOf(*view, QStringLiteral("b.txt")));
    // The next click does not return to ascending name but sorts by type, renaming the first
    // column.
    ClickHeader(*view, 0);
    EXPECT_EQ(Captions(*view).first(), QStringLiteral("Type"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    const QStringList byType = Names(*view);
    // The type order must differ from the name order, or the arrange checks below could not tell
    // the two apart.
    EXPECT_NE(byType, byName);
    ClickHeader(*view, 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Captions(*view).first(), QStringLiteral("Type"));

    // Another column: the first header gets its name back; the order follows the new column.
    ClickHeader(*view, 2);
    EXPECT_EQ(Captions(*view).first(), QStringLiteral("Name"));
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    uint32_t column = 0;
    uint32_t direction = 0;
    // GetSort reports the column by id, not by position, so the id of the column at position 2 is
    // compared.
    view->CurrentColumnSet()->GetSort(&column, &direction);
    EXPECT_EQ(column, uint32_t(view->CurrentColumnSet()->GetColumnAt(2)->id));

    // Arranging by type shows "Type" on the first header, by name gives it back.
    view->OnCommand(ID_ARRANGE_BY_TYPE);
    EXPECT_EQ(Captions(*view).first(), QStringLiteral("Type"));
    // Arranging gives exactly the orders the header clicks produced, so both paths sort the same
    // way.
    EXPECT_EQ(Names(*view), byType);
    view->OnCommand(ID_ARRANGE_BY_NAME);
    EXPECT_EQ(Captions(*view).first(), QStringLiteral("Name"));
    EXPECT_EQ(Names(*view), byName);
}

// Each mode command must check its own menu item, pick the table or the icon list, set the list's
// mode and icon size, and store the mode number in the current column set.
TEST_F(MultiViewTest, ViewModesAndThumbnails)
{
    auto view = Show(Disk1());
    CMultiViewListCtrl& list = *view->ListCtrl();
    Select(*view, {QStringLiteral("photo.jpg")});
    // mode is what GetListMode must return after the command; table tells whether the Details
    // table is the current widget.
    const struct {
        int command;
        uint32_t mode;
        bool table;
        QListView::ViewMode listMode;
        int iconSize;
    } modes[] = {
        {ID_VIEW_LARGE_ICONS, 1, false, QListView::IconMode, 32},
        {ID_VIEW_SMALL_ICONS, 3, false, QListView::ListMode, 16},
        {ID_VIEW_LIST, 4, false, QListView::ListMode, 16},
        {ID_VIEW_THUMBNAILS, 5, false, QListView::IconMode, 96},
        {ID_VIEW_DETAILS, 2, true, QListView::ListMode, 16},
    };
    for (const auto& mode : modes) {
        view->OnCommand(mode.command);
        CCommandState state;
        // The checked state is read back from OnUpdateCommand, so it is the view's answer that is
        // tested.
        view->OnUpdateCommand(mode.command, state);
        EXPECT_TRUE(state.checked) << mode.command;
        EXPECT_EQ(list.currentWidget() == list.Table(), mode.table) << mode.command;
        // Icon mode and size belong to the list widget only; the table is not checked for them.
        if (!mode.table) {
            EXPECT_EQ(list.Icons()->viewMode(), mode.listMode) << mode.command;
            EXPECT_EQ(list.Icons()->iconSize(), QSize(mode.iconSize, mode.iconSize)) << mode.command;
        }
        // The pictures of the mode: 96-pixel thumbnails, else icons.
        const QVariant picture = Model(*view).index(RowOf(*view, QStringLiteral("photo.jpg")), 0)
                                     .data(Qt::DecorationRole);
        // Only Thumbnails puts a QPixmap in the decoration role; every other mode gives another
        // type.
        EXPECT_EQ(picture.typeId() == QMetaType::QPixmap, mode.command == ID_VIEW_THUMBNAILS) << mode.command;
        if (mode.command == ID_VIEW_THUMBNAILS)
            EXPECT_EQ(picture.value<QPixmap>().size(), QSize(96, 96));
        EXPECT_EQ(view->CurrentColumnSet()->GetListMode(), mode.mode);
    }
    // Numbers outside 1 to 5 are refused with -1, checked at both ends.
    EXPECT_EQ(view->SetViewMode(0), -1);
    EXPECT_EQ(view->SetViewMode(6), -1);
}

// Widths go into the source's column settings when the view leaves a level and when it is
// destroyed.
TEST_F(MultiViewTest, ColumnWidthsAreKeptAcrossLevelsAndAtTheEnd)
{
    auto view = Show(Disk1());
    view->ListCtrl()->Table()->setColumnWidth(0, 251);
    view->OnCommand(ID_GO_UP);  // level 3 to level 2
    CColumnSettings stored;
    CColumnSet* set = nullptr;
    m_source->GetColumnSettings(&stored, true);
    // Find returns 0 when a set for the level exists; level 3 is Disk1's, the one just left.
    ASSERT_EQ(stored.Find(3, &set), 0);
    EXPECT_EQ(set->GetColumnAt(0)->width, 251);

    view->ListCtrl()->Table()->setColumnWidth(1, 123);
    // Destroying the view stores the level-2 width; no command is sent first.
    view.reset();
    CColumnSettings atEnd;
    m_source->GetColumnSettings(&atEnd, true);
    ASSERT_EQ(atEnd.Find(2, &set), 0);
    EXPECT_EQ(set->GetColumnAt(1)->width, 123);
}

// One change of a two-row selection is reported once, with both items; one row also goes to the history.
TEST_F(MultiViewTest, SelectionChangesAreReportedOnce)
{
    auto view = Show(Disk1());
    BusSpy information(m_bus, VIEW_KIND_INFORMATION_PANE);
    BusSpy history(m_bus, VIEW_KIND_ITEM_HISTORY);
    Select(*view, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    // processEvents lets deferred notifications run, so a single combined report has been sent
    // before the count.
    QCoreApplication::processEvents();
    // One event for two rows, despite two separate select calls.
    ASSERT_EQ(information.events.size(), 1u);
    EXPECT_EQ(information.events[0].items.size(), 2u);
    ASSERT_TRUE(information.events[0].details);
    // The details carry the total size of both selected items.
    EXPECT_EQ(information.events[0].details->size, 1999u + 10u);
    // A selection of several rows is not written to the history.
    EXPECT_TRUE(history.events.empty());

    Select(*view, {QStringLiteral("c.txt")});
    QCoreApplication::processEvents();
    EXPECT_EQ(information.events.size(), 2u);
    ASSERT_EQ(history.events.size(), 1u);
    const CCatalogItemIDList c = Model(*view).Row(RowOf(*view, QStringLiteral("c.txt"))).identifier;
    // The history event holds the node followed by the row's own identifier as separate items.
    EXPECT_EQ(history.events[0].items, (CCatalogItemList{Disk1(), c}));
}

TEST_F(MultiViewTest, EventsShowSelectUpdateAndClear)
{
    // The view starts on the Photos folder, one level above the volume.
    auto view = Show(InDirectory(false, {QStringLiteral("Photos")}));
    BusSpy information(m_bus, VIEW_KIND_INFORMATION_PANE);

    // Code 3: show the volume and select a file in it; that selection is reported.
    CCatalogItemIDList disk = Joined(view->CurrentNode(), Model(*view).Row(0).identifier);  // Disk 1 with its index
    // readme is given as a bare file element and is found among the volume's rows once the volume
    // is shown.
    CCatalogItemIDList readme = FileElement(QStringLiteral("readme"));
    CViewEvent show(VIEW_EVENT_SHOW_ITEMS);
    show.dataSource = m_source.get();
    show.AddItem(&disk);
    show.AddItem(&readme);
    m_bus.SendTo(view.get(), &show);
    // The shown volume and its selection are read only after the event loop has run.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->windowTitle(), QStringLiteral("\\Root\\Photos\\Disk 1 #12"));
    EXPECT_EQ(view->ListCtrl()->SelectedRows(), QList<int>{RowOf(*view, QStringLiteral("readme"))});
    // A selection made by the event is reported like one made by the user.
    EXPECT_EQ(information.events.size(), 1u);

    // Code 6 for a row: that row changes and nothing is listed again.
    const size_t listings = m_icons.clears.size();
    CCatalogItemIDList old = Joined(Disk1(), Model(*view).Row(RowOf(*view, QStringLiteral("c.txt"))).identifier);
    CCatalogItemIDList changed = Disk1();
    changed.AppendVolumeFile(QStringLiteral("c.txt"), QStringLiteral("renamed alias"), QZ_NO_NUMBER, QZ_NO_NUMBER,
                             nullptr, nullptr, 20, true, 0x20, QZ_NO_ICON, QZ_NO_ICON);
    CViewEvent properties(VIEW_EVENT_PROPERTIES_CHANGED);
    properties.AddItem(&old);
    properties.AddItem(&changed);
    EXPECT_EQ(view->OnViewEvent(&properties), 0);
    // The row's second text now holds the new alias.
    EXPECT_EQ(Model(*view).Row(RowOf(*view, QStringLiteral("c.txt"))).texts.at(1), QStringLiteral("renamed alias"));
    EXPECT_EQ(m_icons.clears.size(), listings);
    // Rows are matched exactly: a change of "README" leaves "readme" alone.
    CCatalogItemIDList upper = Joined(Disk1(), FileElement(QStringLiteral("README")));
    CCatalogItemIDList upperChanged = Disk1();
    upperChanged.AppendVolumeFile(QStringLiteral("README"), QStringLiteral("other"), QZ_NO_NUMBER, QZ_NO_NUMBER,
                                  nullptr, nullptr, 30, true, 0x20, QZ_NO_ICON, QZ_NO_ICON);
    CViewEvent otherCase(VIEW_EVENT_PROPERTIES_CHANGED);
    otherCase.AddItem(&upper);
    otherCase.AddItem(&upperChanged);
    view->OnViewEvent(&otherCase);
    // readme's second text stays empty, so the change to README did not touch it.
    EXPECT_EQ(Model(*view).Row(RowOf(*view, QStringLiteral("readme"))).texts.at(1), QString());

    // Code 5 on the node lists it again; codes 4, 1 and 2 on a child too, but not on a deeper item.
    const CCatalogItemIDList node = view->CurrentNode();
    CCatalogItemIDList added = node;
    CViewEvent itemsAdded(VIEW_EVENT_ITEMS_ADDED);
    itemsAdded.AddItem(&added);
    view->OnViewEvent(&itemsAdded);
    // Items added to the node itself list it again, adding one to the count.
    EXPECT_EQ(m_icons.clears.size(), listings + 1);
    CCatalogItemIDList child = Joined(node, FileElement(QStringLiteral("a.txt")));
    CCatalogItemIDList deeper = Joined(child, FileElement(QStringLiteral("b.txt")));
    size_t expected = listings + 1;
    // For each code the child relists once; an item two levels below the node changes nothing.
    for (uint16_t code : {VIEW_EVENT_ITEMS_MOVED, VIEW_EVENT_VOLUME_ADDED, VIEW_EVENT_FOLDER_CREATED}) {
        CViewEvent changed(code);
        changed.AddItem(&child);
        view->OnViewEvent(&changed);
        EXPECT_EQ(m_icons.clears.size(), ++expected) << code;
        CViewEvent below(code);
        below.AddItem(&deeper);
        view->OnViewEvent(&below);
        EXPECT_EQ(m_icons.clears.size(), expected) << code;
    }
    // Code 6 for an ancestor: only its element changes in the node.
    CCatalogItemIDList photos = InDirectory(false, {QStringLiteral("Photos")});
    CCatalogItemIDList pictures = InDirectory(false, {QStringLiteral("Pictures")});
    CViewEvent renamed(VIEW_EVENT_PROPERTIES_CHANGED);
    renamed.AddItem(&photos);
    renamed.AddItem(&pictures);
    view->OnViewEvent(&renamed);
    // Only the renamed element changes in the title; the volume under it stays.
    EXPECT_EQ(view->windowTitle(), QStringLiteral("\\Root\\Pictures\\Disk 1 #12"));

    // Code 4 on the node or an ancestor: the nearest parent that is left shows instead.
    CCatalogItemIDList ancestor = view->CurrentNode().Duplicate(2);
    CViewEvent ancestorMoved(VIEW_EVENT_ITEMS_MOVED);
    ancestorMoved.AddItem(&ancestor);
    view->OnViewEvent(&ancestorMoved);
    // The view keeps catalogue content and lands at the root, whose listing includes Music.
    EXPECT_EQ(view->ContentType(), QZ_CONTENT_CATALOGUE);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("\\Root"));
    EXPECT_TRUE(Names(*view).contains(QStringLiteral("Music")));
}

// Menu contents and command states depend on m_frame.busy and on the selection.
TEST_F(MultiViewTest, ContextMenuWhileBusyAndItemCommands)
{
    auto view = Show(InDirectory(false, {}));
    QStringList idle = MenuTexts(*view->BuildContextMenu(false));
    EXPECT_EQ(idle.mid(0, 5), (QStringList{QStringLiteral("Large Icons"), QStringLiteral("Small Icons"),
                                           QStringLiteral("List"), QStringLiteral("Details"),
                                           QStringLiteral("Thumbnails")}));
    EXPECT_TRUE(idle.contains(QStringLiteral("&Create Media Image")));
    EXPECT_TRUE(Enabled(*view, ID_CREATE_MEDIA_IMAGE));
    // While the frame is busy, Create Media Image leaves the menu and its command is disabled.
    m_frame.busy = true;
    EXPECT_FALSE(MenuTexts(*view->BuildContextMenu(false)).contains(QStringLiteral("&Create Media Image")));
    EXPECT_FALSE(Enabled(*view, ID_CREATE_MEDIA_IMAGE));

    Select(*view, {QStringLiteral("Music"), QStringLiteral("Photos")});
    // BuildContextMenu(true) with items selected puts the item commands first, starting with Cut.
    EXPECT_EQ(MenuTexts(*view->BuildContextMenu(true)).first(), QStringLiteral("&Cut"));
    // Rename is disabled with two items selected.
    EXPECT_FALSE(Enabled(*view, ID_ITEM_RENAME));
    view->OnCommand(ID_ITEM_PROPERTIES);
    // After one Properties command on two items, the frame's counter reads 2.
    EXPECT_EQ(m_frame.properties, 2);

    // Copy puts both as lines; paste hands them to the frame with the selected folder as target.
    view->OnCommand(ID_EDIT_COPY);
    // Copy writes each item's full path on its own line, in selection order.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\\Root\\Music\n\\Root\\Photos"));
    Select(*view, {QStringLiteral("Audio")});
    ASSERT_TRUE(Enabled(*view, ID_EDIT_PASTE));
    // The paste target is the selected folder, not the current node.
    view->OnCommand(ID_EDIT_PASTE);
    ASSERT_EQ(m_frame.pastes.size(), 1u);
    EXPECT_EQ(m_frame.pastes[0].items.size(), 2u);
    EXPECT_EQ(m_frame.pastes[0].effect, QZ_DROP_COPY);
    EXPECT_EQ(LastName(m_frame.pastes[0].target), QStringLiteral("Audio"));
    // After Cut, the same paste becomes a move.
    view->OnCommand(ID_EDIT_CUT);
    view->OnCommand(ID_EDIT_PASTE);
    EXPECT_EQ(m_frame.pastes.back().effect, QZ_DROP_MOVE);
}

// Delete hands the selection to the frame; the rows leave with the frame's notice of a delete that succeeded.
TEST_F(MultiViewTest, DeleteHandsTheSelectionToTheFrame)
{
    auto view = Show(InDirectory(false, {}));
    const int rows = Model(*view).rowCount();
    Select(*view, {QStringLiteral("Music"), QStringLiteral("Audio")});
    // With the frame answering false, the row count must not change.
    m_frame.deleteAnswer = false;
    view->OnCommand(ID_ITEM_DELETE);
    EXPECT_EQ(Model(*view).rowCount(), rows);
    ASSERT_EQ(m_frame.deleted.size(), 1u);
    QStringList deleted;
    for (const CCatalogItemIDList& item : m_frame.deleted[0]) {
        // Each item handed to the frame has two elements, the root and its folder.
        EXPECT_EQ(item.GetCount(), 2);
        deleted << LastName(item);
    }
    // The deleted list keeps the order of the Select call.
    EXPECT_EQ(deleted, (QStringList{QStringLiteral("Music"), QStringLiteral("Audio")}));
}

TEST_F(MultiViewTest, DropsOfFoldersAndRefusedFiles)
{
    auto view = Show(InDirectory(false, {}));
    const CCatalogItemIDList music = InDirectory(false, {QStringLiteral("Music")});
    const int photos = RowOf(*view, QStringLiteral("Photos"));
    // No modifier moves and Control copies; both reach the frame as pastes.
    EXPECT_TRUE(Drop(*view, {music}, photos, Qt::NoModifier));
    EXPECT_TRUE(Drop(*view, {music}, photos, Qt::ControlModifier));
    ASSERT_EQ(m_frame.pastes.size(), 2u);
    EXPECT_EQ(m_frame.pastes[0].effect, QZ_DROP_MOVE);
    EXPECT_EQ(m_frame.pastes[1].effect, QZ_DROP_COPY);
    // The target is Photos' full two-element path.
    EXPECT_EQ(m_frame.pastes[0].target.GetCount(), 2);
    EXPECT_EQ(LastName(m_frame.pastes[0].target), QStringLiteral("Photos"));
    // The pasted item is compared with a copy rebuilt from the dragged identifier's serialized
    // form.
    EXPECT_EQ(m_frame.pastes[0].items, CCatalogItemList{CCatalogItemIDList(music.Serialize(1))});
    // Onto its own parent (the empty area of the root) and a file: refused.
    EXPECT_FALSE(Drop(*view, {music}, -1, Qt::NoModifier));
    EXPECT_FALSE(Drop(*view, {Joined(Disk1(), FileElement(QStringLiteral("a.txt")))}, photos, Qt::NoModifier));
    // Refused drops hand nothing to the frame.
    EXPECT_EQ(m_frame.pastes.size(), 2u);

    // A drag starts over its own row, where it cannot be dropped; the view follows it to a folder's row.
    QTableView* table = view->ListCtrl()->Table();
    const auto at = [&](const QString& name) { return table->visualRect(Model(*view).index(RowOf(*view, name), 0)).center(); };
    std::unique_ptr<QMimeData> data(m_source->MakeMimeData({music}, {}));
    // Entering over the dragged item's own row is accepted so the drag goes on, but with
    // IgnoreAction, so nothing would drop there.
    QDragEnterEvent enter(at(QStringLiteral("Music")), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(table->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
    // The move to Photos must be accepted; each move is judged anew rather than keeping the
    // enter's answer.
    QDragMoveEvent move(at(QStringLiteral("Photos")), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(table->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at(QStringLiteral("Photos"))), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(table->viewport(), &drop);
    ASSERT_EQ(m_frame.pastes.size(), 3u);
    EXPECT_EQ(LastName(m_frame.pastes[2].target), QStringLiteral("Photos"));

    // The icon modes keep their grid and drag and take drops as Details does.
    for (uint32_t mode : {QZ_VIEW_LARGE_ICONS, QZ_VIEW_SMALL_ICONS, QZ_VIEW_LIST, QZ_VIEW_THUMBNAILS}) {
        view->SetViewMode(mode);
        QListView* icons = view->ListCtrl()->Icons();
        // Static movement keeps the items on their grid, while dragging and drops must stay on in
        // every icon mode.
        EXPECT_EQ(icons->movement(), QListView::Static) << mode;
        EXPECT_TRUE(icons->dragEnabled()) << mode;
        EXPECT_TRUE(icons->viewport()->acceptDrops()) << mode;
    }
    view->SetViewMode(QZ_VIEW_LARGE_ICONS);
    // A drop in Large Icons reaches the frame like one in Details.
    EXPECT_TRUE(Drop(*view, {music}, RowOf(*view, QStringLiteral("Photos")), Qt::NoModifier));
    EXPECT_EQ(m_frame.pastes.size(), 4u);
}

// Code 9 applies the list options: grid lines, and whether the highlight covers the whole line.
TEST_F(MultiViewTest, OptionsEventSetsGridAndHighlight)
{
    auto view = Show(Disk1());
    QTableView* table = view->ListCtrl()->Table();
    // By default the table has no grid and a transparent highlight, so a selected row shows no
    // full-line highlight.
    EXPECT_FALSE(table->showGrid());
    EXPECT_EQ(table->palette().color(QPalette::Highlight).alpha(), 0);
    CAppOptions options;
    options.selectWholeLine = true;
    options.showGridLines = true;
    CViewEvent changed(VIEW_EVENT_OPTIONS_CHANGED);
    // The options travel as a pointer in extra; the checks right after BroadcastAll, with no
    // processEvents, show that they are applied during the call.
    changed.extra = reinterpret_cast<uintptr_t>(&options);
    m_bus.BroadcastAll(&changed);
    EXPECT_TRUE(table->showGrid());
    // Whole-line selection brings back the application's highlight colour.
    EXPECT_EQ(table->palette().color(QPalette::Highlight), QApplication::palette().color(QPalette::Highlight));
    view->OnCommand(ID_VIEW_LIST);
    view->OnCommand(ID_VIEW_DETAILS);  // options stay after a mode change
    EXPECT_TRUE(table->showGrid());
}

// Switching MDI children announces each window's node to the tree and keeps the widths of the one left.
TEST_F(MultiViewTest, MdiActivationAnnouncesTheNodeAndKeepsWidths)
{
    QMdiArea area;
    area.resize(900, 600);
    area.show();
    // Each view is owned by its sub-window once added, so it is made with new and never deleted
    // here.
    auto* first = new CMultiView(&m_bus, &m_frame, nullptr);
    auto* second = new CMultiView(&m_bus, &m_frame, nullptr);
    QMdiSubWindow* firstWindow = area.addSubWindow(first);
    QMdiSubWindow* secondWindow = area.addSubWindow(second);
    firstWindow->show();
    secondWindow->show();
    const CCatalogItemIDList disk = Disk1();
    const CCatalogItemIDList root = InDirectory(false, {});
    first->SetContent(QZ_CONTENT_CATALOGUE, &disk, m_source.get());
    second->SetContent(QZ_CONTENT_CATALOGUE, &root, m_source.get());
    // The first window is activated before the spy exists, so its own announcement stays out of
    // the count.
    area.setActiveSubWindow(firstWindow);
    first->ListCtrl()->Table()->setColumnWidth(0, 222);
    BusSpy tree(m_bus, VIEW_KIND_CATALOG_TREE);
    // Switching gives two tree events: first the window left, then the window entered.
    area.setActiveSubWindow(secondWindow);
    ASSERT_EQ(tree.events.size(), 2u);
    EXPECT_EQ(tree.events[0].items, CCatalogItemList{disk});
    EXPECT_EQ(tree.events[0].parameter, 2u);
    EXPECT_EQ(tree.events[1].items, CCatalogItemList{root});
    CColumnSettings stored;
    CColumnSet* set = nullptr;
    m_source->GetColumnSettings(&stored, true);
    // Leaving the first window stored its width under level 3, Disk1's level.
    ASSERT_EQ(stored.Find(3, &set), 0);
    EXPECT_EQ(set->GetColumnAt(0)->width, 222);
}
