/*
 * Tests the extensions editor and its dialogs against the fixture's parser tables.
 * CExtensionsEditor is driven through its own methods, and the tests check the rows, button
 * availability, list edits, parser information, extension and external-parser edits, Reset All and
 * the written XML file. Then CExtensionsDlg, CExtensionDlg and CExternalParserDlg are driven
 * through their child widgets, checking the widgets and the input checks. The fixture helpers find
 * an extension's row, list row texts in row order and find a record by its text.
 */
#include "SettingsFixture.h"

#include "DialogParts.h"
#include "ExtensionDlg.h"
#include "ExtensionsDlg.h"
#include "ExtensionsEditor.h"
#include "TableCopies.h"

#include "qzxml/XmlSettingsDocument.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTreeWidget>

namespace {

class ExtensionsTest : public SettingsTest {
protected:
    // Selects the row of the extension in the editor.
    void Select(CExtensionsEditor& editor, const QString& extension, int tab = 0)
    {
        // The loop does not stop at a match, so the last row with the text stays selected; the
        // assertion then confirms that the extension was found.
        for (int row = 0; row < int(editor.rows().size()); ++row) {
            if (editor.recordOf(row).extension == extension)
                editor.selectRow(row);
        }
        ASSERT_EQ(editor.recordOf(editor.selectedRow()).extension, extension);
        editor.selectTab(tab);
    }
    QStringList RowTexts(const CExtensionsEditor& editor)
    {
        QStringList texts;
        for (int row = 0; row < int(editor.rows().size()); ++row)
            texts.append(editor.recordOf(row).extension);
        return texts;
    }
    // Returns null for an unknown extension; the tests dereference the result directly, so they
    // only pass extensions that exist.
    QZ_EXTENSION* Record(const QString& extension)
    {
        for (const QzExtensionPtr& record : state->extensions) {
            if (record->extension == extension)
                return record.get();
        }
        return nullptr;
    }
};

TEST_F(ExtensionsTest, RowsAreSortedAndShowTheIconOfTheirIconParser)
{
    CExtensionsEditor editor(state.get());
    // Rows are sorted by extension text, whatever the order of the records in the table.
    EXPECT_EQ(RowTexts(editor), QStringList({"bar", "foo", "jpg", "txt", "zip"}));
    EXPECT_EQ(editor.selectedRow(), 0);
    // Item data: the record's index in the table.
    EXPECT_EQ(editor.rows()[2].record, 1);

    // The icon parser's entry for the extension gives the icon; a missing, external or silent icon parser
    // leaves the system icon.
    struct Case {
        int32_t iconParser;
        int expected;
    } cases[] = {{int32_t(kPictureParser), 4}, {int32_t(kZipPlugIn), 7},        {QZ_ICON_SYSTEM_DEFAULT, -1},
                 {QZ_ICON_NOT_GIVEN, -1},      {int32_t(kExternalParser), -1}, {99, -1},
                 {int32_t(kTextParser), -1}};
    QZ_EXTENSION jpg = *Record("jpg");
    for (const Case& c : cases) {
        jpg.iconParser = c.iconParser;
        EXPECT_EQ(ExtensionSmallIcon(*state, jpg), c.expected) << c.iconParser;
    }
}

TEST_F(ExtensionsTest, ButtonsFollowTheSelection)
{
    CExtensionsEditor editor(state.get());
    struct Case {
        const char* extension;
        int tab;
        bool remove, newParser;
    } cases[] = {
        {"zip", 2, false, false},  // served by a plug-in
        {"txt", 0, false, true},   // served by a built-in parser; the text tab takes external parsers
        {"txt", 1, false, false},
        {"foo", 0, true, true},    // only an external parser
        {"bar", 3, true, false},   // no parser at all
    };
    for (const Case& c : cases) {
        Select(editor, c.extension, c.tab);
        EXPECT_EQ(editor.canRemoveExtension(), c.remove) << c.extension;
        EXPECT_EQ(editor.canNewParser(), c.newParser) << c.extension << c.tab;
        EXPECT_TRUE(editor.canChangeExtension());
    }

    // With no row selected, none of the row actions is available.
    editor.selectRow(-1);
    EXPECT_FALSE(editor.canChangeExtension());
    EXPECT_FALSE(editor.canRemoveExtension());
    EXPECT_FALSE(editor.canEnable() || editor.canDisable());

    Select(editor, "jpg", 1);
    EXPECT_TRUE(editor.canDisable());
    // Disabling writes notUsed into the record at once and swaps which of enable and disable is
    // available.
    editor.setDisabled(true);
    EXPECT_TRUE(Record("jpg")->notUsed);
    EXPECT_TRUE(editor.canEnable());
    EXPECT_FALSE(editor.canDisable());
    // Moving, and changing the parser, need a selected entry in the tab's list; none is selected
    // after the row change.
    EXPECT_FALSE(editor.canMoveUp() || editor.canMoveDown() || editor.canChangeParser());
    editor.selectEntry(0);
    EXPECT_TRUE(editor.canMoveDown());
    EXPECT_FALSE(editor.canMoveUp());
    // Entry 0 of the "jpg" image list is the built-in picture parser, which cannot be changed.
    EXPECT_FALSE(editor.canChangeParser());  // built-in
    editor.selectEntry(1);
    EXPECT_TRUE(editor.canMoveUp());
    EXPECT_FALSE(editor.canMoveDown());

    Select(editor, "foo", 0);
    editor.selectEntry(0);
    // The only entry of the "foo" text list is external, so it can be changed and removed.
    EXPECT_TRUE(editor.canChangeParser());
    EXPECT_TRUE(editor.canRemoveParser());
}

TEST_F(ExtensionsTest, ListEditsMoveAndSwitchEntries)
{
    CExtensionsEditor editor(state.get());
    Select(editor, "jpg", 1);
    editor.selectEntry(1);
    // Moving entry 1 up swaps it with entry 0, and the selection follows the moved entry.
    editor.moveUp();
    EXPECT_EQ(editor.selectedEntry(), 0);
    EXPECT_EQ(Record("jpg")->List(QZ_LIST_IMAGE),
              QList<uint32_t>({QzListEntry(kZipPlugIn, false), QzListEntry(kPictureParser, true)}));
    // Used flags belong to the entries, so the flags set here travel with the entries when they
    // are moved back down.
    editor.setEntryUsed(0, true);
    editor.setEntryUsed(1, false);
    editor.moveDown();
    EXPECT_EQ(editor.selectedEntry(), 1);
    EXPECT_EQ(Record("jpg")->List(QZ_LIST_IMAGE),
              QList<uint32_t>({QzListEntry(kPictureParser, false), QzListEntry(kZipPlugIn, true)}));
    // The other lists stay as they were.
    EXPECT_EQ(Record("jpg")->List(QZ_LIST_METADATA), QList<uint32_t>({QzListEntry(kPictureParser, true)}));
}

TEST_F(ExtensionsTest, ParserInformationNamesTypeVersionAndNotice)
{
    CExtensionsEditor editor(state.get());
    // With no entry selected, the information text is empty.
    EXPECT_EQ(editor.parserInformation(), QString());
    Select(editor, "jpg", 1);
    editor.selectEntry(0);
    EXPECT_EQ(editor.parserInformation(),
              "Parser:\t\tPicture parser\nType:\t\tBuilt-in\nVersion:\t\t2.1\nCopyright:\tBuilt-in parsers of Velkor");
    editor.selectEntry(1);
    EXPECT_EQ(editor.parserInformation(),
              "Parser:\t\tZip plug-in\nType:\t\tPlug-in\nVersion:\t\t1.5\nCopyright:\tZip plug-in notice");
    Select(editor, "foo", 0);
    editor.selectEntry(0);
    // For an external parser the Target line shows only the file name "footool.sh" of its path
    // "/usr/local/bin/footool.sh", followed by the command.
    EXPECT_EQ(editor.parserInformation(),
              "Parser:\t\tFoo converter\nType:\t\tExternal\nTarget:\t\tfootool.sh\nCommand:\t-i %1 -o %2");
}

TEST_F(ExtensionsTest, NewChangeAndRemoveExtensionKeepRowsPointingAtTheirRecords)
{
    CExtensionsEditor editor(state.get());
    const int row = editor.addExtension("abc", "Abc File");
    // "abc" is appended as record 5 but sorts first, so the returned row and the selected row are
    // 0.
    EXPECT_EQ(row, 0);
    EXPECT_EQ(editor.selectedRow(), 0);
    ASSERT_EQ(state->extensions.size(), 6u);
    EXPECT_EQ(state->extensions[5]->iconParser, QZ_ICON_SYSTEM_DEFAULT);
    EXPECT_FALSE(state->extensions[5]->notUsed);
    EXPECT_EQ(editor.rows()[0].smallIcon, QZ_ROW_SYSTEM_ICON);

    // A changed text moves the row to its place; the icon follows the icon parser the dialog chose.
    state->extensions[5]->iconParser = kZipPlugIn;
    editor.changeExtension("zzz", "Zed");
    EXPECT_EQ(RowTexts(editor).last(), "zzz");
    EXPECT_EQ(editor.recordOf(editor.selectedRow()).comment, "Zed");
    EXPECT_EQ(editor.rows().back().smallIcon, QZ_ROW_SYSTEM_ICON);  // the plug-in has no "zzz" entry

    // Removing "foo" (record 3) moves the records behind it down by one.
    Select(editor, "foo");
    editor.removeExtension();
    EXPECT_EQ(editor.selectedRow(), -1);
    ASSERT_EQ(state->extensions.size(), 5u);
    EXPECT_EQ(RowTexts(editor), QStringList({"bar", "jpg", "txt", "zip", "zzz"}));
    for (int r = 0; r < int(editor.rows().size()); ++r)
        EXPECT_EQ(state->extensions[size_t(editor.rows()[size_t(r)].record)]->extension, RowTexts(editor)[r]);
}

TEST_F(ExtensionsTest, ExternalParsersAreAddedChangedAndTakenOffTheList)
{
    CExtensionsEditor editor(state.get());
    Select(editor, "txt", 0);
    // A 300-character path checks that the path is cut to 259 characters in the parser record.
    editor.addExternalParser("Converter", QString(300, u'p'), "run %1 %2");
    ASSERT_EQ(state->parsers.size(), 5u);
    const QZ_PARSER_INFO& added = *state->parsers[4];
    EXPECT_EQ(added.kind, uint32_t(QZ_PARSER_EXTERNAL));
    EXPECT_EQ(added.guid, nullptr);
    EXPECT_EQ(added.extensionCount, 0);
    EXPECT_EQ(TextOf(added.name), "Converter");
    EXPECT_EQ(FixedText(added.commandPath).size(), 259);
    // The new parser is appended as parser 4, and a used entry for it is appended to the selected
    // text list.
    EXPECT_EQ(Record("txt")->List(QZ_LIST_TEXT).last(), QzListEntry(4, true));

    // Entry 0 is the text parser, so entry 1 is the external parser just added.
    editor.selectEntry(1);
    editor.changeExternalParser("Other", "/bin/other", "%1 > %2");
    EXPECT_EQ(TextOf(state->parsers[4]->name), "Other");
    EXPECT_EQ(FixedText(state->parsers[4]->commandTemplate), "%1 > %2");

    editor.removeParserEntry();
    EXPECT_EQ(Record("txt")->List(QZ_LIST_TEXT), QList<uint32_t>({QzListEntry(kTextParser, true)}));
    EXPECT_EQ(state->parsers.size(), 5u);  // the record stays until the tables are rebuilt
}

TEST_F(ExtensionsTest, ResetAllRebuildsTheListsByPriority)
{
    CExtensionsEditor editor(state.get());
    Record("txt")->List(QZ_LIST_TEXT).append(QzListEntry(kExternalParser, true));
    editor.resetAll();

    // Reset All drops the external parser, leaving the three parsers that declare extensions.
    EXPECT_EQ(state->parsers.size(), 3u);  // the external parser is gone
    // The rows are rebuilt from the parsers' declarations, so "foo" and "bar" disappear; "xyz" is
    // declared but has no category and gets no row.
    EXPECT_EQ(RowTexts(editor), QStringList({"doc", "jpg", "png", "txt", "zip"}));  // "xyz" has no category
    auto list = [&](const char* extension, QZE_CategoryList category) { return Record(extension)->List(category); };
    const uint32_t text = QzListEntry(kTextParser, true), picture = QzListEntry(kPictureParser, true),
                   zip = QzListEntry(kZipPlugIn, true);
    // Entries are ordered by each parser's priority for that extension, and equal priorities keep
    // table order.
    EXPECT_EQ(list("doc", QZ_LIST_TEXT), QList<uint32_t>({zip, text}));       // 100 before 90
    EXPECT_EQ(list("jpg", QZ_LIST_IMAGE), QList<uint32_t>({zip, picture}));   // 80 before 50
    EXPECT_EQ(list("png", QZ_LIST_IMAGE), QList<uint32_t>({picture, zip}));   // equal: table order
    EXPECT_EQ(list("jpg", QZ_LIST_METADATA), QList<uint32_t>({picture}));
    EXPECT_EQ(list("zip", QZ_LIST_ARCHIVE), QList<uint32_t>({zip}));
    EXPECT_TRUE(list("txt", QZ_LIST_IMAGE).isEmpty());
    // The first parser that declares an extension gives its comment and its icon.
    EXPECT_EQ(Record("doc")->iconParser, int32_t(kTextParser));
    EXPECT_EQ(Record("doc")->comment, "Word Document");
    EXPECT_EQ(Record("jpg")->iconParser, int32_t(kPictureParser));
    EXPECT_EQ(editor.rows()[1].smallIcon, 4);
}

TEST_F(ExtensionsTest, TheFileListsTypesInRowOrderWithTheirParsers)
{
    CExtensionsEditor editor(state.get());
    Select(editor, "foo");
    editor.setDisabled(true);
    Select(editor, "bar");
    editor.addExternalParser("Converter", "/bin/conv", "%1 %2");
    editor.selectEntry(0);
    // Adding and then removing the only external entry of "bar" leaves its text list empty, so
    // "bar" is written without a text element.
    editor.removeParserEntry();  // an emptied list is not written
    ASSERT_TRUE(editor.save());

    CXmlSettingsDocument document;
    ASSERT_TRUE(document.Load(editor.filePath()));
    const QString text = document.ToText();
    // The expected text uses tab indentation and CRLF line ends; "foo" is written with
    // used="false" because it was disabled above.
    const QString foo =
        "\t<type>\r\n"
        "\t\t<extension used=\"false\">foo</extension>\r\n"
        "\t\t<comment>Foo File</comment>\r\n"
        "\t\t<icon></icon>\r\n"
        "\t\t<text>\r\n"
        "\t\t\t<external used=\"true\">\r\n"
        "\t\t\t\t<description>Foo converter</description>\r\n"
        "\t\t\t\t<path>/usr/local/bin/footool.sh</path>\r\n"
        "\t\t\t\t<command>-i %1 -o %2</command>\r\n"
        "\t\t\t</external>\r\n"
        "\t\t</text>\r\n"
        "\t</type>\r\n";
    EXPECT_TRUE(text.contains(foo)) << text.toStdString();
    const QString jpg =
        "\t\t<extension used=\"true\">jpg</extension>\r\n"
        "\t\t<comment>JPEG Picture</comment>\r\n"
        "\t\t<icon>{PICTURE}</icon>\r\n"
        "\t\t<image>\r\n"
        "\t\t\t<parser used=\"true\">{PICTURE}</parser>\r\n"
        "\t\t\t<parser used=\"false\">{ZIP}</parser>\r\n"
        "\t\t</image>\r\n"
        "\t\t<multimedia>\r\n"
        "\t\t\t<parser used=\"true\">{PICTURE}</parser>\r\n"
        "\t\t</multimedia>\r\n"
        "\t\t<metadata>\r\n";
    EXPECT_TRUE(text.contains(jpg)) << text.toStdString();
    EXPECT_TRUE(text.contains("<extension used=\"true\">bar</extension>\r\n\t\t<comment>Bar File</comment>\r\n"
                              "\t\t<icon></icon>\r\n\t</type>"));
    // Row order, not table order.
    QStringList order;
    // Each type node's first child is its extension element, so reading the first child's value
    // gives the extensions in file order.
    for (int node = document.GetFirstChildNode(document.GetRootNode()); node >= 0;
         node = document.GetNextSiblingNode(node))
        order.append(*document.GetNodeValue(document.GetFirstChildNode(node)));
    EXPECT_EQ(order, QStringList({"bar", "foo", "jpg", "txt", "zip"}));
}

TEST_F(ExtensionsTest, DialogShowsRowsTabsAndTreeAndPassesClicksOn)
{
    CExtensionsDlg dialog(state.get());
    EXPECT_EQ(dialog.objectName(), "idd_23027");
    EXPECT_EQ(dialog.windowTitle(), "Extensions");
    auto* list = Child<QTreeWidget>(dialog, "idc_23200");
    auto* tabs = Child<QTabBar>(dialog, "idc_23011");
    auto* tree = Child<QTreeWidget>(dialog, "idc_23013");
    ASSERT_EQ(list->topLevelItemCount(), 5);
    ASSERT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(4), "Alias");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "jpg");
    EXPECT_EQ(list->topLevelItem(2)->text(1), "JPEG Picture");
    // The record role holds the table index, so row 2 ("jpg") holds 1.
    EXPECT_EQ(list->topLevelItem(2)->data(0, CExtensionsDlg::kRecordRole).toInt(), 1);

    list->setCurrentItem(list->topLevelItem(2));
    tabs->setCurrentIndex(1);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Picture parser");
    EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Unchecked);
    // A click on a check box reaches the list entry at once.
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    // Ticking a check box writes the used flag into the record's list at once, with no separate
    // apply step.
    EXPECT_EQ(Record("jpg")->List(QZ_LIST_IMAGE)[1], QzListEntry(kZipPlugIn, true));
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_TRUE(Child<QLabel>(dialog, "idc_23014")->text().startsWith("Parser:\t\tZip plug-in"));
    // This click moves the selected plug-in entry to the top of the list, and the selection
    // follows it.
    Click(dialog, 23017);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Zip plug-in");
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));

    // Disable marks the row with the overlay.
    Click(dialog, 23157);
    EXPECT_TRUE(list->topLevelItem(2)->data(0, CExtensionsDlg::kDisabledRole).toBool());
    EXPECT_FALSE(Child<QWidget>(dialog, "idc_23157")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(dialog, "idc_23030")->isEnabled());

    // Removing asks first; only Yes removes.
    list->setCurrentItem(list->topLevelItem(0));
    // No answer is queued for this first prompt, so the remove does not go ahead; only the queued
    // Yes on the second click removes the row.
    Click(dialog, 23001);
    EXPECT_EQ(list->topLevelItemCount(), 5);
    prompts->answers.push_back(PromptYes);
    Click(dialog, 23001);
    EXPECT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(prompts->texts, QStringList(2, "Are you sure you want to remove extension?"));
    EXPECT_EQ(prompts->captions.first(), "Velkor");

    // New extension through its dialog.
    OnDialog([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "New Extension");
        Child<QLineEdit>(d, "idc_23008")->setText(".PDF");
        Child<QComboBox>(d, "idc_23009")->setEditText("Portable Document");
        return Finish(d, true);
    });
    Click(dialog, 23000);
    // The typed ".PDF" is stored without its dot and in lower case.
    EXPECT_EQ(list->currentItem()->text(0), "pdf");
    EXPECT_EQ(list->currentItem()->text(1), "Portable Document");
}

TEST_F(ExtensionsTest, ExtensionDialogChecksTheTextInOrder)
{
    struct Case {
        int record;  // -1: new mode
        QString text;
        QString message;  // empty: accepted
        QString stored;
    } cases[] = {
        {-1, "", "Extension cannot be empty.", ""},
        {-1, ".", "Extension cannot be empty.", ""},
        {-1, "TXT", "Extension already exists.", ""},
        {-1, ".Md", "", "md"},
        {4, "bar", "", "bar"},                              // unchanged
        {4, "BAR", "Extension already exists.", ""},        // a change of case only
        {4, "Zip", "Extension already exists.", ""},
        {4, "baz", "", "baz"},
    };
    for (const Case& c : cases) {
        prompts->texts.clear();
        CExtensionDlg dialog(state.get(), c.record);
        ASSERT_TRUE(Child<QLineEdit>(dialog, "idc_23008")->isEnabled());
        Child<QLineEdit>(dialog, "idc_23008")->setText(c.text);
        EXPECT_EQ(Finish(dialog, true), c.message.isEmpty() ? QDialog::Accepted : QDialog::Rejected) << c.text.toStdString();
        EXPECT_EQ(prompts->texts, c.message.isEmpty() ? QStringList() : QStringList(c.message));
        if (c.message.isEmpty()) {
            EXPECT_EQ(dialog.extension(), c.stored);
        }
    }
}

TEST_F(ExtensionsTest, ExtensionDialogOffersTheParsersOfTheExtension)
{
    // "jpg" (record 1) is declared by the picture parser (its entry 0) and the plug-in (its entry 1).
    CExtensionDlg dialog(state.get(), 1);
    EXPECT_EQ(dialog.windowTitle(), "Change Extension");
    auto* icon = Child<QComboBox>(dialog, "idc_23181");
    auto* fileType = Child<QComboBox>(dialog, "idc_23009");
    EXPECT_FALSE(Child<QLineEdit>(dialog, "idc_23008")->isEnabled());
    // The icon choices are the system default plus one per declaring parser, each holding the
    // parser index plus the entry index times 65536: the picture parser's entry 0 gives
    // kPictureParser, the plug-in's entry 1 gives kZipPlugIn + 65536.
    ASSERT_EQ(icon->count(), 3);
    EXPECT_EQ(icon->itemText(0), "System default");
    EXPECT_EQ(icon->itemData(0).toInt(), -1);
    EXPECT_EQ(icon->itemData(1).toInt(), int(kPictureParser) + 0 * 65536);
    EXPECT_EQ(icon->itemData(2).toInt(), int(kZipPlugIn) + 1 * 65536);
    EXPECT_EQ(icon->currentIndex(), 1);  // the record's icon parser
    EXPECT_EQ(fileType->count(), 2);
    EXPECT_EQ(fileType->currentText(), "JPEG Picture");

    icon->setCurrentIndex(2);
    ASSERT_EQ(Finish(dialog, true), QDialog::Accepted);
    // Accepting stores only the parser index of the chosen item as the icon parser.
    EXPECT_EQ(Record("jpg")->iconParser, int32_t(kZipPlugIn));

    CExtensionDlg other(state.get(), 1);
    Child<QComboBox>(other, "idc_23181")->setCurrentIndex(0);
    ASSERT_EQ(Finish(other, true), QDialog::Accepted);
    EXPECT_EQ(Record("jpg")->iconParser, QZ_ICON_SYSTEM_DEFAULT);

    // An extension no parser serves: the text can be edited and there is no icon to choose.
    CExtensionDlg bar(state.get(), 4);
    EXPECT_TRUE(Child<QLineEdit>(bar, "idc_23008")->isEnabled());
    EXPECT_FALSE(Child<QComboBox>(bar, "idc_23181")->isEnabled());

    // In new mode the default icon follows the typed text.
    CExtensionDlg fresh(state.get(), -1);
    ui->m_shell.askedExtensions.clear();
    Child<QLineEdit>(fresh, "idc_23008")->setText("odt");
    // Typing the text asks the shell about that extension, which is how the default icon follows
    // the text.
    EXPECT_EQ(ui->m_shell.askedExtensions, QStringList({"odt"}));
}

TEST_F(ExtensionsTest, ExternalParserDialogChecksFieldsInOrder)
{
    struct Case {
        QString description, path, command, message;
    } cases[] = {
        {"", "", "", "Description cannot be empty."},
        {"d", "", "", "Path cannot be empty."},
        {"d", "/bin/x", "", "Command cannot be empty."},
        {"d", "/bin/x", "%1 %2", ""},
    };
    for (const Case& c : cases) {
        prompts->texts.clear();
        CExternalParserDlg dialog(c.description, c.path, c.command);
        EXPECT_EQ(dialog.windowTitle(), "Add External Parser");
        // The fields are checked in the order description, path, command, and only the first empty
        // field is reported.
        EXPECT_EQ(Finish(dialog, true), c.message.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(prompts->texts, c.message.isEmpty() ? QStringList() : QStringList(c.message));
    }

    CExternalParserDlg dialog("d", "", "c");
    ui->chosenFiles = QStringList{"/opt/tool"};
    // Browsing fills the path from the chosen file and offers only the "All Files (*)" filter.
    Click(dialog, 23021);
    EXPECT_EQ(dialog.path(), "/opt/tool");
    EXPECT_EQ(ui->fileFilters, QStringList({"All Files (*)"}));
}

}  // namespace
