/*
 * Tests CXmlSettingsDocument, a list of nodes addressed by index that builds, prints, saves and
 * loads settings files as UTF-16LE with a byte-order mark. A fixture gives each test its own
 * temporary folder and helpers that read and write raw bytes, read a file's permission bits and
 * encode text as UTF-16LE, so that expected files can be compared byte for byte. Node indexes in
 * the tests follow document order: the root is 0 and each descendant follows its parent, so adding
 * a child in the middle moves the later nodes up by one. Load, Save and ToText are checked against
 * one another through round trips and against damaged, oversized, missing and read-only files.
 */
#include "qzxml/XmlSettingsDocument.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

class XmlSettingsDocumentTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return m_dir.filePath(name); }

    // Returns only the permission bits (mask 0777), so a result compares directly with 0600; 0
    // means stat failed, a mode no test expects.
    static mode_t ModeOf(const QString& path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
    }

    static QByteArray ReadBytes(const QString& path)
    {
        QFile file(path);
        // An empty array when the file cannot be opened, so a missing file compares equal to empty
        // bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // ASSERT_* in a helper returns only from this helper, not from the calling test; the write
    // must take every byte.
    static void WriteBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The text as UTF-16LE bytes, with a byte-order mark in front when bom is true.
    static QByteArray Utf16Le(const QString& text, bool bom = true)
    {
        // FF FE is the UTF-16LE byte-order mark.
        QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
        for (QChar unit : text) {
            // Low byte first, then high byte, for each code unit; a surrogate pair goes out as its
            // two units in order.
            bytes.append(char(unit.unicode() & 0xFF));
            bytes.append(char(unit.unicode() >> 8));
        }
        return bytes;
    }

    // One per test, so every file a test writes lands in a fresh folder that is removed along with
    // the fixture.
    QTemporaryDir m_dir;
};

// A document with a nested element, attribute texts, numbers, booleans and an empty leaf.
void BuildRule(CXmlSettingsDocument& document)
{
    // The root is given a value, but RULE_TEXT shows it is not written: the root prints only its
    // children.
    const int root = document.AddRootNode("profile", "a root value is not written");
    const int general = document.AddChildNode(root, "general");
    document.AddChildNodeInt(general, "depth", -12);
    // The largest 32-bit unsigned value, expected in full as 4294967295.
    document.AddChildNodeUInt(general, "size", 4294967295u);
    document.AddChildNodeBool(general, "hidden", false);
    // Attribute text is passed whole and printed after the name, separated by one blank.
    document.AddChildNode(root, "extension", "txt", "used=\"false\"");
    // A leaf with no value prints as an open and close tag pair, not as a self-closing tag.
    document.AddChildNode(root, "empty");
}

// The expected ToText output of BuildRule: CRLF line ends, one tab per level, and elements with
// children open and close on lines of their own.
const char RULE_TEXT[] =
    "<profile>\r\n"
    "\t<general>\r\n"
    "\t\t<depth>-12</depth>\r\n"
    "\t\t<size>4294967295</size>\r\n"
    "\t\t<hidden>false</hidden>\r\n"
    "\t</general>\r\n"
    "\t<extension used=\"false\">txt</extension>\r\n"
    "\t<empty></empty>\r\n"
    "</profile>\r\n";

}  // namespace

TEST_F(XmlSettingsDocumentTest, SavesTheExactBytes)
{
    CXmlSettingsDocument document;
    const int root = document.AddRootNode("setup");
    document.AddChildNodeBool(root, "close", true);
    ASSERT_TRUE(document.Save(PathOf("setup.xml")));

    const QByteArray bytes = ReadBytes(PathOf("setup.xml"));
    // 84 bytes: the two-byte mark plus 41 UTF-16 units of two bytes each (9, 22 and 10 units for
    // the three lines).
    EXPECT_EQ(bytes.size(), 84);
    EXPECT_EQ(bytes, Utf16Le("<setup>\r\n\t<close>true</close>\r\n</setup>\r\n"));
}

TEST_F(XmlSettingsDocumentTest, WritesOnlyTheFirstRootWithIndentedChildren)
{
    CXmlSettingsDocument document;
    BuildRule(document);
    // A second root is accepted, but ToText and Save keep only the first.
    document.AddRootNode("second");
    EXPECT_EQ(document.ToText(), QString::fromUtf8(RULE_TEXT));

    ASSERT_TRUE(document.Save(PathOf("rule.xml")));
    EXPECT_EQ(ReadBytes(PathOf("rule.xml")), Utf16Le(QString::fromUtf8(RULE_TEXT)));
}

TEST_F(XmlSettingsDocumentTest, EscapesValuesButNotAttributeTexts)
{
    CXmlSettingsDocument document;
    // The value has &, < and > escaped while quotes stay as they are, and an existing &amp; is
    // escaped again; the attribute text is written verbatim.
    document.AddChildNode(document.AddRootNode("r"), "v", "a & b < c > d \"q\" 'x' &amp;", "k=\"1 & 2\"");
    EXPECT_EQ(document.ToText(),
              "<r>\r\n\t<v k=\"1 & 2\">a &amp; b &lt; c &gt; d \"q\" 'x' &amp;amp;</v>\r\n</r>\r\n");
}

TEST_F(XmlSettingsDocumentTest, ValuesRoundTripWhole)
{
    // Each value covers a case a writer or loader could alter: references, blanks at the edges,
    // tab and line feed, a lone CR, a long value, text beyond the BMP, an empty value and one full
    // of markup characters.
    const QString values[] = {
        "a & b < c > d \"q\" 'x' &amp; &#65;",
        "  leading and trailing blanks  ",
        "tab\tand\nline feed",
        "multi-line comment\r\nsecond line\rthird",
        QString(2000, u'v') + "end",
        QStringLiteral("\u00e9\u20ac \U0001F600"),
        "",
        "Provider=PostgreSQL;Host=db;Password=p&ss<w>rd",
    };
    CXmlSettingsDocument document;
    const int root = document.AddRootNode("options", QString(), "v=\"2\"");
    for (const QString& value : values)
        document.AddChildNode(root, "value", value, "used=\"true\"");
    // Index 5 holds the fifth value: the root is 0 and the eight values follow at 1 to 8.
    EXPECT_EQ(*document.GetNodeValue(5), values[4]);
    ASSERT_TRUE(document.Save(PathOf("values.xml")));

    CXmlSettingsDocument loaded;
    ASSERT_TRUE(loaded.Load(PathOf("values.xml")));
    // With true the count covers all descendants, so the root itself is not counted.
    ASSERT_EQ(loaded.GetChildNodeCount(0, true), int(std::size(values)));
    for (int i = 0; i < int(std::size(values)); ++i) {
        EXPECT_EQ(*loaded.GetNodeValue(i + 1), values[i]) << i;
        EXPECT_TRUE(loaded.AttributeContains(i + 1, "used=\"true\""));
    }
    // The loaded document prints the same text, so a load loses nothing that ToText writes.
    EXPECT_EQ(loaded.ToText(), document.ToText());
}

TEST_F(XmlSettingsDocumentTest, StructureRoundTrips)
{
    CXmlSettingsDocument document;
    BuildRule(document);
    ASSERT_TRUE(document.Save(PathOf("rule.xml")));

    CXmlSettingsDocument loaded;
    ASSERT_TRUE(loaded.Load(PathOf("rule.xml")));
    EXPECT_EQ(loaded.ToText(), QString::fromUtf8(RULE_TEXT));
    // Without descendants the root has general, extension and empty; with them, the three children
    // of general are added, giving 6.
    EXPECT_EQ(loaded.GetChildNodeCount(0, false), 3);
    EXPECT_EQ(loaded.GetChildNodeCount(0, true), 6);
    // The root value given in BuildRule was not saved, so it loads empty.
    EXPECT_EQ(*loaded.GetNodeValue(0), "");
    // Index 3 is size: profile 0, general 1, depth 2, size 3.
    EXPECT_EQ(*loaded.GetNodeValue(3), "4294967295");
    // Index 5 is extension, which follows hidden at 4.
    EXPECT_TRUE(loaded.AttributeContains(5, "used=\"false\""));

    // Loading again into the same document starts over.
    ASSERT_TRUE(loaded.Load(PathOf("rule.xml")));
    // The nodes from the first load do not remain: the text is the same, not doubled.
    EXPECT_EQ(loaded.ToText(), QString::fromUtf8(RULE_TEXT));
}

TEST_F(XmlSettingsDocumentTest, LoadsFilesWithRawAmpersands)
{
    // Written by hand with bare & characters. In the value, the bare one is kept literally and
    // &amp; is decoded; in the attribute text, it is stored as &amp; so the text stays well formed
    // when saved.
    WriteBytes(PathOf("old.xml"), Utf16Le("<types>\r\n\t<comment used=\"a&b\">M&S &amp; more</comment>\r\n</types>\r\n"));
    CXmlSettingsDocument document;
    ASSERT_TRUE(document.Load(PathOf("old.xml")));
    EXPECT_EQ(*document.GetNodeValue(1), "M&S & more");
    EXPECT_TRUE(document.AttributeContains(1, "used=\"a&amp;b\""));
}

TEST_F(XmlSettingsDocumentTest, AddChildGoesAfterTheLastDescendant)
{
    CXmlSettingsDocument document;
    const int root = document.AddRootNode("root");
    const int a = document.AddChildNode(root, "a");
    document.AddChildNode(a, "a1");
    document.AddChildNode(a, "a2");
    const int b = document.AddChildNode(root, "b");
    // b is index 4: root 0, a 1, a1 2, a2 3.
    EXPECT_EQ(b, 4);

    // a gets a third child: it lands after a2 and b moves up by one.
    EXPECT_EQ(document.AddChildNode(a, "a3"), 4);
    // b has moved up to 5.
    EXPECT_TRUE(document.IsNodeName(5, "b"));
    EXPECT_EQ(document.GetFirstChildNode(a), 2);
    EXPECT_EQ(document.GetNextSiblingNode(2), 3);
    EXPECT_EQ(document.GetNextSiblingNode(3), 4);
    // The next sibling of a skips a's whole subtree.
    EXPECT_EQ(document.GetNextSiblingNode(a), 5);
    EXPECT_EQ(document.GetChildNodeCount(root, false), 2);
    // Five descendants: a, a1, a2, a3 and b.
    EXPECT_EQ(document.GetChildNodeCount(root, true), 5);
    EXPECT_EQ(document.GetChildNodeCount(a, false), 3);
}

// Children added behind a child put in the middle still land after the last descendant of their parent.
TEST_F(XmlSettingsDocumentTest, AddChildAfterAnInsertInTheMiddle)
{
    CXmlSettingsDocument document;
    const int root = document.AddRootNode("root");
    const int a = document.AddChildNode(root, "a");
    const int b = document.AddChildNode(root, "b");
    document.AddChildNode(b, "b1");
    document.AddChildNode(a, "a1");  // in the middle: b and b1 move up
    // Index 4 is b1 at this point: root 0, a 1, a1 2, b 3, b1 4.
    document.AddChildNode(4, "b1x");  // b1's child, at the end again
    document.AddChildNode(root, "c");
    EXPECT_EQ(document.ToText(), "<root>\r\n\t<a>\r\n\t\t<a1></a1>\r\n\t</a>\r\n\t<b>\r\n\t\t<b1>\r\n"
                                 "\t\t\t<b1x></b1x>\r\n\t\t</b1>\r\n\t</b>\r\n\t<c></c>\r\n</root>\r\n");
}

// Values and attribute texts can be changed in place; the nodes stay where they are.
TEST_F(XmlSettingsDocumentTest, SetValueAndAttributes)
{
    CXmlSettingsDocument document;
    const int root = document.AddRootNode("root", QString(), "version=\"1\"");
    const int key = document.AddChildNode(root, "key", "false");
    document.SetNodeValue(key, "true");
    document.SetAttributes(root, "version=\"2\"");
    // There is no node 7; the call changes nothing in the text.
    document.SetNodeValue(7, "ignored");
    EXPECT_EQ(document.ToText(), "<root version=\"2\">\r\n\t<key>true</key>\r\n</root>\r\n");
}

TEST_F(XmlSettingsDocumentTest, NextSiblingStopsAtTheParentsEnd)
{
    CXmlSettingsDocument document;
    const int root = document.AddRootNode("root");
    const int first = document.AddChildNode(root, "first");
    const int last = document.AddChildNode(first, "x");
    const int second = document.AddChildNode(root, "second");
    document.AddChildNode(second, "y");
    // x is the last child of first, so it has no sibling even though second follows it in document
    // order.
    EXPECT_EQ(document.GetNextSiblingNode(last), -1);
    // second is the root's last child; its child y is not a sibling.
    EXPECT_EQ(document.GetNextSiblingNode(second), -1);
    EXPECT_EQ(document.GetFirstChildNode(last), -1);
}

TEST_F(XmlSettingsDocumentTest, InvalidIndexesGiveNothing)
{
    CXmlSettingsDocument document;
    EXPECT_EQ(document.GetRootNode(), -1);
    document.AddRootNode("root", "v", "a=\"1\"");
    EXPECT_EQ(document.GetRootNode(), 0);
    // -1, one past the last node and an index far beyond it each give every call's empty answer.
    for (int index : {-1, 1, 1000}) {
        EXPECT_FALSE(document.IsValidNode(index));
        EXPECT_EQ(document.GetFirstChildNode(index), -1);
        EXPECT_EQ(document.GetNextSiblingNode(index), -1);
        EXPECT_EQ(document.GetChildNodeCount(index, true), 0);
        EXPECT_FALSE(document.IsNodeName(index, "root"));
        EXPECT_EQ(document.GetNodeValue(index), nullptr);
        // Not even an empty text is found in an invalid node.
        EXPECT_FALSE(document.AttributeContains(index, ""));
        EXPECT_EQ(document.AddChildNode(index, "x"), -1);
        EXPECT_EQ(document.AddChildNodeBool(index, "x", true), -1);
    }
    // A root on its own has no descendants.
    EXPECT_EQ(document.GetChildNodeCount(0, true), 0);
}

TEST_F(XmlSettingsDocumentTest, NamesIgnoreCaseAttributesDoNot)
{
    CXmlSettingsDocument document;
    document.AddRootNode(QStringLiteral("Extension\u00c9"), "txt", "used=\"false\"");
    // Names match without regard to case, also outside ASCII, but a prefix alone does not match.
    EXPECT_TRUE(document.IsNodeName(0, QStringLiteral("eXTENSION\u00e9")));
    EXPECT_FALSE(document.IsNodeName(0, "extensio"));
    EXPECT_TRUE(document.AttributeContains(0, "used=\"false\""));
    // Attribute text is matched with regard to case.
    EXPECT_FALSE(document.AttributeContains(0, "USED=\"false\""));
}

// An attribute's value by its name, as a file states it: either quote, references decoded, with regard to case.
TEST_F(XmlSettingsDocumentTest, AttributeValuesByName)
{
    // A name must match whole and with case, either quote closes a value, and references are
    // decoded; an unclosed value and empty text give an empty string.
    const struct {
        const char* attributes;
        const char* value;
    } cases[] = {
        {"version=\"2\"", "2"},
        {"used=\"true\"  version='12'", "12"},
        {"VERSION=\"2\"", ""},
        {"subversion=\"2\"", ""},
        {"version=\"a&amp;b\"", "a&b"},
        {"version=\"2", ""},
        {"", ""},
    };
    for (const auto& test : cases) {
        CXmlSettingsDocument document;
        document.AddRootNode("profiles", QString(), QString::fromLatin1(test.attributes));
        EXPECT_EQ(document.GetAttribute(0, "version"), QString::fromLatin1(test.value)) << test.attributes;
    }
    // A document with no nodes gives a null string.
    EXPECT_EQ(CXmlSettingsDocument().GetAttribute(0, "version"), QString());
}

TEST_F(XmlSettingsDocumentTest, NamesAreCutValuesAndAttributeTextsAreNot)
{
    CXmlSettingsDocument document;
    // 98 units and a surrogate pair: the pair would be split at 99, so it goes whole.
    const QString name = QString(98, u'n') + QStringLiteral("\U0001F600");
    const QString attributes = "a=\"" + QString(300, u'x') + "\"";
    document.AddRootNode(name, QString(5000, u'v'), attributes);
    // The name is cut to 98 units, dropping the pair; the value and attribute text stay whole.
    EXPECT_TRUE(document.IsNodeName(0, QString(98, u'n')));
    EXPECT_TRUE(document.AttributeContains(0, attributes));
    EXPECT_EQ(document.GetNodeValue(0)->size(), 5000);
}

// A long attribute text read from a file stays well formed, so the document saves to a file that loads again.
TEST_F(XmlSettingsDocumentTest, LongAttributeTextsSurviveALoadAndSave)
{
    const QString attributes = "used=\"true\" path=\"" + QString(250, u'p') + "\"";
    // Written by hand so that the attribute text comes from the file, not from AddChildNode.
    WriteBytes(PathOf("long.xml"), Utf16Le("<rules>\r\n\t<rule " + attributes + ">1</rule>\r\n\t<last>2</last>\r\n"
                                           "</rules>\r\n"));
    CXmlSettingsDocument document;
    ASSERT_TRUE(document.Load(PathOf("long.xml")));
    ASSERT_TRUE(document.Save(PathOf("again.xml")));
    CXmlSettingsDocument again;
    ASSERT_TRUE(again.Load(PathOf("again.xml")));
    // The 250-character attribute text comes back whole after a load, a save and a second load.
    EXPECT_TRUE(again.AttributeContains(1, attributes));
    EXPECT_EQ(*again.GetNodeValue(2), "2");
}

// Control characters other than tab, line feed and carriage return are written as character references;
// the loader reads them back, and a literal reference text stays a text.
TEST_F(XmlSettingsDocumentTest, ControlCharactersRoundTrip)
{
    // The first value mixes control characters that must become references with tab and line feed,
    // which stay literal; the second is text that looks like references.
    const QString values[] = {
        QStringLiteral("a\u0001b\u001fc\u000b\td\ne\u0008"),
        "&#1; and &#x1F; as typed",
    };
    CXmlSettingsDocument document;
    const int root = document.AddRootNode("options");
    for (const QString& value : values)
        document.AddChildNode(root, "value", value);
    // The decimal references are 1, 31, 11 and 8; tab and line feed are written as they are.
    EXPECT_TRUE(document.ToText().contains("<value>a&#1;b&#31;c&#11;\td\ne&#8;</value>"));
    ASSERT_TRUE(document.Save(PathOf("control.xml")));

    CXmlSettingsDocument loaded;
    ASSERT_TRUE(loaded.Load(PathOf("control.xml")));
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(*loaded.GetNodeValue(i + 1), values[i]) << i;
}

TEST_F(XmlSettingsDocumentTest, LoadSkipsOnlyAByteOrderMark)
{
    // Without a mark, the text is read from the first byte, so the first two bytes are dropped
    // only when they are the mark.
    WriteBytes(PathOf("nobom.xml"), Utf16Le("<a>1</a>", false));
    // A trailing byte that makes no full unit does not stop the load.
    WriteBytes(PathOf("odd.xml"), Utf16Le("<a>2</a>") + QByteArray("\x20", 1));
    CXmlSettingsDocument document;
    ASSERT_TRUE(document.Load(PathOf("nobom.xml")));
    EXPECT_EQ(*document.GetNodeValue(0), "1");
    ASSERT_TRUE(document.Load(PathOf("odd.xml")));
    EXPECT_EQ(*document.GetNodeValue(0), "2");
}

TEST_F(XmlSettingsDocumentTest, LoadOfAMissingFileFailsWithoutCreatingIt)
{
    CXmlSettingsDocument document;
    document.AddRootNode("stale");
    EXPECT_FALSE(document.Load(PathOf("missing.xml")));
    // A failed Load empties the document: the stale root is gone.
    EXPECT_EQ(document.GetRootNode(), -1);
    // Load does not create the file it fails to find.
    EXPECT_FALSE(QFile::exists(PathOf("missing.xml")));
}

TEST_F(XmlSettingsDocumentTest, LoadOfAReadOnlyFileWorks)
{
    WriteBytes(PathOf("ro.xml"), Utf16Le("<a>1</a>"));
    // Only owner read permission is set, and Load still succeeds.
    ASSERT_TRUE(QFile::setPermissions(PathOf("ro.xml"), QFileDevice::ReadOwner));
    CXmlSettingsDocument document;
    EXPECT_TRUE(document.Load(PathOf("ro.xml")));
}

// Each failure says why, in words the user can act on; a cut-short file is called so.
TEST_F(XmlSettingsDocumentTest, DamagedFilesFailAndKeepWhatCameBefore)
{
    // nodes counts the nodes kept after the failure, the root included; reason is a part of the
    // text the error must contain.
    const struct {
        QByteArray bytes;
        int nodes;
        const char* reason;
    } cases[] = {
        {QByteArray(), 0, "it is empty"},
        {QByteArray("\xFF", 1), 0, "it is empty"},
        {QByteArray("\xFF\xFE", 2), 0, "cut short"},
        {Utf16Le("<a>\r\n\t<b>1</b>\r\n\t<c>"), 2, "the file is cut short"},
        {Utf16Le("<a><b>1</a>"), 1, "it is not well-formed XML (line 1, column"},
        {Utf16Le("<a>1</a><a>2</a>"), 1, "it is not well-formed XML"},
        {Utf16Le("<a>\r\n\t<b>1 < 2</b>\r\n</a>\r\n"), 1, "it is not well-formed XML (line 2,"},
        {QByteArray("<a>1</a>"), 0, "it is not well-formed XML"},  // 8-bit text read as UTF-16
    };
    for (const auto& c : cases) {
        WriteBytes(PathOf("bad.xml"), c.bytes);
        CXmlSettingsDocument document;
        QString reason;
        EXPECT_FALSE(document.Load(PathOf("bad.xml"), &reason)) << c.bytes.toHex().toStdString();
        // GetChildNodeCount(0, true) counts only descendants, so one is added when a root exists.
        EXPECT_EQ(document.GetChildNodeCount(0, true) + (document.GetRootNode() == 0 ? 1 : 0), c.nodes)
            << c.bytes.toHex().toStdString();
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
        EXPECT_EQ(ReadBytes(PathOf("bad.xml")), c.bytes);  // a failed read changes nothing
    }
}

// A file past the reader's limit is not read into memory: the reason gives its size and the limit. A missing
// file is no fault and gives no reason.
TEST_F(XmlSettingsDocumentTest, OversizedAndMissingFilesFail)
{
    QFile large(PathOf("large.xml"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // 33 MB is past the 32 MB limit the reason names.
    ASSERT_TRUE(large.resize(33 * 1024 * 1024));  // sparse: no time spent writing it
    large.close();
    CXmlSettingsDocument document;
    QString reason;
    EXPECT_FALSE(document.Load(PathOf("large.xml"), &reason));
    EXPECT_EQ(reason, "it is 33.0 MB, more than the 32 MB a settings file is read up to");

    reason = "untouched";
    EXPECT_FALSE(document.Load(PathOf("missing.xml"), &reason));
    // For a missing file, the reason argument is left as it was.
    EXPECT_EQ(reason, "untouched");
}

TEST_F(XmlSettingsDocumentTest, SaveOfAnEmptyDocumentLeavesTheFileAlone)
{
    WriteBytes(PathOf("keep.xml"), "old");
    CXmlSettingsDocument document;
    // With no root there is nothing to save: Save fails and the old bytes stay.
    EXPECT_FALSE(document.Save(PathOf("keep.xml")));
    EXPECT_EQ(ReadBytes(PathOf("keep.xml")), "old");
    EXPECT_EQ(document.ToText(), "");
}

TEST_F(XmlSettingsDocumentTest, SaveIntoAMissingFolderFails)
{
    CXmlSettingsDocument document;
    document.AddRootNode("a");
    EXPECT_FALSE(document.Save(PathOf("no/such/folder/a.xml")));
}

TEST_F(XmlSettingsDocumentTest, SaveSetsGivenPermissionsAndKeepsOthers)
{
    CXmlSettingsDocument document;
    document.AddRootNode("options");
    // Owner read and write, given explicitly, become mode 0600.
    ASSERT_TRUE(document.Save(PathOf("config.xml"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(ModeOf(PathOf("config.xml")), 0600u);

    // Replacing without permissions keeps the file's mode.
    ASSERT_TRUE(document.Save(PathOf("config.xml")));
    // The mode is still 0600 after a save without permissions.
    EXPECT_EQ(ModeOf(PathOf("config.xml")), 0600u);
}

// A file nobody may write is not replaced, not even by the super-user, and a text larger than Load reads is not
// written: the old file stays, and the reason is given. A file its group may write (a shared folder) is saved.
TEST_F(XmlSettingsDocumentTest, SaveLeavesReadOnlyFilesAndOversizedTextsAlone)
{
    WriteBytes(PathOf("kept.xml"), "old");
    CXmlSettingsDocument small;
    small.AddRootNode("a");
    // Nobody has write permission, not even the owner; only owner and group may read.
    ASSERT_TRUE(QFile::setPermissions(PathOf("kept.xml"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QString error;
    EXPECT_FALSE(small.Save(PathOf("kept.xml"), std::nullopt, &error));
    EXPECT_EQ(error, "the file is read-only");
    EXPECT_EQ(ReadBytes(PathOf("kept.xml")), "old");

    ASSERT_TRUE(QFile::setPermissions(PathOf("kept.xml"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    CXmlSettingsDocument large;
    // 16 Mi UTF-16 units are 32 MiB of bytes even before the mark and tags, so the text is past
    // what Load reads.
    large.AddRootNode("big", QString(16 * 1024 * 1024, u'x'));
    EXPECT_FALSE(large.Save(PathOf("kept.xml"), std::nullopt, &error));
    EXPECT_TRUE(error.contains("32 MB")) << error.toStdString();
    EXPECT_EQ(ReadBytes(PathOf("kept.xml")), "old");
    // The file is writable again, and after the oversized refusal a small document replaces it.
    EXPECT_TRUE(small.Save(PathOf("kept.xml")));

    // The group may write but the owner may not, and the save still goes through.
    ASSERT_TRUE(QFile::setPermissions(PathOf("kept.xml"), QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                                              | QFileDevice::WriteGroup));
    EXPECT_TRUE(small.Save(PathOf("kept.xml"), std::nullopt, &error)) << error.toStdString();
}

// What Load cannot read is what the user had: Save copies it beside itself, byte for byte, before writing, and
// never writes over a copy kept before. A file that reads well is replaced without a copy.
TEST_F(XmlSettingsDocumentTest, SaveKeepsAFileItCannotReadBesideItFirst)
{
    const QString path = PathOf("qzRules.xml");
    QByteArray oversized = Utf16Le("<profiles>");
    oversized.append(QByteArray(33 * 1024 * 1024, 'x'));
    // The first original is cut short; the second is a mark, a start tag and 33 MiB of filler, too
    // large to load. Save must keep both.
    const QByteArray originals[] = {Utf16Le("<profiles>\r\n\t<profile>\r\n\t\t<name>Mi"), oversized};
    CXmlSettingsDocument document;
    document.AddRootNode("profiles");
    QStringList kept;
    for (const QByteArray& original : originals) {
        WriteBytes(path, original);
        QString error;
        QString keptAs;
        // keptAs receives the path of the copy; error is printed only if Save fails.
        ASSERT_TRUE(document.Save(path, std::nullopt, &error, &keptAs)) << error.toStdString();
        kept.append(keptAs);
        // After each save the file loads again.
        EXPECT_TRUE(CXmlSettingsDocument().Load(path));
    }
    // A copy is named after the file, followed by .unreadable- and an ISO date.
    const QString stem = path + ".unreadable-";
    ASSERT_TRUE(kept[0].startsWith(stem)) << kept[0].toStdString();
    EXPECT_TRUE(QDate::fromString(kept[0].mid(stem.size()), Qt::ISODate).isValid()) << kept[0].toStdString();
    // A second copy on the same day gets -2 rather than replacing the first.
    EXPECT_EQ(kept[1], kept[0] + "-2");
    EXPECT_EQ(ReadBytes(kept[0]), originals[0]);
    EXPECT_EQ(ReadBytes(kept[1]), originals[1]);

    QString keptAs;
    EXPECT_TRUE(document.Save(path, std::nullopt, nullptr, &keptAs));
    // The file now loads, so no copy is made and keptAs is empty.
    EXPECT_EQ(keptAs, "");
    // Three files: the settings file and its two copies.
    EXPECT_EQ(QDir(m_dir.path()).entryList({"qzRules.xml*"}, QDir::Files).size(), 3);
}
