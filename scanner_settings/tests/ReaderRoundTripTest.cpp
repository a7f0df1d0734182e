// The files the dialogs write, read back by the scanner's own readers: a confirmed dialog leaves the tables that
// the next start of the scanner builds from its files.
#include "ExtensionsDlg.h"
#include "RuleOps.h"
#include "RulePages.h"
#include "RulesDlg.h"
#include "SettingsUi.h"
#include "TableCopies.h"
#include "qzctlgset/SettingsDialogs.h"

#include "MessageRecorder.h"
#include "ScannerSandbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// Runs every dialog through one handler and answers prompts with Yes.
class CRoundTripUi : public CSettingsUi {
public:
    int runDialog(QDialog& dialog) override { return handler ? handler(dialog) : QDialog::Rejected; }
    std::function<int(QDialog&)> handler;
};

// The extension table as text, each parser named by its GUID or, for external ones, by its three texts, so
// that tables whose parsers sit at other indexes compare equal; sorted by extension.
QStringList ExtensionsText(const QZ_SHARED_PARSER& state)
{
    auto parserText = [&](uint32_t index) {
        if (index >= state.parsers.size())
            return QStringLiteral("?");
        const QZ_PARSER_INFO& parser = *state.parsers[index];
        if (parser.kind == QZ_PARSER_EXTERNAL)
            return TextOf(parser.name) + u'/' + FixedText(parser.commandPath) + u'/' + FixedText(parser.commandTemplate);
        return TextOf(parser.guid);
    };
    QStringList text;
    for (const QzExtensionPtr& record : state.extensions) {
        QString line = record->extension + u'|' + record->comment + u'|' + QString::number(record->notUsed) + u'|' +
                       (record->iconParser >= 0 ? parserText(uint32_t(record->iconParser)) : QStringLiteral("-1"));
        for (const QList<uint32_t>& list : record->lists) {
            line += QStringLiteral(" [");
            for (uint32_t entry : list)
                line += parserText(QzEntryParser(entry)) + (QzEntryInUse(entry) ? QStringLiteral("+ ") : QStringLiteral("- "));
            line += u']';
        }
        text.append(line);
    }
    text.sort();
    return text;
}

QStringList RulesText(const QZ_SHARED_PARSER& state)
{
    QStringList text;
    for (const QzProfilePtr& rule : state.rules)
        text.append(rule->name + QString::number(rule->factory) + RuleToXmlText(*rule));
    return text;
}

class ReaderRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto installed = std::make_unique<CRoundTripUi>();
        ui = installed.get();
        CSettingsUi::install(std::move(installed));
    }
    void TearDown() override { CSettingsUi::install(nullptr); }

    ScannerSandbox sandbox;
    CRoundTripUi* ui = nullptr;
};

TEST_F(ReaderRoundTripTest, ExtensionsFileLoadsBackToTheSameTables)
{
    ASSERT_GE(sandbox.State().extensions.size(), 3u);
    ui->handler = [&](QDialog& d) {
        CExtensionsEditor& editor = static_cast<CExtensionsDlg&>(d).editor();
        editor.selectRow(0);
        editor.setDisabled(true);
        editor.selectTab(0);
        editor.addExternalParser("Converter", "/usr/bin/conv", "-i %1 -o %2");
        editor.selectEntry(int(editor.shownList().size()) - 1);
        if (editor.canMoveUp())
            editor.moveUp();
        editor.setEntryUsed(0, false);
        editor.addExtension("newext", "New Type");
        editor.selectTab(0);
        editor.addExternalParser("Other", "/usr/bin/other", "%1 %2");
        // An extension whose icon parser is not the first one that declares it.
        for (int row = 0; row < int(editor.rows().size()); ++row) {
            const QZ_EXTENSION& record = editor.recordOf(row);
            if (record.List(QZ_LIST_IMAGE).size() > 1)
                const_cast<QZ_EXTENSION&>(record).iconParser = int32_t(QzEntryParser(record.List(QZ_LIST_IMAGE)[1]));
        }
        d.accept();
        return d.result();
    };
    ASSERT_EQ(qzSetupParsers(&sandbox.State(), nullptr), 0);
    const QStringList written = ExtensionsText(sandbox.State());
    ASSERT_EQ(sandbox.Reload(), 0);
    EXPECT_EQ(ExtensionsText(sandbox.State()), written);
}

TEST_F(ReaderRoundTripTest, RulesFileLoadsBackToTheSameRules)
{
    ui->handler = [&](QDialog& d) {
        auto* list = d.findChild<QListWidget*>("idc_23025");
        d.findChild<QAbstractButton*>("idc_23027")->click();  // New
        d.findChild<QWidget*>("idd_23205")->findChild<QCheckBox*>("idc_23038")->setChecked(true);
        d.findChild<QWidget*>("idd_23208")->findChild<QSpinBox*>("idc_23057")->setValue(4);
        list->setCurrentRow(4);  // a factory rule, changed on its pages
        d.findChild<QWidget*>("idd_23207")->findChild<QCheckBox*>("idc_23141")->setChecked(true);
        d.accept();
        return d.result();
    };
    ASSERT_EQ(qzSetupProfiles(&sandbox.State(), nullptr), 0);
    ASSERT_EQ(sandbox.State().rules.size(), 6u);
    EXPECT_TRUE(sandbox.State().rules[4]->use_max_chars);
    EXPECT_TRUE(sandbox.State().rules[5]->ask_password);
    const QStringList written = RulesText(sandbox.State());
    ASSERT_EQ(sandbox.Reload(), 0);
    EXPECT_EQ(RulesText(sandbox.State()), written);
}

TEST_F(ReaderRoundTripTest, NegativeRuleNumbersLoadBackUnchanged)
{
    QZ_PROFILE& rule = *sandbox.State().rules[0];
    rule.folder_depth = -1;
    rule.max_chars = -150;
    rule.first_image = -2;
    rule.next_image = std::numeric_limits<int32_t>::min();
    rule.max_images = -1;
    ASSERT_TRUE(WriteRulesFile(sandbox.State()));
    const QStringList written = RulesText(sandbox.State());
    ASSERT_EQ(sandbox.Reload(), 0);
    const QZ_PROFILE& read = *sandbox.State().rules[0];
    EXPECT_EQ(read.folder_depth, -1);
    EXPECT_EQ(read.next_image, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(RulesText(sandbox.State()), written);
}

// A picture of the Extensions dialog over the scanner's own registry (set VELKOR_SNAPSHOT_DIR to a folder).
TEST_F(ReaderRoundTripTest, ExtensionsDialogPictureWithTheRegistry)
{
    const QString folder = qEnvironmentVariable("VELKOR_SNAPSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "VELKOR_SNAPSHOT_DIR not set";
    CExtensionsDlg dialog(&sandbox.State());
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(folder + "/extensions_registry.png"));
}

}  // namespace

// A rule read without a name keeps its place through a save, under the name the dialog shows for it.
TEST_F(ReaderRoundTripTest, NamelessRulesAreSavedUnderTheirShownNames)
{
    ASSERT_TRUE(sandbox.WriteDataFile(
        "qzRules.xml", "<profiles version=\"2\"><profile><name>Mine</name></profile>"
                       "<profile><general><comment>no name</comment></general></profile>"
                       "<profile><name></name></profile></profiles>"));
    ASSERT_EQ(sandbox.Reload(), 0);
    const QStringList read = RulesText(sandbox.State());
    ASSERT_EQ(read.size(), 8);
    EXPECT_TRUE(read[6].startsWith("Rule 10<profile>")) << read[6].toStdString();
    EXPECT_TRUE(read[7].startsWith("Rule 20<profile>")) << read[7].toStdString();
    ASSERT_TRUE(WriteRulesFile(sandbox.State()));
    ASSERT_EQ(sandbox.Reload(), 0);
    EXPECT_EQ(RulesText(sandbox.State()), read);
}

// Scanning Rules shows the factory rules in place of a rules file it cannot read and says so; OK then keeps the
// file beside itself, byte for byte, says where in the Output list, and writes the rules shown.
TEST_F(ReaderRoundTripTest, UnreadableRulesFileIsKeptBeforeOkWritesOverIt)
{
    const QString path = sandbox.DataFolder() + "qzRules.xml";
    const QString cutShort = QStringLiteral("<profiles version=\"2\"><profile><name>Mine</name></profile><prof");
    for (const qint64 size : {qint64(0), qint64(33) * 1024 * 1024}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(sandbox.WriteDataFile("qzRules.xml", cutShort));
        if (size > 0)
            ASSERT_TRUE(QFile::resize(path, size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        file.close();
        ASSERT_EQ(sandbox.Reload(), 0);
        ASSERT_EQ(sandbox.State().rules.size(), 5u);

        MessageRecorder recorder;
        QString line;
        ui->handler = [&](QDialog& d) {
            if (auto* label = d.findChild<QLabel*>("unreadableFileLine"))
                line = label->text();
            d.accept();
            return d.result();
        };
        ASSERT_EQ(qzSetupProfiles(&sandbox.State(), nullptr), 0);
        EXPECT_TRUE(line.contains(path) && line.contains("factory rules")) << line.toStdString();

        ASSERT_EQ(recorder.Messages().size(), 1);
        const QString told = recorder.Messages()[0].Text();
        const qsizetype at = told.indexOf(path + ".unreadable-");
        ASSERT_GE(at, 0) << told.toStdString();
        const QString kept = told.mid(at, told.indexOf(u'"', at) - at);
        QFile copy(kept);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << kept.toStdString();
        EXPECT_TRUE(copy.readAll() == original);
        ASSERT_TRUE(QFile::remove(kept));

        EXPECT_TRUE(sandbox.State().rulesFileProblem.isEmpty());
        ASSERT_EQ(sandbox.Reload(), 0);
        EXPECT_TRUE(sandbox.State().rulesFileProblem.isEmpty());
        EXPECT_EQ(sandbox.State().rules.size(), 5u);
    }
}
