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

class CArchiveSearchResult;
class CIconList;
class CProgressStatus;
class CThumbnailList;
class QMenu;
class QMimeData;
class QObject;
struct SArchiveFindParam;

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

// Command bits: which item commands apply to a node and a selection.
enum : uint32_t {
    QZ_COMMAND_CUT = 0x0001,
    QZ_COMMAND_COPY = 0x0002,
    QZ_COMMAND_PASTE = 0x0004,
    QZ_COMMAND_RENAME = 0x0008,
    QZ_COMMAND_DELETE = 0x0010,
    QZ_COMMAND_SEARCH = 0x0020,
    QZ_COMMAND_ARRANGE_BY = 0x0040,
    QZ_COMMAND_CREATE_IMAGE = 0x0100,
    QZ_COMMAND_REFRESH_VOLUME = 0x0200,
    QZ_COMMAND_ADD_FOLDER = 0x0400,
    QZ_COMMAND_PROPERTIES = 0x8000,
};

struct SCommandContext {
    uint32_t commandBits = 0;
    uint32_t nodeLevel = 0;  // the current node's level; 0 unless the selection is empty
};

// The header in front of the items on the clipboard and in drags (25 bytes, little-endian, no padding).
struct SClipboardHeader {
    uint32_t instance = 0;  // identifies the program that put the data; nothing reads it
    uint8_t one = 1;
    uint32_t window = 0;    // the offering window; nothing reads it
    uint32_t origin = 0;    // 6 a list window, 2 the catalogue tree
    uint32_t reserved1 = 0;
    uint32_t cut = 0;       // 1 cut, 0 copied or dragged
    uint32_t reserved2 = 0;
};
constexpr int QZ_CLIPBOARD_HEADER_SIZE = 25;

// Modes of CViewDataSource::ClipboardData and GetDropEffect.
enum : int {
    QZ_CLIPBOARD_BUILD_PAYLOAD = 1,
    QZ_CLIPBOARD_BUILD_TEXT = 2,
    QZ_CLIPBOARD_PARSE = 3,
    QZ_CLIPBOARD_FORMAT = 4,
    QZ_DROP_MAY_DRAG = 5,
    QZ_DROP_ENTER = 6,
    QZ_DROP_OVER = 7,
};

// Drop effects.
enum : uint32_t {
    QZ_DROP_NONE = 0,
    QZ_DROP_COPY = 1,
    QZ_DROP_MOVE = 2,
};

// The clipboard and drag format of catalogue items.
inline constexpr char kCatalogueMimeType[] = "application/x-velkor-data-format";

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

    // Item operations (CatalogDataSourceOperations.cpp).
    // The commands that apply to the node and the selection (one-element identifiers below the node; null
    // for none, an empty list for the empty area of a list).
    virtual int32_t GetCommandMask(SCommandContext* context, const CCatalogItemIDList* node,
                                   const CCatalogItemList* selection) = 0;
    // Appends the context's commands to menu; each action's data is its command id.
    virtual int32_t BuildContextMenu(QMenu* menu, const SCommandContext& context) = 0;
    // New texts for the columns name (1), alias (2) and user index (7) of the identifier's last element; on
    // success newIdentifier (when given) names the changed item. 0x1005 when the new name is taken; a refusal of
    // the file system carries its errno (QzErrnoOf).
    virtual int32_t SetItemValues(const CCatalogItemIDList& identifier, const QList<uint16_t>& columns,
                                  const QStringList& values, CCatalogItemIDList* newIdentifier) = 0;
    // 1 when no item's last name is taken (ignoring case) by a child of target, 0 when one is, a negative
    // status when target cannot be listed. clashes (when given) gets the items' names that are taken, in order.
    virtual int32_t CheckNamesFree(const CCatalogItemIDList& target, const CCatalogItemList& items,
                                   QStringList* clashes = nullptr) = 0;
    // Path text back to an identifier: 0 whole text matched, 1 no match (out holds what matched), 0x80004005
    // for a null text.
    virtual int32_t ParseDisplayPath(const QString& path, CCatalogItemIDList* out) = 0;
    virtual int32_t Search(const CCatalogItemIDList& place, SArchiveFindParam* param, CProgressStatus* progress,
                           CArchiveSearchResult* sink) = 0;
    // False for a place (an absolute identifier) that Search cannot search.
    virtual bool CanSearch(const CCatalogItemIDList& place) = 0;

    // Clipboard and drag and drop (ViewDataSourceClipboard.cpp).
    // Mode 1 the payload of items and header into block; 2 the path texts of items, one a line, as UTF-16
    // with a NUL; 3 parses block into header and items (a damaged block gives no items; a count of 0 leaves
    // items untouched); 4 the MIME type into block. Other modes 0x80004005.
    int32_t ClipboardData(int mode, QByteArray* block, CCatalogItemList* items, SClipboardHeader* header);
    // The items with header as MIME data (payload and text); null when either cannot be built.
    QMimeData* MakeMimeData(const CCatalogItemList& items, const SClipboardHeader& header);
    // Without effect: puts the items on the clipboard. With one: drags them from dragSource, effect 1 copy,
    // 2 move, 0 none.
    int32_t CopyToClipboardOrDrag(const CCatalogItemList& items, const SClipboardHeader& header, uint32_t* effect,
                                  QObject* dragSource = nullptr);
    // Mode 5: may the items be dragged (1 yes)? Modes 6 and 7: *effect holds the keyboard modifiers going in
    // and the drop effect on target coming out.
    virtual int32_t GetDropEffect(int mode, uint32_t* effect, const CCatalogItemList& items,
                                  const CCatalogItemIDList& target);
    // Why the items cannot be pasted or dropped on target at all, for the user; empty when nothing stands in
    // the way of the kind of items and places.
    virtual QString CopyRefusal(const CCatalogItemList& items, const CCatalogItemIDList& target);
    // Why the item (an absolute identifier) cannot be renamed to name, for the user; empty when nothing stands in
    // the way before the catalogue is asked.
    virtual QString RenameRefusal(const CCatalogItemIDList& item, const QString& name);

protected:
    CExtensionIconCache m_iconCache;
};
