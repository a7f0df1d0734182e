// "qzExtensions.xml": the configured extensions, their parser lists and the external-command parsers.
#include "SettingsFiles.h"

#include "qzcatalog/RecordText.h"
#include "qzcatalog/SettingsFileKeys.h"

#include "qzshared/SettingsFileNotices.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QHash>

#include <array>

namespace {

// Reads the type elements of a loaded settings document into extension records, turning parser
// GUIDs into indexes in state.parsers. It must be built after every parser with a GUID is
// registered, because the index map is filled once, in the constructor. It keeps references to the
// state and the document, so it lives only within ReadExtensionsFile.
class CExtensionsReader {
public:
    // External-command parsers have no GUID, so the parsers a GUID names are known before the file is read.
    CExtensionsReader(QZ_SHARED_PARSER& state, const CXmlSettingsDocument& document)
        : m_state(state), m_document(document)
    {
        // A GUID carried by several parsers maps to all of their indexes, in ascending order.
        for (size_t index = 0; index < state.parsers.size(); ++index)
            if (const char16_t* guid = state.parsers[index]->guid)
                m_parsersByGuid[QString::fromUtf16(guid)].append(uint32_t(index));
    }

    void ReadType(int typeNode)
    {
        auto record = std::make_unique<QZ_EXTENSION>();
        for (int node = m_document.GetFirstChildNode(typeNode); node != -1;
             node = m_document.GetNextSiblingNode(node))
            ReadTypeChild(*record, node);
        // A type with no extension element, or an empty one, is dropped together with any lists it
        // read.
        if (!record->extension.isEmpty())
            m_state.extensions.push_back(std::move(record));
    }

private:
    QString Value(int node) const
    {
        const QString* value = m_document.GetNodeValue(node);
        return value ? *value : QString();
    }

    void ReadTypeChild(QZ_EXTENSION& record, int node)
    {
        if (m_document.IsNodeName(node, QStringLiteral("extension"))) {
            record.extension = Value(node).left(QZ_EXTENSION_TEXT_MAX);
            // notUsed is only ever set here. A record starts with it clear.
            if (m_document.AttributeContains(node, QzUsedAttribute(false)))
                record.notUsed = true;
        } else if (m_document.IsNodeName(node, QStringLiteral("comment"))) {
            record.comment = Value(node).left(QZ_COMMENT_MAX);
        } else if (m_document.IsNodeName(node, QStringLiteral("icon"))) {
            ReadIcon(record, Value(node));
        } else {
            // Any other child name is matched against each category's element name, and unmatched
            // names are ignored.
            for (int list = 0; list < QZ_CATEGORY_COUNT; ++list)
                if (m_document.IsNodeName(node, QzCategoryElementNames()[list]))
                    ReadCategory(record.lists[list], QZE_CategoryList(list), node);
        }
    }

    // Empty: the system's icon. Otherwise the last parser (external ones aside) whose GUID equals the text;
    // no match leaves the icon to registration.
    void ReadIcon(QZ_EXTENSION& record, const QString& guid) const
    {
        if (guid.isEmpty()) {
            record.iconParser = QZ_ICON_SYSTEM_DEFAULT;
            return;
        }
        // Indexes come in ascending order, so each later match overwrites the earlier one.
        for (uint32_t index : m_parsersByGuid.value(guid))
            if (m_state.parsers[index]->kind != QZ_PARSER_EXTERNAL)
                record.iconParser = int32_t(index);
    }

    void ReadCategory(QList<uint32_t>& entries, QZE_CategoryList list, int categoryNode)
    {
        for (int node = m_document.GetFirstChildNode(categoryNode); node != -1;
             node = m_document.GetNextSiblingNode(node)) {
            // The used attribute is read before the element name, so it applies to both parser and
            // external entries.
            const bool inUse = m_document.AttributeContains(node, QzUsedAttribute(true));
            if (m_document.IsNodeName(node, QStringLiteral("parser"))) {
                // An unknown GUID adds nothing, while a GUID shared by several parsers adds an
                // entry for each of them.
                for (uint32_t index : m_parsersByGuid.value(Value(node)))
                    entries.append(QzListEntry(index, inUse));
            } else if (m_document.IsNodeName(node, QStringLiteral("external"))) {
                AddExternal(entries, list, node, inUse);
            }
        }
    }

    // External-command parsers are kept only in the text category and only with both a program and a command;
    // a list entry holds a 16-bit parser index, so the table never grows past it.
    void AddExternal(QList<uint32_t>& entries, QZE_CategoryList list, int externalNode, bool inUse)
    {
        QString description, path, command;
        for (int node = m_document.GetFirstChildNode(externalNode); node != -1;
             node = m_document.GetNextSiblingNode(node)) {
            if (m_document.IsNodeName(node, QStringLiteral("description")))
                description = Value(node);
            else if (m_document.IsNodeName(node, QStringLiteral("path")))
                path = Value(node);
            else if (m_document.IsNodeName(node, QStringLiteral("command")))
                command = Value(node);
        }
        // For example, a text-list external with a path and a command, read while there are 20
        // parsers, becomes parser 20. Without a path, or in any other list, the element adds
        // nothing.
        if (list != QZ_LIST_TEXT || path.isEmpty() || command.isEmpty() || m_state.parsers.size() > 0xFFFF)
            return;
        QzParserInfoPtr parser = NewParserInfo();
        parser->kind = QZ_PARSER_EXTERNAL;
        parser->name = MallocText(description);
        SetFixedText(parser->commandPath, path);
        SetFixedText(parser->commandTemplate, command);
        // The index is taken before the push, so it equals the new parser's position in the table.
        entries.append(QzListEntry(uint32_t(m_state.parsers.size()), inUse));
        m_state.parsers.push_back(std::move(parser));
    }

    QZ_SHARED_PARSER& m_state;
    const CXmlSettingsDocument& m_document;
    QHash<QString, QList<uint32_t>> m_parsersByGuid;  // parser indexes in table order
};

}  // namespace

bool ReadExtensionsFile(QZ_SHARED_PARSER& state, const QString& path)
{
    CXmlSettingsDocument document;
    // On failure the problem is kept in the state block and the user is told. The false result
    // makes FindNewParsers order every list by priority instead of appending to the user's lists.
    if (!document.Load(path, &state.extensionsFileProblem)) {
        TellUnreadableSettingsFile(path, state.extensionsFileProblem,
                                   QStringLiteral("The Extensions dialog and the scan use the factory extension "
                                                  "table"));
        return false;
    }
    const int root = document.GetRootNode();
    // A root other than types counts as loaded but adds no records. Every parser is then appended
    // to the lists in table order rather than by priority.
    if (!document.IsNodeName(root, QStringLiteral("types")))
        return true;
    CExtensionsReader reader(state, document);
    for (int node = document.GetFirstChildNode(root); node != -1; node = document.GetNextSiblingNode(node))
        if (document.IsNodeName(node, QStringLiteral("type")))
            reader.ReadType(node);
    return true;
}
