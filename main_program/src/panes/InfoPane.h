// The information window's panes: each is a listener of kind 11 that keeps the details record of the last show
// event and redraws itself from it.
#pragma once

#include "model/ItemDetails.h"
#include "app/ViewEvent.h"

#include <QWidget>

class CViewEventBus;

class CInfoPane : public QWidget, public CViewEventListener {
    Q_OBJECT
public:
    CInfoPane(CViewEventBus* bus, QWidget* parent);
    ~CInfoPane() override;

    uint32_t GetListenerKind() const override { return VIEW_KIND_INFORMATION_PANE; }
    // Code 3 only: takes the event's record; without one the display stays as it is.
    int32_t OnViewEvent(CViewEvent* event) override;

    const CItemDetailsPtr& Details() const { return m_details; }
    CViewDataSource* DataSource() const { return m_dataSource; }

protected:
    // Redraws the pane from the record in use.
    virtual void Refresh() = 0;
    // The number of selected items of the record in use (0 without one).
    int SelectionCount() const { return m_details ? static_cast<int>(m_details->items.size()) : 0; }

private:
    CViewEventBus* m_bus;
    CViewDataSource* m_dataSource = nullptr;
    CItemDetailsPtr m_details;
};
