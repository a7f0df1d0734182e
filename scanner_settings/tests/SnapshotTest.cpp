// Pictures of every dialog for a look at their layouts: set VELKOR_SNAPSHOT_DIR to a folder and run this test
// (under Xvfb for the desktop's fonts and style); without the variable it is skipped.
#include "SettingsFixture.h"

#include "ChangeIconDlg.h"
#include "ExtensionDlg.h"
#include "ExtensionsDlg.h"
#include "FilterDlg.h"
#include "FindDlg.h"
#include "RuleOps.h"
#include "RulesDlg.h"

#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

TEST_F(SnapshotTest, EveryDialog)
{
    // Without the variable nothing is grabbed or written.
    if (m_folder.isEmpty())
        GTEST_SKIP() << "VELKOR_SNAPSHOT_DIR not set";

    // Selects the third extension row, the second tab and the second tree item before the grab, so
    // the picture shows those detail panes filled.
    CExtensionsDlg extensions(state.get());
    auto* list = Child<QTreeWidget>(extensions, "idc_23200");
    list->setCurrentItem(list->topLevelItem(2));
    Child<QTabBar>(extensions, "idc_23011")->setCurrentIndex(1);
    auto* tree = Child<QTreeWidget>(extensions, "idc_23013");
    tree->setCurrentItem(tree->topLevelItem(1));
    Save(extensions, "extensions");

    CExtensionDlg extension(state.get(), 1);
    Save(extension, "extension");
    CExternalParserDlg external("Foo converter", "/usr/local/bin/footool.sh", "-i %1 -o %2");
    Save(external, "external_parser");

    // Adds a sixth rule after the five factory ones; row 5 then selects it, so the rules pages
    // show a user rule.
    auto own = std::make_unique<QZ_PROFILE>();
    own->name = "Rule 1";
    own->icon_index = QZ_RULE_ICON_NEW;
    own->comment = "Only the pictures of the holiday disks, with thumbnails of every picture.";
    state->rules.push_back(std::move(own));
    CRulesDlg rules(state.get(), false);
    Child<QListWidget>(rules, "idc_23025")->setCurrentRow(5);
    auto* tabs = Child<QTabWidget>(rules, "idc_23011");
    // One picture is saved per tab page, named rules_0, rules_1 and so on.
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        Save(rules, QStringLiteral("rules_%1").arg(page));
    }

    CFilterDlg filter(*state, QZ_CATEGORY_TEXT, "txt");
    Save(filter, "filter");
    // The scripted shell answers iconsInFile for exactly this path, with two icon entries.
    ui->m_shell.filesIcons["/icons/set.ico"] = {{0, RuleIconImage(0)}, {1, RuleIconImage(4)}};
    CChangeIconDlg icon("/icons/set.ico", 1);
    Save(icon, "change_icon");

    QZ_SHARED_FIND record;
    CFindDlg find(&record, state->dataFolder);
    Save(find, "find");
}

}  // namespace
