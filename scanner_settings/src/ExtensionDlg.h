// The two small dialogs of the Extensions dialog: New/Change Extension and Add External Parser.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

class CExtensionDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23202;
    static constexpr int kSystemDefault = -1;

    // New mode with record -1, else change mode for that record of the extension table.
    CExtensionDlg(QZ_SHARED_PARSER* state, int record, QWidget* parent = nullptr);

    // After OK: the extension (lower case, without a leading dot) and the file type.
    QString extension() const { return m_extension; }
    QString fileType() const;

    void accept() override;

private:
    void addParserChoices(const QString& extension);
    void updateDefaultIcon();

    QZ_SHARED_PARSER* m_state;
    int m_record;
    QString m_extension;
    QLineEdit* m_extensionEdit;
    QComboBox* m_fileType;
    QComboBox* m_icon;
};

class CExternalParserDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23203;

    CExternalParserDlg(const QString& description, const QString& path, const QString& command,
                       QWidget* parent = nullptr);

    QString description() const;
    QString path() const;
    QString command() const;

    void accept() override;

private:
    void browse();

    QLineEdit* m_description;
    QLineEdit* m_path;
    QLineEdit* m_command;
};
