/*
 * Keeps visited places as owned entries in oldest-first order, with m_current marking the entry
 * being shown. Each add-to-history event from the bus goes through AddEntry. While recording is
 * on, AddEntry cuts off the entries past the current one, drops the oldest entry at the limit and
 * makes the new entry current. SetCurrent moves the current entry, and DisableRecording makes
 * AddEntry add nothing.
 */
#include "ItemHistory.h"

#include "model/ViewDataSource.h"
#include "app/ViewEventBus.h"

CItemHistory::CItemHistory(CViewEventBus* bus)
    : m_bus(bus)
{
    // The vector never holds more than kMaxEntries, so this space spares it from growing again.
    m_entries.reserve(kMaxEntries + 1);
    if (m_bus)
        m_bus->Register(this);
}

CItemHistory::~CItemHistory()
{
    if (m_bus)
        m_bus->Unregister(this);
}

int32_t CItemHistory::OnViewEvent(CViewEvent* event)
{
    if (event->code != VIEW_EVENT_ADD_TO_HISTORY)
        return 0;
    // The first item is the folder; a second item, when present, is the item chosen in it.
    if (event->items.isEmpty() || !event->items.first())
        return -1;
    const CCatalogItemIDList* item = event->items.size() > 1 ? event->items.at(1) : nullptr;
    const int32_t index =
        AddEntry(*event->items.first(), item, event->dataSourceType, event->dataSource, event->sender);
    return index < 0 ? -1 : 0;
}

int32_t CItemHistory::AddEntry(const CCatalogItemIDList& folder, const CCatalogItemIDList* item,
                               uint8_t dataSourceType, CViewDataSource* dataSource, QWidget* sender)
{
    if (!m_recording)
        return 0;
    // A new visit cuts off the entries ahead of the current one.
    if (m_current >= 0)
        m_entries.resize(size_t(m_current) + 1);
    auto entry = std::make_unique<SHistoryEntry>();
    entry->dataSource = dataSource;
    entry->dataSourceType = dataSourceType;
    entry->folder = folder;
    if (item)
        entry->item = *item;
    entry->sender = sender;
    // At the limit the oldest entry goes: with 100 entries the new one lands at index 99 and every
    // older index shifts down by one.
    if (m_entries.size() >= size_t(kMaxEntries))
        m_entries.erase(m_entries.begin());
    m_entries.push_back(std::move(entry));
    m_current = int32_t(m_entries.size()) - 1;
    return m_current;
}

void CItemHistory::RemoveEntry(int32_t index)
{
    if (index < 0 || index >= GetCount())
        return;
    m_entries.erase(m_entries.begin() + index);
    // Removing the current entry or one before it moves current back by one. Removing entry 0
    // while it is current leaves -1.
    if (m_current >= index)
        --m_current;
}

int32_t CItemHistory::SetCurrent(int32_t index)
{
    if (index < 0 || index >= GetCount())
        return -1;
    m_current = index;
    return 0;
}

int32_t CItemHistory::GetBackCount() const
{
    if (m_entries.empty())
        return 0;
    // With no current entry, every entry but the last counts as Back.
    return m_current < 0 ? GetCount() - 1 : m_current;
}

int32_t CItemHistory::GetForwardCount() const
{
    if (m_entries.empty() || m_current < 0)
        return 0;
    return GetCount() - m_current - 1;
}

const SHistoryEntry* CItemHistory::GetEntry(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_entries[size_t(index)].get();
}

int32_t CItemHistory::GetEntryText(int32_t index, QString& text, int* commandId) const
{
    const SHistoryEntry* entry = GetEntry(index);
    if (!entry)
        return -1;
    // With current 5, entry 3 gives 32548 and entry 7 gives 32552.
    if (commandId)
        *commandId = ID_HISTORY_BASE + (index - m_current);
    CCatalogItemIDList identifier = entry->folder;
    if (!entry->dataSource || identifier.IsEmpty()
        || (entry->item && identifier.AddPidl(entry->item->GetAt(entry->item->GetCount() - 1)) == 0)) {
        text = QStringLiteral("? Invalid history item ?");
        return 0;
    }
    QString path;
    if (entry->dataSource->GetDisplayPath(identifier, QZ_PATH_WITH_FILE, path) != 0)
        return -1;
    // Doubled so the menu does not read "&" as a mnemonic mark.
    text = path.replace(u'&', QStringLiteral("&&"));
    return 0;
}
