// The main frame's "Create Media Image...": a temporary volume in the chosen catalogue folder, the scanner's
// wizard and scan into it, then the volume committed under the image's name or dropped (CMediaImageBeingMade),
// and the views told.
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
#include "qzarchive/MediaImageBeingMade.h"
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

constexpr int kUserIndexChars = int(QZ_ARCHIVE_USER_INDEX_UNITS - 1);
constexpr uint8_t kFirstVolumeKind = 8;  // media type 1; types 2 to 5 follow

// The frame's job record: the scanner's job and the volume being made, which owns the volume the scanner
// writes into (the job's volume).
struct SMediaImageJob : CParserParam {
    std::unique_ptr<CMediaImageBeingMade> image;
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

// Drops the temporary volume of a job that is not committed and frees the job.
void DiscardMediaImage(SMediaImageJob* job)
{
    std::unique_ptr<SMediaImageJob> owned(job);
    job->volume = nullptr;
    if (job->image)
        job->image->Discard();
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
    const CMediaImageBeingMade* image = m_scanJob ? FrameJob(m_scanJob)->image.get() : nullptr;
    CArchiveCatalog* catalogue = nullptr;
    CArchiveCatalog* placeCatalogue = nullptr;
    QString path;
    uint16_t index = 0xFFFF;
    if (!source || !image || FoldCase(name) != FoldCase(m_scanJob->imageName)
        || !QZ_SUCCEEDED(image->Volume()->GetArchiveCatalog(&catalogue))
        || !QZ_SUCCEEDED(source->GetCataloguePath(place, path, &index))
        || !QZ_SUCCEEDED(source->GetCatalogue(index, &placeCatalogue)) || placeCatalogue != catalogue
        || !image->StoresIn(path))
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
    job->image = CMediaImageBeingMade::Create(catalogue);
    if (!job->image) {
        ReportParsingError(catalogue);
        return;
    }
    job->volume = job->image->Volume();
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
    m_app.LeftoverCleanUp().Start(roots, databases);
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
    std::unique_ptr<CMediaImageBeingMade> image = std::move(job->image);
    job->volume = nullptr;
    CArchiveVolume* volume = image->Volume();
    CArchiveVolumeInfo info = image->Record();
    info.mediaType = mediaType;
    info.SetName(job->imageName);
    QzSetFixedString(info.alias, QZ_ARCHIVE_NAME_UNITS, job->alias);
    QzSetFixedString(info.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS, job->userIndex.left(kUserIndexChars));
    QzSetFixedString(info.sourcePath, QZ_ARCHIVE_NAME_UNITS, job->sourceRootPath);
    GetCurrentFileTime(&info.modified);
    info.reserved1 = 0;
    info.reserved2 = 0;

    CArchiveCatalog* catalogue = nullptr;
    volume->GetArchiveCatalog(&catalogue);
    const bool directory = catalogue && IsDirectoryCatalogue(catalogue);
    if (QZ_SUCCEEDED(volume->OpenFolder(QStringLiteral("\\")))) {
        volume->SetFolderPropertyString(QStringLiteral("ParseProfileName"), job->ruleName);
        volume->SetFolderPropertyString(QStringLiteral("ParseProfile"), job->ruleText);
    }
    const bool hasFolder = RootHasFolder(volume);
    const CCatalogItemIDList node(job->catalogFolder);
    const CCatalogItemList replaced = directory ? CCatalogItemList()
                                                : ReplacedDatabaseVolumes(m_app.DataSource(), node, job->imageName,
                                                                          image->VolumeId());
    // The commit replaces the older volume of the image's name that the user agreed to replace (the wizard
    // asked); a volume that took the name during the scan stays, and the scan takes a free name.
    const QString imageName = job->imageName;
    QString storedName;
    const int32_t renamed = image->Commit(&info, &storedName);
    if (renamed == QZ_S_NAME_EXISTS) {
        SendErrorMessage(QStringLiteral("The volume \"%1\" was not stored: other volumes hold every name from "
                                        "\"%1\" to \"%2\".")
                             .arg(imageName, storedName),
                         QZ_MSG_ERROR, 0);
        return -2;
    }
    QString place;
    QString reason;
    if (image->FailureReason(&place, &reason)) {
        SendErrorMessage(QStringLiteral("The volume \"%1\" was not stored in the catalogue (%2): %3")
                             .arg(job->imageName, place, reason),
                         QZ_MSG_ERROR, 0);
        return -2;
    }
    if (!directory && !QZ_SUCCEEDED(renamed))
        return -1;
    if (!directory) {  // the row has no place for them
        QzSetFixedString(info.alias, QZ_ARCHIVE_NAME_UNITS, QString());
        QzSetFixedString(info.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS, QString());
    }
    // The catalogue folder may have been renamed or moved during the scan: the volume went along.
    QString folder;
    volume->GetRelativePath(folder);
    image.reset();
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
