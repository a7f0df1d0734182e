/*
 * Builds the Options dialog: an application page and a data source page on tabs, with OK, Cancel
 * and Apply buttons. Each page copies fields from a CAppOptions object into widgets when it is
 * built, and writes them back in Apply. A page marks itself modified when the user edits it, and
 * that enables the dialog's Apply button. CNumberEdit is a digit-only line edit with up and down
 * arrows, and it keeps its value inside a fixed range. Before applying, the dialog asks every page
 * for a refused field, and it applies the pages only if none is refused.
 */
#include "OptionsDialog.h"

#include "app/AppOptions.h"
#include "app/ViewEventBus.h"

#include "qzarchive/ADODatabase.h"
#include "qzshared/CDDBServerSetting.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/HelpService.h"
#include "qzshared/PromptService.h"

#include <QCheckBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString Id(int id)
{
    // Gives widgets object names such as "idc_1012". The same number appears on both pages (1012
    // is a checkbox here and the storage path later), so a lookup by name has to be limited to one
    // page.
    return QStringLiteral("idc_%1").arg(id);
}

QCheckBox* MakeCheck(int id, const QString& text, bool checked, bool shown)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(Id(id));
    box->setChecked(checked);
    // A hidden box still holds the stored option and is read back in Apply, so an option the user
    // cannot see keeps its value.
    box->setVisible(shown);
    return box;
}

QLineEdit* MakePathEdit(int id, const QString& text)
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(Id(id));
    edit->setMaxLength(int(QZ_OPTION_PATH_MAX));
    return edit;
}

QPushButton* MakeButton(int id, const QString& text)
{
    auto* button = new QPushButton(text);
    button->setObjectName(Id(id));
    return button;
}

QToolButton* MakeArrow(Qt::ArrowType arrow)
{
    auto* button = new QToolButton;
    button->setArrowType(arrow);
    // While an arrow is held down, clicked keeps repeating, and each repeat moves the value by one
    // step.
    button->setAutoRepeat(true);
    button->setFixedSize(18, 11);
    return button;
}

}  // namespace

CNumberEdit::CNumberEdit(int editId, int spinId, int minimum, int maximum, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit)
    , m_minimum(minimum)
    , m_maximum(maximum)
{
    m_edit->setObjectName(Id(editId));
    // Allows only digits, and also allows empty text. No minus sign can be typed, so any range
    // check happens in ClampedValue and Step rather than while typing.
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
    m_edit->setMaximumWidth(70);
    auto* spin = new QWidget;
    spin->setObjectName(Id(spinId));
    QToolButton* up = MakeArrow(Qt::UpArrow);
    up->setObjectName(QStringLiteral("up"));
    QToolButton* down = MakeArrow(Qt::DownArrow);
    down->setObjectName(QStringLiteral("down"));
    auto* arrows = new QVBoxLayout(spin);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(up);
    arrows->addWidget(down);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_edit);
    layout->addWidget(spin);
    layout->addStretch();
    connect(up, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
    // textEdited fires only when the user types, not on setText. So SetValue stays silent, and
    // Step has to emit changed itself.
    connect(m_edit, &QLineEdit::textEdited, this, &CNumberEdit::changed);
}

int CNumberEdit::ClampedValue()
{
    // Writes the clamped number back so the field shows what gets stored. For example, 700 typed
    // into the result limit (0 to 500) becomes 500 in both places.
    const int value = std::clamp(ParseLeadingInt(m_edit->text()), m_minimum, m_maximum);
    SetValue(value);
    return value;
}

void CNumberEdit::SetValue(int value)
{
    m_edit->setText(QString::number(value));
}

void CNumberEdit::Step(int direction)
{
    // Clamps after stepping. At 10 in the window count (0 to 10), the up arrow gives 11, which
    // clamps back to 10, yet changed is still emitted.
    SetValue(std::clamp(ParseLeadingInt(m_edit->text()) + direction, m_minimum, m_maximum));
    emit changed();
}

void COptionPage::SetModified()
{
    // Stays set until ClearModified, which each page's Apply calls last.
    m_modified = true;
    emit modified();
}

COptionPageApp::COptionPageApp(CAppOptions* options, CViewEventBus* bus, QWidget* parent)
    : COptionPage(parent)
    , m_options(options)
    , m_bus(bus)
{
    setObjectName(QStringLiteral("idd_108"));
    setWindowTitle(QStringLiteral("Application"));
    m_selectWholeLine = MakeCheck(1012, QStringLiteral("Select whole lines in list"), options->selectWholeLine, true);
    m_gridLines = MakeCheck(1009, QStringLiteral("Show grid lines in file list"), options->showGridLines, true);
    // Ranges are 0 to 10 windows, 0 to 500 search results and 0 to 100 history entries; values
    // read from the options file are shown as they are, without clamping.
    m_maxWindows = new CNumberEdit(1034, 1035, 0, 10);
    m_maxWindows->SetValue(options->maxNumberOfWindows);
    m_resultLimit = new CNumberEdit(1036, 1037, 0, 500);
    m_resultLimit->SetValue(options->searchResultLimit);
    m_history = new CNumberEdit(1014, 1039, 0, 100);
    m_history->SetValue(options->historyLength);
    m_playSound = MakeCheck(1010, QStringLiteral("Play this sound when long operation is finished"),
                            options->playSoundWhenFinished, true);
    m_soundPath = MakePathEdit(1015, options->soundPath);
    m_soundBrowse = MakeButton(1041, QStringLiteral("Browse..."));
    m_splash = MakeCheck(1004, QStringLiteral("Show splash screen"), options->showSplashScreen, false);
    m_tipOfDay = MakeCheck(1005, QStringLiteral("Show tip of day"), options->showTipOfDay, false);
    m_folderContent = MakeCheck(1006, QStringLiteral("Store folder content"), options->storeFolderContent, false);
    m_windowPosition = MakeCheck(1007, QStringLiteral("Show window position"), options->showWindowPosition, false);
    m_minimize = MakeCheck(1008, QStringLiteral("Minimize application to tray if not needed"),
                           options->minimizeIfNotNeeded, false);
    m_otherViewer = MakeCheck(1011, QStringLiteral("Use different TextView for opening text files"),
                              options->useOtherTextViewer, false);
    m_viewerPath = MakePathEdit(1016, options->textViewerPath);
    m_viewerBrowse = MakeButton(1042, QStringLiteral("Browse..."));

    auto* view = new QGroupBox(QStringLiteral("View"));
    auto* viewLayout = new QVBoxLayout(view);
    viewLayout->addWidget(m_selectWholeLine);
    viewLayout->addWidget(m_gridLines);

    auto* limits = new QGroupBox(QStringLiteral("Limitation"));
    auto* limitsLayout = new QFormLayout(limits);
    limitsLayout->addRow(QStringLiteral("Max number of windows:"), m_maxWindows);
    limitsLayout->addRow(QStringLiteral("Search result item limitation:"), m_resultLimit);
    auto* historyLabel = new QLabel(QStringLiteral("History buffer length:"));
    limitsLayout->addRow(historyLabel, m_history);
    // Hidden along with its label, yet Apply still clamps the history length and writes it.
    historyLabel->hide();
    m_history->hide();

    auto* other = new QGroupBox(QStringLiteral("Other Options"));
    auto* otherLayout = new QGridLayout(other);
    otherLayout->addWidget(m_playSound, 0, 0, 1, 2);
    otherLayout->addWidget(m_soundPath, 1, 0);
    otherLayout->addWidget(m_soundBrowse, 1, 1);
    int row = 2;
    // The six hidden boxes take rows 2 through 7, so the viewer path and its button land on row 8.
    for (QCheckBox* hidden : {m_splash, m_tipOfDay, m_folderContent, m_windowPosition, m_minimize, m_otherViewer})
        otherLayout->addWidget(hidden, row++, 0, 1, 2);
    otherLayout->addWidget(m_viewerPath, row, 0);
    otherLayout->addWidget(m_viewerBrowse, row, 1);
    m_viewerPath->hide();
    m_viewerBrowse->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view);
    layout->addWidget(limits);
    layout->addWidget(other);
    // MakeCddbGroup must run here, before the connections below, because it creates m_cddbHost and
    // m_cddbPort, which those connections use.
    layout->addWidget(MakeCddbGroup());
    layout->addStretch();

    // Runs after the layouts have made every checkbox a child of this page, hidden ones included,
    // so every checkbox counts as an edit.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, &COptionPageApp::Changed);
    for (QLineEdit* edit : {m_soundPath, m_viewerPath, m_cddbHost})
        connect(edit, &QLineEdit::textEdited, this, &COptionPageApp::Changed);
    for (CNumberEdit* number : {m_maxWindows, m_resultLimit, m_history, m_cddbPort})
        connect(number, &CNumberEdit::changed, this, &COptionPageApp::Changed);
    connect(m_soundBrowse, &QPushButton::clicked, this,
            [this] { BrowseFile(m_soundPath, QStringLiteral("Sound files (*.wav)")); });
    connect(m_viewerBrowse, &QPushButton::clicked, this,
            [this] { BrowseFile(m_viewerPath, QStringLiteral("Executable Files (*)")); });
    // Enables the path fields to match the stored check states before the user touches anything.
    UpdateEnabling();
}

QWidget* COptionPageApp::MakeCddbGroup()
{
    const CCDDBSite server = ReadCddbServer();
    m_cddbHost = new QLineEdit(server.host);
    m_cddbHost->setObjectName(Id(1095));
    m_cddbHost->setMaxLength(int(QZ_CDDB_HOST_MAX) + 7);  // room for a final dot and ":65535"
    m_cddbHost->setPlaceholderText(DefaultCddbHost());
    // A port must be between 1 and 65535, because the arrows and ClampedValue stop at those ends.
    m_cddbPort = new CNumberEdit(1096, 1097, 1, 65535);
    m_cddbPort->SetValue(server.port);

    auto* group = new QGroupBox(QStringLiteral("CDDB Server"));
    auto* layout = new QFormLayout(group);
    layout->addRow(QStringLiteral("Host:"), m_cddbHost);
    layout->addRow(QStringLiteral("Port:"), m_cddbPort);
    auto* note = new QLabel(QStringLiteral("Asked for album and track names of audio CDs (Create Media Image). "
                                           "Leave the host empty for %1.").arg(DefaultCddbHost()));
    note->setWordWrap(true);
    layout->addRow(note);
    return group;
}

QWidget* COptionPageApp::RefusedField()
{
    // Returns nullptr when the host and port are accepted. Otherwise it warns with the parser's
    // problem text and returns the field to focus: the port edit or the host edit.
    const SCddbServerEntry server = ParseCddbServer(m_cddbHost->text(), m_cddbPort->Edit()->text());
    if (server.problem.isEmpty())
        return nullptr;
    CPromptService::message(server.problem, QStringLiteral("Velkor"), PromptIcon::Warning);
    return server.inPortField ? m_cddbPort->Edit() : m_cddbHost;
}

void COptionPageApp::ApplyCddbServer()
{
    // Puts the parsed host and port back into the fields so they show the form that is saved. A
    // failed write only warns; the rest of Apply still runs.
    const SCddbServerEntry server = ParseCddbServer(m_cddbHost->text(), m_cddbPort->Edit()->text());
    m_cddbHost->setText(server.host);
    m_cddbPort->SetValue(server.port);
    if (!WriteCddbServer(server.host, server.port))
        CPromptService::message(QStringLiteral("Cannot save the CDDB server: the settings file cannot be "
                                               "written."),
                                QStringLiteral("Velkor"), PromptIcon::Warning);
}

void COptionPageApp::Changed()
{
    // Every edit both marks the page modified and re-checks which path fields are enabled, since
    // the edit may be the toggle of a controlling checkbox.
    SetModified();
    UpdateEnabling();
}

void COptionPageApp::UpdateEnabling()
{
    // Each path field and its Browse button follow their checkbox, so an unchecked option's path
    // cannot be edited.
    m_soundPath->setEnabled(m_playSound->isChecked());
    m_soundBrowse->setEnabled(m_playSound->isChecked());
    m_viewerPath->setEnabled(m_otherViewer->isChecked());
    m_viewerBrowse->setEnabled(m_otherViewer->isChecked());
}

void COptionPageApp::BrowseFile(QLineEdit* edit, const QString& filter)
{
    // The dialog opens at the field's current text. Cancelling returns an empty path, which leaves
    // the field and the modified state untouched.
    const QString path = QFileDialog::getOpenFileName(this, QString(), edit->text(), filter);
    if (path.isEmpty())
        return;
    // Cut to the same maximum the edit enforces on typed text.
    edit->setText(path.left(QZ_OPTION_PATH_MAX));
    SetModified();
}

void COptionPageApp::Apply()
{
    // ClampedValue also corrects what the fields show, so after Apply the page displays exactly
    // the stored numbers.
    m_options->maxNumberOfWindows = m_maxWindows->ClampedValue();
    m_options->searchResultLimit = m_resultLimit->ClampedValue();
    m_options->historyLength = m_history->ClampedValue();
    m_options->selectWholeLine = m_selectWholeLine->isChecked();
    m_options->showGridLines = m_gridLines->isChecked();
    m_options->playSoundWhenFinished = m_playSound->isChecked();
    m_options->SetSoundPath(m_soundPath->text());
    m_options->showSplashScreen = m_splash->isChecked();
    m_options->showTipOfDay = m_tipOfDay->isChecked();
    m_options->storeFolderContent = m_folderContent->isChecked();
    m_options->showWindowPosition = m_windowPosition->isChecked();
    m_options->minimizeIfNotNeeded = m_minimize->isChecked();
    m_options->useOtherTextViewer = m_otherViewer->isChecked();
    m_options->SetTextViewerPath(m_viewerPath->text());
    // Saved together with the other fields. RefusedField has already accepted the host and port by
    // the time ApplyPages calls Apply.
    ApplyCddbServer();
    if (m_bus) {
        CViewEvent event;
        event.code = VIEW_EVENT_OPTIONS_CHANGED;
        event.flags = 1;
        event.sender = this;
        event.senderKind = VIEW_KIND_OPTIONS_PAGE;
        // Receivers get the options object as an integer in extra, and the event goes to every
        // listener on the bus.
        event.extra = reinterpret_cast<uintptr_t>(m_options);
        m_bus->BroadcastAll(&event);
    }
    // Done last, so the page reads as modified until all fields have been written.
    ClearModified();
}

namespace {

// What the page shows in place of a password of the connection string.
const QString kHiddenPassword = QStringLiteral("********");

// The callback is given each password value of the connection string, and its return value
// replaces it. Empty passwords stay empty, so a connection without a password shows no mask.
QString HidePasswords(const QString& connection)
{
    return MapConnectionPasswords(connection,
                                  [](const QString& value) { return value.isEmpty() ? value : kHiddenPassword; });
}

// The shown text with each password still hidden given back its stored value.
QString RestorePasswords(const QString& shown, const QString& stored)
{
    // Only the first non-empty stored password is collected. Every masked value in the shown text
    // then gets that one back; for example, two masks both become the first stored password.
    QString password;
    MapConnectionPasswords(stored, [&password](const QString& value) {
        if (password.isEmpty())
            password = value;
        // Returns each value unchanged, because this pass only collects the password and its
        // result is discarded.
        return value;
    });
    return MapConnectionPasswords(
        shown, [&password](const QString& value) { return value == kHiddenPassword ? password : value; });
}

}  // namespace

COptionPageSrc::COptionPageSrc(CAppOptions* options, QWidget* parent)
    : COptionPage(parent)
    , m_options(options)
    , m_root(MakePathEdit(1012, options->storageRoot))
    , m_connection(new QPlainTextEdit(HidePasswords(options->connectionString)))
{
    setObjectName(QStringLiteral("idd_109"));
    setWindowTitle(QStringLiteral("Data Source"));
    QPushButton* browse = MakeButton(1018, QStringLiteral("Browse..."));
    QPushButton* build = MakeButton(1017, QStringLiteral("Build"));
    m_connection->setObjectName(Id(1013));
    m_root->setMinimumWidth(360);  // room for a whole path of the data folder

    auto* local = new QGroupBox(QStringLiteral("Local Storage"));
    auto* localLayout = new QGridLayout(local);
    localLayout->addWidget(new QLabel(QStringLiteral("Folder for root of storage:")), 0, 0, 1, 2);
    localLayout->addWidget(m_root, 1, 0);
    localLayout->addWidget(browse, 1, 1);

    auto* remote = new QGroupBox(QStringLiteral("Remote SQL Database"));
    auto* remoteLayout = new QGridLayout(remote);
    remoteLayout->addWidget(new QLabel(QStringLiteral("Connection string:")), 0, 0, 1, 2);
    remoteLayout->addWidget(m_connection, 1, 0);
    remoteLayout->addWidget(build, 1, 1, Qt::AlignTop);
    auto* hidden = new QLabel(QStringLiteral("A password shows as %1 and stays as stored unless you type a new one "
                                             "in its place.").arg(kHiddenPassword));
    hidden->setWordWrap(true);
    remoteLayout->addWidget(hidden, 2, 0, 1, 2);
    // The connection string is typed in: no builder of connection strings is offered here.
    build->hide();

    auto* note = new QLabel(QStringLiteral(
        "Any change of data path or connection string will be applied during next start of application. When you "
        "change this information, close application and start it again."));
    note->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(local);
    layout->addWidget(remote);
    layout->addWidget(note);
    layout->addStretch();

    // Connected after the initial text was set, so filling the fields in the constructor does not
    // mark the page modified.
    connect(m_root, &QLineEdit::textEdited, this, [this] { SetModified(); });
    connect(m_connection, &QPlainTextEdit::textChanged, this, [this] { SetModified(); });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Select Storage Folder"), m_root->text());
        if (folder.isEmpty())
            return;
        // Stored with the platform's separators and cut to the path maximum, like a typed path.
        m_root->setText(QDir::toNativeSeparators(folder).left(QZ_OPTION_PATH_MAX));
        SetModified();
    });
}

void COptionPageSrc::Apply()
{
    m_options->SetStorageRoot(m_root->text());
    // Reads the old connection string before SetConnectionString replaces it, because masked
    // passwords are restored from that stored value.
    m_options->SetConnectionString(RestorePasswords(m_connection->toPlainText(), m_options->connectionString));
    ClearModified();
}

COptions::COptions(CAppOptions* options, CViewEventBus* bus, QWidget* parent)
    : QDialog(parent)
    , m_tabs(new QTabWidget)
    , m_app(new COptionPageApp(options, bus))
    , m_source(new COptionPageSrc(options))
{
    setObjectName(QStringLiteral("COptions"));
    setWindowTitle(QStringLiteral("Options"));
    m_tabs->addTab(m_app, m_app->windowTitle());
    m_tabs->addTab(m_source, m_source->windowTitle());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
    m_apply = buttons->button(QDialogButtonBox::Apply);
    // Stays disabled until some page emits modified, and ApplyPages disables it again after a
    // successful apply.
    m_apply->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &COptions::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COptions::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { ApplyPages(); });
    for (COptionPage* page : std::initializer_list<COptionPage*>{m_app, m_source})
        connect(page, &COptionPage::modified, this, [this] { m_apply->setEnabled(true); });
    // Switching tabs re-syncs the application page's enabled fields with its checkboxes.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { m_app->UpdateEnabling(); });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    // Help topic 108 or 109 follows the current tab. Index 0 is the application page, whose object
    // name is idd_108.
    connect(help, &QShortcut::activated, this,
            [this] { RequestHelp(m_tabs->currentIndex() == 0 ? 108 : 109); });
    auto* layout = new QVBoxLayout(this);
    // Shown above the tabs only when the options file could not be loaded; the pages then hold
    // defaults.
    if (!options->LoadProblem().isEmpty()) {
        // The pages show the defaults: the file they would have come from could not be read.
        auto* unreadable = new QLabel(QStringLiteral("\"%1\" cannot be read: %2 The default options are shown in "
                                                     "its place. Saving the options keeps a copy of the file beside "
                                                     "it before writing over it.")
                                          .arg(options->FilePath(), AsSentence(options->LoadProblem())),
                                      this);
        unreadable->setObjectName(QStringLiteral("unreadableFileLine"));
        // Plain text, so a file path or problem text containing markup characters is shown
        // literally.
        unreadable->setTextFormat(Qt::PlainText);
        unreadable->setWordWrap(true);
        layout->addWidget(unreadable);
    }
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

bool COptions::ApplyPages()
{
    // Two passes: every page is checked before any page applies, so one refused field means
    // nothing is written.
    const std::initializer_list<COptionPage*> pages = {m_app, m_source};
    for (COptionPage* page : pages) {
        if (QWidget* field = page->RefusedField()) {
            // Switches to the page that owns the refused field, so the focus lands where the user
            // can see it.
            m_tabs->setCurrentWidget(page);
            field->setFocus();
            return false;
        }
    }
    for (COptionPage* page : pages)
        page->Apply();
    m_apply->setEnabled(false);
    return true;
}

void COptions::accept()
{
    // OK closes the dialog only when applying succeeds; a refused field keeps it open. Cancel does
    // not undo changes already written by the Apply button.
    if (ApplyPages())
        QDialog::accept();
}
