/*
 * Builds three frame dialogs, each complete in its constructor. Customize ties one check box per
 * toolbar straight to that toolbar's visibility, so there is no apply step, and passes the
 * keyboard map on to a given action. The keyboard map lists the command table's entries that have
 * both text and keys. The window list mirrors the MDI area's subwindows row by row and refills
 * itself after closing any of them.
 */
#include "FrameDialogs.h"

#include "CommandTable.h"

#include "qzshared/HelpService.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The dialog's object name and the help topic that Help asks for both use this number.
constexpr uint32_t kCustomizeHelpId = 16104;

}  // namespace

CCustomizeDlg::CCustomizeDlg(const QList<QToolBar*>& toolbars, QAction* keyboardMap, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("idd_%1").arg(kCustomizeHelpId));
    setWindowTitle(QStringLiteral("Customize"));
    setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Toolbars:")));
    for (QToolBar* toolbar : toolbars) {
        auto* box = new QCheckBox(toolbar->windowTitle());
        box->setObjectName(QStringLiteral("show_") + toolbar->objectName());
        // Visibility is taken relative to the parent, so a toolbar counts as shown even while the
        // frame itself is not yet visible.
        box->setChecked(toolbar->isVisibleTo(toolbar->parentWidget()));
        connect(box, &QCheckBox::toggled, toolbar, &QToolBar::setVisible);
        layout->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close | QDialogButtonBox::Help);
    QPushButton* keys = buttons->addButton(QStringLiteral("&Keyboard Map..."), QDialogButtonBox::ActionRole);
    // The button only triggers the action, so whatever that action is connected to is what opens
    // the map.
    connect(keys, &QPushButton::clicked, keyboardMap, &QAction::trigger);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { RequestHelp(kCustomizeHelpId); });
    layout->addWidget(buttons);
}

CKeyboardMapDlg::CKeyboardMapDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CKeyboardMapDlg"));
    setWindowTitle(QStringLiteral("Keyboard Map"));
    auto* table = new QTableWidget(0, 2);
    table->setHorizontalHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    for (const SCommandInfo& info : CommandTable()) {
        // Entries with empty text only reserve keys that no command serves, and commands without
        // keys have nothing to show.
        if (info.shortcuts.isEmpty() || info.text.isEmpty())
            continue;
        QStringList keys;
        for (const QString& key : info.shortcuts)
            keys.append(QKeySequence(key).toString(QKeySequence::NativeText));
        const int row = table->rowCount();
        table->insertRow(row);
        // The "&" mnemonic marks are stripped from the menu text.
        table->setItem(row, 0, new QTableWidgetItem(QString(info.text).remove(u'&')));
        table->setItem(row, 1, new QTableWidgetItem(keys.join(QStringLiteral(", "))));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(buttons);
    resize(420, 480);
}

CWindowListDlg::CWindowListDlg(QMdiArea* area, QWidget* parent)
    : QDialog(parent)
    , m_area(area)
    , m_list(new QListWidget)
{
    setObjectName(QStringLiteral("CWindowListDlg"));
    setWindowTitle(QStringLiteral("Windows"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* activate = new QPushButton(QStringLiteral("&Activate"));
    auto* close = new QPushButton(QStringLiteral("&Close Window(s)"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->addButton(activate, QDialogButtonBox::ActionRole);
    buttons->addButton(close, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(activate, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = m_list->currentItem()) {
            // A row's number is the subwindow's position, because Fill adds the windows in
            // subWindowList order.
            m_area->setActiveSubWindow(m_area->subWindowList().value(m_list->row(item)));
            accept();
        }
    });
    connect(close, &QPushButton::clicked, this, [this] {
        // The list is taken once before any window closes, so each selected row still matches the
        // window it showed.
        const QList<QMdiSubWindow*> windows = m_area->subWindowList();
        for (QListWidgetItem* item : m_list->selectedItems()) {
            if (QMdiSubWindow* window = windows.value(m_list->row(item)))
                window->close();
        }
        // Refilled so that the rows match the windows that are still open.
        Fill();
    });
    // A double-click acts like Activate.
    connect(m_list, &QListWidget::itemDoubleClicked, activate, &QPushButton::click);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    Fill();
}

void CWindowListDlg::Fill()
{
    m_list->clear();
    for (QMdiSubWindow* window : m_area->subWindowList())
        m_list->addItem(window->windowTitle());
    if (QMdiSubWindow* active = m_area->activeSubWindow())
        m_list->setCurrentRow(int(m_area->subWindowList().indexOf(active)));
}
