/*
 * Runs the program's start-up and shutdown and answers application-level commands. The constructor
 * publishes the object through theApp, lays out the data, temporary, log and plug-in folders and
 * reads the options. InitInstance then stops if another instance runs, creates the scanner before
 * the data source that takes its icons, builds the frame, reports start-up notices and opens list
 * windows. Factories, clock, folders and the process end come from SAppSeams. The destructor tears
 * down in dependency order and writes the options only when start-up finished.
 */
#include "CatalogApp.h"

#include "AboutDlg.h"
#include "AppOptions.h"
#include "model/CatalogDataSource.h"
#include "HelpTopics.h"
#include "HelpWindow.h"
#include "InstanceChecker.h"
#include "KelParserFacade.h"
#include "frame/MainFrame.h"
#include "views/MultiView.h"
#include "ScannerFacade.h"
#include "ViewEventBus.h"
#include "commands.h"

#include "qzshared/HelpService.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"
#include "qzshared/SettingsFileNotices.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPalette>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <cstdlib>

namespace {

// Set by the constructor and cleared by the destructor; theApp returns null outside that span.
CCatalogApp* g_app = nullptr;

const QString kInstanceName = QStringLiteral("CInstanceChecker_MMF_Velkor 2.0");
// The run logs kept in "Logs/", this run's among them.
constexpr int kKeptLogs = 20;

// Adds a slash only when missing, so folder names can be appended directly.
QString WithSlash(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

// Maps a look menu command to its look; ID_LOOK_2005 and any unlisted id give LOOK_DARK.
int LookOfCommand(int id)
{
    switch (id) {
    case ID_LOOK_2000:
        return LOOK_NATIVE;
    case ID_LOOK_XP:
        return LOOK_LIGHT;
    case ID_LOOK_2003:
        return LOOK_BLUE;
    default:
        return LOOK_DARK;
    }
}

// Starts from the style's standard palette and recolours it for the blue and dark looks only; the
// native and light looks get it unchanged.
QPalette LookPalette(int look, const QPalette& standard)
{
    QPalette palette = standard;
    if (look == LOOK_BLUE) {
        palette.setColor(QPalette::Window, QColor(0xdf, 0xe8, 0xf5));
        palette.setColor(QPalette::Button, QColor(0xe6, 0xee, 0xf8));
        palette.setColor(QPalette::AlternateBase, QColor(0xee, 0xf3, 0xfa));
        palette.setColor(QPalette::Highlight, QColor(0x3a, 0x6e, 0xb5));
        palette.setColor(QPalette::Link, QColor(0x1f, 0x4e, 0x96));
    } else if (look == LOOK_DARK) {
        const QColor window(0x35, 0x37, 0x3b), base(0x25, 0x26, 0x29), text(0xe6, 0xe6, 0xe6);
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, window);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Button, window);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::ToolTipBase, base);
        palette.setColor(QPalette::ToolTipText, text);
        palette.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xc7));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        palette.setColor(QPalette::Link, QColor(0x7a, 0xb4, 0xf5));
        palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
        // The one-argument setColor calls above set every colour group, so disabled text is set to
        // grey afterwards.
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    }
    return palette;
}

}  // namespace

CCatalogApp* theApp()
{
    return g_app;
}

// The real clock, data source, parser and frame, the command line without the program name, and an
// exit that runs no destructors or exit handlers.
SAppSeams SAppSeams::Defaults()
{
    SAppSeams seams;
    seams.clock = [] { return QDateTime::currentDateTime(); };
    seams.instanceName = kInstanceName;
    seams.dataSourceFactory = &CreateCatalogDataSource;
    seams.scannerFactory = &CreateKelParserFacade;
    seams.frameFactory = [](CCatalogApp& app) { return new CMainFrame(app); };
    seams.arguments = QCoreApplication::arguments().mid(1);
    seams.endProcess = [] { std::_Exit(0); };
    return seams;
}

CCatalogApp::CCatalogApp(SAppSeams seams)
    : m_seams(std::move(seams))
    , m_eventBus(std::make_unique<CViewEventBus>())
{
    // Published first, so theApp works for the rest of construction.
    g_app = this;
    m_eventBus->SetActiveViewLookup([this] { return dynamic_cast<CViewEventListener*>(FindFirstListWindow()); });
    // InitFolders sets the log file path and reads the options before log lines are routed to
    // WriteLogLine.
    InitFolders();
    SetLogLineWriter([this](const CErrorMessage& record) { WriteLogLine(&record); });
    SetHelpHandler([this](uint32_t contextId) { WinHelp(contextId, HELP_CONTEXT); });
}

CCatalogApp::~CCatalogApp()
{
    // The help handler is removed before the help window, frame and data source are destroyed.
    SetHelpHandler({});
    delete m_helpWindow.data();
    m_frame.reset();
    m_dataSource.reset();  // saves its column sets into the settings; uses the scanner's icons until then
    m_scanner.reset();
    if (m_options) {
        // A second instance, or one that failed to start, leaves the file to the program that runs.
        if (m_started)
            m_options->Save();
        else
            m_options->ForgetFile();
        m_options.reset();
    }
    m_eventBus->RemoveAll();
    m_eventBus.reset();
    // Log output is unhooked only after the other parts have been destroyed.
    SetLogLineWriter({});
    g_app = nullptr;
}

IFrameActions* CCatalogApp::FrameActions() const
{
    return m_frame.get();
}

bool CCatalogApp::MakeFolder(const QString& path)
{
    return QDir().mkpath(path);
}

void CCatalogApp::InitFolders()
{
    // Base folder: the seam's path, else the platform's shared data location, else the home folder
    // when that is empty or cannot be made.
    QString base = m_seams.dataBase;
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty() || !MakeFolder(base))
        base = QDir::homePath();
    m_dataFolder = WithSlash(base) + QStringLiteral("Harrowen/");
    MakeFolder(m_dataFolder);
    m_dataFolder += QStringLiteral("Velkor/");
    MakeFolder(m_dataFolder);
    m_tempFolder = m_dataFolder + QStringLiteral("Tmp/");
    MakeFolder(m_tempFolder);
    // Owner-only access, applied on every start, so an existing folder gets it too.
    QFile::setPermissions(m_tempFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString logFolder = m_dataFolder + QStringLiteral("Logs/");
    // The log path is set only when the Logs folder exists; the name is the start time in
    // yyyyMMdd_HHmmss form, so logs sort by name.
    if (MakeFolder(logFolder)) {
        const QDateTime start = m_seams.clock ? m_seams.clock() : QDateTime::currentDateTime();
        m_logWriter.SetPath(logFolder + start.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                            QStringLiteral(".log"));
    }
    // Read before the instance check, so a second instance also reads it; the destructor then
    // decides whether it is written back.
    m_options = std::make_unique<CAppOptions>(m_dataFolder + QStringLiteral("config.xml"));
    if (m_options->storageRoot.isEmpty()) {
        const QString data = m_dataFolder + QStringLiteral("Data/");
        MakeFolder(data);
        m_options->storageRoot = data;  // the folder made here, whole: a cut path would name another folder
    }
    // Defaults to the executable's folder; plug-ins are sought in its PlugIns subfolder.
    m_programFolder = WithSlash(m_seams.programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                : m_seams.programFolder);
    m_plugInFolder = m_programFolder + QStringLiteral("PlugIns/");
    MakeFolder(m_plugInFolder);
}

bool CCatalogApp::InitInstance()
{
    const QString instanceFolder =
        m_seams.instanceFolder.isEmpty() ? CInstanceChecker::DefaultFolder(m_dataFolder) : m_seams.instanceFolder;
    m_instance = std::make_unique<CInstanceChecker>(
        m_seams.instanceName.isEmpty() ? kInstanceName : m_seams.instanceName, instanceFolder);
    // The running instance is asked to come forward and this one returns false with m_started
    // still false, so its destructor leaves the options file alone.
    if (m_instance->PreviousInstanceRunning()) {
        m_instance->ActivatePreviousInstance();
        return false;
    }
    // Only now: the temporary files and the log of a program still running are its own.
    RemoveLeftoverScanFiles(m_tempFolder);
    // Keeps kKeptLogs logs; this run's file is passed so it counts among them.
    CLogWriter::RemoveOldLogs(m_dataFolder + QStringLiteral("Logs/"), m_logWriter.Path(), kKeptLogs);

    // The version values are rewritten each start, then the section switches to Status.
    SetRegistrySection(QStringLiteral("Version"));
    WriteSectionValue(QStringLiteral("Major"), 2);
    WriteSectionValue(QStringLiteral("Minor"), 0);
    WriteSectionValue(QStringLiteral("Build"), 1043);
    WriteSectionValue(QStringLiteral("Suffix"), QString());
    SetRegistrySection(QStringLiteral("Status"));
    SyncSettings();

    CreateScanner();  // the data source takes the scanner's extension icons
    OpenDataSource();

    // Without a frame factory, or when LoadFrame fails, start-up ends with false and m_started
    // stays false.
    m_frame.reset(m_seams.frameFactory ? m_seams.frameFactory(*this) : nullptr);
    if (!m_frame || !m_frame->LoadFrame())
        return false;
    m_instance->TrackFirstInstanceRunning(m_frame.get());
    m_frame->DiscardLeftoverImages();

    m_frame->AddNote(QZ_MSG_INFORMATION, QStringLiteral("Velkor is starting"), 0, false);
    // The options were read before there was an Output list to tell.
    TellUnreadableSettingsFile(m_options->FilePath(), m_options->LoadProblem(),
                               QStringLiteral("The default options are used"));
    TellUnreadableSettingsFile(Settings().fileName(), SettingsProblem(),
                               QStringLiteral("The window and bar settings start from what could be read"));
    TellKeptSettingsCopy(Settings().fileName(), SettingsKeptAs());
    // Connection failures are reported only now that the frame can show notes.
    if (m_dataSource)
        m_dataSource->ReportFailedConnections();
    // Started after the frame, because each of its steps adds a note to the frame.
    StartScanner();

    ApplyLook();
    // The frame shows before its list windows are made: the MDI area makes a child the active one only while
    // the area is visible, and a child shown before never becomes active.
    m_frame->show();
    RestoreOpenWindows();
    // Arguments are only reported, never acted on.
    if (!m_seams.arguments.isEmpty()) {
        m_frame->AddNote(QZ_MSG_INFORMATION,
                         QStringLiteral("Command-line arguments are ignored: %1").arg(m_seams.arguments.join(u' ')),
                         0, false);
    }
    if (!FindFirstListWindow())  // none reopened: a new list window on the catalogue root
        OnFileNew();
    // Set last: only a fully started instance saves the options on exit.
    m_started = true;
    return true;
}

void CCatalogApp::OpenDataSource()
{
    m_storageRoot = m_options->storageRoot;
    m_connectionString = m_options->connectionString;
    // Without a factory m_dataSource stays null; the code below checks it before each use.
    if (m_seams.dataSourceFactory)
        m_dataSource = m_seams.dataSourceFactory(Settings(), m_scanner.get(), m_storageRoot, m_connectionString);
}

void CCatalogApp::CreateScanner()
{
    // A null factory or null result falls back to CScannerStandIn, so StartScanner can use
    // m_scanner unchecked.
    m_scanner = m_seams.scannerFactory ? m_seams.scannerFactory() : nullptr;
    if (!m_scanner)
        m_scanner = std::make_unique<CScannerStandIn>();
}

void CCatalogApp::StartScanner()
{
    // Data and temporary paths are set before the plug-in path, and plug-ins are reloaded even
    // after a failed path step.
    m_scanner->SetDataFilePath(m_dataFolder);
    m_scanner->SetTmpFilePath(m_tempFolder);
    if (QZ_FAILED(m_scanner->SetPlugInPath(m_plugInFolder)))
        m_frame->AddNote(QZ_MSG_ERROR, QStringLiteral("Error during parser engine starting"), 0, false);
    else
        m_frame->AddNote(QZ_MSG_INFORMATION, QStringLiteral("Parser engine successfully started"), 0, false);
    if (QZ_FAILED(m_scanner->ReloadPlugInParsers()))
        m_frame->AddNote(QZ_MSG_ERROR, QStringLiteral("Error during plugins loading"), 0, false);
    else
        m_frame->AddNote(QZ_MSG_INFORMATION, QStringLiteral("Plugins successfully loaded"), 0, false);
}

void CCatalogApp::DeleteFrame()
{
    m_frame.reset();
}

void CCatalogApp::QuitLeavingScan()
{
    // Same rule as the destructor: a second or failed instance leaves the options file alone.
    if (m_options && m_started)
        m_options->Save();
    SyncSettings();
    // The default endProcess exits without running destructors, so the options and settings are
    // written before it.
    if (m_seams.endProcess)
        m_seams.endProcess();
}

void CCatalogApp::ExitInstance()
{
    m_leftovers.Stop();
    DeleteFrame();
    m_dataSource.reset();
    SyncSettings();
}

void CCatalogApp::LoadSettings()
{
    PushRegistrySection(QStringLiteral("Settings"));
    // Gradient captions count only when captions are shown; missing keys take the defaults given
    // here.
    const bool captions = GetSectionInt(QStringLiteral("ControlBarCaption"), 1) != 0;
    const bool gradient = captions && GetSectionInt(QStringLiteral("GradientCaption"), 0) != 0;
    tabFlatBorders = GetSectionInt(QStringLiteral("TabFlatBorders"), 1) != 0;
    mdiTabs = GetSectionInt(QStringLiteral("MDITabs"), 1) != 0;
    mdiTabIcons = GetSectionInt(QStringLiteral("MDITabIcons"), 1) != 0;
    mdiTabLocation = GetSectionInt(QStringLiteral("MDITabLocation"), 1);
    look = GetSectionInt(QStringLiteral("ApplicationLook"), LOOK_BLUE);
    everythingToLogFile = GetSectionInt(QStringLiteral("EverythingToLogFile"), 0) != 0;
    PopRegistrySection();
    if (m_frame)
        m_frame->SetCaptionStyle(captions, gradient);
}

void CCatalogApp::SaveSettings()
{
    PushRegistrySection(QStringLiteral("Settings"));
    if (m_frame) {
        // The caption flags come from the frame, so without one these two keys keep their stored
        // values.
        WriteSectionValue(QStringLiteral("ControlBarCaption"), int(m_frame->HasCaptions()));
        WriteSectionValue(QStringLiteral("GradientCaption"), int(m_frame->HasGradientCaptions()));
    }
    WriteSectionValue(QStringLiteral("TabFlatBorders"), int(tabFlatBorders));
    WriteSectionValue(QStringLiteral("MDITabs"), int(mdiTabs));
    WriteSectionValue(QStringLiteral("MDITabIcons"), int(mdiTabIcons));
    WriteSectionValue(QStringLiteral("MDITabLocation"), mdiTabLocation);
    WriteSectionValue(QStringLiteral("ApplicationLook"), look);
    PopRegistrySection();
    SyncSettings();
}

void CCatalogApp::ApplyLook()
{
    // An out-of-range look, such as a bad stored value, leaves style and palette untouched.
    if (look < LOOK_NATIVE || look > LOOK_DARK)
        return;
    // The platform style is recorded once, before any switch to Fusion, so the native look can
    // return to it.
    if (m_defaultStyle.isEmpty())
        m_defaultStyle = QApplication::style()->name();
    const QString styleName = look == LOOK_NATIVE ? m_defaultStyle : QStringLiteral("Fusion");
    // Replaced only when the name differs, ignoring case; a name QStyleFactory cannot create keeps
    // the current style.
    if (QApplication::style()->name().compare(styleName, Qt::CaseInsensitive) != 0) {
        if (QStyle* style = QStyleFactory::create(styleName))
            QApplication::setStyle(style);
    }
    // Derived from the style now in use, so the native look gets its own style's palette.
    QApplication::setPalette(LookPalette(look, QApplication::style()->standardPalette()));
    if (m_frame)
        m_frame->ReloadToolbarImages();
}

CMultiView* CCatalogApp::FindFirstListWindow() const
{
    if (!m_frame)
        return nullptr;
    // StackingOrder lists the topmost window last, so walking backwards finds the top list window
    // first; sub-windows holding other widgets are skipped.
    const QList<QMdiSubWindow*> windows = m_frame->MdiArea()->subWindowList(QMdiArea::StackingOrder);
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        if (auto* view = qobject_cast<CMultiView*>((*it)->widget()))
            return view;
    }
    return nullptr;
}

void CCatalogApp::OnFileNew()
{
    if (!m_frame)
        return;
    // Opened maximized when no child was active, else at normal size.
    const bool childWasActive = m_frame->MdiArea()->activeSubWindow() != nullptr;
    QMdiSubWindow* window = m_frame->MdiArea()->addSubWindow(new CMultiView);
    if (m_dataSource)
        ShowCatalogRoot(*m_dataSource, *m_eventBus);
    if (childWasActive)
        window->show();
    else
        window->showMaximized();
}

int32_t CCatalogApp::WinHelp(uint32_t data, uint32_t command)
{
    switch (command) {
    case HELP_CONTEXT:
        // Only the low 16 bits of the context id pick the page; returns 1 when shown, 0 otherwise.
        return OpenHelpPage(HelpPageForContext(data & 0xFFFF)) ? 1 : 0;
    case HELP_INDEX:
        return OpenHelpPage(HelpIndexPage()) ? 1 : 0;
    case HELP_FINDER:
        return OpenHelpSearch() ? 1 : 0;
    default:
        return 0;
    }
}

bool CCatalogApp::OpenHelpPage(const QString& page)
{
    // Pages are sought under help/ in the program folder; a missing file gets the same warning as
    // a viewer failure.
    const QString path = m_programFolder + QStringLiteral("help/") + page;
    const bool shown = QFileInfo(path).isFile() &&
        (m_seams.helpViewer ? m_seams.helpViewer(QUrl::fromLocalFile(path)) : ShowInHelpWindow(path));
    if (!shown) {
        CPromptService::message(QStringLiteral("The help page %1 cannot be shown.").arg(path),
                                QStringLiteral("Velkor Help"), PromptIcon::Warning);
    }
    return shown;
}

bool CCatalogApp::OpenHelpSearch()
{
    // A viewer of the caller's own is shown the index; the program's help window searches the pages itself.
    if (m_seams.helpViewer)
        return OpenHelpPage(HelpIndexPage());
    if (!OpenHelpPage(HelpContentsPage()))
        return false;
    // With no helpViewer, OpenHelpPage succeeds only through ShowInHelpWindow, which creates
    // m_helpWindow, so it exists here.
    m_helpWindow->StartSearch();
    return true;
}

bool CCatalogApp::ShowInHelpWindow(const QString& path)
{
    // The owner is the open modal dialog if any, else the frame; a window with another owner is
    // deleted and a new one made.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = m_frame.get();
    if (m_helpWindow && m_helpWindow->parentWidget() != owner)
        delete m_helpWindow.data();
    if (!m_helpWindow)
        m_helpWindow = new CHelpWindow(owner);
    return m_helpWindow->ShowPage(path);
}

bool CCatalogApp::OnUpdateCommand(int id, CCommandState& state)
{
    switch (id) {
    case ID_LOOK_2000:
    case ID_LOOK_XP:
    case ID_LOOK_2003:
    case ID_LOOK_2005:
        // A look item is checked when it maps to the current look, so ID_LOOK_2005 is checked
        // under LOOK_DARK.
        state.checked = look == LookOfCommand(id);
        return true;
    case ID_FILE_NEW:
    case ID_WINDOW_NEW_VIEW:
    case ID_WINDOW_NEW:
    case ID_APP_ABOUT:
    case ID_HELP:
    case ID_HELP_INDEX:
    case ID_HELP_FINDER:
    case ID_CONTEXT_HELP:
        // True means this object handles the id; other ids return false.
        return true;
    default:
        return false;
    }
}

void CCatalogApp::OnCommand(int id)
{
    switch (id) {
    case ID_LOOK_2000:
    case ID_LOOK_XP:
    case ID_LOOK_2003:
    case ID_LOOK_2005:
        look = LookOfCommand(id);
        ApplyLook();
        break;
    case ID_FILE_NEW:
    case ID_WINDOW_NEW_VIEW:
    case ID_WINDOW_NEW:
        OnFileNew();
        break;
    case ID_APP_ABOUT: {
        CAboutDlg about(m_frame.get());
        about.exec();
        break;
    }
    case ID_HELP:
        WinHelp(HELP_ID_MAIN_WINDOW, HELP_CONTEXT);
        break;
    case ID_HELP_INDEX:
        WinHelp(0, HELP_INDEX);
        break;
    case ID_HELP_FINDER:
        WinHelp(0, HELP_FINDER);
        break;
    case ID_CONTEXT_HELP:
        // Context help uses the id of the focused widget.
        WinHelp(HelpContextOf(QApplication::focusWidget()), HELP_CONTEXT);
        break;
    default:
        break;
    }
}
