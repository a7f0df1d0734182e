/*
 * Shared machinery of the archive adaptors: the tree walk that reports entries, checks on the
 * current entry, temporary-file extensions built from entry names, and the queue of extracted
 * files waiting to be taken. Subclasses supply entries through Entry. FindFirst lists the node
 * last entered and stores it as the cursor, which FindNext reads back from the same info.
 */
#include "qzcatalog/ArchiveAdaptor.h"

#include "qzcatalog/KelParser.h"
#include "qzshared/QzStatus.h"

#include <chrono>

namespace {

constexpr qsizetype kMaxExtensionLength = 16;

bool IsExtensionCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
        || c == u'-';
}

} // namespace

void DeleteTemporaryFile(const QString& file)
{
    // Our own file in our own folder: a few quick tries are enough.
    CKelParser::DeleteFileXXX(file, 3, std::chrono::milliseconds(100));
}

CArchiveAdaptor::~CArchiveAdaptor() = default;

// Only an entry that is not a folder can be extracted; the result is -1 otherwise, including for
// folders implied by paths.
int CArchiveAdaptor::CurrentFileEntry() const
{
    const int entry = m_tree.GetCurrentEntry();
    if (entry < 0 || (Entry(entry).attributes & kArchiveFolderAttribute))
        return -1;
    return entry;
}

int32_t CArchiveAdaptor::Fill(const std::optional<CArchiveTree::Element>& element, int cursor,
                              ArchiveEntryInfo* info) const
{
    if (!element)
        return QZ_E_FAIL;
    *info = ArchiveEntryInfo{};
    info->cursor = cursor;
    if (element->entryIndex < 0) {
        info->folder = true;
        info->name = m_tree.GetNodeName(element->node);
        return QZ_S_OK;
    }
    const ArchiveEntryFields entry = Entry(element->entryIndex);
    info->folder = (entry.attributes & kArchiveFolderAttribute) != 0;
    // A folder element shows its node's single name, while a file shows the entry's full path.
    info->name = element->folder ? m_tree.GetNodeName(element->node) : entry.path;
    info->attributes = entry.attributes;
    info->size = entry.size;
    info->packedSize = entry.packedSize;
    info->modified = entry.modified;
    return QZ_S_OK;
}

int32_t CArchiveAdaptor::FindFirst(ArchiveEntryInfo* info)
{
    if (!info)
        return QZ_E_INVALIDARG;
    int cursor = CArchiveTree::kRoot;
    const std::optional<CArchiveTree::Element> element = m_tree.FindFirst(&cursor);
    return Fill(element, cursor, info);
}

int32_t CArchiveAdaptor::FindNext(ArchiveEntryInfo* info)
{
    if (!info)
        return QZ_E_INVALIDARG;
    const int cursor = info->cursor;
    return Fill(m_tree.FindNext(cursor), cursor, info);
}

// Takes the extension of the last path part only: "dir.v2/file.tar.gz" gives ".gz" and
// "dir.v2/README" gives none.
QString ArchiveEntryExtension(const QString& entryName)
{
    const qsizetype slash = std::max(entryName.lastIndexOf(u'/'), entryName.lastIndexOf(u'\\'));
    const QString last = entryName.mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? QString() : TempFileExtension(last.mid(dot + 1));
}

// Only 1 to 16 letters, digits, underscores or hyphens pass, so a part such as "tar gz" gives no
// extension.
QString TempFileExtension(const QString& extension)
{
    if (extension.isEmpty() || extension.size() > kMaxExtensionLength)
        return QString();
    for (const QChar c : extension) {
        if (!IsExtensionCharacter(c))
            return QString();
    }
    return u'.' + extension;
}

CExtractionQueue::~CExtractionQueue()
{
    // Files that were extracted but never taken are deleted with the queue.
    for (const auto& queued : m_files)
        DeleteTemporaryFile(queued.second);
}

// Files are queued in entry order. Entries ahead of the requested one were skipped, so their files
// are removed; when the requested entry is not queued at all, every file goes.
void CExtractionQueue::DropAhead(int entryIndex)
{
    while (!m_files.empty() && m_files.front().first != entryIndex) {
        DeleteTemporaryFile(m_files.front().second);
        m_files.pop_front();
    }
}

QString CExtractionQueue::Take(int entryIndex)
{
    if (m_files.empty() || m_files.front().first != entryIndex)
        return QString();
    QString file = m_files.front().second;
    m_files.pop_front();
    return file;
}
