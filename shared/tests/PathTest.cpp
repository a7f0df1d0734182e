/*
 * Tests CPath, which splits a path string into a location (drive letter, or UNC server and share),
 * a directory, a file name and an extension, and CheckFileName, which checks a single name. Each
 * parameterized case sets a path, reads every part back, and requires GetPath to rejoin the parts
 * into exactly the input, so splitting loses nothing. The other tests cover malformed UNC input,
 * directories by index, removing the lowest directory, editing the name and extension, copying,
 * and the table of names CheckFileName refuses.
 */
#include "qzshared/Path.h"

#include <gtest/gtest.h>

namespace {

// One row: the input path and what each getter should return. The directory keeps its leading and
// trailing separators, the extension keeps its dot, and levels counts directory names: "\dir\" is
// 1 and a bare "\" is 0.
struct SplitCase {
    const char* path;
    QZE_PathType type;
    const char* location;
    const char* directory;
    const char* fileName;
    const char* extension;
    int levels;
};

// gtest uses this overload to label a failing case by its path instead of printing the struct's
// raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << '"' << c.path << '"';
}

class PathSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PathSplit, SplitsIntoParts)
{
    const SplitCase& c = GetParam();
    CPath path;
    // SetPath returns 1 when it accepts the path; stopping here keeps the getters from being
    // checked on a rejected path.
    ASSERT_EQ(path.SetPath(QString::fromUtf8(c.path)), 1);
    QString location, name, extension;
    path.GetDrive(location);
    path.GetFileName(name);
    path.GetExtension(extension);
    EXPECT_EQ(path.GetPathType(), c.type);
    EXPECT_EQ(location, QString::fromUtf8(c.location));
    // An index of -1 asks for the whole directory part; an index from 0 returns one name (see
    // GetDirByIndex).
    EXPECT_EQ(path.GetDir(-1), QString::fromUtf8(c.directory));
    EXPECT_EQ(name, QString::fromUtf8(c.fileName));
    EXPECT_EQ(extension, QString::fromUtf8(c.extension));
    EXPECT_EQ(path.GetDirCount(), c.levels);
    // Round trip, e.g. "C:" + "\a\b\" + "c.d" + ".e" must give back "C:\a\b\c.d.e".
    EXPECT_EQ(path.GetPath(), QString::fromUtf8(c.path));
}

// The extension starts at the last dot, so "c.d.e" gives "c.d" and ".e", and "/.bashrc" gives an
// empty name with extension ".bashrc". "C:name.txt" is relative despite its drive, and a trailing
// separator leaves the name empty.
INSTANTIATE_TEST_SUITE_P(
    Forms, PathSplit,
    ::testing::Values(
        SplitCase{R"(\\srv\share\dir\file.txt)", QZE_PATH_UNC, R"(\\srv\share)", R"(\dir\)", "file", ".txt", 1},
        SplitCase{"//srv/share/dir/file.txt", QZE_PATH_UNC, "//srv/share", "/dir/", "file", ".txt", 1},
        SplitCase{R"(\\srv\share\)", QZE_PATH_UNC, R"(\\srv\share)", R"(\)", "", "", 0},
        SplitCase{R"(C:\a\b\c.d.e)", QZE_PATH_ABSOLUTE, "C:", R"(\a\b\)", "c.d", ".e", 2},
        SplitCase{"C:name.txt", QZE_PATH_RELATIVE, "C:", "", "name", ".txt", 0},
        SplitCase{R"(a\b\name)", QZE_PATH_RELATIVE, "", R"(a\b\)", "name", "", 2},
        SplitCase{"", QZE_PATH_RELATIVE, "", "", "", "", 0},
        SplitCase{"/home/user/a very long name.tar.gz", QZE_PATH_ABSOLUTE, "", "/home/user/", "a very long name.tar",
                  ".gz", 2},
        SplitCase{"/.bashrc", QZE_PATH_ABSOLUTE, "", "/", "", ".bashrc", 0},
        SplitCase{"dir/", QZE_PATH_RELATIVE, "", "dir/", "", "", 1}));

// Each bad string lacks the separator after the share. SetPath returns 0 and sets the type to
// NOT_SET, but the directory from the earlier path stays.
TEST(Path, MalformedUncFailsAndKeepsFields)
{
    CPath path(QStringLiteral(R"(C:\keep\me.txt)"));
    for (const char* bad : {R"(\\srv\share)", R"(\\)", "//srv"}) {
        EXPECT_EQ(path.SetPath(QString::fromUtf8(bad)), 0) << bad;
        EXPECT_EQ(path.GetPathType(), QZE_PATH_NOT_SET);
        EXPECT_EQ(path.GetDir(-1), QStringLiteral(R"(\keep\)"));
    }
}

TEST(Path, LongComponentsAreNotCut)
{
    const QString longName(400, u'x');
    CPath path(QStringLiteral("/data/") + longName + QStringLiteral(".qzs"));
    QString name;
    path.GetFileName(name);
    EXPECT_EQ(name, longName);
}

// Names are counted from the top. With two names, index 2 reads as an empty string and the
// two-argument form returns 1 and clears dir. Index 3 returns 0 and leaves dir untouched.
TEST(Path, GetDirByIndex)
{
    const CPath drive(QStringLiteral(R"(C:\a\b\c.d.e)"));
    EXPECT_EQ(drive.GetDir(0), QStringLiteral("a"));
    EXPECT_EQ(drive.GetDir(1), QStringLiteral("b"));
    EXPECT_EQ(drive.GetDir(2), QString());
    QString dir = QStringLiteral("untouched");
    EXPECT_EQ(drive.GetDir(2, dir), 1);
    EXPECT_EQ(dir, QString());
    dir = QStringLiteral("untouched");
    EXPECT_EQ(drive.GetDir(3, dir), 0);
    EXPECT_EQ(dir, QStringLiteral("untouched"));

    // The UNC server and share belong to the location, so index 0 is already "dir".
    EXPECT_EQ(CPath(QStringLiteral(R"(\\srv\share\dir\file.txt)")).GetDir(0), QStringLiteral("dir"));
    EXPECT_EQ(CPath(QStringLiteral(R"(a\b\name)")).GetDir(0), QStringLiteral("a"));
    EXPECT_EQ(CPath(QStringLiteral("/x/y/z")).GetDir(1), QStringLiteral("y"));
}

TEST(Path, RemoveLowestLevel)
{
    struct Case {
        const char* path;
        int result;
        const char* directory;
        int levels;
    };
    // Each row: input, return value, directory left and its level count. Removing "b" from "\a\b\"
    // keeps the leading separator, a lone "\" returns 0 unchanged, and with a file name present
    // only the last directory goes.
    for (const Case& c : {Case{R"(\a\b\)", 1, R"(\a\)", 1}, Case{R"(\a\)", 1, R"(\)", 0}, Case{R"(ab\)", 1, "", 0},
                          Case{R"(a\)", 0, R"(a\)", 1}, Case{R"(\)", 0, R"(\)", 0},
                          Case{"/srv/catalogues/music/x.qzs", 1, "/srv/catalogues/", 2}}) {
        CPath path(QString::fromUtf8(c.path));
        EXPECT_EQ(path.RemoveLowestLevel(), c.result) << c.path;
        EXPECT_EQ(path.GetDir(-1), QString::fromUtf8(c.directory)) << c.path;
        EXPECT_EQ(path.GetDirCount(), c.levels) << c.path;
    }
    CPath unset;
    EXPECT_EQ(unset.RemoveLowestLevel(), 0);
}

TEST(Path, NameAndExtensionEditing)
{
    CPath path(QStringLiteral("/cat/Temporary volume.tmp"));
    // The dot is added when missing, so "qzs" and ".qzs" give the same path. An empty extension
    // still leaves the dot.
    path.SetExtension(QStringLiteral("qzs"));
    EXPECT_EQ(path.GetPath(), QStringLiteral("/cat/Temporary volume.qzs"));
    path.SetExtension(QStringLiteral(".qzs"));
    EXPECT_EQ(path.GetPath(), QStringLiteral("/cat/Temporary volume.qzs"));
    path.SetExtension(QString());
    EXPECT_EQ(path.GetPath(), QStringLiteral("/cat/Temporary volume."));

    // Only the last component of the argument is used; the directory stays "/cat/".
    path.SetFilenameWithExt(QStringLiteral(R"(D:\other\dir\Music.qzs)"));
    EXPECT_EQ(path.GetPath(), QStringLiteral("/cat/Music.qzs"));
    // The extension ".qzs" is kept, so the dot in "a.b" stays part of the name.
    path.SetFilename(QStringLiteral("a.b"));
    QString text;
    path.GetFileNameWithExt(text);
    EXPECT_EQ(text, QStringLiteral("a.b.qzs"));
    path.GetLocation(text);
    EXPECT_EQ(text, QStringLiteral("/cat/"));

    // CPath converts implicitly to a UTF-16 pointer to the joined path.
    const char16_t* joined = path;
    EXPECT_EQ(QString::fromUtf16(joined), QStringLiteral("/cat/a.b.qzs"));
}

TEST(Path, CopyKeepsEveryField)
{
    const CPath original(QStringLiteral(R"(\\srv\share\a\b.c)"));
    CPath copy;
    copy = original;
    EXPECT_EQ(copy.GetPathType(), QZE_PATH_UNC);
    EXPECT_EQ(copy.GetPath(), original.GetPath());
    EXPECT_EQ(copy.GetDirCount(), 1);
}

// Results: 0 accepted, -1 for an empty name or one over 256 units, -2 for a refused character or
// for "." and "..". Strict mode also refuses '+' and '['.
TEST(CheckFileName, Table)
{
    // badAt: the index of the refused character, -1 when the refusal is not about one.
    struct Case {
        QString name;
        int strict;
        int32_t result;
        qsizetype badAt;
    };
    const Case cases[] = {
        {QString(), 0, -1, -1},
        {QString(256, u'n'), 0, 0, -1},
        {QString(257, u'n'), 0, -1, -1},
        {QStringLiteral("a:b"), 0, -2, 1},
        {QStringLiteral("a/b"), 0, -2, 1},
        {QStringLiteral("a\\b"), 0, -2, 1},
        {QStringLiteral("what?"), 0, -2, 4},
        {QStringLiteral("a+b"), 0, 0, -1},
        {QStringLiteral("a+b"), 1, -2, 1},
        {QStringLiteral("[x]"), 1, -2, 0},
        {QStringLiteral("."), 0, -2, -1},
        {QStringLiteral(".."), 0, -2, -1},
        {QStringLiteral("..."), 0, 0, -1},
        {QStringLiteral("tab\there"), 0, -2, 3},
        {QString(QChar(0)) + QStringLiteral("x"), 0, -2, 0},
        {QStringLiteral("Sommerfotos 2024"), 1, 0, -1},
    };
    for (const Case& c : cases) {
        // The 99 start value shows that CheckFileName writes badAt on every call, including -1
        // when no single character is at fault.
        qsizetype badAt = 99;
        EXPECT_EQ(CheckFileName(c.name, c.strict, &badAt), c.result) << c.name.toStdString() << " strict " << c.strict;
        EXPECT_EQ(badAt, c.badAt) << c.name.toStdString() << " strict " << c.strict;
    }
}

}  // namespace
