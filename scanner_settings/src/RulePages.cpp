/*
 * Builds the five pages that edit one scanning rule, one page per XML section. CRulePage holds the
 * state block and a rule index and looks the rule up again on every call. SetRule points a page at
 * a rule and fills its widgets through the page's ShowRule, and StoreRule copies the widgets back
 * into the rule. The filter pages keep their filter string in m_filter between those two calls,
 * and chooseFilter edits that copy, so a new filter reaches the rule only at StoreRule. Reset
 * Factory Setting and Change Icon write to the rule at once.
 */
#include "RulePages.h"

#include "ChangeIconDlg.h"
#include "DialogParts.h"
#include "FilterDlg.h"
#include "RuleOps.h"
#include "SettingsUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>


namespace {

QPushButton* FilterButton(QWidget* parent)
{
    // Each filter page makes its own button, and every such button gets the same object name.
    return Named(new QPushButton(QStringLiteral("Set File Filter..."), parent), 23040);
}

// A row of widgets pushed to the left.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    row->addStretch();
    return row;
}

}  // namespace

CRulePage::CRulePage(int pageId, QWidget* parent) : QWidget(parent)
{
    setObjectName(DialogName(pageId));
    m_reset = Named(new QPushButton(QStringLiteral("Reset Factory Setting"), this), 23043);
    connect(m_reset, &QPushButton::clicked, this, &CRulePage::resetFactorySetting);
    // Subclasses fill m_content through content(); the stretch added after it keeps their widgets
    // at the top and the Reset button at the bottom right.
    m_content = new QVBoxLayout;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_content);
    layout->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_reset);
    layout->addLayout(bottom);
}

void CRulePage::SetRule(QZ_SHARED_PARSER* state, int ruleIndex)
{
    // Unstored widget edits for the rule shown before are not saved here, and ShowRule overwrites
    // them, so StoreRule must come first if that rule is to keep them.
    m_state = state;
    m_ruleIndex = ruleIndex;
    const QZ_PROFILE* shown = rule();
    // With no rule at the index, Reset is disabled and the widgets keep whatever they showed.
    m_reset->setEnabled(shown && shown->factory);
    if (shown)
        ShowRule();
}

QZ_PROFILE* CRulePage::rule() const
{
    // Example: with three rules, indexes 0 to 2 give a rule, while 3 or -1 give null.
    if (!m_state || m_ruleIndex < 0 || m_ruleIndex >= int(m_state->rules.size()))
        return nullptr;
    return m_state->rules[size_t(m_ruleIndex)].get();
}

void CRulePage::resetFactorySetting()
{
    QZ_PROFILE* shown = rule();
    // Only the first QZ_FACTORY_RULE_COUNT rows have a template, and only when the state block
    // holds one at that index.
    if (!shown || m_ruleIndex >= QZ_FACTORY_RULE_COUNT || m_ruleIndex >= int(m_state->factoryTemplates.size()))
        return;
    CopyRule(*shown, *m_state->factoryTemplates[size_t(m_ruleIndex)]);
    shown->factory = true;  // it stays one of the factory rules whatever its template says
    // Widget edits not yet stored are lost here, because the widgets are refilled from the
    // restored rule.
    ShowRule();
}

bool CRulePage::chooseFilter(uint32_t categoryBit, QString& filter)
{
    if (!m_state)
        return false;
    // The dialog starts from the filter passed in; only an accepted dialog replaces it, and a
    // false result leaves it unchanged.
    CFilterDlg dialog(*m_state, categoryBit, filter, this);
    if (CSettingsUi::current().runDialog(dialog) != QDialog::Accepted)
        return false;
    filter = dialog.filter();
    return true;
}

CGeneralRulePage::CGeneralRulePage(QWidget* parent) : CRulePage(23205, parent)
{
    m_limit = NamedCheckBox(this, QStringLiteral("Limit folder depth scan to:"), 23030);
    m_depth = NamedSpinBox(this, 23035, 0);
    m_levels = Named(new QLabel(QStringLiteral("levels"), this), 23157);
    m_hiddenFolders = NamedCheckBox(this, QStringLiteral("Scan hidden folders"), 23034);
    m_hiddenFiles = NamedCheckBox(this, QStringLiteral("Scan hidden files"), 23065);
    m_zeroFiles = NamedCheckBox(this, QStringLiteral("Scan zero size files"), 23031);
    m_recycleBin = NamedCheckBox(this, QStringLiteral("Scan Recycle Bin folders"), 23033);
    m_fileNames = NamedCheckBox(this, QStringLiteral("Record all file names"), 23105);
    m_aliases = NamedCheckBox(this, QStringLiteral("Generate aliases for files"), 23063);
    m_askPassword = NamedCheckBox(this, QStringLiteral("Ask for password if needed"), 23038);
    m_changeIcon = Named(new QPushButton(QStringLiteral("Change Icon..."), this), 23066);
    // Kept for the layout of the page; not used.
    auto* originalLabel = Named(new QLabel(QStringLiteral("Original:"), this), 23052);
    auto* original = Named(new QComboBox(this), 23051);
    originalLabel->hide();
    original->hide();

    auto* folders = new QGroupBox(QStringLiteral("Folder limitations"), this);
    auto* folderLayout = new QVBoxLayout(folders);
    folderLayout->addLayout(Row({m_limit, m_depth, m_levels}));
    folderLayout->addWidget(m_hiddenFolders);
    folderLayout->addWidget(m_recycleBin);
    auto* rules = new QGroupBox(QStringLiteral("Scan rules"), this);
    auto* ruleLayout = new QVBoxLayout(rules);
    for (QCheckBox* box : {m_hiddenFiles, m_zeroFiles, m_fileNames, m_aliases, m_askPassword})
        ruleLayout->addWidget(box);
    content()->addWidget(folders);
    content()->addWidget(rules);
    content()->addLayout(Row({m_changeIcon}));

    // The depth box and its label follow the tick while the page is open.
    connect(m_limit, &QCheckBox::toggled, this, &CGeneralRulePage::updateDepth);
    connect(m_changeIcon, &QPushButton::clicked, this, &CGeneralRulePage::changeIcon);
}

void CGeneralRulePage::SetRule(QZ_SHARED_PARSER* state, int ruleIndex)
{
    CRulePage::SetRule(state, ruleIndex);
    const QZ_PROFILE* shown = rule();
    // RuleIcon takes a factory rule's icon from its row, so only other rules may change their
    // icon.
    m_changeIcon->setEnabled(shown && !shown->factory);
}

void CGeneralRulePage::ShowRule()
{
    const QZ_PROFILE* shown = rule();
    if (!shown)
        return;
    m_limit->setChecked(shown->use_folder_depth);
    m_depth->setValue(shown->folder_depth);
    m_hiddenFolders->setChecked(shown->hidden_folders);
    m_hiddenFiles->setChecked(shown->hidden_files);
    m_zeroFiles->setChecked(shown->zero_files);
    m_recycleBin->setChecked(shown->recycle_bin_folders);
    m_fileNames->setChecked(shown->remember_file_names);
    m_aliases->setChecked(shown->generate_aliases);
    m_askPassword->setChecked(shown->ask_password);
    // setChecked emits toggled only when the tick changes, so the enabled state is set here
    // explicitly as well.
    updateDepth();
}

void CGeneralRulePage::StoreRule()
{
    QZ_PROFILE* shown = rule();
    if (!shown)
        return;
    shown->use_folder_depth = m_limit->isChecked();
    // The depth is stored even when the limit is not ticked, so it comes back when the tick does.
    shown->folder_depth = m_depth->value();
    shown->hidden_folders = m_hiddenFolders->isChecked();
    shown->hidden_files = m_hiddenFiles->isChecked();
    shown->zero_files = m_zeroFiles->isChecked();
    shown->recycle_bin_folders = m_recycleBin->isChecked();
    shown->remember_file_names = m_fileNames->isChecked();
    shown->generate_aliases = m_aliases->isChecked();
    shown->ask_password = m_askPassword->isChecked();
}

void CGeneralRulePage::updateDepth()
{
    m_depth->setEnabled(m_limit->isChecked());
    m_levels->setEnabled(m_limit->isChecked());
}

void CGeneralRulePage::changeIcon()
{
    QZ_PROFILE* shown = rule();
    if (!shown)
        return;
    // The dialog works from the rule's current icon path and index; the rule changes only when the
    // dialog is accepted.
    CChangeIconDlg dialog(shown->icon_path, shown->icon_index, this);
    if (CSettingsUi::current().runDialog(dialog) != QDialog::Accepted)
        return;
    shown->icon_index = dialog.index();
    // An index of -1 clears the path; any other index keeps at most QZ_RULE_ICON_PATH_MAX
    // characters of it. The rule is changed at once, and iconChanged lets connected slots refresh
    // the icon.
    shown->icon_path = dialog.index() == -1 ? QString() : dialog.path().left(QZ_RULE_ICON_PATH_MAX);
    emit iconChanged();
}

CTextRulePage::CTextRulePage(QWidget* parent) : CRulePage(23207, parent)
{
    m_limit = NamedCheckBox(this, QStringLiteral("Read at most:"), 23141);
    m_maxChars = NamedSpinBox(this, 23048, 0);
    m_codePage = Named(new QComboBox(this), 23047);
    // The order of these names fixes the indexes that ShowRule searches.
    m_codePage->addItems({QStringLiteral("ANSI"), QStringLiteral("Macintosh"), QStringLiteral("OEM"),
                          QStringLiteral("Symbol"), QStringLiteral("UTF-7"), QStringLiteral("UTF-8")});
    auto* filter = FilterButton(this);

    auto* limitation = new QGroupBox(QStringLiteral("Text limitation"), this);
    auto* limitLayout = new QVBoxLayout(limitation);
    limitLayout->addLayout(Row({m_limit, m_maxChars, new QLabel(QStringLiteral("characters"), this)}));
    auto* conversion = new QGroupBox(QStringLiteral("Text conversion"), this);
    auto* conversionLayout = new QVBoxLayout(conversion);
    conversionLayout->addLayout(Row({new QLabel(QStringLiteral("Code page:"), this), m_codePage}));
    content()->addWidget(limitation);
    content()->addWidget(conversion);
    content()->addLayout(Row({filter}));

    connect(m_limit, &QCheckBox::toggled, m_maxChars, &QWidget::setEnabled);
    // The return value is dropped; m_filter is simply left as it was when the dialog is cancelled.
    connect(filter, &QPushButton::clicked, this, [this] { chooseFilter(QZ_CATEGORY_TEXT, m_filter); });
}

void CTextRulePage::ShowRule()
{
    const QZ_PROFILE* shown = rule();
    if (!shown)
        return;
    m_limit->setChecked(shown->use_max_chars);
    m_maxChars->setValue(shown->max_chars);
    m_maxChars->setEnabled(shown->use_max_chars);
    // findText with MatchFixedString ignores case, so "utf-8" selects UTF-8 at index 5. An unknown
    // name gives -1, which max turns into 0 (ANSI), and StoreRule then writes "ANSI".
    m_codePage->setCurrentIndex(std::max(0, m_codePage->findText(shown->code_page, Qt::MatchFixedString)));
    m_filter = shown->text_filter;
}

void CTextRulePage::StoreRule()
{
    QZ_PROFILE* shown = rule();
    if (!shown)
        return;
    shown->max_chars = m_maxChars->value();
    shown->use_max_chars = m_limit->isChecked();
    // The item text is written, so the stored name takes the list's spelling.
    shown->code_page = m_codePage->currentText();
    shown->text_filter = m_filter;
}

CThumbnailRulePage::CThumbnailRulePage(QWidget* parent) : CRulePage(23208, parent)
{
    m_first = NamedSpinBox(this, 23057, 1);
    m_next = NamedSpinBox(this, 23058, 1);
    m_limit = NamedCheckBox(this, QStringLiteral("Max pictures:"), 23063);
    m_max = NamedSpinBox(this, 23059, 1);
    auto* filter = FilterButton(this);

    auto* pictures = new QGroupBox(QStringLiteral("Files of multiple pictures"), this);
    auto* grid = new QGridLayout(pictures);
    grid->addWidget(new QLabel(QStringLiteral("First picture:"), this), 0, 0);
    grid->addWidget(m_first, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Each next picture:"), this), 1, 0);
    grid->addWidget(m_next, 1, 1);
    grid->addWidget(m_limit, 2, 0);
    grid->addWidget(m_max, 2, 1);
    grid->setColumnStretch(2, 1);
    content()->addWidget(pictures);
    content()->addLayout(Row({filter}));

    connect(m_limit, &QCheckBox::toggled, m_max, &QWidget::setEnabled);
    connect(filter, &QPushButton::clicked, this, [this] { chooseFilter(QZ_CATEGORY_IMAGE, m_filter); });
}

void CThumbnailRulePage::ShowRule()
{
    const QZ_PROFILE* shown = rule();
    if (!shown)
        return;
    m_first->setValue(shown->first_image);
    m_max->setValue(shown->max_images);
    m_next->setValue(shown->next_image);
    m_limit->setChecked(shown->use_max_images);
    // Set directly for the same reason as on the text page: toggled fires only on a change.
    m_max->setEnabled(shown->use_max_images);
    m_filter = shown->image_filter;
}

void CThumbnailRulePage::StoreRule()
{
    QZ_PROFILE* shown = rule();
    if (!shown)
        return;
    shown->first_image = m_first->value();
    shown->next_image = m_next->value();
    // Like the folder depth, the maximum is stored even when its limit is off.
    shown->max_images = m_max->value();
    shown->use_max_images = m_limit->isChecked();
    shown->image_filter = m_filter;
}

CArchiveRulePage::CArchiveRulePage(QWidget* parent) : CRulePage(23211, parent)
{
    m_nested = NamedCheckBox(this, QStringLiteral("Nested archives"), 23030);
    auto* filter = FilterButton(this);
    auto* rules = new QGroupBox(QStringLiteral("Scan rules"), this);
    auto* ruleLayout = new QVBoxLayout(rules);
    ruleLayout->addWidget(m_nested);
    content()->addWidget(rules);
    content()->addLayout(Row({filter}));
    connect(filter, &QPushButton::clicked, this, [this] { chooseFilter(QZ_CATEGORY_ARCHIVE, m_filter); });
}

void CArchiveRulePage::ShowRule()
{
    if (const QZ_PROFILE* shown = rule()) {
        m_nested->setChecked(shown->nested_archives);
        m_filter = shown->archive_filter;
    }
}

void CArchiveRulePage::StoreRule()
{
    if (QZ_PROFILE* shown = rule()) {
        shown->nested_archives = m_nested->isChecked();
        shown->archive_filter = m_filter;
    }
}

CMetadataRulePage::CMetadataRulePage(QWidget* parent) : CRulePage(23028, parent)
{
    m_documentProperties = NamedCheckBox(this, QStringLiteral("Document properties"), 23158);
    m_exif = NamedCheckBox(this, QStringLiteral("EXIF"), 23159);
    m_parserData = NamedCheckBox(this, QStringLiteral("Parser generated data"), 23160);
    // Hidden, yet still filled and stored, so the rule's parser_generated_data passes through
    // unchanged.
    m_parserData->hide();
    auto* using_ = new QGroupBox(QStringLiteral("Metadata using"), this);
    auto* usingLayout = new QVBoxLayout(using_);
    for (QCheckBox* box : {m_documentProperties, m_exif, m_parserData})
        usingLayout->addWidget(box);
    content()->addWidget(using_);
}

void CMetadataRulePage::ShowRule()
{
    if (const QZ_PROFILE* shown = rule()) {
        m_documentProperties->setChecked(shown->document_properties);
        m_exif->setChecked(shown->exif);
        m_parserData->setChecked(shown->parser_generated_data);
    }
}

void CMetadataRulePage::StoreRule()
{
    if (QZ_PROFILE* shown = rule()) {
        shown->document_properties = m_documentProperties->isChecked();
        shown->exif = m_exif->isChecked();
        shown->parser_generated_data = m_parserData->isChecked();
    }
}
