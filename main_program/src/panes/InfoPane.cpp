/*
 * Ties each pane to the event bus for its life and redraws it whenever a show event brings a
 * details record.
 */
#include "InfoPane.h"

#include "app/ViewEventBus.h"

CInfoPane::CInfoPane(CViewEventBus* bus, QWidget* parent)
    : QWidget(parent)
    , m_bus(bus)
{
    if (m_bus)
        m_bus->Register(this);
}

CInfoPane::~CInfoPane()
{
    if (m_bus)
        m_bus->Unregister(this);
}

int32_t CInfoPane::OnViewEvent(CViewEvent* event)
{
    // Taken from every event, before the code is checked.
    m_dataSource = event->dataSource;
    if (event->code != VIEW_EVENT_SHOW_ITEMS)
        return 0;
    CItemDetailsPtr details = event->itemDetails;
    if (!details)
        return 0;
    m_details = std::move(details);
    Refresh();
    return 0;
}
