#include "ScanWalk.h"

#include "qzcatalog/ArchiveAdaptor.h"
#include "qzcatalog/KelParser.h"
#include "qzcatalog/RecordText.h"
#include "qzcatalog/InputLimits.h"

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveTypes.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzarchive/VarData.h"
#include "qzshared/Dib.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/Icon.h"
#include "qzshared/QzStatus.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kAttrHidden = 0x02;
constexpr qsizetype kMaxReportText = 511;
constexpr qsizetype kMaxAlias = 259;
constexpr qsizetype kMaxPassword = QZ_PASSWORD_UNITS - 1;
constexpr qsizetype kMaxExtensionsKept = 4096;
// The sentence after the reason a scan stopped for, when it stored nothing.
const QString kStoppedEmpty = QStringLiteral(" The scan stopped without storing anything.");

// The categories of the ordinary treatment, in the order in which they run.
enum ECategory : int {
    kAlias = 0,
    kText = 1,
    kImage = 2,
    kMetaData = 3,
    kDocumentProperties = 4,
    kExif = 5,
    kCategoryCount = 6,
};
constexpr std::array<QZE_CategoryList, 4> kCategoryLists = {QZ_LIST_ALIAS, QZ_LIST_TEXT, QZ_LIST_IMAGE,
                                                             QZ_LIST_METADATA};

QString Extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The last level of an archive entry's path, after one trailing separator was dropped.
QString LeafName(QString path)
{
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

bool IsHiddenName(const QString& name)
{
    return name.startsWith(QLatin1Char('.'));
}

bool IsRecycleBin(const QString& name)
{
    for (const char* bin : {"recycler", "$recycle.bin", ".trash"})
        if (name.compare(QLatin1String(bin), Qt::CaseInsensitive) == 0)
            return true;
    return name.startsWith(QLatin1String(".trash-"), Qt::CaseInsensitive);
}

const QZ_EXTENSION* FindExtensionRecord(const QZ_SHARED_PARSER& state, const QString& extension)
{
    for (const QzExtensionPtr& record : state.extensions)
        if (record->extension.compare(extension, Qt::CaseInsensitive) == 0)
            return record.get();
    return nullptr;
}

FILETIME RecordTime(const QZ_ARCHIVE_INFO& record)
{
    return (uint64_t(record.modifiedHigh) << 32) | record.modifiedLow;
}

CArchiveFolderItem NewItem(const QString& name)
{
    CArchiveFolderItem item;
    item.SetName(name);
    item.reserved1 = 0xFFFFFFFFu;
    item.reserved2 = 0xFFFFFFFFu;
    return item;
}

// The item of a file: from the listing of a folder on disk, or from an archive's find record.
CArchiveFolderItem FileItem(const QString& name, const SHostEntry* findData, const QZ_ARCHIVE_INFO* record)
{
    CArchiveFolderItem item = NewItem(name);
    if (findData) {
        item.attributes = findData->attributes & QZ_ATTR_WINDOWS_MASK;
        item.created = findData->created;
        item.modified = findData->modified;
        item.size = findData->size;
    } else if (record) {
        item.attributes = record->attributes & QZ_ATTR_WINDOWS_MASK;
        item.created = item.modified = RecordTime(*record);
        item.size = record->size;
    }
    return item;
}

// A thumbnail that a session made, deleted by its kind unless taken.
struct SThumbnail {
    QZ_THUMBNAIL record{};
    ~SThumbnail()
    {
        if (record.kind == QZ_IMAGE_ICON)
            delete record.icon;
        else if (record.kind == QZ_IMAGE_PICTURE)
            delete record.dib;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

struct CScanWalk::SFile {
    QString name;                          // name and extension as stored
    const SHostEntry* findData = nullptr;  // a file on disk
    const QByteArray* folder = nullptr;    // its folder's raw path, ending in "/"
    int32_t session = -1;                  // the session of the archive that holds an entry
    const QZ_ARCHIVE_INFO* record = nullptr;

    bool OnDisk() const { return findData != nullptr; }
    // The raw path by which a file on disk is opened.
    QByteArray HostPath() const { return *folder + findData->rawName; }
};

// What the treatment of one file has done so far. Every temporary file is deleted at the end of the treatment.
struct CScanWalk::SFileMarks {
    QString extracted;  // the temporary file of an extracted archive entry
    bool extractionFailed = false;
    QString mediaCopy;  // the temporary copy of a file of a CD or floppy
    QString link;       // a temporary link to a file whose listed name does not decode
    bool itemWritten = false;
    bool itemFailed = false;  // the item could not be written: its values would land on another item
    bool writeWarned = false;
    bool worked = false;  // a text or image parser opened the file
    bool tried = false;   // a text or image entry was tried

    ~SFileMarks()
    {
        for (QString* path : {&extracted, &mediaCopy, &link})
            Drop(*path);
    }
    static void Drop(QString& path)
    {
        if (!path.isEmpty())
            CKelParser::DeleteFileXXX(path);
        path.clear();
    }
};

// One level of the folder stack and of its joined path, popped however the level ends.
class CScanWalk::CStackLevel {
public:
    CStackLevel(QZ_SHARED_PARSER& state, const QString& entry) : m_state(state)
    {
        m_state.folderStack.append(entry);
        m_state.folderPath += entry;
    }
    ~CStackLevel()
    {
        m_state.folderPath.chop(m_state.folderStack.takeLast().size());
    }
    CStackLevel(const CStackLevel&) = delete;
    CStackLevel& operator=(const CStackLevel&) = delete;

private:
    QZ_SHARED_PARSER& m_state;
};

CScanWalk::CScanWalk(QZ_SHARED_PARSER& state, const QZ_PROFILE& rule, CFileParser& host,
                     const SScanServices& services, const QString& tempFolder)
    : m_state(state),
      m_rule(rule),
      m_host(host),
      m_services(services),
      m_tempFolder(tempFolder),
      m_volume(state.job->volume),
      m_sink(state.jobSink)
{
}

// ---------------------------------------------------------------------------------------------------------------
// Folders

// One folder of the medium that the walk is in: its listing, how far the walk has come through it, and its level
// of the current path (none for the root).
struct CScanWalk::SFolderLevel {
    QByteArray folder;  // a raw path ending in "/"
    int level = 1;      // the source root is level 1
    std::vector<SHostEntry> entries;
    size_t next = 0;    // the entry the walk takes next
    int error = 0;      // the listing's
    bool listed = false;  // false: the scan was cancelled before the folder was listed
    std::optional<CStackLevel> pathLevel;
};

void CScanWalk::Walk(const QByteArray& root)
{
    // The counting pass needs sizes only to skip empty files.
    const EHostListing detail = Counting() && !SkipsEmptyFiles() ? EHostListing::Kinds : EHostListing::Full;
    if (!m_medium)
        m_medium.emplace(root);
    m_folders = std::make_unique<CFolderPrefetch>(
        root, detail, [this](const SHostEntry& folder, int level) { return EntersHostFolder(folder, level); },
        std::exchange(m_counted, {}));
    m_countedEntries = 0;
    ParseTree(root);
    m_folders.reset();
    // Listings taken before the medium went away walk to their end without touching it: look once more. The
    // work pass ends when everything it wrote has reached the catalogue file.
    if (!Cancelled() && !MediumLost() && !Counting())
        CatalogueFailed();
}

void CScanWalk::ParseTree(const QByteArray& root)
{
    // The folders the walk is in, from the root down, kept here rather than on the call stack: a medium of any
    // depth is walked. Each level stays where it was made (the files parsed point into it).
    std::vector<std::unique_ptr<SFolderLevel>> levels;
    levels.push_back(std::make_unique<SFolderLevel>());
    ListFolder(*levels.back(), root, 1);
    while (!levels.empty()) {
        SFolderLevel& current = *levels.back();
        if (!current.listed || current.next == current.entries.size() || Cancelled()) {
            LeaveFolder(levels);
            continue;
        }
        const SHostEntry& entry = current.entries[current.next++];
        if (entry.isFolder) {
            if (EntersHostFolder(entry, current.level) && EnterFolder(entry)) {
                auto child = std::make_unique<SFolderLevel>();
                child->pathLevel.emplace(m_state, entry.name + u'/');
                ListFolder(*child, current.folder + entry.rawName + '/', current.level + 1);
                levels.push_back(std::move(child));
            }
        } else if (!IsSkippedFile(entry.size, IsHiddenName(entry.name), entry.statusError == 0)) {
            SFile file;
            file.name = entry.name;
            file.findData = &entry;
            file.folder = &current.folder;
            ParseFile(file, current.level);
        }
    }
}

void CScanWalk::ListFolder(SFolderLevel& into, const QByteArray& folder, int level)
{
    into.folder = folder;
    into.level = level;
    if (Cancelled())
        return;
    FolderMessage();
    if (!Counting())
        ++m_state.scannedFolders;
    into.error = m_folders->Take(folder, into.entries);
    into.listed = true;
    // The folder stays empty; the scan stops when the medium itself is gone.
    if (into.error != 0)
        Failed(true, QStringLiteral("Cannot list the folder '%1': %2")
                         .arg(m_state.GetCurrentPath(), qt_error_string(into.error)));
}

void CScanWalk::LeaveFolder(std::vector<std::unique_ptr<SFolderLevel>>& levels)
{
    SFolderLevel& current = *levels.back();
    if (current.listed) {
        // A tree of any size keeps a bounded part (about 200 bytes an entry).
        constexpr size_t kMaxCountedEntries = 125000;
        if (Counting() && SkipsEmptyFiles() && current.error == 0
            && m_countedEntries + current.entries.size() <= kMaxCountedEntries) {
            m_countedEntries += current.entries.size();
            m_counted.insert(current.folder, std::move(current.entries));
        }
        FolderMessage();
    }
    const bool entered = current.pathLevel.has_value();
    levels.pop_back();  // its level of the current path goes with it
    if (entered && !Counting())
        m_volume->OpenFolder(QStringLiteral(".."));
}

bool CScanWalk::EnterFolder(const SHostEntry& entry)
{
    if (Counting())
        return true;
    CArchiveFolderItem item = NewItem(entry.name);
    item.attributes = (entry.attributes & QZ_ATTR_WINDOWS_MASK) | QZ_ATTR_FOLDER;
    item.created = entry.created;
    item.modified = entry.modified;
    item.size = 0;
    return CreateAndOpenFolder(item);
}

void CScanWalk::ParseArchiveDirectory(int32_t session, const QString& name, int level, const SHostEntry* findData,
                                      const QZ_ARCHIVE_INFO* record, bool archiveFile)
{
    if (Cancelled())
        return;
    FolderMessage();
    if (!Counting()) {
        ++m_state.scannedFolders;
        CArchiveFolderItem item = ArchiveFolderItem(name, findData, record, archiveFile);
        if (!CreateAndOpenFolder(item))
            return;
    }
    QZ_ARCHIVE_INFO entry{};
    entry.nameRoom = QZ_ARCHIVE_ENTRY_NAME_UNITS;
    for (int32_t status = m_host.FindFirst(session, &entry); status == QZ_S_OK;
         status = m_host.FindNext(session, &entry)) {
        // A cancel stops at once: no climbing back, the volume stays in this folder.
        if (Cancelled())
            return;
        const QString entryName = QString::fromUtf16(entry.name);
        const QString leaf = LeafName(entryName);
        const bool hidden = (entry.attributes & kAttrHidden) != 0;
        if (entry.isFolder) {
            if (!IsSkippedFolder(leaf, hidden, level)) {
                const QZ_ARCHIVE_INFO folderRecord = entry;
                CStackLevel stackLevel(m_state, leaf + u'/');
                m_host.ChangeDirectory(session, ToU16(entryName).c_str());
                ParseArchiveDirectory(session, entryName, level + 1, nullptr, &folderRecord, false);
                m_host.ChangeDirectory(session, ToU16(name).c_str());
            }
        } else if (!IsSkippedFile(entry.size, hidden)) {
            SFile file;
            file.name = leaf;
            file.session = session;
            file.record = &entry;
            ParseFile(file, level);
        }
    }
    if (Cancelled())
        return;
    if (!Counting())
        m_volume->OpenFolder(QStringLiteral(".."));
    FolderMessage();
}

CArchiveFolderItem CScanWalk::ArchiveFolderItem(const QString& name, const SHostEntry* findData,
                                                const QZ_ARCHIVE_INFO* record, bool archiveFile) const
{
    CArchiveFolderItem item = NewItem(QString());
    if (findData) {
        item.SetName(name.isEmpty() ? findData->name : name);
        item.attributes = findData->attributes & QZ_ATTR_WINDOWS_MASK;
        item.created = findData->created;
        item.modified = findData->modified;
    } else if (record) {
        item.SetName(LeafName(name.isEmpty() ? QString::fromUtf16(record->name) : name));
        item.attributes = record->attributes & QZ_ATTR_WINDOWS_MASK;
        item.created = item.modified = RecordTime(*record);
    }
    item.attributes |= QZ_ATTR_FOLDER | (archiveFile ? uint32_t(QZ_ATTR_ARCHIVE_FOLDER) : 0u);
    item.size = 0;
    return item;
}

bool CScanWalk::CreateAndOpenFolder(CArchiveFolderItem& item)
{
    const QString name = item.Name();
    if (m_volume->CreateFolder(&item) >= 0 && m_volume->OpenFolder(name) >= 0)
        return true;
    if (CatalogueFailed())
        return false;
    // The folder is skipped and the volume stays where it is, so later items are filed correctly.
    Report(QZ_MSG_WARNING, QStringLiteral("Cannot write to the catalogue: '%1'").arg(m_state.GetCurrentPath(name)));
    return false;
}

bool CScanWalk::IsSkippedFolder(const QString& name, bool hidden, int level) const
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return true;
    if (m_rule.use_folder_depth && level >= m_rule.folder_depth)
        return true;
    if (!m_rule.recycle_bin_folders && IsRecycleBin(name))
        return true;
    return hidden && !m_rule.hidden_folders;
}

bool CScanWalk::EntersHostFolder(const SHostEntry& folder, int level) const
{
    return !IsSkippedFolder(folder.name, IsHiddenName(folder.name), level);
}

bool CScanWalk::IsSkippedFile(uint64_t size, bool hidden, bool sizeKnown) const
{
    return (SkipsEmptyFiles() && sizeKnown && size == 0) || (hidden && !m_rule.hidden_files);
}

// ---------------------------------------------------------------------------------------------------------------
// Files

CScanWalk::SExtensionFacts CScanWalk::Facts(const QString& extension)
{
    // No extension: no record and no filter (an empty element of a filter names no file), so nothing is parsed.
    if (extension.isEmpty())
        return SExtensionFacts{};
    if (const auto known = m_extensions.constFind(extension); known != m_extensions.cend())
        return *known;
    // A tree of ever new extensions does not make the memory grow without bound.
    if (m_extensions.size() >= kMaxExtensionsKept)
        m_extensions.clear();
    SExtensionFacts facts;
    facts.record = FindExtensionRecord(m_state, extension);
    facts.archive = CKelParser::IsIn(extension, m_rule.archive_filter);
    facts.text = CKelParser::IsIn(extension, m_rule.text_filter);
    facts.image = CKelParser::IsIn(extension, m_rule.image_filter);
    facts.documentProperties = CKelParser::IsIn(extension, QStringLiteral("doc|xls"));
    facts.exif = CKelParser::IsIn(extension, QStringLiteral("jpg"));
    return *m_extensions.insert(extension, facts);
}

void CScanWalk::ParseFile(const SFile& file, int level)
{
    if (Cancelled())
        return;
    if (Counting())
        ++m_state.totalFiles;
    else
        ++m_state.processedFiles;
    // The counting pass shows no file: its path is not built for every file.
    if (m_sink)
        m_sink->ScanFile(Counting() ? QString() : m_state.GetCurrentPath(file.name), m_state.Counters());
    if (m_state.runState.load() == 0)
        m_state.pauseEvent.Wait();
    if (file.OnDisk() && file.findData->statusError != 0) {
        Failed(true, QStringLiteral("Cannot read '%1': %2")
                         .arg(m_state.GetCurrentPath(file.name), qt_error_string(file.findData->statusError)));
        return;
    }

    // A name without an extension ("README", "name.") is treated like an extension that has no record.
    const QString extension = Extension(file.name);
    SFileMarks marks;
    const bool archiveTreatment = (file.OnDisk() || m_rule.nested_archives)
                                  && !(m_rule.use_folder_depth && level >= m_rule.folder_depth)
                                  && Facts(extension).archive
                                  && m_archiveNesting < QZ_MAX_ARCHIVE_NESTING;
    if (archiveTreatment && TreatAsArchive(file, extension, level, marks))
        return;
    TreatOrdinary(file, extension, marks);
}

bool CScanWalk::TreatAsArchive(const SFile& file, const QString& extension, int level, SFileMarks& marks)
{
    if (!file.OnDisk()) {
        if (!Extract(file, extension, marks))
            return false;
    } else if (MediaJob() && !CopyFromMedia(file, extension, marks)) {
        return true;
    }
    bool opened = false;
    const QZ_EXTENSION* record = Facts(extension).record;
    if (record && !record->notUsed) {
        const QString path = ParserPath(file, extension, marks);
        for (uint32_t entry : record->List(QZ_LIST_ARCHIVE)) {
            if (!QzEntryInUse(entry))
                continue;
            const int32_t session = OpenSession(path, QzEntryParser(entry), file.name);
            if (session < 0)
                continue;
            opened = true;
            if (!Counting())
                ++m_state.scannedArchives;
            {
                CStackLevel stackLevel(m_state, file.name + QStringLiteral("#/"));
                ++m_archiveNesting;
                ParseArchiveDirectory(session, QString(), level + 1, file.findData, file.record, true);
                --m_archiveNesting;
            }
            m_host.CloseSession(session);
            SFileMarks::Drop(marks.extracted);
            break;
        }
    }
    SFileMarks::Drop(marks.mediaCopy);
    return opened;
}

void CScanWalk::TreatOrdinary(const SFile& file, const QString& extension, SFileMarks& marks)
{
    const SExtensionFacts facts = Facts(extension);
    const QZ_EXTENSION* record = facts.record;
    const bool usable = record && !record->notUsed;
    // An extension switched off runs no parser of any category.
    const bool switchedOff = record && record->notUsed;
    std::array<bool, kCategoryCount> holds{};
    holds[kAlias] = usable && m_rule.generate_aliases && !record->List(QZ_LIST_ALIAS).isEmpty();
    holds[kText] = usable && facts.text;
    holds[kImage] = usable && facts.image;
    holds[kMetaData] = usable && m_rule.parser_generated_data && !record->List(QZ_LIST_METADATA).isEmpty();
    holds[kDocumentProperties] =
        !switchedOff && m_rule.document_properties && facts.documentProperties;
    holds[kExif] = !switchedOff && m_rule.exif && facts.exif;
    const bool any = std::find(holds.begin(), holds.end(), true) != holds.end();
    if (!m_rule.remember_file_names && !any)
        return;
    if (Counting() || Cancelled())
        return;

    CArchiveFolderItem item = FileItem(file.name, file.findData, file.record);
    if (file.OnDisk() && MediaJob() && any && !CopyFromMedia(file, extension, marks))
        return;
    static const QList<uint32_t> kOnce = {QzListEntry(0, true)};
    bool skipRest = false;
    for (int category = 0; category < kCategoryCount && !skipRest; ++category) {
        if (!holds[category])
            continue;
        const QList<uint32_t>& entries = category < kDocumentProperties ? record->List(kCategoryLists[category]) : kOnce;
        for (uint32_t entry : entries) {
            if (!QzEntryInUse(entry))
                continue;
            if (!RunCategoryEntry(category, QzEntryParser(entry), file, extension, item, marks)) {
                skipRest = true;
                break;
            }
            // Once a text or image parser has worked, every category takes its first entry only.
            if (marks.worked)
                break;
        }
    }
    SFileMarks::Drop(marks.mediaCopy);
    if (marks.extractionFailed) {
        // An entry that could not be read out of its archive (a password question answered with Cancel, a
        // damaged entry) was reported already; it counts as failed.
        ++m_state.failedFiles;
    } else if (marks.tried && !marks.worked && Cancelled()) {
        // The parser (an outside program, say) was stopped by the cancel.
        Report(QZ_MSG_WARNING, QStringLiteral("Parsing cancelled: '%1'").arg(m_state.GetCurrentPath(file.name)));
        return;
    } else if (marks.tried && !marks.worked) {
        // No parser opens the files of a medium that went away.
        if (!Failed(file.OnDisk(), QStringLiteral("Failed to parser: '%1'").arg(m_state.GetCurrentPath(file.name))))
            return;
    } else {
        ++m_state.parsedFiles;
    }
    if (m_rule.remember_file_names)
        WriteItem(item, file, marks);
}

bool CScanWalk::RunCategoryEntry(int category, uint32_t parserIndex, const SFile& file, const QString& extension,
                                 CArchiveFolderItem& item, SFileMarks& marks)
{
    if (!file.OnDisk() && marks.extracted.isEmpty() && (marks.extractionFailed || !Extract(file, extension, marks)))
        return false;
    const QString path = ParserPath(file, extension, marks);
    if (category == kDocumentProperties || category == kExif) {
        WriteItem(item, file, marks);
        StoreMetaData(category == kExif ? m_services.doExif : m_services.doProperties, path, file, marks);
        return true;
    }
    const bool textOrImage = category == kText || category == kImage;
    if (textOrImage)
        marks.tried = true;
    const int32_t session = OpenSession(path, parserIndex, file.name);
    if (session < 0)
        return true;
    if (textOrImage)
        marks.worked = true;
    if (category == kAlias && !marks.itemWritten) {
        char16_t* alias = nullptr;
        if (m_host.GetFileInfo(session, &alias) == QZ_S_OK && alias)
            item.SetAlias(QString::fromUtf16(alias).left(kMaxAlias));
        std::free(alias);
    }
    WriteItem(item, file, marks);
    if (category == kText)
        StoreTexts(session, file, marks);
    else if (category == kImage)
        StoreImages(session, file, marks);
    m_host.CloseSession(session);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Values

void CScanWalk::StoreTexts(int32_t session, const SFile& file, SFileMarks& marks)
{
    int32_t count = 0;
    if (m_host.GetTextCount(session, &count) != QZ_S_OK)
        return;
    const int64_t cap = int64_t(std::min<uint64_t>(qzInputLimits().textUnits, INT32_MAX - 1));
    for (int32_t index = 0; index < count && !Cancelled(); ++index) {
        int32_t length = 0;
        if (m_host.GetTextInfo(session, index, &length) != QZ_S_OK || length <= 0)
            continue;
        if (m_rule.use_max_chars && length >= m_rule.max_chars)
            length = m_rule.max_chars;
        length = int32_t(std::min<int64_t>(length, cap));
        if (length <= 0)
            continue;
        std::unique_ptr<char16_t[]> text(new char16_t[size_t(length) + 1]);
        int32_t delivered = 0;
        if (m_host.GetTextFirst(session, index, text.get(), length, &delivered) != QZ_S_OK)
            continue;
        const int32_t used = std::clamp(delivered, 0, length);
        if (used == 0)
            continue;
        // A stored text ends at its first NUL: a NUL inside the text becomes a space.
        std::replace(text.get(), text.get() + used, u'\0', u' ');
        text[size_t(used)] = u'\0';
        CVarData value;
        value.AttachData(text.release());
        WriteValue(value, file, marks);
    }
}

void CScanWalk::StoreImages(int32_t session, const SFile& file, SFileMarks& marks)
{
    int32_t count = 0;
    if (m_host.GetImageCount(session, &count) != QZ_S_OK || count <= 0)
        return;
    int64_t first = 0;
    int64_t step = 1;
    int64_t take = 1;
    if (count > 1) {
        first = std::min<int64_t>(std::max(m_rule.first_image, 1) - 1, count - 1);
        step = std::max(m_rule.next_image, 1);
        take = m_rule.use_max_images ? std::clamp<int64_t>(m_rule.max_images, 0, count) : count;
    }
    for (int64_t taken = 0, index = first; taken < take && index < count && !Cancelled(); ++taken, index += step) {
        QZ_IMAGE_INFO info{};
        if (m_host.GetImageInfo(session, int32_t(index), &info) != QZ_S_OK)
            continue;
        if (info.kind == QZ_IMAGE_PICTURE) {
            GetParserBitmap(QZ_VAR_THUMBNAIL, session, int32_t(index), file, marks);
            continue;
        }
        if (info.kind != QZ_IMAGE_ICON)
            continue;
        SThumbnail thumbnail;
        if (m_host.GetImageThumbnail(session, int32_t(index), &thumbnail.record) != QZ_S_OK
            || thumbnail.record.kind != QZ_IMAGE_ICON || !thumbnail.record.icon)
            continue;
        CVarData value;
        value.AttachData(std::exchange(thumbnail.record.icon, nullptr));
        WriteValue(value, file, marks);
    }
}

bool CScanWalk::GetParserBitmap(uint8_t type, int32_t session, int32_t image, const SFile& file, SFileMarks& marks)
{
    SThumbnail thumbnail;
    if (m_host.GetImageThumbnail(session, image, &thumbnail.record) != QZ_S_OK
        || thumbnail.record.kind != QZ_IMAGE_PICTURE || !thumbnail.record.dib)
        return false;
    CVarData value;
    value.AttachData(type, std::exchange(thumbnail.record.dib, nullptr));
    return WriteValue(value, file, marks);
}

void CScanWalk::StoreMetaData(const QzMetaDataPacker& packer, const QString& path, const SFile& file,
                              SFileMarks& marks)
{
    QByteArray blob;
    if (!packer || path.isEmpty() || !packer(path, blob) || blob.isEmpty())
        return;
    auto* block = new uint8_t[size_t(blob.size())];
    std::memcpy(block, blob.constData(), size_t(blob.size()));
    CVarData value;
    value.AttachData(QZ_VAR_BLOCK, block, uint32_t(blob.size()));
    WriteValue(value, file, marks);
}

void CScanWalk::WriteItem(CArchiveFolderItem& item, const SFile& file, SFileMarks& marks)
{
    if (marks.itemWritten)
        return;
    marks.itemWritten = true;
    const int32_t written = m_volume->CreateFolderItem(&item);
    if (written < 0) {
        marks.itemFailed = true;
        // A volume that keeps folders only (a database catalogue's) takes no file: nothing is amiss.
        if (written != QZ_E_NOTIMPL)
            WarnWrite(file, marks);
    }
}

bool CScanWalk::WriteValue(CVarData& value, const SFile& file, SFileMarks& marks)
{
    // Values follow the item written last: without this file's item they would land on another one.
    if (marks.itemFailed)
        return false;
    if (m_volume->AddFolderItemData(&value) >= 0)
        return true;
    WarnWrite(file, marks);
    return false;
}

void CScanWalk::WarnWrite(const SFile& file, SFileMarks& marks)
{
    if (CatalogueFailed() || std::exchange(marks.writeWarned, true))
        return;
    Report(QZ_MSG_WARNING, QStringLiteral("Cannot write to the catalogue: '%1'").arg(m_state.GetCurrentPath(file.name)));
}

// ---------------------------------------------------------------------------------------------------------------
// Temporary files, sessions and passwords

QString CScanWalk::ParserPath(const SFile& file, const QString& extension, SFileMarks& marks)
{
    if (!marks.extracted.isEmpty())
        return marks.extracted;
    if (!marks.mediaCopy.isEmpty())
        return marks.mediaCopy;
    if (!file.OnDisk())
        return QString();
    const QByteArray raw = file.HostPath();
    const QString decoded = QFile::decodeName(raw);
    if (QFile::encodeName(decoded) == raw)
        return decoded;
    // The parsers open files by text names: a name that does not decode is reached through a link.
    if (marks.link.isEmpty()) {
        marks.link = CKelParser::GetTempName(m_tempFolder, TempFileExtension(extension));
        const QByteArray link = QFile::encodeName(marks.link);
        if (marks.link.isEmpty() || ::unlink(link.constData()) != 0 || ::symlink(raw.constData(), link.constData()) != 0)
            SFileMarks::Drop(marks.link);
    }
    return marks.link;
}

bool CScanWalk::Extract(const SFile& file, const QString& extension, SFileMarks& marks)
{
    const QString target = CKelParser::GetTempName(m_tempFolder, TempFileExtension(extension));
    int32_t status = QZ_E_FAIL;
    bool passwordFailed = false;
    if (!target.isEmpty()) {
        marks.extracted = target;
        const std::u16string entry(file.record->name);
        const std::u16string targetName = ToU16(target);
        status = WithPasswords(file.name, [&] {
            m_host.ExtractedFileName().clear();
            return m_host.Extract(file.session, entry.c_str(), targetName.c_str());
        }, passwordFailed);
        // The parser may have written a file of its own.
        const QString written = m_host.ExtractedFileName();
        if (!written.isEmpty() && written != target) {
            SFileMarks::Drop(marks.extracted);
            marks.extracted = written;
        }
    }
    const QString path = m_state.GetCurrentPath(file.name);
    if (passwordFailed || status == QZ_E_FILE_ENCRYPTED)
        Report(QZ_MSG_WARNING, QStringLiteral("Encrypted file: '%1'").arg(path));
    if (status == QZ_S_OK && QFileInfo::exists(marks.extracted))
        return true;
    Report(QZ_MSG_WARNING, QStringLiteral("Cannot extract: '%1'").arg(path));
    marks.extractionFailed = true;
    SFileMarks::Drop(marks.extracted);
    return false;
}

bool CScanWalk::MediaJob() const
{
    return m_state.job->mediaType == 1 || m_state.job->mediaType == 2;
}

bool CScanWalk::CopyFromMedia(const SFile& file, const QString& extension, SFileMarks& marks)
{
    SFileMarks::Drop(marks.mediaCopy);
    marks.mediaCopy = CKelParser::GetTempName(m_tempFolder, TempFileExtension(extension));
    const QzMediaCopy& copy = m_services.copyFromMedia;
    if (!marks.mediaCopy.isEmpty()
        && (copy ? copy(file.HostPath(), marks.mediaCopy) : CopyHostFile(file.HostPath(), marks.mediaCopy)))
        return true;
    SFileMarks::Drop(marks.mediaCopy);
    if (!Counting()) {
        Report(QZ_MSG_ERROR, QStringLiteral("Cannot read from media"));
        if (m_sink)
            m_sink->CancelScan();
    }
    return false;
}

int32_t CScanWalk::OpenSession(const QString& path, uint32_t parserIndex, const QString& reportName)
{
    if (path.isEmpty())
        return -1;
    int32_t session = -1;
    bool passwordFailed = false;
    const int32_t status = WithPasswords(reportName, [&] {
        return m_host.OpenSession(path, &session, int32_t(parserIndex));
    }, passwordFailed);
    if (status == QZ_S_OK)
        return session;
    if (passwordFailed || status == QZ_E_FILE_ENCRYPTED)
        Report(QZ_MSG_WARNING, QStringLiteral("Encrypted file: '%1'").arg(m_state.GetCurrentPath(reportName)));
    return -1;
}

int32_t CScanWalk::WithPasswords(const QString& reportName, const std::function<int32_t()>& attempt, bool& failed)
{
    failed = false;
    SetPassword(QString());
    int32_t status = attempt();
    if (status != QZ_E_PASSWORD)
        return status;
    QStringList& passwords = m_state.passwords;
    m_state.passwordIndex = 0;
    for (;;) {
        while (m_state.passwordIndex < passwords.size() && !Cancelled()) {
            SetPassword(passwords.at(m_state.passwordIndex));
            status = attempt();
            if (status == QZ_S_OK) {
                // The next encrypted item tries this password first.
                passwords.move(m_state.passwordIndex, 0);
                return status;
            }
            if (status != QZ_E_PASSWORD) {
                failed = true;
                return status;
            }
            ++m_state.passwordIndex;
        }
        // The user is asked only when the list is used up; an answer that added nothing ends the procedure.
        const qsizetype listed = passwords.size();
        if (Cancelled() || !m_rule.ask_password || !m_sink
            || !m_sink->AskPassword(m_state.GetCurrentPath(reportName)) || passwords.size() <= listed) {
            failed = true;
            return status;
        }
    }
}

void CScanWalk::SetPassword(const QString& password)
{
    QZ_PARSER_SETTINGS& settings = m_host.Settings();
    const QString text = password.left(kMaxPassword);
    std::fill(std::begin(settings.password), std::end(settings.password), u'\0');
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), settings.password);
}

// ---------------------------------------------------------------------------------------------------------------
// Failures that stop the scan

void CScanWalk::Stop(const QString& reason)
{
    if (m_stopReason.isEmpty())
        m_stopReason = reason;
    m_state.runState = -1;
}

bool CScanWalk::Failed(bool onDisk, const QString& warning)
{
    if (onDisk && MediumLost())
        return false;
    if (!Counting()) {
        ++m_state.failedFiles;
        Report(QZ_MSG_WARNING, warning);
    }
    return true;
}

bool CScanWalk::MediumLost()
{
    const QString reason = m_medium->LostReason();
    if (reason.isEmpty())
        return false;
    Stop(AsSentence(QStringLiteral("Cannot read the medium '%1': %2").arg(m_state.job->sourceRootPath, reason))
         + kStoppedEmpty);
    return true;
}

bool CScanWalk::CatalogueFailed()
{
    QString path;
    QString reason;
    const int32_t check = m_volume->CheckWrites(&path, &reason);
    if (check == QZ_E_FOLDER_DELETED) {
        Stop(QzFolderDeletedText(m_state.job->imageName));
        return true;
    }
    if (check != QZ_E_FAIL)
        return false;
    // A database catalogue's volume names the database it could not write to.
    CArchiveCatalog* catalogue = nullptr;
    const bool database = m_volume->GetArchiveCatalog(&catalogue) == QZ_S_OK && catalogue && catalogue->IsDatabase();
    const QString place = database ? QStringLiteral("the catalogue (%1)") : QStringLiteral("the catalogue file '%1'");
    Stop(AsSentence(QStringLiteral("Cannot write to %1: %2").arg(place.arg(path), reason)) + kStoppedEmpty);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Messages

void CScanWalk::FolderMessage()
{
    if (m_sink)
        m_sink->ScanFolder(m_state.GetCurrentPath(), m_state.Counters());
}

void CScanWalk::Report(int32_t type, const QString& text)
{
    if (!Counting())
        SendScanMessage(type, text);
}

void SendScanMessage(int32_t type, const QString& text)
{
    SendErrorMessage(text.left(kMaxReportText), type, 0, QZ_MSG_TO_LIST | QZ_MSG_TO_LOG);
}
