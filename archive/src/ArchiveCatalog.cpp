// CArchiveCatalog: the connection, the current catalogue folder and the catalogue-folder operations.
#include "qzarchive/ArchiveCatalog.h"

#include "CatalogNames.h"
#include "HostFiles.h"
#include "qzarchive/ADODatabase.h"
#include "qzshared/QzStatus.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

using qzarchive::HostEntry;
using qzarchive::IsPlainName;
using qzarchive::ListHostDirectory;
using qzarchive::StatHostEntry;

namespace {

// A directory entry that a catalogue shows as a catalogue folder (given it is a directory).
bool IsCatalogFolderName(const QString& name)
{
    // Hidden entries are left out, and so are names holding a backslash, because the backslash
    // separates levels in a catalogue path and such a name could not be reached as one level.
    return !name.startsWith(u'.') && !name.contains(u'\\');
}

// Passed to MatchEntry so that only directories count as a level; the name argument is not looked
// at.
bool IsDirectoryEntry(const QString&, const HostEntry& entry)
{
    return entry.isDirectory;
}

}  // namespace

CArchiveCatalog::CArchiveCatalog() = default;

CArchiveCatalog::~CArchiveCatalog()
{
    _CloseAll();
}

int32_t CArchiveCatalog::SetConnection(QZE_ConnectionType type, const QString& connection)
{
    // Everything is closed first, so a call that then fails leaves the catalogue with type
    // QZ_CONNECTION_NONE and any earlier connection gone.
    _CloseAll();
    if (type == QZ_CONNECTION_DATABASE)
        return OpenDatabase(connection);
    // An empty root would make "/" the catalogue.
    if (type != QZ_CONNECTION_DIRECTORY || connection.isEmpty())
        return QZ_E_FAIL;
    // The root always ends in '/', so host paths are built by appending "level/": root "/data" and
    // levels A, B give "/data/A/B/".
    m_rootPath = connection.endsWith(u'/') ? connection : connection + u'/';
    // A new connection always starts at the catalogue root.
    m_currentLevels.clear();
    m_type = type;
    m_connection = connection;
    return QZ_S_OK;
}

int32_t CArchiveCatalog::GetConnection(QZE_ConnectionType* type, QString& connection) const
{
    if (type)
        *type = m_type;
    connection = m_connection;
    return QZ_S_OK;
}

int32_t CArchiveCatalog::GetConnectionType(QZE_ConnectionType* type) const
{
    if (!type)
        return QZ_E_INVALIDARG;
    *type = m_type;
    return QZ_S_OK;
}

int32_t CArchiveCatalog::_CloseAll()
{
    m_folderEnum.Reset();
    m_volumeEnum.Reset();
    CloseDatabase();
    m_type = QZ_CONNECTION_NONE;
    return 1;
}

bool CArchiveCatalog::ResolveLevels(const QString& path, QStringList* levels) const
{
    if (path.isEmpty())
        return false;
    // A leading backslash starts from the root, anything else from the current levels. Example:
    // current levels A, B and path "..\C\" split to "..", "C", ""; the empty last part is dropped,
    // giving A and then A, C. The path "\" yields no levels, which is the root.
    const bool absolute = path.startsWith(u'\\');
    QStringList parts = path.mid(absolute ? 1 : 0).split(u'\\');
    if (parts.last().isEmpty())
        parts.removeLast();
    *levels = absolute ? QStringList() : m_currentLevels;
    for (const QString& part : parts) {
        if (part == QLatin1String("..")) {
            // ".." above the root fails rather than staying at the root.
            if (levels->isEmpty())
                return false;
            levels->removeLast();
        } else if (IsPlainName(part)) {
            levels->append(part);
        } else {
            return false;
        }
    }
    return true;
}

int32_t CArchiveCatalog::WalkLevels(const QStringList& levels, bool create, QStringList* reached) const
{
    reached->clear();
    // Each level is looked up among the directories of the one before. reached keeps the names
    // MatchEntry returns, and later host paths are built from those. On failure it still holds the
    // levels walked so far.
    QString directory = m_rootPath;
    for (const QString& level : levels) {
        QString found = qzarchive::MatchEntry(directory, level, IsDirectoryEntry);
        if (found.isEmpty()) {
            if (!create)
                return QZ_S_NAME_NOT_FOUND;
            if (qzarchive::NameClashes(directory, level, QString()))
                return QZ_S_NAME_EXISTS;
            // EEXIST means the directory appeared between the lookup and mkdir, so it is reported
            // like a clash.
            if (mkdir(QFile::encodeName(directory + level).constData(), 0777) != 0)
                return errno == EEXIST ? QZ_S_NAME_EXISTS : QZ_E_FAIL;
            found = level;
        }
        reached->append(found);
        directory += found + u'/';
    }
    return QZ_S_OK;
}

QString CArchiveCatalog::HostFolder(const QStringList& levels) const
{
    QString path = m_rootPath;
    for (const QString& level : levels)
        path += level + u'/';
    return path;
}

QString CArchiveCatalog::CurrentHostFolder() const
{
    return HostFolder(m_currentLevels);
}

// Levels A, B give "\A\B\"; no levels give "\".
QString CArchiveCatalog::CatalogPath(const QStringList& levels)
{
    QString path(u'\\');
    for (const QString& level : levels)
        path += level + u'\\';
    return path;
}

bool CArchiveCatalog::HostFolderPath(const QString& catalogFolder, QString* hostPath) const
{
    QString path = m_rootPath;
    // Empty parts are skipped, so "", "\" and "A\" work without a special case. Levels are only
    // checked as names, not for existence.
    for (const QString& level : catalogFolder.split(u'\\', Qt::SkipEmptyParts)) {
        if (!IsPlainName(level))
            return false;
        path += level + u'/';
    }
    *hostPath = path;
    return true;
}

int32_t CArchiveCatalog::EnterFolder(const QString& path, bool create)
{
    QStringList levels;
    if (!IsDirectory() || !ResolveLevels(path, &levels))
        return QZ_E_FAIL;
    QStringList reached;
    const int32_t result = WalkLevels(levels, create, &reached);
    // The current folder moves to however far the walk got, also on failure. Example: at the root,
    // EnterExistingFolder("\A\X") with A present and X missing leaves the current folder at A and
    // returns QZ_E_FAIL.
    m_currentLevels = reached;
    return result == QZ_S_OK ? QZ_S_OK : QZ_E_FAIL;
}

int32_t CArchiveCatalog::SetCurrentFolder(const QString& path)
{
    return EnterFolder(path, true);
}

int32_t CArchiveCatalog::EnterExistingFolder(const QString& path)
{
    return EnterFolder(path, false);
}

int32_t CArchiveCatalog::GetCurrentPath(QString& path) const
{
    // The result has no leading backslash: levels A, B give "A\B\", and the root gives an empty
    // string.
    path.clear();
    for (const QString& level : m_currentLevels)
        path += level + u'\\';
    return QZ_S_OK;
}

int32_t CArchiveCatalog::FolderExists(const QString& name, int* exists)
{
    QStringList levels;
    if (!exists || !IsDirectory() || !ResolveLevels(name, &levels))
        return QZ_E_FAIL;
    QStringList reached;
    *exists = WalkLevels(levels, false, &reached) == QZ_S_OK ? 1 : 0;
    return QZ_S_OK;
}

int32_t CArchiveCatalog::CreateFolder(const QString& name)
{
    QStringList levels;
    if (!IsDirectory() || !ResolveLevels(name, &levels))
        return QZ_E_FAIL;
    QStringList reached;
    // An existing folder answers QZ_S_OK; a non-directory of the same name answers
    // QZ_S_NAME_EXISTS.
    return WalkLevels(levels, true, &reached);
}

int32_t CArchiveCatalog::SetFolderInfo(const QString& name, const SArchiveFolderInfo* info, uint32_t mask)
{
    QStringList levels;
    // Only the name can be changed, and non-empty levels keep the root from being renamed.
    if (!IsDirectory() || !info || !(mask & QZ_FIELD_NAME) || !ResolveLevels(name, &levels) || levels.isEmpty())
        return QZ_E_FAIL;
    const QString newName = info->Name();
    QStringList reached;
    if (!IsPlainName(newName) || WalkLevels(levels, false, &reached) != QZ_S_OK)
        return QZ_E_FAIL;
    // oldName is the spelling found on disk, and reached is left holding the parent's levels.
    const QString oldName = reached.takeLast();
    if (newName == oldName)
        return QZ_S_OK;
    QString parent;
    HostFolderPath(reached.join(u'\\'), &parent);
    if (qzarchive::NameClashes(parent, newName, oldName))
        return QZ_S_NAME_EXISTS;
    return qzarchive::RenameNoReplace(parent + oldName, parent + newName, true);
}

int32_t CArchiveCatalog::GetFirstSubFolder(SArchiveFolderInfo* info, uint32_t mask, uint32_t* reportedMask)
{
    // Names are snapshotted and filtered here. Entries that are not directories are rejected later
    // by _FillInfoStructure.
    m_folderEnum.Reset();
    if (!IsDirectory())
        return QZ_E_FAIL;
    const QString folder = CurrentHostFolder();
    QStringList names;
    if (!ListHostDirectory(folder, &names))
        return QZ_E_FAIL;
    m_folderEnum.running = true;
    m_folderEnum.folder = folder;
    for (const QString& entry : names) {
        if (IsCatalogFolderName(entry))
            m_folderEnum.names.append(entry);
    }
    return GetNextSubFolder(info, mask, reportedMask);
}

int32_t CArchiveCatalog::GetNextSubFolder(SArchiveFolderInfo* info, uint32_t mask, uint32_t* reportedMask)
{
    if (!m_folderEnum.running || !info)
        return QZ_E_FAIL;
    // Entries that vanished or are files are skipped. After the last one the state is reset, so a
    // further GetNextSubFolder answers QZ_E_FAIL.
    while (m_folderEnum.next < m_folderEnum.names.size()) {
        const QString name = m_folderEnum.names.at(m_folderEnum.next++);
        if (_FillInfoStructure(name, info, mask, reportedMask) == QZ_S_OK)
            return QZ_S_OK;
    }
    m_folderEnum.Reset();
    return QZ_S_CATALOG_NO_MORE_ENTRIES;
}

int32_t CArchiveCatalog::_FillInfoStructure(const QString& folderName, SArchiveFolderInfo* info, uint32_t mask,
                                            uint32_t* reportedMask)
{
    // The path depends on m_folderEnum.folder, so this only works while an enumeration is running.
    const QString path = m_folderEnum.folder + folderName;
    HostEntry entry;
    if (!StatHostEntry(path, &entry) || !entry.isDirectory)
        return QZ_E_FAIL;
    uint32_t reported = 0;
    if (mask & QZ_FIELD_NAME) {
        info->SetName(folderName);
        reported |= QZ_FIELD_NAME;
    }
    if (mask & QZ_FIELD_CREATED) {
        info->created = entry.created;
        reported |= QZ_FIELD_CREATED;
    }
    if (mask & QZ_FIELD_MODIFIED) {
        info->modified = entry.modified;
        reported |= QZ_FIELD_MODIFIED;
    }
    // Attributes are also read when only QZ_FIELD_HAS_SUBFOLDER is asked for, because that flag is
    // or'ed into them below.
    if (mask & (QZ_FIELD_ATTRIBUTES | QZ_FIELD_HAS_SUBFOLDER)) {
        info->attributes = entry.attributes;
        reported |= QZ_FIELD_ATTRIBUTES;
    }
    if (mask & QZ_FIELD_HAS_SUBFOLDER) {
        QStringList names;
        ListHostDirectory(path + u'/', &names);
        // A folder counts as having subfolders when it holds a catalogue folder or a volume file.
        // The first such entry ends the scan, and when there is none, QZ_FIELD_HAS_SUBFOLDER is
        // left out of the reported mask.
        for (const QString& name : names) {
            HostEntry inner;
            if (!StatHostEntry(path + u'/' + name, &inner))
                continue;
            if ((inner.isDirectory && IsCatalogFolderName(name)) || (inner.isRegularFile && qzarchive::HasVolumeSuffix(name))) {
                info->attributes |= QZ_ATTR_HAS_SUBFOLDER;
                reported |= QZ_FIELD_HAS_SUBFOLDER;
                break;
            }
        }
    }
    if (reportedMask)
        *reportedMask = reported;
    return QZ_S_OK;
}
