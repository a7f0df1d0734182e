// CViewDataSource: the interface through which every view reads the catalogues. CCatalogDataSource
// (CatalogDataSource.h) is the one implementation.
#pragma once

#include "CatalogItemIDList.h"
#include "ColumnSettings.h"
#include "ItemDetails.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class CIconList;
class CThumbnailList;

// Enumeration flags.
enum : uint32_t {
    QZ_ENUM_CONTAINERS_ONLY = 0x01,  // catalogue folders, volumes and folders; files are skipped
    QZ_ENUM_SMALL_ICONS = 0x04,
    QZ_ENUM_LARGE_ICONS = 0x08,
    QZ_ENUM_THUMBNAILS = 0x10,
};

// Display path flags.
enum : uint32_t {
    QZ_PATH_WITH_FILE = 0x1,
    QZ_PATH_FROM_VOLUME = 0x2,
    QZ_PATH_WITH_TEXTS = 0x4,
};

// Per-extension image indexes of one enumeration, keyed by the exact extension text.
struct SExtensionIcons {
    int32_t smallIndex = -1;
    int32_t largeIndex = -1;
    int32_t thumbnailIndex = -1;
};

class CExtensionIconCache {
public:
    void SetAt(const QString& extension, const SExtensionIcons& icons) { m_icons.insert(extension, icons); }
    // The record of the extension, or null.
    const SExtensionIcons* Lookup(const QString& extension) const
    {
        const auto found = m_icons.constFind(extension);
        return found == m_icons.cend() ? nullptr : &found.value();
    }
    void RemoveAll() { m_icons.clear(); }

private:
    QHash<QString, SExtensionIcons> m_icons;
};

class CViewDataSource {
public:
    CViewDataSource() = default;
    virtual ~CViewDataSource() = default;
    CViewDataSource(const CViewDataSource&) = delete;
    CViewDataSource& operator=(const CViewDataSource&) = delete;

    // The number stored with each saved list window: 1 for the catalogue data source.
    virtual int32_t GetDataSourceType(uint8_t* type) = 0;
    virtual int32_t GetRootIdentifier(CCatalogItemIDList& identifier) = 0;
    virtual int32_t GetNodeLevel(const CCatalogItemIDList& identifier, uint32_t* level) = 0;
    // Fills the children list and the image lists: with flags 0x04 or 0x08 icons (into icons, or a list of
    // the data source's own when null), with 0x10 thumbnails likewise.
    virtual int32_t EnumChildren(const CCatalogItemIDList& parent, uint32_t flags, CIconList* icons,
                                 CThumbnailList* thumbnails) = 0;
    virtual int32_t GetColumnSettings(CColumnSettings* settings, bool overwrite) = 0;
    virtual int32_t PutColumnSettings(const CColumnSettings& settings, bool overwrite) = 0;
    // Hands the last enumeration's children over; the data source forgets them.
    virtual int32_t DetachChildren(CCatalogItemList* children) = 0;
    // Hands over the image lists the data source made itself; 0x80004005 when a requested one does not exist.
    virtual int32_t DetachImageLists(std::unique_ptr<CIconList>* icons,
                                     std::unique_ptr<CThumbnailList>* thumbnails) = 0;
    // One text per column of element elementIndex (-1 the last); flags per column: (edit limit << 16) |
    // capability (bit 0 has a value, bit 1 may be edited in place).
    virtual int32_t GetColumnTexts(const CCatalogItemIDList& identifier, int elementIndex,
                                   const QList<uint16_t>& columns, QStringList& texts, QList<uint32_t>* flags,
                                   int* iconIndex, int* secondIconIndex) = 0;
    virtual int32_t HasSubItems(const CCatalogItemIDList& identifier, uint32_t* yes) = 0;
    virtual int32_t CompareItems(const CCatalogItemIDList& first, const CCatalogItemIDList& second) = 0;
    // Whole identifiers: by element count, then element by element with CompareItems.
    virtual int32_t CompareIdentifiers(const CCatalogItemIDList& first, const CCatalogItemIDList& second);
    virtual int32_t GetDisplayPath(const CCatalogItemIDList& identifier, uint32_t flags, QString& path) = 0;
    virtual int32_t GetColumnInfo(uint32_t column, uint32_t* command, QString& caption) = 0;
    virtual int32_t GetColumnFromCommand(uint32_t command, uint16_t* column) = 0;

protected:
    CExtensionIconCache m_iconCache;
};
