// Asked when an external parser is added for an extension whose text no rule extracts: the parser would run in
// no scan. The user picks the rules whose text filter takes the extension; "Maximal details" comes ticked.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QDialog>
#include <QList>

class QListWidget;

class CRuleChoiceDlg : public QDialog {
    Q_OBJECT
public:
    CRuleChoiceDlg(const std::vector<QzProfilePtr>& rules, const QString& extension, QWidget* parent = nullptr);

    // Rows of the rule table the user ticked, in table order.
    QList<int> chosenRows() const;

private:
    QListWidget* m_rules;
};
