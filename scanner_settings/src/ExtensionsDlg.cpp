/*
 * Edits the extension table and the parsers of each extension. On the left is a list of
 * extensions; on the right, tabs for parser kinds sit over a checkable list of the selected
 * extension's parsers of that kind. Every change and every selection of row, tab or entry goes
 * through m_editor, and the widgets are rebuilt from it. fillList rebuilds the list and then calls
 * fillTree, which rebuilds the parsers and calls updateControls. m_filling mutes the widget
 * signals during a rebuild so they are not fed back to the editor. accept saves the extension
 * table, and also the rules file when offerRules changed rules.
 */
#include "ExtensionsDlg.h"

#include "DialogParts.h"
#include "ExtensionDlg.h"
#include "RuleChoiceDlg.h"
#include "RuleOps.h"
#include "SettingsUi.h"
#include "TableCopies.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The tab order here is the tab index passed to m_editor.selectTab.
const char* const kTabTexts[QZ_EXTENSION_TAB_COUNT] = {"Text", "Thumbnail", "Archive", "Metadata", "Alias"};

QPushButton* Button(QWidget* parent, const QString& text, int id)
{
    return Named(new QPushButton(text, parent), id);
}

// A small arrow drawn on a button (the move-up and move-down icons).
QIcon ArrowIcon(bool up)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 80, 150));
    const QPointF upPoints[] = {{8, 3}, {14, 11}, {2, 11}};
    const QPointF downPoints[] = {{8, 13}, {14, 5}, {2, 5}};
    // Both triangles are drawn inside the 16x16 pixmap: the up one points to (8,3), the down one
    // to (8,13).
    painter.drawPolygon(up ? upPoints : downPoints, 3);
    return QIcon(pixmap);
}

}  // namespace

CExtensionsDlg::CExtensionsDlg(QZ_SHARED_PARSER* state, QWidget* parent)
    : QDialog(parent), m_state(state), m_editor(state)
{
    setObjectName(DialogName(kDialogId));
    setWindowTitle(QStringLiteral("Extensions"));

    m_list = Named(new QTreeWidget(this), 23200);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("Extension"), QStringLiteral("File Type")});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAllColumnsShowFocus(true);
    // The first column starts 70 pixels wide, and the second stretches over the rest.
    m_list->header()->resizeSection(0, 70);
    m_list->header()->setStretchLastSection(true);
    m_list->setMinimumSize(300, 300);
    auto* listLabel = new QLabel(QStringLiteral("&Extensions:"), this);
    listLabel->setBuddy(m_list);

    m_enable = Button(this, QStringLiteral("Ena&ble"), 23030);
    m_disable = Button(this, QStringLiteral("&Disable"), 23157);
    auto* newExtension = Button(this, QStringLiteral("&New..."), 23000);
    m_change = Button(this, QStringLiteral("&Change..."), 23002);
    m_remove = Button(this, QStringLiteral("&Remove"), 23001);

    m_tabs = Named(new QTabBar(this), 23011);
    for (const char* text : kTabTexts)
        m_tabs->addTab(QString::fromLatin1(text));
    m_tabs->setExpanding(false);

    m_tree = Named(new QTreeWidget(this), 23013);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setMinimumWidth(300);
    m_newParser = Button(this, QStringLiteral("Ne&w..."), 23003);
    m_changeParser = Button(this, QStringLiteral("C&hange..."), 23005);
    m_removeParser = Button(this, QStringLiteral("Re&move"), 23004);
    m_up = Named(new QPushButton(ArrowIcon(true), QString(), this), 23017);
    m_down = Named(new QPushButton(ArrowIcon(false), QString(), this), 23018);
    m_information = Named(new QLabel(this), 23014);
    // The label is kept four text lines tall, plus 4 pixels, so parser information of up to four
    // lines does not resize the layout.
    m_information->setMinimumHeight(m_information->fontMetrics().lineSpacing() * 4 + 4);
    m_information->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_information->setTextFormat(Qt::PlainText);
    auto* resetAll = Button(this, QStringLiteral("Reset &All"), 23041);

    // Left: the extension list and its buttons.
    auto* extensionButtons = new QHBoxLayout;
    for (QPushButton* button : {m_enable, m_disable, newExtension, m_change, m_remove})
        extensionButtons->addWidget(button);
    auto* left = new QVBoxLayout;
    left->addWidget(listLabel);
    left->addWidget(m_list, 1);
    left->addLayout(extensionButtons);

    // Right: the tabs over the parsers of the selected extension.
    auto* parserGroup = new QGroupBox(QStringLiteral("Parsers:"), this);
    auto* treeRow = new QHBoxLayout;
    treeRow->addWidget(m_tree, 1);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    arrows->addStretch();
    treeRow->addLayout(arrows);
    auto* parserButtons = new QHBoxLayout;
    parserButtons->addWidget(m_newParser);
    parserButtons->addWidget(m_changeParser);
    parserButtons->addWidget(m_removeParser);
    parserButtons->addStretch();
    auto* groupLayout = new QVBoxLayout(parserGroup);
    groupLayout->addLayout(treeRow, 1);
    groupLayout->addLayout(parserButtons);
    groupLayout->addWidget(m_information);
    auto* right = new QVBoxLayout;
    right->addWidget(m_tabs);
    right->addWidget(parserGroup, 1);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(resetAll);
    bottom->addStretch();
    bottom->addWidget(MakeButtonRow(this, kDialogId));

    auto* layout = new QVBoxLayout(this);
    // With zero margins the header band spans the full width; the rest gets its own margins just
    // below.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CHeaderBand(QStringLiteral("Extension Settings"),
                                      QStringLiteral("Extensions, parsers and their settings"), 23029, this));
    auto* content = new QVBoxLayout;
    content->setContentsMargins(11, 6, 11, 11);
    // The warning line appears only when the state reports a problem with the extensions file.
    if (QLabel* unreadable = MakeUnreadableFileLine(this, m_editor.filePath(), m_state->extensionsFileProblem,
                                                    QStringLiteral("The factory extension table is")))
        content->addWidget(unreadable);
    content->addLayout(body, 1);
    content->addLayout(bottom);
    layout->addLayout(content, 1);

    connect(m_list, &QTreeWidget::currentItemChanged, this, &CExtensionsDlg::onRowChanged);
    // A tab change only swaps the parser list. The extension list is unaffected, so only the tree
    // is rebuilt.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        m_editor.selectTab(tab);
        fillTree();
    });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &CExtensionsDlg::onEntryChanged);
    connect(m_tree, &QTreeWidget::itemChanged, this, &CExtensionsDlg::onItemChanged);
    // Enabling or disabling changes the row's icon overlay, so the whole list is rebuilt, and the
    // tree with it.
    connect(m_enable, &QPushButton::clicked, this, [this] {
        m_editor.setDisabled(false);
        fillList();
    });
    connect(m_disable, &QPushButton::clicked, this, [this] {
        m_editor.setDisabled(true);
        fillList();
    });
    connect(newExtension, &QPushButton::clicked, this, &CExtensionsDlg::newExtension);
    connect(m_change, &QPushButton::clicked, this, &CExtensionsDlg::changeExtension);
    connect(m_remove, &QPushButton::clicked, this, &CExtensionsDlg::removeExtension);
    connect(m_newParser, &QPushButton::clicked, this, &CExtensionsDlg::newParser);
    connect(m_changeParser, &QPushButton::clicked, this, &CExtensionsDlg::changeParser);
    connect(m_removeParser, &QPushButton::clicked, this, &CExtensionsDlg::removeParser);
    connect(m_up, &QPushButton::clicked, this, [this] {
        m_editor.moveUp();
        fillTree();
    });
    connect(m_down, &QPushButton::clicked, this, [this] {
        m_editor.moveDown();
        fillTree();
    });
    connect(resetAll, &QPushButton::clicked, this, &CExtensionsDlg::resetAll);

    // The initial fill and size run after all signals are connected; m_filling keeps the fill from
    // reaching the handlers.
    fillList();
    resize(860, 560);
}

QIcon CExtensionsDlg::rowIcon(int row) const
{
    const CExtensionsEditor::SRow& entry = m_editor.rows()[size_t(row)];
    const QZ_EXTENSION& record = m_editor.recordOf(row);
    const SmallIconList& icons = m_state->smallIcons;
    // An out-of-range small-icon index falls back to the shell's icon for the extension, at 16x16.
    QPixmap pixmap = entry.smallIcon >= 0 && entry.smallIcon < icons.Count()
                         ? QPixmap::fromImage(icons.images[entry.smallIcon])
                         : CSettingsUi::current().shell().iconForExtension(record.extension).pixmap(16, 16);
    // Disabled records get the overlay1 image drawn over the whole pixmap, but only when that
    // overlay index is valid.
    if (record.notUsed && icons.overlay1 >= 0 && icons.overlay1 < icons.Count()) {
        QPainter painter(&pixmap);
        painter.drawImage(pixmap.rect(), icons.images[icons.overlay1]);
    }
    return QIcon(pixmap);
}

void CExtensionsDlg::fillList()
{
    // While m_filling is true, clearing and setting the current item do not reach onRowChanged, so
    // the editor's selection survives.
    m_filling = true;
    m_list->clear();
    for (int row = 0; row < int(m_editor.rows().size()); ++row) {
        const QZ_EXTENSION& record = m_editor.recordOf(row);
        auto* item = new QTreeWidgetItem(m_list, {record.extension, record.comment});
        item->setIcon(0, rowIcon(row));
        // kRecordRole holds the index into the extension table, which can differ from the row's
        // position in the list.
        item->setData(0, kRecordRole, m_editor.rows()[size_t(row)].record);
        item->setData(0, kDisabledRole, record.notUsed);
    }
    // Items are added in row order, so the editor's selected row is also the index of the item to
    // reselect.
    if (m_editor.selectedRow() >= 0)
        m_list->setCurrentItem(m_list->topLevelItem(m_editor.selectedRow()));
    m_filling = false;
    fillTree();
}

void CExtensionsDlg::fillTree()
{
    // The entry selection is a position in the shown list and is restored after the rebuild.
    const int selected = m_editor.selectedEntry();
    m_filling = true;
    m_tree->clear();
    const QList<uint32_t> list = m_editor.shownList();
    for (int position = 0; position < list.size(); ++position) {
        auto* item = new QTreeWidgetItem(m_tree, {m_editor.parserName(list[position])});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, QzEntryInUse(list[position]) ? Qt::Checked : Qt::Unchecked);
        // UserRole holds the position in the shown list, which onEntryChanged and onItemChanged
        // pass to the editor.
        item->setData(0, Qt::UserRole, position);
    }
    if (selected >= 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(selected));
    m_filling = false;
    updateControls();
}

void CExtensionsDlg::updateControls()
{
    m_enable->setEnabled(m_editor.canEnable());
    m_disable->setEnabled(m_editor.canDisable());
    m_change->setEnabled(m_editor.canChangeExtension());
    m_remove->setEnabled(m_editor.canRemoveExtension());
    m_newParser->setEnabled(m_editor.canNewParser());
    m_changeParser->setEnabled(m_editor.canChangeParser());
    m_removeParser->setEnabled(m_editor.canRemoveParser());
    m_up->setEnabled(m_editor.canMoveUp());
    m_down->setEnabled(m_editor.canMoveDown());
    m_information->setText(m_editor.parserInformation());
}

void CExtensionsDlg::onRowChanged()
{
    if (m_filling)
        return;
    QTreeWidgetItem* item = m_list->currentItem();
    // The row is the item's position in the list, or -1 when nothing is current.
    m_editor.selectRow(item ? m_list->indexOfTopLevelItem(item) : -1);
    fillTree();
}

void CExtensionsDlg::onEntryChanged()
{
    if (m_filling)
        return;
    QTreeWidgetItem* item = m_tree->currentItem();
    m_editor.selectEntry(item ? item->data(0, Qt::UserRole).toInt() : -1);
    updateControls();
}

void CExtensionsDlg::onItemChanged(QTreeWidgetItem* item)
{
    if (m_filling)
        return;
    // A checkbox toggle only sets the in-use flag at that position. The tree is not rebuilt, since
    // the check mark already shows it.
    m_editor.setEntryUsed(item->data(0, Qt::UserRole).toInt(), item->checkState(0) == Qt::Checked);
}

void CExtensionsDlg::newExtension()
{
    // Record -1 opens the small dialog in new mode.
    CExtensionDlg dialog(m_state, -1, this);
    if (CSettingsUi::current().runDialog(dialog) != QDialog::Accepted)
        return;
    m_editor.addExtension(dialog.extension(), dialog.fileType());
    fillList();
    m_list->scrollToItem(m_list->currentItem());
}

void CExtensionsDlg::changeExtension()
{
    if (m_editor.selectedRow() < 0)
        return;
    // The small dialog gets the record's index in the extension table, not the row's position in
    // the list.
    CExtensionDlg dialog(m_state, m_editor.rows()[size_t(m_editor.selectedRow())].record, this);
    if (CSettingsUi::current().runDialog(dialog) != QDialog::Accepted)
        return;
    m_editor.changeExtension(dialog.extension(), dialog.fileType());
    fillList();
}

void CExtensionsDlg::removeExtension()
{
    if (!m_editor.canRemoveExtension())
        return;
    // Only Yes removes; No and Cancel both leave the extension in place.
    if (SettingsAsk(QStringLiteral("Are you sure you want to remove extension?"), PromptYesNoCancel) != PromptYes)
        return;
    m_editor.removeExtension();
    fillList();
}

void CExtensionsDlg::newParser()
{
    if (!m_editor.canNewParser())
        return;
    CExternalParserDlg dialog(QString(), QString(), QString(), this);
    if (CSettingsUi::current().runDialog(dialog) != QDialog::Accepted)
        return;
    m_editor.addExternalParser(dialog.description(), dialog.path(), dialog.command());
    fillTree();
    // After an external parser is added, the rules are offered the selected extension for their
    // text filters.
    offerRules(m_editor.recordOf(m_editor.selectedRow()).extension);
}

void CExtensionsDlg::offerRules(const QString& extension)
{
    // No offer is made when there are no rules, or when some rule already reads text of this
    // extension.
    if (m_state->rules.empty() || AnyRuleReadsText(m_state->rules, extension))
        return;
    CRuleChoiceDlg dialog(m_state->rules, extension, this);
    if (CSettingsUi::current().runDialog(dialog) != QDialog::Accepted)
        return;
    // The chosen rows index m_state->rules. Those rules are changed in the state at once, and
    // m_rulesChanged makes accept write the rules file.
    for (int row : dialog.chosenRows()) {
        AddTextExtension(*m_state->rules[size_t(row)], extension);
        m_rulesChanged = true;
    }
}

void CExtensionsDlg::changeParser()
{
    // Only external parsers can be changed; for anything else the editor gives null and nothing
    // opens.
    const QZ_PARSER_INFO* parser = m_editor.selectedExternalParser();
    if (!parser)
        return;
    CExternalParserDlg dialog(TextOf(parser->name), FixedText(parser->commandPath), FixedText(parser->commandTemplate),
                              this);
    if (CSettingsUi::current().runDialog(dialog) != QDialog::Accepted)
        return;
    m_editor.changeExternalParser(dialog.description(), dialog.path(), dialog.command());
    fillTree();
}

void CExtensionsDlg::removeParser()
{
    if (!m_editor.canRemoveParser())
        return;
    if (SettingsAsk(QStringLiteral("Are you sure you want to remove external parser?"), PromptYesNoCancel) !=
        PromptYes)
        return;
    m_editor.removeParserEntry();
    fillTree();
}

void CExtensionsDlg::resetAll()
{
    // Resetting can change every row, so the list and tree are rebuilt completely.
    m_editor.resetAll();
    fillList();
}

void CExtensionsDlg::accept()
{
    QString error;
    // The extension table is written first. If that fails, the rules file is not written; if the
    // rules write fails, the table is already saved. Either way the dialog stays open.
    if (!m_editor.save(&error)) {
        SettingsMessage(CannotWriteText(m_editor.filePath(), error), PromptIcon::Error);
        return;
    }
    if (m_rulesChanged && !WriteRulesFile(*m_state, &error)) {
        SettingsMessage(CannotWriteText(RulesFilePath(*m_state), error), PromptIcon::Error);
        return;
    }
    QDialog::accept();
}
