/*
 * Keeps a catalogue volume in a single storage file (m_storage): folders and file entries whose
 * name data carries attributes and size, and a body per file entry holding a run of typed records
 * (icons, thumbnails, text, blocks). Navigation keeps one current folder handle, an enumeration
 * cookie for the current entry and at most one open body handle, which calls that move the cookie
 * or folder close first. A scan's volume is created under a drawn name inside a held folder. On
 * CommitAs or destruction it is renamed to the chosen name only when the file holding that name is
 * the one AllowReplacing recorded; Discard removes it instead.
 */
#include "ArchiveStorageVolume.h"

#include "CatalogNames.h"

#include "qzshared/ByteOrder.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzshared/Dib.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/Icon.h"
#include "qzshared/QzStatus.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>

using qz::LoadLE;
using qz::StoreLE;

namespace {

constexpr uint16_t kFolderFlags = 0x110;
// Chosen instead of kFolderFlags when the item carries QZ_ATTR_ARCHIVE_FOLDER.
constexpr uint16_t kArchiveFolderFlags = 0x510;
constexpr uint32_t kFileFlags = QZ_ITEM_COMPRESSED | QZ_ITEM_KEEP_MODIFIED;
// Enumeration lists files and folders and skips deleted entries.
constexpr uint16_t kListMask = QZ_MASK_FILES | QZ_MASK_FOLDERS | QZ_MASK_SKIP_DELETED;
// Name data: 4 attribute bytes, 1 count byte, then up to 8 little-endian size bytes.
constexpr uint32_t kNameDataMax = 5 + 8;
// Payloads are read in steps, so the buffer grows with the bytes actually read rather than with
// the size a header claims. Example: 150000 bytes are read as 65536, 65536 and 18928.
constexpr uint32_t kReadStep = 64 * 1024;

// A leading backslash marks a path from the root rather than a name in the current folder.
bool IsPath(const QString& name)
{
    return name.startsWith(u'\\');
}

// Only these types have a stored form; AddFolderItemData and LoadValue refuse every other type.
bool IsStorableType(uint8_t type)
{
    switch (type) {
    case QZ_VAR_ICON:
    case QZ_VAR_THUMBNAIL:
    case QZ_VAR_THUMBNAIL2:
    case QZ_VAR_ANSI_TEXT:
    case QZ_VAR_TEXT:
    case QZ_VAR_BLOCK:
        return true;
    default:
        return false;
    }
}

// The buffer of the icon or thumbnail a value holds.
template <typename Blob>
bool BlobPayloadOf(CVarData* value, const uint8_t** data, uint32_t* size)
{
    Blob* object = nullptr;
    uint8_t* blob = nullptr;
    if (value->GetData(&object) != QZ_S_OK || !object->GetBufferPtr(&blob, size))
        return false;
    *data = blob;
    return true;
}

// The stored bytes of a value, or false when it holds nothing that can be stored.
bool PayloadOf(CVarData* value, const uint8_t** data, uint32_t* size)
{
    switch (value->GetType()) {
    case QZ_VAR_ICON:
        return BlobPayloadOf<CIcon>(value, data, size);
    case QZ_VAR_THUMBNAIL:
    case QZ_VAR_THUMBNAIL2:
        return BlobPayloadOf<CDib>(value, data, size);
    case QZ_VAR_ANSI_TEXT: {
        const char* text = nullptr;
        if (value->GetTextPtr(&text) != QZ_S_OK)
            return false;
        *data = reinterpret_cast<const uint8_t*>(text);
        *size = static_cast<uint32_t>(std::strlen(text) + 1);
        return true;
    }
    case QZ_VAR_TEXT: {
        const char16_t* text = nullptr;
        if (value->GetTextPtr(&text) != QZ_S_OK)
            return false;
        *data = reinterpret_cast<const uint8_t*>(text);
        *size = static_cast<uint32_t>((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
        return true;
    }
    case QZ_VAR_BLOCK: {
        uint8_t* block = nullptr;
        if (value->GetData(&block) != QZ_S_OK)
            return false;
        *data = block;
        *size = value->GetSize();
        return true;
    }
    default:
        return false;
    }
}

// Value-initialised, so every element is zero; gives null instead of throwing when the allocation
// fails.
template <typename T>
T* NewZeroed(size_t count)
{
    return new (std::nothrow) T[count]();
}

// A blob object (icon or thumbnail) holding bytes as its buffer; null when the buffer cannot be allocated.
template <typename Blob>
std::unique_ptr<Blob> BlobFromBytes(const std::vector<uint8_t>& bytes)
{
    auto blob = std::make_unique<Blob>();
    uint8_t* buffer = nullptr;
    if (!blob->AllocateBuffer(static_cast<uint32_t>(bytes.size()), &buffer))
        return nullptr;
    std::copy(bytes.begin(), bytes.end(), buffer);
    return blob;
}

// A thumbnail decoded from its stored blob: 0, 0xE0000007 when it cannot be allocated, 0x80004005 when the
// blob does not decode. An empty blob gives a thumbnail without an image.
int32_t ThumbnailFromBytes(const std::vector<uint8_t>& bytes, std::unique_ptr<CDib>* thumbnail)
{
    *thumbnail = BlobFromBytes<CDib>(bytes);
    if (!*thumbnail)
        return QZ_E_OUT_OF_MEMORY;
    if (bytes.empty() || (*thumbnail)->CreateFromBuffer())
        return QZ_S_OK;
    // A buffer that does not decode is freed, so the caller gets null with the failure.
    thumbnail->reset();
    return QZ_E_FAIL;
}

}  // namespace

// Needs an open storage, a handle to fill and an entry that is a folder.
int32_t CVolumeStorage::OpenFolderOfEntry(const CFolderItem& entry, const QString& path, uint32_t* handle)
{
    if (!IsOpen() || !handle || !entry.IsFolder())
        return QZ_E_FAIL;
    // As OpenFolder by name: only a sub-folder whose header names the entry's folder as its parent.
    if (!_IsSubFolderOf(entry.first, entry.parentHeader))
        return QZ_E_FAIL;
    return _OpenFolderHandle(entry.first, path, handle);
}

// Refuses a null cookie before searching the folder handle.
int32_t CVolumeStorage::FindEntry(uint32_t folder, const QString& name, uint16_t mask, uint32_t* cookie)
{
    if (!cookie)
        return QZ_E_FAIL;
    return _FindInHandle(folder, name, mask, cookie, nullptr);
}

// Without a catalogue or a record nothing is set. When the storage does not open, OpenRoot is not
// called.
CArchiveStorageVolume::CArchiveStorageVolume(CArchiveCatalog* catalog, const CArchiveVolumeInfo* info,
                                             const QString& relativePath, const QString& path)
    : CArchiveVolume(catalog, info, relativePath, QZ_VOLUME_FILE)
{
    if (!catalog || !info)
        return;
    m_path = path;
    m_name = info->Name();
    // Taken before the open: a write meanwhile changes the state, so that nothing read now is trusted later.
    m_openedState = qzarchive::SettledFileState(m_path);
    if (m_storage.OpenStorage(m_path) != QZ_S_OK)
        return;
    OpenRoot();
}

// The record holds only the name, while the full volume information of info is written as the new
// file's header. The folder is held open by descriptor, so later renames and removals act in it
// even if it is moved or renamed.
std::unique_ptr<CArchiveStorageVolume> CArchiveStorageVolume::CreateTemporary(CArchiveCatalog* catalog,
                                                                              const CArchiveVolumeInfo& info,
                                                                              const QString& relativePath,
                                                                              const QString& folder)
{
    CArchiveVolumeInfo record;
    record.SetName(info.Name());
    std::unique_ptr<CArchiveStorageVolume> volume(
        new CArchiveStorageVolume(catalog, &record, relativePath, QZ_VOLUME_TEMPORARY_COMMIT, Unopened{}));
    QString root;
    // Fails without a catalogue, without the catalogue's root path, or when the target folder
    // cannot be held open.
    if (!catalog || !catalog->HostFolderPath(QStringLiteral("\\"), &root) || !volume->m_heldFolder.Open(folder))
        return nullptr;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // The trailing slash makes CatalogueFolderNow's prefix test stop at a folder boundary: root
    // "/c/" does not match "/cat/x".
    if (!canonicalRoot.isEmpty())
        volume->m_catalogRoot = canonicalRoot.endsWith(u'/') ? canonicalRoot : canonicalRoot + u'/';
    uint8_t bytes[CArchiveVolumeInfo::kSize];
    info.ToBytes(bytes);
    // A drawn name is taken only when no file has it; another draw follows a clash (or a name that another
    // program's clean-up took in the moment between creating and locking).
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QString fileName = qzarchive::NewTemporaryFileName(info.Name());
        if (volume->m_storage.CreateLockedStorage(volume->m_heldFolder.Descriptor(), fileName, kCaseSensitiveStorage,
                                                  bytes, sizeof bytes)
            == QZ_S_OK) {
            volume->m_fileName = fileName;
            volume->m_path = folder + fileName;
            // The lock is kept as a descriptor in m_lock and held until Release closes it.
            volume->m_lock = volume->m_storage.KeepLock();
            volume->OpenRoot();
            // Nobody sees a scanned volume before it is committed: its writes are gathered and leave in large
            // blocks.
            volume->m_storage.GatherWrites(true);
            return volume;
        }
        // Only these causes lead to another draw; any other cause, or eight failed draws, gives
        // null.
        const int cause = volume->m_storage.GetLastError();
        if (cause != EEXIST && cause != EAGAIN && cause != EACCES && cause != ENOENT)
            break;
    }
    return nullptr;
}

// info must not be null: its name is read. The storage is left unopened.
CArchiveStorageVolume::CArchiveStorageVolume(CArchiveCatalog* catalog, const CArchiveVolumeInfo* info,
                                             const QString& relativePath, int32_t temporaryMode, Unopened)
    : CArchiveVolume(catalog, info, relativePath, temporaryMode)
    , m_name(info->Name())
{
}

// A non-zero integer in the environment variable turns the storage trace on.
bool CArchiveStorageVolume::TraceWanted()
{
    return qEnvironmentVariableIntValue("VELKOR_TRACE_STORAGE") != 0;
}

// A failure leaves m_folder at QZ_NO_HANDLE.
bool CArchiveStorageVolume::OpenRoot()
{
    if (m_storage.GetRootFolderHandle(&m_folder) == QZ_S_OK)
        return true;
    m_folder = QZ_NO_HANDLE;
    return false;
}

// A scan's volume destroyed without CommitAs or Discard is committed under its own name, unless
// another file holds that name and AllowReplacing did not record it. The lock and held folder are
// released in every case.
CArchiveStorageVolume::~CArchiveStorageVolume()
{
    const bool closed = CloseStorage();
    if (IsUnfinishedTemporary()) {
        const QString holding = FileHolding(m_name);
        if (MayReplace(m_name, holding))
            Commit(closed, m_name, holding);
        else
            LogNotCommitted(m_name, QStringLiteral("another volume file holds the name"));
    }
    Release();
}

bool CArchiveStorageVolume::IsUnfinishedTemporary() const
{
    // True only for a scan's volume whose folder is held and that neither CommitAs nor Discard has
    // finished.
    return m_temporaryMode != QZ_VOLUME_FILE && m_heldFolder.IsOpen() && !m_finished;
}

// The body and folder handles are forgotten, not closed one by one. False when the storage is not
// open, its close fails, or any write failed before.
bool CArchiveStorageVolume::CloseStorage()
{
    ClearValue();
    m_body = QZ_NO_HANDLE;
    m_folder = QZ_NO_HANDLE;
    if (!m_storage.IsOpen())
        return false;
    // A file that once refused a write lacks what that write held, even when later writes reached it.
    const bool whole = m_storage.GetWriteError() == 0;
    return m_storage.CloseStorage() == QZ_S_OK && whole;
}

void CArchiveStorageVolume::Release()
{
    if (m_lock >= 0)
        close(m_lock);
    m_lock = -1;
    m_heldFolder.Close();
}

// Falls back to the path at creation when the held folder's path is unknown. Example: m_path
// "/cat/disks/abc" with file name "abc" gives "/cat/disks/".
QString CArchiveStorageVolume::FolderPathNow() const
{
    const QString now = m_heldFolder.CurrentPath();
    return now.isEmpty() ? m_path.left(m_path.size() - m_fileName.size()) : now;
}

// Example: root "/cat/", folder now "/cat/a/b/" gives the catalogue path of levels a and b. Empty
// when the folder has left the root or a level is not a plain name; the old relative path when
// either path is unknown.
QString CArchiveStorageVolume::CatalogueFolderNow() const
{
    const QString now = m_heldFolder.CurrentPath();
    if (now.isEmpty() || m_catalogRoot.isEmpty())
        return m_relativePath;
    if (!now.startsWith(m_catalogRoot))
        return {};
    const QStringList levels = now.mid(m_catalogRoot.size()).split(u'/', Qt::SkipEmptyParts);
    if (!std::all_of(levels.begin(), levels.end(), qzarchive::IsPlainName))
        return {};
    return CArchiveCatalog::CatalogPath(levels);
}

// Gives the name of the regular file that matches name plus ".qzs" in the held folder, or empty
// when none does.
QString CArchiveStorageVolume::FileHolding(const QString& name) const
{
    return qzarchive::MatchEntry(
        QStringLiteral("./"), name + QLatin1String(".qzs"),
        [](const QString&, const qzarchive::HostEntry& entry) { return entry.isRegularFile; },
        m_heldFolder.Descriptor());
}

int32_t CArchiveStorageVolume::Commit(bool closed, const QString& name, const QString& replaced)
{
    const QString target = name + QLatin1String(".qzs");
    // A file that never opened, once refused a write or did not close cleanly may be damaged: the volume file
    // stays as it is.
    QString cause = QStringLiteral("the file was not written or closed cleanly");
    if (closed) {
        // One rename in the folder wherever it is now, made while the lock still holds the file against other
        // programs' clean-ups: the volume file is either the old one or the new one, never missing. Only the
        // file of the name that may go is replaced: a file that took the name meanwhile stays.
        const bool renamed = replaced == target ? m_heldFolder.Rename(m_fileName, target)
                                                : m_heldFolder.RenameNoReplace(m_fileName, target);
        if (renamed) {
            // The released space the scan noted belongs to the file under its new name.
            m_heldFolder.Rename(CDataStorage::IndexFilePath(m_fileName), CDataStorage::IndexFilePath(target));
            SyncFolder();
            // The volume of the same name in another letter case is replaced as well.
            const QString otherCase = replaced == target ? QString() : replaced;
            if (!otherCase.isEmpty() && !m_heldFolder.Remove(otherCase))
                SendText2LogFile(QStringLiteral("The replaced volume file \"%1\" could not be removed: %2")
                                     .arg(FolderPathNow() + otherCase, qt_error_string(errno)),
                                 static_cast<uint32_t>(QZ_E_FAIL));
            else if (!otherCase.isEmpty())
                m_heldFolder.Remove(CDataStorage::IndexFilePath(otherCase));
            // Records where the folder now sits in the catalogue, which may differ from where the
            // scan started.
            m_relativePath = CatalogueFolderNow();
            return QZ_S_OK;
        }
        // Read at once, before any other call can change errno.
        const int error = errno;
        // A missing folder gets its own status and a message to the user, apart from the log line.
        if (error == ENOENT && m_heldFolder.WasDeleted()) {
            ReportDeletedFolder(name);
            return QZ_E_FOLDER_DELETED;
        }
        cause = qt_error_string(error);
    }
    LogNotCommitted(name, cause);
    return QZ_E_FAIL;
}

// Both names are shown in the folder as it is now.
void CArchiveStorageVolume::LogNotCommitted(const QString& name, const QString& cause) const
{
    const QString folder = FolderPathNow();
    SendText2LogFile(QStringLiteral("The volume file \"%1\" could not be committed as \"%2\": %3")
                         .arg(folder + m_fileName, folder + name + QLatin1String(".qzs"), cause),
                     static_cast<uint32_t>(QZ_E_FAIL));
}

void CArchiveStorageVolume::ReportDeletedFolder(const QString& name)
{
    SendErrorMessage(QzFolderDeletedText(name), QZ_MSG_ERROR, 0, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG);
}

void CArchiveStorageVolume::SyncFolder() const
{
    // The rename lives in the folder: only its sync makes the committed volume outlast a power cut.
    if (!m_heldFolder.Sync())
        SendText2LogFile(QStringLiteral("The catalogue folder \"%1\" could not be synced: %2")
                             .arg(FolderPathNow(), qt_error_string(errno)),
                         static_cast<uint32_t>(QZ_E_FAIL));
}

// Records the identity of the file that holds the name now, or none when the name is free. When
// that identity cannot be read, the call fails, but the name is still recorded with no identity,
// so a later commit over a held name is refused.
int32_t CArchiveStorageVolume::AllowReplacing(const QString& name)
{
    if (!IsUnfinishedTemporary() || !qzarchive::IsPlainName(name))
        return QZ_E_FAIL;
    const QString file = FileHolding(name);
    m_replaceableName = name;
    m_replaceable = file.isEmpty() ? std::nullopt : IdentityOf(file);
    return file.isEmpty() || m_replaceable ? QZ_S_OK : QZ_E_FAIL;
}

std::optional<qzarchive::SFileIdentity> CArchiveStorageVolume::IdentityOf(const QString& file) const
{
    std::optional<qzarchive::SFileIdentity> identity = m_heldFolder.Identity(file);
    // Only without a birth time does the name inside tell a file in a freed inode apart.
    if (!identity || identity->bornKnown)
        return identity;
    CDataStorage storage;
    uint8_t bytes[CArchiveVolumeInfo::kSize];
    if (storage.OpenStorage(FolderPathNow() + file) == QZ_S_OK
        && storage.ReadFastBuffer(bytes, sizeof bytes) == QZ_S_OK) {
        CArchiveVolumeInfo info;
        info.FromBytes(bytes);
        identity->storedName = info.Name();
    }
    storage.CloseStorage();
    return identity;
}

// A free name may always be taken. Otherwise the name must be the one AllowReplacing was given and
// the file holding it must still be the same file. Example: the recorded file was deleted and a
// new "A.qzs" appeared; IsSameFile fails and CommitAs gives QZ_S_NAME_EXISTS.
bool CArchiveStorageVolume::MayReplace(const QString& name, const QString& holding) const
{
    if (holding.isEmpty())
        return true;
    const std::optional<qzarchive::SFileIdentity> now = IdentityOf(holding);
    return name == m_replaceableName && m_replaceable && now && now->IsSameFile(*m_replaceable);
}

int32_t CArchiveStorageVolume::CommitAs(const QString& name)
{
    if (!IsUnfinishedTemporary() || !qzarchive::IsPlainName(name))
        return QZ_E_FAIL;
    const QString holding = FileHolding(name);
    // Checked before closing, so a refusal leaves the storage open and the volume unfinished, and
    // another name may be tried.
    if (!MayReplace(name, holding))
        return QZ_S_NAME_EXISTS;
    const bool closed = CloseStorage();
    // Set before committing, so the destructor never commits a second time, whatever Commit gives.
    m_finished = true;
    const int32_t result = Commit(closed, name, holding);
    Release();
    return result;
}

int32_t CArchiveStorageVolume::Discard()
{
    if (!IsUnfinishedTemporary())
        return QZ_E_FAIL;
    CloseStorage();
    m_finished = true;
    // Only the volume file's removal decides the result; the index file's is ignored.
    const bool removed = m_heldFolder.Remove(m_fileName);
    m_heldFolder.Remove(CDataStorage::IndexFilePath(m_fileName));
    Release();
    return removed ? QZ_S_OK : QZ_E_FAIL;
}

// A scan's unfinished volume reports where its folder now is in the catalogue, or empty when the
// folder was deleted.
int32_t CArchiveStorageVolume::GetRelativePath(QString& path) const
{
    if (!IsUnfinishedTemporary())
        return CArchiveVolume::GetRelativePath(path);
    path = m_heldFolder.WasDeleted() ? QString() : CatalogueFolderNow();
    return QZ_S_OK;
}

int32_t CArchiveStorageVolume::CheckWrites(QString* path, QString* reason)
{
    // Whatever reached the file, a volume whose folder is gone has nowhere to be stored.
    if (IsUnfinishedTemporary() && m_heldFolder.WasDeleted())
        return QZ_E_FOLDER_DELETED;
    QString cause = QStringLiteral("the file is not open");
    if (m_storage.IsOpen()) {
        // Flushed first, so gathered writes are sent and their errors show up now rather than at
        // close.
        m_storage.Flush();
        const int error = m_storage.GetWriteError();
        if (error == 0)
            return QZ_S_OK;
        cause = qt_error_string(error);
    }
    // The reported path follows the held folder to where the file now is.
    if (path)
        *path = m_heldFolder.IsOpen() ? FolderPathNow() + m_fileName : m_path;
    if (reason)
        *reason = cause;
    return QZ_E_FAIL;
}

bool CArchiveStorageVolume::IsUnchangedFile(const QString& path) const
{
    // The state was taken before the file was opened, so any write since then makes this false.
    return m_openedState && m_storage.IsOpen() && path == m_path && qzarchive::SettledFileState(path) == m_openedState;
}

// The fewest bytes that hold size, from 1 to 8. Example: 0 and 255 give 1, 256 gives 2,
// 0x100000000 gives 5.
uint8_t CArchiveStorageVolume::SizeByteCount(uint64_t size)
{
    uint8_t count = 1;
    while (count < 8 && (size >> (8 * count)) != 0)
        ++count;
    return count;
}

void CArchiveStorageVolume::CloseBody()
{
    if (m_body != QZ_NO_HANDLE) {
        m_storage.CloseFile(m_body);
        m_body = QZ_NO_HANDLE;
    }
}

void CArchiveStorageVolume::ClearValue()
{
    m_value.Clear();
    m_loaded = false;
}

// The file's fast buffer holds the volume information; info is left untouched when the read fails.
int32_t CArchiveStorageVolume::ReadVolumeInfo(CArchiveVolumeInfo* info)
{
    if (!info || !m_storage.IsOpen())
        return QZ_E_FAIL;
    uint8_t bytes[CArchiveVolumeInfo::kSize];
    const int32_t result = m_storage.ReadFastBuffer(bytes, sizeof bytes);
    if (result == QZ_S_OK)
        info->FromBytes(bytes);
    return result;
}

int32_t CArchiveStorageVolume::WriteVolumeInfo(const CArchiveVolumeInfo* info)
{
    if (!info || !m_storage.IsOpen())
        return QZ_E_FAIL;
    uint8_t bytes[CArchiveVolumeInfo::kSize];
    info->ToBytes(bytes);
    return m_storage.WriteFastBuffer(bytes, sizeof bytes);
}

int32_t CArchiveStorageVolume::SetOption(uint32_t option, uint32_t value)
{
    if (!m_storage.IsOpen())
        return QZ_E_FAIL;
    // Other options are accepted and ignored.
    if (option == QZ_VOLUME_OPTION_FLAG)
        m_option = value != 0;
    return QZ_S_OK;
}

int32_t CArchiveStorageVolume::CreateFolder(const CArchiveFolderItem* item)
{
    if (!item || !HasFolder())
        return QZ_E_FAIL;
    if (m_trace && LogLinesWanted())
        SendText2LogFile(QString::asprintf("+CreateFolder        %8u", 1024u), 0);
    const QString name = item->Name();
    if (name.isEmpty())
        return QZ_E_FAIL;
    // Path names take the path form of CreateFolder with no name data; plain names store 4 bytes
    // of the item's attributes, masked by QZ_ATTR_WINDOWS_MASK.
    const uint16_t flags = (item->attributes & QZ_ATTR_ARCHIVE_FOLDER) ? kArchiveFolderFlags : kFolderFlags;
    if (IsPath(name))
        return m_storage.CreateFolder(name, item->Alias(), nullptr, flags, 0, nullptr, &item->created, &item->modified);
    uint8_t nameData[4];
    StoreLE<uint32_t>(nameData, item->attributes & QZ_ATTR_WINDOWS_MASK);
    return m_storage.CreateFolder(m_folder, name, item->Alias(), nullptr, flags, sizeof nameData, nameData,
                                  &item->created, &item->modified);
}

// "\" selects the root. A failure leaves the current folder and any open body as they were.
int32_t CArchiveStorageVolume::OpenFolder(const QString& path)
{
    if (!HasFolder() || path.isEmpty())
        return QZ_E_FAIL;
    uint32_t root = QZ_NO_HANDLE;
    m_storage.GetRootFolderHandle(&root);
    // The root keeps its one handle, so its properties are never split between two handles.
    uint32_t handle = root;
    if (path != QLatin1String("\\")) {
        const int32_t result = IsPath(path) ? m_storage.OpenFolder(path, &handle) : m_storage.OpenFolder(m_folder, path, &handle);
        if (result != QZ_S_OK)
            return result;
    }
    CloseBody();
    // The old handle is closed unless it is the root's or the one just opened.
    if (m_folder != root && m_folder != handle)
        m_storage.CloseFolder(m_folder);
    m_folder = handle;
    return QZ_S_OK;
}

// Unlike RemoveFolderItem, refuses a path from the root.
int32_t CArchiveStorageVolume::RemoveFolder(const QString& name)
{
    if (!HasFolder() || IsPath(name))
        return QZ_E_FAIL;
    return m_storage.RemoveFolder(m_folder, name);
}

int32_t CArchiveStorageVolume::RemoveFolderItem(const QString& name)
{
    if (!HasFolder())
        return QZ_E_FAIL;
    return m_storage.RemoveFolder(m_folder, name);
}

int32_t CArchiveStorageVolume::SetFolderPropertyString(const QString& name, const QString& value)
{
    if (!HasFolder())
        return QZ_E_FAIL;
    return m_storage.SetFolderPropertyString(m_folder, name, value);
}

int32_t CArchiveStorageVolume::GetFolderPropertyString(const QString& name, QString& value)
{
    if (!HasFolder())
        return QZ_E_FAIL;
    return m_storage.GetFolderPropertyString(m_folder, name, value);
}

// Example: size 70000 (0x011170) gives count 3, so the name data is 4 attribute bytes, 3, then
// 0x70, 0x11, 0x01: 8 bytes in all. The new entry's body stays open in m_body, so
// AddFolderItemData writes into it without a cookie.
int32_t CArchiveStorageVolume::CreateFolderItem(const CArchiveFolderItem* item)
{
    if (!item || !HasFolder())
        return QZ_E_FAIL;
    const QString name = item->Name();
    if (name.isEmpty() || IsPath(name))
        return QZ_E_FAIL;
    CloseBody();
    const uint8_t count = SizeByteCount(item->size);
    uint8_t nameData[kNameDataMax];
    StoreLE<uint32_t>(nameData, item->attributes);
    nameData[4] = count;
    for (uint8_t i = 0; i < count; ++i)
        nameData[5 + i] = static_cast<uint8_t>(item->size >> (8 * i));
    const QString alias = item->Alias();
    const int32_t result = m_storage.CreateFileW(m_folder, name, alias, &m_body, static_cast<uint16_t>(5 + count),
                                                 nameData, &item->created, &item->modified, kFileFlags);
    if (result != QZ_S_OK)
        m_body = QZ_NO_HANDLE;
    if (m_trace && LogLinesWanted())
        SendText2LogFile(
            QString::asprintf("+CreateFolderItem    %8u ", static_cast<unsigned>(67 + 2 * (name.size() + alias.size()))) + name,
            0);
    // The cookie is invalidated: reading the new entry's information needs a new FindItem or
    // enumeration.
    m_cookie = QZ_INVALID_COOKIE;
    return result;
}

int32_t CArchiveStorageVolume::FindFirst()
{
    return Enumerate(true);
}

int32_t CArchiveStorageVolume::FindNext()
{
    return Enumerate(false);
}

// A first call resets the cookie, so FindNextCookie starts from the beginning of the folder.
int32_t CArchiveStorageVolume::Enumerate(bool first)
{
    if (!HasFolder())
        return QZ_E_FAIL;
    CloseBody();
    if (first)
        m_cookie = QZ_INVALID_COOKIE;
    return m_storage.FindNextCookie(m_folder, &m_cookie, kListMask);
}

int32_t CArchiveStorageVolume::FolderItemExists(const QString& name, uint32_t flags)
{
    if (!HasFolder() || IsPath(name))
        return QZ_E_FAIL;
    CloseBody();
    return (flags & QZ_EXISTS_FILE) ? m_storage.DoesFileExist(m_folder, name) : m_storage.DoesFolderExist(m_folder, name);
}

int32_t CArchiveStorageVolume::FindItem(const QString& name, uint32_t flags)
{
    if (!HasFolder() || name.isEmpty() || IsPath(name))
        return QZ_E_FAIL;
    CloseBody();
    // QZ_EXISTS_FILE limits the search to files; otherwise folders match too.
    const uint16_t kinds = (flags & QZ_EXISTS_FILE) ? uint16_t(QZ_MASK_FILES) : uint16_t(QZ_MASK_FILES | QZ_MASK_FOLDERS);
    uint32_t cookie = QZ_INVALID_COOKIE;
    const int32_t result = m_storage.FindEntry(m_folder, name, kinds | QZ_MASK_SKIP_DELETED, &cookie);
    // A non-failure status other than success becomes QZ_S_NAME_NOT_FOUND; m_cookie changes only
    // when the exact name is found.
    if (result != QZ_S_OK)
        return QZ_FAILED(result) ? result : QZ_S_NAME_NOT_FOUND;
    // A storage that ignores letter case may have found the name in another case first.
    QString found;
    if (m_storage.GetFileName(&cookie, found) != QZ_S_OK || found != name)
        return QZ_S_NAME_NOT_FOUND;
    m_cookie = cookie;
    return QZ_S_OK;
}

int32_t CArchiveStorageVolume::GetFolderItemInfo(CArchiveFolderItem* item, uint32_t mask, uint32_t* reportedMask)
{
    if (!item)
        return QZ_E_FAIL;
    item->icon = nullptr;
    if (!m_storage.IsOpen() || m_storage.IsCookieValid(&m_cookie) != QZ_S_OK)
        return QZ_E_FAIL;
    QString name;
    QString alias;
    FILETIME created = 0;
    FILETIME modified = 0;
    uint16_t flags = 0;
    int hasSubfolders = 0;
    uint8_t nameData[kNameDataMax] = {};
    uint32_t nameDataLength = 0;
    // Name data is fetched only when attributes or size are asked for.
    const bool wantNameData = mask & (QZ_FIELD_ATTRIBUTES | QZ_FIELD_SIZE);
    if (wantNameData)
        nameDataLength = sizeof nameData;
    // The sub-folder test walks the entry's own list, so it is made only for a caller that asks for it.
    int32_t result = m_storage.GetFolderItemInfo(&m_cookie, &name, &alias, &created, &modified, &flags, nullptr,
                                                 (mask & QZ_FIELD_HAS_SUBFOLDER) ? &hasSubfolders : nullptr,
                                                 wantNameData ? &nameDataLength : nullptr,
                                                 wantNameData ? nameData : nullptr);
    if (result != QZ_S_OK)
        return result;
    uint32_t reported = 0;
    if (mask & QZ_FIELD_CREATED) {
        item->created = created;
        reported |= QZ_FIELD_CREATED;
    }
    if (mask & QZ_FIELD_MODIFIED) {
        item->modified = modified;
        reported |= QZ_FIELD_MODIFIED;
    }
    constexpr qsizetype kLongest = QZ_ARCHIVE_NAME_UNITS - 1;
    if (mask & QZ_FIELD_NAME) {
        // A name too long for the item fails the whole call, after the times have already been
        // written.
        if (name.size() > kLongest)
            return QZ_E_FAIL;
        item->SetName(name);
        reported |= QZ_FIELD_NAME;
    }
    if (mask & QZ_FIELD_ALIAS) {
        if (alias.size() > kLongest)
            return QZ_E_FAIL;
        item->SetAlias(alias);
        reported |= QZ_FIELD_ALIAS;
    }
    item->reserved1 = 0xFFFFFFFF;
    item->reserved2 = 0xFFFFFFFF;
    if ((mask & QZ_FIELD_ATTRIBUTES) && nameDataLength >= 4) {
        // The stored folder bits are dropped and rebuilt from the entry's flags, so the flags
        // alone decide them.
        uint32_t attributes = LoadLE<uint32_t>(nameData) & ~(QZ_ATTR_FOLDER | QZ_ATTR_ARCHIVE_FOLDER);
        if (flags & QZ_ITEM_FOLDER)
            attributes |= QZ_ATTR_FOLDER;
        if (flags & QZ_ITEM_MARK)
            attributes |= QZ_ATTR_ARCHIVE_FOLDER;
        item->attributes = attributes;
        reported |= QZ_FIELD_ATTRIBUTES;
    }
    if ((mask & QZ_FIELD_SIZE) && nameDataLength >= 6) {
        // Sizes are stored in n bytes; an n outside 1 to 8 or past the name data means no size.
        const uint32_t count = nameData[4];
        if (count >= 1 && count <= 8 && 5 + count <= nameDataLength) {
            uint64_t size = 0;
            for (uint32_t i = 0; i < count; ++i)
                size |= static_cast<uint64_t>(nameData[5 + i]) << (8 * i);
            item->size = size;
            reported |= QZ_FIELD_SIZE;
        }
    }
    if (hasSubfolders)
        reported |= QZ_FIELD_HAS_SUBFOLDER;
    item->thumbnail = nullptr;
    item->icon = nullptr;
    result = QZ_S_OK;
    if ((mask & (QZ_FIELD_THUMBNAIL | QZ_FIELD_ICON)) && !(item->attributes & (QZ_ATTR_FOLDER | QZ_ATTR_ARCHIVE_FOLDER)))
        result = LookUpPictures(item, true, mask & QZ_FIELD_THUMBNAIL, &reported);
    if (reportedMask)
        *reportedMask = reported;
    return result;
}

// Reads the records from the start of the body while they are icons or thumbnails. It stops at the
// first other type, or when a wanted kind appears a second time; unwanted records' payloads are
// passed over with SetFilePosition. An entry without a body gives success with nothing reported.
// QZ_S_END_OF_DATA and failures are passed back; any other stop gives success.
int32_t CArchiveStorageVolume::LookUpPictures(CArchiveFolderItem* item, bool wantIcon, bool wantThumbnail,
                                              uint32_t* reported)
{
    int hasBody = 0;
    if (m_storage.FileHasBody(&m_cookie, &hasBody) != QZ_S_OK || !hasBody)
        return QZ_S_OK;
    uint32_t body = QZ_NO_HANDLE;
    if (m_storage.OpenFile(&m_cookie, &body) != QZ_S_OK)
        return QZ_E_FAIL;
    int32_t result = QZ_S_OK;
    for (;;) {
        uint8_t type = 0;
        uint32_t size = 0;
        result = ReadRecordHeader(body, &type, &size);
        if (result != QZ_S_OK)
            break;
        const bool isIcon = type == QZ_VAR_ICON;
        const bool isThumbnail = type == QZ_VAR_THUMBNAIL;
        if (!isIcon && !isThumbnail)
            break;
        const bool wanted = isIcon ? wantIcon : wantThumbnail;
        // Stops at the second icon or thumbnail, so the first one stays and is not leaked.
        if (wanted && (isIcon ? item->icon != nullptr : item->thumbnail != nullptr))
            break;
        if (!wanted) {
            result = m_storage.SetFilePosition(body, 1, size);
            if (result != QZ_S_OK)
                break;
            continue;
        }
        std::vector<uint8_t> bytes;
        result = ReadPayload(body, size, &bytes);
        if (result != QZ_S_OK)
            break;
        if (isIcon) {
            std::unique_ptr<CIcon> icon = BlobFromBytes<CIcon>(bytes);
            if (!icon) {
                result = QZ_E_OUT_OF_MEMORY;
                break;
            }
            item->icon = icon.release();
            *reported |= QZ_FIELD_ICON;
        } else {
            std::unique_ptr<CDib> thumbnail;
            result = ThumbnailFromBytes(bytes, &thumbnail);
            if (result != QZ_S_OK)
                break;
            item->thumbnail = thumbnail.release();
            *reported |= QZ_FIELD_THUMBNAIL;
        }
    }
    m_storage.CloseFile(body);
    if (result == QZ_S_END_OF_DATA || QZ_FAILED(result))
        return result;
    return QZ_S_OK;
}

int32_t CArchiveStorageVolume::RenameFolderItem(const CArchiveFolderItem* item, uint32_t mask)
{
    if (!item || !m_storage.IsOpen() || m_storage.IsCookieValid(&m_cookie) != QZ_S_OK)
        return QZ_E_FAIL;
    // A field outside the mask is passed as an empty string.
    const QString name = (mask & QZ_FIELD_NAME) ? item->Name() : QString();
    const QString alias = (mask & QZ_FIELD_ALIAS) ? item->Alias() : QString();
    if ((mask & QZ_FIELD_NAME) && (name.isEmpty() || IsPath(name)))
        return QZ_E_FAIL;
    CloseBody();
    return m_storage.RenameFolderItem(&m_cookie, name, alias);
}

// Writes one record: a 2-byte marker, the type byte and a 4-byte little-endian size, then the
// payload. Opens the current entry's body from the cookie when none is open.
int32_t CArchiveStorageVolume::AddFolderItemData(CVarData* value)
{
    if (!value)
        return QZ_E_FAIL;
    if (m_trace && LogLinesWanted())
        SendText2LogFile(QString::asprintf("+FolderItemData      %8u", value->GetSize()), 0);
    const uint8_t type = value->GetType();
    const uint8_t* payload = nullptr;
    uint32_t size = 0;
    if (!m_storage.IsOpen() || !IsStorableType(type) || value->IsHeaderOnly() || !PayloadOf(value, &payload, &size))
        return QZ_E_FAIL;
    if (m_body == QZ_NO_HANDLE) {
        if (m_storage.IsCookieValid(&m_cookie) != QZ_S_OK || m_storage.OpenFile(&m_cookie, &m_body) != QZ_S_OK) {
            m_body = QZ_NO_HANDLE;
            return QZ_E_FAIL;
        }
    }
    uint8_t header[QZ_ITEM_DATA_HEADER_SIZE];
    StoreLE<uint16_t>(header, QZ_ITEM_DATA_MARKER);
    header[2] = type;
    StoreLE<uint32_t>(header + 3, size);
    const int32_t result = m_storage.WriteBlock(m_body, header, sizeof header);
    if (result != QZ_S_OK)
        return result;
    return m_storage.WriteBlock(m_body, payload, size);
}

// A short read or a different marker gives QZ_S_END_OF_DATA, the normal end of the run; a
// truncated header or an unknown type after a marker gives QZ_E_FAIL.
int32_t CArchiveStorageVolume::ReadRecordHeader(uint32_t body, uint8_t* type, uint32_t* size)
{
    uint8_t marker[2];
    uint32_t read = 0;
    int32_t result = m_storage.ReadBlock(body, marker, sizeof marker, &read);
    if (QZ_FAILED(result))
        return result;
    if (read < sizeof marker || LoadLE<uint16_t>(marker) != QZ_ITEM_DATA_MARKER)
        return QZ_S_END_OF_DATA;
    uint8_t rest[5];
    result = m_storage.ReadBlock(body, rest, sizeof rest, &read);
    if (result != QZ_S_OK || read < sizeof rest || !CVarData::IsTypeValid(rest[0]))
        return QZ_E_FAIL;
    *type = rest[0];
    *size = LoadLE<uint32_t>(rest + 1);
    return QZ_S_OK;
}

int32_t CArchiveStorageVolume::ReadPayload(uint32_t body, uint32_t size, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    // A size of 0 gives an empty vector and success. Any short read fails the whole payload.
    while (bytes->size() < size) {
        const uint32_t step = std::min<uint32_t>(kReadStep, size - static_cast<uint32_t>(bytes->size()));
        const size_t at = bytes->size();
        bytes->resize(at + step);
        uint32_t read = 0;
        if (m_storage.ReadBlock(body, bytes->data() + at, step, &read) != QZ_S_OK || read != step)
            return QZ_E_FAIL;
    }
    return QZ_S_OK;
}

// Rewinds the body to its start, so the records are read again from the first. An entry without a
// body gives QZ_S_END_OF_DATA.
int32_t CArchiveStorageVolume::GetFirstFolderItemData()
{
    ClearValue();
    if (!m_storage.IsOpen())
        return QZ_E_FAIL;
    if (m_body == QZ_NO_HANDLE) {
        if (m_storage.IsCookieValid(&m_cookie) != QZ_S_OK)
            return QZ_E_FAIL;
        int hasBody = 0;
        if (m_storage.FileHasBody(&m_cookie, &hasBody) != QZ_S_OK || !hasBody)
            return QZ_S_END_OF_DATA;
        if (m_storage.OpenFile(&m_cookie, &m_body) != QZ_S_OK) {
            m_body = QZ_NO_HANDLE;
            return QZ_E_FAIL;
        }
    }
    if (m_storage.SetFilePosition(m_body, 0, 0) != QZ_S_OK)
        return QZ_E_FAIL;
    return ReadValueHeader();
}

int32_t CArchiveStorageVolume::ReadValueHeader()
{
    uint8_t type = 0;
    uint32_t size = 0;
    const int32_t result = ReadRecordHeader(m_body, &type, &size);
    if (result == QZ_S_OK)
        m_value.SetTypeAndSize(type, size);
    return result;
}

int32_t CArchiveStorageVolume::GetNextFolderItemData()
{
    if (m_body == QZ_NO_HANDLE)
        return QZ_E_FAIL;
    // An unloaded payload is still unread, so it is skipped to reach the next header; a loaded one
    // was already consumed by ReadPayload.
    if (!m_loaded && m_value.IsHeaderOnly() && m_value.GetSize() > 0) {
        const int32_t skipped = m_storage.SetFilePosition(m_body, 1, m_value.GetSize());
        if (skipped != QZ_S_OK) {
            ClearValue();
            return QZ_FAILED(skipped) ? skipped : QZ_S_END_OF_DATA;
        }
    }
    ClearValue();
    return ReadValueHeader();
}

// Gives the value's type and size without reading its payload.
int32_t CArchiveStorageVolume::GetFolderItemDataInfo(CVarData** value)
{
    if (!value || !CVarData::IsTypeValid(m_value.GetType()))
        return QZ_E_FAIL;
    *value = &m_value;
    return QZ_S_OK;
}

int32_t CArchiveStorageVolume::GetFolderItemData(CVarData** value)
{
    if (!value)
        return QZ_E_FAIL;
    // Loaded once; later calls give the same value without reading again.
    if (!m_loaded) {
        const int32_t result = LoadValue();
        if (result != QZ_S_OK)
            return result;
    }
    *value = &m_value;
    return QZ_S_OK;
}

int32_t CArchiveStorageVolume::LoadValue()
{
    const uint8_t type = m_value.GetType();
    const uint32_t size = m_value.GetSize();
    // Bitmap handles and the two reserved types have no stored form: the record stays skippable.
    if (m_body == QZ_NO_HANDLE || !m_value.IsHeaderOnly() || !IsStorableType(type))
        return QZ_E_FAIL;
    std::vector<uint8_t> bytes;
    int32_t result = ReadPayload(m_body, size, &bytes);
    if (result == QZ_S_OK)
        result = AttachPayload(type, bytes);
    if (result != QZ_S_OK) {
        ClearValue();
        return result;
    }
    m_loaded = true;
    return QZ_S_OK;
}

int32_t CArchiveStorageVolume::AttachPayload(uint8_t type, const std::vector<uint8_t>& bytes)
{
    const auto size = static_cast<uint32_t>(bytes.size());
    switch (type) {
    case QZ_VAR_ICON: {
        std::unique_ptr<CIcon> icon = BlobFromBytes<CIcon>(bytes);
        return icon ? m_value.AttachData(icon.release()) : QZ_E_OUT_OF_MEMORY;
    }
    case QZ_VAR_THUMBNAIL:
    case QZ_VAR_THUMBNAIL2: {
        std::unique_ptr<CDib> thumbnail;
        const int32_t result = ThumbnailFromBytes(bytes, &thumbnail);
        return result == QZ_S_OK ? m_value.AttachData(type, thumbnail.release()) : result;
    }
    case QZ_VAR_ANSI_TEXT: {
        // A terminator behind the stored bytes, whether or not they end in one.
        char* text = NewZeroed<char>(size_t{size} + 1);
        if (!text)
            return QZ_E_OUT_OF_MEMORY;
        std::copy(bytes.begin(), bytes.end(), text);
        return m_value.AttachData(text);
    }
    case QZ_VAR_TEXT: {
        // Half the byte count plus 2 units, all zeroed: 6 bytes get 5 units (10 bytes), leaving at
        // least one zero unit behind the copy, and an odd count still fits.
        char16_t* text = NewZeroed<char16_t>(size_t{size} / 2 + 2);
        if (!text)
            return QZ_E_OUT_OF_MEMORY;
        // An empty payload has no data pointer to copy from: copy by iterators.
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(text));
        return m_value.AttachData(text);
    }
    case QZ_VAR_BLOCK: {
        // At least one byte is allocated, so an empty block still has a pointer; the real size,
        // possibly 0, is passed on.
        uint8_t* block = NewZeroed<uint8_t>(std::max<size_t>(size, 1));
        if (!block)
            return QZ_E_OUT_OF_MEMORY;
        std::copy(bytes.begin(), bytes.end(), block);
        return m_value.AttachData(QZ_VAR_BLOCK, block, size);
    }
    default:
        return QZ_E_FAIL;
    }
}

// Needs an open body handle, as left by CreateFolderItem, AddFolderItemData or the item data
// reads.
int32_t CArchiveStorageVolume::RemoveFolderItemData()
{
    ClearValue();
    if (m_body == QZ_NO_HANDLE)
        return QZ_E_FAIL;
    return m_storage.RemoveFileBody(m_body);
}
