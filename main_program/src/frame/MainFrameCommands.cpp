// The main frame's Back/Forward history with its drop-down menus, and Root for a list window that shows nothing.
#include "MainFrame.h"

#include "app/CatalogApp.h"
#include "ItemHistory.h"
#include "OutputBar.h"
#include "app/ViewEventBus.h"
#include "WindowPlacement.h"
#include "app/commands.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

// The name of a menu property that holds -1 for Back or +1 for Forward. OnShowPopupMenu reads it
// back.
const char* const kHistoryDirection = "historyDirection";

}  // namespace

// The MDI area, the Output bar lists and the standard toolbar must already exist. The history is
// created here on the application's event bus.
void CMainFrame::CreateCommandParts()
{
    m_history = std::make_unique<CItemHistory>(m_app.EventBus());
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &TrackWindowPlacement);
    for (int id : {OUTPUT_LIST_MESSAGES, OUTPUT_LIST_SEARCH_RESULTS})
        connect(GetOutputList(id), &COutputList::OutputNotify, this, &CMainFrame::OnOutputNotify);

    QToolBar* standard = ToolBar(ID_STANDARD_TOOLBAR);
    for (int id : {ID_GO_BACK, ID_GO_FORWARD}) {
        // Without the toolbar, or when the action's widget is not a QToolButton, that button gets
        // no drop-down menu.
        auto* button = standard ? qobject_cast<QToolButton*>(standard->widgetForAction(Action(id))) : nullptr;
        if (!button)
            continue;
        auto* menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("menu_%1").arg(id));
        menu->setProperty(kHistoryDirection, id == ID_GO_BACK ? -1 : 1);
        button->setMenu(menu);
        // With this mode a click on the button runs the action, and the arrow opens the history
        // menu.
        button->setPopupMode(QToolButton::MenuButtonPopup);
        // The menu is rebuilt each time it is about to show, so it follows the current position in
        // the history.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { OnShowPopupMenu(menu); });
    }
}

void CMainFrame::OnShowPopupMenu(QMenu* popup)
{
    // The menu is cleared first so old entries do not pile up. A menu without the direction
    // property stays empty.
    popup->clear();
    const int direction = popup->property(kHistoryDirection).toInt();
    if (direction == 0)
        return;
    const int available = direction < 0 ? m_history->GetBackCount() : m_history->GetForwardCount();
    // With 3 entries behind the current one, Back lists positions current-1, current-2 and
    // current-3, in that order, capped at kHistoryMenuItems.
    const int count = std::min(available, kHistoryMenuItems);
    for (int i = 1; i <= count; ++i) {
        QString text;
        int commandId = 0;
        // An entry whose text cannot be read is skipped, so the menu may show fewer items than
        // count.
        if (m_history->GetEntryText(m_history->GetCurrent() + direction * i, text, &commandId) != 0)
            continue;
        QAction* action = popup->addAction(text);
        action->setData(commandId);
        // The item jumps straight to its entry.
        connect(action, &QAction::triggered, this, [this, commandId] { GoHistory(commandId - ID_HISTORY_BASE); });
    }
}

void CMainFrame::GoHistory(int step)
{
    // When SetCurrent refuses the position, nothing else happens, not even the command update.
    const int position = m_history->GetCurrent() + step;
    if (m_history->SetCurrent(position) != 0)
        return;
    const SHistoryEntry* entry = m_history->GetEntry(position);
    // Only entries with data source type 1 send a show event. Other entries just move the
    // position.
    if (entry->dataSourceType == 1) {
        // The event borrows copies; the entry keeps its own identifiers.
        CCatalogItemIDList folder = entry->folder;
        std::optional<CCatalogItemIDList> item = entry->item;
        CViewEvent event(VIEW_EVENT_SHOW_ITEMS);
        event.flags = 1;
        event.dataSourceType = 1;
        event.sender = this;
        event.senderKind = VIEW_KIND_MAIN_FRAME;
        event.dataSource = entry->dataSource;
        event.parameter = 3;  // the topmost list window and the information window
        event.extra = reinterpret_cast<uintptr_t>(entry->sender.data());
        event.AddItem(&folder);
        if (item)
            event.AddItem(&*item);
        // Recording is switched off only while the tree handles the event, and switched back on
        // right after.
        m_history->DisableRecording();
        m_app.EventBus()->Broadcast(VIEW_KIND_CATALOG_TREE, &event);
        m_history->EnableRecording();
    }
    // This refreshes Back and Forward, whose enabled state depends on the new position.
    UpdateCommands();
}

bool CMainFrame::OnUpdateCatalogueCommand(int id, CCommandState& state)
{
    switch (id) {
    case ID_GO_BACK:
        // Before CreateCommandParts has made the history, both Back and Forward stay disabled.
        state.enabled = m_history && m_history->GetBackCount() > 0;
        return true;
    case ID_GO_FORWARD:
        state.enabled = m_history && m_history->GetForwardCount() > 0;
        return true;
    case ID_GO_ROOT:
        // Reached when the active list window shows nothing ("No Data").
        state.enabled = m_app.DataSource() && m_mdiArea->activeSubWindow();
        return true;
    default:
        return false;
    }
}

bool CMainFrame::OnCatalogueCommand(int id)
{
    switch (id) {
    case ID_GO_BACK:
        GoHistory(-1);
        return true;
    case ID_GO_FORWARD:
        GoHistory(1);
        return true;
    case ID_GO_ROOT:
        // Root is claimed as handled even when there is no data source and nothing is shown.
        if (CCatalogDataSource* source = m_app.DataSource())
            ShowCatalogRoot(*source, *m_app.EventBus());
        return true;
    default:
        return false;
    }
}
