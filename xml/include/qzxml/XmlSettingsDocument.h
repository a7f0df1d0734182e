// The document behind every settings file: the elements of the file as a flat array of nodes in document order,
// each with its depth, read through XmlStream and written back as indented UTF-16LE text with a byte-order mark.
#pragma once

#include "qzxml/XmlStream.h"

#include <QFileDevice>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// Longest element name a node keeps, in UTF-16 units; longer ones are cut. Values and attribute texts are kept
// whole (a cut attribute text would no longer be well formed).
constexpr qsizetype QZ_XML_NAME_MAX = 99;

// One element of a file.
struct SXmlSettingsNode {
    QString name;
    QString value;       // empty for an element that has child elements
    QString attributes;  // the whole attribute text, for example `used="true"`; empty when there is none
    int32_t depth = 0;   // 0 for a root element, parent's depth + 1 for a child
};

// Node indexes are plain ints; -1 stands for no node. The descendants of a node follow it directly, each with a
// greater depth; the first following node whose depth is not greater ends its subtree.
class CXmlSettingsDocument : public XmlStreamReceiver {
public:
    CXmlSettingsDocument() = default;
    ~CXmlSettingsDocument() override = default;

    // Building. Each returns the new node's index; the child forms give -1 when the parent is not a valid index.
    int AddRootNode(const QString& name, const QString& value = QString(), const QString& attributes = QString());
    // The new node becomes the parent's last child; the nodes behind it move up by one.
    int AddChildNode(int parent, const QString& name, const QString& value = QString(),
                     const QString& attributes = QString());
    int AddChildNodeInt(int parent, const QString& name, int32_t value, const QString& attributes = QString());
    int AddChildNodeUInt(int parent, const QString& name, uint32_t value, const QString& attributes = QString());
    // "true" or "false".
    int AddChildNodeBool(int parent, const QString& name, bool flag, const QString& attributes = QString());

    // Changing a node; an invalid index changes nothing. The attribute text is written as it is given.
    void SetNodeValue(int index, const QString& value);
    void SetAttributes(int index, const QString& attributes);

    // Writes node 0 and its subtree (further root nodes are not written), replacing the file atomically.
    // When permissions are given the file gets them, otherwise a new file gets the default mode and an
    // existing one keeps its mode. An existing file that Load cannot read is first copied beside itself as
    // "<name>.unreadable-<yyyy-MM-dd>" ("-2", "-3", ... after it when that name is taken); keptAs, when given,
    // gets the copy's path. False, with the reason in error when one is given, for an empty document, an
    // existing file whose owner may not write it, a text larger than Load reads, an unreadable file that
    // cannot be copied or a failed write: the file is then left as it was.
    bool Save(const QString& path, std::optional<QFileDevice::Permissions> permissions = std::nullopt,
              QString* error = nullptr, QString* keptAs = nullptr) const;
    // The text that Save writes after the byte-order mark: one element per line, a TAB per level of depth,
    // CR LF line ends; "&", "<", ">" and CR in values written as references. Empty for an empty document.
    QString ToText() const;

    // Empties the document and reads the file. A leading byte-order mark is skipped. False when the file is
    // missing, cannot be read (larger than 32 MB included) or is not well formed; nodes read before a fault stay
    // in the document. For a file that exists, error (when given) gets the reason; a missing file is not a
    // fault (a settings file not written yet) and leaves it as it was.
    bool Load(const QString& path, QString* error = nullptr);

    // Navigation and queries; an invalid index gives -1, 0, false or null.
    int GetRootNode() const;
    bool IsValidNode(int index) const;
    int GetFirstChildNode(int index) const;
    int GetNextSiblingNode(int index) const;
    // Direct children only, or every descendant when all is true.
    int GetChildNodeCount(int index, bool all) const;
    // Compares without regard to case.
    bool IsNodeName(int index, const QString& name) const;
    // Valid until the document changes.
    const QString* GetNodeValue(int index) const;
    // Substring search in the node's attribute text, with regard to case.
    bool AttributeContains(int index, const QString& text) const;
    // The value of the named attribute of the node, references decoded; empty when the node has no such
    // attribute or its attribute text is not well formed.
    QString GetAttribute(int index, const QString& name) const;

    // XmlStreamReceiver: called only while Load parses.
    void OnStartElement(const QString& name, const QString& attributes) override;
    void OnElement(const QString& name, const QString& text, const QString& attributes) override;
    void OnEndElement() override;

private:
    static SXmlSettingsNode MakeNode(const QString& name, const QString& value, const QString& attributes,
                                     int32_t depth);
    // Index one past the last descendant of a valid node.
    int SubtreeEnd(int index) const;
    // Adds the node at the end of the document, as the last child of the node its depth makes it one of.
    void Append(SXmlSettingsNode node);

    QList<SXmlSettingsNode> m_nodes;
    QList<int> m_lastPath;  // the last node and its ancestors, by depth: the nodes whose subtree ends the document
    int32_t m_currentDepth = 0;  // depth of the next element while Load parses
};

// Copies a settings file that cannot be read beside itself as "<name>.unreadable-<yyyy-MM-dd>", with "-2", "-3", ...
// after it when an earlier copy holds the name: a copy kept before is never written over. The copy's path, or
// empty with the reason in error.
QString KeepUnreadableSettingsFile(const QString& path, QString& error);
