/*
 * Keeps an ordered list of listener pointers, which it does not own, and routes every send through
 * Deliver with a predicate: by kind, to all, to one listener, or to the listener the lookup names
 * as active. Each send returns 0 however many listeners matched.
 */
#include "ViewEventBus.h"

CViewEventBus::CViewEventBus(ActiveViewLookup activeView)
    : m_activeView(std::move(activeView))
{
}

int32_t CViewEventBus::Register(CViewEventListener* listener)
{
    // Null and duplicate registrations are refused, so a listener is called at most once per
    // delivery.
    if (!listener || m_listeners.contains(listener))
        return -1;
    m_listeners.append(listener);
    return 0;
}

void CViewEventBus::Unregister(CViewEventListener* listener)
{
    m_listeners.removeAll(listener);
}

void CViewEventBus::RemoveAll()
{
    m_listeners.clear();
}

void CViewEventBus::SetActiveViewLookup(ActiveViewLookup activeView)
{
    m_activeView = std::move(activeView);
}

int32_t CViewEventBus::Broadcast(uint32_t kind, CViewEvent* event)
{
    Deliver(event, [kind](CViewEventListener* listener) { return listener->GetListenerKind() == kind; });
    return 0;
}

int32_t CViewEventBus::BroadcastAll(CViewEvent* event)
{
    Deliver(event, [](CViewEventListener*) { return true; });
    return 0;
}

int32_t CViewEventBus::SendTo(CViewEventListener* listener, CViewEvent* event)
{
    Deliver(event, [listener](CViewEventListener* entry) { return entry == listener; });
    return 0;
}

int32_t CViewEventBus::SendToActiveView(CViewEvent* event)
{
    // With no lookup set, or one that returns null, nothing is sent and -1 tells the caller.
    CViewEventListener* active = m_activeView ? m_activeView() : nullptr;
    if (!active)
        return -1;
    return SendTo(active, event);
}

int32_t CViewEventBus::SendToViews(CViewEvent* event)
{
    // The tree goes before the list windows; the first result is not kept because Broadcast always
    // returns 0.
    Broadcast(VIEW_KIND_CATALOG_TREE, event);
    return Broadcast(VIEW_KIND_LIST_WINDOW, event);
}

void CViewEventBus::Deliver(CViewEvent* event, const std::function<bool(CViewEventListener*)>& matches)
{
    if (!event)
        return;
    const QList<CViewEventListener*> snapshot = m_listeners;
    for (CViewEventListener* listener : snapshot) {
        if (m_listeners.contains(listener) && matches(listener))
            listener->OnViewEvent(event);
    }
}
