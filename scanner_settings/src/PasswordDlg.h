// The Set Password dialog: edits the scan's password list, before a scan (from the wizard) or during it, when an
// encrypted item needs a password. The passwords live in memory only; nothing here logs or writes them.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QDialog>

class QCheckBox;
class QComboBox;

class CPasswordDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23030;
    static constexpr qsizetype kPasswordMax = 499;

    // In scan mode the dialog names the encrypted file and offers "Do not show again during this scanning".
    CPasswordDlg(QZ_SHARED_PARSER* state, bool scanMode, const QString& encryptedFile, QWidget* parent = nullptr);

    bool doNotShowAgain() const;

    // Adds the typed text, then replaces the state block's password list with the combo box's items.
    void accept() override;

private:
    void add();
    void remove();

    QZ_SHARED_PARSER* m_state;
    QComboBox* m_passwords;
    QCheckBox* m_doNotShowAgain;
};
