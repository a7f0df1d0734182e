/*
 * Holds the two small dialogs of the Extensions dialog. CExtensionDlg adds an extension (record
 * -1) or changes one record of the extension table. In new mode the extension text stays editable,
 * and its System default icon follows what is typed. In change mode the built-in parsers that
 * handle the extension are offered as icon choices and file types. Its accept refuses empty or
 * duplicate extensions, keeps the text in lower case, and in change mode writes the chosen icon
 * parser straight into the record. CExternalParserDlg collects an external parser's description,
 * path and command and refuses any empty field.
 */
#include "ExtensionDlg.h"

#include "DialogParts.h"
#include "ExtensionsEditor.h"
#include "SettingsUi.h"
#include "TableCopies.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QIcon SmallIcon(const QZ_SHARED_PARSER& state, int index)
{
    // An index outside the small-icon list gives a null icon, so a parser entry with no valid icon
    // shows none.
    if (index < 0 || index >= state.smallIcons.Count())
        return QIcon();
    return QIcon(QPixmap::fromImage(state.smallIcons.images[index]));
}

// A message with the stop icon, then the focus to the field.
void Refuse(const QString& text, QWidget* field)
{
    SettingsMessage(text, PromptIcon::Error);
    field->setFocus();
}

}  // namespace

CExtensionDlg::CExtensionDlg(QZ_SHARED_PARSER* state, int record, QWidget* parent)
    : QDialog(parent), m_state(state), m_record(record)
{
    setObjectName(DialogName(kDialogId));
    setWindowTitle(record < 0 ? QStringLiteral("New Extension") : QStringLiteral("Change Extension"));

    m_extensionEdit = Named(new QLineEdit(this), 23008);
    m_extensionEdit->setMaxLength(int(QZ_EXTENSION_TEXT_MAX));
    m_fileType = Named(new QComboBox(this), 23009);
    m_fileType->setEditable(true);
    // NoInsert keeps typed text out of the list; fileType() reads it from currentText.
    m_fileType->setInsertPolicy(QComboBox::NoInsert);
    m_fileType->lineEdit()->setMaxLength(int(QZ_COMMENT_MAX));
    m_icon = Named(new QComboBox(this), 23181);
    m_icon->setMinimumContentsLength(24);

    auto* form = new QFormLayout;
    auto* extensionLabel = new QLabel(QStringLiteral("&Extension:"), this);
    extensionLabel->setBuddy(m_extensionEdit);
    auto* fileTypeLabel = new QLabel(QStringLiteral("&File type:"), this);
    fileTypeLabel->setBuddy(m_fileType);
    auto* iconLabel = new QLabel(QStringLiteral("&Icon:"), this);
    iconLabel->setBuddy(m_icon);
    form->addRow(extensionLabel, m_extensionEdit);
    form->addRow(fileTypeLabel, m_fileType);
    form->addRow(iconLabel, m_icon);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(MakeButtonRow(this, kDialogId));

    const QZ_EXTENSION* changed = record >= 0 ? state->extensions[size_t(record)].get() : nullptr;
    const QString extension = changed ? changed->extension : QString();
    m_extensionEdit->setText(extension);
    // Item 0 is always System default, with data kSystemDefault (-1) and the shell's icon for the
    // extension. In new mode the extension starts empty.
    m_icon->addItem(CSettingsUi::current().shell().iconForExtension(extension), QStringLiteral("System default"),
                    kSystemDefault);
    if (changed) {
        addParserChoices(extension);
        // The loop starts at 1 to skip System default. It compares the low 16 bits of each item's
        // data (the parser index) with the record's iconParser, and the last match wins.
        for (int i = 1; i < m_icon->count(); ++i) {
            if ((m_icon->itemData(i).toInt() & 0xFFFF) == changed->iconParser)
                m_icon->setCurrentIndex(i);
        }
        m_fileType->setEditText(changed->comment);
    }
    // Parser items exist only in change mode, and only when some built-in parser handles the
    // extension. Then the extension text is locked and the icon box is enabled. Otherwise the text
    // stays editable and the box, holding only System default, is disabled.
    const bool parserItems = m_icon->count() > 1;
    m_extensionEdit->setEnabled(!parserItems);
    m_icon->setEnabled(parserItems);
    if (!changed)
        connect(m_extensionEdit, &QLineEdit::textChanged, this, &CExtensionDlg::updateDefaultIcon);
}

void CExtensionDlg::addParserChoices(const QString& extension)
{
    for (size_t p = 0; p < m_state->parsers.size(); ++p) {
        const QZ_PARSER_INFO& parser = *m_state->parsers[p];
        // External parsers are skipped, so they never appear as icon or file type choices.
        if (parser.kind == QZ_PARSER_EXTERNAL)
            continue;
        const int entry = FindParserExtension(parser, extension);
        if (entry < 0)
            continue;
        const QString description = FixedText(parser.extensions[entry].description);
        // Each description is added to the file type list once, compared exactly and
        // case-sensitively.
        if (m_fileType->findText(description, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            m_fileType->addItem(description);
        // The data packs the parser index in the low 16 bits and the entry in the high bits. For
        // example, parser 3 with entry 2 gives 3 + 2*65536 = 131075, and & 0xFFFF recovers 3.
        m_icon->addItem(SmallIcon(*m_state, parser.extensions[entry].icon), TextOf(parser.name),
                        int(p) + entry * 65536);
    }
}

void CExtensionDlg::updateDefaultIcon()
{
    // Only item 0 changes; it runs in new mode as the text is typed.
    m_icon->setItemIcon(0, CSettingsUi::current().shell().iconForExtension(m_extensionEdit->text()));
}

QString CExtensionDlg::fileType() const
{
    return m_fileType->currentText();
}

void CExtensionDlg::accept()
{
    QString text = m_extensionEdit->text();
    // Only one leading dot is dropped: ".TXT" becomes "TXT", while "..txt" becomes ".txt".
    if (text.startsWith(u'.'))
        text.remove(0, 1);
    if (text.isEmpty()) {
        Refuse(QStringLiteral("Extension cannot be empty."), m_extensionEdit);
        return;
    }
    const QZ_EXTENSION* changed = m_record >= 0 ? m_state->extensions[size_t(m_record)].get() : nullptr;
    // The duplicate test ignores case, and so it also matches the record being changed. unchanged
    // lets a record that keeps exactly its own text pass.
    const bool unchanged = changed && text == changed->extension;
    const bool exists =
        std::any_of(m_state->extensions.begin(), m_state->extensions.end(), [&](const QzExtensionPtr& record) {
            return record->extension.compare(text, Qt::CaseInsensitive) == 0;
        });
    if (exists && !unchanged) {
        Refuse(QStringLiteral("Extension already exists."), m_extensionEdit);
        return;
    }
    // The extension is kept in lower case, so "TXT" is returned as "txt".
    m_extension = text.toLower();
    // Only change mode writes to the state here, and it does so before the dialog closes. New mode
    // leaves the state untouched.
    if (m_record >= 0) {
        const int data = m_icon->currentData().toInt();
        // System default maps to QZ_ICON_SYSTEM_DEFAULT; any other choice keeps just the parser
        // index from the low 16 bits.
        m_state->extensions[size_t(m_record)]->iconParser = data == kSystemDefault ? QZ_ICON_SYSTEM_DEFAULT : data & 0xFFFF;
    }
    QDialog::accept();
}

CExternalParserDlg::CExternalParserDlg(const QString& description, const QString& path, const QString& command,
                                       QWidget* parent)
    : QDialog(parent)
{
    setObjectName(DialogName(kDialogId));
    setWindowTitle(QStringLiteral("Add External Parser"));
    m_description = Named(new QLineEdit(description, this), 23009);
    m_path = Named(new QLineEdit(path, this), 23019);
    m_command = Named(new QLineEdit(command, this), 23020);
    for (QLineEdit* edit : {m_description, m_path, m_command})
        edit->setMaxLength(QZ_PLUGIN_PATH_UNITS - 1);
    m_description->setMinimumWidth(320);
    auto* browse = Named(new QPushButton(QStringLiteral("&Browse..."), this), 23021);
    connect(browse, &QPushButton::clicked, this, &CExternalParserDlg::browse);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browse);
    auto* form = new QFormLayout;
    // Each label is a buddy of its edit, so the label's mnemonic moves focus to the field, while
    // the row itself can be a layout.
    auto addRow = [&](const QString& label, QWidget* buddy, QLayout* field) {
        auto* text = new QLabel(label, this);
        text->setBuddy(buddy);
        form->addRow(text, field);
    };
    auto* descriptionRow = new QHBoxLayout;
    descriptionRow->addWidget(m_description);
    addRow(QStringLiteral("&Description:"), m_description, descriptionRow);
    addRow(QStringLiteral("&Path:"), m_path, pathRow);
    auto* commandRow = new QVBoxLayout;
    commandRow->addWidget(m_command);
    // The %1 and %2 here are shown literally, as a hint about the command template, and are never
    // filled in.
    commandRow->addWidget(new QLabel(QStringLiteral("use %1 as input and %2 as output file"), this));
    addRow(QStringLiteral("&Command:"), m_command, commandRow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(MakeButtonRow(this, kDialogId));
}

QString CExternalParserDlg::description() const
{
    return m_description->text();
}

QString CExternalParserDlg::path() const
{
    return m_path->text();
}

QString CExternalParserDlg::command() const
{
    return m_command->text();
}

void CExternalParserDlg::browse()
{
    const QString chosen = CSettingsUi::current().chooseFile(this, QStringLiteral("Browse"), m_path->text(),
                                                             QStringLiteral("All Files (*)"));
    // An empty answer from the chooser keeps the current path.
    if (!chosen.isEmpty())
        m_path->setText(chosen);
}

void CExternalParserDlg::accept()
{
    // Fields are checked in order, and only the first empty one is reported and focused. The
    // dialog stays open.
    if (m_description->text().isEmpty())
        return Refuse(QStringLiteral("Description cannot be empty."), m_description);
    if (m_path->text().isEmpty())
        return Refuse(QStringLiteral("Path cannot be empty."), m_path);
    if (m_command->text().isEmpty())
        return Refuse(QStringLiteral("Command cannot be empty."), m_command);
    QDialog::accept();
}
