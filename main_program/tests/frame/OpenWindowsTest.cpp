/*
 * Checks that the catalogue application's MDI child windows survive a restart. Each test starts
 * the app, arranges windows or seeds stored entries, and stops it so the window state is written
 * to the settings. It then starts the app again and compares. The fixture builds the app from
 * seams, puts a tree listener on its event bus before InitInstance, and tears down the listener
 * before the app. The free helpers read the entries under Status/MDIChildren and pull single
 * numbers out of a placement string, a field string with a Status section.
 */
#include "AppFixture.h"

#include "model/CatalogDataSource.h"
#include "ModelTestSupport.h"
#include "views/CatalogListModel.h"
#include "views/MultiViewListCtrl.h"
#include "frame/FieldString.h"
#include "views/MultiView.h"
#include "app/ViewEventBus.h"
#include "frame/WindowPlacement.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

namespace {

// The catalogue tree's part in reopening: a show with parameter bit 1 goes on to the topmost list window.
class TreePassOn : public CViewEventListener {
public:
    // Registers on construction and unregisters on destruction, so the object must die while the
    // bus still lives; the fixture therefore resets it before every Shutdown.
    explicit TreePassOn(CViewEventBus* bus)
        : m_bus(bus)
    {
        m_bus->Register(this);
    }
    ~TreePassOn() override { m_bus->Unregister(this); }
    uint32_t GetListenerKind() const override { return VIEW_KIND_CATALOG_TREE; }
    int32_t OnViewEvent(CViewEvent* event) override
    {
        // Other events, and show requests without bit 1, are ignored; every path returns 0.
        if (event->code == VIEW_EVENT_SHOW_ITEMS && (event->parameter & 1)) {
            ++passed;
            // Forwards the same event object, so the active view sees its parameter and extra
            // fields unchanged.
            m_bus->SendToActiveView(event);
        }
        return 0;
    }
    // Counts forwarded requests; a restart test expects one per reopened window that has a node,
    // and zero when none has.
    int passed = 0;

private:
    CViewEventBus* m_bus;
};

// Settings scope the tests read stored window state from and write prepared entries into.
QSettings Registry()
{
    return QSettings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0"));
}

// Reads ItemCount and collects each placement string in index order, with two-digit keys: index 0
// reads "00WindowPlacement", index 2 "02WindowPlacement". A missing ItemCount converts to 0 and
// gives an empty list.
QStringList StoredPlacements()
{
    QSettings settings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0"));
    settings.beginGroup(QStringLiteral("Status/MDIChildren"));
    QStringList placements;
    for (int i = 0; i < settings.value(QStringLiteral("ItemCount")).toInt(); ++i) {
        const QString key = QStringLiteral("%1WindowPlacement").arg(i, 2, 10, QLatin1Char('0'));
        placements.append(settings.value(key).toString());
    }
    return placements;
}

// Parses the placement and reads one number from its Status section; -99 is what comes back if
// GetNumber leaves the number untouched, and no expectation here uses it.
int32_t StoredNumber(const QString& placement, const char* key)
{
    CFieldString fields;
    fields.SetText(placement);
    int32_t number = -99;
    fields.GetNumber(QStringLiteral("Status"), QString::fromLatin1(key), &number, CFieldString::kRequired);
    return number;
}

}  // namespace

class OpenWindowsTest : public AppFixture {
protected:
    // The listener goes first because its destructor unregisters from the app's event bus.
    void TearDown() override
    {
        tree.reset();
        if (app)
            Shutdown(app);
    }
    // The tree stand-in listens before the windows are reopened.
    void Start(SAppSeams seams)
    {
        app = std::make_unique<CCatalogApp>(std::move(seams));
        // Made after the app, whose bus it needs, and before InitInstance.
        tree = std::make_unique<TreePassOn>(app->EventBus());
        ASSERT_TRUE(app->InitInstance());
    }
    void Start() { Start(Seams()); }
    // Shutting down writes the window state the tests then read back; the listener is dropped
    // first, as in TearDown.
    void Stop()
    {
        tree.reset();
        Shutdown(app);
    }
    QMdiArea* Area() const { return app->MainFrame()->MdiArea(); }

    std::unique_ptr<CCatalogApp> app;
    std::unique_ptr<TreePassOn> tree;
};

TEST_F(OpenWindowsTest, ThreeWindowsComeBackInTheirOrderAndPlaces)
{
    // Start-up opens one window of its own, so two more make the three checked below.
    Start();
    app->OnFileNew();
    app->OnFileNew();
    // Creation order makes windows[i] the i-th window made, so each index's geometry is known.
    QList<QMdiSubWindow*> windows = Area()->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(windows.size(), 3);
    CCatalogItemIDList root;
    app->DataSource()->GetRootIdentifier(root);
    for (int i = 0; i < 3; ++i) {
        qobject_cast<CMultiView*>(windows[i]->widget())->SetContent(QZ_CONTENT_CATALOGUE, &root, app->DataSource());
        windows[i]->showNormal();
        // Distinct rectangles: lefts 10, 30, 50, tops 15, 25, 35, sizes 300×200, 301×201, 302×202.
        windows[i]->setGeometry(10 + 20 * i, 15 + 10 * i, 300 + i, 200 + i);
    }
    Area()->setActiveSubWindow(windows[2]);
    Area()->setActiveSubWindow(windows[0]);
    Area()->setActiveSubWindow(windows[1]);  // stack from the top: 1, 0, 2
    // Maximises the window that is now active and topmost.
    windows[1]->showMaximized();
    Stop();

    // Entries are written from the top of the stack down: entry 0 is window 1 (left 30), entry 1
    // window 0 (left 10), entry 2 window 2 (left 50), as expectedLeft lists.
    const QStringList first = StoredPlacements();
    ASSERT_EQ(first.size(), 3);
    // The active, maximised window's entry starts with these fields in this order and ShowCmd 3.
    EXPECT_TRUE(first[0].startsWith(QStringLiteral("Status:Active=1:Flags=0:ShowCmd=3:MinPositionX=-1")))
        << first[0].toStdString();
    const int32_t expectedLeft[] = {30, 10, 50};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(StoredNumber(first[i], "Active"), i == 0 ? 1 : 0);
        EXPECT_EQ(StoredNumber(first[i], "NormalPositionLeft"), expectedLeft[i]) << i;
    }
    // A window shown normally stores ShowCmd 1.
    EXPECT_EQ(StoredNumber(first[1], "ShowCmd"), 1);
    // The right edge is stored as left plus width: window 2 has left 50 and width 302, so 352, one
    // more than QRect::right() gives.
    EXPECT_EQ(StoredNumber(first[2], "NormalPositionRight"), 50 + 302);
    {
        // Positions the frame does not use come back as they were stored.
        QSettings settings = Registry();
        QString stored = first[1];
        stored.replace(QStringLiteral("MaxPositionX=-1:MaxPositionY=-1"),
                       QStringLiteral("MaxPositionX=5:MaxPositionY=6"));
        settings.setValue(QStringLiteral("Status/MDIChildren/01WindowPlacement"), stored);
    }
    // Snapshot after the edit, compared with what the second shutdown writes.
    const QStringList stored = StoredPlacements();

    Start();
    // Stacking order lists the topmost window last, so windows[2] is the one entry 0 described and
    // windows[0] the one from entry 2.
    windows = Area()->subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(windows.size(), 3);
    EXPECT_EQ(Area()->activeSubWindow(), windows[2]);
    EXPECT_TRUE(windows[2]->isMaximized());
    // The geometry of entry 1 came back on the window second from the top.
    EXPECT_EQ(windows[1]->geometry().left(), 10);
    EXPECT_EQ(windows[0]->geometry().left(), 50);
    EXPECT_EQ(tree->passed, 3);  // each window asked the tree for its node
    // The frame's title names what the active window shows (a tab here).
    const QString shown = windows[2]->widget()->windowTitle();
    EXPECT_NE(shown, QStringLiteral("No Data"));
    EXPECT_EQ(app->MainFrame()->windowTitle(), QStringLiteral("Velkor - %1").arg(shown));
    for (QMdiSubWindow* window : windows) {
        auto* view = qobject_cast<CMultiView*>(window->widget());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->ContentType(), QZ_CONTENT_CATALOGUE);
    }
    Stop();
    // A shutdown with nothing changed writes the same strings, including the max position 5/6 from
    // the edit.
    EXPECT_EQ(StoredPlacements(), stored);
    QSettings settings = Registry();
    // Entry 00 also records the top window's data source and view mode; both are 1 here.
    EXPECT_EQ(settings.value(QStringLiteral("Status/MDIChildren/00DataSource")).toInt(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("Status/MDIChildren/00ViewMode")).toInt(), 1);
}

// Two volumes of one name in a database catalogue: each window comes back on the volume it showed.
TEST_F(OpenWindowsTest, AWindowComesBackOnItsOwnOfTwoVolumesOfOneName)
{
    // The catalogue file lives in the fixture's directory, so both starts of the app open the same
    // file.
    const QString connection =
        QStringLiteral("Provider=SQLite;Data Source=%1").arg(m_dir.filePath(QStringLiteral("shared.db")));
    {
        // The catalogue object is destroyed at the end of this block, before the app opens the
        // same file.
        CArchiveCatalog shared;
        ASSERT_EQ(shared.SetConnection(QZ_CONNECTION_DATABASE, connection), 0);
        model_test::AddDbVolume(shared, QStringLiteral("Disk"), {QStringLiteral("First")});
        model_test::AddDbVolume(shared, QStringLiteral("Disk"), {QStringLiteral("Second")});
    }
    SAppSeams seams = Seams();
    // Every data source the app creates ignores the two path arguments and uses this connection
    // alone, so both runs open the catalogue just filled.
    seams.dataSourceFactory = [connection](QSettings& store, IIconSource* icons, const QString&, const QString&) {
        return CreateCatalogDataSource(store, icons, QString(), connection);
    };
    // Reads the first-column display text of every row in a window's list model.
    const auto listed = [](QMdiSubWindow* window) {
        const CCatalogListModel& model = *qobject_cast<CMultiView*>(window->widget())->ListCtrl()->Model();
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names.append(model.data(model.index(row, 0), Qt::DisplayRole).toString());
        return names;
    };
    Start(seams);
    // Together with the start-up window this makes two.
    app->OnFileNew();
    CCatalogItemIDList root;
    app->DataSource()->GetRootIdentifier(root);
    // With only the database connection open, the root's children are the volumes themselves, here
    // the two named Disk.
    ASSERT_EQ(app->DataSource()->EnumChildren(root, 0, nullptr, nullptr), 0);
    CCatalogItemList volumes;
    app->DataSource()->DetachChildren(&volumes);
    ASSERT_EQ(volumes.size(), 2u);
    QList<QMdiSubWindow*> windows = Area()->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(windows.size(), 2);
    QStringList shown;
    for (int i = 0; i < 2; ++i) {
        // Each window gets the root followed by one volume's element, so the two identifiers
        // differ only in which Disk they name.
        CCatalogItemIDList volume = root;
        volume.AddPidl(volumes[size_t(i)]);
        qobject_cast<CMultiView*>(windows[i]->widget())->SetContent(QZ_CONTENT_CATALOGUE, &volume, app->DataSource());
        shown.append(listed(windows[i]).join(u','));
    }
    // Proves the windows show different volumes before saving, so the check after the restart can
    // tell them apart.
    ASSERT_EQ(shown, (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    Stop();

    Start(seams);
    // The restored stacking order need not follow creation order; sorting makes the comparison
    // order-free, and shown is already sorted.
    windows = Area()->subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(windows.size(), 2);
    QStringList again;
    for (QMdiSubWindow* window : windows)
        again.append(listed(window).join(u','));
    again.sort();
    EXPECT_EQ(again, shown);
}

TEST_F(OpenWindowsTest, MissingOrUnknownEntriesOpenWindowsWithoutANode)
{
    // count goes to ItemCount, path and dataSource to entry 00, and windows is how many windows
    // the start must open.
    const struct {
        int count;
        const char* path;
        int dataSource;
        int windows;
    } cases[] = {
        {0, "", 0, 1},  // nothing reopened: the start-up's own new window
        {1, "\\Nowhere at all", 1, 1},
        {1, "", 0, 1},
        {2, "", 0, 2},
    };
    for (const auto& c : cases) {
        {
            QSettings settings = Registry();
            // Clears what an earlier case stored, so only this case's entries are read.
            settings.remove(QStringLiteral("Status/MDIChildren"));
            settings.setValue(QStringLiteral("Status/MDIChildren/ItemCount"), c.count);
            settings.setValue(QStringLiteral("Status/MDIChildren/00Path"), QString::fromLatin1(c.path));
            settings.setValue(QStringLiteral("Status/MDIChildren/00DataSource"), c.dataSource);
        }
        Start();
        const QList<QMdiSubWindow*> windows = Area()->subWindowList();
        EXPECT_EQ(windows.size(), c.windows) << c.path;
        // With stored entries, no window asked the tree for a node and every view has no content;
        // count 2 has no entry 01 at all and still opens two windows.
        if (c.count > 0) {
            EXPECT_EQ(tree->passed, 0);
            for (QMdiSubWindow* window : windows)
                EXPECT_EQ(qobject_cast<CMultiView*>(window->widget())->ContentType(), QZ_CONTENT_NONE);
        }
        Stop();
    }
}

TEST_F(OpenWindowsTest, AWindowOutsideTheAreaIsMovedInside)
{
    {
        QSettings settings = Registry();
        // Right minus left and bottom minus top give a 300×200 window stored at 5000,4000.
        settings.setValue(QStringLiteral("Status/MDIChildren/ItemCount"), 1);
        settings.setValue(QStringLiteral("Status/MDIChildren/00WindowPlacement"),
                          QStringLiteral("Status:Active=1:Flags=0:ShowCmd=1:NormalPositionLeft=5000:"
                                         "NormalPositionTop=4000:NormalPositionRight=5300:NormalPositionBottom=4200"));
    }
    Start();
    QCoreApplication::processEvents();
    const QList<QMdiSubWindow*> windows = Area()->subWindowList();
    ASSERT_EQ(windows.size(), 1);
    // Moved to the area's top-left corner with its stored size kept.
    EXPECT_EQ(windows[0]->geometry(), QRect(0, 0, 300, 200));
}

TEST_F(OpenWindowsTest, APlacementThatDoesNotFitTheScreenIsNotApplied)
{
    struct Case {
        const char* what;
        // 64-bit, so the extreme 32-bit values are written into the string exactly.
        int64_t left, top, right, bottom;
        bool applied;
    };
    const Case cases[] = {
        {"the whole 32-bit range", -2147483648LL, -2147483648LL, 2147483647, 2147483647, false},
        {"wider than the screen", 0, 0, 100000, 300, false},
        {"far beyond any screen", 2147483000, 10, 2147483300, 210, false},
        {"no area", 300, 10, 10, 210, false},
        {"on the screen", 10, 20, 310, 220, true},
    };
    // Only "on the screen" is applied, as QRect(10, 20, 300, 200). The full range is 2^32 − 1
    // wide, "far beyond" lies near the top of the int range, and "no area" has its right edge left
    // of its left edge.
    for (const Case& c : cases) {
        {
            QSettings settings = Registry();
            // Each case starts from an empty group.
            settings.remove(QStringLiteral("Status/MDIChildren"));
            settings.setValue(QStringLiteral("Status/MDIChildren/ItemCount"), 1);
            settings.setValue(QStringLiteral("Status/MDIChildren/00WindowPlacement"),
                              QStringLiteral("Status:Active=1:Flags=0:ShowCmd=1:NormalPositionLeft=%1:"
                                             "NormalPositionTop=%2:NormalPositionRight=%3:NormalPositionBottom=%4")
                                  .arg(c.left)
                                  .arg(c.top)
                                  .arg(c.right)
                                  .arg(c.bottom));
        }
        Start();
        QCoreApplication::processEvents();
        const QList<QMdiSubWindow*> windows = Area()->subWindowList();
        ASSERT_EQ(windows.size(), 1) << c.what;
        const QRect geometry = windows[0]->geometry();
        if (c.applied)
            EXPECT_EQ(geometry, QRect(10, 20, 300, 200)) << c.what;
        else
            EXPECT_TRUE(FitsScreen(geometry, windows[0]->screen()->availableVirtualGeometry().size())) << c.what;
        Stop();
    }
}
