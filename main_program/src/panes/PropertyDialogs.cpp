/*
 * Builds the properties and rename dialogs for catalogue items. CPropPageGeneral shows either the
 * fields of one item, filled from the data source's column texts and flags, or a summary of
 * counts, total length and attribute letters for several items. Apply checks the name, writes only
 * edited columns and, on success, tells the views of the change and sends the information panes a
 * freshly read record. CPropertyDialog wraps the page in a tab with OK, Cancel, Apply and Help;
 * CRenameDialog is the page itself as a window with OK, Cancel and Help.
 */
#include "PropertyDialogs.h"

#include "model/CatalogDataSource.h"
#include "model/ViewDataSource.h"
#include "app/HelpTopics.h"
#include "app/ViewEventBus.h"

#include "qzshared/HelpService.h"
#include "qzshared/Path.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Column numbers of the data source.
enum : uint16_t {
    COL_NAME = 1,
    COL_ALIAS = 2,
    COL_LENGTH = 3,
    COL_ATTRIBUTES = 4,
    COL_CREATED = 5,
    COL_MODIFIED = 6,
    COL_USER_INDEX = 7,
    COL_LOCATION = 9,
    COL_SOURCE_PATH = 10,
};

// Column flags: bit 0 the column applies, bit 1 it may be edited, the high 16 bits its maximum length.
constexpr uint32_t kApplies = 0x1;
// Example: flags 0x00400003 mean the column applies, may be edited and holds at most 64
// characters.
constexpr uint32_t kEditable = 0x2;

constexpr int kNameField = 1053;
constexpr int kAliasField = 1054;
constexpr int kIndexField = 1055;

// The letters of the attribute bits of several items.
struct SAttributeLetter {
    uint32_t bit;
    const char* letter;
};
// Letters are tested in this order and written into the fields from the left with no gaps; there
// are as many fields as letters.
constexpr SAttributeLetter kLetters[] = {{0x1, "R"}, {0x2, "H"}, {0x4, "S"}, {0x20, "A"}, {0x20000000, "Z"}};
constexpr int kLetterFields[] = {1082, 1088, 1089, 1090, 1091};

// A field the user may edit looks like an edit field; one that only shows a value has the dialog's background and
// loses its tab stop.
void SetEditable(QLineEdit* field, bool editable)
{
    field->setReadOnly(!editable);
    field->setFocusPolicy(editable ? Qt::StrongFocus : Qt::ClickFocus);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, field->parentWidget()->palette().color(editable ? QPalette::Base : QPalette::Window));
    field->setPalette(palette);
}

// What is wrong with a new name that the name check refuses; empty for a name that passes.
QString NameRefusal(const QString& name)
{
    qsizetype badAt = -1;
    // A result of 0 passes; -1 means an empty or over-long name; any other result is a bad
    // character at badAt, or, with badAt left at -1, one of the dot names.
    switch (CheckFileName(name, 0, &badAt)) {
    case 0:
        return {};
    case -1:
        return name.isEmpty() ? QStringLiteral("A name cannot be empty.")
                              : QStringLiteral("A name can have at most 256 characters; this one has %1.")
                                    .arg(name.size());
    default:
        if (badAt < 0)
            return QStringLiteral("\".\" and \"..\" cannot be names.");
        // Characters below U+0020 would not show when quoted, so they get a general message.
        if (name.at(badAt).unicode() < 0x20)
            return QStringLiteral("A name cannot contain control characters such as tabs or line breaks.");
        return QStringLiteral("A name cannot contain \"%1\".").arg(name.at(badAt));
    }
}

// Why the catalogue did not take a change: the system's own text where the file system refused it.
QString FailureReason(int32_t result)
{
    if (const int error = QzErrnoOf(result))
        return qt_error_string(error);
    if (result == QZ_E_NOTIMPL)
        return QStringLiteral("This catalogue cannot store the change.");
    // Other codes show as eight zero-padded hex digits of the unsigned value; a result of -2 reads
    // "error 0xfffffffe".
    return QStringLiteral("The catalogue refused the change (error 0x%1).")
        .arg(uint32_t(result), 8, 16, QLatin1Char('0'));
}

// A Help button in the dialog's button row; it and F1 anywhere in the dialog ask for the page of the help context
// that the dialog (or its page) is named after.
void OfferHelp(QDialog* dialog, QDialogButtonBox* buttons, const QWidget* named)
{
    // The context is read once here and captured by value in both handlers.
    const uint32_t context = HelpContextOf(named);
    buttons->addButton(QDialogButtonBox::Help);
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, dialog, [context] { RequestHelp(context); });
    QObject::connect(new QShortcut(QKeySequence::HelpContents, dialog), &QShortcut::activated, dialog,
                     [context] { RequestHelp(context); });
}

}  // namespace

CPropPageGeneral::CPropPageGeneral(const CViewEvent& event, CViewEventBus* bus, QWidget* parent,
                                   bool renameOnly)
    : QDialog(parent)
    , m_bus(bus)
    , m_dataSource(event.dataSource)
    , m_single(event.items.size() == 1 && event.items.first())
    , m_renameOnly(renameOnly)
{
    const CItemDetailsPtr details = event.itemDetails;
    if (m_single)
        m_identifier = *event.items.first();
    if (renameOnly) {
        setObjectName(QStringLiteral("idd_186"));
        setWindowTitle(QStringLiteral("Rename"));
    } else {
        setObjectName(m_single ? QStringLiteral("idd_196") : QStringLiteral("idd_197"));
        setWindowTitle(m_single ? QStringLiteral("Item Properties") : QStringLiteral("Multiple Items Properties"));
    }
    // A rename always uses the single-item layout, even when the event holds several items;
    // m_identifier is then not taken from the event, and InitSingle returns before filling when it
    // is empty.
    if (m_single || renameOnly)
        InitSingle(details);
    else
        InitMultiple(details);
}

QLineEdit* CPropPageGeneral::Field(int id) const
{
    // Fields are found by the object name "idc_" plus the id, so an id must be unique among the
    // dialog's line edits; the result is null when none has it.
    return findChild<QLineEdit*>(QStringLiteral("idc_%1").arg(id));
}

QLineEdit* CPropPageGeneral::AddField(QGridLayout* grid, int row, const QString& label, int id, int labelId)
{
    auto* caption = new QLabel(label, this);
    if (labelId)
        caption->setObjectName(QStringLiteral("idc_%1").arg(labelId));
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("idc_%1").arg(id));
    // Every field starts read-only; ApplyColumnFlags makes the name, alias and index editable only
    // when their flags allow.
    SetEditable(field, false);
    caption->setBuddy(field);
    grid->addWidget(caption, row, 0);
    grid->addWidget(field, row, 1);
    m_fields.append(field);
    m_labels.append(caption);
    return field;
}

void CPropPageGeneral::ApplyColumnFlags(int id, uint32_t flags, int labelId)
{
    QLineEdit* field = Field(id);
    // Example: flags 0x00200003 on the alias with a 40-character stored text give a limit of
    // max(32, 40) = 40.
    const bool editable = flags & kEditable;
    SetEditable(field, editable);
    // A name is not cut to the column's length: the name check tells how long the typed or pasted name is. A
    // stored text longer than the limit is shown whole.
    if (editable && id != kNameField && (flags >> 16) != 0)
        field->setMaxLength(std::max(int(flags >> 16), int(field->text().size())));
    // The name field stays visible whatever its flags say; other fields and their captions are
    // hidden when the column does not apply.
    if (id != kNameField) {
        const bool applies = flags & kApplies;
        field->setVisible(applies);
        if (QLabel* label = findChild<QLabel*>(QStringLiteral("idc_%1").arg(labelId)))
            label->setVisible(applies);
    }
    // Only the properties page tracks modification; the rename dialog has no Apply button to
    // enable.
    if (editable && !m_renameOnly)
        connect(field, &QLineEdit::textEdited, this, [this] { SetModified(true); });
}

void CPropPageGeneral::InitSingle(const CItemDetailsPtr&)
{
    auto* grid = new QGridLayout(this);
    // Field id per queried column, in the order of the query 1, 2, 7, 3, 5, 6, 4, 9, 10.
    const QList<uint16_t> columns =
        m_renameOnly ? QList<uint16_t>{COL_NAME, COL_ALIAS, COL_USER_INDEX}
                     : QList<uint16_t>{COL_NAME,     COL_ALIAS,      COL_USER_INDEX, COL_LENGTH,   COL_CREATED,
                                       COL_MODIFIED, COL_ATTRIBUTES, COL_LOCATION,   COL_SOURCE_PATH};
    AddField(grid, 0, QStringLiteral("Name:"), kNameField, m_renameOnly ? 1066 : 0);
    AddField(grid, 1, QStringLiteral("Alias:"), kAliasField, 1067);
    AddField(grid, 2, QStringLiteral("Index:"), kIndexField, 1068);
    // ids lists the fields in the order of columns, so texts.at(i) goes to ids.at(i): name, alias,
    // index, length, created, modified, attributes, location, source path.
    QList<int> ids = {kNameField, kAliasField, kIndexField};
    if (!m_renameOnly) {
        AddField(grid, 3, QStringLiteral("Location:"), 1061);
        AddField(grid, 4, QStringLiteral("Length:"), 1062);
        AddField(grid, 5, QStringLiteral("Source Path:"), 1063);
        AddField(grid, 6, QStringLiteral("Created:"), 1064);
        AddField(grid, 7, QStringLiteral("Modified:"), 1065);
        AddField(grid, 8, QStringLiteral("Attributes:"), 1074);
        ids += {1062, 1064, 1065, 1074, 1061, 1063};
    }
    grid->setRowStretch(grid->rowCount(), 1);

    QStringList texts;
    QList<uint32_t> flags;
    // On any failure, or with fewer texts or flags than columns, the fields stay blank and
    // read-only and m_initial stays empty, which later makes Apply return true at once.
    if (!m_dataSource || m_identifier.IsEmpty() ||
        m_dataSource->GetColumnTexts(m_identifier, -1, columns, texts, &flags, nullptr, nullptr) != QZ_S_OK ||
        texts.size() < columns.size() || flags.size() < columns.size())
        return;
    m_initial = {texts.at(0), texts.at(1), texts.at(2)};
    for (int i = 0; i < ids.size(); ++i)
        Field(ids.at(i))->setText(texts.at(i));
    if (!m_renameOnly)
        ShowVolumeLength();
    ApplyColumnFlags(kNameField, flags.at(0), 0);
    ApplyColumnFlags(kAliasField, flags.at(1), 1067);
    ApplyColumnFlags(kIndexField, flags.at(2), 1068);
    // Each text shows from its start, however long (a length limit puts the cursor at the end).
    for (QLineEdit* field : m_fields)
        field->setCursorPosition(0);
}

void CPropPageGeneral::ShowVolumeLength()
{
    uint8_t kind = 0;
    auto* source = dynamic_cast<CCatalogDataSource*>(m_dataSource);
    // Only for the catalogue source and when the identifier's last element is a volume kind; a
    // failed kind query keeps the column's text.
    if (!source || m_identifier.GetElementKind(m_identifier.GetCount() - 1, &kind) != 0 || !IsVolumeKind(kind))
        return;
    // The length of a volume takes a walk through all its folders.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Field(1062)->setText(source->VolumeLengthText(m_identifier));
    QApplication::restoreOverrideCursor();
}

void CPropPageGeneral::InitMultiple(const CItemDetailsPtr& details)
{
    auto* grid = new QGridLayout(this);
    auto* counts = new QLabel(this);
    counts->setObjectName(QStringLiteral("idc_1078"));
    grid->addWidget(counts, 0, 0, 1, 2);
    QLineEdit* size = AddField(grid, 1, QStringLiteral("Total Length:"), 1077);
    auto* letters = new QHBoxLayout;
    for (int id : kLetterFields) {
        auto* letter = new QLineEdit(this);
        letter->setObjectName(QStringLiteral("idc_%1").arg(id));
        SetEditable(letter, false);
        letter->setAlignment(Qt::AlignCenter);
        letter->setFixedWidth(letter->fontMetrics().horizontalAdvance(QLatin1Char('W')) + 12);
        letters->addWidget(letter);
    }
    letters->addStretch(1);
    grid->addWidget(new QLabel(QStringLiteral("Attributes:"), this), 2, 0);
    grid->addLayout(letters, 2, 1);
    grid->setRowStretch(3, 1);
    if (!details || !m_dataSource)
        return;

    int folders = 0;
    for (const CCatalogItemIDList& item : details->items) {
        uint32_t yes = 0;
        // An item counts as a folder when the source reports sub-items; a failed query counts it
        // as none.
        if (m_dataSource->HasSubItems(item, &yes) == QZ_S_OK && yes != 0)
            ++folders;
    }
    counts->setText(QStringLiteral("%1 Items, %2 Folders").arg(details->items.size()).arg(folders));

    CCatalogItemIDList total;
    // A volume-file element holding only the total size lets the source format the sum the way it
    // formats one item's Length column.
    total.AppendVolumeFile(std::nullopt, std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, details->size,
                           false, 0, QZ_NO_ICON, QZ_NO_ICON);
    QStringList texts;
    if (m_dataSource->GetColumnTexts(total, -1, {COL_LENGTH}, texts, nullptr, nullptr, nullptr) == QZ_S_OK &&
        !texts.isEmpty())
        size->setText(texts.first());

    // Example: attributes 0x21 with differingAttributes 0x2 put R, H and A into the first three
    // boxes, H disabled because it differs between items; S and Z are skipped and the last two
    // boxes stay blank.
    int next = 0;
    for (const SAttributeLetter& letter : kLetters) {
        const bool differs = details->differingAttributes & letter.bit;
        if (!(details->attributes & letter.bit) && !differs)
            continue;
        QLineEdit* field = Field(kLetterFields[next++]);
        field->setText(QString::fromLatin1(letter.letter));
        field->setEnabled(!differs);
    }
}

void CPropPageGeneral::keyPressEvent(QKeyEvent* event)
{
    // Embedded in CPropertyDialog the page is no window, so QDialog's Enter and Escape handling is
    // bypassed and QWidget passes the key on to the outer dialog.
    if (isWindow())
        QDialog::keyPressEvent(event);
    else
        QWidget::keyPressEvent(event);
}

void CPropPageGeneral::SetModified(bool modified)
{
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

bool CPropPageGeneral::Apply()
{
    if (m_initial.size() < 3)
        return true;
    const QList<uint16_t> allColumns = {COL_NAME, COL_ALIAS, COL_USER_INDEX};
    const QList<int> ids = {kNameField, kAliasField, kIndexField};
    // Only what the user edited is written: a field left alone keeps its stored text.
    QStringList current;
    QList<bool> changed;
    for (int i = 0; i < 3; ++i) {
        const QLineEdit* field = Field(ids.at(i));
        current.append(field->text());
        // A field counts as changed only if the user edited it and its text differs from the
        // stored one; retyping the old name writes nothing.
        changed.append(field->isModified() && current.at(i) != m_initial.at(i));
    }

    // The local name check runs first; only a name it passes goes to the data source's own check,
    // and a refusal from either keeps the dialog open on the name field.
    QString refusal = changed.at(0) ? NameRefusal(current.at(0)) : QString();
    if (refusal.isEmpty() && changed.at(0) && m_dataSource)
        refusal = m_dataSource->RenameRefusal(m_identifier, current.at(0));
    if (!refusal.isEmpty()) {
        CPromptService::message(refusal, QString(), PromptIcon::Warning);
        Field(kNameField)->setFocus(Qt::OtherFocusReason);
        return false;
    }
    QStringList values;
    QList<uint16_t> columns;
    for (int i = 0; i < 3; ++i) {
        if (changed.at(i)) {
            values.append(current.at(i));
            columns.append(allColumns.at(i));
        }
    }
    if (columns.isEmpty()) {
        SetModified(false);
        return true;
    }
    if (!m_dataSource)
        return false;
    CCatalogItemIDList renamed;
    // renamed receives the item's identifier after the change, which replaces m_identifier below.
    const int32_t result = m_dataSource->SetItemValues(m_identifier, columns, values, &renamed);
    if (result != QZ_S_OK) {
        // Any result other than QZ_S_OK fails the apply; QZ_S_NAME_EXISTS gets a message naming
        // the clash.
        const QString text = result == QZ_S_NAME_EXISTS
            ? QStringLiteral("The file/folder already exists\n\n\"%1\" cannot be renamed to \"%2\": another item "
                             "in its place has that name.")
                  .arg(m_initial.at(0), current.at(0))
            : QStringLiteral("\"%1\" cannot be renamed.\n%2").arg(m_initial.at(0), FailureReason(result));
        CPromptService::message(text, QString(), PromptIcon::Error);
        return false;
    }

    // The new texts become the baseline and the edit flags are cleared, so a second Apply writes
    // nothing.
    m_initial = current;
    for (int id : ids)
        Field(id)->setModified(false);
    // ReportChange must run before m_identifier is replaced, because it reads the old identifier
    // as the "before" item.
    ReportChange(renamed);
    SetModified(false);
    m_identifier = renamed;
    return true;
}

void CPropPageGeneral::ReportChange(const CCatalogItemIDList& renamed)
{
    if (!m_bus)
        return;
    CCatalogItemIDList before = m_identifier;
    CCatalogItemIDList after = renamed;
    // The change event carries the old identifier then the new one and goes to the views; the show
    // event then gives the information panes a record read for the renamed item.
    CViewEvent changed(VIEW_EVENT_PROPERTIES_CHANGED);
    changed.flags = 1;
    changed.dataSourceType = 1;
    changed.sender = this;
    changed.senderKind = VIEW_KIND_PROPERTIES_PAGE;
    changed.dataSource = m_dataSource;
    changed.AddItem(&before);
    changed.AddItem(&after);
    m_bus->SendToViews(&changed);

    auto details = std::make_shared<CItemDetails>();
    details->items.push_back(renamed);
    // Only a catalogue source fills in the details; with another source the panes get a record
    // listing just the item.
    if (auto* source = dynamic_cast<CCatalogDataSource*>(m_dataSource))
        source->GetItemDetails(details.get());
    CViewEvent show(VIEW_EVENT_SHOW_ITEMS);
    show.flags = 1;
    show.dataSourceType = 1;
    show.sender = this;
    show.senderKind = VIEW_KIND_PROPERTIES_PAGE;
    show.dataSource = m_dataSource;
    show.AddItem(&after);
    show.itemDetails = details;
    // The CInfoPane listeners report this kind, so each takes the record in OnViewEvent and
    // refreshes.
    m_bus->Broadcast(VIEW_KIND_INFORMATION_PANE, &show);
}

CPropertyDialog::CPropertyDialog(const CViewEvent& event, CViewEventBus* bus, QWidget* parent)
    : QDialog(parent)
    , m_page(new CPropPageGeneral(event, bus))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply))
{
    setWindowTitle(QStringLiteral("Properties"));
    // Clearing the window flags makes the page an embedded widget, which is what its keyPressEvent
    // tests with isWindow.
    m_page->setWindowFlags(Qt::Widget);
    auto* tabs = new QTabWidget(this);
    tabs->addTab(m_page, m_page->windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(m_buttons);
    QPushButton* apply = m_buttons->button(QDialogButtonBox::Apply);
    apply->setEnabled(false);
    connect(m_page, &CPropPageGeneral::modifiedChanged, apply, &QPushButton::setEnabled);
    // The button ignores Apply's result; a failure leaves the page modified and Apply enabled.
    connect(apply, &QPushButton::clicked, m_page, &CPropPageGeneral::Apply);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CPropertyDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CPropertyDialog::reject);
    OfferHelp(this, m_buttons, m_page);
    resize(380, 340);
}

void CPropertyDialog::accept()
{
    // OK applies only when something is modified, and closes only when that apply succeeds.
    if (m_page->IsModified() && !m_page->Apply())
        return;
    QDialog::accept();
}

CRenameDialog::CRenameDialog(const CViewEvent& event, CViewEventBus* bus, QWidget* parent)
    : CPropPageGeneral(event, bus, parent, true)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(buttons, grid->rowCount(), 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &CRenameDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CRenameDialog::reject);
    OfferHelp(this, buttons, this);
    // Typing replaces the first text the item lets the user change: its name, else its alias or index.
    for (int id : {kNameField, kAliasField, kIndexField}) {
        QLineEdit* field = Field(id);
        if (field->isReadOnly() || field->isHidden())
            continue;
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        break;
    }
}

void CRenameDialog::accept()
{
    // Rename always applies; Apply returns true when nothing changed, so OK with no edit just
    // closes.
    if (Apply())
        QDialog::accept();
}
