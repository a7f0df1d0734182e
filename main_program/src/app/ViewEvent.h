// One event of the view event bus and the interface of its listeners.
#pragma once

#include "model/CatalogItemIDList.h"
#include "model/ItemDetails.h"

#include <QList>

#include <cstdint>

class CViewDataSource;
class QWidget;

// Listener kinds; the same numbers name the sender of an event.
enum ViewKind : uint32_t {
    VIEW_KIND_APPLICATION = 1,
    VIEW_KIND_CATALOG_TREE = 2,
    VIEW_KIND_LIST_WINDOW = 6,
    VIEW_KIND_OUTPUT_BAR = 7,
    VIEW_KIND_SEARCH_RESULTS = 9,
    VIEW_KIND_INFORMATION_PANE = 11,
    VIEW_KIND_MAIN_FRAME = 12,
    VIEW_KIND_PROPERTIES_PAGE = 13,
    VIEW_KIND_OPTIONS_PAGE = 14,
    VIEW_KIND_ITEM_HISTORY = 15,
};

enum ViewEventCode : uint16_t {
    VIEW_EVENT_VOLUME_ADDED = 1,
    VIEW_EVENT_FOLDER_CREATED = 2,
    VIEW_EVENT_SHOW_ITEMS = 3,
    VIEW_EVENT_ITEMS_MOVED = 4,
    VIEW_EVENT_ITEMS_ADDED = 5,
    VIEW_EVENT_PROPERTIES_CHANGED = 6,
    VIEW_EVENT_SHOW_OUTPUT = 7,
    VIEW_EVENT_ADD_TO_HISTORY = 8,
    VIEW_EVENT_OPTIONS_CHANGED = 9,
};

// Lists of the output bar named by the extra of code 7.
enum OutputListId : int {
    OUTPUT_LIST_NONE = 0,
    OUTPUT_LIST_MESSAGES = 1,
    OUTPUT_LIST_SEARCH_RESULTS = 3,
};

// The items are borrowed from the sender for the delivery only (delivery is synchronous); a listener that keeps
// one copies it. The event never deletes them.
class CViewEvent {
public:
    explicit CViewEvent(uint16_t eventCode = 0)
        : code(eventCode)
    {
    }
    CViewEvent(const CViewEvent&) = delete;
    CViewEvent& operator=(const CViewEvent&) = delete;

    // 0 and the first item, or -1 and null when there is none.
    int32_t GetFirstItem(CCatalogItemIDList*& item);
    // 0 and the next item; -1 once the end was reached. Without a started iteration, as GetFirstItem.
    int32_t GetNextItem(CCatalogItemIDList*& item);
    void AddItem(CCatalogItemIDList* item) { items.append(item); }
    void AddItems(const QList<CCatalogItemIDList*>& list) { items.append(list); }
    bool IsEndOfItems() const { return m_endOfItems; }

    uint16_t code = 0;
    uint32_t flags = 0;
    uint8_t dataSourceType = 0;  // 1 the items belong to the catalogue data source
    QList<CCatalogItemIDList*> items;
    QWidget* sender = nullptr;
    uint32_t senderKind = 0;
    CViewDataSource* dataSource = nullptr;
    uint32_t parameter = 0;
    // Code 7: the output list to show; code 9: the options; code 4 after a move: the target's identifier,
    // borrowed as the items are.
    uintptr_t extra = 0;
    // The selection record that code 3 carries to the information window.
    CItemDetailsPtr itemDetails;

private:
    qsizetype m_position = -1;  // index of the next item; -1 before the first call
    bool m_endOfItems = false;
};

class CViewEventListener {
public:
    virtual ~CViewEventListener() = default;
    virtual uint32_t GetListenerKind() const = 0;
    // The result is ignored by every sender.
    virtual int32_t OnViewEvent(CViewEvent* event) = 0;
};
