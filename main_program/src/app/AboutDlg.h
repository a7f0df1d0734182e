// The About box.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // "2.0 (Build 1043 )": major, minor, build and the suffix, which is empty.
    static QString VersionText();
};
