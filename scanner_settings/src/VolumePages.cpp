/*
 * Three wizard pages build a scan job: a media page picks a drive or a folder path, a rule page
 * picks a scanning rule, and a summary page shows the job. For committed jobs the summary page
 * also stores one folder item per track. Every page reads and writes the sheet's job and shared
 * state through job() and state(), and sets the sheet's buttons with m_sheet->setButtons. The
 * sheet calls enter() when a page shows, and next() or back() for the index of the page to go to,
 * where -1 means no move. The media page polls the drives on its timer from enter() until next()
 * accepts the path.
 */
#include "VolumePages.h"

#include "DialogParts.h"
#include "ImageName.h"
#include "MediaServices.h"
#include "PasswordDlg.h"
#include "RuleOps.h"
#include "RulesDlg.h"
#include "SettingsUi.h"

#include "qzarchive/ArchiveTypes.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/FileTime.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The order of these values must match the theme names in MediaIconFor and the cases in
// DrawnMediaIcon, because MediaIconFor indexes its name array by the enum's integer value.
enum class MediaIcon { Optical, Removable, Folder };

// Our own 32 x 32 drawings for themes without the icon.
QIcon DrawnMediaIcon(MediaIcon kind)
{
    // A transparent fill leaves only the drawn shapes visible, so the icon sits on any list
    // background.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(80, 80, 90), 1.2));
    switch (kind) {
    case MediaIcon::Optical:
        painter.setBrush(QColor(215, 220, 235));
        painter.drawEllipse(QPointF(16, 16), 13.5, 13.5);
        painter.setBrush(QColor(170, 190, 230));
        painter.drawEllipse(QPointF(16, 16), 6, 6);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(16, 16), 2.5, 2.5);
        break;
    case MediaIcon::Removable:
        painter.setBrush(QColor(200, 200, 205));
        painter.drawRoundedRect(QRectF(4.5, 9.5, 23, 14), 2, 2);
        painter.setBrush(QColor(90, 180, 90));
        painter.drawEllipse(QPointF(23, 19), 1.5, 1.5);
        break;
    case MediaIcon::Folder:
        painter.setBrush(QColor(235, 200, 110));
        painter.drawRoundedRect(QRectF(3.5, 8.5, 25, 18), 2, 2);
        painter.drawRect(QRectF(3.5, 6.5, 10, 4));
        break;
    }
    return QIcon(pixmap);
}

QIcon MediaIconFor(MediaIcon kind)
{
    // The array is indexed by int(kind), so Optical is 0, Removable is 1 and Folder is 2; adding
    // an enum value without a name here would read past the array.
    const char* const names[] = {"media-optical", "drive-removable-media", "folder"};
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(names[int(kind)]));
    return themed.isNull() ? DrawnMediaIcon(kind) : themed;
}

// Created and modified times of a file that opens for reading; zero times otherwise.
void TrackFileTimes(const QString& path, CArchiveFolderItem& item)
{
    // The times are cleared first so that every early return leaves zeros in the item rather than
    // stale values.
    item.created = 0;
    item.modified = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    struct statx status {};
    // With AT_EMPTY_PATH and an empty path, statx describes the already open descriptor, so the
    // times belong to the file that was opened.
    if (statx(file.handle(), "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &status) != 0)
        return;
    // The file system may not report a birth time; stx_mask then lacks STATX_BTIME, and the
    // modification time is used for both fields.
    const statx_timestamp& birth = (status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_mtime;
    item.created = FileTimeFromUnix(birth.tv_sec, birth.tv_nsec);
    item.modified = FileTimeFromUnix(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
}

// Drive items store their root path as a QString in this role, while the "From Path" item stores
// an int; onSelectionChanged tells them apart by that type.
constexpr int kDataRole = Qt::UserRole;
constexpr int kFromPathRow = -1;  // data of the "From Path" item

}  // namespace

// Media page.

CVolumePage1::CVolumePage1(CSetupVolume* sheet) : CWizardPage(sheet, kDialogId)
{
    m_list = Named(new QListWidget(this), 23096);
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(32, 32));
    m_list->setGridSize(QSize(120, 64));
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setWordWrap(true);
    // The path starts with the path the sheet remembered, so fill() below can preselect the
    // matching drive or "From Path".
    m_path = Named(new QLineEdit(sheet->rememberedPath(), this), 23097);
    m_browse = Named(new QPushButton(QStringLiteral("Browse..."), this), 23021);
    m_mediaInfo = Named(new QLabel(this), 23099);
    m_mediaInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Kept for the layout of the page; the list always holds removable and optical drives only.
    Named(new QCheckBox(QStringLiteral("Show all media"), this), 23192)->hide();

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select media:"), this));
    layout->addWidget(m_list, 1);
    layout->addWidget(new QLabel(QStringLiteral("Path:"), this));
    layout->addLayout(pathRow);
    auto* infoRow = new QHBoxLayout;
    infoRow->addWidget(new QLabel(QStringLiteral("Media info:"), this));
    infoRow->addWidget(m_mediaInfo, 1);
    layout->addLayout(infoRow);

    // The timer is only started in enter() and stopped in next(), so drives are watched only while
    // this page is in use.
    m_poll.setInterval(kPollInterval);
    connect(&m_poll, &QTimer::timeout, this, &CVolumePage1::pollDrives);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CVolumePage1::onSelectionChanged);
    connect(m_path, &QLineEdit::textChanged, this, &CVolumePage1::onPathChanged);
    // textChanged covers typing and programmatic changes; editingFinished runs the update once
    // more when the user leaves the field.
    connect(m_path, &QLineEdit::editingFinished, this, &CVolumePage1::onPathChanged);
    connect(m_browse, &QPushButton::clicked, this, &CVolumePage1::browse);
    // fill() must run before onPathChanged so the selection and the enabled state of the path
    // field are settled before the media info is computed.
    fill();
    onPathChanged();
}

QString CVolumePage1::path() const
{
    return m_path->text();
}

QString CVolumePage1::driveSignature() const
{
    // The text is built exactly like m_filled in fill(); pollDrives compares the two strings, so
    // any change to one format must be made in the other too.
    QString signature;
    for (const SDrive& drive : CMediaServices::current().drives().drives())
        signature += drive.root + u'\n' + drive.displayName + u'\n';
    return signature;
}

void CVolumePage1::fill()
{
    // The flag stops onSelectionChanged from reacting to clear() and setCurrentItem below, which
    // would otherwise overwrite the typed path with a drive root.
    m_filling = true;
    m_list->clear();
    m_filled.clear();
    QListWidgetItem* selected = nullptr;
    const QList<SDrive> drives = CMediaServices::current().drives().drives();
    for (int i = 0; i < drives.size(); ++i) {
        const SDrive& drive = drives[i];
        // Each drive adds root, newline, name, newline, so two drives "/media/a" named "A" and
        // "/media/b" named "B" give "/media/a\nA\n/media/b\nB\n".
        m_filled += drive.root + u'\n' + drive.displayName + u'\n';
        auto* item = new QListWidgetItem(
            MediaIconFor(drive.type == QZ_DRIVE_CDROM ? MediaIcon::Optical : MediaIcon::Removable),
            drive.displayName, m_list);
        // The root is matched against the current path text, so a path typed earlier that equals a
        // drive root selects that drive again after a refill.
        item->setData(kDataRole, drive.root);
        if (drive.root == m_path->text())
            selected = item;
    }
    auto* fromPath = new QListWidgetItem(MediaIconFor(MediaIcon::Folder), QStringLiteral("From Path"), m_list);
    fromPath->setData(kDataRole, kFromPathRow);
    // Without a matching drive, a non-empty path selects "From Path"; an empty path leaves nothing
    // selected, and Next stays disabled through onPathChanged.
    if (!selected && !m_path->text().isEmpty())
        selected = fromPath;
    if (selected)
        m_list->setCurrentItem(selected);
    m_filling = false;
    // A selected drive fixes the path to its root, so the path field and Browse are disabled;
    // "From Path" or no selection keep them editable.
    const bool fixedPath = selected && selected != fromPath;
    m_path->setEnabled(!fixedPath);
    m_browse->setEnabled(!fixedPath);
}

void CVolumePage1::pollDrives()
{
    // The list is rebuilt only when a drive root or name changed, so a poll every kPollInterval
    // does not reset the user's selection needlessly.
    if (driveSignature() != m_filled)
        fill();
}

void CVolumePage1::onSelectionChanged()
{
    // Selections made by fill() itself are ignored, because fill() sets the enabled states on its
    // own.
    if (m_filling)
        return;
    const QList<QListWidgetItem*> items = m_list->selectedItems();
    if (items.isEmpty())
        return;
    const QVariant data = items.first()->data(kDataRole);
    // Only the "From Path" item holds an int (kFromPathRow); every drive item holds its root
    // string.
    const bool fromPath = data.typeId() == QMetaType::Int;
    if (!fromPath)
        m_path->setText(data.toString());
    // A drive locks the path field and Browse, and "From Path" unlocks them while keeping the last
    // path text.
    m_path->setEnabled(fromPath);
    m_browse->setEnabled(fromPath);
}

void CVolumePage1::onPathChanged()
{
    m_mediaInfo->setText(MediaInfoText(m_path->text(), CMediaServices::current().drives()));
    // Buttons are only changed while this page is active; the constructor also calls this method
    // before the page is shown.
    if (m_sheet->activeIndex() == QZ_PAGE_MEDIA)
        m_sheet->setButtons(false, !m_path->text().isEmpty());
}

void CVolumePage1::browse()
{
    const QString folder = CSettingsUi::current().chooseFolder(this, QStringLiteral("Select Media Image Folder"),
                                                               m_path->text());
    // An empty result from the folder dialog means it was cancelled, and the path is kept.
    if (!folder.isEmpty())
        m_path->setText(folder);
}

void CVolumePage1::enter(int)
{
    m_sheet->setButtons(false, !m_path->text().isEmpty());
    // Polling starts on every entry, including a return from a later page, because next() stopped
    // it.
    m_poll.start();
}

int CVolumePage1::next()
{
    // A non-empty problem text blocks the move; the page stays, the timer keeps running and the
    // user sees the warning.
    const QString problem = SourcePathProblem(m_path->text(), CMediaServices::current().drives());
    if (!problem.isEmpty()) {
        SettingsMessage(problem, PromptIcon::Warning);
        return -1;
    }
    // The timer stops only once the path is accepted, so a refused path keeps the drive list
    // current.
    m_poll.stop();
    job()->sourceRootPath = m_path->text();
    return QZ_PAGE_IMAGE_NAME;
}

// Rule page.

CVolumePage2::CVolumePage2(CSetupVolume* sheet) : CWizardPage(sheet, kDialogId)
{
    m_list = Named(new QListWidget(this), 23025);
    m_list->setIconSize(QSize(16, 16));
    m_comment = Named(new QLabel(this), 23099);
    m_comment->setWordWrap(true);
    m_comment->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_comment->setMinimumHeight(m_comment->fontMetrics().lineSpacing() * 3);
    m_preselected = new QLabel(this);
    m_preselected->setObjectName(QStringLiteral("idc_preselected_rule"));
    m_setupRules = Named(new QPushButton(QStringLiteral("Setup Rules..."), this), 23066);
    m_setupRules->setEnabled(false);
    auto* passwords = new QPushButton(QStringLiteral("Passwords..."), this);
    passwords->setObjectName(QStringLiteral("idc_passwords"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(passwords);
    buttons->addWidget(m_setupRules);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select scanning rule:"), this));
    layout->addWidget(m_preselected);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_comment);
    layout->addLayout(buttons);

    connect(m_list, &QListWidget::currentRowChanged, this, &CVolumePage2::onRowChanged);
    connect(m_setupRules, &QPushButton::clicked, this, &CVolumePage2::setupRules);
    connect(passwords, &QPushButton::clicked, this, &CVolumePage2::editPasswords);
}

void CVolumePage2::fill()
{
    // The blocker keeps clear() and addItem from emitting currentRowChanged; otherwise
    // onRowChanged would write ruleIndex while the list is half built.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    IShellInfo& shell = CSettingsUi::current().shell();
    const auto& rules = state()->rules;
    for (size_t row = 0; row < rules.size(); ++row)
        m_list->addItem(new QListWidgetItem(RuleIcon(*rules[row], int(row), shell), rules[row]->name));
}

void CVolumePage2::enter(int)
{
    fill();
    const int count = m_list->count();
    // The stored rule index is used only when it names an existing row.
    const bool used = state()->ruleIndex >= 0 && state()->ruleIndex < count;
    // If the stored index is out of range, the page falls back to kDefaultRow, or to no row when
    // fewer rules exist: with 3 rules and ruleIndex -1, 4 is not below 3, so the row is -1.
    const int row = used ? state()->ruleIndex : kDefaultRow < count ? kDefaultRow : -1;
    m_list->setCurrentRow(row);
    if (row >= 0)
        m_list->scrollToItem(m_list->item(row));
    // Next, Next, Start takes the rule the page chose on the first visit: say which one it is, and why.
    if (row >= 0 && m_preselected->text().isEmpty())
        m_preselected->setText((used ? QStringLiteral("Preselected: \"%1\", the rule used last.")
                                     : QStringLiteral("Preselected: \"%1\"."))
                                   .arg(m_list->item(row)->text()));
    // setCurrentRow emits no signal when the row is unchanged, so onRowChanged is called directly
    // to refresh the comment and buttons in every case.
    onRowChanged(m_list->currentRow());
}

void CVolumePage2::onRowChanged(int row)
{
    // Row -1 (no selection) and rows past the rule table leave ruleIndex and the comment as they
    // were.
    const bool valid = row >= 0 && size_t(row) < state()->rules.size();
    if (valid) {
        state()->ruleIndex = row;
        m_comment->setText(state()->rules[size_t(row)]->comment);
    }
    // Once enabled, the Setup Rules button stays enabled, even when a later call has no valid row.
    m_setupRules->setEnabled(valid || m_setupRules->isEnabled());
    m_sheet->setButtons(true, valid);
}

void CVolumePage2::setupRules()
{
    CRulesDlg dialog(state(), true, this);
    // Only an accepted dialog can have changed the rules, so only then is the page entered again
    // to rebuild the list and reselect a row.
    if (CSettingsUi::current().runDialog(dialog) == QDialog::Accepted)
        enter(QZ_PAGE_RULE);
}

void CVolumePage2::editPasswords()
{
    CPasswordDlg dialog(state(), false, QString(), this);
    CSettingsUi::current().runDialog(dialog);
}

int CVolumePage2::next()
{
    const int row = m_list->currentRow();
    // Without a valid row the page does not move on.
    if (row < 0 || size_t(row) >= state()->rules.size())
        return -1;
    CParserParam* const parserJob = job();
    // A job already marked for commit keeps its rule fields as they are and goes straight to the
    // summary.
    if (parserJob->action != QZ_JOB_COMMIT) {
        const QZ_PROFILE& rule = *state()->rules[size_t(row)];
        parserJob->rulePageMark = 2;
        parserJob->ruleName = rule.name;
        parserJob->ruleText = RuleToXmlText(rule);
        // A rule that uses a folder depth of 0 turns the job into a commit, so the summary page
        // then shows the tracks and finish() stores them.
        if (rule.use_folder_depth && rule.folder_depth == 0)
            parserJob->action = QZ_JOB_COMMIT;
    }
    return QZ_PAGE_SUMMARY;
}

// Summary page.

CVolumePage3::CVolumePage3(CSetupVolume* sheet) : CWizardPage(sheet, kDialogId)
{
    m_list = Named(new QTreeWidget(this), 23184);
    m_list->setColumnCount(3);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    // Columns 0 and 1 have fixed widths of 100 and 40; fitColumns subtracts their sum, 140, to
    // size column 2.
    m_list->setColumnWidth(0, 100);
    m_list->setColumnWidth(1, 40);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
}

void CVolumePage3::fill()
{
    m_list->clear();
    const CParserParam& parserJob = *job();
    // Each call appends a top-level row with three column texts; the tree takes ownership of the
    // item through its parent.
    const auto add = [this](const QString& first, const QString& second, const QString& third) {
        new QTreeWidgetItem(m_list, {first, second, third});
    };
    // Empty job fields are shown as "<empty>" so a blank row is not mistaken for a missing one;
    // the profile name is shown as it is.
    const auto orEmpty = [](const QString& text) { return text.isEmpty() ? QStringLiteral("<empty>") : text; };
    add(QStringLiteral("Image name:"), QString(), orEmpty(parserJob.imageName));
    if (!targetIsDatabase()) {  // a database catalogue keeps neither
        add(QStringLiteral("Alias:"), QString(), orEmpty(parserJob.alias));
        add(QStringLiteral("User index:"), QString(), orEmpty(parserJob.userIndex));
    }
    add(QStringLiteral("Path:"), QString(), orEmpty(parserJob.sourceRootPath));
    add(QStringLiteral("Profile:"), QString(), parserJob.ruleName);
    // Track rows are shown only for commit jobs, which are the jobs finish() writes tracks for.
    if (parserJob.action != QZ_JOB_COMMIT)
        return;
    add(QString(), QString(), QString());
    add(QStringLiteral("Tracks:"), QStringLiteral("No.:"), QStringLiteral("Title:"));
    for (int i = 0; i < m_sheet->trackTitles.size(); ++i)
        add(QString(), QString::asprintf("%.2d", i + 1), m_sheet->trackTitles[i]);
}

void CVolumePage3::fitColumns()
{
    const int scrollBar = m_list->verticalScrollBar()->sizeHint().width();
    // Column 2 takes the rest of the view: with contents 500 wide and a 15-pixel scroll bar it
    // gets 500 - 15 - 140 = 345, and a view 150 wide gives -5, raised to the minimum of 40.
    m_list->setColumnWidth(2, std::max(m_list->contentsRect().width() - scrollBar - 140, 40));
}

void CVolumePage3::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first so the tree's new contents rect is known before the column is
    // fitted.
    CWizardPage::resizeEvent(event);
    fitColumns();
}

void CVolumePage3::enter(int)
{
    fill();
    fitColumns();
    m_sheet->setButtons(true, true);
}

int CVolumePage3::back()
{
    // A commit job goes back to the image name page and skips the rule page, including a job that
    // the rule page turned into a commit.
    return job()->action == QZ_JOB_COMMIT ? QZ_PAGE_IMAGE_NAME : QZ_PAGE_RULE;
}

void CVolumePage3::finish()
{
    CParserParam& parserJob = *job();
    // Nothing is stored for a scanning job or when the job has no volume.
    if (parserJob.action != QZ_JOB_COMMIT || !parserJob.volume)
        return;
    for (int i = 0; i < m_sheet->trackTitles.size(); ++i) {
        CArchiveFolderItem item;
        const QString name = TrackFileName(i + 1);
        item.SetName(name);
        item.SetAlias(m_sheet->trackTitles[i]);
        item.attributes = QZ_ATTR_AUDIO_TRACK | 0x1;
        // A track with no matching length entry gets size 0; otherwise the length is multiplied by
        // 1000 in 64 bits, so a length of 215 gives 215000.
        item.size = uint64_t(i < m_sheet->trackLengths.size() ? m_sheet->trackLengths[i] : 0) * 1000;
        item.reserved1 = 0xFFFFFFFFu;
        item.reserved2 = 0xFFFFFFFFu;
        // The file name is appended to the source root without a separator, so the times are found
        // only when sourceRootPath ends with one.
        TrackFileTimes(parserJob.sourceRootPath + name, item);
        // A failure is reported for that track only, and the loop goes on with the next track.
        if (parserJob.volume->CreateFolderItem(&item) < 0)
            SendErrorMessage(QStringLiteral("The track %1 could not be stored.").arg(name), QZ_MSG_ERROR, 0);
    }
}
