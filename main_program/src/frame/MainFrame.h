// The main window: menus, toolbars, the three docking bars, the MDI area with the list windows, the status bar;
// routes commands, receives the error and log channel and keeps the bar and tab settings.
#pragma once

#include "model/CatalogItemIDList.h"
#include "app/CommandTarget.h"
#include "views/FrameActions.h"

#include "qzshared/ErrorMessage.h"

#include <QHash>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CArchiveCatalog;
class CArchivePathList;
class CCatalogApp;
class CCatalogBar;
class CInformationBar;
class CViewDataSource;
class CViewEvent;
struct CParserParam;
class CItemHistory;
class COutputBar;
class COutputList;
struct SOutputNotice;
class QAction;
class QDockWidget;
class QMdiArea;
class QMenu;
class QSoundEffect;
class QTimer;
class QToolBar;

// A user tool of the Tools menu: a program started with its arguments, no shell.
struct SUserTool {
    QString name;
    QString program;
    QStringList arguments;
};

class CMainFrame : public QMainWindow, public CCommandTarget, public IFrameActions {
    Q_OBJECT
public:
    explicit CMainFrame(CCatalogApp& app);
    ~CMainFrame() override;

    // Creates the bars, restores their state and the settings, registers the frame as the receiver of the error
    // channel. False when the frame cannot be made.
    bool LoadFrame();

    QMdiArea* MdiArea() const { return m_mdiArea; }
    QAction* Action(int id) const { return m_actions.value(id); }
    QToolBar* ToolBar(int id) const;
    QDockWidget* Dock(int id) const;
    COutputBar* OutputBar() const { return m_outputBar; }
    // List 1 messages or 3 search results of the Output bar.
    COutputList* GetOutputList(int id) const;
    // The toolbar context menu: toolbars, docking bars, Customize.
    QMenu* ToolbarContextMenu() const { return m_toolbarMenu; }
    QMenu* TabMenu() const { return m_tabMenu; }
    const QList<SUserTool>& UserTools() const { return m_userTools; }

    // Runs a command on the first target of the route that claims it; nothing when none does.
    void ExecuteCommand(int id);
    // The update pass: every action is enabled and checked as its target says, disabled when none claims it.
    void UpdateCommands();

    void OnErrorMessage(const CErrorMessage* record);
    // Builds a record (text cut to 512 units, list only) and handles it as a received one.
    void AddNote(int32_t type, const QString& text, uint32_t code, bool bringIntoView);

    void SetBusy(bool busy);
    bool IsBusy() const override { return m_busy; }

    // The catalogue work of the views' commands.
    // Copies the items below target, or moves them (mode 2); MainFrameCatalogue.cpp.
    void PasteItems(const CCatalogItemIDList& target, const CCatalogItemList& items, uint32_t mode) override;
    // Asks for the search in the Find Files dialog and runs it into the Search Results; MainFrameFind.cpp.
    void FindItems(CViewDataSource* source, const CCatalogItemIDList& place) override;
    // Scans a medium into a new volume of the catalogue folder node; MainFrameMediaImage.cpp.
    void CreateMediaImage(const CCatalogItemIDList& node) override;
    // The scanner's end-of-job notice: wParam 0 commits or discards the job's volume and clears the busy mark.
    Q_INVOKABLE void OnParsingFinished(int wParam, void* job);
    // Renames the job's temporary volume to the image name, in its catalogue folder wherever that is now, frees
    // the job and tells the tree: 0, -1 when the name is not valid (the volume is dropped) or the rename failed,
    // -2 when the folder was deleted during the scan (the catalogue has told the user).
    int CommitMediaImage(CParserParam* job);
    // False, with a message naming the scan, when one of the items is a catalogue folder that holds the folder
    // the running scan stores its volume in (the folder itself or one above it); MainFrameMediaImage.cpp.
    bool MayRemoveItems(const CCatalogItemList& items) override;
    // Why a volume cannot take name in place (an absolute identifier of a catalogue folder or root): the running
    // scan will store its volume under that name there (letter case aside). Empty otherwise.
    QString ScanNameRefusal(const CCatalogItemIDList& place, const QString& name) const;
    // Starts the clean-up of the temporary volumes that scans cut short left in the directory catalogues, on a
    // thread beside the first window (CCatalogApp::LeftoverCleanUp); called at start-up.
    void DiscardLeftoverImages();
    // How long a stopped scan may take to end before closing offers to quit without it.
    void SetScanStopGrace(int milliseconds) { m_stopGraceMs = milliseconds; }
    // Plays a sound file without waiting for it; tests replace the default player.
    using SoundPlayer = std::function<void(const QString& path)>;
    void SetSoundPlayer(SoundPlayer player) { m_soundPlayer = std::move(player); }
    // "New Folder", else the first free of "New Folder_01" to "New Folder_999".
    void CreateCatalogueFolder(const CCatalogItemIDList& node) override;
    static QString NewFolderName(int tryNumber);

    void SetCaptionStyle(bool captions, bool gradient);
    bool HasCaptions() const { return m_captions; }
    bool HasGradientCaptions() const { return m_gradient; }
    // Applies the application's MDI tab and flat-border settings.
    void ApplyTabSettings();
    // Redraws the bars after a change of look.
    void ReloadToolbarImages();
    // Remembers the window whose tab was right-clicked (Close Document acts on it).
    void SetClickedTabWindow(QMdiSubWindow* window) { m_clickedTab = window; }

    bool OnUpdateCommand(int id, CCommandState& state) override;
    void OnCommand(int id) override;

    QMenu* createPopupMenu() override;

    // Catalogue items (FrameItemActions.cpp).
    // Asks, then deletes catalogue folders and volumes of one catalogue and tells the views; true only after a
    // delete that succeeded.
    bool DeleteItems(const CCatalogItemList& items) override;
    // Fills the path list from catalogue folders and volumes of one catalogue: 0 with the catalogue's index
    // (0xFFFF for no items), else a failure status.
    int32_t BuildPathList(CArchivePathList* pathList, const CCatalogItemList& items, uint16_t* catalogue);
    // Run the rename dialog and the properties sheet for a show event of the selected items.
    void RenameItem(CViewEvent* event) override;
    void ShowItemProperties(CViewEvent* event) override;
    CCatalogBar* CatalogBar() const { return m_catalogBar; }
    CInformationBar* InformationBar() const { return m_informationBar; }

    // Catalogue commands of the frame (MainFrameCommands.cpp).
    CItemHistory* History() const { return m_history.get(); }
    // Back (-1) or Forward (+1), or a jump by more entries from a drop-down menu.
    void GoHistory(int step);
    // Fills the drop-down menu of the Back or Forward button as it opens.
    void OnShowPopupMenu(QMenu* popup);
    // Enter or a double click on a search hit shows it in the catalogue tree.
    void OnOutputNotify(int code, const SOutputNotice& notice);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    // The header of the frame's events about catalogue changes.
    void FrameEventHeader(CViewEvent& event, CViewDataSource* source);
    // Tells every view that the items left their places (moved or deleted), the one that removed them included.
    void SendItemsRemoved(const CCatalogItemList& items, const CCatalogItemIDList* movedTo = nullptr);
    // "Error during parsing", with the database's reason when the catalogue's database is failing.
    void ReportParsingError(CArchiveCatalog* catalogue = nullptr);
    // After a refresh opened the database catalogue that the start could not: the tree and every list window
    // read the catalogues again from the root.
    void ShowJoinedCatalogue();
    // The place of a search lies in a database catalogue: a message box says why nothing is searched.
    void TellNotSearchable();
    // An error in the message list, brought into view.
    void ReportListError(const QString& text);
    void PlayFinishedSound();
    // Notes the running scan's job (null: none) and keeps its volume's name from the volumes of its place.
    void SetScanJob(CParserParam* job);
    // Closing during a scan: once the stopped scan has not ended within the grace time, asks whether to quit
    // anyway; yes closes the frame and ends the program without waiting for the scan.
    void WatchStoppedScan();
    void OnScanStopOverdue();
    void CreateMenus();
    void CreateToolBars();
    void CreateDocks();
    void AddItems(QMenu* menu, std::initializer_list<int> ids);
    QMenu* AddMenu(QMenu* parent, const QString& title, std::initializer_list<int> ids);
    QToolBar* AddToolBar(int id, const QString& title, std::initializer_list<int> ids);
    void RestoreWorkspace();
    void SaveWorkspace();
    void LoadUserTools();
    void RunUserTool(int index);
    // The command route: the focused window of the Catalogue or Information bar, the Output bar, the active
    // list window, the frame, the application.
    std::vector<CCommandTarget*> RouteTargets() const;
    void OnFocusChanged(QWidget* old, QWidget* now);
    static bool IsMenuWidget(const QWidget* widget);
    void ToggleDock(QDockWidget* dock);
    void ApplyCaptions();
    void TileWindows(Qt::Orientation orientation);
    void CascadeWindows();
    void ArrangeIcons();
    void ShowOptions();
    void UpdateTitle();
    void WatchTabBar();
    void CreateCommandParts();
    bool OnUpdateCatalogueCommand(int id, CCommandState& state);
    bool OnCatalogueCommand(int id);

    CCatalogApp& m_app;
    QMdiArea* m_mdiArea = nullptr;
    QHash<int, QAction*> m_actions;
    QList<QToolBar*> m_toolbars;
    QDockWidget* m_catalogueDock = nullptr;
    QDockWidget* m_informationDock = nullptr;
    QDockWidget* m_outputDock = nullptr;
    QList<QDockWidget*> m_floatingToShow;  // floating bars restored, shown after the frame
    COutputBar* m_outputBar = nullptr;
    CCatalogBar* m_catalogBar = nullptr;
    CInformationBar* m_informationBar = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_toolbarMenu = nullptr;
    QMenu* m_tabMenu = nullptr;
    QTimer* m_updateTimer = nullptr;
    QPointer<QMdiSubWindow> m_clickedTab;
    QPointer<QWidget> m_commandFocus;  // the last focused window that is not a menu
    QList<SUserTool> m_userTools;
    std::unique_ptr<CItemHistory> m_history;
    bool m_busy = false;
    CParserParam* m_scanJob = nullptr;  // the running scan's job (the scanner holds it until the end notice)
    bool m_closePending = false;  // closing waits for the running scan's end
    bool m_leavingScan = false;   // the user chose to quit while the scan does not end
    QTimer* m_stopTimer = nullptr;
    int m_stopGraceMs = 5000;
    SoundPlayer m_soundPlayer;
    QSoundEffect* m_sound = nullptr;
    bool m_captions = true;
    bool m_gradient = false;
};
