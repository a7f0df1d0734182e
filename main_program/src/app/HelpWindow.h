// The program's own help window: the HTML pages of the help folder in a text browser, so that help needs
// nothing outside the program.
#pragma once

#include <QWidget>

class QTextBrowser;

class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);

    // Shows the page at path and brings the window forward; false, and the window as it was, when the page
    // cannot be read.
    bool ShowPage(const QString& path);
    QTextBrowser* Browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};
