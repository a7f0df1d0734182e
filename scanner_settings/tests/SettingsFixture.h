// A state block with a few parsers, extensions and the five factory rules in a temporary data folder, and the
// seams scripted: nested dialogs are handed to the test's handlers in order, prompts are recorded and answered.
#pragma once

#include "SettingsUi.h"
#include "qzcatalog/ScannerRecords.h"

#include <QDialog>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

// Parsers of the fixture, by index in the parser table.
enum : uint32_t { kTextParser = 0, kPictureParser = 1, kZipPlugIn = 2, kExternalParser = 3 };

class CScriptedShell : public IShellInfo {
public:
    QIcon iconForExtension(const QString& extension) override;
    QIcon iconForPath(const QString& path) override;
    QString displayName(const QString& path) override { return path; }
    QList<SFileIcon> iconsInFile(const QString& path) override { return filesIcons[path]; }

    std::map<QString, QList<SFileIcon>> filesIcons;
    QStringList askedExtensions;
};

class CScriptedUi : public CSettingsUi {
public:
    using DialogHandler = std::function<int(QDialog&)>;

    QString chooseFile(QWidget*, const QString& title, const QString&, const QString& filter) override;
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return QString(); }
    // Hands the dialog to the next handler; without one the dialog counts as cancelled.
    int runDialog(QDialog& dialog) override;
    IShellInfo& shell() override { return m_shell; }

    std::deque<DialogHandler> handlers;
    QStringList chosenFiles;  // answers of chooseFile, in order
    QStringList fileFilters;  // filters chooseFile was asked with
    int unexpectedDialogs = 0;
    CScriptedShell m_shell;
};

class CScriptedPrompts : public CPromptHandler {
public:
    void message(const QString& text, const QString& caption, PromptIcon icon, QWidget* owner) override;
    PromptButton ask(const QString& text, const QString& caption, PromptButtons buttons, PromptIcon icon,
                     PromptButton defaultButton, QWidget* owner) override;

    QStringList texts;  // every message and question, in order
    QStringList captions;
    QList<QWidget*> owners;
    std::deque<PromptButton> answers;  // for questions; Cancel when empty
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Answers accept() or reject() after the script ran on the dialog.
    static int Finish(QDialog& dialog, bool ok);
    template <typename T = QWidget>
    static T* Child(QWidget& root, const QString& name)
    {
        T* child = root.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    static void Click(QWidget& root, int controlId);

    // Queues a handler for the next nested dialog.
    void OnDialog(CScriptedUi::DialogHandler handler) { ui->handlers.push_back(std::move(handler)); }

    QTemporaryDir dir;
    std::unique_ptr<QZ_SHARED_PARSER> state;
    CScriptedUi* ui = nullptr;
    std::shared_ptr<CScriptedPrompts> prompts;
};

// Saves pictures of widgets into the folder VELKOR_SNAPSHOT_DIR names, for a look at their layouts; the picture
// tests skip themselves when it is not set.
class SnapshotTest : public SettingsTest {
protected:
    void Save(QWidget& widget, const QString& name);

    QString m_folder = qEnvironmentVariable("VELKOR_SNAPSHOT_DIR");
};

// The five factory rules as templates (state block's factory-template table) and as the head of the rule table.
void AddFactoryRules(QZ_SHARED_PARSER& state);
