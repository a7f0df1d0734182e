// The folder tree of an archive, built from its entry names, listed folder by folder as the walk asks.
//
// Nodes are folders, the root first; files are entry indexes in their folder's file list. Nodes are kept
// by index (a listing cursor is a node index, never a pointer) and each node finds its children by name
// through a hash, so archives of many thousands of entries insert in linear time.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class CArchiveTree
{
public:
    static constexpr int kRoot = 0;
    // Node names keep at most this many UTF-16 units.
    static constexpr qsizetype kMaxNameLength = 259;

    // One element of a folder's listing: a file entry, or a child folder (entryIndex -1 for a folder that
    // has no entry of its own).
    struct Element
    {
        bool folder = false;
        int node = kRoot;        // the folder listed (for a file) or the child folder returned
        int entryIndex = -1;
    };

    CArchiveTree();

    // Inserts an entry name: "\" and "/" are stripped from both ends and separate the components, compared
    // case-sensitively; empty components are skipped. A folder entry ends at its own node (which takes the
    // entry index when it was implicit), a file entry in the file list of the folder its path names.
    // A name of separators only is not inserted.
    void Insert(int entryIndex, const QString& name, bool folder);

    // Restarts the listing of the current node and returns its first element; *cursor becomes that node.
    std::optional<Element> FindFirst(int* cursor);
    // The next element of the node in cursor; nothing when it has no more or the cursor names no node.
    std::optional<Element> FindNext(int cursor);

    // The folder returned last, or the folder being listed when a file was returned (the root at first).
    int GetCurrentNode() const { return m_currentNode; }
    // The entry returned last; -1 at first and after an implicit folder.
    int GetCurrentEntry() const { return m_currentEntry; }

    int GetNodeCount() const { return int(m_nodes.size()); }
    const QString& GetNodeName(int node) const { return m_nodes[size_t(node)].name; }
    int GetNodeEntry(int node) const { return m_nodes[size_t(node)].entryIndex; }

private:
    // Files: the file list, then the first child; Children: the sibling after the child returned last.
    enum class Phase : uint8_t { Files, Children, Done };

    struct Node
    {
        QString name;
        std::vector<int> files;
        int firstChild = -1;
        int lastChild = -1;
        int nextSibling = -1;
        int entryIndex = -1;
        QHash<QString, int> children;
        // Listing cursor.
        Phase phase = Phase::Done;
        size_t filePosition = 0;
        int lastReturned = -1;
    };

    int Child(int parent, const QString& name);
    std::optional<Element> Next(int node);

    std::vector<Node> m_nodes;
    int m_currentNode = kRoot;
    int m_currentEntry = -1;
};
