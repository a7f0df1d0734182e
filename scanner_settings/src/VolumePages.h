// The media, rule and summary pages of the create-media-image wizard.
#pragma once

#include "SetupVolume.h"

#include <QTimer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeWidget;

// The media page: the optical and removable drives, then "From Path".
class CVolumePage1 : public CWizardPage {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23022;
    static constexpr int kPollInterval = 5000;

    explicit CVolumePage1(CSetupVolume* sheet);

    QString path() const;
    // One look at the drives, as the poll timer does: the list is filled again when they changed.
    void pollDrives();

    void enter(int previousIndex) override;
    int next() override;
    int back() override { return -1; }

private:
    void fill();
    void onSelectionChanged();
    void onPathChanged();
    void browse();
    // The roots and names of the drives, to see whether they changed.
    QString driveSignature() const;

    QListWidget* m_list;
    QLineEdit* m_path;
    QPushButton* m_browse;
    QLabel* m_mediaInfo;
    QTimer m_poll;
    QString m_filled;  // driveSignature() of the last fill
    bool m_filling = false;
};

// The rule page: the scanning rules with their icons and comments.
class CVolumePage2 : public CWizardPage {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23023;
    // The rule selected when the state block names none.
    static constexpr int kDefaultRow = 4;

    explicit CVolumePage2(CSetupVolume* sheet);

    void enter(int previousIndex) override;
    int next() override;
    int back() override { return QZ_PAGE_IMAGE_NAME; }

private:
    void fill();
    void onRowChanged(int row);
    void setupRules();
    void editPasswords();

    QListWidget* m_list;
    QLabel* m_preselected;  // which rule the page chose for the user
    QLabel* m_comment;
    QPushButton* m_setupRules;
};

// The summary page: what the job holds, and the tracks of a CDDB job.
class CVolumePage3 : public CWizardPage {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23024;

    explicit CVolumePage3(CSetupVolume* sheet);

    void enter(int previousIndex) override;
    int next() override { return -1; }
    int back() override;
    // Start: for a job that is committed without a scan, one item per track into the job's volume.
    void finish();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill();
    void fitColumns();

    QTreeWidget* m_list;
};
