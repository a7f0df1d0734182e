/*
 * Serves a browsing tree from up to two catalogues, the directory one at index 0 and the database
 * one at index 1, which Open sets up and Close drops. Resolve walks an identifier's elements in
 * order, picking the catalogue, entering catalogue folders, opening a volume and its folders, and
 * leaves m_level at 1 (the two roots), 2 (a catalogue's contents) or 3 (a volume folder's
 * contents). EnumChildren resolves and then fills m_children and the image lists, which callers
 * take with DetachChildren and DetachImageLists. A directory catalogue's volume stays open until
 * the zero-interval timer fires, so a Resolve in the same event-loop turn can reuse it. Each
 * file's pictures come from the file itself, then the scanner, then the per-enumeration extension
 * cache or the desktop theme.
 */
#include "CatalogDataSource.h"

#include "qzarchive/ADODatabase.h"
#include "qzshared/Dib.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/Icon.h"
#include "qzshared/QzStatus.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Fields asked of each catalogue folder; EnumerateCatalogue adds QZ_FIELD_HAS_SUBFOLDER only when
// the caller passed any flags.
constexpr uint32_t kFolderMask = QZ_FIELD_NAME | QZ_FIELD_ATTRIBUTES | QZ_FIELD_CREATED | QZ_FIELD_MODIFIED;  // 0x1D
// The base mask for volume entries; EnumerateVolume adds the icon, thumbnail and has-subfolder
// fields as the flags ask, and FillSingleItem adds the thumbnail.
constexpr uint32_t kItemMask = 0x3F;  // name, alias, attributes, created, modified, size

// Text after the last dot: "archive.tar.gz" gives "gz", ".profile" gives "profile", and "README"
// or "name." give an empty string, which callers treat as having no extension.
QString ExtensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The picture a thumbnail is made of, and how it is placed on the 96 × 96 canvas.
enum class ThumbnailSource { Bitmap, Icon };

// An icon is asked for at 48 pixels square on the QZ_THUMBNAIL_SIZE canvas; a bitmap passes -1 in
// those two places.
QImage ComposeThumbnail(const QImage& picture, ThumbnailSource source)
{
    const int iconSize = source == ThumbnailSource::Icon ? 48 : -1;
    return ComposeNewIcon(picture, QZ_THUMBNAIL_SIZE, QZ_THUMBNAIL_SIZE, iconSize, iconSize, -1, -1);
}

// format holds the extension and the three indexes as %1 to %4.
void LogIcons(const QString& format, const QString& extension, int small, int large, int thumbnail)
{
    // One pass, so that an extension holding "%2" stays as it is.
    SendText2LogFile(
        format.arg(extension, QString::number(small), QString::number(large), QString::number(thumbnail)), 0);
}

// The pictures and image indexes of one file while its images are looked for. One icon entry serves both
// sizes, so small and large end with the same index.
struct SItemPictures {
    // Each size is wanted only when its flag is set and the caller gave a list to put it in.
    bool wantSmall = false;
    bool wantLarge = false;
    bool wantThumbnail = false;
    // Pictures found but not yet in a list; AddPictures appends them.
    QImage small16;
    QImage large32;
    QImage thumbnailPicture;
    // Starts as Icon; StoredPictures sets Bitmap only when the file holds its own thumbnail.
    ThumbnailSource thumbnailSource = ThumbnailSource::Icon;
    // Indexes into the lists; -1 while no position is known.
    int small = -1;
    int large = -1;
    int thumbnail = -1;

    // Called right after StoredPictures, it tells whether the file itself carried any picture.
    bool HasAny() const { return !small16.isNull() || !large32.isNull() || !thumbnailPicture.isNull(); }
    // A size is still needed when wanted and neither an index nor a picture has been found; each
    // later source is asked only for these.
    bool NeedsSmall() const { return wantSmall && small == -1 && small16.isNull(); }
    bool NeedsLarge() const { return wantLarge && large == -1 && large32.isNull(); }
    bool NeedsThumbnail() const { return wantThumbnail && thumbnail == -1 && thumbnailPicture.isNull(); }
};

// The sizes wanted (flags 0x04, 0x08, 0x10 with a list to put them in) and the pictures stored with the file.
SItemPictures StoredPictures(uint32_t flags, const CArchiveFolderItem& item, const CIconList* icons,
                             const CThumbnailList* thumbnails)
{
    // Fills the pictures from the file alone; the scanner, cache and desktop are asked later by
    // GetItemIcons.
    SItemPictures pictures;
    pictures.wantSmall = (flags & QZ_ENUM_SMALL_ICONS) && icons;
    pictures.wantLarge = (flags & QZ_ENUM_LARGE_ICONS) && icons;
    pictures.wantThumbnail = (flags & QZ_ENUM_THUMBNAILS) && thumbnails;
    // One stored icon gives both sizes, read with arguments 1 and 2.
    if (item.icon) {
        if (pictures.wantSmall)
            pictures.small16 = item.icon->ToImage(1);
        if (pictures.wantLarge)
            pictures.large32 = item.icon->ToImage(2);
    }
    if (pictures.wantThumbnail) {
        // The file's own thumbnail comes first; when it is missing or gives no picture, the icon
        // read with argument 3 is used and marked Icon so that it is placed as one.
        if (item.thumbnail) {
            pictures.thumbnailPicture = item.thumbnail->ToImage();
            pictures.thumbnailSource = ThumbnailSource::Bitmap;
        }
        if (pictures.thumbnailPicture.isNull() && item.icon) {
            pictures.thumbnailPicture = item.icon->ToImage(3);
            pictures.thumbnailSource = ThumbnailSource::Icon;
        }
    }
    return pictures;
}

// The scanner's icon of the extension for each size still missing: a position it remembers from this
// enumeration, or a new icon.
void AskScanner(IIconSource* scanner, const QString& extension, const CIconList* icons,
                const CThumbnailList* thumbnails, SItemPictures* pictures)
{
    // Only sizes still missing are asked for; a null index pointer tells the scanner a size is not
    // wanted.
    const bool need16 = pictures->NeedsSmall();
    const bool need32 = pictures->NeedsLarge();
    const bool need48 = pictures->NeedsThumbnail();
    if (!need16 && !need32 && !need48)
        return;
    // Without a list the count is -1, so no index the scanner returns can pass the range check in
    // take.
    const int iconCount = icons ? icons->Count() : -1;
    const int thumbnailCount = thumbnails ? thumbnails->Count() : -1;
    // Each index starts at the list's count; a value the scanner leaves there fails the range
    // check below and counts as not found.
    int index16 = iconCount;
    int index32 = iconCount;
    int index48 = thumbnailCount;
    QImage icon16;
    QImage icon32;
    QImage icon48;
    // A failing call leaves every picture and index as it was.
    if (scanner->GetIconForExtension(extension, need16 ? &index16 : nullptr, &icon16, need32 ? &index32 : nullptr,
                                     &icon32, need48 ? &index48 : nullptr, &icon48)
        != QZ_S_OK)
        return;
    // A returned picture wins over an index; an index counts only when it lies inside the list,
    // e.g. with 20 icons an index of 7 is taken and 20 is not.
    const auto take = [](bool needed, const QImage& icon, int index, int count, QImage* picture, int* known) {
        if (!needed)
            return;
        if (!icon.isNull())
            *picture = icon;
        else if (index >= 0 && index < count)
            *known = index;
    };
    take(need16, icon16, index16, iconCount, &pictures->small16, &pictures->small);
    take(need32, icon32, index32, iconCount, &pictures->large32, &pictures->large);
    take(need48, icon48, index48, thumbnailCount, &pictures->thumbnailPicture, &pictures->thumbnail);
}

// Indexes this enumeration already made for the extension, each use written to the log file.
void UseCachedIndexes(const SExtensionIcons& cached, const QString& extension, SItemPictures* pictures)
{
    // A cached -1 means the extension showed no picture of that size, so the size stays missing.
    if (pictures->NeedsSmall() && cached.smallIndex != -1) {
        pictures->small = cached.smallIndex;
        // Each log line shows all three indexes as they stand after this step.
        LogIcons(QStringLiteral("Add Small     %1, %2, %3, %4"), extension, pictures->small, pictures->large,
                 pictures->thumbnail);
    }
    if (pictures->NeedsLarge() && cached.largeIndex != -1) {
        pictures->large = cached.largeIndex;
        LogIcons(QStringLiteral("Add Large     %1, %2, %3, %4"), extension, pictures->small, pictures->large,
                 pictures->thumbnail);
    }
    if (pictures->NeedsThumbnail() && cached.thumbnailIndex != -1) {
        pictures->thumbnail = cached.thumbnailIndex;
        LogIcons(QStringLiteral("Use Thumbnail %1, %2, %3, %4"), extension, pictures->small, pictures->large,
                 pictures->thumbnail);
    }
}

// The desktop's icon of the file type for each picture still missing; a thumbnail uses the large icon.
void AskDesktop(IShellIcons& desktop, const QString& extension, SItemPictures* pictures)
{
    // Only sizes no earlier source could give are asked of the desktop.
    if (pictures->NeedsSmall())
        pictures->small16 = desktop.IconForExtension(extension, 16);
    if (pictures->NeedsLarge())
        pictures->large32 = desktop.IconForExtension(extension, 32);
    if (pictures->NeedsThumbnail()) {
        pictures->thumbnailPicture = desktop.IconForExtension(extension, 32);
        // Set again because StoredPictures may have left Bitmap with a null picture when the
        // file's thumbnail gave none and it had no icon.
        pictures->thumbnailSource = ThumbnailSource::Icon;
    }
}

// Appends the new pictures. A new picture, or sizes whose indexes come from different places, make one new
// icon entry holding both sizes.
void AddPictures(CIconList* icons, CThumbnailList* thumbnails, SItemPictures* pictures)
{
    // Both sizes share one icon entry, so they are handled together and end at the same index.
    if (pictures->wantSmall || pictures->wantLarge) {
        // A wanted size holding a picture not yet in the list needs a new entry.
        const bool newPicture = (pictures->wantSmall && !pictures->small16.isNull())
            || (pictures->wantLarge && !pictures->large32.isNull());
        // Both sizes known but at different positions cannot share one entry, so they are copied
        // into a new one.
        const bool split = pictures->wantSmall && pictures->wantLarge && pictures->small != -1 && pictures->large != -1
            && pictures->small != pictures->large;
        if (newPicture || split) {
            // A size without a new picture is read back from the list at its known index; an
            // unwanted size stays null.
            const auto image = [&](bool wanted, const QImage& picture, int index, int size) {
                return !wanted ? QImage() : !picture.isNull() ? picture : icons->Image(index, size);
            };
            const QImage image16 = image(pictures->wantSmall, pictures->small16, pictures->small, 16);
            const QImage image32 = image(pictures->wantLarge, pictures->large32, pictures->large, 32);
            pictures->small = pictures->large = icons->Add(image16, image32);
        } else {
            // Nothing new: a known index serves both sizes, e.g. small 5 and large -1 give 5 and
            // 5; two -1s stay -1.
            pictures->small = pictures->large = std::max(pictures->small, pictures->large);
        }
    }
    // A thumbnail is appended only when no index was found and a picture was; it is first composed
    // onto the canvas.
    if (pictures->wantThumbnail && pictures->thumbnail == -1 && !pictures->thumbnailPicture.isNull())
        pictures->thumbnail = thumbnails->Add(ComposeThumbnail(pictures->thumbnailPicture, pictures->thumbnailSource));
}

// Image index of the information window for one item's kind; -1 for kinds without one.
int DetailsImageOfKind(uint8_t kind, uint32_t attributes)
{
    // Kinds without a case and not of a volume kind give -1, and FillSingleItem then keeps the
    // caller's image.
    switch (kind) {
    case QZ_KIND_ROOT: return 0;
    case QZ_KIND_CATALOGUE_ROOT: return 1;
    case QZ_KIND_SHARED_ROOT: return 4;
    case QZ_KIND_CATALOGUE_FOLDER: return 6;
    // A volume folder shows image 8 when it carries QZ_ATTR_ARCHIVE_FOLDER, else the catalogue
    // folder's 6.
    case QZ_KIND_VOLUME_FOLDER: return attributes & QZ_ATTR_ARCHIVE_FOLDER ? 8 : 6;
    // Volume kinds count up from 10 by their distance from QZ_KIND_VOLUME_FIRST: the kind two
    // after it gives 12.
    default: return IsVolumeKind(kind) ? 10 + (kind - QZ_KIND_VOLUME_FIRST) : -1;
    }
}

// The image list an enumeration fills: none when not wanted, else the caller's, or a new one of our own.
template <typename List>
List* ListToFill(bool wanted, List* given, std::unique_ptr<List>& own)
{
    // Nothing is filled when the flags do not ask for this list, even if the caller gave one.
    if (!wanted)
        return nullptr;
    if (given)
        return given;
    // Replaces any list of our own left from an earlier enumeration and never detached.
    own = std::make_unique<List>();
    return own.get();
}

// QZ_NO_SIZE counts as 0, so sizes summed over several items stay a plain total.
uint64_t SizeOrZero(const SCatalogElement& element)
{
    return element.size == QZ_NO_SIZE ? 0 : element.size;
}

}  // namespace

// The store is kept by reference: the destructor writes the column settings back to it.
CCatalogDataSource::CCatalogDataSource(QSettings& store, IIconSource* iconSource, IShellIcons* shellIcons)
    : m_store(store), m_iconSource(iconSource), m_shellIcons(shellIcons)
{
    // Without desktop icons from the caller, an owned theme-based source is used, living as long
    // as this object.
    if (!m_shellIcons) {
        m_ownShellIcons = std::make_unique<CThemeShellIcons>();
        m_shellIcons = m_ownShellIcons.get();
    }
    LoadColumnSettings(m_store, &m_columns);
    // Single-shot with a zero interval: it fires once control returns to the event loop, closing
    // the volume KeepVolume left open; Resolve stops it before reusing that volume.
    m_volumeRelease.setSingleShot(true);
    m_volumeRelease.setInterval(0);
    QObject::connect(&m_volumeRelease, &QTimer::timeout, [this] { CloseVolume(); });
}

CCatalogDataSource::~CCatalogDataSource()
{
    // Saved before Close, while the object is still whole.
    SaveColumnSettings(m_store, m_columns);
    Close();
}

// Each call starts afresh: the old catalogues are closed and the failure bits and error text
// cleared. The first failure is returned; the database is still tried after a directory that is no
// folder, but not after a directory connection that fails outright.
int32_t CCatalogDataSource::Open(const QString& root, const QString& connection)
{
    Close();
    m_failedConnections = 0;
    m_root = root;
    m_connection = connection;
    m_databaseOpenError.clear();
    int32_t status = QZ_S_OK;
    if (!root.isEmpty()) {
        auto catalogue = std::make_unique<CArchiveCatalog>();
        // A failed connection returns at once, before the database is tried, and the directory
        // catalogue is neither open nor shown.
        const int32_t result = catalogue->SetConnection(QZ_CONNECTION_DIRECTORY, root);
        if (QZ_FAILED(result)) {
            m_failedConnections |= QZ_OPEN_FAILED_DIRECTORY;
            return result;
        }
        // A root that connects but is no folder is dropped and not shown, yet counts as failed.
        if (QFileInfo(root).isDir()) {
            m_catalogues[0] = std::move(catalogue);
            m_openCatalogues |= 1;
            m_shownCatalogues |= 1;
        } else {
            m_failedConnections |= QZ_OPEN_FAILED_DIRECTORY;
            status = QZ_E_FAIL;
        }
    }
    if (!connection.isEmpty()) {
        // The database root is shown even when it fails to open, so the tree offers it and
        // CatalogueDescription reports why it is closed.
        m_shownCatalogues |= 2;
        const int32_t result = OpenDatabase();
        if (QZ_FAILED(result) && status == QZ_S_OK)
            status = result;
    }
    return status;
}

// Failure keeps the database's error text for later reports; success clears the failure bit so
// that Reconnect and ReportFailedConnections no longer treat it as failed.
int32_t CCatalogDataSource::OpenDatabase()
{
    auto catalogue = std::make_unique<CArchiveCatalog>();
    const int32_t result = catalogue->SetConnection(QZ_CONNECTION_DATABASE, m_connection);
    if (QZ_FAILED(result)) {
        m_failedConnections |= QZ_OPEN_FAILED_DATABASE;
        m_databaseOpenError = catalogue->GetDatabaseError();
        return result;
    }
    m_failedConnections &= ~uint32_t{QZ_OPEN_FAILED_DATABASE};
    m_catalogues[1] = std::move(catalogue);
    m_openCatalogues |= 2;
    return QZ_S_OK;
}

// One message for each catalogue whose failure bit is set.
void CCatalogDataSource::ReportFailedConnections() const
{
    if (m_failedConnections & QZ_OPEN_FAILED_DIRECTORY)
        SendErrorMessage(QStringLiteral("Unable to open the catalogue %1").arg(m_root), QZ_MSG_ERROR, 0);
    if (m_failedConnections & QZ_OPEN_FAILED_DATABASE)
        ReportDatabaseOpenFailure(m_databaseOpenError);
}

void CCatalogDataSource::ReportDatabaseOpenFailure(const QString& reason) const
{
    SendErrorMessage(QStringLiteral("Unable to open %1: %2").arg(SharedCatalogueName(), reason), QZ_MSG_ERROR, 0);
}

QString CCatalogDataSource::SharedCatalogueName() const
{
    return QStringLiteral("the shared catalogue (%1)").arg(DescribeConnectionString(m_connection));
}

// Closes the kept volume first, then either retries a database that failed to open or reconnects
// an open one, reporting any failure.
int32_t CCatalogDataSource::Reconnect()
{
    CloseVolume();
    CArchiveCatalog* shared = m_catalogues[1].get();
    if (!shared) {
        // A database catalogue that could not be opened at the start is tried again.
        if (!(m_failedConnections & QZ_OPEN_FAILED_DATABASE))
            return QZ_S_OK;
        const int32_t result = OpenDatabase();
        if (QZ_FAILED(result)) {
            ReportDatabaseOpenFailure(m_databaseOpenError);
            return result;
        }
        // A distinct success status tells the caller that a catalogue now stands where none was
        // open before.
        return QZ_S_CATALOGUE_JOINED;
    }
    const int32_t result = shared->Reconnect();
    if (QZ_FAILED(result))
        ReportDatabaseOpenFailure(shared->GetDatabaseError());
    return result;
}

// Posts a message only when the shared catalogue is open and TakeDatabaseFailure yields a reason.
void CCatalogDataSource::ReportDatabaseFailure()
{
    QString reason;
    if (m_catalogues[1] && m_catalogues[1]->TakeDatabaseFailure(&reason))
        SendErrorMessage(QStringLiteral("Unable to read %1: %2").arg(SharedCatalogueName(), reason), QZ_MSG_ERROR, 0);
}

// Only the last element counts and only the three root kinds answer; any other kind, or a
// catalogue not shown, gives an empty string. With one catalogue shown the plain root describes
// that one, as CatalogueOf picks it.
QString CCatalogDataSource::CatalogueDescription(const CCatalogItemIDList& element) const
{
    uint8_t kind = QZ_KIND_NONE;
    if (element.GetElementKind(-1, &kind) != 0
        || (kind != QZ_KIND_ROOT && kind != QZ_KIND_CATALOGUE_ROOT && kind != QZ_KIND_SHARED_ROOT))
        return {};
    const int catalogue = CatalogueOf(element);
    if (catalogue < 0 || !(m_shownCatalogues & (1u << catalogue)))
        return {};
    if (catalogue == 0)
        return QStringLiteral("Directory catalogue: %1").arg(QDir::toNativeSeparators(m_root));
    const QString description = QStringLiteral("Database catalogue: %1").arg(DescribeConnectionString(m_connection));
    // A shown but unopened database adds the error text OpenDatabase kept.
    return m_catalogues[1] ? description : description + QStringLiteral(" - not open: ") + m_databaseOpenError;
}

bool CCatalogDataSource::IsCatalogueClosed(const CCatalogItemIDList& element) const
{
    // A non-empty description means CatalogueOf gave 0 or 1, so the array is indexed only with
    // those.
    return !CatalogueDescription(element).isEmpty() && !m_catalogues[CatalogueOf(element)];
}

// The first catalogue-root element decides; an unreadable element gives -1.
int CCatalogDataSource::CatalogueOf(const CCatalogItemIDList& identifier) const
{
    for (int i = 0; i < identifier.GetCount(); ++i) {
        uint8_t kind = QZ_KIND_NONE;
        if (identifier.GetElementKind(i, &kind) != 0)
            return -1;
        if (kind == QZ_KIND_CATALOGUE_ROOT || kind == QZ_KIND_SHARED_ROOT)
            return kind == QZ_KIND_SHARED_ROOT ? 1 : 0;
    }
    // Below a root that is one catalogue's own.
    if (identifier.GetCount() == 0 || BothShown() || m_shownCatalogues == 0)
        return -1;
    // With one catalogue shown, everything under the plain root belongs to it; with both shown and
    // no catalogue root, no single catalogue is meant.
    return (m_shownCatalogues & 1) ? 0 : 1;
}

// Failure bits and connection strings survive, so reports and Reconnect can still use them.
void CCatalogDataSource::Close()
{
    CloseVolume();
    m_catalogues[0].reset();
    m_catalogues[1].reset();
    m_openCatalogues = 0;
    m_shownCatalogues = 0;
}

void CCatalogDataSource::SetIconStyle(uint16_t style, uint32_t thumbnailSize)
{
    // Only the 32-bit images exist; style 1 (16-colour strips) is not offered.
    (void)style;
    // The style is ignored; 2 is what StartIconEnumeration hands the scanner.
    m_iconStyle = 2;
    m_thumbnailSize = thumbnailSize;
}

int32_t CCatalogDataSource::GetCatalogue(int index, CArchiveCatalog** catalogue) const
{
    // Only indexes 0 and 1 are valid; a valid index may still hand back null when that catalogue
    // is not open.
    if (index != 0 && index != 1)
        return QZ_E_FAIL;
    if (catalogue)
        *catalogue = m_catalogues[index].get();
    return QZ_S_OK;
}

CArchiveCatalog* CCatalogDataSource::CurrentCatalogue() const
{
    // -1 until a Resolve picks a catalogue, and again at the start of each one.
    return m_currentCatalogue < 0 ? nullptr : m_catalogues[m_currentCatalogue].get();
}

int32_t CCatalogDataSource::GetDataSourceType(uint8_t* type)
{
    if (type)
        *type = 1;
    return QZ_S_OK;
}

int32_t CCatalogDataSource::GetRootIdentifier(CCatalogItemIDList& identifier)
{
    // The identifier is emptied first, so it ends with the root element alone.
    identifier.Empty();
    identifier.AppendRoot();
    return QZ_S_OK;
}

int32_t CCatalogDataSource::GetNodeLevel(const CCatalogItemIDList& identifier, uint32_t* level)
{
    // Scans from the last element back and the first kind with a level decides; kinds with none,
    // such as a volume file, are skipped, so a file reports its volume's level 3.
    for (int i = identifier.GetCount() - 1; i >= 0; --i) {
        uint8_t kind = 0;
        if (identifier.GetElementKind(i, &kind) != 0)
            return QZ_E_FAIL;
        uint32_t found = 0;
        if (kind == QZ_KIND_ROOT)
            found = BothShown() ? 1 : 2;
        else if (kind == QZ_KIND_CATALOGUE_ROOT || kind == QZ_KIND_SHARED_ROOT || kind == QZ_KIND_CATALOGUE_FOLDER)
            found = 2;
        else if (IsVolumeKind(kind) || kind == QZ_KIND_VOLUME_FOLDER)
            found = 3;
        if (found) {
            if (level)
                *level = found;
            return QZ_S_OK;
        }
    }
    return QZ_E_FAIL;
}

int32_t CCatalogDataSource::HasSubItems(const CCatalogItemIDList& identifier, uint32_t* yes)
{
    SCatalogElement element;
    if (identifier.GetElementInfo(0, -1, &element) != 0)
        return QZ_E_FAIL;
    uint32_t answer = 0;
    // Every kind numbered from QZ_KIND_CATALOGUE_ROOT to QZ_KIND_VOLUME_FOLDER inclusive answers
    // yes; a volume file does so only as a folder or archive folder, and other kinds answer 0.
    if (element.kind >= QZ_KIND_CATALOGUE_ROOT && element.kind <= QZ_KIND_VOLUME_FOLDER)
        answer = 1;
    else if (element.kind == QZ_KIND_VOLUME_FILE)
        answer = element.attributes & (QZ_ATTR_FOLDER | QZ_ATTR_ARCHIVE_FOLDER) ? 1 : 0;
    if (yes)
        *yes = answer;
    return QZ_S_OK;
}

int32_t CCatalogDataSource::Resolve(const CCatalogItemIDList& identifier)
{
    // The volume an earlier read left open serves again when the identifier leads into its unchanged file.
    m_volumeRelease.stop();
    // The kept volume leaves m_volume; ResolveSteps moves it back only when the same unchanged
    // volume is entered again, otherwise it is destroyed at the end of this call.
    std::unique_ptr<CArchiveVolume> kept = std::move(m_volume);
    const int32_t result = ResolveSteps(identifier, kept);
    // A failed walk, or one that ends above any volume, closes whatever was opened.
    if (QZ_FAILED(result) || !m_volume)
        CloseVolume();
    return result;
}

int32_t CCatalogDataSource::ResolveSteps(const CCatalogItemIDList& identifier, std::unique_ptr<CArchiveVolume>& kept)
{
    // The level and the catalogue describe this identifier only: one that never decides them fails below.
    m_level = 0;
    m_currentCatalogue = -1;
    // Every element is read once: a deep identifier costs the steps it takes, not their square.
    std::vector<SCatalogElement> elements;
    // All elements are read in one call; an empty identifier fails.
    if (identifier.GetElements(0, &elements) != 0 || elements.empty())
        return QZ_E_FAIL;
    const int count = int(elements.size());
    for (int i = 0; i < count; ++i) {
        const SCatalogElement& element = elements[size_t(i)];
        const uint8_t kind = element.kind;
        if (kind == QZ_KIND_ROOT) {
            // With both shown the root lists the two catalogue roots, so the next element must
            // choose one.
            if (BothShown()) {
                m_level = 1;
                continue;
            }
            // With one shown, the root stands for it; a shown database that never opened fails
            // here.
            m_currentCatalogue = (m_shownCatalogues & 1) ? 0 : 1;
            if (!CurrentCatalogue())
                return QZ_E_FAIL;
            // Each walk starts at the catalogue's top folder, whatever an earlier walk left.
            CurrentCatalogue()->SetCurrentFolder(QStringLiteral("\\"));
            m_level = 2;
        } else if (kind == QZ_KIND_CATALOGUE_ROOT || kind == QZ_KIND_SHARED_ROOT) {
            // With one catalogue open the root step has chosen it already; an identifier naming the closed
            // one must not go on in the open one.
            const int catalogue = kind == QZ_KIND_CATALOGUE_ROOT ? 0 : 1;
            if (!(m_openCatalogues & (1u << catalogue)))
                return QZ_E_FAIL;
            if (!BothShown())
                continue;
            m_currentCatalogue = catalogue;
            CurrentCatalogue()->SetCurrentFolder(QStringLiteral("\\"));
            m_level = 2;
        } else if (kind == QZ_KIND_CATALOGUE_FOLDER) {
            // A name failing IsSingleLevelName is refused, so one element enters one folder at
            // most.
            if (!IsSingleLevelName(element.name) || !CurrentCatalogue())
                return QZ_E_FAIL;
            // A stale identifier must not bring a deleted folder back.
            const int32_t result = CurrentCatalogue()->EnterExistingFolder(element.name);
            if (QZ_FAILED(result))
                return result;
        } else if (IsVolumeKind(kind)) {
            if (!IsSingleLevelName(element.name) || !CurrentCatalogue())
                return QZ_E_FAIL;
            // A database catalogue's volumes may share a name; the id they were listed with tells them apart.
            const uint32_t id = CurrentCatalogue()->IsDatabase() ? DatabaseVolumeId(identifier.GetAt(i)) : 0;
            const int32_t result = EnterVolume(element.name, id, kept);
            if (QZ_FAILED(result))
                return result;
            // A kept volume goes back to its root, unless folders follow.
            const bool folderFollows = i + 1 < count && elements[size_t(i) + 1].kind == QZ_KIND_VOLUME_FOLDER;
            if (!folderFollows && !m_volumeFolders.isEmpty() && EnterVolumeFolder({}) != QZ_S_OK)
                return QZ_E_FAIL;
            m_level = 3;
        } else if (kind == QZ_KIND_VOLUME_FOLDER) {
            // Consecutive folder elements are gathered into one path, advancing i so that the
            // outer loop resumes after the last: volume, "a", "b" gives [a, b].
            QStringList folders;
            for (;;) {
                if (!IsSingleLevelName(elements[size_t(i)].name))
                    return QZ_E_FAIL;
                folders.append(elements[size_t(i)].name);
                if (i + 1 >= count || elements[size_t(i) + 1].kind != QZ_KIND_VOLUME_FOLDER)
                    break;
                ++i;
            }
            // A folder that does not open would list the volume's root in its place.
            if (!m_volume || EnterVolumeFolder(folders) != QZ_S_OK)
                return QZ_E_FAIL;
            m_level = 3;
        }
    }
    // Volume file elements change nothing, so a file's identifier resolves to the folder holding
    // it, which FillSingleItem relies on.
    return m_level != 0 ? QZ_S_OK : QZ_E_FAIL;
}

int32_t CCatalogDataSource::EnterVolume(const QString& name, uint32_t id, std::unique_ptr<CArchiveVolume>& kept)
{
    CArchiveCatalog* catalogue = CurrentCatalogue();
    // Only a volume opened without an id, one of a directory catalogue, is reused, and only when
    // the catalogue finds it unchanged; its folder path is kept so EnterVolumeFolder can continue
    // from there.
    if (kept && !id && catalogue->IsVolumeCurrent(name, *kept)) {
        m_volume = std::move(kept);
        return QZ_S_OK;
    }
    kept.reset();
    CArchiveVolume* volume = nullptr;
    // A database volume is opened by the id it was listed with, any other by name; the catalogue
    // hands over a raw pointer that m_volume then owns.
    const int32_t result = id ? catalogue->OpenVolumeById(id, &volume) : catalogue->OpenVolume(name, &volume);
    if (QZ_FAILED(result))
        return result;
    m_volume.reset(volume);
    m_volumeFolders.clear();
    if (!m_volume)
        return QZ_E_FAIL;
    // A newly opened volume starts at its root with an empty folder path.
    m_volume->OpenFolder(QStringLiteral("\\"));
    return QZ_S_OK;
}

int32_t CCatalogDataSource::EnterVolumeFolder(const QStringList& folders)
{
    const qsizetype standing = m_volumeFolders.size();
    // The wanted path extends the standing one when every standing name begins it: standing [a]
    // and wanted [a, b, c] open only b and then c, while standing [a, b] and wanted [a] reopen
    // "\a" from the root.
    const bool below = standing > 0 && folders.size() >= standing
        && std::equal(m_volumeFolders.cbegin(), m_volumeFolders.cend(), folders.cbegin());
    if (!below) {
        // Cleared first, so a failing open leaves the path empty rather than wrong; an empty list
        // opens "\".
        m_volumeFolders.clear();
        if (m_volume->OpenFolder(u'\\' + folders.join(u'\\')) != QZ_S_OK)
            return QZ_E_FAIL;
        m_volumeFolders = folders;
        return QZ_S_OK;
    }
    for (qsizetype step = standing; step < folders.size(); ++step) {
        if (m_volume->OpenFolder(folders[step]) != QZ_S_OK)
            return QZ_E_FAIL;
        // Grown one step at a time, so a failure midway leaves the path that was entered.
        m_volumeFolders.append(folders[step]);
    }
    return QZ_S_OK;
}

void CCatalogDataSource::KeepVolume()
{
    // A database volume is no file whose changes can be told: it is read anew every time.
    if (!CurrentCatalogue() || !CurrentCatalogue()->IsDirectory())
        CloseVolume();
    else if (m_volume)
        m_volumeRelease.start();
}

// Resolve may fail and still leave a catalogue chosen; KeepVolume runs in both cases.
int32_t CCatalogDataSource::ReadVolumeInfo(const CCatalogItemIDList& identifier, CArchiveVolumeInfo* info)
{
    int32_t result = Resolve(identifier);
    if (QZ_SUCCEEDED(result))
        result = m_volume && info ? m_volume->ReadVolumeInfo(info) : QZ_E_FAIL;
    KeepVolume();
    return result;
}

int32_t CCatalogDataSource::ReadVolumeLength(const CCatalogItemIDList& identifier, SVolumeLength* length)
{
    int32_t result = Resolve(identifier);
    // The sum always starts from the volume's root, whatever folder the identifier names.
    if (QZ_SUCCEEDED(result) && (!m_volume || !length || m_volume->OpenFolder(QStringLiteral("\\")) != QZ_S_OK
                                 || !AddFolderLengths(length)))
        result = QZ_E_FAIL;
    // The walk moves the volume through its folders without updating m_volumeFolders, so the
    // volume is closed rather than kept.
    CloseVolume();
    return result;
}

// Trace for a root with folders A and B, A holding C: the root's files are added, A is entered and
// its files added, then C; C's empty list and A's are popped with ".." after each, then B is
// walked. The last pop at the root needs no "..".
bool CCatalogDataSource::AddFolderLengths(SVolumeLength* length)
{
    // The folders still to be walked, one list per level from the root down to the folder the walk stands in,
    // kept here rather than on the call stack so that any depth is walked. Each sub-folder is entered from its
    // parent and left back to it, never looked up from the root again.
    std::vector<QStringList> pending{AddFileLengths(length)};
    QStringList entered;
    while (!pending.empty()) {
        if (pending.back().isEmpty()) {
            pending.pop_back();
            if (pending.empty())
                break;
            if (m_volume->OpenFolder(QStringLiteral("..")) != QZ_S_OK)
                return ReportShortLength(entered, QStringLiteral("its parent folder cannot be opened again"));
            entered.removeLast();
            continue;
        }
        const QString folder = pending.back().takeFirst();
        // Appended before opening, so a report names the folder that failed.
        entered.append(folder);
        // A length without the files of a folder would be wrong: none is shown instead.
        if (!IsSingleLevelName(folder) || m_volume->OpenFolder(folder) != QZ_S_OK)
            return ReportShortLength(entered, QStringLiteral("the folder cannot be opened"));
        pending.push_back(AddFileLengths(length));
    }
    return true;
}

// Adds the files of the folder the volume stands in and returns its sub-folders in listing order;
// an entry that cannot be read is skipped.
QStringList CCatalogDataSource::AddFileLengths(SVolumeLength* length)
{
    QStringList folders;
    for (int32_t result = m_volume->FindFirst(); result == QZ_S_OK; result = m_volume->FindNext()) {
        CArchiveFolderItem item;
        uint32_t reported = 0;
        if (QZ_FAILED(m_volume->GetFolderItemInfo(&item, QZ_FIELD_NAME | QZ_FIELD_ATTRIBUTES | QZ_FIELD_SIZE,
                                                  &reported)))
            continue;
        if (item.attributes & QZ_ATTR_FOLDER) {
            folders.append(item.Name());
        } else if (item.attributes & QZ_ATTR_AUDIO_TRACK) {
            // The size of an audio track is added to the track time, not to the bytes.
            length->trackMilliseconds += item.size;
        } else {
            length->bytes += item.size;
            length->hasOtherFiles = true;
        }
        item.Empty();
    }
    return folders;
}

// Always returns false, so AddFolderLengths can return its result directly.
bool CCatalogDataSource::ReportShortLength(const QStringList& folder, const QString& reason)
{
    CArchiveVolumeInfo info;
    m_volume->ReadVolumeInfo(&info);
    SendErrorMessage(QStringLiteral("The length of the volume %1 cannot be told: at \\%2 %3.")
                         .arg(info.Name(), folder.join(u'\\'), reason),
                     QZ_MSG_ERROR, static_cast<uint32_t>(QZ_E_FAIL));
    return false;
}

int32_t CCatalogDataSource::EnumChildren(const CCatalogItemIDList& parent, uint32_t flags, CIconList* icons,
                                         CThumbnailList* thumbnails)
{
    // Emptied first, so a failing call leaves no children from an earlier one.
    m_children.clear();
    const int32_t result = Resolve(parent);
    if (QZ_FAILED(result)) {
        CloseVolume();
        ReportDatabaseFailure();
        return result;
    }
    // The lists are readied only after a successful Resolve; the standard images come first, so
    // every index added later follows them.
    icons = ListToFill(flags & (QZ_ENUM_SMALL_ICONS | QZ_ENUM_LARGE_ICONS), icons, m_icons);
    if (icons)
        icons->AppendStandardImages();
    thumbnails = ListToFill(flags & QZ_ENUM_THUMBNAILS, thumbnails, m_thumbnails);
    if (thumbnails)
        thumbnails->ResetToStandard();

    if (m_level == 1) {
        CCatalogItemIDList catalogue;
        // Level 1 lists the two catalogue roots; the shared one offers sub-folders only while its
        // database is open.
        catalogue.AppendCatalogueRoot(true, QZ_ATTR_HAS_SUBFOLDER);
        // A database catalogue that is not open has nothing to expand.
        CCatalogItemIDList shared;
        shared.AppendSharedRoot(true, m_catalogues[1] ? uint32_t{QZ_ATTR_HAS_SUBFOLDER} : 0u);
        m_children = {catalogue, shared};
    } else if (m_level == 2) {
        EnumerateCatalogue(flags);
    } else if (m_level == 3 && m_volume) {
        EnumerateVolume(flags, icons, thumbnails);
    }
    // A database that did not answer listed nothing: that is a failure, not an empty place, so that no view
    // takes its nodes for deleted.
    const bool unanswered = CurrentCatalogue() && CurrentCatalogue()->DatabaseFailing();
    KeepVolume();
    ReportDatabaseFailure();
    return unanswered ? QZ_E_FAIL : QZ_S_OK;
}

// Folders are listed before volumes, both from the folder Resolve entered.
void CCatalogDataSource::EnumerateCatalogue(uint32_t flags)
{
    CArchiveCatalog* catalogue = CurrentCatalogue();
    if (!catalogue)
        return;
    // Whether a child has sub-folders is asked only when the caller passed flags.
    const uint32_t childTest = flags ? uint32_t{QZ_FIELD_HAS_SUBFOLDER} : 0u;

    SArchiveFolderInfo folder;
    uint32_t reported = 0;
    for (int32_t result = catalogue->GetFirstSubFolder(&folder, kFolderMask | childTest, &reported);
         result == QZ_S_OK; result = catalogue->GetNextSubFolder(&folder, kFolderMask | childTest, &reported)) {
        CCatalogItemIDList child;
        // Dates are passed only when reported, and the attributes count as valid only with their
        // field.
        child.AppendCatalogueFolder(folder.Name(), QZ_NO_NUMBER,
                                    reported & QZ_FIELD_CREATED ? &folder.created : nullptr,
                                    reported & QZ_FIELD_MODIFIED ? &folder.modified : nullptr,
                                    reported & QZ_FIELD_ATTRIBUTES, folder.attributes);
        m_children.push_back(child);
    }

    // A catalogue that reports no mask has filled the whole record.
    CArchiveVolumeInfo volume;
    // Reset before every call, since a catalogue that writes no mask leaves the full set in place.
    reported = QZ_VOLUME_INFO_FIELDS;
    const uint32_t volumeMask = QZ_VOLUME_INFO_FIELDS | childTest;
    for (int32_t result = catalogue->GetFirstVolume(&volume, volumeMask, &reported); result == QZ_S_OK;
         reported = QZ_VOLUME_INFO_FIELDS, result = catalogue->GetNextVolume(&volume, volumeMask, &reported)) {
        // Volumes with media type 0 are left out.
        if (volume.mediaType == 0)
            continue;
        CCatalogItemIDList child;
        child.AppendVolume(VolumeKindFromMediaType(volume.mediaType), volume.Name(),
                           QzFixedString(volume.alias, QZ_ARCHIVE_NAME_UNITS),
                           QzFixedString(volume.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS), volume.volumeId,
                           reported & QZ_FIELD_CREATED ? &volume.created : nullptr,
                           reported & QZ_FIELD_MODIFIED ? &volume.modified : nullptr,
                           reported & (QZ_FIELD_ATTRIBUTES | QZ_FIELD_HAS_SUBFOLDER), volume.flags);
        m_children.push_back(child);
    }
}

// The scanner's remembered positions and the extension cache refer to lists that each enumeration
// starts again, so both are cleared first.
void CCatalogDataSource::StartIconEnumeration()
{
    if (m_iconSource)
        m_iconSource->ClearEnumerationIconOffsets(m_iconStyle);
    m_iconCache.RemoveAll();
}

void CCatalogDataSource::EnumerateVolume(uint32_t flags, CIconList* icons, CThumbnailList* thumbnails)
{
    StartIconEnumeration();
    uint32_t mask = kItemMask;
    if (flags & (QZ_ENUM_SMALL_ICONS | QZ_ENUM_LARGE_ICONS))
        mask |= QZ_FIELD_ICON;
    if (flags & QZ_ENUM_THUMBNAILS)
        mask |= QZ_FIELD_THUMBNAIL;
    if (flags)
        mask |= QZ_FIELD_HAS_SUBFOLDER;

    for (int32_t result = m_volume->FindFirst(); result == QZ_S_OK; result = m_volume->FindNext()) {
        CArchiveFolderItem item;
        uint32_t reported = 0;
        // An entry whose pictures end its body early still reads (a positive status).
        if (QZ_FAILED(m_volume->GetFolderItemInfo(&item, mask, &reported))) {
            item.Empty();
            continue;
        }
        CCatalogItemIDList child;
        // Folders are always listed and gain QZ_ATTR_HAS_SUBFOLDER when the entry reported both
        // its attributes and the has-subfolder field.
        if (item.attributes & QZ_ATTR_FOLDER) {
            uint32_t attributes = item.attributes;
            if ((reported & QZ_FIELD_ATTRIBUTES) && (reported & QZ_FIELD_HAS_SUBFOLDER))
                attributes |= QZ_ATTR_HAS_SUBFOLDER;
            child.AppendVolumeFolder(item.Name(), item.Alias(), QZ_NO_NUMBER, QZ_NO_NUMBER, &item.created,
                                     &item.modified, true, attributes);
        } else if (!(flags & QZ_ENUM_CONTAINERS_ONLY)) {
            // When no pictures are asked for, -1 is stored, converted to the largest unsigned
            // value.
            int iconIndex = -1;
            int thumbnailIndex = -1;
            if (flags & (QZ_ENUM_SMALL_ICONS | QZ_ENUM_LARGE_ICONS | QZ_ENUM_THUMBNAILS))
                GetItemIcons(flags, item, &iconIndex, &thumbnailIndex, icons, thumbnails);
            child.AppendVolumeFile(item.Name(), item.Alias(), QZ_NO_NUMBER, QZ_NO_NUMBER, &item.created,
                                   &item.modified, item.size, true, item.attributes, static_cast<uint32_t>(iconIndex),
                                   static_cast<uint32_t>(thumbnailIndex));
        }
        item.Empty();
        if (!child.IsEmpty())
            m_children.push_back(child);
    }
    // Cleared again so that no index outlives the lists it points into.
    m_iconCache.RemoveAll();
}

void CCatalogDataSource::GetItemIcons(uint32_t flags, const CArchiveFolderItem& item, int* iconIndex,
                                      int* thumbnailIndex, CIconList* icons, CThumbnailList* thumbnails)
{
    // The sources are asked in order, each only for what is still missing: the file, the scanner,
    // then either the extension cache or the desktop; AddPictures appends what is new.
    SItemPictures pictures = StoredPictures(flags, item, icons, thumbnails);
    const bool stored = pictures.HasAny();
    const QString extension = ExtensionOf(item.Name());
    if (m_iconSource)
        AskScanner(m_iconSource, extension, icons, thumbnails, &pictures);
    // A name without an extension is never looked up nor asked of the desktop.
    const SExtensionIcons* cached = extension.isEmpty() ? nullptr : m_iconCache.Lookup(extension);
    if (cached)
        UseCachedIndexes(*cached, extension, &pictures);
    else if (!extension.isEmpty())
        AskDesktop(*m_shellIcons, extension, &pictures);
    AddPictures(icons, thumbnails, &pictures);

    // The first file of an extension without pictures of its own records what the extension shows; a name
    // without an extension has nothing to record.
    if (!stored && !cached && !extension.isEmpty()) {
        LogIcons(QStringLiteral("Add extension %1, %2, %3, %4"), extension, pictures.small, pictures.large,
                 pictures.thumbnail);
        m_iconCache.SetAt(extension, SExtensionIcons{pictures.small, pictures.large, pictures.thumbnail});
    }

    // A wanted size that found no picture falls back to the program image for "exe" in any letter
    // case, else the plain file image.
    const int fallback = extension.compare(QStringLiteral("exe"), Qt::CaseInsensitive) == 0 ? QZ_IMAGE_PROGRAM
                                                                                            : QZ_IMAGE_FILE;
    if (iconIndex)
        *iconIndex = !pictures.wantSmall && !pictures.wantLarge ? -1 : pictures.small == -1 ? fallback : pictures.small;
    if (thumbnailIndex)
        *thumbnailIndex = !pictures.wantThumbnail ? -1 : pictures.thumbnail == -1 ? fallback : pictures.thumbnail;
}

int32_t CCatalogDataSource::DetachChildren(CCatalogItemList* children)
{
    // The list is moved out and then cleared, so m_children is always empty afterwards.
    if (!children)
        return QZ_E_FAIL;
    *children = std::move(m_children);
    m_children.clear();
    return QZ_S_OK;
}

int32_t CCatalogDataSource::DetachImageLists(std::unique_ptr<CIconList>* icons,
                                             std::unique_ptr<CThumbnailList>* thumbnails)
{
    // Fails when an asked-for list was never made, as when the caller gave its own or the flags
    // did not ask; both own lists are dropped either way.
    int32_t result = QZ_S_OK;
    if (icons) {
        if (!m_icons)
            result = QZ_E_FAIL;
        *icons = std::move(m_icons);
    }
    if (thumbnails) {
        if (!m_thumbnails)
            result = QZ_E_FAIL;
        *thumbnails = std::move(m_thumbnails);
    }
    m_icons.reset();
    m_thumbnails.reset();
    return result;
}

bool CCatalogDataSource::FindVolumeFile(const QString& name, uint32_t mask, CArchiveFolderItem* item, bool filesOnly)
{
    // First a direct lookup; filesOnly asks it for a file only.
    uint32_t found = 0;
    // The entry of exactly the name, looked up by it; a name in another letter case, or a volume that cannot
    // look names up, is found by the walk below.
    if (m_volume->FindItem(name, filesOnly ? QZ_EXISTS_FILE : 0) == QZ_S_OK)
        return QZ_SUCCEEDED(m_volume->GetFolderItemInfo(item, mask, &found));
    // The entries of the folder in their order; folders are skipped when only files are wanted.
    QStringList names;
    // Unreadable entries and, with filesOnly, folders enter as empty names, so each position
    // matches the FindFirst and FindNext order.
    for (int32_t result = m_volume->FindFirst(); result == QZ_S_OK; result = m_volume->FindNext()) {
        CArchiveFolderItem entry;
        uint32_t reported = 0;
        if (QZ_SUCCEEDED(m_volume->GetFolderItemInfo(&entry, QZ_FIELD_NAME | QZ_FIELD_ATTRIBUTES, &reported)))
            names.append(filesOnly && (entry.attributes & QZ_ATTR_FOLDER) ? QString() : entry.Name());
        else
            names.append(QString());
        entry.Empty();
    }
    const int wanted = FindNameExactFirst(name, names);
    // The position is refused when nothing matched or it names a skipped or unreadable entry.
    if (wanted < 0 || names.at(wanted).isEmpty())
        return false;
    // The listing is rewound and stepped to the chosen position so that GetFolderItemInfo reads
    // that entry.
    int32_t result = m_volume->FindFirst();
    for (int i = 0; i < wanted && result == QZ_S_OK; ++i)
        result = m_volume->FindNext();
    uint32_t reported = 0;
    return result == QZ_S_OK && QZ_SUCCEEDED(m_volume->GetFolderItemInfo(item, mask, &reported));
}

bool CCatalogDataSource::FillSingleItem(const CCatalogItemIDList& identifier, CItemDetails* details)
{
    SCatalogElement element;
    // The identifier's last element gives the values; a kind without an image keeps the caller's
    // imageIndex.
    if (identifier.GetElementInfo(0, -1, &element) != 0)
        return false;
    details->name = element.name;
    details->alias = element.alias;
    details->created = element.created;
    details->modified = element.modified;
    details->size = SizeOrZero(element);
    details->attributes = element.attributes;
    const int image = DetailsImageOfKind(element.kind, element.attributes);
    if (image >= 0)
        details->imageIndex = image;
    if (element.kind != QZ_KIND_VOLUME_FILE)
        return true;

    // The file's own thumbnail and stored values.
    if (QZ_SUCCEEDED(Resolve(identifier)) && m_level == 3 && m_volume) {
        StartIconEnumeration();
        CArchiveFolderItem item;
        if (FindVolumeFile(element.name, kItemMask | QZ_FIELD_THUMBNAIL, &item)) {
            // Only thumbnails are asked for, into the list GetItemDetails just reset; imageIndex
            // becomes the thumbnail's index or the fallback image.
            GetItemIcons(QZ_ENUM_THUMBNAILS, item, nullptr, &details->imageIndex, nullptr, &details->thumbnails);
            for (int32_t result = m_volume->GetFirstFolderItemData(); result == QZ_S_OK;
                 result = m_volume->GetNextFolderItemData()) {
                CVarData* lent = nullptr;
                // Each value is lent by the volume and moved by DetachData into a copy the details
                // own.
                if (m_volume->GetFolderItemData(&lent) != QZ_S_OK || !lent)
                    break;
                auto value = std::make_unique<CVarData>();
                lent->DetachData(value.get());
                details->itemData.push_back(std::move(value));
            }
        }
        item.Empty();
        m_iconCache.RemoveAll();
    }
    KeepVolume();
    // True even when the file itself was not found: the identifier's values still stand.
    return true;
}

int32_t CCatalogDataSource::GetItemDetails(CItemDetails* details)
{
    if (!details || details->items.empty())
        return QZ_E_FAIL;
    // Thumbnails and stored values are reset for every call, for one item or several.
    details->thumbnails = CThumbnailList();
    details->thumbnails.ResetToStandard();
    details->itemData.clear();
    if (details->items.size() == 1) {
        return FillSingleItem(details->items.front(), details) ? QZ_S_OK : QZ_E_FAIL;
    }
    // Several items: sizes are summed and names and dates end as the last readable item's.
    details->size = 0;
    details->differingAttributes = 0;
    bool first = true;
    for (const CCatalogItemIDList& item : details->items) {
        SCatalogElement element;
        if (item.GetElementInfo(0, -1, &element) != 0)
            continue;
        if (first) {
            details->attributes = element.attributes;
            first = false;
        }
        details->size += SizeOrZero(element);
        // Bits where any item differs from the first: 0x21, 0x20 and 0x01 give 0x21.
        details->differingAttributes |= element.attributes ^ details->attributes;
        details->name = element.name;
        details->alias = element.alias;
        details->created = element.created;
        details->modified = element.modified;
    }
    // Items that cannot be read are skipped; if none can, the attributes keep the caller's value.
    details->imageIndex = QZ_IMAGE_SEVERAL;
    return QZ_S_OK;
}

int32_t CCatalogDataSource::GetColumnSettings(CColumnSettings* settings, bool overwrite)
{
    if (!settings)
        return QZ_E_FAIL;
    // Merges from m_columns into the caller's settings; PutColumnSettings merges the other way,
    // and the destructor saves the result.
    m_columns.Merge(settings, overwrite);
    return QZ_S_OK;
}

int32_t CCatalogDataSource::PutColumnSettings(const CColumnSettings& settings, bool overwrite)
{
    settings.Merge(&m_columns, overwrite);
    return QZ_S_OK;
}
