// The view event bus: windows register listeners, senders hand events to the bus, which calls the listeners at
// once on the user-interface thread.
#pragma once

#include "ViewEvent.h"

#include <QList>

#include <functional>

class CViewEventBus {
public:
    // Finds the listener of the topmost list window, or null.
    using ActiveViewLookup = std::function<CViewEventListener*()>;

    explicit CViewEventBus(ActiveViewLookup activeView = {});

    // -1 when the listener is registered already; otherwise appended, 0.
    int32_t Register(CViewEventListener* listener);
    void Unregister(CViewEventListener* listener);
    void RemoveAll();
    void SetActiveViewLookup(ActiveViewLookup activeView);

    int32_t Broadcast(uint32_t kind, CViewEvent* event);
    int32_t BroadcastAll(CViewEvent* event);
    int32_t SendTo(CViewEventListener* listener, CViewEvent* event);
    // -1 when there is no list window.
    int32_t SendToActiveView(CViewEvent* event);
    // A change in the catalogues: the catalogue tree first, then every list window, the sender's own included.
    int32_t SendToViews(CViewEvent* event);

private:
    // Delivers to the listeners that match, in registration order. It walks a snapshot, so a listener may
    // register or unregister others (or itself) while handling; one unregistered meanwhile is skipped.
    void Deliver(CViewEvent* event, const std::function<bool(CViewEventListener*)>& matches);

    QList<CViewEventListener*> m_listeners;
    ActiveViewLookup m_activeView;
};
