/*
 * Builds the Find Files dialog and moves its values to and from an SFindForm, which does the file
 * and record work. The constructor creates the widgets and lays them out in a grid of ten rows. It
 * then loads the histories and text options from qzFind.xml, lays the record's criteria over them
 * and shows the result. Each criterion check box is wired to updateEnabled, which greys out the
 * controls that belong to it. On OK, accept reads the widgets back into a form, writes the file
 * first and fills the record only after the file was written.
 */
#include "FindDlg.h"

#include "DialogParts.h"
#include "SettingsUi.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>


namespace {

// An editable combo box whose list holds the history; typing never adds to the list. Matching history entries are
// offered in a list below the field, never written into it: the field holds what the user typed or chose.
QComboBox* HistoryCombo(QWidget* parent, int id)
{
    auto* combo = Named(new QComboBox(parent), id);
    combo->setEditable(true);
    // Enter in the field adds nothing to the list, so the list only ever holds what FillHistory
    // put there.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMinimumContentsLength(30);
    combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
    return combo;
}

QComboBox* FixedCombo(QWidget* parent, int id, const QStringList& items)
{
    auto* combo = Named(new QComboBox(parent), id);
    combo->addItems(items);
    return combo;
}

QDateTimeEdit* DatePicker(QWidget* parent, int id)
{
    auto* picker = Named(new QDateTimeEdit(parent), id);
    picker->setCalendarPopup(true);
    picker->setTimeSpec(Qt::LocalTime);
    // Local short date plus long time, with the " t" time-zone part taken out of the time format:
    // a long format such as "HH:mm:ss t" becomes "HH:mm:ss", so the picker shows no zone name.
    picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" ") +
                             QLocale().timeFormat(QLocale::LongFormat).remove(QStringLiteral(" t")));
    return picker;
}

void FillHistory(QComboBox* combo, const QStringList& history, const QString& current)
{
    // MatchFixedString without MatchCaseSensitive compares without regard to case, so an entry
    // that differs from a listed one only in case is skipped and the first spelling stays.
    for (const QString& entry : history) {
        if (combo->findText(entry, Qt::MatchFixedString) < 0)
            combo->addItem(entry);
    }
    // Set after the items are added, because adding the first item to an empty editable combo
    // makes it current and writes its text into the field; the current text need not be in the
    // list at all.
    combo->setEditText(current);
}

QStringList HistoryOf(const QComboBox* combo)
{
    // Only the list items, in list order; the typed text is not among them unless it was already
    // listed, since the combo never inserts.
    QStringList history;
    for (int i = 0; i < combo->count(); ++i)
        history.append(combo->itemText(i));
    return history;
}

}  // namespace

// The data folder is joined to the file name as it is, so it must already end in a separator:
// "/data/" gives "/data/qzFind.xml".
CFindDlg::CFindDlg(QZ_SHARED_FIND* record, const QString& dataFolder, QWidget* parent)
    : QDialog(parent), m_record(record), m_settingsPath(dataFolder + QStringLiteral("qzFind.xml"))
{
    setObjectName(DialogName(kDialogId));
    setWindowTitle(QStringLiteral("Find Files"));

    m_findWhat = HistoryCombo(this, 23110);
    m_findWhere = HistoryCombo(this, 23111);
    m_searchArchives = NamedCheckBox(this, QStringLiteral("Search archives"), 23063);
    m_findText = NamedCheckBox(this, QStringLiteral("Find text:"), 23064);
    m_text = HistoryCombo(this, 23116);
    m_wholeWords = NamedCheckBox(this, QStringLiteral("Whole words only"), 23123);
    m_caseSensitive = NamedCheckBox(this, QStringLiteral("Case sensitive"), 23124);
    m_searchMetadata = NamedCheckBox(this, QStringLiteral("Search metadata"), 23166);
    m_searchAliases = NamedCheckBox(this, QStringLiteral("Search aliases"), 23167);
    // Hidden, but still filled, read and enabled like the other text options, so its value still
    // reaches the file and the record.
    m_searchAliases->hide();
    m_expression = new QButtonGroup(this);
    const char* const expressionTexts[] = {"All expressions", "Any expression", "Google format"};
    auto* expressionRow = new QHBoxLayout;
    // The button id is the expression type 0 to 2, the same number SFindForm keeps, so showForm
    // and readForm go through the group by id; the object ids run 23138 to 23140.
    for (int type = 0; type < 3; ++type) {
        auto* radio = Named(new QRadioButton(QString::fromLatin1(expressionTexts[type]), this), 23138 + type);
        m_expression->addButton(radio, type);
        expressionRow->addWidget(radio);
    }
    expressionRow->addStretch();

    m_dateBetween = NamedCheckBox(this, QStringLiteral("Date between:"), 23126);
    m_firstDate = DatePicker(this, 23129);
    m_secondDate = DatePicker(this, 23130);
    m_notOlder = NamedCheckBox(this, QStringLiteral("Not older than:"), 23127);
    m_age = NamedSpinBox(this, 23131, 0);
    m_ageUnit = FixedCombo(this, 23132,
                           {QStringLiteral("minute(s)"), QStringLiteral("hour(s)"), QStringLiteral("day(s)"),
                            QStringLiteral("week(s)"), QStringLiteral("month(s)"), QStringLiteral("year(s)")});
    m_fileSize = NamedCheckBox(this, QStringLiteral("File size:"), 23128);
    m_sizeComparison = FixedCombo(this, 23133, {QStringLiteral("="), QStringLiteral(">"), QStringLiteral("<")});
    m_size = NamedSpinBox(this, 23134, 0);
    m_sizeUnit = FixedCombo(this, 23135, {QStringLiteral("bytes"), QStringLiteral("Kbytes"), QStringLiteral("Mbytes")});
    m_attributes = NamedCheckBox(this, QStringLiteral("Attributes:"), 23065);
    m_archive = NamedCheckBox(this, QStringLiteral("Archive"), 23117);
    m_readOnly = NamedCheckBox(this, QStringLiteral("Read only"), 23120);
    m_hidden = NamedCheckBox(this, QStringLiteral("Hidden"), 23118);
    m_system = NamedCheckBox(this, QStringLiteral("System"), 23121);
    m_directory = NamedCheckBox(this, QStringLiteral("Directory"), 23119);
    // Kept for the layout of the dialog; not used.
    NamedCheckBox(this, QStringLiteral("Compressed"), 23122)->hide();

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Find what:"), this), 0, 0);
    grid->addWidget(m_findWhat, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Find where:"), this), 1, 0);
    grid->addWidget(m_findWhere, 1, 1);
    grid->addWidget(m_searchArchives, 2, 1);
    grid->addWidget(m_findText, 3, 0);
    grid->addWidget(m_text, 3, 1);
    auto* textOptions = new QHBoxLayout;
    for (QCheckBox* box : {m_wholeWords, m_caseSensitive, m_searchMetadata, m_searchAliases})
        textOptions->addWidget(box);
    textOptions->addStretch();
    grid->addLayout(textOptions, 4, 1);
    grid->addLayout(expressionRow, 5, 1);

    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(m_firstDate);
    dateRow->addWidget(new QLabel(QStringLiteral("and"), this));
    dateRow->addWidget(m_secondDate);
    dateRow->addStretch();
    grid->addWidget(m_dateBetween, 6, 0);
    grid->addLayout(dateRow, 6, 1);
    auto* ageRow = new QHBoxLayout;
    ageRow->addWidget(m_age);
    ageRow->addWidget(m_ageUnit);
    ageRow->addStretch();
    grid->addWidget(m_notOlder, 7, 0);
    grid->addLayout(ageRow, 7, 1);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_sizeComparison);
    sizeRow->addWidget(m_size);
    sizeRow->addWidget(m_sizeUnit);
    sizeRow->addStretch();
    grid->addWidget(m_fileSize, 8, 0);
    grid->addLayout(sizeRow, 8, 1);
    auto* attributeRow = new QHBoxLayout;
    for (QCheckBox* box : {m_archive, m_readOnly, m_hidden, m_system, m_directory})
        attributeRow->addWidget(box);
    attributeRow->addStretch();
    grid->addWidget(m_attributes, 9, 0);
    grid->addLayout(attributeRow, 9, 1);
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addWidget(MakeButtonRow(this, kDialogId, QStringLiteral("Start")));

    for (QCheckBox* box : {m_findText, m_dateBetween, m_notOlder, m_fileSize, m_attributes})
        connect(box, &QCheckBox::toggled, this, &CFindDlg::updateEnabled);

    // A file that is missing or does not load leaves the defaults of SFindForm; the result is not
    // checked, and the dialog opens either way.
    m_loaded.loadSettings(m_settingsPath);
    // A copy, so m_loaded keeps the file's values while the record's criteria are laid over the
    // form that is shown.
    SFindForm form = m_loaded;
    // Without a record only the file's histories and options are shown, and OK then writes only
    // the file.
    if (m_record)
        form.fromRecord(*m_record);
    showForm(form);
    // Needed although the criterion boxes are already connected: toggled fires only when a box
    // changes, so a box that showForm leaves unchecked would not update its controls.
    updateEnabled();
    // Shown again after a place that does not exist: the place is what needs mending.
    if (m_record && m_record->wrongField == QZ_FIND_FIELD_WHERE) {
        m_findWhere->setFocus();
        m_findWhere->lineEdit()->selectAll();
    }
}

std::array<CFindDlg::SAttributeBox, 5> CFindDlg::attributeBoxes() const
{
    // The bits are read-only 0x1, hidden 0x2, system 0x4, directory 0x10 and archive 0x20, the
    // same five bits that FindForm.cpp keeps with kAttributeBits.
    return {{{m_archive, 0x20}, {m_readOnly, 0x1}, {m_hidden, 0x2}, {m_system, 0x4}, {m_directory, 0x10}}};
}

void CFindDlg::showForm(const SFindForm& form)
{
    FillHistory(m_findWhat, form.findWhatHistory, form.findWhat);
    FillHistory(m_findWhere, form.findWhereHistory, form.findWhere);
    FillHistory(m_text, form.textHistory, form.text);
    m_searchArchives->setChecked(form.searchArchives);
    m_findText->setChecked(form.findText);
    m_wholeWords->setChecked(form.wholeWords);
    m_caseSensitive->setChecked(form.caseSensitive);
    m_searchMetadata->setChecked(form.searchMetadata);
    m_searchAliases->setChecked(form.searchAliases);
    // The expression type is used as the button id, so it has to be 0 to 2; loadSettings and
    // fromRecord only take values in that range.
    m_expression->button(form.expressionType)->setChecked(true);
    m_dateBetween->setChecked(form.dateBetween);
    m_firstDate->setDateTime(form.firstDate);
    m_secondDate->setDateTime(form.secondDate);
    m_notOlder->setChecked(form.notOlder);
    m_age->setValue(form.ageNumber);
    // The unit and comparison values are used directly as list indexes, so the order of each list
    // decides which value an entry stands for.
    m_ageUnit->setCurrentIndex(form.ageUnit);
    m_fileSize->setChecked(form.fileSize);
    m_sizeComparison->setCurrentIndex(form.sizeComparison);
    m_size->setValue(form.sizeNumber);
    m_sizeUnit->setCurrentIndex(form.sizeUnit);
    m_attributes->setChecked(form.attributes);
    // Any nonzero AND counts as checked: with mask 0x21 the Archive and Read only boxes are
    // checked.
    for (const SAttributeBox& box : attributeBoxes())
        box.box->setChecked(form.attributeMask & box.bit);
}

SFindForm CFindDlg::readForm() const
{
    SFindForm form;
    form.findWhat = m_findWhat->currentText();
    form.findWhere = m_findWhere->currentText();
    form.text = m_text->currentText();
    form.findWhatHistory = HistoryOf(m_findWhat);
    form.findWhereHistory = HistoryOf(m_findWhere);
    form.textHistory = HistoryOf(m_text);
    form.searchArchives = m_searchArchives->isChecked();
    form.findText = m_findText->isChecked();
    form.wholeWords = m_wholeWords->isChecked();
    form.caseSensitive = m_caseSensitive->isChecked();
    form.searchMetadata = m_searchMetadata->isChecked();
    form.searchAliases = m_searchAliases->isChecked();
    // checkedId is -1 when no radio is checked; that case is stored as 0, all expressions.
    form.expressionType = std::max(0, m_expression->checkedId());
    form.dateBetween = m_dateBetween->isChecked();
    form.firstDate = m_firstDate->dateTime();
    form.secondDate = m_secondDate->dateTime();
    form.notOlder = m_notOlder->isChecked();
    form.ageNumber = m_age->value();
    form.ageUnit = m_ageUnit->currentIndex();
    form.fileSize = m_fileSize->isChecked();
    form.sizeComparison = m_sizeComparison->currentIndex();
    form.sizeNumber = m_size->value();
    form.sizeUnit = m_sizeUnit->currentIndex();
    form.attributes = m_attributes->isChecked();
    // Rebuilt from the boxes alone: Hidden and Directory checked give 0x12, whatever mask was
    // shown.
    form.attributeMask = 0;
    for (const SAttributeBox& box : attributeBoxes()) {
        if (box.box->isChecked())
            form.attributeMask |= box.bit;
    }
    return form;
}

void CFindDlg::updateEnabled()
{
    // Disabled controls keep their values and readForm still reads them; only the criterion flags
    // decide in toRecord what goes into the record.
    const bool text = m_findText->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{m_text, m_wholeWords, m_caseSensitive, m_searchMetadata,
                                                          m_searchAliases})
        widget->setEnabled(text);
    // The three expression radios belong to the text search as well.
    for (QAbstractButton* radio : m_expression->buttons())
        radio->setEnabled(text);
    m_firstDate->setEnabled(m_dateBetween->isChecked());
    m_secondDate->setEnabled(m_dateBetween->isChecked());
    m_age->setEnabled(m_notOlder->isChecked());
    m_ageUnit->setEnabled(m_notOlder->isChecked());
    for (QWidget* widget : std::initializer_list<QWidget*>{m_sizeComparison, m_size, m_sizeUnit})
        widget->setEnabled(m_fileSize->isChecked());
    for (QCheckBox* box : {m_archive, m_readOnly, m_hidden, m_system, m_directory})
        box->setEnabled(m_attributes->isChecked());
}

void CFindDlg::accept()
{
    const SFindForm form = readForm();
    // The file is written before the record: if writing fails, an error is shown and the dialog
    // stays open with the record untouched.
    if (!form.saveSettings(m_settingsPath)) {
        SettingsMessage(QStringLiteral("Cannot write file \"%1\".").arg(m_settingsPath), PromptIcon::Error);
        return;
    }
    if (m_record)
        form.toRecord(*m_record);
    QDialog::accept();
}
