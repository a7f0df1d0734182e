// The application object: folders, log file, options, data source, main frame, scanner, event bus and the
// application's own commands. There is one; other code reaches it through theApp().
#pragma once

#include "CommandTarget.h"
#include "DataSourceFactory.h"
#include "LeftoverCleanUp.h"
#include "WinAppEx.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class CAppOptions;
class CHelpWindow;
class CInstanceChecker;
class CMainFrame;
class CMultiView;
class CViewEventBus;
class CCatalogApp;
class IFrameActions;
class IScannerFacade;

// Application look: Qt styles and palettes.
enum AppLook : int {
    LOOK_NATIVE = 1,
    LOOK_LIGHT = 2,
    LOOK_BLUE = 3,
    LOOK_DARK = 4,
};

// Help requests as the framework's help entry knows them.
enum HelpCommand : uint32_t {
    HELP_CONTEXT = 1,
    HELP_INDEX = 3,
    HELP_FINDER = 11,
};

// What the application reaches outside itself; tests replace any of them.
struct SAppSeams {
    std::function<QDateTime()> clock;              // the start time that names the log file
    QString dataBase;                              // base of the data folder; empty: the user's data location
    QString programFolder;                         // empty: the executable's folder
    QString instanceName;                          // the single-instance socket's name
    QString instanceFolder;                        // empty: CInstanceChecker::DefaultFolder
    std::function<bool(const QUrl&)> helpViewer;   // opens a help page; empty: the program's help window
    DataSourceFactory dataSourceFactory;
    std::function<std::unique_ptr<IScannerFacade>()> scannerFactory;
    std::function<CMainFrame*(CCatalogApp&)> frameFactory;
    QStringList arguments;                         // the command line after the program name
    std::function<void()> endProcess;              // ends the process at once, running no destructors

    // The program's own: system clock, its help window, the real factories.
    static SAppSeams Defaults();
};

class CCatalogApp : public QObject, public CWinAppEx, public CCommandTarget {
    Q_OBJECT
public:
    explicit CCatalogApp(SAppSeams seams = SAppSeams::Defaults());
    ~CCatalogApp() override;

    // Start-up; false when the program is to end at once.
    bool InitInstance();
    // After the frame is gone: drops the data source.
    void ExitInstance();
    // Deletes the main frame (after the event loop ended).
    void DeleteFrame();
    // Ends the program while a scan's worker is stuck in a call: the settings and options are written, then the
    // process ends without waiting for the worker. Committed volumes are untouched; the scan's temporary volume
    // is dropped at the next start.
    void QuitLeavingScan();

    // Makes a folder unless it exists; true when it exists afterwards.
    static bool MakeFolder(const QString& path);

    CViewEventBus* EventBus() const { return m_eventBus.get(); }
    CAppOptions* Options() const { return m_options.get(); }
    IScannerFacade* Scanner() const { return m_scanner.get(); }
    CCatalogDataSource* DataSource() const { return m_dataSource.get(); }
    CMainFrame* MainFrame() const { return m_frame.get(); }
    // The start-up clean-up of leftover temporary volumes, which runs beside the first window.
    CLeftoverCleanUp& LeftoverCleanUp() { return m_leftovers; }
    // The main frame as the list windows and the tree see it.
    IFrameActions* FrameActions() const;

    // Folders, each with a trailing "/".
    const QString& DataFolder() const { return m_dataFolder; }
    const QString& TempFolder() const { return m_tempFolder; }
    const QString& PlugInFolder() const { return m_plugInFolder; }
    const QString& ProgramFolder() const { return m_programFolder; }
    const QString& StorageRoot() const { return m_storageRoot; }
    const QString& ConnectionString() const { return m_connectionString; }

    // The "Settings" values; load and save also carry the frame's caption style.
    void LoadSettings();
    void SaveSettings();
    void ApplyLook();
    virtual CMultiView* FindFirstListWindow() const;
    void OnFileNew();
    // Writes the open MDI children to "Status/MDIChildren" (the frame calls it as it closes). 0, or -1 when a
    // list window's node cannot be written.
    int32_t SaveOpenWindows();
    // Maps a help request to a page of the help folder and shows it; a page that cannot be shown is reported in
    // a message box. 1 when a page was shown, else 0.
    int32_t WinHelp(uint32_t data, uint32_t command);

    bool OnUpdateCommand(int id, CCommandState& state) override;
    void OnCommand(int id) override;

    bool tabFlatBorders = true;
    bool mdiTabs = true;
    bool mdiTabIcons = true;
    int mdiTabLocation = 1;  // 1 top, 0 bottom
    int look = LOOK_BLUE;
    bool everythingToLogFile = false;

private:
    void InitFolders();
    void CreateScanner();
    void OpenDataSource();
    void StartScanner();
    // Reopens the MDI children of the previous run. 0, or -1 when a window cannot be made.
    int32_t RestoreOpenWindows();
    bool SaveListWindowState(int number, CMultiView* view);
    bool OpenHelpPage(const QString& page);
    // Shows the page in the help window, which belongs to the open modal dialog (it stays usable beside it) or
    // else to the frame.
    bool ShowInHelpWindow(const QString& path);
    // Help > Search: the contents in the program's help window with the focus in its search field.
    bool OpenHelpSearch();

    SAppSeams m_seams;
    std::unique_ptr<CViewEventBus> m_eventBus;
    std::unique_ptr<CAppOptions> m_options;
    bool m_started = false;  // InitInstance succeeded: the options are saved at the end
    std::shared_ptr<CCatalogDataSource> m_dataSource;
    std::unique_ptr<CInstanceChecker> m_instance;
    CLeftoverCleanUp m_leftovers;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<IScannerFacade> m_scanner;
    QString m_dataFolder;
    QString m_tempFolder;
    QString m_programFolder;
    QString m_plugInFolder;
    QString m_storageRoot;
    QString m_connectionString;
    QString m_defaultStyle;
    QPointer<CHelpWindow> m_helpWindow;
};

// The one application object, or null outside its life.
CCatalogApp* theApp();
