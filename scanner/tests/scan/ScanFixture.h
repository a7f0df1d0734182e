// The scan tests' world: built-in parsers that read small stand-in files (archives are JSON documents), a job
// window that records what the worker tells it, a directory catalogue with the job's volume, and a source tree
// in a temporary folder. A scan runs through CKelParser::Parse; the committed volume is read back as text.
#pragma once

#include "ScannerSandbox.h"

#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzcatalog/FileParser.h"
#include "qzshared/ErrorMessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Built-in parser numbers that the stand-ins serve.
enum : uint32_t {
    kZipParser = 0,
    kIconParser = 3,
    kTextParser = 4,
    kImageParser = 5,
    kHtmlParser = 6,
    kMp3Parser = 11,
};

// A stand-in archive: entries by full path ("docs/" a folder, "docs/a.txt" a file); openPassword is asked for
// by the open, entryPassword by every extraction.
struct FakeArchive {
    QString openPassword;
    QString entryPassword;
    QList<QPair<QString, QByteArray>> entries;

    FakeArchive& Folder(const QString& path);
    FakeArchive& File(const QString& path, const QByteArray& data);
    QByteArray Bytes() const;
};

// What the stand-in parsers saw, shared by every host of a scan.
struct FakeParserLog {
    std::mutex mutex;
    QStringList opens;     // "<parser number> <file name without folder> <password>"
    std::atomic<int> openSessions{0};
    std::atomic<uint32_t> codePage{0};  // of the parameter block at the last open
    // A text parser that opens "CANCEL" stops the scan here, as Cancel does while an outside program runs.
    std::atomic<int32_t>* runState = nullptr;
};

// The built-in parsers: text parsers read the file as UTF-8 text ("FAIL" fails the open, "CANCEL" cancels the
// scan and fails it); the image parser
// reads "pages=N" and makes N pictures of N x 1 pixels; the icon parser makes one icon; the MP3 parser gives
// the content as alias; the ZIP parser lists and extracts a FakeArchive.
BuiltInParsersFactory FakeBuiltInParsers(FakeParserLog& log);

// The job window of the tests: records the calls; answers password questions from a list.
class FakeJobSink : public IScanJobSink {
public:
    explicit FakeJobSink(QZ_SHARED_PARSER*& state) : m_state(state) {}
    void ScanStarted(bool countingPass) override;
    void ScanFolder(const QString& currentPath, const SScanCounters& counters) override;
    void ScanFile(const QString& filePath, const SScanCounters& counters) override;
    void ScanRefresh(const QString& currentPath, const SScanCounters& counters) override;
    bool AskPassword(const QString& itemPath) override;
    void ScanFinished() override;
    void CancelScan() override;
    void ScanStopped(const QString& reason) override;
    void ScanEnded() override;

    QStringList events;              // every call but ScanFile and ScanEnded
    int ended = 0;                   // ScanEnded calls
    qsizetype eventsWhenEnded = -1;  // the number of events at the last ScanEnded
    bool doneWhenEnded = false;      // the done event was set already at the last ScanEnded
    QStringList files;               // the paths of ScanFile in the work pass
    SScanCounters last;              // the counters of the last call
    QStringList answers;             // passwords the user types, in order; an empty one refuses
    std::function<void(const SScanCounters&)> onCounters;  // runs on the worker at each file

private:
    QZ_SHARED_PARSER*& m_state;
};

class ScanTest : public ::testing::Test {
protected:
    ScanTest();
    ~ScanTest() override;
    void SetUp() override;

    // The source tree.
    QString Source() const { return m_source; }
    void MakeFolder(const QString& relative) const;
    void WriteFile(const QString& relative, const QByteArray& bytes) const;

    // A rule that parses nothing and remembers file names; tests change it before Run.
    QZ_PROFILE& Rule() { return m_rule; }
    QZ_SHARED_PARSER& State() { return m_sandbox.State(); }
    CKelParser& Scanner() { return m_sandbox.Scanner(); }

    // A fresh job volume "Disk" in place of the job's volume (which is closed as its mode says); a temporary one
    // replaces the volume "Disk" there is now when it is destroyed.
    void NewVolume(int32_t mode = QZ_VOLUME_TEMPORARY_COMMIT);

    // Starts the scan (Parse's result) and, when it started, waits for its end while handling events.
    int32_t Start();
    void WaitForEnd();
    int32_t Run()
    {
        const int32_t result = Start();
        if (result == 0)
            WaitForEnd();
        return result;
    }
    // Commits the volume and reads it back: one line per folder ("path\ attributes") and per file
    // ("path attributes size [alias]"), each followed by its values ("  text ...", "  thumbnail WxH",
    // "  icon N bytes", "  block N bytes" and ": values" for a metadata blob). Attributes in hexadecimal.
    QStringList Tree();
    // The texts of the messages with the given type.
    QStringList Messages(int32_t type) const;
    // The texts of the messages, of any type, that go to the output list (QZ_MSG_TO_LIST) or to the run log
    // (QZ_MSG_TO_LOG).
    QStringList MessagesTo(uint16_t destination) const;
    // Files left in the scanner's temporary folder.
    QStringList TempFiles() const;

    ScannerSandbox m_sandbox;
    FakeParserLog m_parsers;
    SScanServices m_services;
    // False: the scanner keeps the services it was made with (the real parsers) and m_services is not used.
    bool m_fakeServices = true;
    QZ_SHARED_PARSER* m_statePtr = nullptr;
    FakeJobSink m_sink{m_statePtr};
    CParserParam m_job;
    QZ_PROFILE m_rule;
    QTemporaryDir m_dir;
    QString m_source;
    CArchiveCatalog m_catalog;
    std::mutex m_logMutex;
    QStringList m_logLines;
    QList<CErrorMessage> m_messages;

private:
    void ReadFolder(CArchiveVolume& volume, const QString& prefix, QStringList& lines);
    QObject m_receiver;
    std::unique_ptr<ScopedSettingsEntryPoints> m_entryPoints;
};
