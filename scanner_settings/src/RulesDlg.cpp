/*
 * Edits the shared rule list held in the parser state. The list on the left mirrors m_state->rules
 * row for row, and the five pages plus the comment edit show the rule at m_shown. Every switch
 * goes through showRule, which first stores the controls into the rule being left and then hands
 * the new row to each page, so edits survive moving between rules. The m_filling flag is raised
 * around each change the dialog makes to the list itself, so the row and item handlers react only
 * to the user. OK stores the shown rule and writes the rules file. In selection mode the list
 * stays on the wizard's rule, and nothing can be added, renamed or removed.
 */
#include "RulesDlg.h"

#include "DialogParts.h"
#include "RuleOps.h"
#include "RulePages.h"
#include "SettingsUi.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A plain-text edit that takes at most a number of characters.
void LimitText(QPlainTextEdit* edit, int limit)
{
    // Runs after each edit. Replacing the text raises textChanged again, but that second pass
    // finds the text within the limit and returns at once.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit] {
        const QString text = edit->toPlainText();
        if (text.size() <= limit)
            return;
        QTextCursor cursor = edit->textCursor();
        // The cursor keeps its place unless it lay in the cut part. With a limit of 10 and the
        // cursor at 12 after a paste, the text is cut to 10 characters and the cursor goes to 10.
        const int position = std::min(cursor.position(), limit);
        edit->setPlainText(text.left(limit));
        cursor = edit->textCursor();
        cursor.setPosition(position);
        edit->setTextCursor(cursor);
    });
}

}  // namespace

CRulesDlg::CRulesDlg(QZ_SHARED_PARSER* state, bool selectionMode, QWidget* parent)
    : QDialog(parent), m_state(state), m_selectionMode(selectionMode)
{
    setObjectName(DialogName(kDialogId));
    setWindowTitle(QStringLiteral("Scanning Rules"));

    m_list = Named(new QListWidget(this), 23025);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_list->setMinimumWidth(220);
    m_comment = Named(new QPlainTextEdit(this), 23178);
    // Leaves room for four lines of text plus a small margin for the frame.
    m_comment->setMaximumHeight(m_comment->fontMetrics().lineSpacing() * 4 + 12);
    LimitText(m_comment, int(QZ_COMMENT_MAX));
    QPalette background = m_comment->palette();
    // The comment area takes the window's colour instead of the usual edit background.
    background.setColor(QPalette::Base, palette().color(QPalette::Window));
    m_comment->setPalette(background);
    m_new = Named(new QPushButton(QStringLiteral("New"), this), 23027);
    m_copy = Named(new QPushButton(QStringLiteral("Copy"), this), 23028);
    m_change = Named(new QPushButton(QStringLiteral("Change"), this), 23156);
    m_remove = Named(new QPushButton(QStringLiteral("Remove"), this), 23029);
    // Kept for the layout of the dialog; not used.
    Named(new QCheckBox(QStringLiteral("Show factory profiles"), this), 23179)->hide();

    m_tabs = Named(new QTabWidget(this), 23011);
    // This order sets the tab order and must match tabTexts below, entry for entry.
    m_pages = {new CGeneralRulePage(m_tabs), new CTextRulePage(m_tabs), new CThumbnailRulePage(m_tabs),
               new CArchiveRulePage(m_tabs), new CMetadataRulePage(m_tabs)};
    const char* const tabTexts[kPageCount] = {"General", "Text", "Thumbnail", "Archive", "Metadata"};
    for (int page = 0; page < kPageCount; ++page) {
        m_tabs->addTab(m_pages[size_t(page)], QString::fromLatin1(tabTexts[page]));
        // An icon change on any page reaches onIconChanged, which redraws the list icons and
        // reloads every page.
        connect(m_pages[size_t(page)], &CRulePage::iconChanged, this, &CRulesDlg::onIconChanged);
    }

    auto* listLabel = new QLabel(QStringLiteral("Scanning rules:"), this);
    listLabel->setBuddy(m_list);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {m_new, m_copy, m_change, m_remove})
        buttons->addWidget(button);
    auto* left = new QVBoxLayout;
    left->addWidget(listLabel);
    left->addWidget(m_list, 1);
    left->addWidget(m_comment);
    left->addLayout(buttons);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addWidget(m_tabs, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CHeaderBand(QStringLiteral("Scanning Options"), QStringLiteral("Rules and their settings"),
                                      23030, this));
    auto* content = new QVBoxLayout;
    content->setContentsMargins(11, 6, 11, 11);
    if (QLabel* unreadable = MakeUnreadableFileLine(this, RulesFilePath(*m_state), m_state->rulesFileProblem,
                                                    QStringLiteral("The five factory rules are")))
        content->addWidget(unreadable);
    content->addLayout(body, 1);
    content->addWidget(MakeButtonRow(this, kDialogId));
    layout->addLayout(content, 1);

    m_new->setEnabled(!selectionMode);
    m_copy->setEnabled(!selectionMode);
    connect(m_list, &QListWidget::currentRowChanged, this, &CRulesDlg::onCurrentRowChanged);
    connect(m_list, &QListWidget::itemChanged, this, &CRulesDlg::onItemChanged);
    connect(m_new, &QPushButton::clicked, this, &CRulesDlg::newRule);
    connect(m_copy, &QPushButton::clicked, this, &CRulesDlg::copyRule);
    connect(m_change, &QPushButton::clicked, this, &CRulesDlg::changeRule);
    connect(m_remove, &QPushButton::clicked, this, &CRulesDlg::removeRule);

    // Editing mode always starts on the first rule; selection mode keeps the index the wizard set.
    if (!selectionMode)
        m_state->ruleIndex = 0;
    fillList();
    // The wizard's rule is shown even in selection mode, which refuses every later change of the selection.
    showRule(m_state->ruleIndex);
    // The row is set with m_filling raised, so onCurrentRowChanged neither shows the rule a second
    // time nor, in selection mode, snaps the row back.
    m_filling = true;
    m_list->setCurrentRow(m_shown);
    m_filling = false;
    if (selectionMode) {
        m_remove->setEnabled(false);
        m_change->setEnabled(false);
    }
    m_tabs->setCurrentIndex(0);
    resize(760, 500);
}

void CRulesDlg::fillList()
{
    // Raised while items are built, because setting an item's icon or flags emits itemChanged,
    // which would otherwise be taken for a rename.
    m_filling = true;
    m_list->clear();
    for (size_t row = 0; row < m_state->rules.size(); ++row) {
        auto* item = new QListWidgetItem(m_state->rules[row]->name, m_list);
        item->setIcon(RuleIcon(*m_state->rules[row], int(row), CSettingsUi::current().shell()));
        // Only rules past the factory rows can be renamed in place, and none in selection mode.
        if (row >= QZ_FACTORY_RULE_COUNT && !m_selectionMode)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    m_filling = false;
}

void CRulesDlg::refreshIcons()
{
    m_filling = true;
    // Redraws only the rows past the factory rules, bounded by both the list count and the rule
    // count.
    for (int row = QZ_FACTORY_RULE_COUNT; row < m_list->count() && row < int(m_state->rules.size()); ++row)
        m_list->item(row)->setIcon(RuleIcon(*m_state->rules[size_t(row)], row, CSettingsUi::current().shell()));
    m_filling = false;
}

void CRulesDlg::storeShown()
{
    // Nothing is stored while no valid rule is shown, e.g. m_shown at -1 before the first showRule
    // or right after a removal.
    if (m_shown < 0 || m_shown >= int(m_state->rules.size()))
        return;
    m_state->rules[size_t(m_shown)]->comment = m_comment->toPlainText().left(QZ_COMMENT_MAX);
    for (CRulePage* page : m_pages)
        page->StoreRule();
}

void CRulesDlg::showRule(int row)
{
    // Any out-of-range row, such as -1, becomes -1, which gives the pages no rule and leaves the
    // comment empty and disabled.
    if (row < 0 || row >= int(m_state->rules.size()))
        row = -1;
    // Must run before SetRule, while m_shown still names the rule being left.
    storeShown();
    for (CRulePage* page : m_pages)
        page->SetRule(m_state, row);
    m_comment->setPlainText(row >= 0 ? m_state->rules[size_t(row)]->comment : QString());
    // The first QZ_FACTORY_RULE_COUNT rows are factory rules. For them the comment is read-only
    // and Change and Remove stay off.
    const bool ownRule = row >= QZ_FACTORY_RULE_COUNT;
    m_comment->setEnabled(ownRule);
    m_remove->setEnabled(ownRule && !m_selectionMode);
    m_change->setEnabled(ownRule && !m_selectionMode);
    m_shown = row;
}

void CRulesDlg::onCurrentRowChanged(int row)
{
    if (m_filling)
        return;
    // In selection mode, a click on another row is undone by putting the current row back on the
    // shown one.
    if (m_selectionMode) {
        m_filling = true;
        m_list->setCurrentRow(m_shown);
        m_filling = false;
        return;
    }
    showRule(row);
}

void CRulesDlg::onItemChanged(QListWidgetItem* item)
{
    if (m_filling)
        return;
    const int row = m_list->row(item);
    // Factory rows and rows without a rule are ignored.
    if (row < QZ_FACTORY_RULE_COUNT || row >= int(m_state->rules.size()))
        return;
    QZ_PROFILE& rule = *m_state->rules[size_t(row)];
    const QString name = item->text();
    // An empty name is refused without a message. A name equal to another rule's, ignoring case,
    // is refused with a warning: renaming a rule to "text" while "Text" exists keeps the old name.
    bool refused = name.isEmpty();
    for (size_t other = 0; !refused && other < m_state->rules.size(); ++other) {
        if (int(other) != row && m_state->rules[other]->name.compare(name, Qt::CaseInsensitive) == 0) {
            SettingsMessage(QStringLiteral("This name is already being used!"), PromptIcon::Warning);
            refused = true;
        }
    }
    if (!refused)
        rule.name = name.left(QZ_RULE_NAME_MAX);
    // The item text is always rewritten from the rule. This puts back a refused name, or shows an
    // accepted one cut to QZ_RULE_NAME_MAX. m_filling keeps this setText from coming back here.
    m_filling = true;
    item->setText(rule.name);
    m_filling = false;
}

void CRulesDlg::appendRule(QzProfilePtr rule)
{
    m_state->rules.push_back(std::move(rule));
    const int row = int(m_state->rules.size() - 1);
    m_filling = true;
    auto* item = new QListWidgetItem(m_state->rules.back()->name, m_list);
    item->setIcon(RuleIcon(*m_state->rules.back(), row, CSettingsUi::current().shell()));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_filling = false;
    // Selecting the new row goes through onCurrentRowChanged, which stores the rule shown before
    // and shows the new one. The in-place editor then opens so the name can be changed.
    m_list->setCurrentRow(row);
    m_list->editItem(item);
}

void CRulesDlg::newRule()
{
    if (m_selectionMode)
        return;
    auto rule = std::make_unique<QZ_PROFILE>();
    SetNewRuleDefaults(*rule);
    rule->icon_index = QZ_RULE_ICON_NEW;
    rule->name = NextFreeRuleName(m_state->rules);
    // A new rule's filters are built from the state's category lists rather than copied from any
    // rule.
    rule->text_filter = CategoryFilter(*m_state, QZ_LIST_TEXT);
    rule->image_filter = CategoryFilter(*m_state, QZ_LIST_IMAGE);
    rule->multimedia_filter = CategoryFilter(*m_state, QZ_LIST_MULTIMEDIA);
    appendRule(std::move(rule));
}

void CRulesDlg::copyRule()
{
    const int row = m_list->currentRow();
    if (m_selectionMode || row < 0 || row >= int(m_state->rules.size()))
        return;
    auto rule = std::make_unique<QZ_PROFILE>();
    SetNewRuleDefaults(*rule);
    // The copy starts from new-rule defaults, so any field CopyRule does not copy keeps its
    // default.
    CopyRule(*rule, *m_state->rules[size_t(row)]);
    // A copy is never a factory rule, so it can be renamed and removed.
    rule->factory = false;
    rule->icon_index = QZ_RULE_ICON_COPY;
    rule->name = NextFreeRuleName(m_state->rules);
    // The comment is taken from the edit, so typing not yet stored is carried into the copy.
    rule->comment = m_comment->toPlainText().left(QZ_COMMENT_MAX);
    appendRule(std::move(rule));
}

void CRulesDlg::changeRule()
{
    // Opens the in-place editor on an own rule; the new name is checked and stored by
    // onItemChanged.
    if (!m_selectionMode && m_shown >= QZ_FACTORY_RULE_COUNT)
        m_list->editItem(m_list->item(m_shown));
}

void CRulesDlg::removeRule()
{
    const int row = m_list->currentRow();
    if (m_selectionMode || row < 0 || row >= int(m_state->rules.size()))
        return;
    // Both the factory flag and the row position guard factory rules.
    if (m_state->rules[size_t(row)]->factory || row < QZ_FACTORY_RULE_COUNT) {
        SettingsMessage(QStringLiteral("Cannot remove factory rule!"), PromptIcon::Warning);
        return;
    }
    if (SettingsAsk(QStringLiteral("Are you sure you want to remove rule?"), PromptYesNoCancel) != PromptYes)
        return;
    m_state->rules.erase(m_state->rules.begin() + row);
    // After the erase, index m_shown names whichever rule moved into the removed slot. Clearing it
    // keeps showRule from storing the removed rule's controls there.
    m_shown = -1;
    m_filling = true;
    // The item is taken out under m_filling, so the row change this causes shows nothing.
    delete m_list->takeItem(row);
    m_filling = false;
    // Selecting row 0 normally shows the first rule through onCurrentRowChanged. If row 0 was
    // already current, no signal comes and m_shown stays -1, so showRule is called directly.
    m_list->setCurrentRow(0);
    if (m_shown < 0)
        showRule(0);
}

void CRulesDlg::onIconChanged()
{
    // The icon was written straight into the rule, so the list is redrawn. Every page then stores
    // its controls before any page reloads, so ShowRule reading the rule back loses no unsaved
    // edits on any page.
    refreshIcons();
    for (CRulePage* page : m_pages)
        page->StoreRule();
    for (CRulePage* page : m_pages)
        page->ShowRule();
}

void CRulesDlg::accept()
{
    // The shown rule's current edits are stored first so they reach the file. On a write error the
    // message names the path and the dialog stays open.
    storeShown();
    QString error;
    if (!WriteRulesFile(*m_state, &error)) {
        SettingsMessage(CannotWriteText(RulesFilePath(*m_state), error), PromptIcon::Error);
        return;
    }
    QDialog::accept();
}
