/*
 * Builds the Output bar's two tabbed lists and answers the bus's show-output event and the
 * clear-all command. The constructor registers the bar with the bus and the destructor unregisters
 * it, so the bus must outlive the bar. A show event can reveal the dock and switch tabs. The clear
 * command works only on whichever list has keyboard focus, and the update and execute handlers
 * both look that list up the same way, so they agree on the target.
 */
#include "OutputBar.h"

#include "ViewEventBus.h"
#include "commands.h"

#include <QApplication>
#include <QDockWidget>
#include <QListWidget>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

COutputBar::COutputBar(QDockWidget* dock, CViewEventBus* bus)
    : QWidget(dock)
    , m_dock(dock)
    , m_bus(bus)
    , m_tabs(new QTabWidget(this))
    , m_messages(new QListWidget)
    , m_results(new QListWidget)
{
    m_messages->setObjectName(QStringLiteral("outputMessages"));
    m_results->setObjectName(QStringLiteral("outputSearchResults"));
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->addTab(m_messages, QStringLiteral("Messages"));
    m_tabs->addTab(m_results, QStringLiteral("Search Results"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    m_bus->Register(this);
}

COutputBar::~COutputBar()
{
    m_bus->Unregister(this);
}

QListWidget* COutputBar::GetList(int id) const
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

void COutputBar::AddMessage(const CErrorMessage& record)
{
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    if (record.type == QZ_MSG_WARNING)
        icon = QStyle::SP_MessageBoxWarning;
    else if (record.type == QZ_MSG_ERROR)
        icon = QStyle::SP_MessageBoxCritical;
    QString text = record.Text();
    // A nonzero code is appended in parentheses, so code 5 turns "text" into "text (5)".
    if (record.code != 0)
        text += QStringLiteral(" (%1)").arg(record.code);
    m_messages->addItem(new QListWidgetItem(style()->standardIcon(icon), text));
    m_messages->scrollToBottom();
}

int32_t COutputBar::OnViewEvent(CViewEvent* event)
{
    if (event->code != VIEW_EVENT_SHOW_OUTPUT)
        return 0;
    // A zero parameter neither shows the dock nor switches tabs; the event is still consumed with
    // 0.
    if (event->parameter != 0 && !m_dock->isVisible())
        m_dock->show();
    // extra picks the list through GetList; an id it does not know leaves the current tab as it
    // is.
    if (QListWidget* list = GetList(int(event->extra)); list && event->parameter != 0)
        m_tabs->setCurrentWidget(list);
    return 0;
}

QListWidget* COutputBar::FocusedList() const
{
    QWidget* focus = QApplication::focusWidget();
    for (QListWidget* list : {m_messages, m_results}) {
        if (focus == list)
            return list;
    }
    return nullptr;
}

bool COutputBar::OnUpdateCommand(int id, CCommandState& state)
{
    // Returns false, leaving the state untouched, for any other command or when neither list has
    // focus.
    if (id != ID_CLEAR_ALL_MESSAGES || !FocusedList())
        return false;
    // Clear all is enabled only when the focused list has at least one entry.
    state.enabled = FocusedList()->count() > 0;
    return true;
}

void COutputBar::OnCommand(int id)
{
    if (QListWidget* list = FocusedList(); list && id == ID_CLEAR_ALL_MESSAGES)
        list->clear();
}
