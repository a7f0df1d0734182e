// The item operations of the catalogue data source: which commands apply, the context menu, renaming, the
// name test before a paste, path text back to an identifier, and the catalogue search.
#include "CatalogDataSource.h"

#include "app/commands.h"

#include "qzarchive/ArchiveSearch.h"
#include "qzshared/Path.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>

#include <algorithm>
#include <span>
#include <utility>

namespace {

// Works out which commands and context-menu entries apply to a node and its selection. It also
// applies renames to catalogue folders, volumes and volume entries, checks names and places before
// a paste or drop, turns a backslash path into an identifier, and runs a search over one or both
// catalogues. GetCommandMask fills an SCommandContext that BuildContextMenu later reads, so the
// mask must be computed before the menu is built. Most store operations go through Resolve, which
// can leave a volume open, and then end with CloseVolume or KeepVolume. Listings go through
// EnumChildren and then DetachChildren, and the parsed clipboard payload is cached in
// m_clipboardBlock and m_clipboardItems.
struct SCommandItem {
    uint32_t bit;
    int id;
    const char* text;
};

// Edit group of the context menu. BuildContextMenu adds, in this order, each entry whose bit is
// set in the mask, and puts a separator after the group only if it added at least one entry.
constexpr SCommandItem kEditCommands[] = {
    {QZ_COMMAND_CUT, ID_EDIT_CUT, "&Cut"},
    {QZ_COMMAND_COPY, ID_EDIT_COPY, "&Copy"},
    {QZ_COMMAND_PASTE, ID_EDIT_PASTE, "&Paste"},
    {QZ_COMMAND_RENAME, ID_ITEM_RENAME, "&Rename"},
    {QZ_COMMAND_DELETE, ID_ITEM_DELETE, "&Delete"},
};

// Second group of the context menu, handled the same way as the edit group and placed after it.
constexpr SCommandItem kCatalogueCommands[] = {
    {QZ_COMMAND_ADD_FOLDER, ID_CREATE_FOLDER, "Add Catalog &Folder"},
    {QZ_COMMAND_CREATE_IMAGE, ID_CREATE_MEDIA_IMAGE, "&Create Media Image"},
    {QZ_COMMAND_REFRESH_VOLUME, ID_REFRESH_MEDIA_IMAGE, "&Refresh Volume"},
};

// Each action carries its command identifier in its data, so whoever handles the chosen action
// reads the id back instead of comparing menu texts.
void AddCommand(QMenu* menu, int id, const QString& text)
{
    menu->addAction(text)->setData(id);
}

// Gives the clipboard content only when it carries the catalogue MIME format. Other content, or an
// empty clipboard, gives null, which callers take as nothing to paste.
const QMimeData* ClipboardItems()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QString::fromLatin1(kCatalogueMimeType)) ? data : nullptr;
}

// Kind of the last element (index -1). A null identifier and a failed lookup both give
// QZ_KIND_NONE, which none of the kind tests below accept.
uint8_t LastKind(const CCatalogItemIDList* identifier)
{
    uint8_t kind = QZ_KIND_NONE;
    if (identifier && identifier->GetElementKind(-1, &kind) != 0)
        kind = QZ_KIND_NONE;
    return kind;
}

// Columns and values are parallel lists: the position of the column in columns indexes values. A
// column that is absent, or a values list that is too short, gives nullopt, which callers take as
// "leave unchanged". Example: columns {name, alias} with values {"A"} gives "A" for name and
// nullopt for alias.
std::optional<QString> ValueOf(const QList<uint16_t>& columns, const QStringList& values, uint32_t column)
{
    const qsizetype index = columns.indexOf(uint16_t(column));
    if (index < 0 || index >= values.size())
        return std::nullopt;
    return values.at(index);
}

// Passes on a stored field only when its presence flag is set, so AddElement receives nullopt
// rather than an empty string for a field the element never had.
std::optional<QString> Present(const SCatalogElement& element, uint16_t flag, const QString& value)
{
    return element.flags & flag ? std::optional<QString>(value) : std::nullopt;
}

// Names of the children that match the kinds test, in their order (others as empty names).
QStringList NamesOf(const CCatalogItemList& children, bool (*wanted)(uint8_t kind))
{
    QStringList names;
    for (const CCatalogItemIDList& child : children) {
        QString name;
        uint8_t kind = 0;
        // A failed name lookup also appends an empty entry, so the list keeps one entry per child
        // and an index into it is also an index into children.
        names.append(child.GetElementName(0, -1, name, &kind) == 0 && wanted(kind) ? name : QString());
    }
    return names;
}

// Kind tests passed to NamesOf: AnyKind keeps every child, FolderKind only catalogue folders, and
// VolumeKind whatever IsVolumeKind accepts.
bool AnyKind(uint8_t)
{
    return true;
}

bool FolderKind(uint8_t kind)
{
    return kind == QZ_KIND_CATALOGUE_FOLDER;
}

bool VolumeKind(uint8_t kind)
{
    return IsVolumeKind(kind);
}

// Adds one backslash unless the path already ends with one. An empty path becomes a single
// backslash, which is how a search from the top is expressed.
QString WithTrailingSeparator(const QString& path)
{
    return path.endsWith(u'\\') ? path : path + u'\\';
}

// The Search Results heading at the end of a search: how it ended and what it found. A full list is the only
// reason a sink refuses a hit.
QString SearchHeading(int32_t status, int32_t found)
{
    // Any status other than the two stop codes, failures included, is shown as a finished search.
    if (status == QZ_S_SEARCH_CANCELLED)
        return QStringLiteral("Search stopped (Found Items : %1)").arg(found);
    if (status == QZ_S_SEARCH_STOPPED)
        return QStringLiteral("Search stopped (Found Items : %1, limit of %1 reached)").arg(found);
    return QStringLiteral("Search finished (Found Items : %1)").arg(found);
}

}  // namespace

// Starts from all bits set and clears whatever the node, the clipboard and the selection rule out,
// then stores the result in context->commandBits. QZ_E_FAIL comes back only for a null context.
int32_t CCatalogDataSource::GetCommandMask(SCommandContext* context, const CCatalogItemIDList* node,
                                           const CCatalogItemList* selection)
{
    if (!context)
        return QZ_E_FAIL;
    uint32_t bits = 0xFFFFFFFFu;
    context->nodeLevel = 0;
    const uint8_t kind = LastKind(node);
    // A non-null but empty selection means the node's own background was used: arrange-by is
    // offered, and the node level is fetched for the column lookup in BuildContextMenu.
    if (selection && selection->empty()) {
        bits &= ~uint32_t{0x821B};
        bits |= QZ_COMMAND_ARRANGE_BY;
        if (node)
            GetNodeLevel(*node, &context->nodeLevel);
    }
    // New items can go only into roots and catalogue folders. The plain root counts only while
    // BothShown is false.
    const bool placeTakesItems =
        (kind == QZ_KIND_ROOT && !BothShown()) || kind == QZ_KIND_CATALOGUE_ROOT || kind == QZ_KIND_SHARED_ROOT ||
        kind == QZ_KIND_CATALOGUE_FOLDER;
    if (!placeTakesItems)
        bits &= ~uint32_t{0x0504};
    // Paste is cleared here in every case and set again only below, so it depends solely on the
    // clipboard check.
    bits &= ~uint32_t{QZ_COMMAND_PASTE};
    if (const QMimeData* data = ClipboardItems()) {
        // Where the items could never go (into or out of a database catalogue), pasting is not offered; a paste
        // into a volume is offered and refused with its reason. The payload is parsed once per clipboard content,
        // not once per command the frame updates.
        const QByteArray block = data->data(QString::fromLatin1(kCatalogueMimeType));
        // Comparing the raw bytes decides whether the cached parse still holds. The cached list is
        // emptied before parsing, so a failed parse leaves no stale items behind.
        if (block != m_clipboardBlock) {
            m_clipboardBlock = block;
            m_clipboardItems.clear();
            ClipboardData(QZ_CLIPBOARD_PARSE, &m_clipboardBlock, &m_clipboardItems, nullptr);
        }
        // With exactly one selected item the paste target is that item inside the node; with none
        // or several it is the node itself. A null node gives an empty identifier.
        CCatalogItemIDList target = node ? *node : CCatalogItemIDList();
        if (selection && selection->size() == 1)
            target.AddPidl(selection->front());
        if (DatabaseCopyRefusal(m_clipboardItems, target).isEmpty())
            bits |= QZ_COMMAND_PASTE;
    }
    // A database catalogue stores no new names: its volumes keep theirs, its folders too. It holds its volumes
    // directly, with no catalogue folders.
    if (node && LiesInDatabaseCatalogue(*node))
        bits &= ~uint32_t{QZ_COMMAND_RENAME | QZ_COMMAND_ADD_FOLDER};
    // With no selection the node's own kind trims the mask. Otherwise each selected item's kind
    // trims it in turn, so a command survives only if every item allows it.
    if (!selection || selection->empty()) {
        AdjustCommandMask(kind, &bits);
    } else {
        if (selection->size() > 1)
            bits &= ~uint32_t{0x022C};
        for (const CCatalogItemIDList& item : *selection) {
            uint8_t itemKind = QZ_KIND_NONE;
            // If the kind cannot be read, itemKind stays QZ_KIND_NONE, which falls to the default
            // case below.
            item.GetElementKind(0, &itemKind);
            AdjustCommandMask(itemKind, &bits);
        }
    }
    context->commandBits = bits;
    return QZ_S_OK;
}

// Clears the bits that the given kind rules out. The refresh-volume bit is part of every clear, so
// kinds without a case lose only that bit; the root loses more when both catalogues are shown.
void CCatalogDataSource::AdjustCommandMask(uint8_t kind, uint32_t* bits) const
{
    uint32_t clear = QZ_COMMAND_REFRESH_VOLUME;
    switch (kind) {
    case QZ_KIND_ROOT:
        clear |= 0x021B;
        if (BothShown())
            clear |= 0x0500;
        break;
    case QZ_KIND_CATALOGUE_ROOT:
    case QZ_KIND_SHARED_ROOT:
        clear |= 0x021B;
        break;
    case QZ_KIND_VOLUME_FOLDER:
        clear |= 0x0217;
        break;
    case QZ_KIND_VOLUME_FILE:
        clear |= 0x0237;
        break;
    default:
        break;
    }
    *bits &= ~clear;
}

// Reads only context.commandBits and context.nodeLevel, so GetCommandMask must have filled the
// context first. Entries come in this order: arrange submenu, search, edit group, catalogue group,
// properties.
int32_t CCatalogDataSource::BuildContextMenu(QMenu* menu, const SCommandContext& context)
{
    if (!menu)
        return QZ_E_FAIL;
    const uint32_t bits = context.commandBits;
    CColumnSet* set = nullptr;
    // For each column of the set found for the node level, the submenu lists its primary and
    // secondary ids. Ids that are zero, or that GetColumnInfo does not answer with QZ_S_OK, are
    // skipped.
    if ((bits & QZ_COMMAND_ARRANGE_BY) && m_columns.Find(context.nodeLevel, &set) == 0) {
        // The submenu is parented to menu, so it is freed with it; an empty submenu is deleted at
        // once instead of being shown.
        auto* arrange = new QMenu(QStringLiteral("Arrange Icons by"), menu);
        for (int i = 0; i < set->GetColumnCount(); ++i) {
            const CColumnInfo* column = set->GetColumnAt(i);
            for (uint32_t id : {column->id, column->secondId}) {
                uint32_t command = 0;
                QString caption;
                if (id != 0 && GetColumnInfo(id, &command, caption) == QZ_S_OK)
                    AddCommand(arrange, int(command), caption);
            }
        }
        if (arrange->actions().isEmpty()) {
            delete arrange;
        } else {
            menu->addMenu(arrange);
            menu->addSeparator();
        }
    }
    if (bits & QZ_COMMAND_SEARCH) {
        AddCommand(menu, ID_EDIT_FIND, QStringLiteral("&Search"));
        menu->addSeparator();
    }
    using Group = std::span<const SCommandItem>;
    for (const Group group : {Group(kEditCommands), Group(kCatalogueCommands)}) {
        bool any = false;
        for (const SCommandItem& item : group) {
            if (bits & item.bit) {
                AddCommand(menu, item.id, QString::fromLatin1(item.text));
                any = true;
            }
        }
        if (any)
            menu->addSeparator();
    }
    if (bits & QZ_COMMAND_PROPERTIES)
        AddCommand(menu, ID_ITEM_PROPERTIES, QStringLiteral("&Properties"));
    return QZ_S_OK;
}

// Writes the new column values to the last element of identifier and, on success, builds in
// newIdentifier the same element with those values so the views can replace the old one. The
// identifier needs at least two elements, because its parent is resolved to find the store. After
// Resolve, m_level 2 goes to RenameInCatalogue, 3 goes to SetAliasInVolume, and any other level
// fails.
int32_t CCatalogDataSource::SetItemValues(const CCatalogItemIDList& identifier, const QList<uint16_t>& columns,
                                          const QStringList& values, CCatalogItemIDList* newIdentifier)
{
    SCatalogElement element;
    const int count = identifier.GetCount();
    if (count < 2 || identifier.GetElementInfo(0, -1, &element) != 0)
        return QZ_E_FAIL;
    const CCatalogItemIDList parent = identifier.Duplicate(count - 1);
    int32_t result = Resolve(parent);
    if (QZ_SUCCEEDED(result)) {
        if (m_level >= 2 && m_currentCatalogue == 1)
            result = QZ_E_NOTIMPL;  // the database catalogue would answer success and store nothing
        else if (m_level == 2)
            result = RenameInCatalogue(element, columns, values);
        else if (m_level == 3)
            result = SetAliasInVolume(element, columns, values);
        else
            result = QZ_E_FAIL;
    }
    // Runs whatever Resolve returned, so no volume opened by the resolve stays open.
    CloseVolume();
    // A failure, or a caller that wants no new identifier, returns here without building one.
    if (result != QZ_S_OK || !newIdentifier)
        return result;

    // Inside a volume only the alias changes; the name stays the stored one.
    const std::optional<QString> newName = m_level == 2 ? ValueOf(columns, values, QZ_COLUMN_NAME) : std::nullopt;
    const std::optional<QString> newAlias = ValueOf(columns, values, QZ_COLUMN_ALIAS);
    // The user index column feeds the element's text only for volume kinds.
    const std::optional<QString> newText =
        IsVolumeKind(element.kind) ? ValueOf(columns, values, QZ_COLUMN_USER_INDEX) : std::nullopt;
    CCatalogItemIDList changed = parent;
    // Each name-like field takes the new value if one was given, otherwise the stored value if its
    // flag says it is present. Numbers, times, size, attributes and icons are copied as they were
    // stored.
    changed.AddElement(element.kind, newName ? newName : Present(element, QZ_ELEMENT_NAME, element.name),
                       newAlias ? newAlias : Present(element, QZ_ELEMENT_ALIAS, element.alias), element.number1,
                       element.number2, element.flags & QZ_ELEMENT_CREATED ? &element.created : nullptr,
                       element.flags & QZ_ELEMENT_MODIFIED ? &element.modified : nullptr, element.size,
                       element.flags & QZ_ELEMENT_ATTRIBUTES, element.attributes,
                       element.flags & QZ_ELEMENT_ICON ? element.iconIndex : QZ_NO_ICON,
                       element.flags & QZ_ELEMENT_SECOND_ICON ? element.secondIconIndex : QZ_NO_ICON,
                       newText ? newText : Present(element, QZ_ELEMENT_TEXT, element.text));
    *newIdentifier = changed;
    return QZ_S_OK;
}

// The name must pass IsSingleLevelName before anything is written. For a folder only the name can
// change. For a volume, name, alias and user index are each written with their own field bit, and
// a call that gives none of them succeeds without any write.
int32_t CCatalogDataSource::RenameInCatalogue(const SCatalogElement& element, const QList<uint16_t>& columns,
                                              const QStringList& values)
{
    CArchiveCatalog* catalogue = CurrentCatalogue();
    if (!catalogue)
        return QZ_E_FAIL;
    const std::optional<QString> name = ValueOf(columns, values, QZ_COLUMN_NAME);
    if (name && !IsSingleLevelName(*name))
        return QZ_E_INVALIDARG;
    if (element.kind == QZ_KIND_CATALOGUE_FOLDER) {
        if (!name)
            return QZ_S_OK;
        SArchiveFolderInfo info;
        info.SetName(*name);
        return catalogue->SetFolderInfo(element.name, &info, QZ_FIELD_NAME);
    }
    if (!IsVolumeKind(element.kind))
        return QZ_E_FAIL;
    CArchiveVolumeInfo info;
    uint32_t mask = 0;
    if (name) {
        info.SetName(*name);
        mask |= QZ_FIELD_NAME;
    }
    if (const std::optional<QString> alias = ValueOf(columns, values, QZ_COLUMN_ALIAS)) {
        // Alias and index go into fixed-size fields of the volume info, sized by the two unit
        // constants.
        QzSetFixedString(info.alias, QZ_ARCHIVE_NAME_UNITS, *alias);
        mask |= QZ_FIELD_ALIAS;
    }
    if (const std::optional<QString> index = ValueOf(columns, values, QZ_COLUMN_USER_INDEX)) {
        QzSetFixedString(info.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS, *index);
        mask |= QZ_FIELD_USER_INDEX;
    }
    return mask ? catalogue->SetArchiveVolumeInfo(element.name, &info, mask) : QZ_S_OK;
}

// Inside a volume only the alias can change, and a call without an alias succeeds with no write.
// The entry is looked up by its stored name in the open m_volume. item.Empty() runs whatever the
// rename returned.
int32_t CCatalogDataSource::SetAliasInVolume(const SCatalogElement& element, const QList<uint16_t>& columns,
                                             const QStringList& values)
{
    const std::optional<QString> alias = ValueOf(columns, values, QZ_COLUMN_ALIAS);
    if (!alias)
        return QZ_S_OK;
    CArchiveFolderItem item;
    if (!m_volume || !FindVolumeFile(element.name, QZ_FIELD_NAME, &item, false))
        return QZ_E_FAIL;
    item.SetAlias(*alias);
    const int32_t result = m_volume->RenameFolderItem(&item, QZ_FIELD_ALIAS);
    item.Empty();
    return result;
}

// A failed enumeration gives nullopt, which callers keep apart from a listing that is merely
// empty.
std::optional<CCatalogItemList> CCatalogDataSource::ListChildren(const CCatalogItemIDList& parent, uint32_t flags)
{
    if (QZ_FAILED(EnumChildren(parent, flags, nullptr, nullptr)))
        return std::nullopt;
    CCatalogItemList children;
    DetachChildren(&children);
    return children;
}

// Returns 1 when no item's name is taken among the target's listed children and 0 when some are,
// with the clashing names in clashes. The test ignores case, so "Disk" clashes with "DISK".
// QZ_E_FAIL comes back when the target cannot be listed or an item's name cannot be read, and
// clashes is then left untouched.
int32_t CCatalogDataSource::CheckNamesFree(const CCatalogItemIDList& target, const CCatalogItemList& items,
                                           QStringList* clashes)
{
    const std::optional<CCatalogItemList> children = ListChildren(target, QZ_ENUM_CONTAINERS_ONLY);
    if (!children)
        return QZ_E_FAIL;
    const QStringList taken = NamesOf(*children, AnyKind);
    QStringList found;
    for (const CCatalogItemIDList& item : items) {
        QString name;
        uint8_t kind = 0;
        if (item.GetElementName(0, -1, name, &kind) != 0)
            return QZ_E_FAIL;
        if (taken.contains(name, Qt::CaseInsensitive))
            found.append(name);
    }
    if (clashes)
        *clashes = found;
    return found.isEmpty() ? 1 : 0;
}

// Returns 0 when the whole path maps to an identifier and 1 when it does not; out then holds the
// deepest matched prefix, or is empty if not even the root matched. The path must start with a
// slash or backslash, and its first component must equal the root's display name. A trailing
// separator gives an empty last component and still counts as a full match, while an empty
// component in the middle fails.
int32_t CCatalogDataSource::ParseDisplayPath(const QString& path, CCatalogItemIDList* out)
{
    if (path.isNull() || !out)
        return QZ_E_FAIL;
    out->Empty();
    if (!path.startsWith(u'\\') && !path.startsWith(u'/'))
        return 1;
    // Built once and split on either slash, so "\X/A" and "\X\A" parse alike.
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList components = path.mid(1).split(separators);

    CCatalogItemIDList root;
    GetRootIdentifier(root);
    if (components.first().compare(KindDisplayName(QZ_KIND_ROOT), Qt::CaseInsensitive) != 0)
        return 1;
    *out = root;
    for (qsizetype i = 1; i < components.size(); ++i) {
        const QString& component = components.at(i);
        if (component.isEmpty())
            return i + 1 < components.size() ? 1 : 0;
        // Each step lists the children of the part matched so far, so a path costs one enumeration
        // per component.
        const std::optional<CCatalogItemList> children = ListChildren(*out, 0);
        if (!children || children->empty())
            return 1;
        // Catalogue folders are looked up before volumes; inside a volume every entry counts alike.
        int found = FindNameExactFirst(component, NamesOf(*children, FolderKind));
        if (found < 0)
            found = FindNameExactFirst(component, NamesOf(*children, VolumeKind));
        if (found < 0)
            found = FindNameExactFirst(component, NamesOf(*children, AnyKind));
        if (found < 0)
            return 1;
        // The element as the listing gives it, with its alias, index and times, as the views show them.
        const CCatalogItemIDList& child = children->at(size_t(found));
        out->AddPidl(child);
        uint8_t kind = 0;
        child.GetElementKind(0, &kind);
        // Nothing lies below a volume file, so the path matches only if it ends there.
        if (kind == QZ_KIND_VOLUME_FILE)
            return i + 1 < components.size() ? 1 : 0;
    }
    return 0;
}

// Rebuilds identifier from the root in found, one element at a time, as long as each element is
// found among the listed children. It returns 0 when the whole path exists and 1 at the first
// missing element, with found holding the deepest existing ancestor. QZ_E_FAIL comes back when the
// first element is not the root.
int32_t CCatalogDataSource::FindExistingPart(const CCatalogItemIDList& identifier, CCatalogItemIDList* found)
{
    uint8_t kind = QZ_KIND_NONE;
    if (!found || identifier.GetElementKind(0, &kind) != 0 || kind != QZ_KIND_ROOT)
        return QZ_E_FAIL;
    GetRootIdentifier(*found);
    for (int i = 1; i < identifier.GetCount(); ++i) {
        const std::optional<CCatalogItemList> children = ListChildren(*found, 0);
        // A level that could not be listed says nothing of what is below it.
        if (!children)
            return QZ_E_FAIL;
        const int index = FindSameNode(identifier.GetAt(i), *children);
        if (index < 0)
            return 1;
        found->AddPidl(children->at(size_t(index)));
    }
    return QZ_S_OK;
}

// KeepVolume keeps any volume opened by Resolve for the reads that follow. A failure is Unreadable
// only when the place's catalogue exists and reports a failing database; a negative index or an
// empty slot means Gone. ReportDatabaseFailure runs after every failed check.
PlaceCheck CCatalogDataSource::CheckPlace(const CCatalogItemIDList& identifier)
{
    const bool held = QZ_SUCCEEDED(Resolve(identifier));
    KeepVolume();
    if (held)
        return PlaceCheck::Held;
    // A step that failed because the database did not answer is no answer that the place is gone.
    const int catalogue = CatalogueOf(identifier);
    const bool unanswered = catalogue >= 0 && m_catalogues[catalogue] && m_catalogues[catalogue]->DatabaseFailing();
    ReportDatabaseFailure();
    return unanswered ? PlaceCheck::Unreadable : PlaceCheck::Gone;
}

// The reason comes from catalogue 1's DatabaseFailing; without that catalogue it stays empty.
QString CCatalogDataSource::UnreadablePlaceText(const QString& location) const
{
    QString reason;
    if (m_catalogues[1])
        m_catalogues[1]->DatabaseFailing(&reason);
    return QStringLiteral("\"%1\" cannot be read from %2. View > Refresh (F5) connects to it again.\n\n%3")
        .arg(location, SharedCatalogueName(), reason);
}

void CCatalogDataSource::BeginCommand()
{
    // A command may change what a kept volume holds, or be a refresh: its reads open volumes anew.
    CloseVolume();
    // Together with the reset below, this lets the unreadable warning appear at most once during
    // this command.
    m_inCommand = true;
    m_unreadableTold = false;
}

bool CCatalogDataSource::LostPlace(const CCatalogItemIDList& identifier, CCatalogItemIDList* left)
{
    const PlaceCheck check = CheckPlace(identifier);
    // Inside a command, std::exchange sets m_unreadableTold and returns its old value, so only the
    // first unreadable place shows the warning. Outside a command, every unreadable check shows
    // it.
    if (check == PlaceCheck::Unreadable && !(m_inCommand && std::exchange(m_unreadableTold, true))) {
        // Only the database's answer that the place is gone takes it away.
        QString location;
        GetDisplayPath(identifier, 0, location);
        CPromptService::message(UnreadablePlaceText(location), QString(), PromptIcon::Warning);
    }
    // True only when the place is gone and an existing ancestor was found; left then holds that
    // ancestor. An unreadable place never counts as lost.
    return check == PlaceCheck::Gone && FindExistingPart(identifier, left) == 1;
}

// Turns place into search parameters, picks one or both catalogues, clears the sink, runs the
// search and ends with a heading built from the status and the hit count. Example: Root,
// CatalogueRoot, F1, F2, Vol, dir gives prefix "\Root\CatalogueRoot", catalogFolder "\F1\F2\",
// volumeName "Vol" and volumeFolder "\dir\".
int32_t CCatalogDataSource::Search(const CCatalogItemIDList& place, SArchiveFindParam* param,
                                   CProgressStatus* progress, CArchiveSearchResult* sink)
{
    if (!param || !sink)
        return QZ_E_FAIL;
    param->locationPrefix.clear();
    param->catalogFolder.clear();
    param->volumeName.clear();
    param->volumeFolder.clear();
    // -1 means both catalogues are shown; otherwise bit 0 of m_shownCatalogues picks catalogue 0
    // and anything else picks 1. A catalogue or shared root element in place overrides this
    // choice.
    int chosen = BothShown() ? -1 : (m_shownCatalogues & 1 ? 0 : 1);
    for (int i = 0; i < place.GetCount(); ++i) {
        SCatalogElement element;
        if (place.GetElementInfo(0, i, &element) != 0)
            return QZ_E_FAIL;
        if (element.kind == QZ_KIND_ROOT || element.kind == QZ_KIND_CATALOGUE_ROOT ||
            element.kind == QZ_KIND_SHARED_ROOT) {
            param->locationPrefix += u'\\' + element.name;
            if (element.kind != QZ_KIND_ROOT)
                chosen = element.kind == QZ_KIND_CATALOGUE_ROOT ? 0 : 1;
        } else if (element.kind == QZ_KIND_CATALOGUE_FOLDER) {
            param->catalogFolder += u'\\' + element.name;
        } else if (IsVolumeKind(element.kind)) {
            param->volumeName = element.name;
        } else if (element.kind == QZ_KIND_VOLUME_FOLDER) {
            param->volumeFolder += u'\\' + element.name;
        }
    }
    param->catalogFolder = WithTrailingSeparator(param->catalogFolder);
    // A search placed on a volume searches it from its root.
    if (!param->volumeName.isEmpty())
        param->volumeFolder = WithTrailingSeparator(param->volumeFolder);

    // Lets pending interface events run before the search starts.
    QCoreApplication::processEvents();
    sink->RemoveAll();
    sink->SetStatusText(QStringLiteral("Searching..."));
    int32_t status = QZ_S_OK;
    if (chosen >= 0) {
        CArchiveCatalog* catalogue = m_catalogues[chosen].get();
        status = catalogue ? catalogue->Search(param, progress, sink) : QZ_E_FAIL;
    } else {
        // Each catalogue is searched with the prefix extended by its root's display name, so hits
        // carry full paths; the caller's prefix is put back afterwards.
        const QString prefix = param->locationPrefix;
        param->locationPrefix = prefix + u'\\' + KindDisplayName(QZ_KIND_CATALOGUE_ROOT);
        status = m_catalogues[0]->Search(param, progress, sink);
        // A stopped or cancelled search goes no further; the database catalogue cannot be searched here.
        QZE_ConnectionType type = QZ_CONNECTION_DIRECTORY;
        const bool searchable = m_catalogues[1] && m_catalogues[1]->GetConnectionType(&type) == QZ_S_OK &&
            type == QZ_CONNECTION_DIRECTORY;
        if (status == QZ_S_OK && searchable) {
            param->locationPrefix = prefix + u'\\' + KindDisplayName(QZ_KIND_SHARED_ROOT);
            status = m_catalogues[1]->Search(param, progress, sink);
        }
        param->locationPrefix = prefix;
    }
    sink->SetStatusText(SearchHeading(status, sink->GetItemCount()));
    return status;
}

// An empty string means allowed. A refusal comes back when the target or any item lies in a
// database catalogue. GetCommandMask uses this test for paste, and CopyRefusal starts with it.
QString CCatalogDataSource::DatabaseCopyRefusal(const CCatalogItemList& items, const CCatalogItemIDList& target)
{
    const auto inDatabase = [this](const CCatalogItemIDList& identifier) {
        return LiesInDatabaseCatalogue(identifier);
    };
    if (inDatabase(target) || std::any_of(items.cbegin(), items.cend(), inDatabase))
        return QStringLiteral("Catalogue folders and volumes cannot be copied or moved into or out of a database "
                              "catalogue.");
    return {};
}

// Checks in order: database catalogues, a volume anywhere in the target, then the name of each
// volume item through VolumeNameRefusal. The first refusal found is returned.
QString CCatalogDataSource::CopyRefusal(const CCatalogItemList& items, const CCatalogItemIDList& target)
{
    if (QString refusal = DatabaseCopyRefusal(items, target); !refusal.isEmpty())
        return refusal;
    for (int i = 0; i < target.GetCount(); ++i) {
        uint8_t kind = QZ_KIND_NONE;
        if (target.GetElementKind(i, &kind) != 0 || !IsVolumeKind(kind))
            continue;
        QString volume;
        // Duplicate(i + 1) keeps the elements up to and including the volume, so the message names
        // the volume rather than a folder inside it.
        GetDisplayPath(target.Duplicate(i + 1), 0, volume);
        return QStringLiteral("Catalogue folders and volumes cannot be copied or moved into the volume \"%1\": a "
                              "volume holds only the folders and files scanned from its medium.")
            .arg(volume);
    }
    for (const CCatalogItemIDList& item : items) {
        QString name;
        uint8_t kind = QZ_KIND_NONE;
        if (item.GetElementName(0, -1, name, &kind) != 0 || !IsVolumeKind(kind))
            continue;
        if (QString refusal = VolumeNameRefusal(target, name); !refusal.isEmpty())
            return refusal;
    }
    return {};
}

// Only a volume with a parent is checked; any other item gives no refusal. After the name guard, a
// directory catalogue must find the volume under its shown name. exists starts at 1, so other
// catalogues and a failed Resolve pass.
QString CCatalogDataSource::RenameRefusal(const CCatalogItemIDList& item, const QString& name)
{
    if (item.GetCount() < 2 || !IsVolumeKind(LastKind(&item)))
        return {};
    const CCatalogItemIDList place = item.Duplicate(item.GetCount() - 1);
    if (QString refusal = VolumeNameRefusal(place, name); !refusal.isEmpty())
        return refusal;
    // A directory catalogue lists a volume by the name its storage file holds and finds its file by that name.
    QString shown;
    item.GetElementName(0, -1, shown, nullptr);
    int exists = 1;
    if (QZ_SUCCEEDED(Resolve(place)) && CurrentCatalogue() && CurrentCatalogue()->IsDirectory())
        CurrentCatalogue()->VolumeExists(shown, &exists);
    CloseVolume();
    if (exists)
        return {};
    return QStringLiteral("\"%1\" cannot be renamed to \"%2\": its storage file holds the name \"%1\", but the file "
                          "is not named \"%1.qzs\" (it was copied or renamed outside the program). Give the file "
                          "that name again.")
        .arg(shown, name);
}

QString CCatalogDataSource::VolumeNameRefusal(const CCatalogItemIDList& place, const QString& name) const
{
    // m_nameGuard is optional; when it is unset, no name is refused.
    return m_nameGuard ? m_nameGuard(place, name) : QString();
}

// QZ_DROP_MAY_DRAG asks whether a drag may start at all. Enter and over pass the keyboard
// modifiers in *effect and get back copy, move or none, so Ctrl held gives copy and no Ctrl gives
// move. Any other mode fails.
int32_t CCatalogDataSource::GetDropEffect(int mode, uint32_t* effect, const CCatalogItemList& items,
                                          const CCatalogItemIDList& target)
{
    if (!effect)
        return QZ_E_FAIL;
    // Only catalogue folders and volumes move between catalogue places.
    const bool movable = std::all_of(items.cbegin(), items.cend(), [](const CCatalogItemIDList& item) {
        const uint8_t kind = LastKind(&item);
        return kind == QZ_KIND_CATALOGUE_FOLDER || kind == QZ_KIND_RESERVED_FOLDER || IsVolumeKind(kind);
    });
    // An empty item list passes all_of, so a drag may start with nothing; enter and over refuse
    // such a drop below.
    if (mode == QZ_DROP_MAY_DRAG) {
        *effect = movable ? QZ_DROP_COPY : QZ_DROP_NONE;
        return QZ_S_OK;
    }
    if (mode != QZ_DROP_ENTER && mode != QZ_DROP_OVER)
        return QZ_E_FAIL;
    const uint32_t modifiers = *effect;
    *effect = QZ_DROP_NONE;
    const uint8_t kind = LastKind(&target);
    const bool acceptable = kind == QZ_KIND_CATALOGUE_FOLDER || kind == QZ_KIND_RESERVED_FOLDER ||
        kind == QZ_KIND_CATALOGUE_ROOT || kind == QZ_KIND_SHARED_ROOT ||
        (kind == QZ_KIND_ROOT && (m_shownCatalogues == 1 || m_shownCatalogues == 2));
    if (!acceptable || !movable || items.empty())
        return QZ_S_OK;
    for (const CCatalogItemIDList& item : items) {
        // A single item related to the target by either ancestry test is enough to refuse the
        // whole drop.
        if (item.CompareAncestry(target) >= 0 || target.CompareAncestry(item) == 1)
            return QZ_S_OK;
    }
    // The same refusals as for a paste apply, so a drag and a paste accept the same places.
    if (!CopyRefusal(items, target).isEmpty())
        return QZ_S_OK;
    *effect = (modifiers & Qt::ControlModifier) ? QZ_DROP_COPY : QZ_DROP_MOVE;
    return QZ_S_OK;
}
