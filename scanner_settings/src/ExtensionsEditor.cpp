/*
 * Implements the widget-free editing model behind the Extensions dialog. It keeps a vector of
 * rows, each pointing by index into the state block's extension table and sorted by extension
 * text, plus a selected row, a tab that picks one category list of the selected record, and a
 * selected position in that list. Queries derive button states and the information text from that
 * selection. Mutators edit the shared extension and parser tables in place, and changes that can
 * reorder rows go through sortRows so the selection stays with its record. buildDocument walks the
 * rows in their shown order to form the XML that save writes.
 */
#include "ExtensionsEditor.h"

#include "TableCopies.h"

#include "qzcatalog/SettingsFileKeys.h"

#include "qzshared/SettingsFileNotices.h"
#include "qzxml/XmlSettingsDocument.h"

#include <algorithm>

namespace {

// Tab index to category list, in the order of the dialog's tabs: tab 3, for example, edits the
// metadata list.
constexpr QZE_CategoryList kTabLists[QZ_EXTENSION_TAB_COUNT] = {QZ_LIST_TEXT, QZ_LIST_IMAGE, QZ_LIST_ARCHIVE,
                                                                 QZ_LIST_METADATA, QZ_LIST_ALIAS};

// The file name and extension of a program path, whichever separator it uses.
QString ProgramFileName(const QString& path)
{
    // lastIndexOf gives -1 for a missing separator, so a bare name is returned whole;
    // "C:\tools/a.exe" has its last separator at 8 and gives "a.exe".
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(slash + 1);
}

}  // namespace

QZE_CategoryList ListOfTab(int tab)
{
    // Out-of-range tabs are clamped, so -1 reads the text list and 7 the alias list instead of
    // reading outside the table.
    return kTabLists[std::clamp(tab, 0, QZ_EXTENSION_TAB_COUNT - 1)];
}

const QZ_PARSER_INFO* ParserAt(const QZ_SHARED_PARSER& state, uint32_t index)
{
    // The index is unsigned, so a negative value cast to it becomes large and fails this bound,
    // giving null.
    return index < state.parsers.size() ? state.parsers[index].get() : nullptr;
}

int FindParserExtension(const QZ_PARSER_INFO& parser, const QString& extension)
{
    if (!parser.extensions)
        return -1;
    for (int i = 0; i < parser.extensionCount; ++i) {
        // Case is ignored: a record "TXT" finds a parser entry "txt".
        if (FixedText(parser.extensions[i].extension).compare(extension, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int ExtensionSmallIcon(const QZ_SHARED_PARSER& state, const QZ_EXTENSION& extension)
{
    // A negative iconParser, such as the default that addExtension sets, means the system icon.
    if (extension.iconParser < 0)
        return QZ_ROW_SYSTEM_ICON;
    const QZ_PARSER_INFO* parser = ParserAt(state, uint32_t(extension.iconParser));
    // External parsers give no small icon; an index past the parser table falls back the same way.
    if (!parser || parser->kind == QZ_PARSER_EXTERNAL)
        return QZ_ROW_SYSTEM_ICON;
    const int entry = FindParserExtension(*parser, extension.extension);
    // The icon is found by the record's own extension text, so renaming it to an extension its
    // icon parser does not list drops the row to the system icon.
    return entry < 0 ? QZ_ROW_SYSTEM_ICON : parser->extensions[entry].icon;
}

// One row per record in table order, each with its icon worked out now and cached in the row; the
// rows are then sorted and the first one selected when any exist.
CExtensionsEditor::CExtensionsEditor(QZ_SHARED_PARSER* state) : m_state(state)
{
    for (size_t i = 0; i < m_state->extensions.size(); ++i)
        m_rows.push_back({int(i), ExtensionSmallIcon(*m_state, *m_state->extensions[i])});
    sortRows();
    selectRow(m_rows.empty() ? -1 : 0);
}

const QZ_EXTENSION& CExtensionsEditor::recordOf(int row) const
{
    // The row must be a valid index of the rows; it is not range-checked here.
    return *m_state->extensions[size_t(m_rows[size_t(row)].record)];
}

void CExtensionsEditor::selectRow(int row)
{
    // Any out-of-range row, -1 included, clears the selection; the entry selection is cleared
    // because its position belonged to the previous record's list.
    m_selectedRow = row >= 0 && row < int(m_rows.size()) ? row : -1;
    m_selectedEntry = -1;
}

void CExtensionsEditor::selectTab(int tab)
{
    // A different list is shown after a tab change, so the old entry position no longer applies.
    m_tab = std::clamp(tab, 0, QZ_EXTENSION_TAB_COUNT - 1);
    m_selectedEntry = -1;
}

void CExtensionsEditor::selectEntry(int position)
{
    // With no selected row the shown list is empty, so every position becomes -1.
    m_selectedEntry = position >= 0 && position < shownList().size() ? position : -1;
}

QZ_EXTENSION* CExtensionsEditor::selectedRecord() const
{
    // Row order differs from table order after sorting, so the row's record index is what reaches
    // the record.
    return m_selectedRow < 0 ? nullptr : m_state->extensions[size_t(m_rows[size_t(m_selectedRow)].record)].get();
}

QList<uint32_t>* CExtensionsEditor::shownListPtr() const
{
    QZ_EXTENSION* record = selectedRecord();
    // Points into the record's own list, so the mutators below edit the state block directly; null
    // without a selected row.
    return record ? &record->List(ListOfTab(m_tab)) : nullptr;
}

QList<uint32_t> CExtensionsEditor::shownList() const
{
    const QList<uint32_t>* list = shownListPtr();
    return list ? *list : QList<uint32_t>();
}

QString CExtensionsEditor::parserName(uint32_t entry) const
{
    const QZ_PARSER_INFO* parser = ParserAt(*m_state, QzEntryParser(entry));
    return parser ? TextOf(parser->name) : QString();
}

QZ_PARSER_INFO* CExtensionsEditor::selectedParser() const
{
    const QList<uint32_t>* list = shownListPtr();
    if (!list || m_selectedEntry < 0 || m_selectedEntry >= list->size())
        return nullptr;
    // ParserAt answers a const pointer; the parser record is still a mutable part of the state
    // block's table.
    return const_cast<QZ_PARSER_INFO*>(ParserAt(*m_state, QzEntryParser(list->at(m_selectedEntry))));
}

const QZ_PARSER_INFO* CExtensionsEditor::selectedExternalParser() const
{
    const QZ_PARSER_INFO* parser = selectedParser();
    return parser && parser->kind == QZ_PARSER_EXTERNAL ? parser : nullptr;
}

bool CExtensionsEditor::canChangeExtension() const
{
    return m_selectedRow >= 0;
}

bool CExtensionsEditor::canRemoveExtension() const
{
    const QZ_EXTENSION* record = selectedRecord();
    if (!record)
        return false;
    // Every category list is checked, including those without a tab: any built-in or plug-in
    // parser in any of them blocks removal, while external parsers and missing indices do not.
    for (const QList<uint32_t>& list : record->lists) {
        for (uint32_t entry : list) {
            const QZ_PARSER_INFO* parser = ParserAt(*m_state, QzEntryParser(entry));
            if (parser && parser->kind != QZ_PARSER_EXTERNAL)
                return false;
        }
    }
    return true;
}

bool CExtensionsEditor::canNewParser() const
{
    // New parsers go only into the text list.
    return m_selectedRow >= 0 && ListOfTab(m_tab) == QZ_LIST_TEXT;
}

bool CExtensionsEditor::canEnable() const
{
    const QZ_EXTENSION* record = selectedRecord();
    return record && record->notUsed;
}

bool CExtensionsEditor::canDisable() const
{
    const QZ_EXTENSION* record = selectedRecord();
    return record && !record->notUsed;
}

bool CExtensionsEditor::canChangeParser() const
{
    return selectedExternalParser() != nullptr;
}

bool CExtensionsEditor::canRemoveParser() const
{
    return selectedExternalParser() != nullptr;
}

bool CExtensionsEditor::canMoveUp() const
{
    // Position 0 has nothing above it, and -1 also fails this test.
    return m_selectedEntry > 0;
}

bool CExtensionsEditor::canMoveDown() const
{
    // The selected entry must have a successor in the shown list.
    return m_selectedEntry >= 0 && m_selectedEntry + 1 < shownList().size();
}

QString CExtensionsEditor::parserInformation() const
{
    const QZ_PARSER_INFO* parser = selectedParser();
    if (!parser)
        return QString();
    const QString name = TextOf(parser->name);
    if (parser->kind == QZ_PARSER_EXTERNAL) {
        // An external parser shows only the program's file name, not its full path.
        const QString path = FixedText(parser->commandPath);
        return QStringLiteral("Parser:\t\t") + name + QStringLiteral("\nType:\t\tExternal\nTarget:\t\t") +
               ProgramFileName(path) + QStringLiteral("\nCommand:\t") + FixedText(parser->commandTemplate);
    }
    QString notice;
    if (parser->plugInIndex < m_state->plugIns.size() && m_state->plugIns[parser->plugInIndex])
        notice = TextOf(m_state->plugIns[parser->plugInIndex]->notice);
    // Any kind that is not built-in is labelled Plug-in; versions 2 and 10 show as "2.10".
    return QStringLiteral("Parser:\t\t") + name + QStringLiteral("\nType:\t\t") +
           (parser->kind == QZ_PARSER_BUILTIN ? QStringLiteral("Built-in") : QStringLiteral("Plug-in")) +
           QStringLiteral("\nVersion:\t\t%1.%2\n").arg(parser->majorVersion).arg(parser->minorVersion) +
           QStringLiteral("Copyright:\t") + notice;
}

void CExtensionsEditor::setEntryUsed(int position, bool used)
{
    QList<uint32_t>* list = shownListPtr();
    if (!list || position < 0 || position >= list->size())
        return;
    (*list)[position] = QzListEntry(QzEntryParser(list->at(position)), used);
}

void CExtensionsEditor::moveEntry(int offset)
{
    QList<uint32_t>* list = shownListPtr();
    const int target = m_selectedEntry + offset;
    // Moves past either end are ignored: entry 0 with offset -1 gives target -1 and nothing
    // changes.
    if (!list || m_selectedEntry < 0 || target < 0 || target >= list->size())
        return;
    list->swapItemsAt(m_selectedEntry, target);
    // The selection follows the moved entry, so repeated clicks keep moving the same parser.
    m_selectedEntry = target;
}

void CExtensionsEditor::moveUp()
{
    moveEntry(-1);
}

void CExtensionsEditor::moveDown()
{
    moveEntry(1);
}

void CExtensionsEditor::setDisabled(bool disabled)
{
    if (QZ_EXTENSION* record = selectedRecord())
        record->notUsed = disabled;
}

int CExtensionsEditor::addExtension(const QString& extension, const QString& comment)
{
    auto record = std::make_unique<QZ_EXTENSION>();
    record->extension = extension.left(QZ_EXTENSION_TEXT_MAX);
    record->comment = comment.left(QZ_COMMENT_MAX);
    // No icon parser, so the new row starts with the system icon.
    record->iconParser = QZ_ICON_SYSTEM_DEFAULT;
    m_state->extensions.push_back(std::move(record));
    const int recordIndex = int(m_state->extensions.size() - 1);
    m_rows.push_back({recordIndex, QZ_ROW_SYSTEM_ICON});
    // Selecting the new row before sorting lets sortRows carry the selection to the row's sorted
    // place; selectRow then also clears the entry selection.
    m_selectedRow = int(m_rows.size() - 1);
    sortRows();
    selectRow(rowOfRecord(recordIndex));
    return m_selectedRow;
}

void CExtensionsEditor::changeExtension(const QString& extension, const QString& comment)
{
    QZ_EXTENSION* record = selectedRecord();
    if (!record)
        return;
    record->extension = extension.left(QZ_EXTENSION_TEXT_MAX);
    record->comment = comment.left(QZ_COMMENT_MAX);
    // The icon is worked out again because it depends on the extension text, and the rows are
    // resorted because that text sets their order.
    m_rows[size_t(m_selectedRow)].smallIcon = ExtensionSmallIcon(*m_state, *record);
    sortRows();
}

void CExtensionsEditor::removeExtension()
{
    if (m_selectedRow < 0)
        return;
    const int removed = m_rows[size_t(m_selectedRow)].record;
    // Erasing shifts later records down by one, so rows pointing past the removed one are
    // decremented; removing record 2 makes a row for record 5 point to 4. The parser table is
    // untouched, so icon parser indices stay valid.
    m_state->extensions.erase(m_state->extensions.begin() + removed);
    m_rows.erase(m_rows.begin() + m_selectedRow);
    for (SRow& row : m_rows) {
        if (row.record > removed)
            --row.record;
    }
    selectRow(-1);
}

void CExtensionsEditor::addExternalParser(const QString& description, const QString& path, const QString& command)
{
    QList<uint32_t>* list = shownListPtr();
    // External parsers can only be added to the text list.
    if (!list || ListOfTab(m_tab) != QZ_LIST_TEXT)
        return;
    QzParserInfoPtr parser = NewParserInfo();
    parser->kind = QZ_PARSER_EXTERNAL;
    parser->name = MallocText(description);
    SetFixedText(parser->commandPath, path);
    SetFixedText(parser->commandTemplate, command);
    m_state->parsers.push_back(std::move(parser));
    // The new parser is the last in the table; its entry goes to the end of the list, marked in
    // use.
    list->append(QzListEntry(uint32_t(m_state->parsers.size() - 1), true));
}

void CExtensionsEditor::changeExternalParser(const QString& description, const QString& path,
                                             const QString& command)
{
    auto* parser = const_cast<QZ_PARSER_INFO*>(selectedExternalParser());
    if (!parser)
        return;
    // The new name is built before the old one is released with std::free.
    char16_t* name = MallocText(description);
    std::free(const_cast<char16_t*>(parser->name));
    parser->name = name;
    SetFixedText(parser->commandPath, path);
    SetFixedText(parser->commandTemplate, command);
}

void CExtensionsEditor::removeParserEntry()
{
    QList<uint32_t>* list = shownListPtr();
    if (!list || m_selectedEntry < 0)
        return;
    // Only the list entry goes; the parser record stays, so other lists naming it keep a valid
    // index.
    list->removeAt(m_selectedEntry);
    m_selectedEntry = -1;
}

void CExtensionsEditor::insertByPriority(QList<uint32_t>& list, uint32_t parserIndex,
                                         const QZ_PARSER_EXTENSION& entry) const
{
    const QString extension = FixedText(entry.extension);
    qsizetype position = list.size();
    // The new parser goes before the first listed parser whose entry for the same extension has a
    // lower priority, else at the end. With A (5) and B (2) listed for "jpg" and a new entry of
    // priority 3, j=0 fails and j=1 matches, giving A, new, B. The loop stops once a position is
    // found.
    for (qsizetype j = 0; j < list.size() && position == list.size(); ++j) {
        const QZ_PARSER_INFO* other = ParserAt(*m_state, QzEntryParser(list[j]));
        // Parsers that are missing or have no extension table never decide the position.
        if (!other || !other->extensions)
            continue;
        for (int k = 0; k < other->extensionCount; ++k) {
            const QZ_PARSER_EXTENSION& otherEntry = other->extensions[k];
            if (FixedText(otherEntry.extension).compare(extension, Qt::CaseInsensitive) == 0 &&
                otherEntry.priority < entry.priority) {
                position = j;
                break;
            }
        }
    }
    list.insert(position, QzListEntry(parserIndex, true));
}

void CExtensionsEditor::resetAll()
{
    m_rows.clear();
    selectRow(-1);
    // Records are cleared before external parsers are erased, so no list entry is left holding a
    // parser index that the erase shifts.
    m_state->extensions.clear();
    std::erase_if(m_state->parsers,
                  [](const QzParserInfoPtr& parser) { return parser->kind == QZ_PARSER_EXTERNAL; });

    for (size_t p = 0; p < m_state->parsers.size(); ++p) {
        const QZ_PARSER_INFO& parser = *m_state->parsers[p];
        // Remaining parsers are walked in table order, and each one's extension entries in their
        // own order.
        for (int k = 0; parser.extensions && k < parser.extensionCount; ++k) {
            const QZ_PARSER_EXTENSION& entry = parser.extensions[k];
            const QString extension = FixedText(entry.extension);
            // Case is ignored, so "JPG" and "jpg" from two parsers share one record; the first
            // parser to list an extension sets its text, comment, icon parser and row icon.
            auto found = std::find_if(m_state->extensions.begin(), m_state->extensions.end(),
                                      [&](const QzExtensionPtr& record) {
                                          return record->extension.compare(extension, Qt::CaseInsensitive) == 0;
                                      });
            if (found == m_state->extensions.end()) {
                // A record is only made for an entry that names at least one category.
                if ((entry.categories & QZ_CATEGORY_ALL) == 0)
                    continue;
                auto record = std::make_unique<QZ_EXTENSION>();
                record->extension = extension.left(QZ_EXTENSION_TEXT_MAX);
                record->comment = FixedText(entry.description).left(QZ_COMMENT_MAX);
                record->iconParser = int32_t(p);
                m_state->extensions.push_back(std::move(record));
                m_rows.push_back({int(m_state->extensions.size() - 1), entry.icon});
                found = m_state->extensions.end() - 1;
            }
            for (int list = 0; list < QZ_CATEGORY_COUNT; ++list) {
                QList<uint32_t>& target = (*found)->lists[size_t(list)];
                const bool listed = std::any_of(target.begin(), target.end(),
                                                [&](uint32_t e) { return QzEntryParser(e) == p; });
                if ((entry.categories & QzCategoryMask(list)) && !listed)
                    insertByPriority(target, uint32_t(p), entry);
            }
        }
    }
    sortRows();
}

int CExtensionsEditor::rowOfRecord(int record) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].record == record)
            return int(i);
    }
    return -1;
}

void CExtensionsEditor::sortRows()
{
    // The selected record, not the row, is remembered so the selection can be found again after
    // the rows move.
    const int selectedRecordIndex = m_selectedRow >= 0 ? m_rows[size_t(m_selectedRow)].record : -1;
    std::stable_sort(m_rows.begin(), m_rows.end(), [this](const SRow& a, const SRow& b) {
        const QString& left = m_state->extensions[size_t(a.record)]->extension;
        const QString& right = m_state->extensions[size_t(b.record)]->extension;
        // Case is ignored first; ties such as "Doc" and "doc" are then ordered case-sensitively,
        // and stable_sort keeps identical texts in their previous order.
        const int folded = left.compare(right, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : left < right;
    });
    if (selectedRecordIndex >= 0)
        m_selectedRow = rowOfRecord(selectedRecordIndex);
}

void CExtensionsEditor::buildDocument(CXmlSettingsDocument& document) const
{
    const int root = document.AddRootNode(QStringLiteral("types"));
    for (const SRow& row : m_rows) {
        const QZ_EXTENSION& record = *m_state->extensions[size_t(row.record)];
        const int type = document.AddChildNode(root, QStringLiteral("type"));
        // The used attribute is the opposite of the record's notUsed flag.
        document.AddChildNode(type, QStringLiteral("extension"), record.extension, QzUsedAttribute(!record.notUsed));
        document.AddChildNode(type, QStringLiteral("comment"), record.comment);
        const QZ_PARSER_INFO* iconParser =
            record.iconParser >= 0 ? ParserAt(*m_state, uint32_t(record.iconParser)) : nullptr;
        // The icon is written as the icon parser's guid; it is empty for the system default or a
        // missing parser.
        document.AddChildNode(type, QStringLiteral("icon"), iconParser ? TextOf(iconParser->guid) : QString());
        for (int list = 0; list < QZ_CATEGORY_COUNT; ++list) {
            const QList<uint32_t>& entries = record.lists[size_t(list)];
            // Empty lists write no category element.
            if (entries.isEmpty())
                continue;
            const int category = document.AddChildNode(type, QzCategoryElementNames()[list]);
            for (uint32_t entry : entries) {
                const QZ_PARSER_INFO* parser = ParserAt(*m_state, QzEntryParser(entry));
                // Entries whose parser index is not in the table are left out of the file.
                if (!parser)
                    continue;
                const QString used = QzUsedAttribute(QzEntryInUse(entry));
                // External parsers are written out in full; all others are written by guid alone.
                if (parser->kind == QZ_PARSER_EXTERNAL) {
                    const int external = document.AddChildNode(category, QStringLiteral("external"), QString(), used);
                    document.AddChildNode(external, QStringLiteral("description"), TextOf(parser->name));
                    document.AddChildNode(external, QStringLiteral("path"), FixedText(parser->commandPath));
                    document.AddChildNode(external, QStringLiteral("command"), FixedText(parser->commandTemplate));
                } else {
                    document.AddChildNode(category, QStringLiteral("parser"), TextOf(parser->guid), used);
                }
            }
        }
    }
}

QString CExtensionsEditor::filePath() const
{
    // The folder text is joined directly to the name; no separator is added here.
    return m_state->dataFolder + QStringLiteral("qzExtensions.xml");
}

bool CExtensionsEditor::save(QString* error)
{
    CXmlSettingsDocument document;
    buildDocument(document);
    QString keptAs;
    const bool saved = document.Save(filePath(), std::nullopt, error, &keptAs);
    // The kept copy is reported whether or not the write succeeded; only a successful write clears
    // the stored file problem.
    TellKeptSettingsCopy(filePath(), keptAs);
    if (saved)
        m_state->extensionsFileProblem.clear();
    return saved;
}
