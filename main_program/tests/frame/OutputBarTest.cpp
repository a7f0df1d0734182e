/*
 * Tests the output bar's lists, and the bar inside the running main frame. The list tests build
 * CMessageList, CSearchResultList or a small COutputList subclass with no parent. They drive the
 * lists directly by adding rows, setting a status row, sending keys and clicks, and opening the
 * context menu. The fixture tests start the whole app and reach the bar through the frame, the
 * view event bus and the frame's commands. They also check that column widths are stored at
 * shutdown and read back at the next start.
 */
#include "AppFixture.h"

#include "frame/OutputBar.h"
#include "frame/OutputList.h"
#include "app/ViewEventBus.h"
#include "app/commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

// Heap-allocated: the list takes the hit when AddItem accepts it, and a refused one stays with the
// caller.
SArchiveSearchItem* Hit(const QString& location)
{
    auto* hit = new SArchiveSearchItem;
    hit->location = location;
    return hit;
}

CErrorMessage Record(int32_t type, uint32_t code, const QString& text)
{
    CErrorMessage record;
    record.type = type;
    record.code = code;
    record.SetText(text);
    return record;
}

}  // namespace

// The image follows the message type: error 2, warning 1, information 0, and any other type such
// as 7 also 0. " (Code N)" is appended to the text only when the code is not 0.
TEST(OutputListTest, MessagesShowTheImageOfTheirTypeAndTheirCode)
{
    CMessageList list(nullptr);
    ASSERT_EQ(list.ListControl()->columnCount(), 3);
    EXPECT_EQ(list.ListControl()->headerItem()->text(1), QStringLiteral("Time"));
    const struct {
        int32_t type;
        uint32_t code;
        int image;
        const char* text;
    } cases[] = {
        {QZ_MSG_ERROR, 12, 2, "disk full (Code 12)"},
        {QZ_MSG_ERROR, 0, 2, "disk full"},
        {QZ_MSG_WARNING, 0, 1, "disk full"},
        {QZ_MSG_INFORMATION, 3, 0, "disk full (Code 3)"},
        {7, 0, 0, "disk full"},
    };
    for (const auto& c : cases) {
        list.AddMessage(Record(c.type, c.code, QStringLiteral("disk full")));
        // Each message goes in as the last row, so the newest row is checked.
        const int row = list.RowCount() - 1;
        EXPECT_EQ(list.RowImage(row), c.image) << c.text;
        EXPECT_EQ(list.RowText(row, 2), QString::fromLatin1(c.text));
        // Column 0 carries no text and column 1 the time, which is always filled in.
        EXPECT_TRUE(list.RowText(row, 0).isEmpty());
        EXPECT_FALSE(list.RowText(row, 1).isEmpty());
    }
}

// A long message (a driver's reason) wraps inside the Message column instead of running past it.
TEST(OutputListTest, ALongMessageWrapsInsideItsColumn)
{
    CMessageList list(nullptr);
    // Shown at a real size so the header and viewport have widths to compare.
    list.resize(500, 300);
    list.show();
    const QString reason = QStringLiteral("Unable to read the shared catalogue (PostgreSQL database velkor on "
                                          "db.example:5432 as anna): server closed the connection unexpectedly. "
                                          "This probably means the server terminated abnormally before or while "
                                          "processing the request.");
    list.AddMessage(Record(QZ_MSG_ERROR, 0, reason));
    list.AddMessage(Record(QZ_MSG_ERROR, 0, QStringLiteral("disk full")));
    QCoreApplication::processEvents();
    QTreeWidget* rows = list.ListControl();
    // Right edge of the Message column, its position plus its width, which must stay within the
    // viewport so nothing runs past it sideways.
    const int message = rows->header()->sectionPosition(2) + rows->header()->sectionSize(2);
    EXPECT_LE(message, rows->viewport()->width());
    // The wrapped row is at least twice the height of the one-line row below it.
    EXPECT_GE(rows->visualItemRect(rows->topLevelItem(0)).height(),
              2 * rows->visualItemRect(rows->topLevelItem(1)).height());
    EXPECT_EQ(list.RowText(0, 2), reason);
}

TEST(OutputListTest, SearchResultsStopAtFiveHundredHits)
{
    CSearchResultList list(nullptr);
    list.SetStatusText(QStringLiteral("Searching..."));
    // Each of the first 500 hits is accepted with 0.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(list.AddItem(Hit(QStringLiteral("\\Disk\\file%1").arg(i))), 0) << i;
    SArchiveSearchItem* refused = Hit(QStringLiteral("\\Disk\\one too many"));
    // The 501st is refused with -1 and the list keeps 500.
    EXPECT_EQ(list.AddItem(refused), -1);
    delete refused;  // a refused hit stays the caller's
    EXPECT_EQ(list.GetItemCount(), 500);
    // RowCount includes the status row at 0, which GetItemCount leaves out, so 500 hits make 501
    // rows and the last hit sits at row 500.
    EXPECT_EQ(list.RowCount(), 501);
    EXPECT_EQ(list.RowText(0), QStringLiteral("Searching..."));
    EXPECT_EQ(list.RowText(500), QStringLiteral("\\Disk\\file499"));
    // A null hit is refused as well.
    EXPECT_EQ(list.AddItem(nullptr), -1);
}

TEST(OutputListTest, StatusRowIsMadeReplacedAndNotCounted)
{
    CSearchResultList list(nullptr);
    // The first status text makes row 0; later ones replace its text instead of adding rows.
    list.SetStatusText(QStringLiteral("first"));
    EXPECT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.GetItemCount(), 0);
    list.SetStatusText(QStringLiteral("second"));
    EXPECT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.RowText(0), QStringLiteral("second"));
    list.RemoveAll();
    list.AddItem(Hit(QStringLiteral("\\A")));
    list.SetStatusText(QStringLiteral("found 1"));  // row 0 held a hit: the status row goes above it
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.RowText(0), QStringLiteral("found 1"));
    // The status row carries no data, so the hit count stays 1.
    EXPECT_EQ(list.RowData(0), nullptr);
    EXPECT_EQ(list.GetItemCount(), 1);
    // A heading wider than the list widens the column, so that it is read whole.
    const QString heading = QStringLiteral("Search stopped (Found Items : 500, limit of 500 reached)");
    // Narrow enough that the heading cannot be read whole without widening column 0.
    list.resize(60, 100);
    list.SetStatusText(heading);
    auto* control = list.findChild<QTreeWidget*>();
    ASSERT_NE(control, nullptr);
    EXPECT_GE(control->columnWidth(0), control->fontMetrics().horizontalAdvance(heading));
}

TEST(OutputListTest, RowsNotifyTheFrameAndClearingFreesTheHits)
{
    CSearchResultList list(nullptr);
    list.resize(400, 200);
    list.show();
    QList<std::pair<int, void*>> notices;
    // Every notice names this list and the search-result kind; code and item data are kept for the
    // checks below.
    QObject::connect(&list, &COutputList::OutputNotify, [&](int code, const SOutputNotice& notice) {
        EXPECT_EQ(notice.list, &list);
        EXPECT_EQ(notice.kind, QZ_OUTPUT_KIND_SEARCH_RESULTS);
        notices.append({code, notice.itemData});
    });
    SArchiveSearchItem* first = Hit(QStringLiteral("\\A"));
    list.AddItem(first);
    list.AddItem(Hit(QStringLiteral("\\B")));
    QTreeWidget* control = list.ListControl();
    control->setFocus();
    control->setCurrentItem(control->topLevelItem(0));
    // Return on the current row activates it and reports that row's hit, here the first one added.
    QTest::keyClick(control, Qt::Key_Return);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], std::make_pair(int(QZ_OUTPUT_ACTIVATE), static_cast<void*>(first)));
    const QRect second = control->visualItemRect(control->topLevelItem(1));
    // A click on the second row sends at least one more notice; the second is the click, carrying
    // row 1's data because this list has no status row.
    QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_GE(notices.size(), 2);
    EXPECT_EQ(notices[1].first, QZ_OUTPUT_CLICK);
    EXPECT_EQ(notices[1].second, list.RowData(1));

    // The caller owns the returned menu.
    std::unique_ptr<QMenu> menu(list.CreateContextMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("&Clear All Items"));
    menu->actions()[0]->trigger();  // frees both hits (checked by the leak sanitizer)
    EXPECT_EQ(list.RowCount(), 0);
    notices.clear();
    // With no rows, Return reports nothing.
    QTest::keyClick(control, Qt::Key_Return);
    EXPECT_TRUE(notices.isEmpty());
    menu.reset(list.CreateContextMenu());
    // On an empty list the Clear All action is disabled.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
}

TEST(OutputListTest, RowLimitPolicies)
{
    // A message list with a limit, through the base's policies.
    class LimitedList : public COutputList {
    public:
        // Row limit 2 under the given policy, and one column named Message, 100 wide.
        LimitedList(uint32_t policy)
            : COutputList(1, nullptr)
        {
            SetRowLimit(2, policy);
            Setup({QStringLiteral("Message")}, {100}, false);
        }
        uint32_t GetListKind() const override { return 0; }
    };
    // results are InsertRow's returns for r0 to r3, first the text of row 0 at the end, rows the
    // final row count.
    const struct {
        uint32_t policy;
        int results[4];
        const char* first;
        int rows;
    } cases[] = {
        {COutputList::LIMIT_REFUSE, {0, 0, 0, -1}, "r0", 3},
        {COutputList::LIMIT_DROP_OLDEST, {0, 0, 0, 0}, "r1", 3},
        {COutputList::LIMIT_INSERT_ANYWAY, {0, 0, 0, 0}, "r0", 4},
    };
    for (const auto& c : cases) {
        LimitedList list(c.policy);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(list.InsertRow(QStringLiteral("r%1").arg(i), -1, nullptr), c.results[i]) << c.policy << i;
        EXPECT_EQ(list.RowText(0), QString::fromLatin1(c.first)) << c.policy;
        EXPECT_EQ(list.RowCount(), c.rows) << c.policy;
    }
}

class OutputBarTest : public AppFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first; the app is then started once per test, and the frame and bar
        // pointers, owned by the app, are taken from it.
        AppFixture::SetUp();
        app = Start();
        frame = app->MainFrame();
        bar = frame->OutputBar();
    }
    void TearDown() override
    {
        if (app)
            Shutdown(app);
    }
    // Broadcasts a show-output event to output-bar listeners: parameter decides whether the dock
    // is shown, and extra picks the list's tab, as the next test checks.
    void SendShow(uint32_t parameter, uintptr_t extra)
    {
        CViewEvent event(VIEW_EVENT_SHOW_OUTPUT);
        event.parameter = parameter;
        event.extra = extra;
        app->EventBus()->Broadcast(VIEW_KIND_OUTPUT_BAR, &event);
    }

    std::unique_ptr<CCatalogApp> app;
    CMainFrame* frame = nullptr;
    COutputBar* bar = nullptr;
};

TEST_F(OutputBarTest, ShowRequestsShowTheBarOnlyWithAParameter)
{
    // Index 0 is the message list, 1 the search results, and any other index has no list.
    EXPECT_EQ(frame->GetOutputList(OUTPUT_LIST_MESSAGES), bar->Messages());
    EXPECT_EQ(frame->GetOutputList(OUTPUT_LIST_SEARCH_RESULTS), bar->SearchResults());
    EXPECT_EQ(frame->GetOutputList(2), nullptr);
    QDockWidget* dock = frame->Dock(ID_OUTPUT_BAR);
    dock->hide();
    // Parameter 0 leaves a hidden dock hidden.
    SendShow(0, OUTPUT_LIST_SEARCH_RESULTS);
    EXPECT_FALSE(dock->isVisible());
    bar->Tabs()->setCurrentIndex(0);
    // Parameter 1 shows the dock and selects the requested list's tab.
    SendShow(1, OUTPUT_LIST_SEARCH_RESULTS);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(bar->Tabs()->currentWidget(), bar->SearchResults());
    // With the dock already visible, parameter 0 still switches tabs.
    SendShow(0, OUTPUT_LIST_MESSAGES);
    EXPECT_EQ(bar->Tabs()->currentWidget(), bar->Messages());
    // An unknown list index leaves the current tab alone.
    SendShow(0, 2);
    EXPECT_EQ(bar->Tabs()->currentWidget(), bar->Messages());
}

TEST_F(OutputBarTest, ClearAllActsOnTheActiveTabsList)
{
    // The command follows the active tab's list, and one hit is enough to enable it.
    bar->SearchResults()->AddItem(Hit(QStringLiteral("\\A")));
    bar->Tabs()->setCurrentWidget(bar->SearchResults());
    frame->UpdateCommands();
    EXPECT_TRUE(frame->Action(ID_CLEAR_ALL_MESSAGES)->isEnabled());
    const int messages = bar->Messages()->RowCount();
    ASSERT_GT(messages, 0);  // the start-up notes
    // Only the search results are cleared; the start-up messages stay.
    frame->ExecuteCommand(ID_CLEAR_ALL_MESSAGES);
    EXPECT_EQ(bar->SearchResults()->RowCount(), 0);
    EXPECT_EQ(bar->Messages()->RowCount(), messages);
    frame->UpdateCommands();
    // After clearing, the active list is empty and the command is disabled.
    EXPECT_FALSE(frame->Action(ID_CLEAR_ALL_MESSAGES)->isEnabled());
}

TEST_F(OutputBarTest, ColumnWidthsSurviveARestart)
{
    // Column 1 of the message list is set to 333 pixels.
    bar->Messages()->ListControl()->setColumnWidth(1, 333);
    // The search list still holds a hit at shutdown, and its widths are stored all the same.
    bar->SearchResults()->AddItem(Hit(QStringLiteral("\\kept until the end")));
    Shutdown(app);
    QSettings settings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0"));
    // Widths are stored per list, one key per column with the index padded to two digits.
    EXPECT_EQ(settings.value(QStringLiteral("Status/MessageWindow/Column01")).toInt(), 333);
    EXPECT_TRUE(settings.contains(QStringLiteral("Status/SearchResultWindow/Column00")));
    app = Start();
    // The restarted app reads the width back into its new list.
    EXPECT_EQ(app->MainFrame()->OutputBar()->Messages()->ListControl()->columnWidth(1), 333);
}
