// The frame's small dialogs: Customize (which toolbars show), the keyboard map and the window list.
#pragma once

#include <QDialog>
#include <QList>

class QAction;
class QListWidget;
class QMdiArea;
class QToolBar;

// Shows or hides each toolbar; opens the keyboard map; Help asks for the customisation topic.
class CCustomizeDlg : public QDialog {
    Q_OBJECT
public:
    CCustomizeDlg(const QList<QToolBar*>& toolbars, QAction* keyboardMap, QWidget* parent);
};

// Read-only table of every command with its keys.
class CKeyboardMapDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKeyboardMapDlg(QWidget* parent);
};

// "Windows...": the open list windows; activate or close them.
class CWindowListDlg : public QDialog {
    Q_OBJECT
public:
    CWindowListDlg(QMdiArea* area, QWidget* parent);

private:
    void Fill();

    QMdiArea* m_area;
    QListWidget* m_list;
};
