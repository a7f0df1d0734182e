// What the catalogue tree and the item dialogs ask of others: the shared item operations (command bits, the
// item menu, the clipboard, changing an item's values) and the frame's item commands. The list windows'
// implementations serve both; until they are in, the program installs none and the tree offers no commands.
#pragma once

#include "CatalogItemIDList.h"
#include "ItemDetails.h"
#include "ViewEvent.h"

#include <QList>
#include <QStringList>

#include <cstdint>

class QMenu;
class QMimeData;
class QWidget;

// Command bits of an item.
enum : uint32_t {
    QZ_CMD_CUT = 0x1,
    QZ_CMD_COPY = 0x2,
    QZ_CMD_PASTE = 0x4,
    QZ_CMD_RENAME = 0x8,
    QZ_CMD_DELETE = 0x10,
    QZ_CMD_SEARCH = 0x20,
    QZ_CMD_ARRANGE = 0x40,
    QZ_CMD_CREATE_MEDIA_IMAGE = 0x100,
    QZ_CMD_REFRESH_VOLUME = 0x200,
    QZ_CMD_ADD_FOLDER = 0x400,
    QZ_CMD_PROPERTIES = 0x8000,
};

class IItemOperations {
public:
    virtual ~IItemOperations() = default;
    // The command bits of a one-element identifier; 0 when none applies.
    virtual uint32_t GetCommandMask(const CCatalogItemIDList& item) = 0;
    // Appends the entries of the command bits to menu.
    virtual void BuildContextMenu(QMenu* menu, uint32_t commandBits) = 0;
    // Puts the items on the clipboard (cut or copy); sender and senderKind go into the payload's header.
    virtual int32_t CopyToClipboard(const CCatalogItemList& items, bool cut, QWidget* sender, uint32_t senderKind) = 0;
    // Reads a payload of the catalogue format; 0 with the items and the cut flag, else a failure.
    virtual int32_t ParsePayload(const QMimeData* data, CCatalogItemList& items, bool* cut) = 0;
    // Changes the values of the given columns of one item; 0 with its new identifier, QZ_S_NAME_EXISTS when a
    // sibling has the name, else a failure.
    virtual int32_t SetItemValues(const CCatalogItemIDList& item, const QStringList& values,
                                  const QList<uint16_t>& columns, CCatalogItemIDList& newItem) = 0;
};

// The frame's item commands that the tree hands on.
class IFrameItemCommands {
public:
    virtual ~IFrameItemCommands() = default;
    // True only after a delete that succeeded.
    virtual bool DeleteItems(const CCatalogItemList& items) = 0;
    virtual void PasteItems(const CCatalogItemIDList& target, const CCatalogItemList& items, int mode) = 0;
    virtual void RenameItem(CViewEvent* event) = 0;
    virtual void ShowItemProperties(CViewEvent* event) = 0;
    virtual void FindItems(const CCatalogItemIDList& place) = 0;
    virtual void CreateMediaImage(const CCatalogItemIDList& place) = 0;
    virtual void CreateCatalogueFolder(const CCatalogItemIDList& node) = 0;
    virtual bool IsBusy() const = 0;
};

// The details record of a show event for the information panes travels in the event's extra as the address of
// a CItemDetailsPtr that the sender holds for the delivery.
inline uintptr_t DetailsExtra(const CItemDetailsPtr* details) { return reinterpret_cast<uintptr_t>(details); }
inline CItemDetailsPtr DetailsOfEvent(const CViewEvent& event)
{
    const auto* details = reinterpret_cast<const CItemDetailsPtr*>(event.extra);
    return details ? *details : CItemDetailsPtr();
}
