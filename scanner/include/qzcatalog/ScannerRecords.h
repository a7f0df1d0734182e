// The records the scanner shares with the settings dialogs and with its scan worker: the state block
// QZ_SHARED_PARSER with its registry tables and rules, the job record CParserParam, and the small classes they
// hold (a manual-reset event, the small-icon list, the interface to the job window).
//
// Everything here is header-only, so the settings dialogs can use the records without linking the scanner.
#pragma once

#include "qzcatalog/PlugInAbi.h"

#include "qzarchive/ArchiveSearch.h"
#include "qzshared/ItemIDList.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringTokenizer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CArchiveVolume;
class QWidget;

// The find record of the Find Files dialog is the archive's search record.
using QZ_SHARED_FIND = SArchiveFindParam;

// Which icon images the extension icons prefer: 16 colours or 256 colours.
enum QZE_IconType : int32_t {
    QZ_ICON_TYPE_16_COLOURS = 1,
    QZ_ICON_TYPE_256_COLOURS = 2,
};

// An event that stays set until it is reset (a gate that threads wait on).
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet) : m_set(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    // Notifies under the lock: a thread that sees the event set may destroy it at once (the done event of a scan
    // ends the worker's use of its state block).
    void Set()
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_set = false;
    }
    bool IsSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_set;
    }
    // Waits until the event is set.
    void Wait() const
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_set; });
    }
    // Waits at most the given time; true when the event is set.
    bool WaitFor(std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_set; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_set;
};

// The small (16 x 16) icons of the parsers' extensions, by image index, and the image that overlay 1 shows
// (the mark of disabled extensions). A value type: the settings dialogs copy and restore it.
struct SmallIconList {
    static constexpr int kSide = 16;

    QList<QImage> images;
    int overlay1 = -1;  // index of the image used as overlay 1, -1 for none

    // Appends a copy of the image scaled to 16 x 16 when it has another size; returns its index.
    int Add(const QImage& image)
    {
        images.append(image.size() == QSize(kSide, kSide)
                          ? image
                          : image.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return int(images.size() - 1);
    }
    int Count() const { return int(images.size()); }
    void Clear()
    {
        images.clear();
        overlay1 = -1;
    }
};

// Counters of a scan as the job window shows them.
struct SScanCounters {
    int32_t totalFiles = 0;
    int32_t processedFiles = 0;
    int32_t failedFiles = 0;
    int32_t parsedFiles = 0;
    int32_t scannedFolders = 0;
    int32_t scannedArchives = 0;
    bool counting = false;  // true during the counting pass
};

// The message, for the output list and the run log, of a scan that was cancelled: nothing of it is stored.
inline QString QzScanCancelledText()
{
    return QStringLiteral("The scan was cancelled: nothing was stored.");
}

// What the scan worker tells the job window. Called on the worker's thread; the window implements the calls
// whose answer the worker needs as blocking calls and the others as queued calls carrying the values.
class IScanJobSink {
public:
    virtual ~IScanJobSink() = default;
    // At the start of each of the two passes.
    virtual void ScanStarted(bool countingPass) = 0;
    // On entering and leaving every folder and archive folder: the current path and the counters.
    virtual void ScanFolder(const QString& currentPath, const SScanCounters& counters) = 0;
    // At the start of every file, after the counters were updated: the file's path (empty in the counting pass)
    // and the counters.
    virtual void ScanFile(const QString& filePath, const SScanCounters& counters) = 0;
    // At a normal end, just before ScanFinished.
    virtual void ScanRefresh(const QString& currentPath, const SScanCounters& counters) = 0;
    // An item needs a password. True: a password was added to the state block's list, try again; false: give up.
    virtual bool AskPassword(const QString& itemPath) = 0;
    // Once, at a normal end.
    virtual void ScanFinished() = 0;
    // After a read error on the medium: the window cancels the scan.
    virtual void CancelScan() = 0;
    // Once, when the scan stopped on a failure that leaves its volume incomplete (the medium went away, the
    // catalogue file refused a write): the text for the user. The scan is cancelled; no ScanFinished follows.
    virtual void ScanStopped(const QString& reason) = 0;
    // Once, as the worker's last call, after every other: the worker sets its done event right after it and
    // calls nothing in between, so the window can end the job without waiting for a look at the done event.
    virtual void ScanEnded() = 0;

protected:
    IScanJobSink() = default;
    IScanJobSink(const IScanJobSink&) = default;
    IScanJobSink& operator=(const IScanJobSink&) = default;
};

// Frees what a parser record owns: for plug-in and external-command parsers the GUID, name and extension table
// (malloc blocks); built-in records point at the scanner's tables and own nothing. The pointers are cleared.
inline void FreeParserInfo(QZ_PARSER_INFO* info)
{
    if (!info || (info->kind != QZ_PARSER_PLUGIN && info->kind != QZ_PARSER_EXTERNAL))
        return;
    std::free(const_cast<char16_t*>(info->guid));
    std::free(const_cast<char16_t*>(info->name));
    std::free(info->extensions);
    info->guid = nullptr;
    info->name = nullptr;
    info->extensions = nullptr;
    info->extensionCount = 0;
}

struct QzParserInfoDeleter {
    void operator()(QZ_PARSER_INFO* info) const
    {
        FreeParserInfo(info);
        delete info;
    }
};
// A parser record of the parser table, freed with what it owns.
using QzParserInfoPtr = std::unique_ptr<QZ_PARSER_INFO, QzParserInfoDeleter>;

// A new parser record, all zero.
inline QzParserInfoPtr NewParserInfo()
{
    return QzParserInfoPtr(new QZ_PARSER_INFO{});
}

// A list entry of an extension's category list: the parser's index in the parser table in the low 16 bits,
// 1 in the high 16 bits when the parser is in use for that extension and category.
constexpr uint32_t QzListEntry(uint32_t parserIndex, bool inUse)
{
    return (inUse ? 0x10000u : 0u) | (parserIndex & 0xFFFFu);
}
constexpr uint32_t QzEntryParser(uint32_t entry)
{
    return entry & 0xFFFFu;
}
constexpr bool QzEntryInUse(uint32_t entry)
{
    return (entry >> 16) != 0;
}

// Positions of the category lists in QZ_EXTENSION::lists, in the order of the category bits.
enum QZE_CategoryList : int {
    QZ_LIST_TEXT = 0,
    QZ_LIST_IMAGE = 1,
    QZ_LIST_MULTIMEDIA = 2,
    QZ_LIST_ARCHIVE = 3,
    QZ_LIST_METADATA = 4,
    QZ_LIST_ALIAS = 5,
};
constexpr uint32_t QzCategoryMask(int list)
{
    return 1u << list;
}

// Icon parser values of QZ_EXTENSION besides a parser index.
constexpr int32_t QZ_ICON_SYSTEM_DEFAULT = -1;
constexpr int32_t QZ_ICON_NOT_GIVEN = -2;  // only while the registry is built

constexpr qsizetype QZ_EXTENSION_TEXT_MAX = 255;
constexpr qsizetype QZ_COMMENT_MAX = 149;

// One configured file extension with its parser lists.
struct QZ_EXTENSION {
    QString extension;  // without the dot, at most 255 units
    QString comment;    // at most 149 units
    bool notUsed = false;  // switched off: the scan runs none of its parsers
    int32_t iconParser = QZ_ICON_NOT_GIVEN;  // parser index, or QZ_ICON_SYSTEM_DEFAULT / QZ_ICON_NOT_GIVEN
    // The parser lists of the six categories (QZE_CategoryList order); a list's order is the order in which the
    // scan tries its parsers.
    std::array<QList<uint32_t>, QZ_CATEGORY_COUNT> lists;

    QList<uint32_t>& List(QZE_CategoryList list) { return lists[list]; }
    const QList<uint32_t>& List(QZE_CategoryList list) const { return lists[list]; }
};

constexpr qsizetype QZ_RULE_NAME_MAX = 259;
constexpr qsizetype QZ_RULE_ICON_PATH_MAX = 259;
constexpr qsizetype QZ_RULE_CODE_PAGE_MAX = 9;

// Whether a rule's "|"-separated extension list (a text, image or archive filter) names the extension: whole
// elements only, since "|" may stand inside an extension, without regard to case. The scan and the rule dialogs
// both read the lists this way.
inline bool QzFilterNames(QStringView list, QStringView extension)
{
    for (const QStringView element : QStringTokenizer(list, u'|'))
        if (element.compare(extension, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// One scanning rule. Member names follow the keys of "qzRules.xml". A new rule has the defaults below.
struct QZ_PROFILE {
    bool factory = false;  // one of the five factory rules
    QString name;          // unique without regard to case
    QString icon_path;     // empty: icon_index refers to the settings dialogs' own rule icons
    int32_t icon_index = -1;
    QString comment;
    bool use_folder_depth = false;
    int32_t folder_depth = 1;
    bool zero_files = true;  // "Scan zero size files": every rule takes empty files unless the user unticks it
    bool recycle_bin_folders = false;
    bool hidden_folders = false;
    bool ask_password = false;
    bool hidden_files = false;
    bool remember_file_names = true;
    bool generate_aliases = false;
    bool use_max_chars = false;
    int32_t max_chars = 150;
    QString code_page = QStringLiteral("ANSI");
    QString text_filter;  // extensions separated by "|"
    int32_t first_image = 1;
    int32_t next_image = 1;
    bool use_max_images = false;
    int32_t max_images = 1;
    QString image_filter;
    QString multimedia_filter;  // not stored in the file and not used by the scan
    bool nested_archives = false;
    QString archive_filter;
    bool document_properties = false;
    bool exif = false;
    bool parser_generated_data = false;
};

using QzProfilePtr = std::unique_ptr<QZ_PROFILE>;

// The first "Rule %d" (1, 2, ...) that no rule of the table is named, compared without regard to case: the name
// of a new rule, and of a rule read without one.
inline QString NextFreeRuleName(const std::vector<QzProfilePtr>& rules)
{
    for (int number = 1;; ++number) {
        const QString name = QStringLiteral("Rule %1").arg(number);
        const bool taken = std::any_of(rules.begin(), rules.end(), [&](const QzProfilePtr& rule) {
            return rule->name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            return name;
    }
}
using QzExtensionPtr = std::unique_ptr<QZ_EXTENSION>;

// Actions of a job (CParserParam::action).
enum QZE_JobAction : int32_t {
    QZ_JOB_CANCELLED = 0,
    QZ_JOB_COMMIT = 1,  // commit without a scan (wizard), or the scan finished normally (worker)
    QZ_JOB_SCAN = 2,
    QZ_JOB_NOT_FINISHED = 4,
};

constexpr qsizetype QZ_VOLUME_LABEL_MAX = 31;

// One create-media-image job. The main program makes it and keeps it alive until the job is over; the wizard,
// the job window and the scan read and write it in place.
struct CParserParam {
    CArchiveVolume* volume = nullptr;  // the temporary volume the scan writes into; not owned
    QString imageName;
    QString alias;
    QString userIndex;
    QString sourceRootPath;
    QString ruleName;  // or "CDDB" for an audio CD named through a CDDB lookup
    QString ruleText;  // the chosen rule as a "profile" element
    uint16_t rulePageMark = 0;
    int32_t action = QZ_JOB_NOT_FINISHED;  // QZE_JobAction
    CItemIDList catalogFolder;             // identifier of the target catalogue folder
    uint32_t discId = 0;
    int32_t mediaType = 0;  // 0 none, 1 CD-ROM, 2 floppy disk, 4 fixed, network or RAM disk or a path, 5 other
    QString volumeLabel;    // at most 31 units
};

// The state block: everything the scanner shares with the settings dialogs, the job window and its scan worker.
// The registry tables, the rules and the icons are changed only on the user-interface thread while no scan
// runs; the run state, the counters and the counting flag are shared with the worker.
struct QZ_SHARED_PARSER {
    QZ_SHARED_PARSER() = default;
    QZ_SHARED_PARSER(const QZ_SHARED_PARSER&) = delete;
    QZ_SHARED_PARSER& operator=(const QZ_SHARED_PARSER&) = delete;
    // Frees the whole block: the notice text of every plug-in record after the first (the built-in set's text
    // is static), every parser with what it owns, every extension, every rule and template.
    ~QZ_SHARED_PARSER()
    {
        for (size_t i = 1; i < plugIns.size(); ++i)
            if (plugIns[i])
                std::free(const_cast<char16_t*>(plugIns[i]->notice));
    }

    std::vector<std::unique_ptr<QZ_PLUGIN_INFO>> plugIns;  // record 0 is the built-in parser set
    std::vector<QzParserInfoPtr> parsers;
    std::vector<QzExtensionPtr> extensions;
    std::vector<QzProfilePtr> rules;            // the first five are the factory rules
    std::vector<QzProfilePtr> factoryTemplates; // the five factory-rule templates
    // Why "qzExtensions.xml" and "qzRules.xml" could not be read when the registry was built; empty when they
    // were read, are missing or have been written since. The dialogs that show the factory settings in their
    // place say so.
    QString extensionsFileProblem;
    QString rulesFileProblem;
    SmallIconList smallIcons;
    // The built-in parsers' extension entries, copied from constant templates when the registry is built;
    // the built-in parser records point into it.
    std::vector<QZ_PARSER_EXTENSION> builtInExtensions;

    ManualResetEvent pauseEvent{true};  // reset to pause, set to resume or cancel
    ManualResetEvent doneEvent{true};   // reset by the worker at its start, set as its last act
    std::atomic<std::thread*> scanThread{nullptr};

    // The end-of-scan notice: OnParsingFinished(int wParam, void* job) queued to the receiver.
    QPointer<QObject> endNoticeReceiver;
    CParserParam* endNoticeJob = nullptr;

    std::atomic<int32_t> runState{-1};  // -1 idle or cancelled, 1 running, 0 paused
    QPointer<QWidget> jobWindow;
    IScanJobSink* jobSink = nullptr;  // the job window's interface for the worker

    std::atomic<bool> counting{false};  // true during the counting pass
    std::atomic<int32_t> totalFiles{0};
    std::atomic<int32_t> processedFiles{0};
    std::atomic<int32_t> failedFiles{0};
    std::atomic<int32_t> parsedFiles{0};
    std::atomic<int32_t> scannedFolders{0};
    std::atomic<int32_t> scannedArchives{0};

    QStringList folderStack;  // folder levels below the source root of the current item
    QString folderPath;       // the folder stack's entries joined, kept beside it so a deep path is not rebuilt
    CParserParam* job = nullptr;
    int32_t ruleIndex = -1;   // index in the rule table of the rule chosen in the wizard
    QString dataFolder;       // the scanner's data folder, ending with "/"
    QZ_SHARED_FIND* findRecord = nullptr;  // set only while the Find Files dialog runs
    QStringList passwords;    // passwords entered during the current scan; memory only
    int32_t passwordIndex = 0;

    // The job's source root, every folder-stack entry, then name and extension: the host path as the system
    // writes it ("/" between levels, "#/" after an archive's name), which the job window shows and messages
    // quote (never used to open a file).
    QString GetCurrentPath(const QString& name = QString(), const QString& extension = QString()) const
    {
        return (job ? job->sourceRootPath : QString()) + folderPath + name + extension;
    }
    // The counters as the job window shows them.
    SScanCounters Counters() const
    {
        SScanCounters counters;
        counters.totalFiles = totalFiles;
        counters.processedFiles = processedFiles;
        counters.failedFiles = failedFiles;
        counters.parsedFiles = parsedFiles;
        counters.scannedFolders = scannedFolders;
        counters.scannedArchives = scannedArchives;
        counters.counting = counting;
        return counters;
    }
};

// Frees a whole state block.
inline void FreeSharedParser(QZ_SHARED_PARSER* state)
{
    delete state;
}
