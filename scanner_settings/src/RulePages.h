// The five pages of the Scanning Rules dialog. A page holds no copy of the rule: ShowRule reads the rule record
// and only StoreRule writes it, except that "Change Icon..." and "Reset Factory Setting" write into it at once.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

class CRulePage : public QWidget {
    Q_OBJECT
public:
    // The page's own controls, the "Reset Factory Setting" button included.
    CRulePage(int pageId, QWidget* parent);

    // Loads the shown rule into the controls.
    virtual void ShowRule() {}
    // Takes the rule to show: the button "Reset Factory Setting" is enabled only for factory rules.
    virtual void SetRule(QZ_SHARED_PARSER* state, int ruleIndex);
    // Writes the controls into the shown rule.
    virtual void StoreRule() {}

signals:
    // The shown rule's icon changed.
    void iconChanged();

protected:
    QZ_PROFILE* rule() const;
    QZ_SHARED_PARSER* state() const { return m_state; }
    // The page's own controls go here, above the "Reset Factory Setting" row.
    QVBoxLayout* content() const { return m_content; }
    // Copies the factory template of the rule's position over the whole rule and shows it again.
    void resetFactorySetting();
    // The Filter dialog for the category over the filter; true with the new filter on OK.
    bool chooseFilter(uint32_t categoryBit, QString& filter);

private:
    QZ_SHARED_PARSER* m_state = nullptr;
    int m_ruleIndex = -1;
    QPushButton* m_reset;
    QVBoxLayout* m_content;
};

class CGeneralRulePage : public CRulePage {
    Q_OBJECT
public:
    explicit CGeneralRulePage(QWidget* parent = nullptr);
    void ShowRule() override;
    void SetRule(QZ_SHARED_PARSER* state, int ruleIndex) override;
    void StoreRule() override;

private:
    void updateDepth();
    void changeIcon();

    QCheckBox* m_limit;
    QSpinBox* m_depth;
    QLabel* m_levels;
    QCheckBox* m_hiddenFolders;
    QCheckBox* m_hiddenFiles;
    QCheckBox* m_zeroFiles;
    QCheckBox* m_recycleBin;
    QCheckBox* m_fileNames;
    QCheckBox* m_aliases;
    QCheckBox* m_askPassword;
    QPushButton* m_changeIcon;
};

class CTextRulePage : public CRulePage {
    Q_OBJECT
public:
    explicit CTextRulePage(QWidget* parent = nullptr);
    void ShowRule() override;
    void StoreRule() override;

private:
    QCheckBox* m_limit;
    QSpinBox* m_maxChars;
    QComboBox* m_codePage;
    QString m_filter;
};

class CThumbnailRulePage : public CRulePage {
    Q_OBJECT
public:
    explicit CThumbnailRulePage(QWidget* parent = nullptr);
    void ShowRule() override;
    void StoreRule() override;

private:
    QSpinBox* m_first;
    QSpinBox* m_next;
    QCheckBox* m_limit;
    QSpinBox* m_max;
    QString m_filter;
};

class CArchiveRulePage : public CRulePage {
    Q_OBJECT
public:
    explicit CArchiveRulePage(QWidget* parent = nullptr);
    void ShowRule() override;
    void StoreRule() override;

private:
    QCheckBox* m_nested;
    QString m_filter;
};

class CMetadataRulePage : public CRulePage {
    Q_OBJECT
public:
    explicit CMetadataRulePage(QWidget* parent = nullptr);
    void ShowRule() override;
    void StoreRule() override;

private:
    QCheckBox* m_documentProperties;
    QCheckBox* m_exif;
    QCheckBox* m_parserData;
};
