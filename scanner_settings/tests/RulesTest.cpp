/*
 * Tests the scanning-rule code: picking names, copying and defaults, the XML text of a rule, the
 * rules file, the Scanning Rules dialog in its editing and selection modes, rule icons, the rule
 * pages, the filter and Change Icon dialogs, the header band's contrast, and the help page's
 * coverage. Each test starts from the SettingsTest fixture, whose state holds five factory rules
 * before any own rule is added. Tests drive widgets through the fixture helpers (Child, Click,
 * Finish, OnDialog) and check both the widgets and state->rules. Prompts raised by the code are
 * recorded in prompts, which also supplies the scripted answers.
 */
#include "SettingsFixture.h"

#include "ChangeIconDlg.h"
#include "DialogParts.h"
#include "FilterDlg.h"
#include "RuleOps.h"
#include "RulePages.h"
#include "RulesDlg.h"

#include "qzcatalog/SettingsFileKeys.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>

namespace {

// Fixture helpers index state->rules directly, so with the five factory rules the first own rule
// added sits at row 5, the second at row 6, and so on.
class RulesTest : public SettingsTest {
protected:
    // Appends a rule that sets only its name, icon fields and a comment of "<name> comment". Later
    // tests read that comment back, for example "Rule 3 comment" when row 6 is shown.
    void AddOwnRule(const QString& name, int iconIndex = QZ_RULE_ICON_NEW, const QString& iconPath = QString())
    {
        auto rule = std::make_unique<QZ_PROFILE>();
        rule->name = name;
        rule->icon_index = iconIndex;
        rule->icon_path = iconPath;
        rule->comment = name + " comment";
        state->rules.push_back(std::move(rule));
    }
    // No bounds check. Rules are held through unique pointers, so the returned reference survives
    // later push_back calls but not removal of that rule.
    QZ_PROFILE& RuleAt(int row) { return *state->rules[size_t(row)]; }
};

// Sets every field away from a new rule's defaults, so a copy or serializer that drops a field
// shows up. The comment holds &, < and > to exercise XML escaping.
QZ_PROFILE FullRule()
{
    QZ_PROFILE rule;
    rule.factory = true;
    rule.name = "Full";
    rule.icon_path = "/icons/a.ico";
    rule.icon_index = 3;
    rule.comment = "A & B <c>";
    rule.use_folder_depth = true;
    rule.folder_depth = 7;
    rule.zero_files = rule.recycle_bin_folders = rule.hidden_folders = rule.ask_password = true;
    rule.hidden_files = true;
    rule.remember_file_names = false;
    rule.generate_aliases = true;
    rule.use_max_chars = true;
    rule.max_chars = 4000;
    rule.code_page = "UTF-8";
    rule.text_filter = "txt|doc";
    rule.first_image = 2;
    rule.next_image = 3;
    rule.use_max_images = true;
    rule.max_images = 9;
    rule.image_filter = "jpg";
    rule.multimedia_filter = "mp3";
    rule.nested_archives = true;
    rule.archive_filter = "zip";
    rule.document_properties = rule.exif = rule.parser_generated_data = true;
    return rule;
}

TEST_F(RulesTest, NextFreeNameIgnoresCase)
{
    // Each case lists the names taken and the expected result. The lowest free number wins and
    // names compare without case, so "rule 1" and "RULE 2" leave "Rule 3". Numbers are compared
    // whole: "Rule 10" does not take 1, so {"Rule 10", "Rule 1"} gives "Rule 2".
    struct Case {
        QStringList names;
        QString expected;
    } cases[] = {
        {{}, "Rule 1"},
        {{"Rule 1", "Rule 3"}, "Rule 2"},
        {{"rule 1", "RULE 2"}, "Rule 3"},
        {{"Rule 10", "Rule 1"}, "Rule 2"},
    };
    for (const Case& c : cases) {
        std::vector<QzProfilePtr> rules;
        for (const QString& name : c.names) {
            rules.push_back(std::make_unique<QZ_PROFILE>());
            rules.back()->name = name;
        }
        EXPECT_EQ(NextFreeRuleName(rules), c.expected) << c.names.join(',').toStdString();
    }
}

// The defaults are checked first, which proves CopyRule overwrites them. The XML text leaves out
// the name and the multimedia filter (next test), so those and factory are compared directly.
TEST_F(RulesTest, CopyTakesEveryFieldAndDefaultsAreThoseOfANewRule)
{
    const QZ_PROFILE full = FullRule();
    QZ_PROFILE copy;
    SetNewRuleDefaults(copy);
    EXPECT_EQ(copy.icon_index, -1);
    EXPECT_EQ(copy.code_page, "ANSI");
    EXPECT_EQ(copy.max_chars, 150);
    EXPECT_TRUE(copy.remember_file_names);
    CopyRule(copy, full);
    EXPECT_EQ(RuleToXmlText(copy), RuleToXmlText(full));
    EXPECT_EQ(copy.name, "Full");
    EXPECT_TRUE(copy.factory);
    EXPECT_EQ(copy.multimedia_filter, "mp3");
}

// The text uses CRLF line ends and tab indents and starts without a BOM. It holds general, text,
// image, compound and metadata sections, and no name or multimedia filter.
TEST_F(RulesTest, RuleTextHoldsTheFiveSectionsWithoutName)
{
    const QString text = RuleToXmlText(FullRule());
    EXPECT_TRUE(text.startsWith("<profile>\r\n\t<general>\r\n\t\t<comment>A &amp; B &lt;c&gt;</comment>\r\n"
                                "\t\t<icon_path>/icons/a.ico</icon_path>\r\n\t\t<icon_index>3</icon_index>\r\n"
                                "\t\t<use_folder_depth>true</use_folder_depth>\r\n"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("<name>"));
    EXPECT_FALSE(text.contains("mp3"));
    EXPECT_FALSE(text.contains(QChar(0xFEFF)));
    for (const char* part : {"<text>\r\n\t\t<use_max_chars>true</use_max_chars>\r\n\t\t<max_chars>4000</max_chars>"
                             "\r\n\t\t<code_page>UTF-8</code_page>\r\n\t\t<filter>txt|doc</filter>\r\n\t</text>",
                             "<image>\r\n\t\t<first_image>2</first_image>\r\n\t\t<next_image>3</next_image>\r\n"
                             "\t\t<use_max_images>true</use_max_images>\r\n\t\t<max_images>9</max_images>\r\n"
                             "\t\t<filter>jpg</filter>\r\n\t</image>",
                             "<compound>\r\n\t\t<nested_archives>true</nested_archives>\r\n\t\t<filter>zip</filter>",
                             "<metadata>\r\n\t\t<document_properties>true</document_properties>\r\n\t\t<exif>true"
                             "</exif>\r\n\t\t<parser_generated_data>true</parser_generated_data>\r\n\t</metadata>\r\n"
                             "</profile>"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(part))) << part;
}

TEST_F(RulesTest, RulesFileHoldsEveryRuleFactoryRulesFirst)
{
    AddOwnRule("Mine");
    // Removing the conversion mark before writing shows that WriteRulesFile sets it again. Without
    // it, a later start would convert the file once more.
    QSettings("Harrowen", "Velkor 2.0").remove(kQzRulesConvertedKey);
    ASSERT_TRUE(WriteRulesFile(*state));
    EXPECT_TRUE(QzRulesAreCurrent());  // not converted again when an earlier program drops the mark
    CXmlSettingsDocument document;
    ASSERT_TRUE(document.Load(RulesFilePath(*state)));
    const int root = document.GetRootNode();
    EXPECT_TRUE(document.IsNodeName(root, "profiles"));
    EXPECT_EQ(document.GetAttribute(root, "version"), "2");  // the version mark
    QStringList names;
    // Each profile node must start with its name followed by the five sections, six children in
    // all. Factory rules come first, in their fixed order, then own rules.
    for (int profile = document.GetFirstChildNode(root); profile >= 0;
         profile = document.GetNextSiblingNode(profile)) {
        const int name = document.GetFirstChildNode(profile);
        EXPECT_TRUE(document.IsNodeName(name, "name"));
        names.append(*document.GetNodeValue(name));
        EXPECT_EQ(document.GetChildNodeCount(profile, false), 6);
    }
    EXPECT_EQ(names, QStringList({"Installation disk", "Directory tree only", "Directory tree with thumbnails",
                                  "Focused on Office documents", "Maximal details", "Mine"}));
}

TEST_F(RulesTest, EditingModeStoresPagesWhenTheSelectionMoves)
{
    AddOwnRule("Rule 1");
    AddOwnRule("Rule 3");
    // Index 6 is valid for these seven rules, yet editing mode opens on row 0 and writes 0 back to
    // ruleIndex.
    state->ruleIndex = 6;
    CRulesDlg dialog(state.get(), false);
    EXPECT_EQ(state->ruleIndex, 0);
    EXPECT_EQ(dialog.shownRule(), 0);
    auto* list = Child<QListWidget>(dialog, "idc_23025");
    auto* comment = Child<QPlainTextEdit>(dialog, "idc_23178");
    ASSERT_EQ(list->count(), 7);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_FALSE(comment->isEnabled());
    EXPECT_FALSE(Child<QWidget>(dialog, "idc_23029")->isEnabled());
    EXPECT_EQ(comment->toPlainText(), "Factory comment 1");
    EXPECT_EQ(Child<QTabWidget>(dialog, "idc_23011")->tabText(2), "Thumbnail");

    list->setCurrentRow(5);
    EXPECT_TRUE(comment->isEnabled());
    EXPECT_TRUE(Child<QWidget>(dialog, "idc_23029")->isEnabled());
    comment->setPlainText(QString(200, u'c'));
    // The comment editor cuts input to 149 characters, so 200 typed become 149.
    EXPECT_EQ(comment->toPlainText().size(), 149);
    Child<QCheckBox>(*Child(dialog, "idd_23205"), "idc_23034")->setChecked(true);
    Child<QSpinBox>(*Child(dialog, "idd_23207"), "idc_23048")->setValue(777);
    // Page edits reach the rule only when the selection leaves its row or when OK is pressed.
    EXPECT_FALSE(RuleAt(5).hidden_folders);  // not stored yet

    list->setCurrentRow(6);
    EXPECT_TRUE(RuleAt(5).hidden_folders);
    EXPECT_EQ(RuleAt(5).max_chars, 777);
    EXPECT_EQ(RuleAt(5).comment, QString(149, u'c'));
    EXPECT_EQ(comment->toPlainText(), "Rule 3 comment");
    EXPECT_FALSE(Child<QCheckBox>(*Child(dialog, "idd_23205"), "idc_23034")->isChecked());

    // OK stores the shown rule too and writes the file.
    Child<QCheckBox>(*Child(dialog, "idd_23028"), "idc_23159")->setChecked(true);
    // OK stores row 6's metadata page before writing, so exif set just above is kept.
    ASSERT_EQ(Finish(dialog, true), QDialog::Accepted);
    EXPECT_TRUE(RuleAt(6).exif);
    EXPECT_TRUE(QFile::exists(RulesFilePath(*state)));
}

// A write that is refused keeps the dialog open, and its box says why.
TEST_F(RulesTest, RefusedWriteSaysWhy)
{
    // Two refusals: an existing owner-read-only file, and a rule whose 17 MiB comment would make
    // the file larger than the reader accepts. The file is removed before each case so the first
    // case's read-only file is gone for the second. The large rule then stays for the rest of the
    // loop.
    const QString path = RulesFilePath(*state);
    const struct {
        bool readOnly;
        const char* reason;
    } cases[] = {
        {true, "the file is read-only."},
        {false, "it would be 3"},  // more than the reader takes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        QFile::remove(path);
        if (c.readOnly) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
        } else {
            AddOwnRule("Large");
            state->rules.back()->comment = QString(17 * 1024 * 1024, u'c');
        }
        prompts->texts.clear();
        CRulesDlg dialog(state.get(), false);
        EXPECT_EQ(Finish(dialog, true), QDialog::Rejected);
        ASSERT_EQ(prompts->texts.size(), 1);
        EXPECT_TRUE(prompts->texts[0].startsWith("Cannot write file \"" + path + "\": "))
            << prompts->texts[0].toStdString();
        EXPECT_TRUE(prompts->texts[0].contains(QLatin1String(c.reason))) << prompts->texts[0].toStdString();
    }
}

TEST_F(RulesTest, NewCopyRenameAndRemove)
{
    AddOwnRule("Rule 1");
    AddOwnRule("Rule 3");
    CRulesDlg dialog(state.get(), false);
    auto* list = Child<QListWidget>(dialog, "idc_23025");

    // Names 1 and 3 are taken, so New gives "Rule 2", appended at row 7 and selected. A new rule
    // also differs from SetNewRuleDefaults in its filters and in taking empty files.
    Click(dialog, 23027);  // New
    ASSERT_EQ(state->rules.size(), 8u);
    const QZ_PROFILE& created = RuleAt(7);
    EXPECT_EQ(created.name, "Rule 2");
    EXPECT_EQ(created.icon_index, QZ_RULE_ICON_NEW);
    EXPECT_FALSE(created.factory);
    EXPECT_EQ(created.text_filter, "txt|foo");
    EXPECT_EQ(created.image_filter, "jpg");
    EXPECT_EQ(created.multimedia_filter, "jpg");
    EXPECT_EQ(created.archive_filter, "");
    EXPECT_TRUE(created.zero_files);  // a new rule takes empty files
    EXPECT_EQ(list->currentRow(), 7);
    EXPECT_EQ(dialog.shownRule(), 7);

    list->setCurrentRow(4);  // a factory rule
    Child<QPlainTextEdit>(dialog, "idc_23178")->setPlainText("edited text");
    // The copy keeps "edited text", so Copy stores the shown page into row 4 before copying it.
    // Its name is the next free one, Rule 4, and it is no longer a factory rule.
    Click(dialog, 23028);  // Copy
    const QZ_PROFILE& copied = RuleAt(8);
    EXPECT_EQ(copied.name, "Rule 4");
    EXPECT_FALSE(copied.factory);
    EXPECT_EQ(copied.icon_index, QZ_RULE_ICON_COPY);
    EXPECT_TRUE(copied.exif);
    EXPECT_EQ(copied.comment, "edited text");

    // Renaming: refused when empty or taken in another case; the row keeps the old name.
    QListWidgetItem* item = list->item(8);
    EXPECT_TRUE(item->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(list->item(4)->flags() & Qt::ItemIsEditable);
    // "rule 1" collides with "Rule 1" regardless of case. The prompt is shown and the item text is
    // put back. An empty name is also put back.
    item->setText("rule 1");
    EXPECT_EQ(prompts->texts, QStringList("This name is already being used!"));
    EXPECT_EQ(prompts->captions, QStringList("Velkor"));
    EXPECT_EQ(item->text(), "Rule 4");
    item->setText("");
    EXPECT_EQ(item->text(), "Rule 4");
    item->setText("RULE 4 better");
    EXPECT_EQ(RuleAt(8).name, "RULE 4 better");

    prompts->texts.clear();
    list->setCurrentRow(2);
    ASSERT_FALSE(Child<QWidget>(dialog, "idc_23029")->isEnabled());
    // Even with the button reached otherwise, a factory rule is refused.
    QMetaObject::invokeMethod(Child<QPushButton>(dialog, "idc_23029"), "clicked");
    EXPECT_EQ(prompts->texts, QStringList("Cannot remove factory rule!"));
    EXPECT_EQ(state->rules.size(), 9u);

    prompts->texts.clear();
    list->setCurrentRow(6);
    // A No answer leaves the rule; Yes removes it, and both clicks ask the same question. Removing
    // row 6 ("Rule 3") moves "Rule 2" from row 7 to 6 and returns the selection to row 0.
    prompts->answers = {PromptNo};
    Click(dialog, 23029);
    EXPECT_EQ(state->rules.size(), 9u);
    prompts->answers = {PromptYes};
    Click(dialog, 23029);
    EXPECT_EQ(prompts->texts, QStringList(2, "Are you sure you want to remove rule?"));
    ASSERT_EQ(state->rules.size(), 8u);
    EXPECT_EQ(RuleAt(6).name, "Rule 2");
    EXPECT_EQ(list->count(), 8);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(dialog.shownRule(), 0);
}

TEST_F(RulesTest, SelectionModeKeepsTheWizardsRule)
{
    AddOwnRule("Mine");
    state->ruleIndex = 2;
    // Selection mode keeps ruleIndex 2 and disables New, Copy, the button with id 23156 and
    // Remove. Picking another row snaps back to row 2, rows cannot be renamed, and OK still stores
    // edits made to row 2.
    CRulesDlg dialog(state.get(), true);
    auto* list = Child<QListWidget>(dialog, "idc_23025");
    EXPECT_EQ(list->currentRow(), 2);
    for (int id : {23027, 23028, 23156, 23029})
        EXPECT_FALSE(Child<QWidget>(dialog, ControlName(id))->isEnabled()) << id;
    list->setCurrentRow(5);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(dialog.shownRule(), 2);
    EXPECT_FALSE(list->item(5)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(state->ruleIndex, 2);

    Child<QCheckBox>(*Child(dialog, "idd_23211"), "idc_23030")->setChecked(true);
    ASSERT_EQ(Finish(dialog, true), QDialog::Accepted);
    EXPECT_TRUE(RuleAt(2).nested_archives);
}

TEST_F(RulesTest, RuleIconsFollowTheirFileOrIndex)
{
    // The fake shell gives the file icons at keys 0 and 2 only, with built-in image 3 under key 2.
    ui->m_shell.filesIcons["/icons/set.ico"] = {{0, QIcon()}, {2, RuleIconImage(3)}};
    struct Case {
        int row;
        bool factory;
        QString path;
        int index;
        // Worked cases: factory row 1 uses built-in icon 1. An own rule with no file uses its
        // index, here 6, and falls back to 5 for -1 or 9. With the file, index 2 yields image 3
        // (expected -1). Index 1 is not in the file and a missing file does not load, so both fall
        // back to 5.
        int expectedOwnIcon;  // -1: the file's icon
    } cases[] = {
        {1, true, "", -1, 1},          {6, false, "", -1, 5},
        {6, false, "", 6, 6},          {6, false, "", 9, 5},
        {6, false, "/icons/set.ico", 2, -1},
        {6, false, "/icons/set.ico", 1, 5},  // no icon 1 in the file
        {6, false, "/missing.ico", 0, 5},
    };
    for (const Case& c : cases) {
        QZ_PROFILE rule;
        rule.factory = c.factory;
        rule.icon_path = c.path;
        rule.icon_index = c.index;
        const QImage shown = RuleIcon(rule, c.row, ui->shell()).pixmap(16, 16).toImage();
        const QImage expected = RuleIconImage(c.expectedOwnIcon < 0 ? 3 : c.expectedOwnIcon).pixmap(16, 16).toImage();
        EXPECT_EQ(shown, expected) << c.row << " " << c.index;
    }
}

TEST_F(RulesTest, PagesShowStoreAndKeepTheirFloors)
{
    AddOwnRule("Mine");
    QZ_PROFILE& rule = RuleAt(5);
    rule.code_page = "utf-7";
    rule.first_image = 1;
    rule.folder_depth = 0;

    CTextRulePage text;
    text.SetRule(state.get(), 5);
    auto* codePage = Child<QComboBox>(text, "idc_23047");
    // The stored "utf-7" is shown and stored as "UTF-7". An unlisted code page such as "KOI8-R"
    // becomes "ANSI" after one show-and-store round.
    EXPECT_EQ(codePage->currentText(), "UTF-7");
    EXPECT_FALSE(Child<QWidget>(text, "idc_23043")->isEnabled());
    text.StoreRule();
    EXPECT_EQ(rule.code_page, "UTF-7");
    rule.code_page = "KOI8-R";
    text.ShowRule();
    text.StoreRule();
    EXPECT_EQ(rule.code_page, "ANSI");
    EXPECT_FALSE(Child<QWidget>(text, "idc_23048")->isEnabled());
    Child<QCheckBox>(text, "idc_23141")->setChecked(true);
    EXPECT_TRUE(Child<QWidget>(text, "idc_23048")->isEnabled());

    CThumbnailRulePage thumbnail;
    thumbnail.SetRule(state.get(), 5);
    // The three thumbnail spin boxes stop at 1, and the folder-depth spin box stops at 0.
    for (const char* name : {"idc_23057", "idc_23058", "idc_23059"}) {
        auto* spin = Child<QSpinBox>(thumbnail, name);
        spin->setValue(1);
        spin->stepDown();
        EXPECT_EQ(spin->value(), 1) << name;
    }
    CGeneralRulePage general;
    general.SetRule(state.get(), 5);
    auto* depth = Child<QSpinBox>(general, "idc_23035");
    depth->stepDown();
    EXPECT_EQ(depth->value(), 0);
    EXPECT_FALSE(depth->isEnabled());
    EXPECT_FALSE(Child<QWidget>(general, "idc_23157")->isEnabled());
    Child<QCheckBox>(general, "idc_23030")->setChecked(true);
    EXPECT_TRUE(depth->isEnabled());
    EXPECT_TRUE(Child<QWidget>(general, "idc_23066")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(general, "idc_23043")->isEnabled());

    // Factory rules: Reset Factory Setting copies the template of the same row over the whole rule.
    general.SetRule(state.get(), 4);
    EXPECT_FALSE(Child<QWidget>(general, "idc_23066")->isEnabled());
    RuleAt(4).exif = false;
    RuleAt(4).zero_files = false;
    RuleAt(4).name = "maximal details";
    general.ShowRule();
    Click(general, 23043);
    EXPECT_TRUE(RuleAt(4).exif);
    EXPECT_TRUE(RuleAt(4).zero_files);
    EXPECT_EQ(RuleAt(4).name, "Maximal details");
    EXPECT_TRUE(RuleAt(4).factory);
    EXPECT_TRUE(Child<QCheckBox>(general, "idc_23031")->isChecked());
}

TEST_F(RulesTest, FilterDialogListsTheCategoryAndJoinsTheChecks)
{
    // The model lists the category's extensions in lower case and in sorted order, with smallIcon
    // from the icon parser, or 0 without one. Filter entries that are not listed, like "rar", are
    // dropped from result, which joins the checked rows with '|'.
    CFilterModel archive(*state, QZ_CATEGORY_ARCHIVE, "ZIP|rar");
    ASSERT_EQ(archive.rows().size(), 1u);
    EXPECT_EQ(archive.rows()[0].extension, "zip");
    EXPECT_TRUE(archive.rows()[0].checked);
    EXPECT_EQ(archive.rows()[0].smallIcon, 6);
    EXPECT_EQ(archive.result(), "zip");  // "rar" is no longer listed

    CFilterModel text(*state, QZ_CATEGORY_TEXT, "txt");
    ASSERT_EQ(text.rows().size(), 2u);
    EXPECT_EQ(text.rows()[0].extension, "foo");
    EXPECT_EQ(text.rows()[0].smallIcon, 0);  // no icon parser
    text.invertAll();
    EXPECT_EQ(text.result(), "foo");
    text.enableAll();
    EXPECT_EQ(text.result(), "foo|txt");
    text.setChecked(0, false);
    text.setChecked(1, false);
    EXPECT_EQ(text.result(), "");

    // Through the dialog from the Text page: OK gives the page the new filter, which it stores with the page.
    AddOwnRule("Mine");
    RuleAt(5).text_filter = "txt";
    CTextRulePage page;
    page.SetRule(state.get(), 5);
    // Walk: txt starts checked; checking foo and then Invert All clears both; Enable All checks
    // both; unchecking txt leaves "foo". The page takes that filter, but the rule changes only at
    // StoreRule.
    OnDialog([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "idd_23004");
        auto* list = Child<QTreeWidget>(d, "idc_23042");
        EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
        list->topLevelItem(0)->setCheckState(0, Qt::Checked);
        Child<QPushButton>(d, "idc_invert_all")->click();
        EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
        Child<QPushButton>(d, "idc_enable_all")->click();
        list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        return Finish(d, true);
    });
    Click(page, 23040);
    EXPECT_EQ(RuleAt(5).text_filter, "txt");
    page.StoreRule();
    EXPECT_EQ(RuleAt(5).text_filter, "foo");
}

TEST_F(RulesTest, ChangeIconReturnsTheIndexInTheFile)
{
    AddOwnRule("Mine");
    ui->m_shell.filesIcons["/icons/set.ico"] = {{0, RuleIconImage(0)}, {2, RuleIconImage(2)}};
    CGeneralRulePage page;
    page.SetRule(state.get(), 5);
    int iconChanges = 0;
    QObject::connect(&page, &CRulePage::iconChanged, [&] { ++iconChanges; });

    // The dialog's Browse button takes this file. Row 1 of its list is the icon at key 2, so the
    // rule stores 2, the index in the file, not the row.
    ui->chosenFiles = QStringList{"/icons/set.ico"};
    OnDialog([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "idd_23013");
        Child<QPushButton>(d, "idc_browse")->click();
        auto* icons = Child<QListWidget>(d, "idc_23042");
        EXPECT_EQ(icons->count(), 2);
        icons->setCurrentRow(1);
        return Finish(d, true);
    });
    Click(page, 23066);
    EXPECT_EQ(RuleAt(5).icon_path, "/icons/set.ico");
    EXPECT_EQ(RuleAt(5).icon_index, 2);
    EXPECT_EQ(iconChanges, 1);

    // Use Default clears the path and sets the index to -1 without accepting the dialog. It still
    // counts as a change, giving iconChanged its second emission.
    OnDialog([](QDialog& d) {
        EXPECT_EQ(Child<QListWidget>(d, "idc_23042")->currentRow(), 1);  // the rule's icon is selected
        Child<QPushButton>(d, "idc_use_default")->click();
        return d.result();
    });
    Click(page, 23066);
    EXPECT_EQ(RuleAt(5).icon_path, "");
    EXPECT_EQ(RuleAt(5).icon_index, -1);
    EXPECT_EQ(iconChanges, 2);
}

// The header band of the Scanning Rules and Extension Settings dialogs: its texts stand out from the band in a
// light palette and in a dark one (light texts on a dark base).
TEST(HeaderBand, TextsStandOutInLightAndDarkPalettes)
{
    // A dark palette: dark window and base colours with light window and edit text.
    QPalette dark = QApplication::palette();
    const QColor base(0x25, 0x26, 0x29), text(0xe6, 0xe6, 0xe6);
    dark.setColor(QPalette::Window, QColor(0x35, 0x37, 0x3b));
    dark.setColor(QPalette::Base, base);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        dark.setColor(role, text);
    for (const QPalette& palette : {QApplication::palette(), dark}) {
        CHeaderBand band(QStringLiteral("Scanning Options"), QStringLiteral("Rules and their settings"), 23030);
        band.setPalette(palette);
        band.resize(400, band.sizeHint().height());
        band.layout()->activate();
        const QImage image = band.grab().toImage();
        // Pixel (1,1) stands for the band's background. Each label must hold a pixel whose grey
        // differs from it by more than 120 of 255, in both palettes.
        const int background = qGray(image.pixel(1, 1));
        for (int id : {23161, 23162}) {
            const QRect area = band.findChild<QLabel*>(ControlName(id))->geometry();
            int contrast = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    contrast = std::max(contrast, std::abs(qGray(image.pixel(x, y)) - background));
            }
            EXPECT_GT(contrast, 120) << id << " on " << palette.color(QPalette::Base).name().toStdString();
        }
    }
}

}  // namespace

namespace {

// The Scanning Rules help page names every page, check box and button the dialog shows.
TEST_F(RulesTest, HelpPageNamesEveryPageAndField)
{
    // The help page is read from the folder named by VELKOR_HELP_DIR.
    QFile page(QStringLiteral(VELKOR_HELP_DIR "/scanning_rules.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString help = QString::fromUtf8(page.readAll());
    CRulesDlg dialog(state.get(), false);
    auto* tabs = Child<QTabWidget>(dialog, "idc_23011");
    QStringList missing;
    // Mnemonic ampersands and a trailing colon are stripped before searching, so "&Hidden
    // folders:" is looked up as "Hidden folders". Names are collected so one failure lists every
    // missing one.
    const auto check = [&](const QString& text) {
        QString name = text;
        name.remove(u'&');
        if (name.endsWith(u':'))
            name.chop(1);
        if (!help.contains(name))
            missing.append(name);
    };
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        // Tab titles must appear as <h2> headings. Only buttons visible on the current tab are
        // checked, together with New, Copy, the 23156 button and Remove.
        check(QStringLiteral("<h2>%1</h2>").arg(tabs->tabText(tab)));
        for (auto* box : tabs->widget(tab)->findChildren<QAbstractButton*>())
            if (box->isVisibleTo(&dialog))
                check(box->text());
    }
    for (int id : {23027, 23028, 23156, 23029})
        check(Child<QPushButton>(dialog, ControlName(id))->text());
    EXPECT_EQ(missing, QStringList());
}

}  // namespace
