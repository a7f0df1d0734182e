// The parser registry: built-in parsers, lists built from priorities or from "qzExtensions.xml", icons, IsIn.
#include "ScannerSandbox.h"

#include "core/BuiltInParserTable.h"
#include "qzcatalog/RecordText.h"

#include "qzshared/QzStatus.h"

#include <gtest/gtest.h>

namespace {

// Display names of the built-in parsers, as their table gives them.
const QString kZip = QStringLiteral("ZIP Archive Input Parser");
const QString kRar = QStringLiteral("RAR Archive Input Parser");
const QString kIcon = QStringLiteral("Icon Input Parser");
const QString kPlain = QStringLiteral("Plain Text Input Parser");
const QString kRtf = QStringLiteral("RichText Input Parser");
const QString kExcel = QStringLiteral("Microsoft Excel Input Parser");
const QString kWord = QStringLiteral("Microsoft Word Text Parser");

// GUIDs that settings files use to name the Plain Text and RAR parsers.
const QString kPlainGuid = QStringLiteral("CFEB9A2B-0DE4-4374-A7E0-ABFB50A98E50");
const QString kRarGuid = QStringLiteral("EA506A86-A4A5-444A-A864-4A7E4221C29D");

// Wraps record text in the <types> root element.
QString Types(const QString& body)
{
    return QStringLiteral("<types>") + body + QStringLiteral("</types>");
}

// A sandbox whose registry was built from the given "qzExtensions.xml".
struct FileSandbox : ScannerSandbox {
    // Writes the settings file before the reload, so the registry is built from it.
    explicit FileSandbox(const QString& text) : ScannerSandbox(false)
    {
        EXPECT_TRUE(WriteDataFile(QStringLiteral("qzExtensions.xml"), text));
        EXPECT_EQ(Reload(), QZ_S_OK);
    }
};

}  // namespace

TEST(ParserRegistry, FreshRegistryHasTheBuiltInParsersInTableOrder)
{
    ScannerSandbox sandbox;
    const QZ_SHARED_PARSER& state = sandbox.State();
    // The built-in parsers share one plug-in record, number 2. It has a notice but no folder and
    // no module.
    ASSERT_EQ(state.plugIns.size(), 1u);
    EXPECT_EQ(state.plugIns[0]->number, 2u);
    EXPECT_NE(state.plugIns[0]->notice, nullptr);
    EXPECT_EQ(state.plugIns[0]->folder[0], 0);
    EXPECT_EQ(state.plugIns[0]->module, nullptr);

    const QStringList names = {kZip, kRar, QStringLiteral("CAB Archive Input Parser"), kIcon, kPlain,
                               QStringLiteral("Image Input Parser"), QStringLiteral("HTML Input Parser"), kRtf,
                               QStringLiteral("Adobe Acrobat Input Parser"), kExcel, kWord,
                               QStringLiteral("MP3 Input Parser"), QStringLiteral("Flash Input Parser")};
    // Extension entries per parser, in the same order as names. They sum to 82.
    const std::vector<int> counts = {2, 2, 1, 3, 9, 54, 2, 2, 1, 2, 2, 1, 1};
    ASSERT_EQ(state.parsers.size(), 13u);
    int entries = 0;
    for (size_t i = 0; i < state.parsers.size(); ++i) {
        const QZ_PARSER_INFO& parser = *state.parsers[i];
        EXPECT_EQ(QString::fromUtf16(parser.name), names[qsizetype(i)]);
        EXPECT_EQ(parser.extensionCount, counts[i]) << i;
        EXPECT_EQ(parser.kind, QZ_PARSER_BUILTIN);
        // parserNumber is the position in the table, and plugInIndex names the shared built-in
        // record.
        EXPECT_EQ(parser.parserNumber, i);
        EXPECT_EQ(parser.plugInIndex, 0u);
        EXPECT_EQ(parser.majorVersion, 2);
        EXPECT_EQ(parser.minorVersion, 0);
        entries += parser.extensionCount;
    }
    EXPECT_EQ(entries, 82);
    // GUIDs and texts as the parsers have always named themselves, irregular ones included.
    EXPECT_EQ(QString::fromUtf16(state.parsers[3]->guid), QStringLiteral("A6ED5E-4B64-A886-948C0D86613E"));
    EXPECT_EQ(QString::fromUtf16(state.parsers[5]->guid),
              QStringLiteral("790ED64E-7FBA47-02B3-49BD-86BA-C88A4D2765FE"));
    EXPECT_EQ(QString::fromUtf16(state.parsers[9]->guid), QStringLiteral("C60DAC2D-555C-4c2c-84E0-9CC80267E06B"));
    // The third entry of the plain text parser; its description is checked exactly as stored.
    const QZ_PARSER_EXTENSION& plainCpp = state.parsers[4]->extensions[2];
    EXPECT_EQ(FixedText(plainCpp.extension), QStringLiteral("cpp"));
    EXPECT_EQ(FixedText(plainCpp.description), QStringLiteral("Plaint text file"));
    EXPECT_EQ(plainCpp.iconGroup, 23017);
    // Index 53 is the last of the image parser's 54 entries.
    const QZ_PARSER_EXTENSION& lastImage = state.parsers[5]->extensions[53];
    EXPECT_EQ(FixedText(lastImage.extension), QStringLiteral("xpm"));
    EXPECT_EQ(FixedText(lastImage.description), QStringLiteral("X11 Pixmap Format"));
}

TEST(ParserRegistry, FreshInstallationOrdersListsByPriority)
{
    ScannerSandbox sandbox;
    struct Case {
        const char* extension;
        QZE_CategoryList list;
        QStringList names;
    };
    // Each list follows parser priority, not table order. doc puts Word before RichText before
    // Plain Text, the reverse of the table. exe has archive and image parsers but no text one.
    const Case cases[] = {
        {"doc", QZ_LIST_TEXT, {kWord, kRtf, kPlain}},
        {"xls", QZ_LIST_TEXT, {kExcel, kWord}},
        {"exe", QZ_LIST_ARCHIVE, {kZip, kRar}},
        {"exe", QZ_LIST_IMAGE, {kIcon}},
        {"exe", QZ_LIST_TEXT, {}},
        {"mp3", QZ_LIST_ALIAS, {QStringLiteral("MP3 Input Parser")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sandbox.ListNames(QLatin1String(c.extension), c.list), c.names) << c.extension << " " << c.list;

    // One record per extension, in the order the parsers declare them; comment and icon from the first.
    const auto& extensions = sandbox.State().extensions;
    // The 82 entries collapse to 77 records. exe is declared three times, doc three times and xls
    // twice, which accounts for all five repeats.
    ASSERT_EQ(extensions.size(), 77u);
    QStringList firstSeven;
    for (size_t i = 0; i < 7; ++i)
        firstSeven.append(extensions[i]->extension);
    // Repeats keep the place of their first declaration, so exe follows zip.
    EXPECT_EQ(firstSeven, QStringList({"zip", "exe", "rar", "cab", "ico", "cur", "txt"}));
    EXPECT_EQ(sandbox.Extension(QStringLiteral("exe"))->comment, QStringLiteral("Self-extracting ZIP file"));
    // exe takes the ZIP parser's comment and icon. doc takes Plain Text's icon because Plain Text
    // declares doc before RichText and Word in table order, even though Word leads its text list.
    EXPECT_EQ(sandbox.Extension(QStringLiteral("exe"))->iconParser, sandbox.ParserIndex(kZip));
    EXPECT_EQ(sandbox.Extension(QStringLiteral("doc"))->iconParser, sandbox.ParserIndex(kPlain));
    for (const QzExtensionPtr& record : extensions) {
        EXPECT_FALSE(record->notUsed);
        // On a fresh install no record is unused, and each has an icon parser index of 0 or more.
        EXPECT_GE(record->iconParser, 0) << record->extension.toStdString();
    }
}

TEST(ParserRegistry, FactoryRuleListsComeFromTheExtensionTable)
{
    ScannerSandbox sandbox;
    const QZ_PROFILE& installation = *sandbox.State().rules[0];
    // Rule 0's filters are the extensions of each category joined with '|': 16 text, 4 archive and
    // 57 image names (56 separators). exe sits in both the archive and image filters, and no
    // extension is multimedia.
    EXPECT_EQ(installation.text_filter, QStringLiteral("txt|doc|cpp|c|h|hpp|rc|dsp|dsw|htm|html|rtf|pdf|xls|xlw|swf"));
    EXPECT_EQ(installation.archive_filter, QStringLiteral("zip|exe|rar|cab"));
    EXPECT_TRUE(installation.image_filter.startsWith(QStringLiteral("exe|ico|cur|bmp|bw|")));
    EXPECT_TRUE(installation.image_filter.endsWith(QStringLiteral("|xbm|xpm")));
    EXPECT_EQ(installation.image_filter.count(QLatin1Char('|')), 56);
    EXPECT_TRUE(installation.multimedia_filter.isEmpty());
}

TEST(ParserRegistry, SecondReloadStartsFromUnchangedBuiltInEntries)
{
    ScannerSandbox sandbox;
    // Registration writes image indexes into the entries.
    for (QZ_PARSER_EXTENSION& entry : sandbox.State().builtInExtensions) {
        // Changes each entry the way registration would, so the checks below can tell whether the
        // reload started again from the templates.
        entry.iconGroup = entry.icon;
        entry.icon = 7;
    }
    ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
    const QZ_SHARED_PARSER& state = sandbox.State();
    // The array is rebuilt at the full template size.
    ASSERT_EQ(state.builtInExtensions.size(), size_t(kBuiltInExtensionCount));
    // Registered again from the templates: each entry's group moved to its second field, and its small icon
    // follows the default and overlay images in entry order.
    for (size_t i = 0; i < state.builtInExtensions.size(); ++i) {
        EXPECT_EQ(state.builtInExtensions[i].iconGroup, kBuiltInExtensionTemplates[i].icon);
        EXPECT_EQ(state.builtInExtensions[i].icon, int32_t(i + 2));
    }
    // Parser 0's extensions point into the rebuilt array itself.
    EXPECT_EQ(state.parsers[0]->extensions, &state.builtInExtensions[0]);
}

TEST(ParserRegistry, SettingsFileNamingFewerParsersGetsTheRestAppended)
{
    // The file names only Plain Text for doc, gives RAR as the icon parser and sets its own
    // comment.
    FileSandbox sandbox(Types(QStringLiteral(
        "<type><extension used=\"true\">doc</extension><comment>Mine</comment><icon>%1</icon>"
        "<text><parser used=\"true\">%2</parser></text></type>")
                                  .arg(kRarGuid, kPlainGuid)));
    // Parsers the file left out follow in table order, not priority order.
    EXPECT_EQ(sandbox.ListNames(QStringLiteral("doc"), QZ_LIST_TEXT), QStringList({kPlain, kRtf, kWord}));
    const QZ_EXTENSION* doc = sandbox.Extension(QStringLiteral("doc"));
    EXPECT_EQ(doc->comment, QStringLiteral("Mine"));
    // The icon parser may be one that handles none of doc's lists.
    EXPECT_EQ(doc->iconParser, sandbox.ParserIndex(kRar));
    // Extensions the file does not name are added after its records, in use, in table order.
    EXPECT_EQ(sandbox.State().extensions[0]->extension, QStringLiteral("doc"));
    // xls and exe, which the file does not name, get the same lists as on a fresh install.
    EXPECT_EQ(sandbox.ListNames(QStringLiteral("xls"), QZ_LIST_TEXT), QStringList({kExcel, kWord}));
    EXPECT_EQ(sandbox.ListNames(QStringLiteral("exe"), QZ_LIST_ARCHIVE), QStringList({kZip, kRar}));
}

TEST(ParserRegistry, UsedAttributesAreCaseSensitiveSubstrings)
{
    // txt has no used attributes. doc says False for the extension and for the first of two
    // identical parsers. rtf says false with extra spaces and has an empty icon.
    FileSandbox sandbox(Types(QStringLiteral(
        "<type><extension>txt</extension>"
        "<text><parser>%1</parser></text></type>"
        "<type><extension used=\"False\">doc</extension>"
        "<text><parser used=\"False\">%1</parser><parser x=\"1\" used=\"true\">%1</parser></text></type>"
        "<type><extension  used=\"false\" >rtf</extension><icon></icon></type>")
                                  .arg(kPlainGuid)));
    // A parser with no used attribute, or with False, is off. Only "true" turns a parser on, even
    // when it comes after another attribute.
    EXPECT_EQ(sandbox.ListNames(QStringLiteral("txt"), QZ_LIST_TEXT), QStringList({kPlain + " (off)"}));
    // An extension with no used attribute, or with False, stays in use. Only rtf's lowercase false
    // marks one unused.
    EXPECT_FALSE(sandbox.Extension(QStringLiteral("txt"))->notUsed);
    EXPECT_FALSE(sandbox.Extension(QStringLiteral("doc"))->notUsed);
    // The same GUID listed twice gives two entries, off and on, before the omitted parsers are
    // added.
    EXPECT_EQ(sandbox.ListNames(QStringLiteral("doc"), QZ_LIST_TEXT),
              QStringList({kPlain + " (off)", kPlain, kRtf, kWord}));
    EXPECT_TRUE(sandbox.Extension(QStringLiteral("rtf"))->notUsed);
    EXPECT_EQ(sandbox.Extension(QStringLiteral("rtf"))->iconParser, QZ_ICON_SYSTEM_DEFAULT);
}

TEST(ParserRegistry, GuidsMatchExactly)
{
    FileSandbox sandbox(Types(QStringLiteral(
        "<type><extension>doc</extension><icon>%1</icon>"
        "<text><parser used=\"true\">%1</parser><parser used=\"true\">{%2}</parser></text></type>")
                                  .arg(kPlainGuid.toLower(), kPlainGuid)));
    // Neither names a parser: the lists are completed as for any parser the file does not name.
    EXPECT_EQ(sandbox.ListNames(QStringLiteral("doc"), QZ_LIST_TEXT), QStringList({kPlain, kRtf, kWord}));
    // The unmatched icon falls back to Plain Text, the parser a fresh install gives doc.
    EXPECT_EQ(sandbox.Extension(QStringLiteral("doc"))->iconParser, sandbox.ParserIndex(kPlain));
}

TEST(ParserRegistry, ExternalParsersOnlyInTheTextCategoryWithProgramAndCommand)
{
    const QString external = QStringLiteral(
        "<external used=\"%1\"><description>%2</description><path>/usr/bin/conv</path>"
        "<command>%3</command></external>");
    // Three external parsers are given for odt in the text category, one without a command and one
    // switched off, plus one in the image category.
    FileSandbox sandbox(Types(
        QStringLiteral("<type><extension>odt</extension><text>") +
        external.arg(QStringLiteral("true"), QStringLiteral("Converter"), QStringLiteral("-i %1 -o %2")) +
        external.arg(QStringLiteral("true"), QStringLiteral("No command"), QString()) +
        external.arg(QStringLiteral("false"), QStringLiteral("Spare"), QStringLiteral("%1 %2")) +
        QStringLiteral("</text><image>") +
        external.arg(QStringLiteral("true"), QStringLiteral("Picture"), QStringLiteral("%1 %2")) +
        QStringLiteral("</image></type>")));
    const QZ_SHARED_PARSER& state = sandbox.State();
    // Only two parsers join the 13 built-ins: Converter and Spare. The one without a command and
    // the image one are dropped.
    ASSERT_EQ(state.parsers.size(), 15u);
    const QZ_PARSER_INFO& converter = *state.parsers[13];
    EXPECT_EQ(converter.kind, QZ_PARSER_EXTERNAL);
    // External parsers have no GUID; the program path and command template are stored as given.
    EXPECT_EQ(converter.guid, nullptr);
    EXPECT_EQ(FixedText(converter.commandPath), QStringLiteral("/usr/bin/conv"));
    EXPECT_EQ(FixedText(converter.commandTemplate), QStringLiteral("-i %1 -o %2"));
    EXPECT_EQ(sandbox.ListNames(QStringLiteral("odt"), QZ_LIST_TEXT),
              QStringList({"Converter", "Spare (off)"}));
    EXPECT_TRUE(sandbox.ListNames(QStringLiteral("odt"), QZ_LIST_IMAGE).isEmpty());
    // An extension that only external parsers handle shows the system's icon.
    EXPECT_EQ(sandbox.Extension(QStringLiteral("odt"))->iconParser, QZ_ICON_SYSTEM_DEFAULT);
}

TEST(ParserRegistry, WhatTheFileHoldsDecidesHowListsAreCompleted)
{
    struct Case {
        const char* what;
        QString text;
        // docText and extensions record what each file yields for doc's text list and for the
        // record count.
        QStringList docText;  // priority order for a file that did not load, table order for one that did
        size_t extensions;
    };
    const QStringList priority = {kWord, kRtf, kPlain};
    const QStringList tableOrder = {kPlain, kRtf, kWord};
    // Files that parse complete doc's list in table order, even when they add nothing. A wrong
    // root or an empty extension adds no record, while abc and ABC add two, so names are compared
    // case-sensitively. Files that fail to parse give the fresh-install priority order.
    const Case cases[] = {
        {"wrong root", QStringLiteral("<profiles><type><extension>abc</extension></type></profiles>"), tableOrder,
         77},
        {"empty extension", Types(QStringLiteral("<type><extension></extension><comment>x</comment></type>")),
         tableOrder, 77},
        {"two records", Types(QStringLiteral("<type><extension>abc</extension></type>"
                                             "<type><extension>ABC</extension></type>")),
         tableOrder, 79},
        {"not well formed", QStringLiteral("<types><type><extension>abc</extension></type>"), priority, 77},
        {"not XML", QStringLiteral("\x01\x02 garbage"), priority, 77},
    };
    for (const Case& c : cases) {
        FileSandbox sandbox(c.text);
        EXPECT_EQ(sandbox.ListNames(QStringLiteral("doc"), QZ_LIST_TEXT), c.docText) << c.what;
        EXPECT_EQ(sandbox.State().extensions.size(), c.extensions) << c.what;
    }
}

TEST(ParserRegistry, IsInComparesWholeElementsWithoutCase)
{
    struct Case {
        const char* extension;
        const char* list;
        bool found;
    };
    // Matching ignores case and one leading dot, and needs a whole element. So .jp, jpeg against
    // jpg, and ..jpg all fail, and an empty list holds nothing.
    const Case cases[] = {
        {"JPG", "bmp|jpg|png", true}, {".jpg", "bmp|jpg|png", true}, {"bmp", "bmp|jpg|png", true},
        {"png", "bmp|jpg|png", true}, {".jp", "jpg", false},         {"jpg", "jpeg", false},
        {"..jpg", "jpg", false},      {"jpg", "", false},            {"jpeg", "jpg|JPEG", true},
        // "|" is legal inside Linux and ZIP names: an extension holding it matches no run of elements.
        {"a|b", "a|b", false},        {"c|h", "txt|c|h", false},     {"h|", "c|h|", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKelParser::IsIn(QLatin1String(c.extension), QLatin1String(c.list)), c.found)
            << c.extension << " in " << c.list;
}
