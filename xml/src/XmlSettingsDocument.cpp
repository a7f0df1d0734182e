/*
 * Holds a settings file as a flat list of nodes with depths. The node list is filled either by the
 * Add methods or by Load, whose XmlStream callbacks append nodes at a running depth. It is turned
 * back into text by ToText and written by Save as UTF-16LE with a byte-order mark through
 * QSaveFile. m_lastPath records the node last appended and its ancestors, so SubtreeEnd and
 * AddChildNode need no walk while a file is built front to back. Save loads any existing file
 * first, so that one it cannot read is kept as a copy before being replaced.
 */
#include "qzxml/XmlSettingsDocument.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr char16_t BYTE_ORDER_MARK = 0xFEFF;
// Settings files are a few kilobytes; a larger file is damaged or not ours and is not read into memory.
constexpr qint64 kMegabyte = 1024 * 1024;
// Load refuses files above this size, and Save refuses texts that would exceed it, so anything
// written can be read back.
constexpr qint64 MAX_FILE_BYTES = 32 * kMegabyte;

// At most max UTF-16 units, never ending in the first half of a surrogate pair.
QString Cut(const QString& text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    qsizetype length = max;
    // With max 99 and a high surrogate at index 98, only 98 units are kept, so the pair is not
    // split.
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// A reader turns every raw CR (alone or before LF) into LF, and XML allows no other control character than tab
// and LF in text: CR and those go out as character references, which the loader reads back.
QString EscapeValue(QString value)
{
    const auto needsEscape = [](QChar unit) {
        return unit == u'&' || unit == u'<' || unit == u'>' || (unit < u' ' && unit != u'\t' && unit != u'\n');
    };
    if (std::none_of(value.cbegin(), value.cend(), needsEscape))  // most values: no pass per character
        return value;
    // "&" goes first so the references added after it are not escaped again: "<" becomes "&lt;",
    // not "&amp;lt;".
    value.replace(u'&', QStringLiteral("&amp;"));
    value.replace(u'<', QStringLiteral("&lt;"));
    value.replace(u'>', QStringLiteral("&gt;"));
    // Each remaining control unit becomes a decimal reference, for example CR (13) becomes
    // "&#13;".
    for (char16_t control = 1; control < 0x20; ++control) {
        if (control != u'\t' && control != u'\n')
            value.replace(QChar(control), QStringLiteral("&#%1;").arg(int(control)));
    }
    return value;
}

void AppendIndent(QString& text, const SXmlSettingsNode& node)
{
    text += QString(node.depth, u'\t');
}

void AppendClosingTag(QString& text, const SXmlSettingsNode& node)
{
    text += u"</";
    text += node.name;
    text += u">\r\n";
}

// The closing line of an element that has children, at the element's indent.
void CloseElement(QString& text, const SXmlSettingsNode& node)
{
    AppendIndent(text, node);
    AppendClosingTag(text, node);
}

QString MegabyteText(qint64 byteCount)
{
    // One decimal place. 33554434 bytes gives "32.0 MB".
    return QStringLiteral("%1 MB").arg(double(byteCount) / kMegabyte, 0, 'f', 1);
}

}  // namespace

QString KeepUnreadableSettingsFile(const QString& path, QString& error)
{
    const QString stem = path + QStringLiteral(".unreadable-") + QDate::currentDate().toString(Qt::ISODate);
    constexpr int kMaxCopies = 1000;
    for (int number = 1; number <= kMaxCopies; ++number) {
        const QString copy = number == 1 ? stem : stem + QStringLiteral("-%1").arg(number);
        // QFileInfo::exists follows links, so a dangling link reports false. The isSymLink test
        // still counts its name as taken.
        if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink())
            continue;
        QFile original(path);
        // QFile::copy does not overwrite an existing target. A failed copy stops the search at the
        // first free name and does not try the next one.
        if (original.copy(copy))
            return copy;
        error = original.errorString();
        return QString();
    }
    // All 1000 names are taken.
    error = QStringLiteral("%1 copies of it are kept already").arg(kMaxCopies);
    return QString();
}

SXmlSettingsNode CXmlSettingsDocument::MakeNode(const QString& name, const QString& value,
                                                const QString& attributes, int32_t depth)
{
    // Only the name is cut; the value and attributes are kept whole.
    return SXmlSettingsNode{Cut(name, QZ_XML_NAME_MAX), value, attributes, depth};
}

int CXmlSettingsDocument::SubtreeEnd(int index) const
{
    const int32_t depth = m_nodes[index].depth;
    // The last node and its ancestors end with the document: building a file front to back takes no walks.
    if (depth < m_lastPath.size() && m_lastPath[depth] == index)
        return int(m_nodes.size());
    // Otherwise the walk runs to the first node that is not deeper.
    int end = index + 1;
    while (end < m_nodes.size() && m_nodes[end].depth > depth)
        ++end;
    return end;
}

void CXmlSettingsDocument::Append(SXmlSettingsNode node)
{
    // The path is cut to the node's depth before the node is added. Path [0,1,2] followed by a
    // depth-1 node at index 3 gives [0,3].
    m_lastPath.resize(node.depth);
    m_lastPath.append(int(m_nodes.size()));
    m_nodes.append(std::move(node));
}

int CXmlSettingsDocument::AddRootNode(const QString& name, const QString& value, const QString& attributes)
{
    Append(MakeNode(name, value, attributes, 0));
    return int(m_nodes.size() - 1);
}

int CXmlSettingsDocument::AddChildNode(int parent, const QString& name, const QString& value,
                                       const QString& attributes)
{
    if (!IsValidNode(parent))
        return -1;
    const int at = SubtreeEnd(parent);
    SXmlSettingsNode node = MakeNode(name, value, attributes, m_nodes[parent].depth + 1);
    // At the end of the document, Append keeps m_lastPath right.
    if (at == m_nodes.size()) {
        Append(std::move(node));
        return at;
    }
    // After a middle insert, path entries at or past `at` move up by one, like the nodes they
    // name. The new node itself is not on the path, since nodes follow it.
    m_nodes.insert(at, std::move(node));
    for (int& index : m_lastPath)
        index += index >= at ? 1 : 0;
    return at;
}

int CXmlSettingsDocument::AddChildNodeInt(int parent, const QString& name, int32_t value, const QString& attributes)
{
    return AddChildNode(parent, name, QString::number(value), attributes);
}

int CXmlSettingsDocument::AddChildNodeUInt(int parent, const QString& name, uint32_t value,
                                           const QString& attributes)
{
    return AddChildNode(parent, name, QString::number(value), attributes);
}

int CXmlSettingsDocument::AddChildNodeBool(int parent, const QString& name, bool flag, const QString& attributes)
{
    return AddChildNode(parent, name, flag ? QStringLiteral("true") : QStringLiteral("false"), attributes);
}

QString CXmlSettingsDocument::ToText() const
{
    if (m_nodes.isEmpty())
        return QString();
    // Pre-order walk of node 0's subtree; open holds the elements with children whose closing tag is due.
    QString text;
    QList<int> open;
    // Only node 0's subtree is written; further root nodes fall outside this range.
    const int end = SubtreeEnd(0);
    for (int index = 0; index < end; ++index) {
        const SXmlSettingsNode& node = m_nodes[index];
        // Elements as deep as the current node, or deeper, are closed first, the deepest first.
        while (!open.isEmpty() && m_nodes[open.last()].depth >= node.depth)
            CloseElement(text, m_nodes[open.takeLast()]);
        AppendIndent(text, node);
        text += u'<';
        text += node.name;
        if (!node.attributes.isEmpty()) {
            text += u' ';
            text += node.attributes;
        }
        text += u'>';
        // A node has children exactly when the next node in range is deeper. Its value is then not
        // written.
        if (index + 1 < end && m_nodes[index + 1].depth > node.depth) {
            text += u"\r\n";
            open.append(index);
        } else {
            // A leaf is written on one line: depth 1, name x, value 1 gives "\t<x>1</x>\r\n".
            text += EscapeValue(node.value);
            AppendClosingTag(text, node);
        }
    }
    while (!open.isEmpty())
        CloseElement(text, m_nodes[open.takeLast()]);
    return text;
}

bool CXmlSettingsDocument::Save(const QString& path, std::optional<QFileDevice::Permissions> permissions,
                                QString* error, QString* keptAs) const
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (m_nodes.isEmpty())
        return fail(QStringLiteral("there is nothing to write"));
    // The permission bits, not the access check: the super-user may write a read-only file but is not to. A file
    // that its group or others may write (a shared settings folder) is not read-only.
    constexpr QFileDevice::Permissions kWritable =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // The check applies only to an existing file; a new one goes on to the write.
    if (QFileInfo::exists(path) && !(QFile::permissions(path) & kWritable))
        return fail(QStringLiteral("the file is read-only"));
    const QString text = ToText();
    // Two bytes per UTF-16 unit plus the mark: a 10-unit text is 22 bytes. This is the figure Load
    // compares with the same limit.
    const qint64 byteCount = 2 * (qint64(text.size()) + 1);
    if (byteCount > MAX_FILE_BYTES)
        return fail(QStringLiteral("it would be %1, more than the %2 MB a settings file is read up to")
                        .arg(MegabyteText(byteCount))
                        .arg(MAX_FILE_BYTES / kMegabyte));
    QByteArray bytes(byteCount, Qt::Uninitialized);
    qToLittleEndian<quint16>(BYTE_ORDER_MARK, bytes.data());
    // Each unit is stored little-endian whatever the host order, filling the rest of the buffer
    // after the mark.
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data() + 2);

    // What could not be read is what the user had: it is kept before anything is written over it.
    QString unreadable;
    // The trial read uses a throwaway document, because Save is const. Its error text is only used
    // if no copy can be kept.
    if (QFileInfo::exists(path) && !CXmlSettingsDocument().Load(path, &unreadable)) {
        QString reason;
        const QString copy = KeepUnreadableSettingsFile(path, reason);
        if (copy.isEmpty())
            return fail(QStringLiteral("the file there cannot be read (%1) and no copy of it can be kept beside it "
                                       "(%2)")
                            .arg(unreadable, reason));
        if (keptAs)
            *keptAs = copy;
    }

    // An unfinished QSaveFile is discarded when it goes out of scope; the old file stays as it was.
    QSaveFile file(path);
    // The conditions short-circuit, so commit is reached only after every earlier step succeeded.
    // On failure the error of the failing step is returned.
    if (!file.open(QIODevice::WriteOnly) || (permissions && !file.setPermissions(*permissions))
        || file.write(bytes) != bytes.size() || !file.commit())
        return fail(file.errorString());
    return true;
}

bool CXmlSettingsDocument::Load(const QString& path, QString* error)
{
    // The reset comes before any check, so a failed load leaves only the nodes read before the
    // fault.
    m_nodes.clear();
    m_lastPath.clear();
    m_currentDepth = 0;
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };

    // A missing file returns false without touching error.
    if (!QFileInfo::exists(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("it cannot be opened: %1").arg(file.errorString()));
    // An odd final byte, half a unit, is dropped: 7 bytes are read as 6.
    const qint64 byteCount = file.size() & ~qint64(1);
    if (byteCount > MAX_FILE_BYTES)
        return fail(QStringLiteral("it is %1, more than the %2 MB a settings file is read up to")
                        .arg(MegabyteText(file.size()))
                        .arg(MAX_FILE_BYTES / kMegabyte));
    // This also makes sure text.front() below has a unit to read.
    if (byteCount < 2)
        return fail(QStringLiteral("it is empty"));
    const QByteArray bytes = file.read(byteCount);
    if (bytes.size() != byteCount)
        return fail(QStringLiteral("only %1 of its %2 bytes can be read: %3")
                        .arg(qMax<qint64>(bytes.size(), 0))
                        .arg(byteCount)
                        .arg(file.errorString()));

    QString text(bytes.size() / 2, Qt::Uninitialized);
    // Units are decoded from little-endian whatever the host order.
    qFromLittleEndian<quint16>(bytes.constData(), text.size(), text.data());
    const int32_t skip = text.front() == QChar(BYTE_ORDER_MARK) ? 1 : 0;
    XmlStream stream(this);
    // The parse calls OnStartElement, OnElement and OnEndElement, which append into this document.
    if (!stream.parse(reinterpret_cast<const char16_t*>(text.utf16()) + skip, int32_t(text.size() - skip)))
        return fail(stream.errorString());
    return true;
}

void CXmlSettingsDocument::SetNodeValue(int index, const QString& value)
{
    if (IsValidNode(index))
        m_nodes[index].value = value;
}

void CXmlSettingsDocument::SetAttributes(int index, const QString& attributes)
{
    if (IsValidNode(index))
        m_nodes[index].attributes = attributes;
}

int CXmlSettingsDocument::GetRootNode() const
{
    return m_nodes.isEmpty() ? -1 : 0;
}

bool CXmlSettingsDocument::IsValidNode(int index) const
{
    return index >= 0 && index < m_nodes.size();
}

int CXmlSettingsDocument::GetFirstChildNode(int index) const
{
    if (!IsValidNode(index) || !IsValidNode(index + 1))
        return -1;
    // The next node is a first child only when it is exactly one level deeper.
    return m_nodes[index + 1].depth == m_nodes[index].depth + 1 ? index + 1 : -1;
}

int CXmlSettingsDocument::GetNextSiblingNode(int index) const
{
    if (!IsValidNode(index))
        return -1;
    const int32_t depth = m_nodes[index].depth;
    // A node at the same depth is the next sibling. A shallower node ends the parent's subtree
    // first, so then there is none.
    for (int next = index + 1; next < m_nodes.size(); ++next) {
        if (m_nodes[next].depth == depth)
            return next;
        if (m_nodes[next].depth < depth)
            return -1;
    }
    return -1;
}

int CXmlSettingsDocument::GetChildNodeCount(int index, bool all) const
{
    if (!IsValidNode(index))
        return 0;
    const int end = SubtreeEnd(index);
    // Counts every node of the subtree except the node itself.
    if (all)
        return end - index - 1;
    int count = 0;
    for (int child = index + 1; child < end; ++child)
        count += m_nodes[child].depth == m_nodes[index].depth + 1 ? 1 : 0;
    return count;
}

bool CXmlSettingsDocument::IsNodeName(int index, const QString& name) const
{
    return IsValidNode(index) && m_nodes[index].name.compare(name, Qt::CaseInsensitive) == 0;
}

const QString* CXmlSettingsDocument::GetNodeValue(int index) const
{
    return IsValidNode(index) ? &m_nodes[index].value : nullptr;
}

bool CXmlSettingsDocument::AttributeContains(int index, const QString& text) const
{
    return IsValidNode(index) && m_nodes[index].attributes.contains(text, Qt::CaseSensitive);
}

QString CXmlSettingsDocument::GetAttribute(int index, const QString& name) const
{
    if (!IsValidNode(index) || m_nodes[index].attributes.isEmpty())
        return QString();
    // The attribute text as it stood in its start tag, read back by a tag of its own.
    QXmlStreamReader reader(QStringLiteral("<a ") + m_nodes[index].attributes + QStringLiteral("/>"));
    if (!reader.readNextStartElement())
        return QString();
    return reader.attributes().value(name).toString();
}

void CXmlSettingsDocument::OnStartElement(const QString& name, const QString& attributes)
{
    // The node's later elements are its children, one level deeper, until OnEndElement.
    Append(MakeNode(name, QString(), attributes, m_currentDepth));
    ++m_currentDepth;
}

void CXmlSettingsDocument::OnElement(const QString& name, const QString& text, const QString& attributes)
{
    // A leaf leaves the depth unchanged.
    Append(MakeNode(name, text, attributes, m_currentDepth));
}

void CXmlSettingsDocument::OnEndElement()
{
    // A stray end without a start would otherwise give negative depths.
    if (m_currentDepth > 0)
        --m_currentDepth;
}
