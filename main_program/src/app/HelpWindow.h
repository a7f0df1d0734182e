// The program's own help window: the HTML pages of the help folder in a text browser, with a search over the
// pages, so that help needs nothing outside the program.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLineEdit;
class QTextBrowser;

// A help page that a search found.
struct SHelpPageHit {
    QString path;
    QString title;
};

// The pages ("*.html") of folder whose text holds every word of query (words split at white space), without
// regard to case and not counting the markup, sorted by title. None for a query without words.
QList<SHelpPageHit> SearchHelpPages(const QString& folder, const QString& query);

class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);

    // Shows the page at path and brings the window forward; false, and the window as it was, when the page
    // cannot be read. A window that was hidden is first sized and placed to fit the screen.
    bool ShowPage(const QString& path);
    // Puts the focus in the search field with its text selected.
    void StartSearch();
    QTextBrowser* Browser() const { return m_browser; }
    QLineEdit* SearchField() const { return m_search; }

private:
    void ShowSearchResults();
    void FitToScreen();

    QLineEdit* m_search;
    QTextBrowser* m_browser;
    QString m_folder;  // the folder of the pages, from the last page shown
};
