// CArchiveCatalog: copying, moving and deleting catalogue folders (directories) and volumes (".qzs" files).
//
// Every item is resolved to a host path strictly below its catalogue root, level by level as a plain name (no
// "..") and without passing through a symbolic link; the root itself is never an item. Nothing is changed until
// every item has resolved and no target lies inside a source. Copying and moving replace a file of the same name
// and merge into a folder of the same name; a replaced file is swapped in by one rename, so it is never missing.
// Symbolic links inside copied folders are copied as links, never followed; the temporary volume files of scans
// inside them are left out. Deleting removes for good. What fails is logged and shown to the user, and the call
// then answers 0x80004005, also after a partial failure.
#include "CatalogNames.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/PromptService.h"
#include "qzshared/QzStatus.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path HostPath(const QString& text)
{
    return fs::path(QFile::encodeName(text).toStdString());
}

QString DisplayPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// What went wrong in one call, reported together at its end.
class CFailures {
public:
    void Add(const QString& what) { m_lines.append(what); }
    void Add(const fs::path& path, const std::error_code& error)
    {
        Add(QStringLiteral("\"%1\": %2").arg(DisplayPath(path), QString::fromLocal8Bit(error.message())));
    }
    bool Empty() const { return m_lines.isEmpty(); }

    // 0, or 0x80004005 after logging every failure and showing them to the user.
    int32_t Report(const QString& heading) const
    {
        if (m_lines.isEmpty())
            return QZ_S_OK;
        for (const QString& line : m_lines)
            SendText2LogFile(heading + u' ' + line, static_cast<uint32_t>(QZ_E_FAIL));
        CPromptService::message(heading + u'\n' + m_lines.join(u'\n'), QStringLiteral("Velkor"), PromptIcon::Error);
        return QZ_E_FAIL;
    }

private:
    QStringList m_lines;
};

// The levels of a catalogue path: from the root when it begins with "\", else from the current folder.
// False when a level is not a plain name ("." and ".." included).
bool CatalogLevels(const CArchiveCatalog& catalog, const QString& path, QStringList* levels)
{
    QString absolute = path;
    if (!absolute.startsWith(u'\\')) {
        QString current;
        catalog.GetCurrentPath(current);
        absolute = u'\\' + current + absolute;
    }
    *levels = absolute.split(u'\\', Qt::SkipEmptyParts);
    return std::all_of(levels->begin(), levels->end(), qzarchive::IsPlainName);
}

// The host path of an existing entry that the levels name below the catalogue root, reached without symbolic
// links (the root itself may be one). allowRoot: no levels name the root.
bool ExistingBelowRoot(const CArchiveCatalog& catalog, const QStringList& levels, bool allowRoot, fs::path* host)
{
    QString root;
    if ((levels.isEmpty() && !allowRoot) || !catalog.HostFolderPath(QStringLiteral("\\"), &root))
        return false;
    std::error_code error;
    fs::path expected = fs::canonical(HostPath(root), error);
    if (error)
        return false;
    for (const QString& level : levels)
        expected /= HostPath(level);
    // Resolving every link changes the path exactly when one of the levels is a link.
    const fs::path actual = fs::canonical(expected, error);
    if (error || actual != expected)
        return false;
    *host = actual;
    return true;
}

// True when inner is outer or lies below it.
bool IsWithin(const fs::path& inner, const fs::path& outer)
{
    const auto [outerEnd, innerAt] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outerEnd == outer.end();
}

// Puts a copy of a file or symbolic link in place of target through a temporary name beside it.
bool ReplaceWithCopy(const fs::path& source, const fs::path& target, bool isLink, CFailures* failures)
{
    const fs::path temporary = target.parent_path() / ("." + target.filename().native() + ".velkor-copy");
    std::error_code error;
    fs::remove(temporary, error);
    if (isLink)
        fs::copy_symlink(source, temporary, error);
    else
        fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        failures->Add(target, error);
        return false;
    }
    return true;
}

// A source entry and where it goes.
using EntryPair = std::pair<fs::path, fs::path>;

// Copies one entry: a file or link replaces a file or link of the same name; a folder is made, or merges into a
// folder of the same name, and its entries go to pending. True when nothing failed.
bool CopyOneEntry(const fs::path& source, const fs::path& target, std::vector<EntryPair>* pending,
                  CFailures* failures)
{
    std::error_code error;
    const fs::file_status from = fs::symlink_status(source, error);
    if (error) {
        failures->Add(source, error);
        return false;
    }
    const fs::file_status to = fs::symlink_status(target, error);
    const bool targetExists = fs::exists(to);
    if (fs::is_directory(from)) {
        if (targetExists && !fs::is_directory(to)) {
            failures->Add(target, std::make_error_code(std::errc::not_a_directory));
            return false;
        }
        if (!targetExists && !fs::create_directory(target, source, error)) {
            failures->Add(target, error);
            return false;
        }
        const QString folder = DisplayPath(source) + u'/';
        for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
            // A scan's half-written volume is no catalogue item: it becomes one in its own folder, or goes.
            if (!qzarchive::IsScanFileName(folder, DisplayPath(it->path().filename())))
                pending->emplace_back(it->path(), target / it->path().filename());
        }
        if (error) {
            failures->Add(source, error);
            return false;
        }
        return true;
    }
    if (!fs::is_regular_file(from) && !fs::is_symlink(from)) {
        failures->Add(source, std::make_error_code(std::errc::not_supported));
        return false;
    }
    if (fs::is_directory(to)) {
        failures->Add(target, std::make_error_code(std::errc::is_a_directory));
        return false;
    }
    return ReplaceWithCopy(source, target, fs::is_symlink(from), failures);
}

// Copies source to target: a folder merges into a folder of the same name, a file or link replaces a file or
// link of the same name. The entries still to copy are kept in a list rather than on the call stack, so that
// folders nested at any depth are copied. True when everything was copied.
bool CopyEntry(const fs::path& source, const fs::path& target, CFailures* failures)
{
    std::vector<EntryPair> pending{{source, target}};
    bool copied = true;
    while (!pending.empty()) {
        const EntryPair next = std::move(pending.back());
        pending.pop_back();
        copied = CopyOneEntry(next.first, next.second, &pending, failures) && copied;
    }
    return copied;
}

bool RemoveEntry(const fs::path& path, CFailures* failures)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        failures->Add(path, error);
    return !error;
}

// What moving one entry came to.
enum class EMoved { Done, Failed, Merge };

// Moves one entry with the same replace and merge rules as a copy: a rename where it can; across file systems a
// copy followed by removing the source. A folder onto a folder is left to be merged.
EMoved MoveOneEntry(const fs::path& source, const fs::path& target, CFailures* failures)
{
    std::error_code error;
    const fs::file_status from = fs::symlink_status(source, error);
    const fs::file_status to = fs::symlink_status(target, error);
    const bool merge = fs::is_directory(from) && fs::is_directory(to);
    if (!merge && (!fs::exists(to) || fs::is_directory(from) == fs::is_directory(to))) {
        // A rename replaces a file or link of the target's name in one step.
        fs::rename(source, target, error);
        if (!error)
            return EMoved::Done;
        if (error != std::errc::cross_device_link) {
            failures->Add(source, error);
            return EMoved::Failed;
        }
        return CopyEntry(source, target, failures) && RemoveEntry(source, failures) ? EMoved::Done : EMoved::Failed;
    }
    if (!merge) {
        failures->Add(target, std::make_error_code(fs::is_directory(to) ? std::errc::is_a_directory
                                                                         : std::errc::not_a_directory));
        return EMoved::Failed;
    }
    return EMoved::Merge;
}

// Moves source to target with the same replace and merge rules as a copy. A source folder merged into a target
// folder goes once all its entries have moved. The entries still to move are kept in a list rather than on the
// call stack, so that folders nested at any depth are moved.
void MoveEntry(const fs::path& source, const fs::path& target, CFailures* failures)
{
    constexpr size_t kNone = SIZE_MAX;
    // The source folders being merged, each after the one it lies in, and whether all below them moved.
    struct SMerged {
        fs::path source;
        size_t parent;
        bool moved = true;
    };
    std::vector<SMerged> merged;
    const auto failed = [&merged](size_t at) {
        for (; at != kNone && merged[at].moved; at = merged[at].parent)
            merged[at].moved = false;
    };
    struct SPending {
        fs::path source;
        fs::path target;
        size_t parent;  // the merged folder it lies in
    };
    std::vector<SPending> pending{{source, target, kNone}};
    while (!pending.empty()) {
        const SPending next = std::move(pending.back());
        pending.pop_back();
        const EMoved moved = MoveOneEntry(next.source, next.target, failures);
        if (moved == EMoved::Failed)
            failed(next.parent);
        if (moved != EMoved::Merge)
            continue;
        const size_t index = merged.size();
        merged.push_back({next.source, next.parent});
        std::error_code error;
        for (fs::directory_iterator it(next.source, error), end; !error && it != end; it.increment(error))
            pending.push_back({it->path(), next.target / it->path().filename(), index});
        if (error) {
            failures->Add(next.source, error);
            failed(index);
        }
    }
    // Innermost first: a folder is empty once everything below it has gone.
    for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
        std::error_code error;
        if (it->moved && !fs::remove(it->source, error)) {
            failures->Add(it->source, error);
            failed(it->parent);
        }
    }
}

}  // namespace

int32_t CArchiveCatalog::_ConvertArchiveList2Text(const CArchivePathList& paths, QStringList* hostPaths) const
{
    hostPaths->clear();
    CFailures unresolved;
    for (const CArchivePath* item : paths) {
        QStringList levels;
        fs::path host;
        bool resolved = item && CatalogLevels(*this, item->path, &levels) && !levels.isEmpty();
        if (resolved && item->type == QZ_ARCHIVE_PATH_VOLUME) {
            // The volume's file as it is spelt on disk.
            const QString name = levels.takeLast();
            QString file;
            resolved = VolumeFilePath(u'\\' + levels.join(u'\\'), name, &file);
            levels.append(QFileInfo(file).fileName());
        }
        resolved = resolved && (item->type == QZ_ARCHIVE_PATH_VOLUME || item->type == QZ_ARCHIVE_PATH_FOLDER)
            && ExistingBelowRoot(*this, levels, false, &host)
            && (item->type == QZ_ARCHIVE_PATH_VOLUME ? fs::is_regular_file(host) : fs::is_directory(host));
        if (resolved)
            hostPaths->append(DisplayPath(host));
        else
            unresolved.Add(QStringLiteral("\"%1\": no such catalogue item").arg(item ? item->path : QString()));
    }
    return unresolved.Report(QStringLiteral("These catalogue items cannot be used:"));
}

int32_t CArchiveCatalog::CopyItems(CArchiveCatalog* target, const QString& targetFolder,
                                   const CArchivePathList* paths, int move)
{
    if (!IsDirectory() || !target || !target->IsDirectory())
        return QZ_E_NOTIMPL;
    if (!paths)
        return QZ_E_FAIL;
    const QString heading = move ? QStringLiteral("Moving catalogue items failed:")
                                 : QStringLiteral("Copying catalogue items failed:");
    CFailures failures;
    QStringList levels;
    fs::path destination;
    if (!CatalogLevels(*target, targetFolder, &levels) || !ExistingBelowRoot(*target, levels, true, &destination)
        || !fs::is_directory(destination)) {
        failures.Add(QStringLiteral("\"%1\": no such catalogue folder").arg(targetFolder));
        return failures.Report(heading);
    }
    QStringList sources;
    if (_ConvertArchiveList2Text(*paths, &sources) != QZ_S_OK)
        return QZ_E_FAIL;
    for (const QString& source : sources) {
        const fs::path from = HostPath(source);
        if (IsWithin(destination, from) || destination / from.filename() == from)
            failures.Add(QStringLiteral("\"%1\": the target lies inside the item or is the item itself").arg(source));
    }
    if (!failures.Empty())
        return failures.Report(heading);
    for (const QString& source : sources) {
        const fs::path from = HostPath(source);
        const fs::path to = destination / from.filename();
        if (move)
            MoveEntry(from, to, &failures);
        else
            CopyEntry(from, to, &failures);
    }
    return failures.Report(heading);
}

int32_t CArchiveCatalog::DeleteItems(const CArchivePathList* paths)
{
    if (!paths || !IsDirectory())
        return QZ_E_FAIL;
    QStringList hosts;
    if (_ConvertArchiveList2Text(*paths, &hosts) != QZ_S_OK)
        return QZ_E_FAIL;
    CFailures failures;
    for (const QString& host : hosts)
        RemoveEntry(HostPath(host), &failures);
    return failures.Report(QStringLiteral("Deleting catalogue items failed:"));
}

int32_t CArchiveCatalog::DeleteFolder(const QString& name)
{
    if (name.isEmpty() || !IsDirectory())
        return QZ_E_FAIL;
    // Only the directory part counts: the folder's own name is followed by a separator ("\Archive\Disks\").
    const qsizetype cut = std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u'/'));
    QString folder = name.left(cut + 1);
    folder.replace(u'/', u'\\');
    CArchivePathList paths;
    // A name without a level of its own would mean the current folder or the root itself.
    if (!folder.isEmpty() && folder != QLatin1String("\\"))
        paths.AddPath(QZ_ARCHIVE_PATH_FOLDER, folder);
    int32_t result = QZ_E_FAIL;
    if (paths.isEmpty()) {
        CFailures refused;
        refused.Add(QStringLiteral("\"%1\": the name holds no folder").arg(name));
        result = refused.Report(QStringLiteral("Deleting catalogue items failed:"));
    } else {
        result = DeleteItems(&paths);
    }
    paths.RemoveAllWithObjects();
    return result;
}
