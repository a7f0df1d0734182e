// The Output bar: the message list and the search results, on tabs. It listens for the request to show itself
// (view event code 7). The search results list fills once searching is built.
#pragma once

#include "CommandTarget.h"
#include "ViewEvent.h"

#include "qzshared/ErrorMessage.h"

#include <QWidget>

class CViewEventBus;
class QDockWidget;
class QListWidget;
class QTabWidget;

class COutputBar : public QWidget, public CViewEventListener, public CCommandTarget {
    Q_OBJECT
public:
    // Registers with the bus for the life of the bar.
    COutputBar(QDockWidget* dock, CViewEventBus* bus);
    ~COutputBar() override;

    // List 1 messages or 3 search results; null for any other id.
    QListWidget* GetList(int id) const;
    void AddMessage(const CErrorMessage& record);
    QTabWidget* Tabs() const { return m_tabs; }

    uint32_t GetListenerKind() const override { return VIEW_KIND_OUTPUT_BAR; }
    int32_t OnViewEvent(CViewEvent* event) override;

    bool OnUpdateCommand(int id, CCommandState& state) override;
    void OnCommand(int id) override;

private:
    QListWidget* FocusedList() const;

    QDockWidget* m_dock;
    CViewEventBus* m_bus;
    QTabWidget* m_tabs;
    QListWidget* m_messages;
    QListWidget* m_results;
};
