// The Scanning Rules dialog: the rules on the left, the shown rule's settings on five pages, its comment below
// the list. Editing mode adds, copies, renames and removes rules; selection mode edits only the rule the wizard
// chose.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QDialog>

#include <array>

class CRulePage;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class CRulesDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23204;
    static constexpr int kPageCount = 5;

    CRulesDlg(QZ_SHARED_PARSER* state, bool selectionMode, QWidget* parent = nullptr);

    int shownRule() const { return m_shown; }

    // Stores the shown rule, writes "qzRules.xml" and closes; a file that cannot be written keeps it open.
    void accept() override;

private:
    void fillList();
    void refreshIcons();
    void onCurrentRowChanged(int row);
    void onItemChanged(QListWidgetItem* item);
    void storeShown();
    void showRule(int row);
    void appendRule(QzProfilePtr rule);
    void newRule();
    void copyRule();
    void changeRule();
    void removeRule();
    void onIconChanged();

    QZ_SHARED_PARSER* m_state;
    bool m_selectionMode;
    int m_shown = -1;
    bool m_filling = false;
    std::array<CRulePage*, kPageCount> m_pages{};
    QListWidget* m_list;
    QPlainTextEdit* m_comment;
    QPushButton* m_new;
    QPushButton* m_copy;
    QPushButton* m_change;
    QPushButton* m_remove;
    QTabWidget* m_tabs;
};
