/*
 * Builds a folder tree from archive entry paths and walks it one node at a time. Insert creates
 * nodes for path components and attaches file entries to their folder. FindFirst restarts the
 * listing of the node last entered, and Next yields that node's files and then its subfolders in
 * insertion order. Every element returned becomes the current node and entry, so a FindFirst after
 * a folder was reported lists that folder.
 */
#include "qzcatalog/ArchiveTree.h"

#include <QRegularExpression>

namespace {

bool IsSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

} // namespace

CArchiveTree::CArchiveTree()
{
    m_nodes.emplace_back();
}

int CArchiveTree::Child(int parent, const QString& name)
{
    if (const auto found = m_nodes[size_t(parent)].children.constFind(name);
        found != m_nodes[size_t(parent)].children.constEnd())
        return *found;
    const int child = int(m_nodes.size());
    // The parent reference is taken only after emplace_back, because adding a node may move the
    // vector's elements.
    m_nodes.emplace_back();
    m_nodes.back().name = name;
    Node& node = m_nodes[size_t(parent)];
    node.children.insert(name, child);
    // Children are chained in insertion order through nextSibling.
    if (node.lastChild < 0)
        node.firstChild = child;
    else
        m_nodes[size_t(node.lastChild)].nextSibling = child;
    node.lastChild = child;
    return child;
}

void CArchiveTree::Insert(int entryIndex, const QString& name, bool folder)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    // Leading and trailing separators are dropped and empty parts are skipped, so "/a//b/" gives
    // "a" and "b"; a name made only of separators adds nothing.
    while (begin < end && IsSeparator(name[begin]))
        ++begin;
    while (end > begin && IsSeparator(name[end - 1]))
        --end;
    if (begin == end)
        return;
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList components = name.mid(begin, end - begin).split(separators, Qt::SkipEmptyParts);
    int node = kRoot;
    const qsizetype folders = folder ? components.size() : components.size() - 1;
    for (qsizetype i = 0; i < folders; ++i)
        node = Child(node, components[i].left(kMaxNameLength));
    // A file's index goes to its folder's file list, while a folder entry names its node only if
    // no earlier entry did.
    if (!folder)
        m_nodes[size_t(node)].files.push_back(entryIndex);
    else if (m_nodes[size_t(node)].entryIndex < 0)
        m_nodes[size_t(node)].entryIndex = entryIndex;
}

std::optional<CArchiveTree::Element> CArchiveTree::FindFirst(int* cursor)
{
    Node& node = m_nodes[size_t(m_currentNode)];
    node.phase = Phase::Files;
    node.filePosition = 0;
    node.lastReturned = -1;
    *cursor = m_currentNode;
    return Next(m_currentNode);
}

std::optional<CArchiveTree::Element> CArchiveTree::FindNext(int cursor)
{
    if (cursor < 0 || cursor >= GetNodeCount())
        return std::nullopt;
    return Next(cursor);
}

std::optional<CArchiveTree::Element> CArchiveTree::Next(int index)
{
    Node& node = m_nodes[size_t(index)];
    std::optional<Element> element;
    // A node with files 3 and 5 and subfolders A and B yields file 3, file 5, A, B and then
    // nothing; once Done, it stays there until the next FindFirst.
    if (node.phase == Phase::Files && node.filePosition < node.files.size()) {
        element = Element{false, index, node.files[node.filePosition++]};
    } else if (node.phase != Phase::Done) {
        const int child = node.phase == Phase::Children ? m_nodes[size_t(node.lastReturned)].nextSibling
                                                               : node.firstChild;
        node.lastReturned = child;
        node.phase = child < 0 ? Phase::Done : Phase::Children;
        if (child >= 0)
            element = Element{true, child, m_nodes[size_t(child)].entryIndex};
    }
    if (element) {
        m_currentNode = element->node;
        m_currentEntry = element->entryIndex;
    }
    return element;
}
