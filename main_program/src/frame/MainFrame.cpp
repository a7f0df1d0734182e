/*
 * Main window of a catalogue browser: it builds one action per command-table entry, the menus, the
 * toolbars, three docks (catalogue tree, information panes, output lists) and an MDI area of list
 * windows around them. Each command is routed through RouteTargets, which orders the focused dock
 * pane, the visible output bar, the active list window, the frame and the application. The first
 * target whose OnUpdateCommand claims an id decides whether it is enabled or checked, and that
 * target runs it. UpdateCommands refreshes every action on a timer, on focus changes, when a menu
 * opens and after each command. LoadFrame must run after construction to build all of this; the
 * workspace is restored there and saved on close, and a close is held back while a scan runs.
 */
#include "MainFrame.h"

#include "app/AppIcons.h"
#include "app/AppOptions.h"
#include "app/CatalogApp.h"
#include "panes/CatalogTree.h"
#include "CommandTable.h"
#include "FrameDialogs.h"
#include "panes/InformationBar.h"
#include "ItemHistory.h"
#include "model/CatalogDataSource.h"
#include "OptionsDialog.h"
#include "OutputBar.h"
#include "app/PromptBoxes.h"
#include "app/ScannerFacade.h"
#include "app/ViewEventBus.h"
#include "app/commands.h"
#include "views/MultiView.h"

#include "qzshared/PromptService.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <utility>

namespace {

// Period of the polling that re-evaluates every action's state, so enabled and checked marks also
// follow changes that no signal reports.
constexpr int kUpdateIntervalMs = 250;
// Counts the ids from the first to the tenth user tool inclusive; LoadUserTools keeps no more
// entries than this.
constexpr int kMaxUserTools = ID_USER_TOOL10 - ID_USER_TOOL1 + 1;

// Dock title bars shaded from the palette's highlight colour to its window colour; ApplyCaptions
// sets this only when captions and gradient are both on.
const char* const kGradientStyle =
    "QDockWidget::title { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 palette(highlight), "
    "stop:1 palette(window)); padding-left: 4px; }";

// Returns the full path of the first candidate found on the executable search path, tried in list
// order, or an empty string when none is found.
QString FirstProgram(std::initializer_list<const char*> candidates)
{
    for (const char* candidate : candidates) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(candidate));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// Builds at most two tools, a text editor and a file manager, each from the first installed
// candidate; the file manager opens the home folder. A kind with no installed candidate is left
// out, so the list may be empty.
QList<SUserTool> DefaultUserTools()
{
    QList<SUserTool> tools;
    const QString editor = FirstProgram(
        {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "xed", "pluma", "featherpad", "leafpad"});
    if (!editor.isEmpty())
        tools.append({QStringLiteral("Text Editor"), editor, {}});
    const QString files = FirstProgram({"nautilus", "dolphin", "thunar", "nemo", "caja", "pcmanfm-qt", "pcmanfm"});
    if (!files.isEmpty())
        tools.append({QStringLiteral("File Manager"), files, {QDir::homePath()}});
    return tools;
}

// "Velkor - <title of the active list window>". A maximised window among free windows stands in brackets: that is
// the form in which the MDI area adds a maximised child's title to the frame's while the child's buttons sit in the
// menu bar, and the area adds nothing to a title that already holds "- [<title>]".
QString FrameTitle(const QMdiSubWindow* child)
{
    // No active list window: the title is the program's name alone.
    if (!child)
        return QStringLiteral("Velkor");
    // In tabbed view, or for a window that is not maximised, the plain form is used.
    const bool bracketed = child->isMaximized() && child->mdiArea()->viewMode() == QMdiArea::SubWindowView;
    return bracketed ? QStringLiteral("Velkor - [%1]").arg(child->windowTitle())
                     : QStringLiteral("Velkor - %1").arg(child->windowTitle());
}

}  // namespace

// Only names the window and sets its title and icon; every widget is built by LoadFrame, so until
// then m_mdiArea is null and UpdateCommands does nothing.
CMainFrame::CMainFrame(CCatalogApp& app)
    : m_app(app)
{
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowTitle(QStringLiteral("Velkor"));
    setWindowIcon(ProgramIcon());
}

CMainFrame::~CMainFrame()
{
    // The children go after this body, when the frame is only a QWidget, and signal on their way out (the MDI
    // area activates and deactivates windows, the focus moves): none of that may reach the frame's handlers.
    disconnect(qApp, nullptr, this, nullptr);
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    // The receiver is normally cleared when the close is accepted; a frame deleted without closing clears it here.
    ClearErrorMessageReceiver();
    // A scan's job left running (the user quit without waiting for it) keeps no name through the frame.
    SetScanJob(nullptr);
    // The tree and the information panes leave the bus before the frame's members go.
    delete m_catalogBar;
    delete m_informationBar;
}

// The order matters: actions exist before the menus and toolbars that look them up, toolbars
// before CreateDocks builds the toolbar menu from them, docks before restoreState matches them by
// object name, the application's settings before ApplyTabSettings reads the tab options, and the
// Tools menu before LoadUserTools inserts into it. It returns true on every path.
bool CMainFrame::LoadFrame()
{
    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("mdiClient"));
    // Right clicks on the empty MDI background reach eventFilter, which shows the toolbar menu.
    m_mdiArea->viewport()->installEventFilter(this);
    setCentralWidget(m_mdiArea);

    CreateActions();
    CreateMenus();
    CreateToolBars();
    statusBar()->setObjectName(QStringLiteral("idc_59393"));
    // Stretch 1 lets the "Ready" label take the status bar's spare width.
    statusBar()->addWidget(new QLabel(QStringLiteral("Ready")), 1);
    CreateDocks();
    setDockNestingEnabled(true);
    CreateCommandParts();

    RestoreWorkspace();
    m_app.LoadSettings();
    ApplyTabSettings();
    LoadUserTools();

    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        // The title follows the active window also when that window moves on to another folder or is maximised
        // or restored. The list window's own signal comes after the sub-window has taken over its title.
        if (window && window->widget()) {
            // Qt::UniqueConnection keeps a window that is activated again from gaining a second
            // connection and updating the title twice.
            connect(window->widget(), &QWidget::windowTitleChanged, this, &CMainFrame::UpdateTitle,
                    Qt::UniqueConnection);
            connect(window, &QMdiSubWindow::windowStateChanged, this, &CMainFrame::UpdateTitle, Qt::UniqueConnection);
        }
        UpdateTitle();
        UpdateCommands();
    });
    // OnFocusChanged remembers the last focused widget that is not a menu, which RouteTargets
    // needs while a menu holds the focus.
    connect(qApp, &QApplication::focusChanged, this, &CMainFrame::OnFocusChanged);
    // The frame owns the timer; closeEvent stops it before the frame goes.
    m_updateTimer = new QTimer(this);
    connect(m_updateTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommands);
    m_updateTimer->start(kUpdateIntervalMs);

    // Reports sent to the error message receiver come to OnErrorMessage; closeEvent and the
    // destructor clear the receiver.
    SetErrorMessageReceiver(this, [this](const CErrorMessage& record) { OnErrorMessage(&record); });
    // Prompts asked through the prompt service show as message boxes over the frame until
    // closeEvent uninstalls them.
    CPromptService::install(this, std::make_shared<CMessageBoxPrompts>(this));
    UpdateCommands();
    return true;
}

// Each action keeps its command id in data(), is checkable unless its table style is Plain, and
// runs through ExecuteCommand, so routing decides who handles it. The tool tip drops the
// accelerator mark and any "...": "&Options..." becomes "Options".
void CMainFrame::CreateActions()
{
    for (const SCommandInfo& info : CommandTable()) {
        auto* action = new QAction(CommandIcon(info.id), info.text, this);
        action->setData(info.id);
        QList<QKeySequence> keys;
        for (const QString& key : info.shortcuts)
            keys.append(QKeySequence(key));
        action->setShortcuts(keys);
        action->setCheckable(info.style != CommandStyle::Plain);
        action->setToolTip(QString(info.text).remove(u'&').remove(QStringLiteral("...")));
        connect(action, &QAction::triggered, this, [this, id = info.id] { ExecuteCommand(id); });
        addAction(action);  // keys work whether or not a menu or toolbar shows the command
        m_actions.insert(info.id, action);
    }
    // Three exclusive groups: list view modes, tab positions and application looks. UpdateCommands
    // still sets each action's check from its owner's answer.
    for (const auto& group : {std::initializer_list<int>{ID_VIEW_LARGE_ICONS, ID_VIEW_SMALL_ICONS, ID_VIEW_LIST,
                                                          ID_VIEW_DETAILS, ID_VIEW_THUMBNAILS},
                              {ID_MDI_TABS_TOP, ID_MDI_TABS_BOTTOM},
                              {ID_LOOK_2000, ID_LOOK_XP, ID_LOOK_2003, ID_LOOK_2005}}) {
        auto* radio = new QActionGroup(this);
        for (int id : group)
            radio->addAction(m_actions.value(id));
    }
}

// An id of 0 stands for a separator; other ids must be in m_actions, because value() gives null
// for an unknown id.
void CMainFrame::AddItems(QMenu* menu, std::initializer_list<int> ids)
{
    for (int id : ids) {
        if (id == 0)
            menu->addSeparator();
        else
            menu->addAction(m_actions.value(id));
    }
}

// A null parent puts the menu on the menu bar. Each menu refreshes all command states as it opens,
// so its items are current even between timer ticks.
QMenu* CMainFrame::AddMenu(QMenu* parent, const QString& title, std::initializer_list<int> ids)
{
    QMenu* menu = parent ? parent->addMenu(title) : menuBar()->addMenu(title);
    AddItems(menu, ids);
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
    return menu;
}

void CMainFrame::CreateMenus()
{
    menuBar()->setObjectName(QStringLiteral("idc_59398"));
    AddMenu(nullptr, QStringLiteral("&File"), {ID_CREATE_FOLDER, ID_ITEM_RENAME, 0, ID_APP_EXIT});
    AddMenu(nullptr, QStringLiteral("&Edit"),
            {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0, ID_ITEM_DELETE, 0, ID_EDIT_SELECT_ALL,
             ID_EDIT_INVERT_SELECTION, 0, ID_EDIT_FIND, 0, ID_ITEM_PROPERTIES});
    QMenu* view = AddMenu(nullptr, QStringLiteral("&View"),
                          {ID_VIEW_LARGE_ICONS, ID_VIEW_SMALL_ICONS, ID_VIEW_LIST, ID_VIEW_DETAILS,
                           ID_VIEW_THUMBNAILS, 0});
    AddMenu(view, QStringLiteral("Arrange Icons by"),
            {ID_ARRANGE_BY_NAME, ID_ARRANGE_BY_ALIAS, ID_ARRANGE_BY_LENGTH, ID_ARRANGE_BY_ATTRIBUTES,
             ID_ARRANGE_BY_CREATED, ID_ARRANGE_BY_MODIFIED, ID_ARRANGE_BY_USER_INDEX, ID_ARRANGE_BY_TYPE});
    AddMenu(view, QStringLiteral("Go To"), {ID_GO_BACK, ID_GO_FORWARD, 0, ID_GO_UP, ID_GO_ROOT});
    view->addSeparator();
    AddItems(view, {ID_VIEW_REFRESH, ID_CLEAR_ALL_MESSAGES, 0, ID_VIEW_STATUS_BAR, ID_VIEW_CAPTIONS, ID_MDI_TABS});
    AddMenu(view, QStringLiteral("Application Look"), {ID_LOOK_2000, ID_LOOK_XP, ID_LOOK_2003, ID_LOOK_2005});
    // Kept so that LoadUserTools can insert the user tools into this menu.
    m_toolsMenu = AddMenu(nullptr, QStringLiteral("&Tools"),
                          {ID_CREATE_MEDIA_IMAGE, 0, ID_SCANNING_RULES, ID_EXTENSION_SETTINGS, 0, ID_APP_OPTIONS});
    AddMenu(nullptr, QStringLiteral("&Window"),
            {ID_WINDOW_NEW, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_TILE_VERT, ID_WINDOW_ARRANGE, 0,
             ID_WINDOW_LIST});
    AddMenu(nullptr, QStringLiteral("&Help"), {ID_HELP, ID_HELP_INDEX, ID_HELP_FINDER, 0, ID_APP_ABOUT});

    // Context menu for the MDI tab bar, shown by eventFilter after it has recorded the clicked
    // tab's window.
    m_tabMenu = new QMenu(this);
    m_tabMenu->setObjectName(QStringLiteral("menu_162"));
    AddItems(m_tabMenu, {ID_MDI_TAB_ICONS, ID_MDI_TABS_TOP, ID_MDI_TABS_BOTTOM, 0, ID_CLOSE_DOCUMENT});
    connect(m_tabMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
}

// The object name is built from the bar id, which lets saveState and restoreState match the bar;
// the "barId" property is what ToolBar(id) searches for. A command id of 0 adds a separator.
QToolBar* CMainFrame::AddToolBar(int id, const QString& title, std::initializer_list<int> ids)
{
    QToolBar* toolbar = addToolBar(title);
    toolbar->setObjectName(QStringLiteral("idc_%1").arg(id));
    toolbar->setProperty("barId", id);
    toolbar->setIconSize(QSize(16, 16));
    for (int command : ids) {
        if (command == 0)
            toolbar->addSeparator();
        else
            toolbar->addAction(m_actions.value(command));
    }
    m_toolbars.append(toolbar);
    return toolbar;
}

void CMainFrame::CreateToolBars()
{
    AddToolBar(ID_STANDARD_TOOLBAR, QStringLiteral("Standard"),
               {ID_GO_BACK, ID_GO_FORWARD, 0, ID_GO_UP, ID_GO_ROOT, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE,
                ID_ITEM_DELETE, 0, ID_ITEM_PROPERTIES, 0, ID_HELP});
    AddToolBar(ID_TOOLS_TOOLBAR, QStringLiteral("Tools"), {ID_CREATE_MEDIA_IMAGE});
    AddToolBar(ID_VIEW_TOOLBAR, QStringLiteral("View"),
               {ID_VIEW_REFRESH, 0, ID_EDIT_FIND, 0, ID_VIEW_LARGE_ICONS, ID_VIEW_SMALL_ICONS, ID_VIEW_LIST,
                ID_VIEW_DETAILS, ID_VIEW_THUMBNAILS});
    AddToolBar(ID_WINDOWS_TOOLBAR, QStringLiteral("Windows"),
               {ID_VIEW_CATALOG_WINDOW, ID_VIEW_OUTPUT_WINDOW, ID_VIEW_INFORMATION_WINDOW, 0, ID_WINDOW_NEW_VIEW,
                ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_TILE_VERT, ID_WINDOW_LIST});
}

// Each dock gets an object name from its id so restoreState can place it. The catalogue tree gets
// the data source, the event bus, the frame and the MDI area, and the frame is also its focus
// owner.
void CMainFrame::CreateDocks()
{
    const auto makeDock = [this](int id, const QString& title) {
        auto* dock = new QDockWidget(title, this);
        dock->setObjectName(QStringLiteral("idc_%1").arg(id));
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        return dock;
    };
    m_catalogueDock = makeDock(ID_CATALOGUE_BAR, QStringLiteral("Catalogue"));
    STreeServices services;
    services.dataSource = m_app.DataSource();
    services.bus = m_app.EventBus();
    services.frame = this;
    services.mdiArea = m_mdiArea;
    services.focusOwner = this;
    m_catalogBar = new CCatalogBar(services, m_catalogueDock);
    m_catalogueDock->setWidget(m_catalogBar);
    m_informationDock = makeDock(ID_INFORMATION_BAR, QStringLiteral("Information"));
    m_informationBar = new CInformationBar(m_app.EventBus(), m_informationDock);
    m_informationDock->setWidget(m_informationBar);
    m_outputDock = makeDock(ID_OUTPUT_BAR, QStringLiteral("Output"));
    m_outputBar = new COutputBar(m_outputDock, m_app.EventBus(), &m_app);
    m_outputDock->setWidget(m_outputBar);

    addDockWidget(Qt::LeftDockWidgetArea, m_catalogueDock);
    // The information dock goes below the catalogue dock, in the same left area.
    splitDockWidget(m_catalogueDock, m_informationDock, Qt::Vertical);
    addDockWidget(Qt::BottomDockWidgetArea, m_outputDock);
    // Wide enough for the information panes' picture beside a date with seconds.
    resizeDocks({m_catalogueDock}, {330}, Qt::Horizontal);
    resizeDocks({m_outputDock}, {150}, Qt::Vertical);
    // The tree and the information panes share the left side; the panes need room for a picture and its rows.
    resizeDocks({m_catalogueDock, m_informationDock}, {1, 1}, Qt::Vertical);

    // Built after the toolbars, since it lists each toolbar's own show/hide action; it serves as
    // the main window's popup and as the MDI background's context menu.
    m_toolbarMenu = new QMenu(this);
    m_toolbarMenu->setObjectName(QStringLiteral("menu_131"));
    for (QToolBar* toolbar : m_toolbars)
        m_toolbarMenu->addAction(toolbar->toggleViewAction());
    m_toolbarMenu->addSeparator();
    for (int id : {ID_VIEW_CATALOG_WINDOW, ID_VIEW_OUTPUT_WINDOW, ID_VIEW_INFORMATION_WINDOW})
        m_toolbarMenu->addAction(m_actions.value(id));
    m_toolbarMenu->addSeparator();
    m_toolbarMenu->addAction(m_actions.value(ID_VIEW_CUSTOMIZE));
    connect(m_toolbarMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
}

QMenu* CMainFrame::createPopupMenu()
{
    // QMainWindow deletes the menu it gets here after showing it: hand out a copy of the toolbar menu.
    auto* menu = new QMenu(this);
    menu->addActions(m_toolbarMenu->actions());
    UpdateCommands();
    return menu;
}

// Linear search on the "barId" property set by AddToolBar; returns null when no toolbar has that
// id.
QToolBar* CMainFrame::ToolBar(int id) const
{
    for (QToolBar* toolbar : m_toolbars) {
        if (toolbar->property("barId").toInt() == id)
            return toolbar;
    }
    return nullptr;
}

// Returns null for any id other than the three dock bar ids.
QDockWidget* CMainFrame::Dock(int id) const
{
    switch (id) {
    case ID_CATALOGUE_BAR:
        return m_catalogueDock;
    case ID_INFORMATION_BAR:
        return m_informationDock;
    case ID_OUTPUT_BAR:
        return m_outputDock;
    default:
        return nullptr;
    }
}

COutputList* CMainFrame::GetOutputList(int id) const
{
    // Null when the output bar does not exist; otherwise the bar decides what the id yields.
    return m_outputBar ? m_outputBar->GetList(id) : nullptr;
}

// Without saved geometry, or when it fails to apply, the frame takes 85% of the primary screen's
// available size (1920x1040 gives 1632x884), or 1100x760 when no screen is known.
void CMainFrame::RestoreWorkspace()
{
    const QByteArray geometry = m_app.GetSectionValue(QStringLiteral("Workspace/Geometry")).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        resize(screen ? screen->availableSize() * 0.85 : QSize(1100, 760));
    }
    // A bar restored floating makes its own window at once, which names the frame's window as its parent: the
    // frame's window is made first.
    winId();
    restoreState(m_app.GetSectionValue(QStringLiteral("Workspace/State")).toByteArray());
    // A window manager takes a bar mapped before its frame for a window of its own, which goes behind the frame
    // at the first click: floating bars are shown once the frame is.
    for (QDockWidget* dock : {m_catalogueDock, m_informationDock, m_outputDock}) {
        if (dock->isFloating() && !dock->isHidden()) {
            dock->hide();
            m_floatingToShow.append(dock);
        }
    }
    // The status bar shows unless the settings say otherwise.
    statusBar()->setVisible(m_app.GetSectionValue(QStringLiteral("Workspace/StatusBar"), true).toBool());
}

void CMainFrame::SaveWorkspace()
{
    m_app.WriteSectionValue(QStringLiteral("Workspace/Geometry"), saveGeometry());
    m_app.WriteSectionValue(QStringLiteral("Workspace/State"), saveState());
    // isVisibleTo(this) records the status bar's own setting, whether or not the frame itself is
    // on screen at that moment.
    m_app.WriteSectionValue(QStringLiteral("Workspace/StatusBar"), statusBar()->isVisibleTo(this));
}

// Reads up to kMaxUserTools entries and drops any without a name or a program, so kept tools are
// numbered without gaps. When none is kept, the defaults are written back in place of the stored
// list. If no default program is found either, an empty list is written and the defaults are
// looked for again at the next start.
void CMainFrame::LoadUserTools()
{
    QSettings& settings = m_app.Settings();
    const int count = settings.beginReadArray(QStringLiteral("Status/UserTools"));
    for (int i = 0; i < count && i < kMaxUserTools; ++i) {
        settings.setArrayIndex(i);
        const SUserTool tool{settings.value(QStringLiteral("Name")).toString(),
                             settings.value(QStringLiteral("Program")).toString(),
                             settings.value(QStringLiteral("Arguments")).toStringList()};
        if (!tool.name.isEmpty() && !tool.program.isEmpty())
            m_userTools.append(tool);
    }
    settings.endArray();
    if (m_userTools.isEmpty()) {
        m_userTools = DefaultUserTools();
        settings.beginWriteArray(QStringLiteral("Status/UserTools"), int(m_userTools.size()));
        for (int i = 0; i < m_userTools.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("Name"), m_userTools[i].name);
            settings.setValue(QStringLiteral("Program"), m_userTools[i].program);
            settings.setValue(QStringLiteral("Arguments"), m_userTools[i].arguments);
        }
        settings.endArray();
    }
    // The tools go before Scanning Rules, after the separator that follows Create Media Image. The
    // separator added below them keeps them in a section of their own.
    QAction* before = m_actions.value(ID_SCANNING_RULES);
    for (int i = 0; i < m_userTools.size(); ++i) {
        auto* action = new QAction(m_userTools[i].name, this);
        // Tool i gets id ID_USER_TOOL1 + i: with two tools, ID_USER_TOOL1 and ID_USER_TOOL1 + 1,
        // matching the range OnUpdateCommand claims.
        const int id = ID_USER_TOOL1 + i;
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        m_toolsMenu->insertAction(before, action);
        m_actions.insert(id, action);
    }
    if (!m_userTools.isEmpty())
        m_toolsMenu->insertSeparator(before);
}

// The index must lie within m_userTools. The program is started detached, so it keeps running
// after the frame has gone. A failed start becomes an error note in the message list, brought into
// view.
void CMainFrame::RunUserTool(int index)
{
    const SUserTool& tool = m_userTools.at(index);
    if (!QProcess::startDetached(tool.program, tool.arguments))
        AddNote(QZ_MSG_ERROR, QStringLiteral("Unable to start %1").arg(tool.program), 0, true);
}

void CMainFrame::OnFocusChanged(QWidget*, QWidget* now)
{
    // A menu that takes the focus is not remembered, so m_commandFocus keeps pointing at the view
    // whose commands the menu shows.
    if (now && !IsMenuWidget(now))
        m_commandFocus = now;
    UpdateCommands();
}

bool CMainFrame::IsMenuWidget(const QWidget* widget)
{
    return qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget);
}

// The order is the routing priority, and the first target that claims an id wins. A focused tree
// or information pane comes before the output bar and the active list window, so it gets shared
// commands such as Copy. The frame and then the application come last.
std::vector<CCommandTarget*> CMainFrame::RouteTargets() const
{
    std::vector<CCommandTarget*> targets;
    // A menu opened from the keyboard takes the focus; its commands are those of the view that had it before.
    QWidget* focus = QApplication::focusWidget();
    if (IsMenuWidget(focus))
        focus = m_commandFocus;
    for (QDockWidget* dock : {m_catalogueDock, m_informationDock}) {
        if (!focus || !dock->isAncestorOf(focus))
            continue;
        // The nearest command target at or above the focused widget, stopping below the dock; a
        // dock holding the focus but no target adds nothing.
        for (QWidget* widget = focus; widget && widget != dock; widget = widget->parentWidget()) {
            if (auto* target = dynamic_cast<CCommandTarget*>(widget)) {
                targets.push_back(target);
                break;
            }
        }
    }
    if (m_outputDock->isVisible())
        targets.push_back(m_outputBar);
    if (QMdiSubWindow* child = m_mdiArea->activeSubWindow()) {
        if (auto* target = dynamic_cast<CCommandTarget*>(child->widget()))
            targets.push_back(target);
    }
    // The method is const, but the targets are handed out for commands that change them.
    targets.push_back(const_cast<CMainFrame*>(this));
    targets.push_back(&m_app);
    return targets;
}

// The data source's BeginCommand and EndCommand bracket the whole command, the reconnect and the
// tree refresh included. Only the first target that claims the id is asked to run it, and only
// when it reports the command enabled. An id that no target claims does nothing. The states are
// refreshed afterwards.
void CMainFrame::ExecuteCommand(int id)
{
    CCatalogDataSource* source = m_app.DataSource();
    if (source)
        source->BeginCommand();
    // A refresh first opens the database catalogue's connection anew: a server that was lost may be back, or
    // one that could not be reached at the start answers now.
    if (id == ID_VIEW_REFRESH && source && source->Reconnect() == QZ_S_CATALOGUE_JOINED)
        ShowJoinedCatalogue();
    for (CCommandTarget* target : RouteTargets()) {
        CCommandState state;
        if (target->OnUpdateCommand(id, state)) {
            if (state.enabled)
                target->OnCommand(id);
            break;
        }
    }
    // Refresh reads the catalogue tree below its selected node again as well as the view that took it.
    if (id == ID_VIEW_REFRESH && m_catalogBar)
        m_catalogBar->Tree()->RefreshSelected();
    if (source)
        source->EndCommand();
    UpdateCommands();
}

void CMainFrame::ShowJoinedCatalogue()
{
    // The root lists both catalogues now: every view starts again from what is left of its place.
    if (m_catalogBar)
        m_catalogBar->Tree()->ReloadFromRoot();
    for (QMdiSubWindow* child : m_mdiArea->subWindowList()) {
        if (auto* view = qobject_cast<CMultiView*>(child->widget()))
            view->ShowExistingPart();
    }
}

// Before LoadFrame there is no MDI area and nothing to update. The targets are worked out once per
// pass. An action that no target claims is disabled and, if checkable, unchecked.
void CMainFrame::UpdateCommands()
{
    if (!m_mdiArea)
        return;
    const std::vector<CCommandTarget*> targets = RouteTargets();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        CCommandState state;
        bool claimed = false;
        for (CCommandTarget* target : targets) {
            if (target->OnUpdateCommand(it.key(), state)) {
                claimed = true;
                break;
            }
        }
        QAction* action = it.value();
        action->setEnabled(claimed && state.enabled);
        if (action->isCheckable())
            action->setChecked(claimed && state.checked);
    }
}

// Catalogue commands are tried first. Returning true claims the id, even when it is left disabled.
// Ids not listed here and outside the user-tool range return false, so routing goes on to the
// application.
bool CMainFrame::OnUpdateCommand(int id, CCommandState& state)
{
    if (OnUpdateCatalogueCommand(id, state))
        return true;
    const bool tabs = m_app.mdiTabs;
    const bool hasChildren = !m_mdiArea->subWindowList().isEmpty();
    switch (id) {
    case ID_VIEW_CATALOG_WINDOW:
    case ID_VIEW_OUTPUT_WINDOW:
    case ID_VIEW_INFORMATION_WINDOW:
        state.checked = Dock(id)->isVisible();
        return true;
    case ID_VIEW_TOOLBAR_TOGGLE:
        state.checked = ToolBar(ID_VIEW_TOOLBAR)->isVisible();
        return true;
    case ID_VIEW_STATUS_BAR:
        state.checked = statusBar()->isVisible();
        return true;
    case ID_VIEW_CAPTIONS:
        state.checked = m_captions;
        return true;
    case ID_VIEW_GRADIENT_CAPTIONS:
        state.enabled = m_captions;
        state.checked = m_gradient;
        return true;
    case ID_VIEW_TAB_FLAT_BORDERS:
        state.checked = m_app.tabFlatBorders;
        return true;
    case ID_MDI_TABS:
        state.checked = tabs;
        return true;
    case ID_MDI_TAB_ICONS:
        state.enabled = tabs;
        state.checked = m_app.mdiTabIcons;
        return true;
    case ID_MDI_TABS_TOP:
    case ID_MDI_TABS_BOTTOM:
        state.enabled = tabs;
        // Location 1 means top and 0 bottom, the same coding that ApplyTabSettings maps to North
        // and South.
        state.checked = m_app.mdiTabLocation == (id == ID_MDI_TABS_TOP ? 1 : 0);
        return true;
    case ID_CLOSE_DOCUMENT:
        // m_clickedTab is set from the tab bar's context menu in eventFilter.
        state.enabled = !m_clickedTab.isNull();
        return true;
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE_HORZ:
    case ID_WINDOW_TILE_VERT:
    case ID_WINDOW_ARRANGE:
        // Tabs show one child at a time: the arrangements apply to free windows only.
        state.enabled = hasChildren && !tabs;
        return true;
    case ID_SCANNING_RULES:
    case ID_EXTENSION_SETTINGS:
        state.enabled = !m_busy;
        return true;
    case ID_VIEW_CUSTOMIZE:
    case ID_HELP_KEYBOARD_MAP:
    case ID_WINDOW_LIST:
    case ID_APP_OPTIONS:
    case ID_APP_EXIT:
    case ID_VIEW_REFRESH:
        return true;
    default:
        // With two tools loaded, ID_USER_TOOL1 and ID_USER_TOOL1 + 1 are claimed and ID_USER_TOOL1
        // + 2 is not.
        return id >= ID_USER_TOOL1 && id < ID_USER_TOOL1 + m_userTools.size();
    }
}

// Catalogue commands are handled first, as in OnUpdateCommand. Each tab setting changes the
// application's option and then reapplies all of them.
void CMainFrame::OnCommand(int id)
{
    if (OnCatalogueCommand(id))
        return;
    switch (id) {
    case ID_VIEW_CATALOG_WINDOW:
    case ID_VIEW_OUTPUT_WINDOW:
    case ID_VIEW_INFORMATION_WINDOW:
        ToggleDock(Dock(id));
        break;
    case ID_VIEW_TOOLBAR_TOGGLE:
        ToolBar(ID_VIEW_TOOLBAR)->setVisible(!ToolBar(ID_VIEW_TOOLBAR)->isVisible());
        break;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisible());
        break;
    case ID_VIEW_CAPTIONS:
        SetCaptionStyle(!m_captions, m_gradient);
        break;
    case ID_VIEW_GRADIENT_CAPTIONS:
        SetCaptionStyle(true, !m_gradient);
        break;
    case ID_VIEW_TAB_FLAT_BORDERS:
        m_app.tabFlatBorders = !m_app.tabFlatBorders;
        ApplyTabSettings();
        break;
    case ID_MDI_TABS:
        m_app.mdiTabs = !m_app.mdiTabs;
        ApplyTabSettings();
        break;
    case ID_MDI_TAB_ICONS:
        m_app.mdiTabIcons = !m_app.mdiTabIcons;
        ApplyTabSettings();
        break;
    case ID_MDI_TABS_TOP:
    case ID_MDI_TABS_BOTTOM:
        m_app.mdiTabLocation = id == ID_MDI_TABS_TOP ? 1 : 0;
        ApplyTabSettings();
        break;
    case ID_CLOSE_DOCUMENT:
        if (m_clickedTab)
            QMetaObject::invokeMethod(m_clickedTab.data(), &QWidget::close, Qt::QueuedConnection);
        break;
    case ID_WINDOW_CASCADE:
        CascadeWindows();
        break;
    case ID_WINDOW_TILE_HORZ:
        // "Tile horizontally" stacks the windows in rows, which TileWindows selects with
        // Qt::Vertical; "tile vertically" places them side by side in columns.
        TileWindows(Qt::Vertical);
        break;
    case ID_WINDOW_TILE_VERT:
        TileWindows(Qt::Horizontal);
        break;
    case ID_WINDOW_ARRANGE:
        ArrangeIcons();
        break;
    case ID_SCANNING_RULES:
        m_app.Scanner()->SetupProfiles(this);
        break;
    case ID_EXTENSION_SETTINGS:
        m_app.Scanner()->SetupParsers(this);
        break;
    case ID_VIEW_CUSTOMIZE: {
        // The customize dialog gets the toolbars and the keyboard map action.
        CCustomizeDlg dialog(m_toolbars, m_actions.value(ID_HELP_KEYBOARD_MAP), this);
        dialog.exec();
        break;
    }
    case ID_HELP_KEYBOARD_MAP: {
        CKeyboardMapDlg dialog(this);
        dialog.exec();
        break;
    }
    case ID_WINDOW_LIST: {
        CWindowListDlg dialog(m_mdiArea, this);
        dialog.exec();
        break;
    }
    case ID_APP_OPTIONS:
        ShowOptions();
        break;
    case ID_APP_EXIT:
        close();
        break;
    case ID_VIEW_REFRESH:
        break;  // the list windows refresh themselves; ExecuteCommand refreshes the tree
    default:
        if (id >= ID_USER_TOOL1 && id < ID_USER_TOOL1 + m_userTools.size())
            RunUserTool(id - ID_USER_TOOL1);
        break;
    }
}

void CMainFrame::ToggleDock(QDockWidget* dock)
{
    dock->setVisible(!dock->isVisible());
}

void CMainFrame::SetCaptionStyle(bool captions, bool gradient)
{
    m_captions = captions;
    // m_gradient is kept while the captions are off.
    m_gradient = gradient;  // kept while the captions are off
    ApplyCaptions();
}

// With captions off, each dock gets an empty widget as its title bar, which hides the title. With
// captions on, that widget is removed and deleted, and the standard title returns. The style sheet
// is cleared unless captions and gradient are both on.
void CMainFrame::ApplyCaptions()
{
    for (QDockWidget* dock : {m_catalogueDock, m_informationDock, m_outputDock}) {
        if (!dock)
            continue;
        if (m_captions) {
            if (dock->titleBarWidget()) {
                QWidget* hidden = dock->titleBarWidget();
                dock->setTitleBarWidget(nullptr);
                delete hidden;
            }
        } else if (!dock->titleBarWidget()) {
            dock->setTitleBarWidget(new QWidget(dock));
        }
        dock->setStyleSheet(m_captions && m_gradient ? QLatin1String(kGradientStyle) : QString());
    }
}

// Turning tabs off leaves the icon and position options as they are, ready for the next switch
// back to tabs. Location 0 puts the tabs at the bottom and any other value at the top. The output
// bar's tabs follow the flat-borders option in either mode.
void CMainFrame::ApplyTabSettings()
{
    m_mdiArea->setViewMode(m_app.mdiTabs ? QMdiArea::TabbedView : QMdiArea::SubWindowView);
    if (m_app.mdiTabs) {
        m_mdiArea->setDocumentMode(true);
        m_mdiArea->setTabsClosable(true);
        m_mdiArea->setTabPosition(m_app.mdiTabLocation == 0 ? QTabWidget::South : QTabWidget::North);
        WatchTabBar();
    }
    if (m_outputBar)
        m_outputBar->Tabs()->setDocumentMode(m_app.tabFlatBorders);
}

// Called each time the tab settings are applied. Removing the filter before installing it leaves
// exactly one, which sends the bar's right clicks to eventFilter. An icon size of 0 hides the tab
// icons.
void CMainFrame::WatchTabBar()
{
    // The area's own bar is its direct child; the windows inside may have tab bars of their own.
    if (QTabBar* bar = m_mdiArea->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        bar->setExpanding(false);  // a lone tab keeps its size instead of spanning the area
        bar->setIconSize(m_app.mdiTabIcons ? QSize(16, 16) : QSize(0, 0));
        bar->removeEventFilter(this);
        bar->installEventFilter(this);
    }
}

// Separators carry no data, which reads as id 0, so they keep no icon; every other toolbar action
// takes its command's current icon. The captions are reapplied with the new images.
void CMainFrame::ReloadToolbarImages()
{
    for (QToolBar* toolbar : m_toolbars) {
        for (QAction* action : toolbar->actions()) {
            const int id = action->data().toInt();
            if (id != 0)
                action->setIcon(CommandIcon(id));
        }
    }
    ApplyCaptions();
    update();
}

// Minimised windows keep their place. The line size comes from the largest minimum size among the
// windows, at least 1. Example for rows in an 800x600 viewport with five windows of 150 minimum
// height: perLine = 600/150 = 4 and lines = 2. Windows 0 to 3 fill the left half as 400x150 rows,
// and window 4 alone takes the right half at 400x600.
void CMainFrame::TileWindows(Qt::Orientation orientation)
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
        if (!window->isMinimized())
            windows.append(window);
    }
    if (windows.isEmpty())
        return;
    // Rows (one above the other) or columns (side by side); a line holds no more windows than fit at their
    // smallest useful size, and the windows that do not fit start the next line, so every window shows its list.
    const bool rows = orientation == Qt::Vertical;
    const QRect area = m_mdiArea->viewport()->rect();
    const int count = int(windows.size());
    int least = 1;
    for (QMdiSubWindow* window : windows)
        least = std::max(least, rows ? window->minimumSizeHint().height() : window->minimumSizeHint().width());
    const int perLine = std::clamp((rows ? area.height() : area.width()) / least, 1, count);
    const int lines = (count + perLine - 1) / perLine;
    for (int i = 0; i < count; ++i) {
        const int line = i / perLine;
        // The last line may hold fewer windows, which then share its full length between them.
        const int inLine = std::min(perLine, count - line * perLine);
        const int place = i % perLine;
        QRect rect;
        if (rows)
            rect = QRect(area.width() * line / lines, area.height() * place / inLine, area.width() / lines,
                         area.height() / inLine);
        else
            rect = QRect(area.width() * place / inLine, area.height() * line / lines, area.width() / inLine,
                         area.height() / lines);
        windows[i]->showNormal();
        windows[i]->setGeometry(rect);
    }
}

// Each visible window gets two thirds of the viewport and moves down and right by a title bar
// height plus 4. The offset starts at the top left again once the next window would leave the
// viewport. In a 900x600 viewport the size is 600x400, and with a step of 24 nine windows fit
// (offsets 0 to 192) before 216 + 400 > 600 resets to 0.
void CMainFrame::CascadeWindows()
{
    // Qt's own cascade keeps each window at its current size, which leaves small windows small.
    const QRect area = m_mdiArea->viewport()->rect();
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4;
    const QSize size(area.width() * 2 / 3, area.height() * 2 / 3);
    int offset = 0;
    for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
        if (window->isMinimized())
            continue;
        if (offset + size.height() > area.height() || offset + size.width() > area.width())
            offset = 0;
        window->showNormal();
        window->setGeometry(QRect(QPoint(offset, offset), size));
        window->raise();
        offset += step;
    }
}

// Minimised windows are placed side by side along the bottom edge of the viewport, from the left.
// Windows that are not minimised are left where they are.
void CMainFrame::ArrangeIcons()
{
    int x = 0;
    const int bottom = m_mdiArea->viewport()->height();
    for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
        if (!window->isMinimized())
            continue;
        window->move(x, bottom - window->height());
        x += window->width();
    }
}

// The options are saved only when the dialog is accepted.
void CMainFrame::ShowOptions()
{
    COptions options(m_app.Options(), m_app.EventBus(), this);
    if (options.exec() == QDialog::Accepted)
        m_app.Options()->Save();
}

void CMainFrame::UpdateTitle()
{
    setWindowTitle(FrameTitle(m_mdiArea->activeSubWindow()));
}

// While busy, Scanning Rules and Extension Settings are disabled, and closeEvent holds the close
// back.
void CMainFrame::SetBusy(bool busy)
{
    m_busy = busy;
    UpdateCommands();
}

// Null records and records of type QZ_MSG_NONE are dropped. A list record first asks the output
// bar, over the event bus, to show its messages list, passing the record's bring-into-view flag.
// It is then added to that list. A record is logged when its sender asks for it, when it is a
// listed error, or when the option to log everything is on.
void CMainFrame::OnErrorMessage(const CErrorMessage* record)
{
    if (!record || record->type == QZ_MSG_NONE)
        return;
    if (record->flags & QZ_MSG_TO_LIST) {
        CViewEvent event;
        event.code = VIEW_EVENT_SHOW_OUTPUT;
        event.senderKind = VIEW_KIND_MAIN_FRAME;
        event.sender = this;
        event.parameter = record->bringIntoView;
        event.extra = OUTPUT_LIST_MESSAGES;
        m_app.EventBus()->Broadcast(VIEW_KIND_OUTPUT_BAR, &event);
        if (m_outputBar)
            m_outputBar->AddMessage(*record);
    }
    // Every error the message list shows is in the log too, whatever its sender asked for.
    const bool listedError = (record->flags & QZ_MSG_TO_LIST) && record->type == QZ_MSG_ERROR;
    if ((record->flags & QZ_MSG_TO_LOG) || listedError || m_app.everythingToLogFile)
        m_app.WriteLogLine(record);
}

// Builds a list-only record, so an error note also reaches the log through the listed-error rule
// in OnErrorMessage.
void CMainFrame::AddNote(int32_t type, const QString& text, uint32_t code, bool bringIntoView)
{
    CErrorMessage record;
    record.type = type;
    record.code = code;
    record.flags = QZ_MSG_TO_LIST;
    record.bringIntoView = bringIntoView ? 1 : 0;
    record.SetText(text);
    OnErrorMessage(&record);
}

void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_floatingToShow.isEmpty())
        return;
    // Once the frame's window has been asked to map, so that the window manager knows the bars' parent.
    QTimer::singleShot(0, this, [this] {
        // std::exchange empties the list, so later show events do not show the bars again.
        for (QDockWidget* dock : std::exchange(m_floatingToShow, {}))
            dock->show();
    });
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A running scan is stopped only when the user agrees (its job window asks); the close is then carried out
    // when its end notice has been handled, so the scanner and the catalogues stay while its worker runs.
    IScannerFacade* scanner = m_app.Scanner();
    // True when there is no scanner, or when StopParsing reports that the scan will stop.
    const bool stopping = !scanner || scanner->StopParsing();
    // A busy frame ignores the close, unless it is leaving the scan. If the scan is stopping,
    // m_closePending and WatchStoppedScan complete the close later; otherwise the frame stays
    // open. Once the close goes ahead, the open windows, the workspace and the settings are saved
    // before the timer stops.
    if (m_busy && !m_leavingScan) {
        if (stopping) {
            m_closePending = true;
            WatchStoppedScan();
        }
        event->ignore();
        return;
    }
    m_app.SaveOpenWindows();
    SaveWorkspace();
    m_app.SaveSettings();
    m_updateTimer->stop();
    event->accept();
    // From here on no window takes reports: the frame stops handling events soon.
    ClearErrorMessageReceiver();
    CPromptService::uninstall();
}

// A right click on the MDI background shows the toolbar menu. A right click on the tab bar is
// always consumed. Over a tab, it records the window at that tab's index, taken from the
// sub-window list (null past its end), and shows the tab menu.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (watched == m_mdiArea->viewport()) {
            UpdateCommands();
            m_toolbarMenu->exec(menuEvent->globalPos());
            return true;
        }
        if (auto* bar = qobject_cast<QTabBar*>(watched)) {
            const int index = bar->tabAt(menuEvent->pos());
            if (index >= 0) {
                SetClickedTabWindow(m_mdiArea->subWindowList().value(index));
                UpdateCommands();
                m_tabMenu->exec(menuEvent->globalPos());
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
