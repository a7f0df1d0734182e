// The parser registry of the state block: built-in parsers, the extension settings, the lists of every
// extension and category in the order the scan tries them, the icon parser of every extension, and the rules.
#include "qzcatalog/KelParser.h"

#include "BuiltInParserTable.h"
#include "qzcatalog/RecordText.h"
#include "SettingsFiles.h"

#include "qzcatalog/PlugInRegistration.h"
#include "qzshared/QzStatus.h"

#include <QDir>

#include <algorithm>

namespace {

QString StateDataFolder(const QString& dataPath)
{
    if (dataPath.isEmpty() || dataPath.endsWith(QLatin1Char('/')))
        return dataPath;
    return dataPath + QLatin1Char('/');
}

}  // namespace

int32_t CKelParser::ReloadPlugInParsers()
{
    // Every pointer into the block (dialogs, job window, scan worker) dies with it: never while a scan runs.
    if (!m_state->doneEvent.IsSet())
        return QZ_E_FAIL;
    m_state = std::make_unique<QZ_SHARED_PARSER>();
    m_state->dataFolder = StateDataFolder(m_dataPath);

    AddBuiltInParsers();
    CreateSmallIconList(*m_state, m_iconGroups);
    RegisterPlugIns(*m_state, m_plugInPath);
    const bool loaded =
        ReadExtensionsFile(*m_state, QDir(m_state->dataFolder).filePath(QStringLiteral("qzExtensions.xml")));
    FindNewParsers(loaded);
    AssignExtensionIcons();
    SetupRules();
    return QZ_S_OK;
}

// The built-in set as plug-in record 0, then the thirteen built-in parsers on fresh copies of their entries.
void CKelParser::AddBuiltInParsers()
{
    auto builtInSet = std::make_unique<QZ_PLUGIN_INFO>();
    builtInSet->notice = kBuiltInParsersNotice;
    builtInSet->number = kBuiltInPlugInNumber;
    m_state->plugIns.push_back(std::move(builtInSet));

    m_state->builtInExtensions.assign(kBuiltInExtensionTemplates.begin(), kBuiltInExtensionTemplates.end());
    for (int number = 0; number < kBuiltInParserCount; ++number) {
        const SBuiltInParserTemplate& parserTemplate = kBuiltInParserTemplates[size_t(number)];
        QzParserInfoPtr parser = NewParserInfo();
        parser->guid = parserTemplate.guid;
        parser->name = parserTemplate.name;
        parser->majorVersion = kBuiltInMajorVersion;
        parser->minorVersion = kBuiltInMinorVersion;
        parser->extensionCount = parserTemplate.extensionCount;
        parser->extensions = &m_state->builtInExtensions[size_t(parserTemplate.firstExtension)];
        parser->kind = QZ_PARSER_BUILTIN;
        parser->parserNumber = uint32_t(number);
        parser->plugInIndex = 0;
        m_state->parsers.push_back(std::move(parser));
    }
}

QZ_EXTENSION* CKelParser::FindExtension(const QString& extension) const
{
    for (const QzExtensionPtr& record : m_state->extensions)
        if (SameExtension(record->extension, extension))
            return record.get();
    return nullptr;
}

// Adds what the settings file did not name: records for extensions no record has, and every parser to the
// lists of its categories. With a settings file new parsers go to the end of the user's lists; without one
// (a fresh installation) each list is ordered by priority.
void CKelParser::FindNewParsers(bool loaded)
{
    for (size_t parserIndex = 0; parserIndex < m_state->parsers.size(); ++parserIndex) {
        const QZ_PARSER_INFO& parser = *m_state->parsers[parserIndex];
        if (parser.kind == QZ_PARSER_EXTERNAL || !parser.extensions)
            continue;
        for (int entryNumber = 0; entryNumber < parser.extensionCount; ++entryNumber) {
            const QZ_PARSER_EXTENSION& entry = parser.extensions[entryNumber];
            const uint32_t categories = entry.categories & QZ_CATEGORY_ALL;
            const QString extension = FixedText(entry.extension);
            QZ_EXTENSION* record = FindExtension(extension);
            if (!record) {
                if (categories == 0)
                    continue;
                auto created = std::make_unique<QZ_EXTENSION>();
                created->extension = extension.left(QZ_EXTENSION_TEXT_MAX);
                created->comment = FixedText(entry.description).left(QZ_COMMENT_MAX);
                record = created.get();
                m_state->extensions.push_back(std::move(created));
            }
            for (int list = 0; list < QZ_CATEGORY_COUNT; ++list) {
                if (!(categories & QzCategoryMask(list)))
                    continue;
                QList<uint32_t>& entries = record->lists[list];
                const uint32_t newEntry = QzListEntry(uint32_t(parserIndex), true);
                qsizetype position = 0;
                if (loaded) {
                    if (!FindParser(uint32_t(parserIndex), entries))
                        entries.append(newEntry);
                } else if (!FindParser(uint32_t(parserIndex), entries, entryNumber, *record, position)) {
                    entries.insert(position, newEntry);
                }
            }
        }
    }
}

bool CKelParser::FindParser(uint32_t parserIndex, const QList<uint32_t>& list)
{
    for (uint32_t entry : list)
        if (QzEntryParser(entry) == parserIndex)
            return true;
    return false;
}

// True when the list holds the parser; else false with the position in front of the first listed parser whose
// entry for the record's extension has a lower priority (the end when there is none), so ties keep the parser
// that came first.
bool CKelParser::FindParser(uint32_t parserIndex, const QList<uint32_t>& list, int entryNumber,
                            const QZ_EXTENSION& record, qsizetype& position) const
{
    if (FindParser(parserIndex, list))
        return true;
    const int32_t priority = m_state->parsers[parserIndex]->extensions[entryNumber].priority;
    position = list.size();
    for (qsizetype j = 0; j < list.size(); ++j) {
        const uint32_t listed = QzEntryParser(list[j]);
        if (listed >= m_state->parsers.size())
            continue;
        const QZ_PARSER_INFO& other = *m_state->parsers[listed];
        if (!other.extensions)
            continue;
        for (int k = 0; k < other.extensionCount; ++k) {
            const QZ_PARSER_EXTENSION& entry = other.extensions[k];
            if (SameExtension(FixedText(entry.extension), record.extension) && entry.priority < priority) {
                position = j;
                return false;
            }
        }
    }
    return false;
}

// The first parser in table order that declares an extension gives it its icon, unless the settings file
// named one; extensions left without one show the system's icon. Every entry's icon group joins the
// small-icon list.
void CKelParser::AssignExtensionIcons()
{
    for (size_t parserIndex = 0; parserIndex < m_state->parsers.size(); ++parserIndex) {
        const QZ_PARSER_INFO& parser = *m_state->parsers[parserIndex];
        if ((parser.kind != QZ_PARSER_PLUGIN && parser.kind != QZ_PARSER_BUILTIN) || !parser.extensions)
            continue;
        for (int entryNumber = 0; entryNumber < parser.extensionCount; ++entryNumber) {
            QZ_EXTENSION* record = FindExtension(FixedText(parser.extensions[entryNumber].extension));
            if (record && record->iconParser == QZ_ICON_NOT_GIVEN)
                record->iconParser = int32_t(parserIndex);
            RegisterExtensionIcon(*m_state, parser.extensions[entryNumber], m_iconGroups);
        }
    }
    for (const QzExtensionPtr& record : m_state->extensions)
        if (record->iconParser == QZ_ICON_NOT_GIVEN)
            record->iconParser = QZ_ICON_SYSTEM_DEFAULT;
}

// "|"-separated extensions of the records whose list of that category has a parser in use.
QString CKelParser::AddExts(QZE_CategoryList list) const
{
    QString extensions;
    for (const QzExtensionPtr& record : m_state->extensions) {
        const QList<uint32_t>& entries = record->List(list);
        if (std::none_of(entries.begin(), entries.end(), QzEntryInUse))
            continue;
        if (!extensions.isEmpty())
            extensions += QLatin1Char('|');
        extensions += record->extension;
    }
    return extensions;
}

void CKelParser::SetupRules()
{
    const SRuleFilterLists lists{AddExts(QZ_LIST_TEXT), AddExts(QZ_LIST_IMAGE), AddExts(QZ_LIST_MULTIMEDIA),
                                 AddExts(QZ_LIST_ARCHIVE)};
    SetupFactoryRules(*m_state, lists);
    ReadRulesFile(*m_state, QDir(m_state->dataFolder).filePath(QStringLiteral("qzRules.xml")), lists);
}

bool CKelParser::IsIn(const QString& extension, const QString& list)
{
    const QStringView bare = QStringView(extension).mid(extension.startsWith(QLatin1Char('.')) ? 1 : 0);
    return QzFilterNames(list, bare);
}
