/*
 * Tests CMainFrame of a full app brought up through AppFixture. The checks cover its menus,
 * toolbars, docks and shortcuts, how the update pass enables commands, and the bar, tab and look
 * settings that Restart (Shutdown, then Start) must read back. Other tests follow commands to the
 * focused dock widget, and error records into the message list, the log and the output bar,
 * including from a worker thread. The rest cover MDI tab and context menus, tiling, the window
 * title, the Options dialog, and destroying the frame with windows open. RightClick and
 * AnswerOptions answer popups and modal dialogs through zero-delay timers that fire inside the
 * loop the popup or dialog runs.
 */
#include "AppFixture.h"

#include "app/AppOptions.h"
#include "frame/OptionsDialog.h"
#include "frame/OutputBar.h"
#include "app/ViewEventBus.h"
#include "app/commands.h"
#include "model/CatalogDataSource.h"
#include "views/MultiView.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Maps each toolbar action to the command id held in its data, with 0 for a separator, so a whole
// layout compares as one list.
QList<int> ToolbarIds(QToolBar* toolbar)
{
    QList<int> ids;
    for (QAction* action : toolbar->actions())
        ids.append(action->isSeparator() ? 0 : action->data().toInt());
    return ids;
}

// A widget in a docking bar that handles Copy.
class CopyTarget : public QLineEdit, public CCommandTarget {
public:
    // Claims only Copy in the update pass, and records every command routed to it so the test can
    // see where a trigger went.
    bool OnUpdateCommand(int id, CCommandState&) override { return id == ID_EDIT_COPY; }
    void OnCommand(int id) override { commands.append(id); }
    QList<int> commands;
};

class MainFrameTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        app = Start();
        frame = app->MainFrame();
    }
    void TearDown() override
    {
        if (app)
            Shutdown(app);
    }
    // Shutdown saves the settings and Start reads them back; frame must be fetched again because
    // the old one is gone with the old app.
    void Restart()
    {
        Shutdown(app);
        app = Start();
        frame = app->MainFrame();
    }
    std::unique_ptr<CCatalogApp> app;
    CMainFrame* frame = nullptr;
};

}  // namespace

// Menu titles keep their & mnemonics; toolbar layouts compare as id lists with 0 for separators,
// and each dock is checked for title, area and visibility.
TEST_F(MainFrameTest, MenusToolbarsAndDocks)
{
    QStringList titles;
    for (QAction* menu : frame->menuBar()->actions())
        titles.append(menu->text());
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Tools", "&Window", "&Help"}));

    EXPECT_EQ(ToolbarIds(frame->ToolBar(ID_STANDARD_TOOLBAR)),
              (QList<int>{32892, 32893, 0, 32865, 32906, 0, 57635, 57634, 57637, 32864, 0, 32874, 0, 57670}));
    EXPECT_EQ(ToolbarIds(frame->ToolBar(ID_TOOLS_TOOLBAR)), (QList<int>{32913}));
    EXPECT_EQ(ToolbarIds(frame->ToolBar(ID_VIEW_TOOLBAR)),
              (QList<int>{32877, 0, 57636, 0, 32878, 32879, 32880, 32881, 32882}));
    EXPECT_EQ(ToolbarIds(frame->ToolBar(ID_WINDOWS_TOOLBAR)),
              (QList<int>{32782, 32783, 32846, 0, 32924, 57650, 57651, 57652, 32784}));

    const struct {
        int id;
        const char* title;
        Qt::DockWidgetArea area;
    } docks[] = {{32782, "Catalogue", Qt::LeftDockWidgetArea},
                 {32846, "Information", Qt::LeftDockWidgetArea},
                 {32783, "Output", Qt::BottomDockWidgetArea}};
    for (const auto& dock : docks) {
        QDockWidget* widget = frame->Dock(dock.id);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->windowTitle(), QLatin1String(dock.title));
        EXPECT_EQ(frame->dockWidgetArea(widget), dock.area);
        EXPECT_TRUE(widget->isVisible());
    }
}

TEST_F(MainFrameTest, AcceleratorTable)
{
    const struct {
        const char* key;
        int id;
    } keys[] = {{"Ctrl+A", 57642}, {"Ctrl+C", 57634}, {"Ctrl+F", 57636},  {"Ctrl+I", 32856},
                {"Ctrl+N", 57600}, {"Ctrl+O", 57601}, {"Ctrl+P", 57607},  {"Ctrl+S", 57603},
                {"Ctrl+V", 57637}, {"Alt+Backspace", 57643}, {"Del", 32864}, {"Shift+Del", 57635},
                {"F1", 57670},     {"Shift+F1", 57669}, {"F5", 32877},    {"Ctrl+F5", 32790},
                {"F6", 57680},     {"Shift+F6", 57681}, {"F7", 32788},    {"Ctrl+F7", 32787},
                {"F9", 32792},     {"Ctrl+Ins", 57634}, {"Shift+Ins", 57637}, {"Alt+Return", 32874},
                {"Ctrl+X", 57635}, {"Ctrl+Z", 57643}, {"F2", 32889}};
    // Ctrl+C and Ctrl+Ins both lead to 57634, so an action can carry several shortcuts; hence the
    // contains check rather than equality.
    for (const auto& key : keys) {
        QAction* action = frame->Action(key.id);
        ASSERT_NE(action, nullptr) << key.id;
        EXPECT_TRUE(action->shortcuts().contains(QKeySequence(QLatin1String(key.key)))) << key.key;
        EXPECT_EQ(action->data().toInt(), key.id);
    }
    // No handler anywhere: disabled by the update pass.
    for (int id : {57601, 57603, 57607, 57643, 32787, 32788, 32790, 32792, int(ID_EDIT_CUT), int(ID_GO_BACK)})
        EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;
    // These stay enabled after the update pass with no document focused.
    for (int id : {ID_FILE_NEW, ID_APP_OPTIONS, ID_APP_ABOUT, ID_HELP, ID_VIEW_CATALOG_WINDOW})
        EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
}

TEST_F(MainFrameTest, BusyDisablesTheScannerDialogs)
{
    // SetBusy changes the enabled state at once; no UpdateCommands call comes between it and the
    // checks.
    frame->SetBusy(true);
    EXPECT_FALSE(frame->Action(ID_SCANNING_RULES)->isEnabled());
    EXPECT_FALSE(frame->Action(ID_EXTENSION_SETTINGS)->isEnabled());
    frame->SetBusy(false);
    EXPECT_TRUE(frame->Action(ID_SCANNING_RULES)->isEnabled());
    // The stand-in scanner fails with a message instead of a dialog.
    const int before = frame->GetOutputList(OUTPUT_LIST_MESSAGES)->RowCount();
    frame->ExecuteCommand(ID_EXTENSION_SETTINGS);
    EXPECT_EQ(frame->GetOutputList(OUTPUT_LIST_MESSAGES)->RowCount(), before + 1);
}

TEST_F(MainFrameTest, BarsLookAndTabsSurviveARestart)
{
    // Each command changes one bar, caption, tab or look setting; the restart below checks that
    // each change was saved.
    frame->ExecuteCommand(ID_VIEW_OUTPUT_WINDOW);
    frame->ExecuteCommand(ID_VIEW_TOOLBAR_TOGGLE);
    frame->ExecuteCommand(ID_VIEW_CAPTIONS);
    frame->ExecuteCommand(ID_VIEW_STATUS_BAR);
    frame->ExecuteCommand(ID_MDI_TABS_BOTTOM);
    frame->ExecuteCommand(ID_MDI_TAB_ICONS);
    frame->ExecuteCommand(ID_VIEW_TAB_FLAT_BORDERS);
    frame->ExecuteCommand(ID_LOOK_2005);
    // Captions were just turned off, and gradient captions are only offered with captions.
    EXPECT_FALSE(frame->Action(ID_VIEW_GRADIENT_CAPTIONS)->isEnabled());  // only with captions
    EXPECT_FALSE(frame->Dock(ID_OUTPUT_BAR)->isVisible());
    frame->ExecuteCommand(ID_MDI_TABS);
    EXPECT_FALSE(frame->Action(ID_MDI_TABS_TOP)->isEnabled());  // tab settings only with tabs

    // After the restart every setting changed above must come back as it was left.
    Restart();
    EXPECT_FALSE(frame->Dock(ID_OUTPUT_BAR)->isVisible());
    EXPECT_TRUE(frame->Dock(ID_CATALOGUE_BAR)->isVisible());
    EXPECT_FALSE(frame->ToolBar(ID_VIEW_TOOLBAR)->isVisible());
    EXPECT_TRUE(frame->ToolBar(ID_STANDARD_TOOLBAR)->isVisible());
    EXPECT_FALSE(frame->statusBar()->isVisible());
    EXPECT_FALSE(frame->HasCaptions());
    EXPECT_EQ(app->look, LOOK_DARK);
    EXPECT_TRUE(frame->Action(ID_LOOK_2005)->isChecked());
    EXPECT_FALSE(frame->Action(ID_LOOK_2003)->isChecked());
    EXPECT_FALSE(app->mdiTabs);
    EXPECT_EQ(frame->MdiArea()->viewMode(), QMdiArea::SubWindowView);
    EXPECT_FALSE(app->mdiTabIcons);
    EXPECT_EQ(app->mdiTabLocation, 0);
    EXPECT_FALSE(app->tabFlatBorders);
    EXPECT_FALSE(frame->OutputBar()->Tabs()->documentMode());

    // Turning tabs on again puts them at the bottom, as chosen before the restart.
    frame->ExecuteCommand(ID_MDI_TABS);
    EXPECT_EQ(frame->MdiArea()->viewMode(), QMdiArea::TabbedView);
    EXPECT_EQ(frame->MdiArea()->tabPosition(), QTabWidget::South);
    frame->ExecuteCommand(ID_VIEW_CAPTIONS);
    frame->ExecuteCommand(ID_VIEW_GRADIENT_CAPTIONS);
    EXPECT_TRUE(frame->HasGradientCaptions());
    frame->ExecuteCommand(ID_VIEW_CAPTIONS);  // captions off keep the gradient setting
    EXPECT_FALSE(frame->HasCaptions());
    EXPECT_TRUE(frame->HasGradientCaptions());
}

// A floating bar is restored as a window the window system keeps above the frame, as it was before.
TEST_F(MainFrameTest, AFloatingBarStaysAboveTheFrameAfterARestart)
{
    // The floating dock must come back floating, with its native window's transient parent set to
    // the frame's window; QTRY_VERIFY waits for it to show, since that may take further events.
    frame->Dock(ID_OUTPUT_BAR)->setFloating(true);
    Restart();
    QDockWidget* output = frame->Dock(ID_OUTPUT_BAR);
    ASSERT_TRUE(output->isFloating());
    ASSERT_NE(output->windowHandle(), nullptr);
    EXPECT_NE(frame->windowHandle(), nullptr);
    EXPECT_EQ(output->windowHandle()->transientParent(), frame->windowHandle());
    QTRY_VERIFY(output->isVisible());
}

TEST_F(MainFrameTest, CommandsGoToTheFocusedDockFirst)
{
    // After setWidget the dock owns the target.
    auto* target = new CopyTarget;
    frame->Dock(ID_CATALOGUE_BAR)->setWidget(target);
    // Keyboard focus needs an active window, so the frame is activated first and the events are
    // processed before focus is checked.
    frame->activateWindow();
    QApplication::setActiveWindow(frame);
    target->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), target);
    frame->UpdateCommands();
    // The update pass asks the focused widget in the dock first, and CopyTarget claims Copy.
    EXPECT_TRUE(frame->Action(ID_EDIT_COPY)->isEnabled());
    frame->Action(ID_EDIT_COPY)->trigger();
    EXPECT_EQ(target->commands, QList<int>{ID_EDIT_COPY});

    frame->MdiArea()->setFocus();  // focus leaves the bar: nobody handles Copy
    QCoreApplication::processEvents();
    frame->UpdateCommands();
    EXPECT_FALSE(frame->Action(ID_EDIT_COPY)->isEnabled());
    // Copy is disabled, so executing it reaches no handler, and the target still holds one
    // command.
    frame->ExecuteCommand(ID_EDIT_COPY);
    EXPECT_EQ(target->commands.size(), 1);
}

TEST_F(MainFrameTest, ErrorRecordsByFlags)
{
    const struct {
        int32_t type;
        uint16_t flags;
        uint32_t bringIntoView;
        bool everything;
        bool listed;
        bool shown;
        bool logged;
    } cases[] = {
        {QZ_MSG_WARNING, QZ_MSG_TO_LOG, 1, false, false, false, true},
        {QZ_MSG_WARNING, QZ_MSG_TO_LIST, 0, false, true, false, false},
        {QZ_MSG_WARNING, QZ_MSG_TO_LIST, 1, false, true, true, false},
        {QZ_MSG_WARNING, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG, 0, false, true, false, true},
        {QZ_MSG_WARNING, QZ_MSG_TO_LIST, 0, true, true, false, true},
        // Every error the list shows is in the log as well.
        {QZ_MSG_ERROR, QZ_MSG_TO_LIST, 0, false, true, false, true},
    };
    COutputList* messages = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
    int number = 0;
    for (const auto& c : cases) {
        const QString text = QStringLiteral("record %1").arg(++number);
        app->everythingToLogFile = c.everything;
        // Hiding the dock and selecting another tab first makes any show and tab switch by the
        // record observable.
        frame->Dock(ID_OUTPUT_BAR)->hide();
        frame->OutputBar()->Tabs()->setCurrentIndex(1);
        const int before = messages->RowCount();
        CErrorMessage record;
        record.type = c.type;
        record.flags = c.flags;
        record.bringIntoView = c.bringIntoView;
        record.SetText(text);
        EXPECT_EQ(SendErrorMessage(&record), 0);
        // Row 3 is a warning for the list with bring-into-view 1: one row is added, the dock shows
        // and the messages tab becomes current. Row 1 carries only the log flag: it is logged but
        // not listed.
        EXPECT_EQ(messages->RowCount(), before + (c.listed ? 1 : 0)) << number;
        EXPECT_EQ(frame->Dock(ID_OUTPUT_BAR)->isVisible(), c.shown) << number;
        if (c.shown) {
            EXPECT_EQ(frame->OutputBar()->Tabs()->currentWidget(), messages);
        }
        QFile log(app->LogPath());
        // Each text is unique and is sought with its newline, so a hit is the line this record
        // wrote.
        const bool logged = log.open(QIODevice::ReadOnly) && log.readAll().contains(text.toUtf8() + "\n");
        EXPECT_EQ(logged, c.logged) << number;
    }
    CErrorMessage empty;  // type 0: nothing to report
    // Both calls reach the frame directly, not through SendErrorMessage, and must add no row.
    frame->OnErrorMessage(&empty);
    frame->OnErrorMessage(nullptr);
    EXPECT_EQ(messages->RowCount(), 3 + 5);  // the start notes and the listed records
}

TEST_F(MainFrameTest, ReportsFromAWorkerThread)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        // Code 17 comes back in the list as the text followed by "(Code 17)", in column 2 of the
        // last row.
        SendErrorMessage(QStringLiteral("from the worker"), QZ_MSG_ERROR, 17);
        SendText2LogFile(QStringLiteral("worker log line"), 0);
        done = true;
    });
    // The GUI thread keeps processing events until the worker is done, so anything the worker
    // hands to it as an event is delivered while it waits.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    COutputList* messages = frame->GetOutputList(OUTPUT_LIST_MESSAGES);
    EXPECT_EQ(messages->RowText(messages->RowCount() - 1, 2), QStringLiteral("from the worker (Code 17)"));
    QFile log(app->LogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("worker log line\n"));
}

// A child window with tabs of its own keeps them as they are when the frame sets up the area's tab bar.
TEST_F(MainFrameTest, TabSettingsReachOnlyTheAreasOwnTabBar)
{
    // The app starts with tabs, so this toggle gives free windows; the second toggle, after a
    // tabbed child is added, turns tabs on and sets up the area's tab bar.
    frame->ExecuteCommand(ID_MDI_TABS);
    ASSERT_EQ(frame->MdiArea()->viewMode(), QMdiArea::SubWindowView);
    auto* pages = new QTabWidget;
    pages->addTab(new QWidget, QStringLiteral("one"));
    frame->MdiArea()->addSubWindow(pages)->show();
    QTabBar* inner = pages->tabBar();
    const QSize innerIcons = inner->iconSize();
    frame->ExecuteCommand(ID_MDI_TABS);

    // Only the area's direct child tab bar gets the frame's settings; the child's inner bar keeps
    // expanding and its icon size.
    const QList<QTabBar*> own = frame->MdiArea()->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(own.size(), 1);
    EXPECT_FALSE(own.front()->expanding());
    EXPECT_TRUE(inner->expanding());
    EXPECT_EQ(inner->iconSize(), innerIcons);
}

TEST_F(MainFrameTest, CloseDocumentClosesTheClickedTabsWindow)
{
    // The app starts with one window; this opens a second one.
    app->OnFileNew();
    const QList<QMdiSubWindow*> windows = frame->MdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 2);
    frame->MdiArea()->setActiveSubWindow(windows[1]);
    EXPECT_FALSE(frame->Action(ID_CLOSE_DOCUMENT)->isEnabled());
    // The clicked tab, not the active window, chooses which window closes, so Close Document is
    // enabled only once a tab is recorded.
    frame->SetClickedTabWindow(windows[0]);
    frame->UpdateCommands();
    EXPECT_TRUE(frame->Action(ID_CLOSE_DOCUMENT)->isEnabled());
    frame->ExecuteCommand(ID_CLOSE_DOCUMENT);
    // Closing a subwindow may finish in later events, so they run before the list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->MdiArea()->subWindowList(), QList<QMdiSubWindow*>{windows[1]});
}

namespace {

// Right-clicks the widget at pos; when the popup is up, runs answer with it and closes it.
void RightClick(QWidget* widget, QPoint pos, const std::function<void(QWidget* popup)>& answer)
{
    // The timer is queued before the event is sent, so it fires inside the loop the popup runs,
    // while that popup is active; if no popup came up, answer gets null.
    QTimer::singleShot(0, [answer] {
        QWidget* popup = QApplication::activePopupWidget();
        answer(popup);
        if (popup)
            popup->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
}

}  // namespace

TEST_F(MainFrameTest, ContextMenusOfTheTabsAndTheEmptyArea)
{
    app->OnFileNew();
    const QList<QMdiSubWindow*> windows = frame->MdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 2);
    frame->MdiArea()->setActiveSubWindow(windows[1]);
    auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    QWidget* shown = nullptr;
    // Right-clicking the first tab brings up TabMenu, and Close Document from it closes that tab's
    // window, not the active one.
    RightClick(tabs, tabs->tabRect(0).center(), [&](QWidget* popup) {
        shown = popup;
        frame->Action(ID_CLOSE_DOCUMENT)->trigger();
    });
    EXPECT_EQ(shown, frame->TabMenu());
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->MdiArea()->subWindowList(), QList<QMdiSubWindow*>{windows[1]});

    // With free windows and the active one minimised, a right-click on the empty viewport brings
    // up the toolbar context menu instead.
    frame->ExecuteCommand(ID_MDI_TABS);
    windows[1]->showMinimized();
    RightClick(frame->MdiArea()->viewport(), QPoint(5, 5), [&](QWidget* popup) { shown = popup; });
    EXPECT_EQ(shown, frame->ToolbarContextMenu());
}

TEST_F(MainFrameTest, TilingMakesRowsOrColumns)
{
    frame->ExecuteCommand(ID_MDI_TABS);  // free windows
    app->OnFileNew();
    const QList<QMdiSubWindow*> windows = frame->MdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 2);
    // Horizontal tiling stacks the windows as rows with the same left edge; vertical tiling sets
    // them side by side with the same top edge.
    frame->ExecuteCommand(ID_WINDOW_TILE_HORZ);
    EXPECT_EQ(windows[0]->geometry().left(), windows[1]->geometry().left());
    EXPECT_LT(windows[0]->geometry().bottom(), windows[1]->geometry().top());
    frame->ExecuteCommand(ID_WINDOW_TILE_VERT);
    EXPECT_EQ(windows[0]->geometry().top(), windows[1]->geometry().top());
    EXPECT_LT(windows[0]->geometry().right(), windows[1]->geometry().left());
    frame->ExecuteCommand(ID_WINDOW_CASCADE);  // overlapping, each a good part of the area
    const QRect area = frame->MdiArea()->viewport()->rect();
    EXPECT_LT(windows[0]->geometry().topLeft().x(), windows[1]->geometry().topLeft().x());
    EXPECT_LT(windows[0]->geometry().topLeft().y(), windows[1]->geometry().topLeft().y());
    EXPECT_TRUE(windows[0]->geometry().intersects(windows[1]->geometry()));
    EXPECT_GE(windows[1]->width(), area.width() / 2);
}

TEST_F(MainFrameTest, TitleFollowsTheActiveWindowAndWhatItShows)
{
    app->OnFileNew();
    const QList<QMdiSubWindow*> windows = frame->MdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 2);
    frame->MdiArea()->setActiveSubWindow(windows[0]);
    windows[0]->widget()->setWindowTitle(QStringLiteral("\\Root\\Photos"));  // the window moved on
    // The frame title is the application name, a dash and the active window's title, and it
    // follows that title as it changes.
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Velkor - \\Root\\Photos"));
    frame->MdiArea()->setActiveSubWindow(windows[1]);
    windows[1]->widget()->setWindowTitle(QStringLiteral("\\Root\\Music"));
    // A title change in an inactive window leaves the frame title alone.
    windows[0]->widget()->setWindowTitle(QStringLiteral("\\Root\\Other"));  // not the active one
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Velkor - \\Root\\Music"));
}

// A maximised window's title stands once, in brackets, and follows the window as it moves on and is restored.
TEST_F(MainFrameTest, TitleOfAMaximisedWindowNamesItOnce)
{
    frame->ExecuteCommand(ID_MDI_TABS);  // free windows
    QMdiSubWindow* window = frame->MdiArea()->activeSubWindow();
    ASSERT_NE(window, nullptr);
    window->widget()->setWindowTitle(QStringLiteral("\\Root"));
    const struct {
        std::function<void()> step;
        const char* title;
    } steps[] = {
        {[&] { window->showMaximized(); }, "Velkor - [\\Root]"},
        {[&] { window->widget()->setWindowTitle(QStringLiteral("\\Root\\Photos")); }, "Velkor - [\\Root\\Photos]"},
        {[&] { window->showNormal(); }, "Velkor - \\Root\\Photos"},
        {[&] { window->widget()->setWindowTitle(QStringLiteral("\\Root\\Music")); }, "Velkor - \\Root\\Music"},
        {[&] { window->showMaximized(); }, "Velkor - [\\Root\\Music]"},
        {[&] { window->widget()->setWindowTitle(QStringLiteral("\\Root")); }, "Velkor - [\\Root]"},
    };
    // Each step changes the maximised state or the view's title, and the frame title must follow
    // it at once, with brackets only while maximised.
    for (const auto& step : steps) {
        step.step();
        EXPECT_EQ(frame->windowTitle(), QLatin1String(step.title));
    }
}

// After a restart the maximised free window that was active names the node it shows again.
TEST_F(MainFrameTest, TitleAfterARestartWithAMaximisedWindow)
{
    // Showing the catalogue root gives the view a real title, which must differ from the no-data
    // title, so the check after the restart means something.
    frame->ExecuteCommand(ID_MDI_TABS);  // free windows
    CCatalogItemIDList root;
    app->DataSource()->GetRootIdentifier(root);
    auto* view = qobject_cast<CMultiView*>(frame->MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(view, nullptr);
    view->SetContent(QZ_CONTENT_CATALOGUE, &root, app->DataSource());
    frame->MdiArea()->activeSubWindow()->showMaximized();
    const QString shown = view->windowTitle();
    EXPECT_NE(shown, QStringLiteral("No Data"));
    Restart();
    // The restored app must reopen the window maximised, with free windows and the same node
    // shown, and put its title in brackets in the frame title.
    QMdiSubWindow* window = frame->MdiArea()->activeSubWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(frame->MdiArea()->viewMode(), QMdiArea::SubWindowView);
    EXPECT_EQ(window->widget()->windowTitle(), shown);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Velkor - [%1]").arg(shown));
}

TEST_F(MainFrameTest, ManyTiledWindowsKeepTheirUsefulSizeInsideTheArea)
{
    frame->ExecuteCommand(ID_MDI_TABS);  // free windows
    frame->resize(800, 600);
    // Seven new windows plus the one the app starts with make eight, in an 800 by 600 frame.
    for (int i = 1; i < 8; ++i)
        app->OnFileNew();
    const QList<QMdiSubWindow*> windows = frame->MdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 8);
    for (int command : {ID_WINDOW_TILE_HORZ, ID_WINDOW_TILE_VERT}) {
        frame->ExecuteCommand(command);
        const QRect area = frame->MdiArea()->viewport()->rect();
        for (QMdiSubWindow* window : windows) {
            // Each window must stay inside the viewport and never shrink below its minimum size
            // hint, whichever way the eight are tiled.
            EXPECT_TRUE(area.contains(window->geometry())) << command;
            EXPECT_GE(window->height(), window->minimumSizeHint().height()) << command;
            EXPECT_GE(window->width(), window->minimumSizeHint().width()) << command;
        }
    }
}

namespace {

// Registers as a list window and counts the options-changed events the bus delivers to that kind.
class OptionsListener : public CViewEventListener {
public:
    uint32_t GetListenerKind() const override { return VIEW_KIND_LIST_WINDOW; }
    int32_t OnViewEvent(CViewEvent* event) override
    {
        if (event->code == VIEW_EVENT_OPTIONS_CHANGED)
            ++changes;
        return 0;
    }
    int changes = 0;
};

// Answers the next modal Options dialog: types into the window limit, then OK or Cancel.
void AnswerOptions(bool ok)
{
    // Fires inside the dialog's own modal loop, which ExecuteCommand starts. A failed ASSERT here
    // only returns from the lambda, leaving the dialog open.
    QTimer::singleShot(0, [ok] {
        auto* dialog = qobject_cast<COptions*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* windows = dialog->findChild<QLineEdit*>(QStringLiteral("idc_1034"));
        windows->clear();
        QTest::keyClicks(windows, QStringLiteral("15"));
        if (ok)
            dialog->accept();
        else
            dialog->reject();
    });
}

}  // namespace

TEST_F(MainFrameTest, OptionsOkSendsOneEventThenWritesConfig)
{
    OptionsListener listener;
    app->EventBus()->Register(&listener);
    const QString config = DataFolder() + QStringLiteral("config.xml");
    // Cancel must send no options-changed event and write no config file.
    AnswerOptions(false);
    frame->ExecuteCommand(ID_APP_OPTIONS);
    EXPECT_EQ(listener.changes, 0);
    EXPECT_FALSE(QFile::exists(config));

    AnswerOptions(true);
    // OK sends exactly one event and then writes the config, which is read back through
    // CAppOptions.
    frame->ExecuteCommand(ID_APP_OPTIONS);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_TRUE(QFile::exists(config));
    CAppOptions saved;
    saved.Load(config);
    EXPECT_EQ(saved.maxNumberOfWindows, 10);
    // Unregistering before the listener leaves scope keeps the bus from holding a pointer to it.
    app->EventBus()->Unregister(&listener);
}

// The frame goes with list windows open, closed first (the program's end) or not: what its children signal on
// their way out (the MDI area's window activation above all) reaches no handler of the half-destroyed frame.
TEST_F(MainFrameTest, DestroyedWithListWindowsOpen)
{
    // Runs once with the frame closed first and once deleting it at once. After DeleteFrame the
    // app reports no main frame, and Restart brings up a new app for the next round and for
    // TearDown.
    for (const bool closed : {true, false}) {
        app->OnFileNew();
        ASSERT_GE(frame->MdiArea()->subWindowList().size(), 2);
        if (closed)
            frame->close();
        app->DeleteFrame();
        EXPECT_EQ(app->MainFrame(), nullptr);
        Restart();
    }
}
