// The Filter dialog of the rule pages: which extensions of one category a rule's filter lists.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QDialog>
#include <QString>

#include <vector>

class QTreeWidget;

// The rows of the Filter dialog without widgets.
class CFilterModel {
public:
    struct SRow {
        QString extension;
        QString comment;
        int smallIcon;  // image of the state block's small-icon list
        bool checked;
    };

    // categoryBit: 1 text, 2 image, 8 archive. One row per extension whose list of the category is not empty,
    // ascending by extension; checked when the filter lists it (ignoring case).
    CFilterModel(const QZ_SHARED_PARSER& state, uint32_t categoryBit, const QString& filter);

    const std::vector<SRow>& rows() const { return m_rows; }
    void setChecked(int row, bool checked);
    void enableAll();
    void invertAll();
    // The checked extensions in row order joined by "|".
    QString result() const;

private:
    std::vector<SRow> m_rows;
};

class CFilterDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23004;

    CFilterDlg(const QZ_SHARED_PARSER& state, uint32_t categoryBit, const QString& filter, QWidget* parent = nullptr);

    // After OK the new filter, else the one given.
    QString filter() const { return m_filter; }
    void accept() override;

private:
    void takeChecks();
    void showChecks();

    CFilterModel m_model;
    QString m_filter;
    QTreeWidget* m_list;
};
