/*
 * Tests the settings entry points qzSetupParsers, qzSetupProfiles and qzSetupFind through the
 * shared fixture, whose OnDialog queues handlers that act on dialogs as they open. They check that
 * these entry points return 0 when a dialog is confirmed and 1 when it is cancelled or cannot run.
 * They also check that Cancel restores every parser and rule table, that OK writes the settings
 * files, and where dialogs open and which help context they report. TablesText and RulesText
 * flatten the state into strings so that a snapshot taken before a dialog can be compared with the
 * state after it.
 */
#include "SettingsFixture.h"

#include "ChangeIconDlg.h"
#include "DialogParts.h"
#include "ExtensionDlg.h"
#include "ExtensionsDlg.h"
#include "FilterDlg.h"
#include "FindDlg.h"
#include "RuleChoiceDlg.h"
#include "RuleOps.h"
#include "RulesDlg.h"
#include "TableCopies.h"
#include "qzctlgset/SettingsDialogs.h"
#include "qzshared/HelpService.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// Everything of the parser tables that a dialog may change, as text.
QStringList TablesText(const QZ_SHARED_PARSER& state)
{
    QStringList text;
    // Every field a dialog can edit goes into the line, including each list's entries in hex with
    // a trailing comma, so a changed, moved or toggled entry changes the text.
    for (const QzExtensionPtr& e : state.extensions) {
        QString line = QStringLiteral("%1|%2|%3|%4").arg(e->extension, e->comment).arg(e->notUsed).arg(e->iconParser);
        for (const QList<uint32_t>& list : e->lists) {
            line += u'|';
            for (uint32_t entry : list)
                line += QString::number(entry, 16) + u',';
        }
        text.append(line);
    }
    for (const QzParserInfoPtr& p : state.parsers) {
        QString line = QStringLiteral("%1|%2|%3|%4|%5|%6")
                           .arg(TextOf(p->guid), TextOf(p->name), FixedText(p->commandPath), FixedText(p->commandTemplate))
                           .arg(p->kind)
                           .arg(p->extensionCount);
        for (int i = 0; i < p->extensionCount; ++i)
            line += u'|' + FixedText(p->extensions[i].extension) + QString::number(p->extensions[i].icon);
        text.append(line);
    }
    // The icon count and overlay are included so that icons added during the dialog and a changed
    // overlay also show up as differences.
    text.append(QStringLiteral("icons %1 overlay %2").arg(state.smallIcons.Count()).arg(state.smallIcons.overlay1));
    return text;
}

QStringList RulesText(const QZ_SHARED_PARSER& state)
{
    QStringList text;
    for (const QzProfilePtr& rule : state.rules)
        text.append(rule->name + QString::number(rule->factory) + rule->multimedia_filter + RuleToXmlText(*rule));
    return text;
}

class EntryPointsTest : public SettingsTest {};

TEST_F(EntryPointsTest, CancelledExtensionsDialogPutsEveryTableBack)
{
    const QStringList before = TablesText(*state);
    const QZ_PARSER_INFO* oldZip = state->parsers[kZipPlugIn].get();
    // The overlay is set before the snapshot, so the test proves that a cancel restores this value
    // rather than a default.
    state->smallIcons.overlay1 = 3;  // restoring marks overlay 1 on image 1 again
    OnDialog([&](QDialog& d) {
        auto& dialog = static_cast<CExtensionsDlg&>(d);
        CExtensionsEditor& editor = dialog.editor();
        editor.selectRow(1);  // "foo"
        editor.setDisabled(true);
        editor.addExternalParser("x", "/bin/x", "%1 %2");
        editor.addExtension("new", "New");
        state->smallIcons.Add(QImage(16, 16, QImage::Format_ARGB32));
        Click(d, 23041);  // Reset All
        return Finish(d, false);
    });
    // Cancel gives 1, and every table must then match the snapshot despite the disable, the new
    // parser, the new extension, the added icon and Reset All.
    EXPECT_EQ(qzSetupParsers(state.get(), nullptr), 1);
    EXPECT_EQ(TablesText(*state), before);
    // New records with the old contents; the plug-in's texts are copies of its own.
    EXPECT_NE(state->parsers[kZipPlugIn].get(), oldZip);
    EXPECT_EQ(TextOf(state->parsers[kZipPlugIn]->guid), "{ZIP}");
    // Built-in records keep pointing at the scanner's tables.
    EXPECT_EQ(state->parsers[kTextParser]->extensions, state->builtInExtensions.data());
    EXPECT_FALSE(QFile::exists(state->dataFolder + "qzExtensions.xml"));
}

TEST_F(EntryPointsTest, ConfirmedExtensionsDialogKeepsTheEditsAndWritesTheFile)
{
    OnDialog([&](QDialog& d) {
        // Row 0 is "bar" because rows are sorted, and "bar" is record 4 in the table, which is the
        // record checked below.
        static_cast<CExtensionsDlg&>(d).editor().selectRow(0);
        Click(d, 23157);
        return Finish(d, true);
    });
    EXPECT_EQ(qzSetupParsers(state.get(), nullptr), 0);
    EXPECT_TRUE(state->extensions[4]->notUsed);  // "bar"
    EXPECT_TRUE(QFile::exists(state->dataFolder + "qzExtensions.xml"));

    // A file that cannot be written keeps the dialog open and restores nothing.
    state->dataFolder = dir.path() + "/missing/";
    OnDialog([&](QDialog& d) {
        // A failed write rejects the confirmation and leaves the dialog open with one prompt, so
        // the handler still has to cancel it.
        EXPECT_EQ(Finish(d, true), QDialog::Rejected);
        EXPECT_EQ(prompts->texts.size(), 1);
        EXPECT_TRUE(
            prompts->texts.value(0).startsWith("Cannot write file \"" + dir.path() + "/missing/qzExtensions.xml\": "))
            << prompts->texts.value(0).toStdString();
        return Finish(d, false);
    });
    EXPECT_EQ(qzSetupParsers(state.get(), nullptr), 1);
}

// A parser added for an extension whose text no rule reads would run in no scan: the user is told and picks the
// rules that take the extension ("Maximal details" comes ticked). OK of the Extensions dialog writes them; its
// Cancel puts them back.
TEST_F(EntryPointsTest, NewParserForAnExtensionNoRuleReadsOffersTheRules)
{
    const QStringList untouched(5, "txt");
    const struct {
        const char* extension;
        bool offered;
        bool alsoSecond;  // the user ticks "Directory tree only" too
        bool tick;        // "Tick in Rules", else "Leave Rules"
        bool confirm;     // OK of the Extensions dialog
        QStringList filters;
    } cases[] = {
        {"bar", true, true, true, true, {"txt", "txt|bar", "txt", "txt", "txt|bar"}},
        {"bar", true, false, true, true, {"txt", "txt", "txt", "txt", "txt|bar"}},
        {"bar", true, false, false, true, untouched},
        {"bar", true, true, true, false, untouched},
        {"txt", false, false, true, true, untouched},  // every rule reads it already
    };
    // Every case resets all text filters to "txt" and removes the rules file, so each case starts
    // from the same state.
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4").arg(c.extension).arg(c.alsoSecond).arg(c.tick).arg(c.confirm).toStdString());
        for (const QzProfilePtr& rule : state->rules)
            rule->text_filter = "txt";
        QFile::remove(RulesFilePath(*state));
        bool offered = false;
        OnDialog([&](QDialog& d) {
            auto& dialog = static_cast<CExtensionsDlg&>(d);
            for (int row = 0; row < int(dialog.editor().rows().size()); ++row) {
                if (dialog.editor().recordOf(row).extension == c.extension)
                    dialog.editor().selectRow(row);
            }
            dialog.editor().selectTab(0);
            // The handlers are queued in the order the dialogs are expected to open: the parser
            // dialog first, then the rule choice.
            OnDialog([](QDialog& parser) {
                Child<QLineEdit>(parser, "idc_23009")->setText("Converter");
                Child<QLineEdit>(parser, "idc_23019")->setText("/usr/bin/conv");
                Child<QLineEdit>(parser, "idc_23020")->setText("%1 %2");
                return Finish(parser, true);
            });
            OnDialog([&](QDialog& choice) {
                offered = true;
                EXPECT_EQ(choice.objectName(), "idd_rule_choice");
                EXPECT_EQ(Child<QLabel>(choice, "idc_rule_choice_text")->text(),
                          QStringLiteral("No scanning rule reads the text of \"%1\" files, so no scan runs the new "
                                         "parser. Tick \"%1\" in the text filter of these rules:").arg(c.extension));
                auto* list = Child<QListWidget>(choice, "idc_rule_choice_list");
                EXPECT_EQ(list->count(), 5);
                // Rule 4 comes ticked; the case may also tick rule 1.
                EXPECT_EQ(list->item(4)->checkState(), Qt::Checked);
                if (c.alsoSecond)
                    list->item(1)->setCheckState(Qt::Checked);
                return Finish(choice, c.tick);
            });
            Click(d, 23003);
            // In the "txt" case the choice dialog never opens, so its unused handler is dropped
            // here so that it cannot act on a later dialog.
            ui->handlers.clear();
            return Finish(d, c.confirm);
        });
        qzSetupParsers(state.get(), nullptr);
        EXPECT_EQ(offered, c.offered);
        QStringList filters;
        for (const QzProfilePtr& rule : state->rules)
            filters.append(rule->text_filter);
        EXPECT_EQ(filters, c.filters);
        // The rules file is written only when some filter changed, so it exists exactly when the
        // filters differ from the untouched list.
        EXPECT_EQ(QFile::exists(RulesFilePath(*state)), c.filters != untouched);
    }
}

TEST_F(EntryPointsTest, CancelledRulesDialogPutsTheRulesBackInOrder)
{
    auto own = std::make_unique<QZ_PROFILE>();
    own->name = "Mine";
    own->icon_index = 5;
    // "Mine" becomes the sixth rule, index 5, which the dialog selects below before removing it.
    state->rules.push_back(std::move(own));
    const QStringList before = RulesText(*state);
    OnDialog([&](QDialog& d) {
        auto* list = Child<QListWidget>(d, "idc_23025");
        list->setCurrentRow(5);
        Child<QWidget>(d, "idc_23178")->setProperty("plainText", "changed comment");
        Click(d, 23027);  // New
        prompts->answers.push_back(PromptYes);
        list->setCurrentRow(5);
        Click(d, 23029);  // Remove "Mine"
        // The first rule is changed directly while the dialog is open, so the snapshot comparison
        // also proves that the rule objects are restored.
        state->rules[0]->exif = true;
        return Finish(d, false);
    });
    EXPECT_EQ(qzSetupProfiles(state.get(), nullptr), 1);
    EXPECT_EQ(RulesText(*state), before);
    EXPECT_FALSE(QFile::exists(RulesFilePath(*state)));

    OnDialog([&](QDialog& d) {
        Click(d, 23027);
        return Finish(d, true);
    });
    EXPECT_EQ(qzSetupProfiles(state.get(), nullptr), 0);
    // The six rules plus the one added by New make seven.
    EXPECT_EQ(state->rules.size(), 7u);
    EXPECT_TRUE(QFile::exists(RulesFilePath(*state)));
}

TEST_F(EntryPointsTest, FindEntryPointNeedsARecordAndAnswersStart)
{
    // Both a state without a find record and a null state give 1 before any dialog opens.
    EXPECT_EQ(qzSetupFind(state.get(), nullptr), 1);  // no record
    EXPECT_EQ(qzSetupFind(nullptr, nullptr), 1);
    QZ_SHARED_FIND record;
    state->findRecord = &record;
    OnDialog([](QDialog& d) { return Finish(d, false); });
    EXPECT_EQ(qzSetupFind(state.get(), nullptr), 1);
    OnDialog([](QDialog& d) { return Finish(d, true); });
    EXPECT_EQ(qzSetupFind(state.get(), nullptr), 0);
    // Confirming the find dialog writes into the record the caller supplied.
    EXPECT_EQ(record.searchArchives, 1);
}

// A dialog the scanner opens without naming a window stands in front of the active one.
TEST_F(EntryPointsTest, DialogsOpenInFrontOfTheActiveWindow)
{
    QZ_SHARED_FIND record;
    state->findRecord = &record;
    QWidget owner;
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    const std::pair<const char*, int32_t (*)(void*, QWidget*)> entryPoints[] = {
        {"parsers", qzSetupParsers}, {"rules", qzSetupProfiles}, {"find", qzSetupFind}};
    for (const auto& [name, entryPoint] : entryPoints) {
        QWidget* parent = nullptr;
        // The handler records the parent of each dialog as it opens, then cancels it.
        OnDialog([&parent](QDialog& d) {
            parent = d.parentWidget();
            return Finish(d, false);
        });
        // Each entry point gets no parent window, so the active owner must be the parent chosen
        // for it.
        EXPECT_EQ(entryPoint(state.get(), nullptr), 1) << name;
        EXPECT_EQ(parent, &owner) << name;
    }
}

TEST_F(EntryPointsTest, HelpButtonAndF1AskForTheDialogsContext)
{
    QList<uint32_t> asked;
    // The handler records every help context asked for, in order.
    SetHelpHandler([&](uint32_t context) { asked.append(context); });
    QZ_SHARED_FIND record;
    struct Case {
        std::function<std::unique_ptr<QDialog>()> make;
        uint32_t context;
    } cases[] = {
        {[&] { return std::make_unique<CExtensionsDlg>(state.get()); }, 23027},
        {[&] { return std::make_unique<CExtensionDlg>(state.get(), -1); }, 23202},
        {[&] { return std::make_unique<CExternalParserDlg>("", "", ""); }, 23203},
        {[&] { return std::make_unique<CRulesDlg>(state.get(), false); }, 23204},
        {[&] { return std::make_unique<CFilterDlg>(*state, 1, ""); }, 23004},
        {[&] { return std::make_unique<CChangeIconDlg>("", -1); }, 23013},
        {[&] { return std::make_unique<CFindDlg>(&record, state->dataFolder); }, 23026},
    };
    for (const Case& c : cases) {
        asked.clear();
        std::unique_ptr<QDialog> dialog = c.make();
        // The button click and the F1 key each report the context once, so each dialog must record
        // the same context twice.
        Click(*dialog, 9);
        dialog->show();
        // The dialog has to be the active window for the key click to reach it.
        QApplication::setActiveWindow(dialog.get());
        QTest::keyClick(dialog.get(), Qt::Key_F1);
        EXPECT_EQ(asked, QList<uint32_t>({c.context, c.context})) << dialog->objectName().toStdString();
        EXPECT_EQ(dialog->objectName(), DialogName(int(c.context)));
    }
    // Clearing the handler keeps later tests from calling a lambda that captures this test's local
    // list.
    SetHelpHandler(nullptr);
}

}  // namespace
