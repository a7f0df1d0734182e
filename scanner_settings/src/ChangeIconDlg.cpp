/*
 * Lets the user pick one icon from an icon file. The dialog shows a read-only path field with a
 * browse button, a grid of the file's icons and a Use Default Icon button. listIcons asks the
 * shell service for the icons in the shown file, stores each icon's index in its item and
 * preselects the item whose index equals m_index. browse swaps the file and lists again. accept,
 * or Use Default Icon with -1, writes the result into m_index, which index() then returns
 * alongside path().
 */
#include "ChangeIconDlg.h"

#include "DialogParts.h"
#include "SettingsUi.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CChangeIconDlg::CChangeIconDlg(const QString& path, int index, QWidget* parent) : QDialog(parent), m_index(index)
{
    setObjectName(DialogName(kDialogId));
    setWindowTitle(QStringLiteral("Change Icon"));
    m_path = Named(new QLineEdit(path, this), 23070);
    m_path->setReadOnly(true);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("idc_browse"));
    // The button's width is the text width of "..." plus 24 pixels, so it stays narrow instead of
    // taking the style's default button width.
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    m_icons = Named(new QListWidget(this), 23042);
    m_icons->setViewMode(QListView::IconMode);
    m_icons->setIconSize(QSize(32, 32));
    m_icons->setMovement(QListView::Static);
    m_icons->setGridSize(QSize(48, 48));
    // The items have no text, so the whole item shows the selection.
    m_icons->setStyleSheet(QStringLiteral("QListView::item:selected { background: palette(highlight); }"));
    m_icons->setMinimumSize(320, 120);
    auto* useDefault = new QPushButton(QStringLiteral("Use Default Icon"), this);
    useDefault->setObjectName(QStringLiteral("idc_use_default"));
    connect(browse, &QPushButton::clicked, this, &CChangeIconDlg::browse);
    // This skips the accept override, so any icon selected in the grid is ignored and the result
    // is -1.
    connect(useDefault, &QPushButton::clicked, this, [this] {
        m_index = -1;
        QDialog::accept();
    });

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), this));
    fileRow->addWidget(m_path, 1);
    fileRow->addWidget(browse);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(useDefault);
    bottom->addStretch();
    bottom->addWidget(MakeButtonRow(this, kDialogId));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(new QLabel(QStringLiteral("Icons:"), this));
    layout->addWidget(m_icons, 1);
    layout->addLayout(bottom);
    listIcons();
}

QString CChangeIconDlg::path() const
{
    return m_path->text();
}

void CChangeIconDlg::listIcons()
{
    m_icons->clear();
    // m_index still holds the starting index during listing. After browse, the icon with that same
    // index in the new file gets preselected, if there is one.
    for (const SFileIcon& icon : CSettingsUi::current().shell().iconsInFile(m_path->text())) {
        auto* item = new QListWidgetItem(icon.icon, QString(), m_icons);
        // The icon's index in the file is kept in UserRole because it need not equal the item's
        // position in the grid, and accept reads it back from there.
        item->setData(Qt::UserRole, icon.index);
        if (icon.index == m_index)
            m_icons->setCurrentItem(item);
    }
    // When no icon matched m_index there is no current item, and nothing scrolls.
    if (m_icons->currentItem())
        m_icons->scrollToItem(m_icons->currentItem());
    m_icons->setFocus();
}

void CChangeIconDlg::browse()
{
    const QString chosen = CSettingsUi::current().chooseFile(
        this, QStringLiteral("Change Icon"), m_path->text(),
        QStringLiteral("Icon Files (*.ico *.dll *.exe *.png *.svg);;All Files (*)"));
    // An empty answer from the chooser leaves both the file and the grid as they were.
    if (chosen.isEmpty())
        return;
    m_path->setText(chosen);
    listIcons();
}

void CChangeIconDlg::accept()
{
    QListWidgetItem* item = m_icons->currentItem();
    // An item can be current without being selected, for example after the user deselects it. That
    // case, like an empty grid, gives -1.
    m_index = item && item->isSelected() ? item->data(Qt::UserRole).toInt() : -1;
    QDialog::accept();
}
