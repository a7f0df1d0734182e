// The main frame's Back/Forward history of visited catalogue nodes (at most 100 entries). It listens for the
// view event code 8 (listener kind 15) and records an entry for each, unless the history itself is navigating.
#pragma once

#include "model/CatalogItemIDList.h"
#include "app/ViewEvent.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class CViewDataSource;
class CViewEventBus;

// Command ids of the drop-down items: 32550 + (index - current), Back below, Forward above.
constexpr int ID_HISTORY_BASE = 32550;
constexpr int kHistoryMenuItems = 10;

struct SHistoryEntry {
    CViewDataSource* dataSource = nullptr;
    uint8_t dataSourceType = 0;
    CCatalogItemIDList folder;
    std::optional<CCatalogItemIDList> item;
    QPointer<QWidget> sender;  // reads as none once the window is closed
};

class CItemHistory : public CViewEventListener {
public:
    static constexpr int kMaxEntries = 100;

    // Registers with the bus (when given) until destroyed.
    explicit CItemHistory(CViewEventBus* bus);
    ~CItemHistory() override;
    CItemHistory(const CItemHistory&) = delete;
    CItemHistory& operator=(const CItemHistory&) = delete;

    uint32_t GetListenerKind() const override { return VIEW_KIND_ITEM_HISTORY; }
    int32_t OnViewEvent(CViewEvent* event) override;

    // The new entry's index; 0 and nothing added while recording is off.
    int32_t AddEntry(const CCatalogItemIDList& folder, const CCatalogItemIDList* item, uint8_t dataSourceType,
                     CViewDataSource* dataSource, QWidget* sender);
    void RemoveEntry(int32_t index);
    int32_t GetCount() const { return int32_t(m_entries.size()); }
    int32_t GetCurrent() const { return m_current; }
    // -1 outside 0 to count-1.
    int32_t SetCurrent(int32_t index);
    int32_t GetBackCount() const;
    int32_t GetForwardCount() const;
    // The entry, or null outside the range.
    const SHistoryEntry* GetEntry(int32_t index) const;
    // The menu text (the node's path with "&" doubled) and the command id of an entry; -1 when the path
    // cannot be made or the index is outside the range.
    int32_t GetEntryText(int32_t index, QString& text, int* commandId) const;
    void EnableRecording() { m_recording = true; }
    void DisableRecording() { m_recording = false; }
    bool IsRecording() const { return m_recording; }

private:
    CViewEventBus* m_bus;
    std::vector<std::unique_ptr<SHistoryEntry>> m_entries;  // oldest first
    int32_t m_current = -1;
    bool m_recording = true;
};
