/*
 * Tests host folder listing, prefetch and medium-loss detection against a real temporary folder.
 * HostFolderTest builds files under a QTemporaryDir and turns listings into names, with a trailing
 * slash for folders. The tests compare ListHostFolder's Full and Kinds listings, and check its
 * sort against a case-insensitive, then raw-byte order. They also follow CFolderPrefetch through a
 * walk, and drive CHostMedium::LostReason through renames, permission changes and dead FUSE shares
 * from HostFaults.
 */
#include "scan/FolderPrefetch.h"
#include "scan/HostFolder.h"

#include "HostFaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

class HostFolderTest : public ::testing::Test {
protected:
    // Every test writes under m_dir, so a folder that could not be made stops the test here.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The raw path with a trailing slash, the form that ListHostFolder, CFolderPrefetch and
    // CHostMedium are given here.
    QByteArray Root() const { return QFile::encodeName(m_dir.path()) + '/'; }

    void WriteFile(const QString& path, const QByteArray& bytes)
    {
        const QString full = m_dir.filePath(path);
        // Makes missing parent folders, so paths such as "A/in.txt" work; the file is closed when
        // it goes out of scope.
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QStringList Names(const std::vector<SHostEntry>& entries)
    {
        QStringList names;
        for (const SHostEntry& entry : entries)
            names << entry.name + (entry.isFolder ? QStringLiteral("/") : QString());
        return names;
    }

    QTemporaryDir m_dir;
};

TEST_F(HostFolderTest, KindsFromEntryTypesListWhatTheFullListingLists)
{
    WriteFile(QStringLiteral("b.txt"), "bytes");
    WriteFile(QStringLiteral("A/in.txt"), "in");
    WriteFile(QStringLiteral(".hidden"), "h");
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("b.txt")), m_dir.filePath(QStringLiteral("link.txt"))));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("A")), m_dir.filePath(QStringLiteral("folderlink"))));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("gone")), m_dir.filePath(QStringLiteral("broken"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);

    std::vector<SHostEntry> full;
    std::vector<SHostEntry> kinds;
    ASSERT_EQ(ListHostFolder(Root(), full, EHostListing::Full), 0);
    ASSERT_EQ(ListHostFolder(Root(), kinds, EHostListing::Kinds), 0);
    // Neither listing holds folderlink, broken or pipe, while link.txt, a link to a file, stays
    // and is listed as a file.
    const QStringList expected = {QStringLiteral(".hidden"), QStringLiteral("A/"), QStringLiteral("b.txt"),
                                  QStringLiteral("link.txt")};
    EXPECT_EQ(Names(full), expected);
    EXPECT_EQ(Names(kinds), expected);
    for (size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(kinds[i].rawName, full[i].rawName);
        EXPECT_EQ(kinds[i].attributes & 0x12u, full[i].attributes & 0x12u);  // folder and hidden bits
    }
    // Index 2 is b.txt, five bytes long; Full reads its status, so size and modified time are
    // filled.
    EXPECT_EQ(full[2].size, 5u);
    EXPECT_NE(full[2].modified, 0u);
    EXPECT_EQ(kinds[2].size, 0u);  // no status asked
    EXPECT_EQ(kinds[3].size, 5u);  // a link is judged by its target's status
}

// The listing's order: by name without regard to case, then by raw name. The names mix case, punctuation between
// the upper- and lower-case letters, letters past ASCII, prefixes of each other and long names alike in their
// first 16 letters.
TEST_F(HostFolderTest, ListingIsOrderedByNameWithoutCase)
{
    const QStringList names = {
        QStringLiteral("b"), QStringLiteral("B2"), QStringLiteral("_x"), QStringLiteral("a"), QStringLiteral("["),
        QStringLiteral("`"), QStringLiteral("Z"), QStringLiteral("abc"), QStringLiteral("ABC-"), QStringLiteral("Abc"),
        QStringLiteral("abc d"), QStringLiteral("\u00c4"), QStringLiteral("\u00e41"), QStringLiteral("a\u00e9"),
        QStringLiteral("\u00c4b"), QStringLiteral("\u00e4a"), QStringLiteral("aE"), QStringLiteral("abcdefghijklmnop"), QStringLiteral("ABCDEFGHIJKLMNOPa"),
        QStringLiteral("abcdefghijklmnopZ"), QStringLiteral("abcdefghijklmno\u00e9"), QStringLiteral("file10"),
        QStringLiteral("File9"), QStringLiteral("file100000000000000002"), QStringLiteral("FILE100000000000000001")};
    for (const QString& name : names)
        WriteFile(name, "x");
    std::vector<SHostEntry> entries;
    ASSERT_EQ(ListHostFolder(Root(), entries), 0);

    std::vector<std::pair<QString, QByteArray>> expected;
    for (const QString& name : names)
        expected.emplace_back(name, QFile::encodeName(name));
    // Reference order: a case-insensitive compare, with ties broken by the encoded bytes, so "Abc"
    // comes before "abc" because 'A' (0x41) is below 'a' (0x61).
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].name, expected[i].first) << i;
}

TEST_F(HostFolderTest, PrefetchHandsOutListingsInWalkOrderAndDropsFoldersNotEntered)
{
    for (const char* path : {"a/a1/f", "a/a2/f", "b/f", "c/c1/f", "skip/f"})
        WriteFile(QString::fromLatin1(path), "x");
    // The walk enters every folder except skip; the depth argument is ignored.
    const auto enters = [](const SHostEntry& folder, int) { return folder.name != QLatin1String("skip"); };
    const auto take = [](CFolderPrefetch& prefetch, const QByteArray& folder) {
        std::vector<SHostEntry> entries;
        EXPECT_EQ(prefetch.Take(folder, entries), 0) << folder.constData();
        return Names(entries);
    };
    {
        CFolderPrefetch prefetch(Root(), EHostListing::Kinds, enters);
        // Listings are taken in the order a walk would ask for them, starting at the root.
        EXPECT_EQ(take(prefetch, Root()), (QStringList{"a/", "b/", "c/", "skip/"}));
        EXPECT_EQ(take(prefetch, Root() + "a/"), (QStringList{"a1/", "a2/"}));
        // The walk did not enter a1, a2 nor b: their listings are dropped.
        EXPECT_EQ(take(prefetch, Root() + "c/"), (QStringList{"c1/"}));
        // A folder the lister did not list is listed on the spot.
        EXPECT_EQ(take(prefetch, Root() + "skip/"), (QStringList{"f"}));
        std::vector<SHostEntry> entries;
        // A folder that does not exist gives ENOENT and leaves entries empty.
        EXPECT_EQ(prefetch.Take(Root() + "missing/", entries), ENOENT);
        EXPECT_TRUE(entries.empty());
    }
    // A walk that stops early leaves the lister stopped.
    CFolderPrefetch stopped(Root(), EHostListing::Full, enters);
}

// The medium is lost only when its root can no longer be read: a share that died inside the tree is one folder.
TEST_F(HostFolderTest, MediumIsLostWhenItsRootCanNoLongerBeRead)
{
    const QString root = m_dir.filePath(QStringLiteral("medium"));
    const QByteArray rawRoot = QFile::encodeName(root);
    const QString away = m_dir.filePath(QStringLiteral("away"));
    // An ASSERT inside a lambda returns only from the lambda, but the failure is still recorded
    // for the test.
    const auto renameAway = [&] { ASSERT_TRUE(QDir().rename(root, away)); };
    const auto replace = [&] {
        renameAway();
        ASSERT_TRUE(QDir().mkdir(root));
    };
    // Held in an optional so each case can mount its own share, and resetting it detaches the
    // mount before the next case clears the folders.
    std::optional<DeadShare> share;
    const auto shareInside = [&] {
        ASSERT_TRUE(QDir().mkdir(root + QStringLiteral("/share")));
        share.emplace(rawRoot + "/share");
    };
    const auto rootShare = [&] { share.emplace(rawRoot); };
    // The root's status can be read, its listing cannot.
    const auto unlisted = [&] { ASSERT_EQ(::chmod(rawRoot.constData(), 0300), 0); };
    // An empty reason means the medium is still there.
    const struct {
        const char* name;
        std::function<void()> change;
        const char* reason;
        bool needsShare;
    } cases[] = {
        {"there", [] {}, "", false},
        {"a share inside it died", shareInside, "", true},
        {"renamed away", renameAway, "No such file or directory", false},
        {"unmounted or replaced", replace, "it was unmounted, moved or replaced", false},
        {"its own share died", rootShare, "Transport endpoint is not connected", true},
        {"it can no longer be listed", unlisted, "Permission denied", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsShare && !DeadShare::Possible())
            continue;  // mounting a FUSE file system needs root and /dev/fuse
        // Each case starts from a fresh empty root, with no leftover away folder.
        QDir(root).removeRecursively();
        QDir(away).removeRecursively();
        ASSERT_TRUE(QDir().mkdir(root));
        // Made before the change, so each case shows what LostReason reports once the root changes
        // after the medium was opened.
        const CHostMedium medium(rawRoot + '/');
        c.change();
        {
            // Takes away root's power to read every folder, so the 0300 mode in the unlisted case
            // denies the listing even when the tests run as root.
            ScopedFolderPermissions asAnyone;
            EXPECT_EQ(medium.LostReason(), QString::fromLatin1(c.reason));
        }
        // The share is unmounted and the mode put back to 0700, so the next round can remove the
        // root's contents.
        share.reset();
        ::chmod(rawRoot.constData(), 0700);
    }
    // A root that never existed reports the same reason as one renamed away.
    EXPECT_EQ(CHostMedium(Root() + "never/").LostReason(), QStringLiteral("No such file or directory"));
}

}  // namespace
