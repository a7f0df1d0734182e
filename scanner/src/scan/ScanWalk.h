// The body of both passes of a scan: the walk over the folders of the source, the walk inside archives through
// parser sessions, and the treatment of one file, which runs the parsers that the rule and the extension
// settings ask for and writes folders, files and values into the job's volume. The counting pass walks the same
// way but only counts: it writes nothing and reports nothing.
#pragma once

#include "FolderPrefetch.h"
#include "HostFolder.h"

#include "qzcatalog/FileParser.h"
#include "qzcatalog/ScanServices.h"
#include "qzcatalog/ScannerRecords.h"

#include "qzarchive/ArchiveTypes.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CVarData;

// Archives inside archives are opened down to this many levels; a deeper one is treated as a plain file.
constexpr int QZ_MAX_ARCHIVE_NESTING = 8;

// Sends a message of the scan on the error channel: to the output list, brought into view, and to the run log.
void SendScanMessage(int32_t type, const QString& text);

class CScanWalk {
public:
    // Everything is borrowed for the walk's lifetime; tempFolder ends with "/".
    CScanWalk(QZ_SHARED_PARSER& state, const QZ_PROFILE& rule, CFileParser& host, const SScanServices& services,
              const QString& tempFolder);
    CScanWalk(const CScanWalk&) = delete;
    CScanWalk& operator=(const CScanWalk&) = delete;

    // One pass of the walk over the source root (a raw path ending in "/"); the folders are listed ahead of
    // the walk on a second thread. The medium is known by the root as the first pass found it.
    void Walk(const QByteArray& root);

    // Empty, or the failure that stopped the scan, for the user: the medium can no longer be read, or the
    // catalogue file refused a write. The volume is then incomplete: the run state is -1.
    const QString& StopReason() const { return m_stopReason; }

private:
    struct SFile;
    struct SFileMarks;
    class CStackLevel;

    // What the extension table and the rule say of one extension (the exact text); the walk asks once per
    // extension, since neither changes during a scan.
    struct SExtensionFacts {
        const QZ_EXTENSION* record = nullptr;  // the extension's record, or null
        bool archive = false;                  // in the rule's archive filter
        bool text = false;                     // in the rule's text filter
        bool image = false;                    // in the rule's image filter
        bool documentProperties = false;       // a document whose properties are read
        bool exif = false;                     // a picture whose EXIF data is read
    };
    SExtensionFacts Facts(const QString& extension);

    struct SFolderLevel;
    // Walks the medium from its root (a raw path ending in "/"), folder by folder in listing order.
    void ParseTree(const QByteArray& root);
    // Lists the folder (a raw path ending in "/") at level (the source root is level 1) into a level of the walk.
    void ListFolder(SFolderLevel& into, const QByteArray& folder, int level);
    // Ends the innermost level of the walk: what its listing leaves for the next pass, and the volume back in
    // the parent's folder.
    void LeaveFolder(std::vector<std::unique_ptr<SFolderLevel>>& levels);
    // A file or folder that could not be read: in the work pass one warning, and it counts as failed. False
    // (after Stop, nothing reported) when it is on disk and the medium is gone: one message then says so for all.
    bool Failed(bool onDisk, const QString& warning);
    // Writes and enters the folder of a sub-folder entry in the volume (nothing in the counting pass); false
    // when the folder is skipped.
    bool EnterFolder(const SHostEntry& entry);
    // The current folder of the archive open in session: name is the folder's path inside the archive (empty
    // for the archive itself); findData describes an archive file on disk, record an archive entry.
    void ParseArchiveDirectory(int32_t session, const QString& name, int level, const SHostEntry* findData,
                               const QZ_ARCHIVE_INFO* record, bool archiveFile);
    CArchiveFolderItem ArchiveFolderItem(const QString& name, const SHostEntry* findData,
                                         const QZ_ARCHIVE_INFO* record, bool archiveFile) const;
    // Writes and enters a folder; false (after a warning) when the volume refuses either step.
    bool CreateAndOpenFolder(CArchiveFolderItem& item);
    bool IsSkippedFolder(const QString& name, bool hidden, int level) const;
    // Whether the walk enters a folder listed on disk in a folder walked at level; the folder lister asks too.
    bool EntersHostFolder(const SHostEntry& folder, int level) const;
    bool IsSkippedFile(uint64_t size, bool hidden, bool sizeKnown = true) const;
    // "Scan zero size files" (zero_files) set takes files of size 0; unset leaves them out.
    bool SkipsEmptyFiles() const { return !m_rule.zero_files; }

    void ParseFile(const SFile& file, int level);
    // True when the treatment of the file ends here: it was opened as an archive (and is stored as a folder),
    // or its copy from the medium failed.
    bool TreatAsArchive(const SFile& file, const QString& extension, int level, SFileMarks& marks);
    void TreatOrdinary(const SFile& file, const QString& extension, SFileMarks& marks);
    // Runs one entry of a category; false when every further entry of the file is to be skipped.
    bool RunCategoryEntry(int category, uint32_t parserIndex, const SFile& file, const QString& extension,
                          CArchiveFolderItem& item, SFileMarks& marks);

    void StoreTexts(int32_t session, const SFile& file, SFileMarks& marks);
    void StoreImages(int32_t session, const SFile& file, SFileMarks& marks);
    // Asks the session for the thumbnail of an image and writes it as one value of the given type; true when
    // a value was written.
    bool GetParserBitmap(uint8_t type, int32_t session, int32_t image, const SFile& file, SFileMarks& marks);
    void StoreMetaData(const QzMetaDataPacker& packer, const QString& path, const SFile& file, SFileMarks& marks);
    // The file item, written at most once; values of a file whose item failed are not written.
    void WriteItem(CArchiveFolderItem& item, const SFile& file, SFileMarks& marks);
    bool WriteValue(CVarData& value, const SFile& file, SFileMarks& marks);
    void WarnWrite(const SFile& file, SFileMarks& marks);

    // The name under which parsers open the file: the extracted or copied file, the listed path, or a link to
    // it when the listed name does not decode.
    QString ParserPath(const SFile& file, const QString& extension, SFileMarks& marks);
    // Extracts an archive entry to a new temporary file with the password procedure; reports its failures.
    bool Extract(const SFile& file, const QString& extension, SFileMarks& marks);
    bool MediaJob() const;
    // Copies a file of a CD or floppy job to a temporary file; on failure reports "Cannot read from media" and
    // makes the job window cancel the scan.
    bool CopyFromMedia(const SFile& file, const QString& extension, SFileMarks& marks);
    // Opens a session with the parser on the file with the password procedure: the session, or -1 (after
    // "Encrypted file" when the file is encrypted or no password opened it).
    int32_t OpenSession(const QString& path, uint32_t parserIndex, const QString& reportName);
    // Runs attempt first with an empty password, then with the listed passwords and those the user adds.
    // Returns the last status; failed is set when the procedure failed.
    int32_t WithPasswords(const QString& reportName, const std::function<int32_t()>& attempt, bool& failed);
    void SetPassword(const QString& password);

    // Ends the scan for a failure that leaves the volume incomplete; the first reason is kept.
    void Stop(const QString& reason);
    // True (after Stop) when the medium can no longer be read.
    bool MediumLost();
    // True (after Stop) when the volume's file has refused a write or its catalogue folder was deleted; what the
    // volume gathered is written first.
    bool CatalogueFailed();

    bool Cancelled() const { return m_state.runState.load() == -1; }
    bool Counting() const { return m_state.counting.load(); }
    void FolderMessage();
    // A warning or an error on the error channel; work pass only.
    void Report(int32_t type, const QString& text);

    QZ_SHARED_PARSER& m_state;
    const QZ_PROFILE& m_rule;
    CFileParser& m_host;
    const SScanServices& m_services;
    QString m_tempFolder;
    CArchiveVolume* m_volume;
    IScanJobSink* m_sink;
    int m_archiveNesting = 0;
    std::unique_ptr<CFolderPrefetch> m_folders;  // during a pass
    std::optional<CHostMedium> m_medium;         // from the first pass on
    QString m_stopReason;
    QHash<QString, SExtensionFacts> m_extensions;
    // The counting pass's listings with every field, kept for the work pass so that each file gets one status
    // call over both passes.
    CFolderPrefetch::Listings m_counted;
    size_t m_countedEntries = 0;
};
