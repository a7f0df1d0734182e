// The Extensions dialog: which extensions the scanner knows and which parsers handle each, per category.
// The work is done by CExtensionsEditor; this class shows it and passes the clicks on.
#pragma once

#include "ExtensionsEditor.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

class CExtensionsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23027;
    // Item data roles of the extension list: the record's index and whether it is disabled.
    static constexpr int kRecordRole = Qt::UserRole;
    static constexpr int kDisabledRole = Qt::UserRole + 1;

    explicit CExtensionsDlg(QZ_SHARED_PARSER* state, QWidget* parent = nullptr);

    CExtensionsEditor& editor() { return m_editor; }

    // Writes "qzExtensions.xml" (and "qzRules.xml" when a rule took a new parser's extension) and closes; a file
    // that cannot be written keeps the dialog open.
    void accept() override;

private:
    void fillList();
    void fillTree();
    void updateControls();
    QIcon rowIcon(int row) const;

    void onRowChanged();
    void onEntryChanged();
    void onItemChanged(QTreeWidgetItem* item);
    void newExtension();
    void changeExtension();
    void removeExtension();
    void newParser();
    // A parser was added for the extension: when no rule reads its text, offer to add it to rules' text filters.
    void offerRules(const QString& extension);
    void changeParser();
    void removeParser();
    void resetAll();

    QZ_SHARED_PARSER* m_state;
    CExtensionsEditor m_editor;
    bool m_filling = false;
    bool m_rulesChanged = false;
    QTreeWidget* m_list;
    QTabBar* m_tabs;
    QTreeWidget* m_tree;
    QLabel* m_information;
    QPushButton* m_enable;
    QPushButton* m_disable;
    QPushButton* m_change;
    QPushButton* m_remove;
    QPushButton* m_newParser;
    QPushButton* m_changeParser;
    QPushButton* m_removeParser;
    QPushButton* m_up;
    QPushButton* m_down;
};
