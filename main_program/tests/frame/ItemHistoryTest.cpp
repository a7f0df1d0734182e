/*
 * Tests CItemHistory both on its own and wired into a started main frame. Helpers build one-folder
 * item lists under the catalogue root and read back each entry's last element name, so a whole
 * history compares as a list of names, oldest first. The standalone tests cover cutting off
 * forward entries, the cap of one hundred entries, recording add-to-history events from a bus,
 * removal, and the texts of menu entries. The fixture tests drive Back, Forward and the drop-down
 * menus through the frame. In them TreeStandIn answers each show-items event with an
 * add-to-history broadcast, which lets them check that navigating does not record its own echo.
 */
#include "AppFixture.h"

#include "model/CatalogDataSource.h"
#include "frame/ItemHistory.h"
#include "app/ViewEventBus.h"
#include "app/commands.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

// Builds a two-element list, the catalogue root followed by one folder called name, so the folder
// name is always the last element.
CCatalogItemIDList Node(const QString& name)
{
    CCatalogItemIDList node;
    node.AppendCatalogueRoot(false, 0);
    node.AppendCatalogueFolder(name, 0, nullptr, nullptr, false, 0);
    return node;
}

// Reads the name of the entry's last element, which for lists built by Node is the folder name;
// the index GetCount() - 1 needs a non-empty list.
QString FolderName(const SHistoryEntry* entry)
{
    QString name;
    uint8_t kind = 0;
    entry->folder.GetElementName(0, entry->folder.GetCount() - 1, name, &kind);
    return name;
}

// Walks every index from 0 to GetCount() - 1, so the result is ordered like the history itself.
QStringList Names(const CItemHistory& history)
{
    QStringList names;
    for (int i = 0; i < history.GetCount(); ++i)
        names.append(FolderName(history.GetEntry(i)));
    return names;
}

// Records one visit with no item, data source type 1 and no sender window; with the default null
// source, GetEntryText reports the entry as invalid.
void Visit(CItemHistory& history, const QString& name, CViewDataSource* source = nullptr)
{
    history.AddEntry(Node(name), nullptr, 1, source, nullptr);
}

// The catalogue tree as the history sees it: it answers each code 3 with the code 8 of its new selection.
class TreeStandIn : public CViewEventListener {
public:
    // Registers in the constructor and unregisters in the destructor, so the bus never keeps a
    // pointer to a destroyed listener.
    explicit TreeStandIn(CViewEventBus* bus)
        : m_bus(bus)
    {
        m_bus->Register(this);
    }
    ~TreeStandIn() override { m_bus->Unregister(this); }
    uint32_t GetListenerKind() const override { return VIEW_KIND_CATALOG_TREE; }
    // Counts each show-items event and keeps its parameter, extra value and item count for the
    // test to check. It then broadcasts an add-to-history event with the same items to every
    // listener, so the history sees the echo; events with other codes return 0 untouched.
    int32_t OnViewEvent(CViewEvent* event) override
    {
        if (event->code != VIEW_EVENT_SHOW_ITEMS)
            return 0;
        ++shown;
        lastParameter = event->parameter;
        lastExtra = event->extra;
        lastItemCount = int(event->items.size());
        CViewEvent selected(VIEW_EVENT_ADD_TO_HISTORY);
        selected.dataSourceType = 1;
        selected.AddItems(event->items);
        m_bus->BroadcastAll(&selected);
        return 0;
    }
    int shown = 0;
    uint32_t lastParameter = 0;
    uintptr_t lastExtra = 0;
    int lastItemCount = 0;

private:
    CViewEventBus* m_bus;
};

}  // namespace

// After A, B and C the current entry is C at index 2: two back, none forward. Jumping to 0 leaves
// two forward, and visiting D from there drops B and C. The result is A, D, with D current at 1.
// Indexes 2 and -1 are out of range, return -1 and leave the current entry as it was.
TEST(ItemHistoryTest, NewVisitCutsOffTheForwardEntries)
{
    CItemHistory history(nullptr);
    for (const char* name : {"A", "B", "C"})
        Visit(history, QString::fromLatin1(name));
    EXPECT_EQ(history.GetBackCount(), 2);
    EXPECT_EQ(history.GetForwardCount(), 0);
    ASSERT_EQ(history.SetCurrent(0), 0);
    EXPECT_EQ(history.GetBackCount(), 0);
    EXPECT_EQ(history.GetForwardCount(), 2);
    Visit(history, QStringLiteral("D"));
    EXPECT_EQ(Names(history), QStringList({"A", "D"}));
    EXPECT_EQ(history.GetCurrent(), 1);
    EXPECT_EQ(history.GetForwardCount(), 0);
    EXPECT_EQ(history.SetCurrent(2), -1);
    EXPECT_EQ(history.SetCurrent(-1), -1);
    EXPECT_EQ(history.GetCurrent(), 1);
}

// 101 visits against a cap of 100 drop the oldest, "1", so index 0 holds "2" and index 99 holds
// "101". The newest entry is current, which gives 99 back steps, and index 100 returns null.
TEST(ItemHistoryTest, KeepsTheLatestHundredEntries)
{
    CItemHistory history(nullptr);
    for (int i = 1; i <= 101; ++i)
        Visit(history, QString::number(i));
    EXPECT_EQ(history.GetCount(), 100);
    EXPECT_EQ(FolderName(history.GetEntry(0)), QStringLiteral("2"));
    EXPECT_EQ(FolderName(history.GetEntry(99)), QStringLiteral("101"));
    EXPECT_EQ(history.GetBackCount(), 99);
    EXPECT_EQ(history.GetEntry(100), nullptr);
}

TEST(ItemHistoryTest, RecordsCodeEightEventsWhileRecording)
{
    CViewEventBus bus;
    auto history = std::make_unique<CItemHistory>(&bus);
    CCatalogItemIDList folder = Node(QStringLiteral("F"));
    CCatalogItemIDList file;
    file.AppendVolumeFile(QStringLiteral("f.txt"), std::nullopt, 0, 0, nullptr, nullptr, 0, false, 0, 0, 0);
    // The history records only events of this code that carry data source type 1 and at least one
    // item; with no item it answers -1.
    CViewEvent event(VIEW_EVENT_ADD_TO_HISTORY);
    event.dataSourceType = 1;
    EXPECT_EQ(history->OnViewEvent(&event), -1);  // no item
    event.AddItem(&folder);
    event.AddItem(&file);
    // Broadcast delivers by listener kind, reaching the history that registered itself with the
    // bus; of the folder and the file, the file ends up as the entry's item.
    bus.Broadcast(VIEW_KIND_ITEM_HISTORY, &event);
    ASSERT_EQ(history->GetCount(), 1);
    ASSERT_TRUE(history->GetEntry(0)->item.has_value());
    EXPECT_EQ(*history->GetEntry(0)->item, file);
    // While recording is off, neither the broadcast nor a direct AddEntry adds an entry, though
    // AddEntry still returns 0; the count stays 1.
    history->DisableRecording();
    bus.Broadcast(VIEW_KIND_ITEM_HISTORY, &event);
    EXPECT_EQ(history->AddEntry(folder, nullptr, 1, nullptr, nullptr), 0);
    history->EnableRecording();
    // With recording back on, an event of another code is still not recorded.
    CViewEvent other(VIEW_EVENT_SHOW_ITEMS);
    other.AddItem(&folder);
    bus.Broadcast(VIEW_KIND_ITEM_HISTORY, &other);
    EXPECT_EQ(history->GetCount(), 1);
    history.reset();  // unregisters itself
    // The broadcast must not reach the destroyed history, which holds only because its destructor
    // unregisters it.
    bus.Broadcast(VIEW_KIND_ITEM_HISTORY, &event);
}

// B is current at index 1; removing A moves it to index 0 and it stays current. Removing C, now at
// index 1, leaves B current at 0.
TEST(ItemHistoryTest, RemovingAnEntryKeepsTheCurrentOne)
{
    CItemHistory history(nullptr);
    for (const char* name : {"A", "B", "C"})
        Visit(history, QString::fromLatin1(name));
    history.SetCurrent(1);
    history.RemoveEntry(0);
    EXPECT_EQ(Names(history), QStringList({"B", "C"}));
    EXPECT_EQ(FolderName(history.GetEntry(history.GetCurrent())), QStringLiteral("B"));
    history.RemoveEntry(1);
    EXPECT_EQ(history.GetCurrent(), 0);
}

// Entry texts come from the entry's data source path, with each ampersand doubled so a menu shows
// it literally rather than as a mnemonic. An entry without a source gets a fixed invalid text. The
// command number follows the distance from the current entry: with current index 1, index 0 gets
// 32549 and index 1 gets 32550. Index 2 is out of range and returns -1.
TEST(ItemHistoryTest, EntryTextsDoubleAmpersandsAndNameInvalidEntries)
{
    QSettings store(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0"));
    CCatalogDataSource source(store);
    CItemHistory history(nullptr);
    Visit(history, QStringLiteral("Tom & Jerry"), &source);
    Visit(history, QStringLiteral("No source"));
    QString text;
    int command = 0;
    ASSERT_EQ(history.GetEntryText(0, text, &command), 0);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\\Tom && Jerry"))) << text.toStdString();
    EXPECT_EQ(command, 32549);
    ASSERT_EQ(history.GetEntryText(1, text, &command), 0);
    EXPECT_EQ(text, QStringLiteral("? Invalid history item ?"));
    EXPECT_EQ(command, 32550);
    EXPECT_EQ(history.GetEntryText(2, text, &command), -1);
}

// Starts a full app for each test and hangs TreeStandIn on its event bus; TearDown drops the
// listener before Shutdown, so it unregisters while the bus still exists.
class HistoryFrameTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        app = Start();
        frame = app->MainFrame();
        tree = std::make_unique<TreeStandIn>(app->EventBus());
    }
    void TearDown() override
    {
        tree.reset();
        Shutdown(app);
    }
    // Finds the standard toolbar's button for the command's action and returns its drop-down menu,
    // or null when the action has no tool button there.
    QMenu* DropDown(int id) const
    {
        auto* button = qobject_cast<QToolButton*>(
            frame->ToolBar(ID_STANDARD_TOOLBAR)->widgetForAction(frame->Action(id)));
        return button ? button->menu() : nullptr;
    }
    // An action's enabled state changes only in the update pass, so that pass runs before each
    // read.
    bool Enabled(int id)
    {
        frame->UpdateCommands();
        return frame->Action(id)->isEnabled();
    }

    std::unique_ptr<CCatalogApp> app;
    CMainFrame* frame = nullptr;
    std::unique_ptr<TreeStandIn> tree;
    // Members initialise in declaration order, so store must stay above source, which is built
    // from it.
    QSettings store{QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0")};
    CCatalogDataSource source{store};
};

TEST_F(HistoryFrameTest, BackAndForwardShowTheEntryWithoutRecordingIt)
{
    CItemHistory* history = frame->History();
    ASSERT_NE(history, nullptr);
    while (history->GetCount() > 0)  // whatever the start-up visited
        history->RemoveEntry(0);
    EXPECT_FALSE(Enabled(ID_GO_BACK));
    EXPECT_FALSE(Enabled(ID_GO_FORWARD));
    auto sender = std::make_unique<QWidget>();
    history->AddEntry(Node(QStringLiteral("A")), nullptr, 1, &source, sender.get());
    Visit(*history, QStringLiteral("B"), &source);
    EXPECT_TRUE(Enabled(ID_GO_BACK));
    EXPECT_FALSE(Enabled(ID_GO_FORWARD));

    // Back shows entry A: the tree gets one show-items event with parameter 3 and one item, and
    // its extra value is the window passed to AddEntry.
    frame->ExecuteCommand(ID_GO_BACK);
    EXPECT_EQ(tree->shown, 1);
    EXPECT_EQ(tree->lastParameter, 3u);
    EXPECT_EQ(tree->lastItemCount, 1);
    EXPECT_EQ(tree->lastExtra, reinterpret_cast<uintptr_t>(sender.get()));
    EXPECT_EQ(history->GetCount(), 2);  // the tree's code 8 was not recorded
    EXPECT_EQ(history->GetCurrent(), 0);
    EXPECT_FALSE(Enabled(ID_GO_BACK));
    EXPECT_TRUE(Enabled(ID_GO_FORWARD));

    sender.reset();  // a closed window reads as none
    // Forward to B, then back to A; A's sender window is gone, so its extra value now reads 0.
    frame->GoHistory(1);
    frame->GoHistory(-1);
    EXPECT_EQ(tree->lastExtra, 0u);
    frame->GoHistory(5);  // outside the history: nothing
    // The Back command and the two GoHistory steps make three shows; the out-of-range step adds
    // none.
    EXPECT_EQ(tree->shown, 3);
    EXPECT_EQ(history->GetCurrent(), 0);
}

TEST_F(HistoryFrameTest, DropDownsListTheTenNearestEntriesAndJump)
{
    CItemHistory* history = frame->History();
    while (history->GetCount() > 0)
        history->RemoveEntry(0);
    // Sixteen visits put N1 at index 0 and N16 at index 15, with N16 current.
    for (int i = 1; i <= 16; ++i)
        Visit(*history, QStringLiteral("N%1").arg(i), &source);
    QMenu* back = DropDown(ID_GO_BACK);
    QMenu* forward = DropDown(ID_GO_FORWARD);
    ASSERT_TRUE(back && forward);
    // OnShowPopupMenu fills the menu for the current position, so it runs again after each jump
    // before the actions are read.
    frame->OnShowPopupMenu(back);
    const QList<QAction*> items = back->actions();
    ASSERT_EQ(items.size(), 10);
    for (int i = 0; i < 10; ++i) {
        // Back lists the ten nearest older entries, nearest first: item 0 is N15 at index 14 with
        // 32549, down to N6 with 32540.
        EXPECT_TRUE(items[i]->text().endsWith(QStringLiteral("\\N%1").arg(15 - i))) << i;
        EXPECT_EQ(items[i]->data().toInt(), 32549 - i);
    }
    frame->OnShowPopupMenu(forward);
    EXPECT_TRUE(forward->actions().isEmpty());

    // Item 2 is N13 at index 12. From there the forward menu lists N14 to N16, starting with
    // 32551, and its last item returns to index 15.
    items[2]->trigger();  // three steps back
    EXPECT_EQ(history->GetCurrent(), 12);
    frame->OnShowPopupMenu(forward);
    ASSERT_EQ(forward->actions().size(), 3);
    EXPECT_EQ(forward->actions()[0]->data().toInt(), 32551);
    forward->actions()[2]->trigger();
    EXPECT_EQ(history->GetCurrent(), 15);
}
