// The main frame's Find command: the Find Files dialog of the scanner, the checks of its answer, and the search
// run inside the search progress dialog into the Search Results list.
#include "MainFrame.h"

#include "app/CatalogApp.h"
#include "OutputBar.h"
#include "app/ScannerFacade.h"
#include "panes/SearchProgressDlg.h"
#include "model/ViewDataSource.h"
#include "app/ViewEventBus.h"

#include "qzarchive/ArchiveSearch.h"
#include "qzshared/Path.h"
#include "qzshared/PromptService.h"
#include "qzshared/SearchExpression.h"

namespace {

// Expression type 1 maps to any word and 2 to marked; every other value, 0 included, maps to all
// words.
QZE_TextSearchMode SearchMode(uint32_t expressionType)
{
    switch (expressionType) {
    case 1:
        return QZE_SEARCH_ANY_WORD;
    case 2:
        return QZE_SEARCH_MARKED;
    default:
        return QZE_SEARCH_ALL_WORDS;
    }
}

// Blanks only: the place may hold other white space in its names.
QString TrimBlanks(const QString& text)
{
    // Only spaces are removed: "  \A\B  " becomes "\A\B", while tabs stay.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// Frees the record's parsed expression on every way out.
struct SParsedExpressionScope {
    SArchiveFindParam& find;
    // This frees the parsed expression on every return from FindItems. It runs before find is
    // destroyed, because parsed is declared after it.
    ~SParsedExpressionScope() { FreeSearchParameters(find.parsedExpression); }
};

}  // namespace

void CMainFrame::FindItems(CViewDataSource* source, const CCatalogItemIDList& place)
{
    IScannerFacade* scanner = m_app.Scanner();
    if (!source || !scanner)
        return;
    if (!source->CanSearch(place)) {
        TellNotSearchable();
        return;
    }
    // The Where field is filled in advance with the display path of the searched place.
    auto find = std::make_unique<SArchiveFindParam>();
    SParsedExpressionScope parsed{*find};
    if (source->GetDisplayPath(place, 0, find->findWhere) != 0)
        return;
    find->criteria = 0;
    // A non-zero answer from SetupFind ends the command without searching.
    if (scanner->SetupFind(find.get()) != 0)
        return;

    CCatalogItemIDList where;
    // Each answer is checked. A rejected answer reopens the dialog with the record as it was left;
    // an invalid path also marks Where as the wrong field.
    for (;;) {
        find->findWhere = TrimBlanks(find->findWhere);
        where.Empty();
        const int32_t resolved = source->ParseDisplayPath(find->findWhere, &where);
        // A negative result ends the command silently. A positive one is an invalid path.
        if (resolved < 0)
            return;
        bool acceptable = true;
        if (resolved > 0) {
            CPromptService::message(QStringLiteral("Invalid Path: \"%1\"").arg(find->findWhere),
                                    windowTitle(), PromptIcon::Warning);
            find->wrongField = QZ_FIND_FIELD_WHERE;
            acceptable = false;
        } else if (!source->CanSearch(where)) {
            TellNotSearchable();
            acceptable = false;
        }
        // The text criterion is dropped when its expression is empty. Otherwise the old parse is
        // freed and the expression is parsed again, so repeated answers do not leak.
        if (find->criteria & QZ_FIND_TEXT) {
            FreeSearchParameters(find->parsedExpression);
            if (find->textExpression.isEmpty()) {
                find->criteria &= ~QZ_FIND_TEXT;
            } else if (ParseSearchExpression(find->textExpression, find->parsedExpression,
                                             SearchMode(find->expressionType)) != 0) {
                CPromptService::message(QStringLiteral("Invalid Founded Expression"), windowTitle(),
                                        PromptIcon::Warning);
                acceptable = false;
            }
        }
        if (acceptable)
            break;
        if (scanner->SetupFind(find.get()) != 0)
            return;
    }
    find->searchAliases = 1;

    // The Search Results list is brought forward in the Output bar before the search fills it.
    CSearchResultList* results = m_outputBar->SearchResults();
    CViewEvent show(VIEW_EVENT_SHOW_OUTPUT);
    show.sender = this;
    show.parameter = 1;
    show.extra = OUTPUT_LIST_SEARCH_RESULTS;
    m_app.EventBus()->Broadcast(VIEW_KIND_OUTPUT_BAR, &show);

    find->metaDataParser = scanner->GetKelParserExternal();
    // The search lambda captures locals by reference. This works because exec is modal and returns
    // before they go away.
    CSearchProgressDlg progress(
        [&](CProgressStatus* status) { return source->Search(where, find.get(), status, results); }, this);
    progress.exec();
}

void CMainFrame::TellNotSearchable()
{
    CPromptService::message(
        QStringLiteral("A database catalogue keeps only the folders of its volumes and cannot be searched."),
        windowTitle(), PromptIcon::Warning);
}
