// Plug-ins and icons as the scanner's registry takes them in.
#include "ScannerSandbox.h"

#include "qzshared/QzStatus.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kPlain = QStringLiteral("Plain Text Input Parser");
// The name the txt200 variant gives its single parser.
const QString kPriority = QStringLiteral("Priority text parser");

// Copies the built variant into the sandbox's plug-in folder as <variant>.so. A failed ASSERT here
// returns only from this helper, not from the test.
void addPlugIn(ScannerSandbox& sandbox, const char* variant)
{
    const QString built = QStringLiteral(QZ_TEST_PLUGIN_DIR "/qztest_%1.so").arg(QLatin1String(variant));
    ASSERT_TRUE(QFile::copy(built, sandbox.PlugInFolder() + QLatin1String(variant) + QStringLiteral(".so")));
}

// Every extension entry's two icon fields, in parser and entry order.
std::vector<std::pair<int32_t, int32_t>> iconFields(const QZ_SHARED_PARSER& state)
{
    std::vector<std::pair<int32_t, int32_t>> fields;
    for (const QzParserInfoPtr& parser : state.parsers)
        for (int32_t i = 0; i < parser->extensionCount; ++i)
            fields.emplace_back(parser->extensions[i].icon, parser->extensions[i].iconGroup);
    return fields;
}

}  // namespace

TEST(ScannerPlugIns, PlugInPriorityCountsOnAFreshInstallationOnly)
{
    ScannerSandbox sandbox(false);
    addPlugIn(sandbox, "txt200");
    ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
    // The built-in record and the txt200 library.
    ASSERT_EQ(sandbox.State().plugIns.size(), 2u);
    // On a fresh installation the parser declared at priority 200 comes first for "txt".
    EXPECT_EQ(sandbox.ListNames(QStringLiteral("txt"), QZ_LIST_TEXT), QStringList({kPriority, kPlain}));

    // The data file lists "txt" with one used text parser. After a reload the plain parser leads,
    // so the priority of 200 no longer decides the order.
    ASSERT_TRUE(sandbox.WriteDataFile(
        QStringLiteral("qzExtensions.xml"),
        QStringLiteral("<types><type><extension used=\"true\">txt</extension><text>"
                       "<parser used=\"true\">CFEB9A2B-0DE4-4374-A7E0-ABFB50A98E50</parser></text></type></types>")));
    ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
    EXPECT_EQ(sandbox.ListNames(QStringLiteral("txt"), QZ_LIST_TEXT), QStringList({kPlain, kPriority}));
}

TEST(ScannerPlugIns, EveryEntryGetsASmallIconAndAReloadGivesTheSameFields)
{
    ScannerSandbox sandbox(false);
    addPlugIn(sandbox, "good");
    ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
    const std::vector<std::pair<int32_t, int32_t>> first = iconFields(sandbox.State());
    ASSERT_EQ(first.size(), 84u);  // 82 built-in entries and the plug-in's two
    // Two images come before the one small icon per entry: 2 + 84 = 86.
    EXPECT_EQ(sandbox.State().smallIcons.Count(), 2 + 84);
    EXPECT_EQ(sandbox.State().smallIcons.overlay1, 1);
    for (const QImage& image : sandbox.State().smallIcons.images)
        EXPECT_EQ(image.size(), QSize(16, 16));
    // The plug-in's entries name groups of the scanner's own.
    EXPECT_EQ(first[82], std::make_pair(int32_t(84), int32_t(23017)));
    EXPECT_EQ(first[83], std::make_pair(int32_t(85), int32_t(32532)));

    // A second load must not append icons again, so both the fields and the image count stay the
    // same.
    ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
    EXPECT_EQ(iconFields(sandbox.State()), first);
    EXPECT_EQ(sandbox.State().smallIcons.Count(), 2 + 84);
}

TEST(ScannerPlugIns, EveryExtensionOfAFreshRegistryHasIconsAtThreeSizes)
{
    ScannerSandbox sandbox(false);
    addPlugIn(sandbox, "good");
    ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
    CKelParser& scanner = sandbox.Scanner();
    for (QZE_IconType type : {QZ_ICON_TYPE_16_COLOURS, QZ_ICON_TYPE_256_COLOURS}) {
        // Each icon type starts from cleared offsets before every extension is asked for its
        // icons.
        scanner.ClearEnumerationIconOffsets(type);
        for (const QzExtensionPtr& record : sandbox.State().extensions) {
            SCOPED_TRACE(qPrintable(record->extension));
            int at16 = 1, at32 = 2, at48 = 3;
            QImage icon16, icon32, icon48;
            // A result of 0 with images of all three sizes is expected for every extension,
            // including the plug-in's.
            ASSERT_EQ(scanner.GetIconForExtension(record->extension, &at16, &icon16, &at32, &icon32, &at48, &icon48),
                      0);
            EXPECT_EQ(icon16.size(), QSize(16, 16));
            EXPECT_EQ(icon32.size(), QSize(32, 32));
            EXPECT_EQ(icon48.size(), QSize(48, 48));
        }
    }
}
