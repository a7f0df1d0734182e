// The Change Icon dialog of the General rule page: an icon file and one of its icons.
#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;

class CChangeIconDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 23013;

    CChangeIconDlg(const QString& path, int index, QWidget* parent = nullptr);

    QString path() const;
    // The chosen icon's index in the file; -1 for none or the default icon.
    int index() const { return m_index; }

    void accept() override;

private:
    void listIcons();
    void browse();

    int m_index;
    QLineEdit* m_path;
    QListWidget* m_icons;
};
