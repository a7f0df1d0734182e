/*
 * Shows the HTML pages of the help folder in a text browser, with a search field above it.
 * ShowPage remembers the folder of the last page it shows, and a search started by Return in the
 * field looks only in that folder through SearchHelpPages. The results become an HTML list of file
 * links in the same browser, so a click opens a page there. FitToScreen runs only when the window
 * is hidden, so a window the user has moved or resized keeps its place when it shows later pages.
 */
#include "HelpWindow.h"

#include "AppIcons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QSize kPreferredSize(720, 560);
// Room for the window manager's frame while the window has not been shown yet and its frame is not known.
const QSize kFrameAllowance(16, 48);

}  // namespace

QList<SHelpPageHit> SearchHelpPages(const QString& folder, const QString& query)
{
    // Splitting at runs of white space and skipping empty parts turns "  disk  scan " into "disk"
    // and "scan"; a blank query gives no words and no hits.
    const QStringList words = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QList<SHelpPageHit> hits;
    if (words.isEmpty())
        return hits;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The page is parsed as HTML so that words match only the text a reader sees, not tags or
        // attribute values.
        QTextDocument page;
        page.setHtml(QString::fromUtf8(file.readAll()));
        const QString text = page.toPlainText();
        const bool all = std::all_of(words.cbegin(), words.cend(),
                                     [&](const QString& word) { return text.contains(word, Qt::CaseInsensitive); });
        // The title comes from the page's title element; a page without one gets an empty title.
        if (all)
            hits.append({file.fileName(), page.metaInformation(QTextDocument::DocumentTitle)});
    }
    // The title comparison follows the user's locale; std::sort does not keep any order among
    // pages with equal titles.
    std::sort(hits.begin(), hits.end(), [](const SHelpPageHit& a, const SHelpPageHit& b) {
        return a.title.localeAwareCompare(b.title) < 0;
    });
    return hits;
}

CHelpWindow::CHelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_search(new QLineEdit(this))
    , m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Velkor Help"));
    setWindowIcon(ProgramIcon());
    m_search->setObjectName(QStringLiteral("HelpSearch"));
    m_search->setPlaceholderText(QStringLiteral("Words to find in the help pages"));
    m_search->setClearButtonEnabled(true);
    auto* label = new QLabel(QStringLiteral("&Search:"), this);
    label->setBuddy(m_search);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(6, 6, 6, 0);
    searchRow->addWidget(label);
    searchRow->addWidget(m_search, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(searchRow);
    layout->addWidget(m_browser);
    // This is the preferred size; FitToScreen may shrink it before the first show.
    resize(kPreferredSize);
    connect(m_search, &QLineEdit::returnPressed, this, &CHelpWindow::ShowSearchResults);
}

bool CHelpWindow::ShowPage(const QString& path)
{
    const QFileInfo page(path);
    if (!page.isFile() || !page.isReadable())
        return false;
    // The folder changes only after the page passed the readability check, so a failed call leaves
    // the search folder as it was.
    m_folder = page.absolutePath();
    m_browser->setSource(QUrl::fromLocalFile(page.absoluteFilePath()));
    if (!isVisible())
        FitToScreen();
    show();
    raise();
    activateWindow();
    return true;
}

void CHelpWindow::StartSearch()
{
    m_search->setFocus();
    m_search->selectAll();
}

void CHelpWindow::ShowSearchResults()
{
    const QString query = m_search->text().trimmed();
    const QList<SHelpPageHit> hits = SearchHelpPages(m_folder, query);
    QString html = QStringLiteral("<h1>Search</h1>");
    if (hits.isEmpty()) {
        // The query is escaped so that markup typed into the field shows as text.
        html += QStringLiteral("<p>No page holds \"%1\".</p>").arg(query.toHtmlEscaped());
    } else {
        html += QStringLiteral("<p>Pages that hold \"%1\":</p><ul>").arg(query.toHtmlEscaped());
        for (const SHelpPageHit& hit : hits) {
            // Each hit links to its file URL, so following it loads the page in the browser.
            html += QStringLiteral("<li><a href=\"%1\">%2</a></li>")
                        .arg(QUrl::fromLocalFile(hit.path).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                             hit.title.toHtmlEscaped());
        }
        html += QStringLiteral("</ul>");
    }
    m_browser->setHtml(html);
}

// The window's frame lies wholly on the screen of its owner, centred over the owner where there is room.
void CHelpWindow::FitToScreen()
{
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Before the window manager has framed the window, frame and client sizes are equal and the
    // difference is null, so the fixed allowance is used.
    const QSize shownFrame = frameGeometry().size() - geometry().size();
    const QSize frame = shownFrame.isNull() ? kFrameAllowance : shownFrame;
    // With a 1280x700 work area and a 16x48 frame, 720x560 fits unchanged; with 800x500 the height
    // drops to 452, but never below the layout's minimum size hint.
    const QSize size = kPreferredSize.boundedTo(available.size() - frame).expandedTo(minimumSizeHint());
    resize(size);
    QRect outer(QPoint(), size + frame);
    outer.moveCenter(owner ? owner->frameGeometry().center() : available.center());
    // This clamp keeps the right edge inside the work area; when the window is wider than that
    // area, the left edge wins. A centred left of 900 on a 1280-wide area with a 736-wide frame
    // becomes 544.
    const int left = std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width()));
    const int top = std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height()));
    move(left, top);  // a window's position is that of its frame
}
