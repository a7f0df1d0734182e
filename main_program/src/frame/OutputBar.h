// The Output bar: the message list and the search results, on tabs. It listens for the request to show itself
// and bring a list forward (view event code 7).
#pragma once

#include "app/CommandTarget.h"
#include "OutputList.h"
#include "app/ViewEvent.h"

#include <QWidget>

class CViewEventBus;
class CWinAppEx;
class QDockWidget;
class QTabWidget;

class COutputBar : public QWidget, public CViewEventListener, public CCommandTarget {
    Q_OBJECT
public:
    // Registers with the bus for the life of the bar; app holds the registry for the column widths.
    COutputBar(QDockWidget* dock, CViewEventBus* bus, CWinAppEx* app);
    ~COutputBar() override;

    // List 1 messages or 3 search results; null for any other id.
    COutputList* GetList(int id) const;
    CMessageList* Messages() const { return m_messages; }
    CSearchResultList* SearchResults() const { return m_results; }
    void AddMessage(const CErrorMessage& record) { m_messages->AddMessage(record); }
    QTabWidget* Tabs() const { return m_tabs; }

    uint32_t GetListenerKind() const override { return VIEW_KIND_OUTPUT_BAR; }
    int32_t OnViewEvent(CViewEvent* event) override;

    // Commands go to the active tab's list.
    bool OnUpdateCommand(int id, CCommandState& state) override;
    void OnCommand(int id) override;

private:
    COutputList* ActiveList() const;

    QDockWidget* m_dock;
    CViewEventBus* m_bus;
    QTabWidget* m_tabs;
    CMessageList* m_messages;
    CSearchResultList* m_results;
};
