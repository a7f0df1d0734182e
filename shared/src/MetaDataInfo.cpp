/*
 * Keeps an ordered table of metadata descriptors, each a type number and a name, indexed from 0 in
 * insertion order; the constructor adds one entry, type 5 named Author.
 */
#include "qzshared/MetaDataInfo.h"

CMetaDataInfo::CMetaDataInfo(uint32_t /*unused*/)
{
    AddItem(5, QStringLiteral("Author"));
}

int CMetaDataInfo::AddItem(uint16_t type, const QString& name)
{
    m_items.append(Descriptor{type, name});
    return static_cast<int>(m_items.size() - 1);
}

void CMetaDataInfo::Clear()
{
    m_items.clear();
}

uint16_t CMetaDataInfo::GetType(uint16_t index) const
{
    return index < m_items.size() ? m_items[index].type : 0;
}

QString CMetaDataInfo::GetName(uint16_t index) const
{
    return index < m_items.size() ? m_items[index].name : QString();
}
