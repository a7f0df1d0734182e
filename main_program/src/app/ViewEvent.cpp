/*
 * Walks the event's items with a cursor: GetFirstItem rewinds it, and GetNextItem advances it,
 * starting the walk itself if none was started.
 */
#include "ViewEvent.h"

int32_t CViewEvent::GetFirstItem(CCatalogItemIDList*& item)
{
    m_position = 0;
    m_endOfItems = false;
    return GetNextItem(item);
}

int32_t CViewEvent::GetNextItem(CCatalogItemIDList*& item)
{
    if (m_position < 0)
        return GetFirstItem(item);
    item = nullptr;
    if (m_endOfItems || m_position >= items.size()) {
        m_endOfItems = true;
        return -1;
    }
    item = items.at(m_position++);
    m_endOfItems = m_position >= items.size();
    return 0;
}

