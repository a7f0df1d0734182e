/*
 * Lists every rule of the table as a checkable row whose number matches the rule's index, and
 * reports the ticked rows once the dialog closes; the caller decides what to do with them.
 */
#include "RuleChoiceDlg.h"

#include "RuleOps.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// "Maximal details", the fullest factory rule.
constexpr int kPreselectedRow = QZ_FACTORY_RULE_COUNT - 1;

}  // namespace

CRuleChoiceDlg::CRuleChoiceDlg(const std::vector<QzProfilePtr>& rules, const QString& extension, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("idd_rule_choice"));
    setWindowTitle(QStringLiteral("Scanning Rules"));
    auto* text = new QLabel(QStringLiteral("No scanning rule reads the text of \"%1\" files, so no scan runs the new "
                                           "parser. Tick \"%1\" in the text filter of these rules:")
                                .arg(extension),
                            this);
    text->setObjectName(QStringLiteral("idc_rule_choice_text"));
    text->setWordWrap(true);
    m_rules = new QListWidget(this);
    m_rules->setObjectName(QStringLiteral("idc_rule_choice_list"));
    for (size_t row = 0; row < rules.size(); ++row) {
        auto* item = new QListWidgetItem(rules[row]->name, m_rules);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Only row QZ_FACTORY_RULE_COUNT - 1, that is 4, starts ticked; a table with fewer than
        // five rules starts with nothing ticked.
        item->setCheckState(int(row) == kPreselectedRow ? Qt::Checked : Qt::Unchecked);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The Ok and Cancel roles keep their behaviour under new labels, so accepted and rejected
    // still close the dialog as Ok and Cancel would.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Tick in Rules"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Leave Rules"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_rules, 1);
    layout->addWidget(buttons);
    resize(440, 300);
}

QList<int> CRuleChoiceDlg::chosenRows() const
{
    QList<int> rows;
    // Walks every row; an empty result means nothing was ticked, whatever the dialog's result was.
    for (int row = 0; row < m_rules->count(); ++row) {
        if (m_rules->item(row)->checkState() == Qt::Checked)
            rows.append(row);
    }
    return rows;
}
