// The seams of the settings dialogs: everything that would open a window of its own (file and folder choosers,
// nested dialogs) or ask the desktop (icons, display names) goes through one replaceable CSettingsUi, so tests
// script it. Messages go through the shared prompt service with the caption "Velkor".
#pragma once

#include "qzshared/PromptService.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <memory>

class QDialog;
class QWidget;

// One icon of a file, with its index in the file.
struct SFileIcon {
    int index = 0;
    QIcon icon;
};

// What the dialogs ask the desktop about files.
class IShellInfo {
public:
    virtual ~IShellInfo() = default;
    // The icon the desktop shows for a file named "testfile." + extension; never touches the disk.
    virtual QIcon iconForExtension(const QString& extension) = 0;
    virtual QIcon iconForPath(const QString& path) = 0;
    virtual QString displayName(const QString& path) = 0;
    // The icons a file holds; empty when it holds none that can be read.
    virtual QList<SFileIcon> iconsInFile(const QString& path) = 0;
};

// The desktop's answers: theme icons by MIME type with a drawn fallback; .ico, .png and .svg files hold one
// icon at index 0.
class CDesktopShellInfo : public IShellInfo {
public:
    QIcon iconForExtension(const QString& extension) override;
    QIcon iconForPath(const QString& path) override;
    QString displayName(const QString& path) override;
    QList<SFileIcon> iconsInFile(const QString& path) override;
};

class CSettingsUi {
public:
    virtual ~CSettingsUi() = default;

    // A file-open chooser for an existing file; empty when the user cancelled.
    virtual QString chooseFile(QWidget* parent, const QString& title, const QString& start, const QString& filter);
    // A folder chooser; empty when the user cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& title, const QString& start);
    // Runs a dialog modally and answers its result code.
    virtual int runDialog(QDialog& dialog);
    virtual IShellInfo& shell();

    // The one in force; a default one until another is installed.
    static CSettingsUi& current();
    // Replaces the one in force; null puts the default back.
    static void install(std::unique_ptr<CSettingsUi> ui);

private:
    CDesktopShellInfo m_shell;
};

// The owner of a dialog the scanner opens: the window it names, or else the active one, so that the dialog stands
// in front of the program's window with its icon rather than alone.
QWidget* DialogParent(QWidget* parent);

// The caption of every message of the settings dialogs.
QString SettingsCaption();
void SettingsMessage(const QString& text, PromptIcon icon);
// owner: the window that asks, which the question stands over (null for a modal dialog's question).
PromptButton SettingsAsk(const QString& text, PromptButtons buttons, PromptIcon icon = PromptIcon::Question,
                         QWidget* owner = nullptr);
