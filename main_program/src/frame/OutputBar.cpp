/*
 * Puts the message list and the search results list on tabs along the bottom of a docked widget
 * and forwards command updates and commands to whichever list is on the current tab. It is
 * registered with the view event bus from construction to destruction. A show-output event can
 * show or raise the dock and bring a list forward.
 */
#include "OutputBar.h"

#include "app/ViewEventBus.h"

#include <QDockWidget>
#include <QFontDatabase>
#include <QTabWidget>
#include <QVBoxLayout>

COutputBar::COutputBar(QDockWidget* dock, CViewEventBus* bus, CWinAppEx* app)
    : QWidget(dock)
    , m_dock(dock)
    , m_bus(bus)
    , m_tabs(new QTabWidget(this))
    , m_messages(new CMessageList(app))
    , m_results(new CSearchResultList(app))
{
    m_tabs->setObjectName(QStringLiteral("idc_101"));
    m_tabs->setTabPosition(QTabWidget::South);
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_messages->setFont(font);
    m_results->setFont(font);
    m_tabs->addTab(m_messages, QStringLiteral("Messages"));
    m_tabs->addTab(m_results, QStringLiteral("Search Results"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    // Registering last means events only arrive once the tabs and lists exist.
    m_bus->Register(this);
}

COutputBar::~COutputBar()
{
    m_bus->Unregister(this);
}

COutputList* COutputBar::GetList(int id) const
{
    switch (id) {
    case OUTPUT_LIST_MESSAGES:
        return m_messages;
    case OUTPUT_LIST_SEARCH_RESULTS:
        return m_results;
    default:
        return nullptr;
    }
}

int32_t COutputBar::OnViewEvent(CViewEvent* event)
{
    if (event->code != VIEW_EVENT_SHOW_OUTPUT)
        return 0;
    // A zero parameter does not show or raise the dock, but the list named by extra is still
    // brought forward below.
    if (event->parameter != 0 && !m_dock->isVisible())
        m_dock->show();
    // A floating bar asked for may lie under other windows: it comes to the top.
    if (event->parameter != 0 && m_dock->isFloating())
        m_dock->raise();
    // An id other than the two list ids leaves the current tab as it is.
    if (COutputList* list = GetList(int(event->extra)))
        m_tabs->setCurrentWidget(list);
    return 0;
}

COutputList* COutputBar::ActiveList() const
{
    // Null when the current tab is not a COutputList, or when there is no tab.
    return qobject_cast<COutputList*>(m_tabs->currentWidget());
}

bool COutputBar::OnUpdateCommand(int id, CCommandState& state)
{
    COutputList* list = ActiveList();
    return list && list->OnUpdateCommand(id, state);
}

void COutputBar::OnCommand(int id)
{
    if (COutputList* list = ActiveList())
        list->OnCommand(id);
}
