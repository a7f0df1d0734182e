// The item properties sheet, its General page and the rename dialog: they show an item's name, alias and
// index (or the totals of several items) and change them through the item operations.
#pragma once

#include "model/CatalogItemIDList.h"
#include "model/ItemDetails.h"

#include <QDialog>
#include <QStringList>

class CViewDataSource;
class CViewEvent;
class CViewEventBus;
class QDialogButtonBox;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTabWidget;

class CPropPageGeneral : public QDialog {
    Q_OBJECT
public:
    // event: a show event (code 3) with the selected items and their details; bus: where a change is told. A rename page holds
    // only the name, alias and index fields.
    CPropPageGeneral(const CViewEvent& event, CViewEventBus* bus, QWidget* parent = nullptr,
                     bool renameOnly = false);

    // Changes what was edited: true when nothing needed changing or the change was made.
    bool Apply();
    bool IsModified() const { return m_modified; }
    bool IsSingleItem() const { return m_single; }
    const CCatalogItemIDList& Identifier() const { return m_identifier; }
    QLineEdit* Field(int id) const;

signals:
    void modifiedChanged(bool modified);

protected:
    void SetModified(bool modified);
    // Inside the sheet the page leaves Escape and Enter to the sheet, which cancels or confirms as a whole.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* AddField(QGridLayout* grid, int row, const QString& label, int id, int labelId = 0);
    void InitSingle(const CItemDetailsPtr& details);
    void InitMultiple(const CItemDetailsPtr& details);
    // A volume's length is not a column of the data source: the data source sums it on request.
    void ShowVolumeLength();
    void ApplyColumnFlags(int id, uint32_t flags, int labelId);
    void ReportChange(const CCatalogItemIDList& renamed);

    CViewEventBus* m_bus;
    CViewDataSource* m_dataSource = nullptr;
    bool m_single = false;
    bool m_renameOnly = false;
    bool m_modified = false;
    CCatalogItemIDList m_identifier;
    QStringList m_initial;  // name, alias, index as last shown or applied
    QList<QLineEdit*> m_fields;
    QList<QLabel*> m_labels;
};

// The sheet "Properties": one General page, OK, Cancel, Apply and Help.
class CPropertyDialog : public QDialog {
    Q_OBJECT
public:
    CPropertyDialog(const CViewEvent& event, CViewEventBus* bus, QWidget* parent = nullptr);
    CPropPageGeneral* Page() const { return m_page; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

    void accept() override;

private:
    CPropPageGeneral* m_page;
    QDialogButtonBox* m_buttons;
};

// "Rename": the page's name, alias and index fields with OK, Cancel and Help; OK closes only after a successful
// apply.
class CRenameDialog : public CPropPageGeneral {
    Q_OBJECT
public:
    CRenameDialog(const CViewEvent& event, CViewEventBus* bus, QWidget* parent = nullptr);
    void accept() override;
};
