/*
 * Builds a checklist of the extensions that have parsers in one category and turns the checked
 * ones into a "|"-separated filter. CFilterModel holds the rows in extension order with their
 * checks; CFilterDlg shows them as checkable tree items in the same order. takeChecks copies the
 * items' checks into the model before any model-wide change and on accept, and showChecks copies
 * them back afterwards. On accept the joined result replaces m_filter.
 */
#include "FilterDlg.h"

#include "DialogParts.h"
#include "ExtensionsEditor.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>

CFilterModel::CFilterModel(const QZ_SHARED_PARSER& state, uint32_t categoryBit, const QString& filter)
{
    // The category is given as one bit; its position picks the list, so bit 0x4 gives list 2.
    const auto list = QZE_CategoryList(std::countr_zero(categoryBit));
    // Both sides are upper-cased and wrapped in bars so only whole names match: "jpg|PNG" becomes
    // "|JPG|PNG|", which contains "|PNG|" for a record "png" but not "|PN|" for "pn".
    const QString wrapped = QStringLiteral("|") + filter.toUpper() + QStringLiteral("|");
    for (const QzExtensionPtr& record : state.extensions) {
        if (record->List(list).isEmpty())
            continue;
        const int icon = ExtensionSmallIcon(state, *record);
        const QString needle = QStringLiteral("|") + record->extension.toUpper() + QStringLiteral("|");
        // The system icon is shown as image 0 of the small-icon list.
        m_rows.push_back({record->extension, record->comment, icon == QZ_ROW_SYSTEM_ICON ? 0 : icon,
                          wrapped.contains(needle)});
    }
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const SRow& a, const SRow& b) {
        const int folded = a.extension.compare(b.extension, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.extension < b.extension;
    });
}

void CFilterModel::setChecked(int row, bool checked)
{
    if (row >= 0 && row < int(m_rows.size()))
        m_rows[size_t(row)].checked = checked;
}

void CFilterModel::enableAll()
{
    for (SRow& row : m_rows)
        row.checked = true;
}

void CFilterModel::invertAll()
{
    for (SRow& row : m_rows)
        row.checked = !row.checked;
}

QString CFilterModel::result() const
{
    QStringList checked;
    for (const SRow& row : m_rows) {
        if (row.checked)
            checked.append(row.extension);
    }
    // Checked extensions are joined in row order, so the filter's own order is not kept, and
    // extensions not in this category are dropped.
    return checked.join(u'|');
}

CFilterDlg::CFilterDlg(const QZ_SHARED_PARSER& state, uint32_t categoryBit, const QString& filter, QWidget* parent)
    : QDialog(parent), m_model(state, categoryBit, filter), m_filter(filter)
{
    setObjectName(DialogName(kDialogId));
    setWindowTitle(QStringLiteral("Filter"));
    m_list = Named(new QTreeWidget(this), 23042);
    m_list->setHeaderLabels({QStringLiteral("Extension"), QStringLiteral("Comment")});
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    // The first column holds a check box and an icon before the text: room for both beside the 70 pixels.
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_list);
    m_list->header()->resizeSection(0, 70 + indicator + style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_list) + 8);
    m_list->setMinimumSize(340, 280);
    for (const CFilterModel::SRow& row : m_model.rows()) {
        auto* item = new QTreeWidgetItem(m_list, {row.extension, row.comment});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Icon indices outside the small-icon list leave the item without an icon.
        if (row.smallIcon >= 0 && row.smallIcon < state.smallIcons.Count())
            item->setIcon(0, QIcon(QPixmap::fromImage(state.smallIcons.images[row.smallIcon])));
    }
    showChecks();
    auto* label = new QLabel(QStringLiteral("&Extensions:"), this);
    label->setBuddy(m_list);
    auto* enableAll = new QPushButton(QStringLiteral("Enable &All"), this);
    enableAll->setObjectName(QStringLiteral("idc_enable_all"));
    auto* invertAll = new QPushButton(QStringLiteral("&Invert All"), this);
    invertAll->setObjectName(QStringLiteral("idc_invert_all"));
    connect(enableAll, &QPushButton::clicked, this, [this] {
        // The current clicks are read into the model first; without this the model would change
        // stale checks and showChecks would undo the user's clicks.
        takeChecks();
        m_model.enableAll();
        showChecks();
    });
    connect(invertAll, &QPushButton::clicked, this, [this] {
        takeChecks();
        m_model.invertAll();
        showChecks();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(enableAll);
    buttons->addWidget(invertAll);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    layout->addWidget(MakeButtonRow(this, kDialogId));
}

void CFilterDlg::takeChecks()
{
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        m_model.setChecked(row, m_list->topLevelItem(row)->checkState(0) == Qt::Checked);
}

void CFilterDlg::showChecks()
{
    // Items were created in model row order, so item position equals model row.
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        m_list->topLevelItem(row)->setCheckState(0, m_model.rows()[size_t(row)].checked ? Qt::Checked : Qt::Unchecked);
}

void CFilterDlg::accept()
{
    // The latest clicks must reach the model before its result is read.
    takeChecks();
    m_filter = m_model.result();
    QDialog::accept();
}
