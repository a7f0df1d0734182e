// The scanner object: keeps the plug-in, temporary and data folders, builds the parser registry and the scanning
// rules into its state block, and opens the settings dialogs on that block.
#pragma once

#include "qzcatalog/ExtensionIcons.h"
#include "qzcatalog/IconGroups.h"
#include "qzcatalog/ScanServices.h"
#include "qzcatalog/ScannerRecords.h"

#include "qzarchive/ArchiveSearch.h"

#include <QImage>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

class CKelParser : public CKelParserExternal {
public:
    // iconGroups: where the icon groups of the extension icons come from (the library's own by default).
    explicit CKelParser(const IIconGroupSource& iconGroups = DefaultIconGroups());
    ~CKelParser() override;
    CKelParser(const CKelParser&) = delete;
    CKelParser& operator=(const CKelParser&) = delete;

    // The folders. A null path answers QZ_E_INVALIDARG and stores nothing; otherwise 0. The state block takes
    // the data folder at the next ReloadPlugInParsers.
    int32_t SetPlugInPath(const QString& path);
    int32_t SetTmpFilePath(const QString& path);
    int32_t SetDataFilePath(const QString& path);

    // Frees the state block and builds a new one: the registry, the extension settings ("qzExtensions.xml"),
    // the factory rules and "qzRules.xml". 0; QZ_E_FAIL while a scan runs (the block is left alone).
    int32_t ReloadPlugInParsers();

    // Where and to whom the end-of-scan notice goes (OnParsingFinished, queued). Stored in the current state
    // block, so a later ReloadPlugInParsers forgets it. Returns 0.
    int32_t SetMsgParams(QObject* receiver, CParserParam* job);

    // Run the settings dialogs on the state block with no parent; their results are handed on.
    int32_t SetupParsers();
    int32_t SetupProfiles();
    // The find record is in the state block only while the dialog runs, also when the dialog throws.
    // A null record answers QZ_E_INVALIDARG.
    int32_t SetupFind(QZ_SHARED_FIND* find);

    // Scanning. ParseWizard stores the job and runs the create-media-image wizard, which writes the job's action;
    // always 0. Parse stores the job, sets the run state to 1, makes the job window and starts the scan worker:
    // 0, or QZ_E_FAIL when the job window or the worker cannot be made, the job has no volume, or a scan runs
    // (a failure leaves the run state -1 and the done event set). The overload for a volume runs the wizard
    // first and scans the job the wizard stored. StopParsing closes the job window, which asks the user first:
    // 0 when the scan is to stop (or no job window is open), 1 when the user let it run on.
    int32_t ParseWizard(CParserParam* job);
    int32_t Parse(CParserParam* job);
    int32_t Parse(CArchiveVolume* unused);
    int32_t StopParsing();
    // The built-in parsers, metadata packers and media copy of later scans (RealScanServices until set);
    // QZ_E_FAIL while a scan runs.
    int32_t SetScanServices(SScanServices services);

    // Every value of every section of a metadata blob, separated by single blanks; always 0.
    int32_t GetMetaDataText(const void* blob, uint32_t bytes, QString& text) override;
    CKelParserExternal* GetPtrToKelParserExternal();

    // The current state block; valid until the next ReloadPlugInParsers or the scanner's destruction.
    QZ_SHARED_PARSER* GetSharedParser() const;

    // For each size (16, 32, 48 pixels) whose index pointer is given: the position remembered for the extension
    // in the index and a null icon, or a new icon and the caller's index remembered. 0, or 1 when the extension
    // has no icon of its own (the caller shows the system's icon).
    int32_t GetIconForExtension(const QString& extension, int* index16, QImage* icon16, int* index32,
                                QImage* icon32, int* index48, QImage* icon48);
    // Forgets every remembered position and stores the icon type (which images the icons prefer); 0.
    int32_t ClearEnumerationIconOffsets(QZE_IconType iconType);

    // folder + "qzmp" + a random number 0 to 7fff in lower-case hexadecimal + extension (with its dot). The name
    // is reserved: the empty file is created (mode 0600, failing on any existing entry, a dangling link too),
    // and a new number is drawn while the name is taken. An empty name when the folder cannot take the file or
    // all 32768 names are taken.
    static QString GetTempName(const QString& folder, const QString& extension);
    // Deletes what GetTempName names in the folder (files and links, left by a scan that never ended): extracted
    // and decrypted archive entries, copies and converted texts. Nothing else in the folder is touched.
    static void RemoveLeftoverTempFiles(const QString& folder);

    // Deletes a file, retrying tries times with the given wait between tries. 1 when deleted or absent
    // (a dangling symbolic link is deleted); 0 when it could not be deleted, after an information message.
    static int32_t DeleteFileXXX(const QString& path, int tries = 10,
                                 std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

    // True when the extension, without one leading ".", is one of the "|"-separated elements of the list,
    // compared without regard to case.
    static bool IsIn(const QString& extension, const QString& list);
    // True when the list has an entry for the parser index.
    static bool FindParser(uint32_t parserIndex, const QList<uint32_t>& list);

private:
    // Registry steps of ReloadPlugInParsers.
    void AddBuiltInParsers();
    void FindNewParsers(bool loaded);
    bool FindParser(uint32_t parserIndex, const QList<uint32_t>& list, int entryNumber,
                    const QZ_EXTENSION& record, qsizetype& position) const;
    QZ_EXTENSION* FindExtension(const QString& extension) const;
    void AssignExtensionIcons();
    QString AddExts(QZE_CategoryList list) const;
    void SetupRules();
    // Scan engine.
    int32_t StartScan(CParserParam* job, bool publishThread);
    bool ScanRunning() const;
    // Joins a worker whose done event is set; with cancel, first cancels a running one and waits for it while
    // handling events.
    void JoinWorker(bool cancel);
    void RunWorker();
    QString TmpFolder() const;

    std::unique_ptr<QZ_SHARED_PARSER> m_state;
    const IIconGroupSource& m_iconGroups;
    CIconIndexCache m_icons;  // the icon type and the icon index cache
    QString m_plugInPath;
    QString m_tmpPath;
    QString m_dataPath;
    SScanServices m_services;
    std::unique_ptr<std::thread> m_worker;
    std::mutex m_workerStart;
};
