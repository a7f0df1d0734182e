/*
 * Builds the image name page and runs its flow. enter resets the page from the medium unless the
 * user comes back from the rule or summary page. Ticking CDDB reads the disc at once, then starts
 * a background CCddbLookUp. Its finished signal and the page's Cancel both end in showLookUpEnd,
 * which stores the disc id in the job and fills the album list and track list. next checks the
 * name, copies the fields into the job and confirms any overwrite in the target folder. A CDDB job
 * then hands the track titles and lengths to the sheet and goes straight to the summary.
 */
#include "VolumePage4.h"

#include "CddbLookUp.h"
#include "DialogParts.h"
#include "ImageName.h"
#include "MediaServices.h"
#include "SettingsUi.h"

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzshared/CDDB.h"
#include "qzshared/CDDBServerSetting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The length in seconds is kept as data of the number column under kLengthRole, so next() reads it
// without parsing the Length text.
enum TrackColumn { kNumberColumn = 0, kTitleColumn = 1, kLengthColumn = 2 };
constexpr int kLengthRole = Qt::UserRole;

const QString kNotAudioCd = QStringLiteral("Not audio CD or error while reading CD.");
const QString kConnectionError = QStringLiteral("Connection error while attempting internet server.");

// Only the titles of the track list can be edited.
class CTitleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Every track item carries ItemIsEditable, so this null editor is what keeps the number and
    // length cells from being edited.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        return index.column() == kTitleColumn ? QStyledItemDelegate::createEditor(parent, option, index) : nullptr;
    }
};

// The wait cursor for the time of a lookup.
class CWaitCursor {
public:
    // The destructor restores the cursor, so every early return of readDisc drops the wait cursor.
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

void Warn(const QString& text)
{
    SettingsMessage(text, PromptIcon::Warning);
}

// Warns that the catalogue could not answer, with the database's reason when it has one.
void WarnCatalogueFailure(CArchiveCatalog* catalog, const QString& text)
{
    // With a reason, it follows the text after a blank line; with an empty reason, only the text
    // is shown.
    QString reason;
    catalog->DatabaseFailing(&reason);
    Warn(reason.isEmpty() ? text : text + QStringLiteral("\n\n") + reason);
}

}  // namespace

CVolumePage4::CVolumePage4(CSetupVolume* sheet) : CWizardPage(sheet, kDialogId)
{
    m_imageName = Named(new QLineEdit(this), 23102);
    m_alias = Named(new QLineEdit(this), 23103);
    m_userIndex = Named(new QLineEdit(this), 23104);
    // As much as the volume record keeps, and as the volume's Properties take.
    m_alias->setMaxLength(int(QZ_ARCHIVE_NAME_UNITS - 1));
    m_userIndex->setMaxLength(int(QZ_ARCHIVE_USER_INDEX_UNITS - 1));
    m_useCddb = Named(new QCheckBox(QStringLiteral("Use CDDB for album / track names search"), this), 23063);
    m_albumLabel = Named(new QLabel(QStringLiteral("Album:"), this), 23109);
    m_albums = Named(new QComboBox(this), 23107);
    m_tracks = Named(new QTreeWidget(this), 23042);
    m_tracks->setColumnCount(3);
    m_tracks->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Title"), QStringLiteral("Length")});
    m_tracks->headerItem()->setTextAlignment(kNumberColumn, Qt::AlignCenter);
    m_tracks->headerItem()->setTextAlignment(kLengthColumn, Qt::AlignCenter);
    m_tracks->setColumnWidth(kNumberColumn, 35);
    m_tracks->setColumnWidth(kTitleColumn, 377);
    m_tracks->setColumnWidth(kLengthColumn, 65);
    m_tracks->setRootIsDecorated(false);
    m_tracks->setAllColumnsShowFocus(true);
    m_tracks->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tracks->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(midlight); "
                                           "border-bottom: 1px solid palette(midlight); }"));
    m_tracks->setItemDelegate(new CTitleDelegate(m_tracks));
    m_tracks->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked);
    // A widget shortcut, so F2 edits the current row's title only while the track list has focus.
    auto* editTitle = new QShortcut(QKeySequence(Qt::Key_F2), m_tracks, nullptr, nullptr, Qt::WidgetShortcut);
    connect(editTitle, &QShortcut::activated, this, [this] {
        if (QTreeWidgetItem* item = m_tracks->currentItem())
            m_tracks->editItem(item, kTitleColumn);
    });

    auto* fields = new QGridLayout;
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"Image name:", m_imageName}, {"Alias:", m_alias}, {"User index:", m_userIndex}};
    // Only rows 1 and 2, the alias and user index with their labels, are gathered; the image name
    // row always stays visible.
    for (int row = 0; row < 3; ++row) {
        auto* label = new QLabel(QString::fromLatin1(rows[row].first), this);
        label->setBuddy(rows[row].second);
        fields->addWidget(label, row, 0);
        fields->addWidget(rows[row].second, row, 1);
        if (row > 0)
            m_volumeRecordFields << label << rows[row].second;
    }
    m_databaseNote = new QLabel(QStringLiteral("A database catalogue keeps only the name and the folders of a volume: "
                                               "it has no place for an alias, a user index or the track titles of "
                                               "an audio CD."),
                                this);
    m_databaseNote->setObjectName(QStringLiteral("databaseNote"));
    m_databaseNote->setWordWrap(true);
    fields->addWidget(m_databaseNote, 3, 0, 1, 2);
    // Shown while the server is asked: what the page waits for, a busy bar and the Cancel that ends the wait.
    m_waiting = new QWidget(this);
    m_waitingText = Named(new QLabel(m_waiting), 23071);
    auto* busy = Named(new QProgressBar(m_waiting), 23072);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    busy->setRange(0, 0);
    busy->setMaximumHeight(m_waitingText->sizeHint().height());
    m_cancelLookUp = Named(new QPushButton(QStringLiteral("Cancel"), m_waiting), 23073);
    // Without auto-default, this button does not become the dialog's default button when
    // showWaiting gives it focus.
    m_cancelLookUp->setAutoDefault(false);
    auto* waitingRow = new QHBoxLayout(m_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->addWidget(m_waitingText);
    waitingRow->addWidget(busy, 1);
    waitingRow->addWidget(m_cancelLookUp);
    m_waiting->hide();
    m_lookUp = new CCddbLookUp(this);
    // What the look-up has to tell besides its albums: an early end, unlisted matches, records not read.
    m_lookUpNote = new QLabel(this);
    m_lookUpNote->setObjectName(QStringLiteral("lookUpNote"));
    m_lookUpNote->setWordWrap(true);
    m_lookUpNote->hide();

    auto* albumRow = new QHBoxLayout;
    albumRow->addWidget(m_albumLabel);
    albumRow->addWidget(m_albums, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_useCddb);
    layout->addWidget(m_waiting);
    layout->addLayout(albumRow);
    layout->addWidget(m_lookUpNote);
    layout->addWidget(m_tracks, 1);
    layout->addStretch();

    connect(m_useCddb, &QCheckBox::clicked, this, &CVolumePage4::onCddbClicked);
    // activated fires only on the user's choice; a selection made in code reaches fillTracks
    // through showLookUpEnd.
    connect(m_albums, &QComboBox::activated, this, &CVolumePage4::fillTracks);
    connect(m_lookUp, &CCddbLookUp::finished, this, &CVolumePage4::onLookUpFinished);
    connect(m_cancelLookUp, &QPushButton::clicked, this, &CVolumePage4::onLookUpCancelled);
    showAlbumControls(false);
}

void CVolumePage4::enter(int previousIndex)
{
    // Both buttons come back on at every entry, whatever showWaiting left.
    m_sheet->setButtons(true, true);
    // Coming back from the rule or summary page keeps what the user typed and found; from the
    // media page, or at the start, everything is rebuilt, because the source may have changed.
    if (previousIndex == QZ_PAGE_RULE || previousIndex == QZ_PAGE_SUMMARY)
        return;
    initialiseFromMedia();
}

void CVolumePage4::initialiseFromMedia()
{
    CParserParam& parserJob = *job();
    IDriveProvider& drives = CMediaServices::current().drives();
    QString name = QStringLiteral("Untitled");
    // Normalised first, so driveOf, volumeInformation and computeDiscId all see the same path.
    parserJob.sourceRootPath = NormaliseSourceRoot(parserJob.sourceRootPath);
    const QString& root = parserJob.sourceRootPath;
    const SPathDrive drive = drives.driveOf(root);

    QString label;
    uint32_t serial = 0;
    parserJob.volumeLabel.clear();
    // When the root itself gives no volume information, its display name (if any) names the image
    // and the label comes from the drive's root instead. Either label is cut to
    // QZ_VOLUME_LABEL_MAX characters.
    if (drives.volumeInformation(root, &label, &serial)) {
        name = ProposeImageName(label, serial, drives.displayName(root));
        parserJob.volumeLabel = label.left(QZ_VOLUME_LABEL_MAX);
    } else {
        const QString display = root.isEmpty() ? QString() : drives.displayName(root);
        if (!display.isEmpty())
            name = display;
        if (drives.volumeInformation(drive.root, &label, &serial))
            parserJob.volumeLabel = label.left(QZ_VOLUME_LABEL_MAX);
    }
    parserJob.mediaType = MediaTypeFor(drive);
    m_imageName->setText(name);

    const bool database = targetIsDatabase();
    for (QWidget* field : std::as_const(m_volumeRecordFields))
        field->setHidden(database);
    m_databaseNote->setHidden(!database);
    // Cleared, so values typed for another catalogue do not linger behind the hidden fields.
    if (database) {
        m_alias->clear();
        m_userIndex->clear();
    }

    // No lookup has been made for this medium yet.
    parserJob.discId = 0;
    uint32_t discId = 0;
    m_useCddb->setChecked(false);
    // The disc id computed here only tests that one can be read; onCddbClicked computes it again.
    m_useCddb->setEnabled(!database && parserJob.mediaType == 1 &&
                          CMediaServices::current().cddb().computeDiscId(root, &discId));
    forgetAlbums();
    showAlbumControls(false);
}

void CVolumePage4::forgetAlbums()
{
    m_records.clear();
    m_albums->clear();
    m_albums->setEnabled(false);
    m_tracks->clear();
    offerAlias(QString());
    m_lookUpNote->clear();
    m_lookUpNote->hide();
}

void CVolumePage4::offerAlias(const QString& albumName)
{
    // For example, if the page last offered "Artist - Album" and Alias still holds it, a new album
    // replaces it. If the user typed "Mine", it stays.
    if (!m_alias->text().isEmpty() && m_alias->text() != m_offeredAlias)
        return;
    m_alias->setText(albumName);
    m_offeredAlias = albumName;
}

void CVolumePage4::showAlbumControls(bool shown)
{
    m_albumLabel->setVisible(shown);
    m_albums->setVisible(shown);
    m_tracks->setVisible(shown);
}

void CVolumePage4::onCddbClicked(bool checked)
{
    // Every click starts from no albums. Unticking skips readDisc, so showLookUpEnd gets 0 and the
    // album controls hide.
    forgetAlbums();
    uint32_t discId = 0;
    QList<CCDDBTrackPosition> positions;
    if (!checked || !readDisc(&discId, &positions)) {
        showLookUpEnd(discId);
        return;
    }
    const CCDDBSite site = ReadCddbServer();
    // Kept, because the finished or cancel handler must store this id in the job after discId here
    // has gone out of scope.
    m_lookUpDiscId = discId;
    m_waitingText->setText(QStringLiteral("Looking up the album on %1...").arg(site.host));
    showWaiting(true);
    // start returns at once; the result comes back through the finished signal to
    // onLookUpFinished.
    m_lookUp->start(CMediaServices::current().cddb(), site, discId, positions);
}

bool CVolumePage4::readDisc(uint32_t* discId, QList<CCDDBTrackPosition>* positions)
{
    // The wait cursor covers only the disc reading; the server wait is shown by the waiting row
    // instead.
    const CWaitCursor wait;
    ICddbService& cddb = CMediaServices::current().cddb();
    const QString& root = job()->sourceRootPath;
    if (!cddb.computeDiscId(root, discId)) {
        *discId = 0;
        Warn(kNotAudioCd);
        // Unticking the box makes the caller's showLookUpEnd hide the album controls.
        m_useCddb->setChecked(false);
        return false;
    }
    // Any answer but Yes, Cancel included, ends with a disc id of 0.
    if (!cddb.connected() &&
        SettingsAsk(QStringLiteral("Your computer in not connected to the Internet.\nContinue anyway?"),
                    PromptYesNoCancel) != PromptYes) {
        *discId = 0;
        m_useCddb->setChecked(false);
        return false;
    }
    // Read before the server is asked, so that an unreadable disc costs no wait for the server.
    if (!cddb.trackPositions(root, positions)) {
        Warn(kNotAudioCd);
        m_useCddb->setChecked(false);
        return false;
    }
    return true;
}

void CVolumePage4::onLookUpFinished(const SCddbLookUpResult& result)
{
    showWaiting(false);
    // A non-empty account is sent with SendCDDBMessage and also shown as the note under the album
    // list.
    const QString account = result.account();
    if (!account.isEmpty())
        SendCDDBMessage(account);
    // Only a lookup with no album warns. A timeout warns with the account text itself.
    if (result.albums.isEmpty()) {
        switch (result.outcome) {
        case SCddbLookUpResult::kMatchesRead:
            Warn(QStringLiteral("No album of the disc could be read from the CDDB server.\n\n") + account);
            break;
        case SCddbLookUpResult::kNoAlbum:
            Warn(QStringLiteral("No CDDB information for inserted CD."));
            break;
        case SCddbLookUpResult::kConnectionFailed:
            Warn(kConnectionError);
            break;
        case SCddbLookUpResult::kTimedOut:
            Warn(account);
            break;
        }
    }
    for (const SCddbAlbum& album : result.albums) {
        const QString entry = QStringLiteral("%1 - %2").arg(album.record.artist, album.record.title);
        // m_records grows in the same order as the combo box, so entry i belongs to m_records[i].
        m_albums->addItem(album.closeMatch ? entry + QStringLiteral(" (close match)") : entry);
        m_records.append(album.record);
    }
    // With no album the index is -1, so fillTracks builds rows with no titles from the server.
    m_albums->setCurrentIndex(m_albums->count() > 0 ? 0 : -1);
    showLookUpEnd(m_lookUpDiscId);
    m_lookUpNote->setText(account);
    m_lookUpNote->setHidden(account.isEmpty());
}

void CVolumePage4::onLookUpCancelled()
{
    // The box stays ticked, so showLookUpEnd shows the track list with its lengths but no album.
    m_lookUp->cancel();
    showWaiting(false);
    // As after a server that did not answer, without its message: the user asked for it.
    showLookUpEnd(m_lookUpDiscId);
}

void CVolumePage4::showWaiting(bool waiting)
{
    m_waiting->setVisible(waiting);
    m_useCddb->setEnabled(!waiting);
    // Back and Next are off while waiting, so the wizard cannot leave the page with a lookup
    // running.
    m_sheet->setButtons(!waiting, !waiting);
    if (waiting)
        m_cancelLookUp->setFocus();
    else
        m_useCddb->setFocus();
}

void CVolumePage4::showLookUpEnd(uint32_t discId)
{
    job()->discId = discId;
    // A disc id of 0 or an unticked box clears any albums. The combo box is enabled only with two
    // or more albums, since one album leaves nothing to choose.
    if (discId == 0 || !m_useCddb->isChecked())
        forgetAlbums();
    showAlbumControls(m_useCddb->isChecked());
    if (m_useCddb->isChecked())
        fillTracks();
    m_albums->setEnabled(m_albums->count() >= 2);
}

void CVolumePage4::fillTracks()
{
    const int albumIndex = m_albums->currentIndex();
    // An index of -1 or one past m_records leaves no album, and the rows get no titles.
    const CCDDBRecord* album = albumIndex >= 0 && albumIndex < m_records.size() ? &m_records[albumIndex] : nullptr;
    QList<CCDDBTrackPosition> positions;
    // The positions are read from the disc again each time; when they cannot be read, the list and
    // Alias stay as they were.
    if (!CMediaServices::current().cddb().trackPositions(job()->sourceRootPath, &positions))
        return;
    // The offered alias has the same "artist - title" form as the combo entry, without the
    // close-match suffix.
    offerAlias(album ? QStringLiteral("%1 - %2").arg(album->artist, album->title) : QString());
    m_tracks->clear();
    for (const STrackRow& row : BuildTrackRows(positions, album ? album->trackTitles : QStringList())) {
        auto* item = new QTreeWidgetItem(m_tracks, {row.number, row.title, row.length});
        item->setTextAlignment(kNumberColumn, Qt::AlignCenter);
        item->setTextAlignment(kLengthColumn, Qt::AlignCenter);
        item->setData(kNumberColumn, kLengthRole, row.lengthSeconds);
        // Editable in every column; CTitleDelegate limits editing to the title.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    fitTitleColumn();
}

void CVolumePage4::fitTitleColumn()
{
    const int scrollBar = m_tracks->verticalScrollBar()->sizeHint().width();
    // The 100 pixels are the number and length columns (35 + 65). For example, a 500-pixel
    // contents width with a 17-pixel scroll bar gives the title 383 pixels, and never fewer than
    // 100.
    m_tracks->setColumnWidth(kTitleColumn, std::max(m_tracks->contentsRect().width() - scrollBar - 100, 100));
}

void CVolumePage4::resizeEvent(QResizeEvent* event)
{
    CWizardPage::resizeEvent(event);
    // Only when there are rows, so an empty list keeps the width the constructor set.
    if (m_tracks->topLevelItemCount() > 0)
        fitTitleColumn();
}

bool CVolumePage4::reachTargetFolder(CArchiveCatalog** catalog)
{
    CArchiveVolume* volume = job()->volume;
    QString relativePath;
    // Any non-zero return or a null catalogue counts as not reached.
    if (!volume || volume->GetRelativePath(relativePath) != 0 || volume->GetArchiveCatalog(catalog) != 0 ||
        !*catalog)
        return false;
    // A catalogue without catalogue folders (a database catalogue) holds its volumes directly.
    QZE_ConnectionType type = QZ_CONNECTION_NONE;
    if ((*catalog)->GetConnectionType(&type) != 0 || type == QZ_CONNECTION_NONE)
        return false;
    if (type != QZ_CONNECTION_DIRECTORY)
        return true;
    // The volume's folder from the catalogue root.
    if (!relativePath.startsWith(u'\\'))
        relativePath.prepend(u'\\');
    // For example, "Music\CDs" becomes "\Music\CDs" before it is made current; 0 means success.
    return (*catalog)->SetCurrentFolder(relativePath) == 0;
}

bool CVolumePage4::confirmOverwrite(CArchiveCatalog* catalog, const QString& name)
{
    int exists = 0;
    if (catalog->VolumeExists(name, &exists) != 0) {
        // Not knowing whether a volume would be replaced is no leave to replace it.
        WarnCatalogueFailure(catalog, QStringLiteral("Cannot find out whether an image of that name exists."));
        return false;
    }
    if (!exists)
        return true;
    // No or Cancel keeps the user on the page.
    if (SettingsAsk(QStringLiteral("Image with the same name already exists.\nOverwrite?"), PromptYesNoCancel)
        != PromptYes)
        return false;
    // The user agreed to replace the volume of that name there is now: one that takes the name later stays.
    // Unmarked, the scan could not replace it: the user chooses another name or tries again.
    if (job()->volume->AllowReplacing(name) != 0) {
        WarnCatalogueFailure(catalog, QStringLiteral("Cannot find out which image of that name would be replaced."));
        return false;
    }
    return true;
}

int CVolumePage4::next()
{
    QString name = m_imageName->text();
    // A name that StripImageName changes has invalid characters. Declining the offer to strip them
    // keeps the page.
    if (StripImageName(name) != name) {
        if (SettingsAsk(QStringLiteral("Image name includes invalid characters.\nDelete them automatically?"),
                        PromptYesNoCancel) != PromptYes)
            return -1;
        name = StripImageName(name);
        m_imageName->setText(name);
    }
    // A name made only of spaces is refused too, also after stripping.
    if (name.trimmed().isEmpty()) {
        Warn(QStringLiteral("Image name cannot be empty."));
        return -1;
    }
    CParserParam& parserJob = *job();
    parserJob.imageName = name;
    // A database catalogue's volume row has no place for them.
    const bool database = targetIsDatabase();
    parserJob.alias = database ? QString() : m_alias->text();
    parserJob.userIndex = database ? QString() : m_userIndex->text();
    // Cleared at every Next, so a job that is not a CDDB job, or one sent back to this page,
    // carries no stale tracks.
    m_sheet->trackTitles.clear();
    m_sheet->trackLengths.clear();

    CArchiveCatalog* catalog = nullptr;
    const bool reached = reachTargetFolder(&catalog);
    if (m_useCddb->isChecked()) {
        parserJob.ruleName = QStringLiteral("CDDB");
        // When the folder cannot be reached, a CDDB job goes to the rule page with no overwrite
        // check and no action set here.
        if (!reached)
            return QZ_PAGE_RULE;
        if (!confirmOverwrite(catalog, name))
            return -1;
        // A CDDB job skips the rule page: it commits the edited titles and goes to the summary.
        parserJob.action = QZ_JOB_COMMIT;
        for (int row = 0; row < m_tracks->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = m_tracks->topLevelItem(row);
            m_sheet->trackTitles.append(item->text(kTitleColumn));
            // Clamped to fit uint16_t: for example, 70000 becomes 65535, and missing data reads as
            // 0.
            m_sheet->trackLengths.append(
                uint16_t(std::clamp(item->data(kNumberColumn, kLengthRole).toInt(), 0, 0xFFFF)));
        }
        return QZ_PAGE_SUMMARY;
    }
    // When the folder is not reached, the action is left as it was and the rule page follows
    // anyway.
    if (reached) {
        if (!confirmOverwrite(catalog, name))
            return -1;
        parserJob.action = QZ_JOB_SCAN;
    }
    return QZ_PAGE_RULE;
}
