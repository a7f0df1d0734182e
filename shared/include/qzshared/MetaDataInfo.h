// A list of metadata field descriptors (type and name) for classes built on it; it starts with the field
// (5, "Author").
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class CMetaDataInfo {
protected:
    explicit CMetaDataInfo(uint32_t unused = 0);
    virtual ~CMetaDataInfo() = default;

    // Appends a descriptor with its own copy of name; returns its index.
    int AddItem(uint16_t type, const QString& name);
    void Clear();
    // Type 0 and an empty name for an index past the end.
    uint16_t GetType(uint16_t index) const;
    QString GetName(uint16_t index) const;

private:
    struct Descriptor {
        uint16_t type;
        QString name;
    };
    QList<Descriptor> m_items;
};
