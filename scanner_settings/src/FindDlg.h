// The Find Files dialog: the criteria of a catalogue search, with the histories of typed names, places and texts.
#pragma once

#include "FindForm.h"

#include <QDialog>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QSpinBox;

class CFindDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23026;

    // Shows the record's criteria over the histories and options of "qzFind.xml" in the data folder.
    CFindDlg(QZ_SHARED_FIND* record, const QString& dataFolder, QWidget* parent = nullptr);

    // Writes "qzFind.xml" and the record, then closes; a file that cannot be written keeps it open.
    void accept() override;

private:
    // The attribute boxes and their Windows attribute bits.
    struct SAttributeBox {
        QCheckBox* box;
        uint32_t bit;
    };
    std::array<SAttributeBox, 5> attributeBoxes() const;
    void showForm(const SFindForm& form);
    SFindForm readForm() const;
    void updateEnabled();

    QZ_SHARED_FIND* m_record;
    QString m_settingsPath;
    SFindForm m_loaded;  // the histories as loaded
    QComboBox* m_findWhat;
    QComboBox* m_findWhere;
    QCheckBox* m_searchArchives;
    QCheckBox* m_findText;
    QComboBox* m_text;
    QCheckBox* m_wholeWords;
    QCheckBox* m_caseSensitive;
    QCheckBox* m_searchMetadata;
    QCheckBox* m_searchAliases;
    QButtonGroup* m_expression;
    QCheckBox* m_dateBetween;
    QDateTimeEdit* m_firstDate;
    QDateTimeEdit* m_secondDate;
    QCheckBox* m_notOlder;
    QSpinBox* m_age;
    QComboBox* m_ageUnit;
    QCheckBox* m_fileSize;
    QComboBox* m_sizeComparison;
    QSpinBox* m_size;
    QComboBox* m_sizeUnit;
    QCheckBox* m_attributes;
    QCheckBox* m_archive;
    QCheckBox* m_readOnly;
    QCheckBox* m_hidden;
    QCheckBox* m_system;
    QCheckBox* m_directory;
};
