// The scanner object: folders, the state block's lifetime, the settings entry points, deleting temporary files.
#include "MessageRecorder.h"
#include "ScannerSandbox.h"

#include "qzcatalog/MetaDataBlob.h"
#include "qzctlgset/SettingsDialogs.h"

#include "qzshared/ErrorMessage.h"
#include "qzshared/QzStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Passed as the wait argument of DeleteFileXXX so tests that hit failing deletes do not stall.
constexpr std::chrono::milliseconds kNoWait{1};

// A rules file with one profile. After a reload the scanner holds six rules, with Mine last at
// index 5.
const QString kOneRule = QStringLiteral("<profiles><profile><name>Mine</name></profile></profiles>");

}  // namespace

TEST(KelParser, NullFolderPathsAreRefusedAndStoreNothing)
{
    ScannerSandbox sandbox(false);
    CKelParser& scanner = sandbox.Scanner();
    using Setter = int32_t (CKelParser::*)(const QString&);
    // Each of the three setters refuses a null QString with QZ_E_INVALIDARG.
    for (Setter setter : {&CKelParser::SetPlugInPath, &CKelParser::SetTmpFilePath, &CKelParser::SetDataFilePath})
        EXPECT_EQ((scanner.*setter)(QString()), QZ_E_INVALIDARG);
    // The sandbox's data folder is still the scanner's.
    ASSERT_TRUE(sandbox.WriteDataFile(QStringLiteral("qzRules.xml"), kOneRule));
    ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
    // Reading the file written to the sandbox's folder proves the refused calls left the data
    // folder as it was.
    EXPECT_EQ(sandbox.State().rules.size(), 6u);
    // An empty but non-null string is accepted: QStringLiteral("") is not null, unlike QString().
    EXPECT_EQ(scanner.SetDataFilePath(QStringLiteral("")), QZ_S_OK);
}

TEST(KelParser, FreshStateBlockUsesTheTemporaryFolderUntilReload)
{
    ScannerSandbox sandbox(false);
    // Until a reload, the block names the system temporary folder with a trailing slash and lists
    // no parsers.
    EXPECT_EQ(sandbox.State().dataFolder, QDir::tempPath() + QLatin1Char('/'));
    EXPECT_TRUE(sandbox.State().parsers.empty());
    // The external interface is the scanner object itself.
    EXPECT_EQ(sandbox.Scanner().GetPtrToKelParserExternal(), &sandbox.Scanner());
    ASSERT_EQ(sandbox.Reload(), QZ_S_OK);
    EXPECT_EQ(sandbox.State().dataFolder, sandbox.DataFolder());
}

TEST(KelParser, JobWindowStillOpenGoesWithTheScanner)
{
    // QPointer turns null when the widget is deleted, which is what the check after the block
    // reads.
    QPointer<QWidget> window = new QWidget;
    {
        ScannerSandbox sandbox(false);
        sandbox.State().jobWindow = window;
    }
    EXPECT_TRUE(window.isNull());
    // Deleting a null pointer does nothing. If the window survived, this line frees it so the test
    // does not leak.
    delete window.data();
}

TEST(KelParser, LongDataFolderIsKeptWhole)
{
    QTemporaryDir root;
    QString folder = root.path();
    // Appends 41-character segments until the path passes 300 characters.
    while (folder.size() < 300)
        folder += QLatin1Char('/') + QString(40, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WriteUtf16File(folder + QStringLiteral("/qzRules.xml"), kOneRule));

    CKelParser scanner;
    // The return value is not checked here; the reload below shows the folder was taken.
    scanner.SetDataFilePath(folder);
    ASSERT_EQ(scanner.ReloadPlugInParsers(), QZ_S_OK);
    // The folder is kept in full and given a trailing slash.
    EXPECT_EQ(scanner.GetSharedParser()->dataFolder, folder + QLatin1Char('/'));
    ASSERT_EQ(scanner.GetSharedParser()->rules.size(), 6u);
    EXPECT_EQ(scanner.GetSharedParser()->rules[5]->name, QStringLiteral("Mine"));
}

// What plug-ins hand over is freed with the block (the sanitizers report leaks and bad frees); the built-in set's
// notice is static and stays.
TEST(KelParser, FreeingTheStateBlockFreesWhatPlugInsHandedOver)
{
    auto sandbox = std::make_unique<ScannerSandbox>();
    const auto addPlugIn = [&sandbox] {
        QZ_SHARED_PARSER& state = sandbox->State();
        auto plugIn = std::make_unique<QZ_PLUGIN_INFO>();
        // The strings and the extension array are made with qz_strdup16 and calloc, as the block's
        // cleanup expects for what plug-ins hand over.
        plugIn->notice = qz_strdup16(u"(C) Plug-in maker");
        state.plugIns.push_back(std::move(plugIn));
        QzParserInfoPtr parser = NewParserInfo();
        parser->kind = QZ_PARSER_PLUGIN;
        parser->guid = qz_strdup16(u"0F0F0F0F-1111-2222-3333-444444444444");
        parser->name = qz_strdup16(u"Plug-in parser");
        parser->extensions = static_cast<QZ_PARSER_EXTENSION*>(std::calloc(1, sizeof(QZ_PARSER_EXTENSION)));
        parser->extensionCount = 1;
        // Points the parser at the plug-in record just pushed.
        parser->plugInIndex = uint32_t(state.plugIns.size() - 1);
        state.parsers.push_back(std::move(parser));
    };
    addPlugIn();
    const char16_t* builtInNotice = sandbox->State().plugIns[0]->notice;
    ASSERT_EQ(sandbox->Reload(), QZ_S_OK);
    // The address is the same after the reload, so the built-in notice was reused rather than
    // copied.
    EXPECT_EQ(sandbox->State().plugIns[0]->notice, builtInNotice);
    // This second set goes into the new block and is freed only when the sandbox is destroyed.
    addPlugIn();
    sandbox.reset();
}

TEST(KelParser, MessageParametersLiveInTheCurrentStateBlock)
{
    ScannerSandbox sandbox(false);
    QObject receiver;
    CParserParam job;
    // Stores the receiver and the job in the current state block.
    EXPECT_EQ(sandbox.Scanner().SetMsgParams(&receiver, &job), QZ_S_OK);
    EXPECT_EQ(sandbox.State().endNoticeReceiver.data(), &receiver);
    EXPECT_EQ(sandbox.State().endNoticeJob, &job);
    // After a reload the current block no longer holds either of them.
    sandbox.Reload();
    EXPECT_TRUE(sandbox.State().endNoticeReceiver.isNull());
    EXPECT_EQ(sandbox.State().endNoticeJob, nullptr);
}

TEST(KelParser, ReloadIsRefusedWhileAScanRuns)
{
    ScannerSandbox sandbox;
    QZ_SHARED_PARSER* before = &sandbox.State();
    // A reset done event stands for a running scan. The reload is refused, and the same block
    // keeps its 13 parsers until the event is set.
    before->doneEvent.Reset();
    EXPECT_EQ(sandbox.Reload(), QZ_E_FAIL);
    EXPECT_EQ(&sandbox.State(), before);
    EXPECT_EQ(before->parsers.size(), 13u);
    before->doneEvent.Set();
    EXPECT_EQ(sandbox.Reload(), QZ_S_OK);
}

TEST(KelParser, RunStateAndCountersAreSharedWithAWorker)
{
    ScannerSandbox sandbox;
    QZ_SHARED_PARSER& state = sandbox.State();
    state.processedFiles = 0;
    // The worker changes the block's atomic counter and flags. The main thread spins on runState
    // and then joins, so all 1000 increments must be visible.
    std::thread worker([&state] {
        for (int i = 0; i < 1000; ++i)
            ++state.processedFiles;
        state.counting = true;
        state.runState = 1;
    });
    while (state.runState.load() != 1)
        std::this_thread::yield();
    worker.join();
    EXPECT_EQ(state.processedFiles.load(), 1000);
    EXPECT_TRUE(state.counting.load());
}

// The main program reads metadata blobs through the scanner's external interface.
TEST(KelParser, MetaDataTextComesFromTheBlob)
{
    QZ_METADATA_INFO out;
    // Packs two properties, numbered 2 and 4, into one blob. The test takes ownership of out.blob,
    // and unique_ptr<uint8_t[]> frees it with delete[].
    ASSERT_TRUE(CMetaData::PackProperties({{2, QStringLiteral("Title"), 0, 0}, {4, QStringLiteral("Ann"), 0, 0}},
                                          out));
    const std::unique_ptr<uint8_t[]> blob(out.blob);
    CKelParser scanner;
    CKelParserExternal& external = *scanner.GetPtrToKelParserExternal();
    // Preset so the checks show the text is overwritten; the whole values are joined with one
    // space.
    QString text = QStringLiteral("old");
    EXPECT_EQ(external.GetMetaDataText(blob.get(), out.size, text), 0);
    EXPECT_EQ(text, QStringLiteral("Title Ann"));
    // A blob cut short gives what is whole; no blob gives no text.
    EXPECT_EQ(external.GetMetaDataText(blob.get(), 3, text), 0);
    EXPECT_EQ(text, QString());
    EXPECT_EQ(external.GetMetaDataText(nullptr, 0, text), 0);
    EXPECT_EQ(text, QString());
}

TEST(KelParser, SettingsEntryPointsStartWithTheDialogsLibrary)
{
    using Dialog = int32_t (*)(void*, QWidget*);
    // std::function::target returns a pointer only when the stored type is exactly that function
    // pointer type. Each check therefore also pins the signature, since a mismatch gives null.
    const SSettingsEntryPoints& table = SettingsEntryPoints();
    EXPECT_EQ(*table.setupParsers.target<Dialog>(), &qzSetupParsers);
    EXPECT_EQ(*table.setupProfiles.target<Dialog>(), &qzSetupProfiles);
    EXPECT_EQ(*table.setupParsing.target<Dialog>(), &qzSetupParsing);
    EXPECT_EQ(*table.setupFind.target<Dialog>(), &qzSetupFind);
    using Window = int32_t (*)(void*);
    EXPECT_EQ(*table.createJobWindow.target<Window>(), &qzCreateJobWindow);
    // The library refuses a missing state block (1), where an empty entry answers QZ_E_NOTIMPL.
    EXPECT_EQ(table.setupParsers(nullptr, nullptr), 1);
    EXPECT_EQ(table.createJobWindow(nullptr), 1);
}

TEST(KelParser, EmptySettingsEntryPointsAnswerNotImplemented)
{
    ScannerSandbox sandbox;
    // With an empty table in place, each entry point answers QZ_E_NOTIMPL, and SetupFind leaves
    // findRecord unset.
    ScopedSettingsEntryPoints scope{SSettingsEntryPoints()};
    SArchiveFindParam find;
    EXPECT_EQ(sandbox.Scanner().SetupParsers(), QZ_E_NOTIMPL);
    EXPECT_EQ(sandbox.Scanner().SetupProfiles(), QZ_E_NOTIMPL);
    EXPECT_EQ(sandbox.Scanner().SetupFind(&find), QZ_E_NOTIMPL);
    EXPECT_EQ(sandbox.State().findRecord, nullptr);
}

TEST(KelParser, SetupDialogsGetTheStateBlockAndTheirResultIsHandedOn)
{
    ScannerSandbox sandbox;
    QList<void*> seen;
    SSettingsEntryPoints fakes;
    // The fakes answer -1 when handed a parent. Results of 0 and 1 therefore show the scanner
    // passes no parent and hands back the fake's value unchanged.
    fakes.setupParsers = [&seen](void* state, QWidget* parent) {
        seen.append(state);
        return parent ? -1 : 0;
    };
    fakes.setupProfiles = [&seen](void* state, QWidget* parent) {
        seen.append(state);
        return parent ? -1 : 1;
    };
    ScopedSettingsEntryPoints scope(fakes);
    EXPECT_EQ(sandbox.Scanner().SetupParsers(), 0);
    EXPECT_EQ(sandbox.Scanner().SetupProfiles(), 1);
    // Both dialogs received the current state block.
    EXPECT_EQ(seen, (QList<void*>{&sandbox.State(), &sandbox.State()}));
}

TEST(KelParser, FindRecordIsSetOnlyWhileTheFindDialogRuns)
{
    ScannerSandbox sandbox;
    SArchiveFindParam find;
    bool throwing = false;
    QList<void*> during;
    SSettingsEntryPoints fakes;
    fakes.setupFind = [&](void* state, QWidget*) -> int32_t {
        // Records the block's find record as the dialog sees it.
        during.append(static_cast<QZ_SHARED_PARSER*>(state)->findRecord);
        if (throwing)
            throw std::runtime_error("dialog failed");
        return 1;
    };
    ScopedSettingsEntryPoints scope(fakes);

    // A null record is refused before the dialog is reached.
    EXPECT_EQ(sandbox.Scanner().SetupFind(nullptr), QZ_E_INVALIDARG);
    EXPECT_TRUE(during.isEmpty());
    EXPECT_EQ(sandbox.Scanner().SetupFind(&find), 1);
    // The record is cleared after a normal return and, below, after a throw, while each call saw
    // &find.
    EXPECT_EQ(sandbox.State().findRecord, nullptr);
    throwing = true;
    EXPECT_THROW(sandbox.Scanner().SetupFind(&find), std::runtime_error);
    EXPECT_EQ(sandbox.State().findRecord, nullptr);
    EXPECT_EQ(during, (QList<void*>{&find, &find}));
}

TEST(DeleteFileXXX, MissingFilesAndDanglingLinks)
{
    MessageRecorder recorder;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("link"));
    // A link whose target does not exist.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(link).constData()), 0);

    // A missing file, a path under a missing folder and a dangling link all count as deleted (1)
    // and post no message.
    EXPECT_EQ(CKelParser::DeleteFileXXX(dir.filePath(QStringLiteral("missing.tmp")), 3, kNoWait), 1);
    EXPECT_EQ(CKelParser::DeleteFileXXX(dir.filePath(QStringLiteral("no/such/folder.tmp")), 3, kNoWait), 1);
    EXPECT_EQ(CKelParser::DeleteFileXXX(link, 3, kNoWait), 1);
    struct stat status {};
    // lstat looks at the link itself, so its failure shows the link was removed.
    EXPECT_NE(::lstat(QFile::encodeName(link).constData(), &status), 0);
    EXPECT_TRUE(recorder.Messages().isEmpty());
}

TEST(DeleteFileXXX, ReadOnlyHiddenFileIsDeleted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".hidden.tmp"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The file is owner read-only, but unlink depends on the folder's permissions rather than the
    // file's, so the file still goes.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    EXPECT_EQ(CKelParser::DeleteFileXXX(path, 3, kNoWait), 1);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(DeleteFileXXX, UndeletablePathGivesAnInformationMessage)
{
    MessageRecorder recorder;
    QTemporaryDir dir;
    // unlink refuses a folder, also for root.
    const QString path = dir.filePath(QStringLiteral("stuck.tmp"));
    // A folder at the file's path cannot be unlinked, which gives 0 and exactly one message.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(CKelParser::DeleteFileXXX(path, 3, kNoWait), 0);
    EXPECT_TRUE(QFileInfo(path).isDir());
    ASSERT_EQ(recorder.Messages().size(), 1);
    const CErrorMessage& message = recorder.Messages().front();
    EXPECT_EQ(message.type, QZ_MSG_INFORMATION);
    EXPECT_EQ(message.code, 0u);
    EXPECT_EQ(message.flags, QZ_MSG_TO_LIST);
    EXPECT_NE(message.bringIntoView, 0u);
    EXPECT_EQ(message.Text(), QStringLiteral("Cannot delete temporary file: '%1'").arg(path));
}

TEST(DeleteFileXXX, FileInALockedFolderStaysButBecomesWritable)
{
    // root may unlink in a read-only folder, so the failure this test needs would not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root deletes files in read-only folders";
    MessageRecorder recorder;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/stuck.tmp");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    // Without write permission on the folder, a non-root user cannot unlink the file.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    EXPECT_EQ(CKelParser::DeleteFileXXX(path, 3, kNoWait), 0);
    // Write permission is restored so QTemporaryDir can remove the folder afterwards.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_TRUE(QFile::exists(path));
    // The failed delete still gave the file owner write permission.
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::WriteOwner);
    EXPECT_EQ(recorder.Messages().size(), 1);
}
