// The main frame's "Create Media Image...": a temporary volume in the chosen catalogue folder, the scanner's
// wizard and scan into it, then the volume renamed to the image's name or dropped.
#include "MainFrame.h"

#include "app/AppOptions.h"
#include "app/CatalogApp.h"
#include "model/CatalogDataSource.h"
#include "app/ScannerFacade.h"
#include "app/ViewEventBus.h"

#include "qzcatalog/ScannerRecords.h"

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveTypes.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzshared/CaseFold.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/FileTime.h"
#include "qzshared/Path.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

const QString kTemporaryName = QStringLiteral("Temporary volume");
constexpr int kUserIndexChars = int(QZ_ARCHIVE_USER_INDEX_UNITS - 1);
constexpr uint8_t kFirstVolumeKind = 8;  // media type 1; types 2 to 5 follow

// The frame's job record: the scanner's job and the id the catalogue gave the temporary volume, which alone
// tells it apart from other volumes in a database catalogue.
struct SMediaImageJob : CParserParam {
    uint32_t volumeId = 0;
    FILETIME created = 0;  // for a volume that keeps no volume information (a database catalogue's)
};

bool IsDirectoryCatalogue(const CArchiveCatalog* catalogue)
{
    QZE_ConnectionType type{};
    return catalogue->GetConnectionType(&type) == QZ_S_OK && type == QZ_CONNECTION_DIRECTORY;
}

SMediaImageJob* FrameJob(void* job)
{
    return static_cast<SMediaImageJob*>(static_cast<CParserParam*>(job));
}

// Drops the temporary volume of a job that is not committed and frees the job: a directory catalogue's
// ".tmp" file, or a database catalogue's rows by the volume's id (never by its name: a real volume may carry
// it). Rows that cannot be deleted (the server is gone) are left to the clean-up at the next start.
void DiscardMediaImage(SMediaImageJob* job)
{
    std::unique_ptr<SMediaImageJob> owned(job);
    std::unique_ptr<CArchiveVolume> volume(job->volume);
    job->volume = nullptr;
    if (volume)
        volume->Discard();
}

// The nodes below node of the database volumes named name (exactly, as the database compares names) other
// than the volume with the id kept: the volumes that committing a scan's volume under that name replaces.
CCatalogItemList ReplacedDatabaseVolumes(CCatalogDataSource* source, const CCatalogItemIDList& node,
                                         const QString& name, uint32_t kept)
{
    CCatalogItemList children;
    CCatalogItemList replaced;
    if (!source || !QZ_SUCCEEDED(source->EnumChildren(node, 0, nullptr, nullptr))
        || !QZ_SUCCEEDED(source->DetachChildren(&children)))
        return replaced;
    for (const CCatalogItemIDList& child : children) {
        const uint32_t id = DatabaseVolumeId(child);
        QString childName;
        uint8_t kind = QZ_KIND_NONE;
        if (id == 0 || id == kept || child.GetElementName(0, -1, childName, &kind) != 0 || childName != name)
            continue;
        CCatalogItemIDList full = node;
        full.AddPidl(child);
        replaced.push_back(full);
    }
    return replaced;
}

// Commits the volume under name, or where another volume took that name during the scan (the user agreed to
// replace none of them), under the first free name "<name> (2)", "<name> (3)"... written is the answer to the
// first write of the record info, which takes each further name before its commit. The last CommitAs answer;
// storedName the name it took.
int32_t CommitUnderFreeName(CArchiveVolume* volume, CArchiveVolumeInfo* info, int32_t written, bool directory,
                            const QString& name, QString* storedName)
{
    constexpr int kNameTries = 1000;
    *storedName = name;
    // A directory catalogue's record is in the file: a write it refused is found as the file closes.
    int32_t committed = directory || QZ_SUCCEEDED(written) ? volume->CommitAs(name) : written;
    for (int number = 2; committed == QZ_S_NAME_EXISTS && number <= kNameTries; ++number) {
        *storedName = QStringLiteral("%1 (%2)").arg(name).arg(number);
        info->SetName(*storedName);
        written = volume->WriteVolumeInfo(info);
        committed = directory || QZ_SUCCEEDED(written) ? volume->CommitAs(*storedName) : written;
    }
    return committed;
}

// True when the volume's root holds a folder.
bool RootHasFolder(CArchiveVolume* volume)
{
    if (!QZ_SUCCEEDED(volume->OpenFolder(QStringLiteral("\\"))))
        return false;
    for (int32_t found = volume->FindFirst(); found == QZ_S_OK; found = volume->FindNext()) {
        CArchiveFolderItem item;
        uint32_t reported = 0;
        if (volume->GetFolderItemInfo(&item, QZ_FIELD_ATTRIBUTES, &reported) == QZ_S_OK
            && (item.attributes & QZ_ATTR_FOLDER))
            return true;
    }
    return false;
}

// The node of the catalogue folder at folder ("\A\B\", from the catalogue's root) in the catalogue that
// node (a catalogue folder) belongs to: node itself while the folder is where node leads, else the folder's
// node as the views list it. False when no view shows such a folder.
bool FolderNode(CCatalogDataSource* source, const CCatalogItemIDList& node, const QString& folder,
                CCatalogItemIDList* found)
{
    QString path;
    if (!source || !QZ_SUCCEEDED(source->GetCataloguePath(node, path, nullptr)) || folder.isEmpty())
        return false;
    if (path == folder) {
        *found = node;
        return true;
    }
    const int levels = int(path.split(u'\\', Qt::SkipEmptyParts).size());
    const CCatalogItemIDList root = node.Duplicate(node.GetCount() - levels);
    QString rootPath;
    return QZ_SUCCEEDED(source->GetDisplayPath(root, 0, rootPath))
        && source->ParseDisplayPath(rootPath + folder, found) == 0;
}

// True when item is a catalogue folder of catalogue that is the folder at path ("\A\B\") or one above it.
bool HoldsFolder(CCatalogDataSource* source, const CCatalogItemIDList& item, const CArchiveCatalog* catalogue,
                 const QString& path)
{
    uint8_t kind = QZ_KIND_NONE;
    QString itemPath;
    uint16_t index = 0xFFFF;
    CArchiveCatalog* itemCatalogue = nullptr;
    return item.GetElementKind(-1, &kind) == 0 && kind == QZ_KIND_CATALOGUE_FOLDER
        && QZ_SUCCEEDED(source->GetCataloguePath(item, itemPath, &index))
        && QZ_SUCCEEDED(source->GetCatalogue(index, &itemCatalogue)) && itemCatalogue == catalogue
        && path.startsWith(itemPath);
}

}  // namespace

bool CMainFrame::MayRemoveItems(const CCatalogItemList& items)
{
    CCatalogDataSource* source = m_app.DataSource();
    CArchiveVolume* volume = m_scanJob ? m_scanJob->volume : nullptr;
    CArchiveCatalog* catalogue = nullptr;
    QString folder;
    // The volume's folder is asked where it is now: renamed or moved meanwhile, the scan went along.
    if (!source || !volume || !QZ_SUCCEEDED(volume->GetArchiveCatalog(&catalogue))
        || !QZ_SUCCEEDED(volume->GetRelativePath(folder)) || folder.isEmpty())
        return true;
    const bool held = std::any_of(items.begin(), items.end(), [&](const CCatalogItemIDList& item) {
        return HoldsFolder(source, item, catalogue, folder);
    });
    if (held)
        CPromptService::message(QStringLiteral("The folder '%1' is storing the scan of \"%2\" here; cancel the scan "
                                               "or wait for its end.")
                                    .arg(folder.mid(1).chopped(1), m_scanJob->imageName),
                                windowTitle(), PromptIcon::Warning);
    return !held;
}

QString CMainFrame::ScanNameRefusal(const CCatalogItemIDList& place, const QString& name) const
{
    CCatalogDataSource* source = m_app.DataSource();
    CArchiveVolume* volume = m_scanJob ? m_scanJob->volume : nullptr;
    CArchiveCatalog* catalogue = nullptr;
    CArchiveCatalog* placeCatalogue = nullptr;
    QString path;
    uint16_t index = 0xFFFF;
    if (!source || !volume || FoldCase(name) != FoldCase(m_scanJob->imageName)
        || !QZ_SUCCEEDED(volume->GetArchiveCatalog(&catalogue))
        || !QZ_SUCCEEDED(source->GetCataloguePath(place, path, &index))
        || !QZ_SUCCEEDED(source->GetCatalogue(index, &placeCatalogue)) || placeCatalogue != catalogue)
        return {};
    // A directory catalogue's scan is stored in its folder wherever that is now; a database catalogue's volumes
    // all lie in one place.
    QString folder;
    if (IsDirectoryCatalogue(catalogue) && (!QZ_SUCCEEDED(volume->GetRelativePath(folder)) || folder != path))
        return {};
    return QStringLiteral("The running scan will store its volume as \"%1\" here: another volume cannot take that "
                          "name in this place until the scan is over.")
        .arg(m_scanJob->imageName);
}

void CMainFrame::SetScanJob(CParserParam* job)
{
    m_scanJob = job;
    CCatalogDataSource* source = m_app.DataSource();
    if (!source)
        return;
    if (!job) {
        source->SetNameGuard({});
        return;
    }
    source->SetNameGuard(
        [this](const CCatalogItemIDList& place, const QString& name) { return ScanNameRefusal(place, name); });
}

void CMainFrame::ReportParsingError(CArchiveCatalog* catalogue)
{
    QString reason;
    if (!catalogue || !catalogue->DatabaseFailing(&reason)) {
        ReportListError(QStringLiteral("Error during parsing"));
        return;
    }
    catalogue->TakeDatabaseFailure(nullptr);  // told here
    ReportListError(QStringLiteral("Error during parsing: %1").arg(reason));
}

void CMainFrame::CreateMediaImage(const CCatalogItemIDList& node)
{
    CCatalogDataSource* source = m_app.DataSource();
    IScannerFacade* scanner = m_app.Scanner();
    if (!source || !scanner || m_busy)
        return;
    QString path;
    uint16_t index = 0xFFFF;
    if (!QZ_SUCCEEDED(source->GetCataloguePath(node, path, &index)) || index > 1)
        return;
    CArchiveCatalog* catalogue = nullptr;
    if (!QZ_SUCCEEDED(source->GetCatalogue(index, &catalogue)) || !catalogue
        || (IsDirectoryCatalogue(catalogue) && !QZ_SUCCEEDED(catalogue->EnterExistingFolder(path)))) {
        ReportParsingError();
        return;
    }
    auto job = std::make_unique<SMediaImageJob>();
    CArchiveVolumeInfo info;
    info.SetName(kTemporaryName);
    CArchiveVolume* volume = nullptr;
    if (!QZ_SUCCEEDED(catalogue->CreateVolume(&info, &volume, 1)) || !volume) {
        delete volume;
        ReportParsingError(catalogue);
        return;
    }
    job->volume = volume;
    job->volumeId = info.volumeId;
    job->created = info.created;
    job->catalogFolder = node.ToItemIDList();

    const int32_t result = scanner->ParseWizard(job.get());
    const int32_t action = job->action;
    if (result < 0) {
        DiscardMediaImage(job.release());
        ReportParsingError();
        return;
    }
    switch (action) {
    case QZ_JOB_COMMIT:
        if (CommitMediaImage(job.release()) == -1)
            ReportParsingError();
        return;
    case QZ_JOB_SCAN:
    case QZ_JOB_SCAN + 1:
        scanner->SetMsgParams(this, job.get());
        SetBusy(true);
        SetScanJob(job.get());
        if (QZ_SUCCEEDED(scanner->Parse(job.get()))) {
            job.release();  // travels with the end notice from here on
            return;
        }
        // No end notice follows a scan that did not start.
        SetScanJob(nullptr);
        SetBusy(false);
        DiscardMediaImage(job.release());
        ReportParsingError();
        return;
    default:
        DiscardMediaImage(job.release());
        if (action == QZ_JOB_NOT_FINISHED)
            ReportParsingError();
        return;
    }
}

void CMainFrame::DiscardLeftoverImages()
{
    CCatalogDataSource* source = m_app.DataSource();
    QStringList roots;
    QStringList databases;
    for (int index = 0; source && index < 2; ++index) {
        CArchiveCatalog* catalogue = nullptr;
        QString connection;
        if (!QZ_SUCCEEDED(source->GetCatalogue(index, &catalogue)) || !catalogue
            || catalogue->GetConnection(nullptr, connection) != QZ_S_OK)
            continue;
        if (catalogue->IsDirectory())
            roots.append(connection);
        else if (catalogue->IsDatabase())  // one that opened: one that did not has told the user already
            databases.append(connection);
    }
    m_app.LeftoverCleanUp().Start(roots, databases, kTemporaryName);
}

void CMainFrame::WatchStoppedScan()
{
    if (!m_stopTimer) {
        m_stopTimer = new QTimer(this);
        m_stopTimer->setSingleShot(true);
        connect(m_stopTimer, &QTimer::timeout, this, &CMainFrame::OnScanStopOverdue);
    }
    if (!m_stopTimer->isActive())
        m_stopTimer->start(m_stopGraceMs);
}

void CMainFrame::OnScanStopOverdue()
{
    if (!m_busy || !m_closePending)
        return;
    // A scan stuck in a call that never returns cannot be waited for. No keeps waiting for its end.
    if (CPromptService::ask(QStringLiteral("The scan does not stop.\nQuit anyway?"), windowTitle(), PromptYesNo,
                            PromptIcon::Question, PromptNo)
            != PromptYes
        || !m_busy)  // the scan ended while the question was shown, and the close went through
        return;
    m_leavingScan = true;
    close();
    m_app.QuitLeavingScan();
}

void CMainFrame::PlayFinishedSound()
{
    const CAppOptions* options = m_app.Options();
    if (!options || !options->playSoundWhenFinished || options->soundPath.isEmpty())
        return;
    if (m_soundPlayer) {
        m_soundPlayer(options->soundPath);
        return;
    }
    if (!m_sound)
        m_sound = new QSoundEffect(this);
    m_sound->setSource(QUrl::fromLocalFile(options->soundPath));
    m_sound->play();
}

void CMainFrame::OnParsingFinished(int wParam, void* job)
{
    if (wParam == 1)
        PlayFinishedSound();
    if (wParam != 0 || !job)
        return;
    SetScanJob(nullptr);
    SMediaImageJob* frameJob = FrameJob(job);
    if (frameJob->action == QZ_JOB_COMMIT) {
        if (CommitMediaImage(frameJob) == -1)
            ReportParsingError();
    } else {
        DiscardMediaImage(frameJob);
    }
    SetBusy(false);
    if (m_closePending) {
        m_closePending = false;
        close();
    }
}

int CMainFrame::CommitMediaImage(CParserParam* param)
{
    SetBusy(false);
    SMediaImageJob* job = FrameJob(param);
    if (CheckFileName(job->imageName, 0) != 0) {
        DiscardMediaImage(job);
        return -1;
    }
    std::unique_ptr<SMediaImageJob> owned(job);
    uint32_t mediaType = static_cast<uint32_t>(job->mediaType);
    if (mediaType < 1 || mediaType > 5) {
        AddNote(QZ_MSG_WARNING, QStringLiteral("Unknown media type %1: the volume is stored as type 4").arg(job->mediaType),
                0, true);
        mediaType = 4;
    }
    std::unique_ptr<CArchiveVolume> volume(job->volume);
    job->volume = nullptr;
    CArchiveVolumeInfo info;
    if (volume->ReadVolumeInfo(&info) != QZ_S_OK)
        info.created = job->created;
    info.volumeId = job->volumeId;
    info.mediaType = mediaType;
    info.SetName(job->imageName);
    QzSetFixedString(info.alias, QZ_ARCHIVE_NAME_UNITS, job->alias);
    QzSetFixedString(info.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS, job->userIndex.left(kUserIndexChars));
    QzSetFixedString(info.sourcePath, QZ_ARCHIVE_NAME_UNITS, job->sourceRootPath);
    GetCurrentFileTime(&info.modified);
    info.reserved1 = 0;
    info.reserved2 = 0;
    const int32_t written = volume->WriteVolumeInfo(&info);

    CArchiveCatalog* catalogue = nullptr;
    volume->GetArchiveCatalog(&catalogue);
    const bool directory = catalogue && IsDirectoryCatalogue(catalogue);
    if (QZ_SUCCEEDED(volume->OpenFolder(QStringLiteral("\\")))) {
        volume->SetFolderPropertyString(QStringLiteral("ParseProfileName"), job->ruleName);
        volume->SetFolderPropertyString(QStringLiteral("ParseProfile"), job->ruleText);
    }
    const bool hasFolder = RootHasFolder(volume.get());
    const CCatalogItemIDList node(job->catalogFolder);
    const CCatalogItemList replaced =
        directory ? CCatalogItemList() : ReplacedDatabaseVolumes(m_app.DataSource(), node, job->imageName, job->volumeId);
    // The commit replaces the older volume of the image's name that the user agreed to replace (the wizard
    // asked): a directory catalogue's ".tmp" file becomes the image's volume file by one rename; a database
    // volume's row takes the image's name and media type (until then its type 0 kept it out of the listings)
    // in the transaction that deletes the older volumes of that name. A volume that took the name during the
    // scan stays, and the scan takes a free name.
    const QString imageName = job->imageName;
    QString storedName;
    const int32_t renamed = CommitUnderFreeName(volume.get(), &info, written, directory, imageName, &storedName);
    if (renamed == QZ_S_NAME_EXISTS) {
        SendErrorMessage(QStringLiteral("The volume \"%1\" was not stored: other volumes hold every name from "
                                        "\"%1\" to \"%2\".")
                             .arg(imageName, storedName),
                         QZ_MSG_ERROR, 0);
        job->volume = volume.release();
        DiscardMediaImage(owned.release());
        return -2;
    }
    if (!directory && !QZ_SUCCEEDED(renamed)) {
        QString place;
        QString reason;
        const bool told = volume->CheckWrites(&place, &reason) == QZ_E_FAIL;
        if (told)
            SendErrorMessage(QStringLiteral("The volume \"%1\" was not stored in the catalogue (%2): %3")
                                 .arg(job->imageName, place, reason),
                             QZ_MSG_ERROR, 0);
        job->volume = volume.release();
        DiscardMediaImage(owned.release());
        return told ? -2 : -1;
    }
    if (!directory) {  // the row has no place for them
        QzSetFixedString(info.alias, QZ_ARCHIVE_NAME_UNITS, QString());
        QzSetFixedString(info.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS, QString());
    }
    // The catalogue folder may have been renamed or moved during the scan: the volume went along.
    QString folder;
    volume->GetRelativePath(folder);
    volume.reset();
    owned.reset();
    if (renamed == QZ_E_FOLDER_DELETED)
        return -2;
    if (!QZ_SUCCEEDED(renamed))
        return -1;
    CCatalogItemIDList identifier = node;
    if (directory && !FolderNode(m_app.DataSource(), node, folder, &identifier))
        return 0;  // no view shows the folder now (it was moved out of the catalogue)

    identifier.AppendVolume(static_cast<uint8_t>(kFirstVolumeKind + mediaType - 1), info.Name(),
                            QzFixedString(info.alias, QZ_ARCHIVE_NAME_UNITS),
                            QzFixedString(info.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS), info.volumeId, &info.created,
                            &info.modified, true, info.flags);
    if (storedName != imageName)
        AddNote(QZ_MSG_WARNING,
                QStringLiteral("Another volume took the name \"%1\" while the scan ran; it was kept, and the scan "
                               "was stored as \"%2\".")
                    .arg(imageName, storedName),
                0, true);
    else if (!replaced.empty())
        SendItemsRemoved(replaced);
    CViewEvent event(VIEW_EVENT_VOLUME_ADDED);
    FrameEventHeader(event, m_app.DataSource());
    event.parameter = hasFolder ? 1 : 0;
    event.AddItem(&identifier);
    m_app.EventBus()->SendToViews(&event);
    return 0;
}
