// CItemDetails: the record of a selection that travels from the lists and the tree to the information
// window and the rename and properties dialogs. Shared (std::shared_ptr): each receiver holds it while it
// shows it.
#pragma once

#include "CatalogImages.h"
#include "CatalogItemIDList.h"
#include "qzarchive/VarData.h"
#include "qzshared/QzTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct CItemDetails {
    // The selected items as absolute identifiers (input).
    CCatalogItemList items;
    // Name, alias and times of the (last) item.
    QString name;
    QString alias;
    FILETIME created = 0;
    FILETIME modified = 0;
    // Size of the item, or the sum of the items' sizes.
    uint64_t size = 0;
    // Attributes of the item (or the first item), and with several items the bits in which any differs.
    uint32_t attributes = 0;
    uint32_t differingAttributes = 0;
    // Made by the data source: the 18 standard thumbnails and, for one file, its own.
    CThumbnailList thumbnails;
    // The picture to show from the thumbnail list; -1 none.
    int imageIndex = -1;
    // With one file: every value stored with it, in stored order.
    std::vector<std::unique_ptr<CVarData>> itemData;
};

using CItemDetailsPtr = std::shared_ptr<CItemDetails>;
