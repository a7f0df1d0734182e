// A small modeless progress window ("Search....") with one line of text and a Cancel button.
// Cancel (also Escape and closing the window) only sets the cancel flag; the owner polls the flag and closes
// the dialog itself with accept(), done() or by deleting it.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;

class CProgressDlg : public QDialog {
public:
    explicit CProgressDlg(const QString& title = QStringLiteral("Progress"), QWidget* parent = nullptr);

    // Places the dialog over parent and shows it without blocking. Always true.
    bool Create(QWidget* parent = nullptr);

    void SetProgressText(const QString& text);
    void SetCancelStatus(int flag) { m_cancel = flag; }
    int GetCancelStatus() const { return m_cancel; }
    // The title given at construction; the caption shown is always "Search....".
    const QString& GetTitle() const { return m_title; }

    // Cancel: sets the cancel flag to 1 and leaves the dialog open.
    void OnCancel() { m_cancel = 1; }
    // Escape and closing the window are a Cancel.
    void reject() override { OnCancel(); }

private:
    QString m_title;
    int m_cancel = 0;
    QLabel* m_text = nullptr;
};
