/*
 * Tests check how CArchiveTree turns flat entry names into a folder tree, and how its cursor-based
 * traversal reports them. Build inserts each name with its index and marks names ending in '/' as
 * folder entries. Walk lists the tree by recursing and checks GetCurrentNode at every step,
 * because FindFirst and FindNext move the tree's current node as they go. The expected walks fix
 * the order (a folder's files before its subfolders, each group in insertion order), how
 * separators and empty components are handled, which folder entry an implicit folder takes, name
 * truncation, and behaviour with many nodes.
 */
#include "qzcatalog/ArchiveTree.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Walks the tree as the scan does: list the current folder, enter each folder returned, come back and go
// on. Files appear as their entry's name, folders as "name/" (with "#n" for a folder entry n), nested by
// indentation.
QStringList Walk(CArchiveTree& tree, const QStringList& names, int depth = 0)
{
    QStringList lines;
    // Starts at -1; FindFirst stores here the node being listed (kRoot at the top level), and
    // FindNext continues listing that node from it.
    int cursor = -1;
    for (auto element = tree.FindFirst(&cursor); element; element = tree.FindNext(cursor)) {
        const QString indent(depth * 2, u' ');
        if (!element->folder) {
            // Returning a file leaves the current node on the folder being listed, which is the
            // node the cursor names.
            EXPECT_EQ(tree.GetCurrentNode(), cursor);
            lines << indent + names[element->entryIndex];
            continue;
        }
        // Returning a folder makes it the current node, so the recursive call lists its contents;
        // the next FindNext(cursor) then resumes the parent through its own cursor.
        EXPECT_EQ(tree.GetCurrentNode(), element->node);
        QString line = indent + tree.GetNodeName(element->node) + u'/';
        // A negative entryIndex marks an implicit folder that exists only because a path passes
        // through it, so it gets no "#n".
        if (element->entryIndex >= 0)
            line += u'#' + QString::number(element->entryIndex);
        lines << line;
        lines << Walk(tree, names, depth + 1);
    }
    return lines;
}

// Inserts names in order; names ending in "/" are folder entries.
CArchiveTree Build(const QStringList& names)
{
    CArchiveTree tree;
    for (int i = 0; i < names.size(); ++i)
        tree.Insert(i, names[i], names[i].endsWith(u'/'));
    return tree;
}

} // namespace

TEST(ArchiveTreeTest, ListsFilesFirstThenFoldersInInsertionOrder)
{
    const QStringList names{"a/b/c.txt", "a/d.txt"};
    CArchiveTree tree = Build(names);
    // "a" and "b" are implicit folders. d.txt comes before b/ although c.txt was inserted first.
    // Each file line shows its full inserted name, because Walk looks files up by entry index.
    EXPECT_EQ(Walk(tree, names), (QStringList{"a/", "  a/d.txt", "  b/", "    a/b/c.txt"}));
}

TEST(ArchiveTreeTest, InsertionCases)
{
    struct Case
    {
        const char* what;
        QStringList names;
        // walk is the exact Walk output. For example, "/x/" and "\\\\y\\z//" lose their outer
        // separators, so entry 0 becomes folder x and entry 1 becomes folder z under an implicit
        // y. In "d/f", "d/", "d/", the implicit d takes entry 1, and the repeated entry 2 does not
        // replace it.
        QStringList walk;
    } cases[] = {
        {"prefix folders stay apart", {"abc/1", "ab/2", "abc/3"}, {"abc/", "  abc/1", "  abc/3", "ab/", "  ab/2"}},
        {"components are case-sensitive", {"A/x", "a/y"}, {"A/", "  A/x", "a/", "  a/y"}},
        {"separators at both ends", {"/x/", "\\\\y\\z//"}, {"x/#0", "y/", "  z/#1"}},
        {"separators only", {"/", "\\/\\", "f"}, {"f"}},
        {"implicit folder takes its later entry", {"d/f", "d/", "d/"}, {"d/#1", "  d/f"}},
        {"backslashes separate too", {"p\\q\\r.txt", "p/s.txt"}, {"p/", "  p/s.txt", "  q/", "    p\\q\\r.txt"}},
        {"empty components are skipped", {"m//n.txt"}, {"m/", "  m//n.txt"}},
        {"root files before root folders", {"sub/a", "top"}, {"top", "sub/", "  sub/a"}},
    };
    // Each case builds a fresh tree, and the what text labels any failing comparison.
    for (const Case& c : cases) {
        CArchiveTree tree = Build(c.names);
        EXPECT_EQ(Walk(tree, c.names), c.walk) << c.what;
    }
}

TEST(ArchiveTreeTest, CurrentEntryAndCursor)
{
    CArchiveTree tree = Build({"dir/", "dir/file", "implicit/x"});
    // Before any traversal there is no current entry.
    EXPECT_EQ(tree.GetCurrentEntry(), -1);
    int rootCursor = -1;
    auto element = tree.FindFirst(&rootCursor);
    ASSERT_TRUE(element);
    EXPECT_EQ(rootCursor, CArchiveTree::kRoot);
    // The root holds no files, so its first element is the folder entry "dir/", entry 0.
    EXPECT_EQ(tree.GetCurrentEntry(), 0);
    int cursor = -1;
    // A fresh cursor lists the current node, dir, whose only element is file entry 1.
    ASSERT_TRUE(tree.FindFirst(&cursor));
    EXPECT_EQ(tree.GetCurrentEntry(), 1);
    EXPECT_FALSE(tree.FindNext(cursor));
    // Going back through rootCursor resumes the root listing and yields the implicit folder.
    element = tree.FindNext(rootCursor);
    ASSERT_TRUE(element);
    EXPECT_EQ(tree.GetCurrentEntry(), -1);  // an implicit folder has no entry
    EXPECT_FALSE(tree.FindNext(rootCursor));
    // An exhausted cursor keeps returning null.
    EXPECT_FALSE(tree.FindNext(rootCursor));

    // Cursors outside the node range, -1 and one past the last node, return null.
    EXPECT_FALSE(tree.FindNext(-1));
    EXPECT_FALSE(tree.FindNext(tree.GetNodeCount()));
}

TEST(ArchiveTreeTest, LongNamesAndManyEntries)
{
    CArchiveTree tree;
    tree.Insert(0, QString(300, QChar(u'n')) + QStringLiteral("/file"), false);
    // Node 1 is the first folder made under the root; its 300-character name is cut to
    // kMaxNameLength.
    EXPECT_EQ(tree.GetNodeName(1).size(), CArchiveTree::kMaxNameLength);

    CArchiveTree big;
    for (int i = 0; i < 65535; ++i)
        big.Insert(i, QStringLiteral("folder%1/file").arg(i % 30000), false);
    // 30000 distinct folders plus the root. Indices 30000 to 65534 reuse existing folders, and
    // files add no nodes.
    EXPECT_EQ(big.GetNodeCount(), 30001);
    int cursor = -1;
    int folders = 0;
    for (auto element = big.FindFirst(&cursor); element; element = big.FindNext(cursor))
        ++folders;
    // Walking only the root level counts just the folders directly under it.
    EXPECT_EQ(folders, 30000);
}
