// The scan engine: starting and ending a scan, the job window's calls, the start and end messages, the code
// page, pause, resume and cancel.
#include "HostFaults.h"
#include "ScanFixture.h"

#include "qzarchive/ArchiveVolume.h"
#include "qzshared/QzStatus.h"
#include "qzstorage/FileEx.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QWidget>

#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {

class ScanEngineTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        m_rule.text_filter = QStringLiteral("txt");
        m_rule.archive_filter = QStringLiteral("zip");
        WriteFile(QStringLiteral("a.txt"), "a");
        WriteFile(QStringLiteral("Sub/b.txt"), "b");
    }
    // The host path as the system writes it: "/" between levels, letter case kept.
    QString Root() const { return Source(); }
};

// A job window that refuses to close.
class StayingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

TEST_F(ScanEngineTest, TwoPassesTellTheJobWindowAndTheLog)
{
    m_job.alias = QStringLiteral("Holiday");
    ASSERT_EQ(Run(), QZ_S_OK);
    const QString root = Root();
    EXPECT_EQ(m_sink.events, (QStringList{
                                 QStringLiteral("started counting"),
                                 QStringLiteral("folder ") + root,
                                 QStringLiteral("folder ") + root + QStringLiteral("Sub/"),
                                 QStringLiteral("folder ") + root + QStringLiteral("Sub/"),
                                 QStringLiteral("folder ") + root,
                                 QStringLiteral("started work"),
                                 QStringLiteral("folder ") + root,
                                 QStringLiteral("folder ") + root + QStringLiteral("Sub/"),
                                 QStringLiteral("folder ") + root + QStringLiteral("Sub/"),
                                 QStringLiteral("folder ") + root,
                                 QStringLiteral("refresh"),
                                 QStringLiteral("finished"),
                             }));
    EXPECT_EQ(m_sink.files, (QStringList{root + QStringLiteral("a.txt"), root + QStringLiteral("Sub/b.txt")}));
    EXPECT_EQ(m_sink.last.totalFiles, 2);
    EXPECT_EQ(m_sink.last.processedFiles, 2);
    EXPECT_EQ(m_sink.last.scannedFolders, 2);
    EXPECT_FALSE(m_sink.last.counting);
    EXPECT_EQ(Messages(QZ_MSG_INFORMATION),
              (QStringList{QStringLiteral("Start of scanning: Disk [Holiday]"), QStringLiteral("End of scanning")}));
    EXPECT_EQ(m_job.action, QZ_JOB_COMMIT);
    EXPECT_EQ(m_job.sourceRootPath, Source());
    EXPECT_EQ(State().scanThread.load(), nullptr);
    EXPECT_EQ(State().folderStack, QStringList());
    // The worker's last call, once, just before its done event.
    EXPECT_EQ(m_sink.ended, 1);
    EXPECT_EQ(m_sink.eventsWhenEnded, m_sink.events.size());
    EXPECT_FALSE(m_sink.doneWhenEnded);

    // Without an alias the image name stands alone; a root that ends in a separator keeps it.
    m_messages.clear();
    m_job.alias.clear();
    NewVolume();
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(Messages(QZ_MSG_INFORMATION).value(0), QStringLiteral("Start of scanning: Disk"));
    EXPECT_EQ(m_job.sourceRootPath, Source());
}

TEST_F(ScanEngineTest, CodePageComesFromTheRule)
{
    const QList<QPair<QString, uint32_t>> cases = {
        {QStringLiteral("utf-8"), 65001}, {QStringLiteral("UTF-7"), 65000}, {QStringLiteral("oem"), 1},
        {QStringLiteral("Macintosh"), 2}, {QStringLiteral("symbol"), 42},   {QStringLiteral("latin-1"), 0},
    };
    for (const auto& [name, codePage] : cases) {
        SCOPED_TRACE(name.toStdString());
        m_rule.code_page = name;
        m_parsers.codePage = 12345;
        ASSERT_EQ(Run(), QZ_S_OK);
        EXPECT_EQ(m_parsers.codePage.load(), codePage);
    }
}

TEST_F(ScanEngineTest, CancelInTheCountingPassEndsWithoutStoring)
{
    m_sink.onCounters = [this](const SScanCounters& counters) {
        if (counters.counting)
            State().runState = -1;
    };
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(m_job.action, QZ_JOB_CANCELLED);
    EXPECT_EQ(Messages(QZ_MSG_INFORMATION).mid(1),
              (QStringList{QStringLiteral("The scan was cancelled: nothing was stored."),
                           QStringLiteral("End of scanning")}));
    EXPECT_FALSE(m_sink.events.contains(QStringLiteral("finished")));
    EXPECT_EQ(m_sink.events.mid(m_sink.events.indexOf(QStringLiteral("started work"))),
              QStringList{QStringLiteral("started work")});
    EXPECT_EQ(State().totalFiles.load(), 1);
    EXPECT_EQ(m_sink.ended, 1);
    EXPECT_FALSE(m_sink.doneWhenEnded);
}

TEST_F(ScanEngineTest, CancelInsideAnArchiveStopsAtOnce)
{
    WriteFile(QStringLiteral("arc.zip"),
              FakeArchive().Folder(QStringLiteral("d")).File(QStringLiteral("d/x.txt"), "x").File(QStringLiteral("d/y.txt"), "y").Bytes());
    m_sink.onCounters = [this](const SScanCounters& counters) {
        if (!counters.counting && State().GetCurrentPath().endsWith(QStringLiteral("arc.zip#/d/")))
            State().runState = -1;
    };
    ASSERT_EQ(Run(), QZ_S_OK);
    EXPECT_EQ(m_job.action, QZ_JOB_CANCELLED);
    // Entering the archive's folder is followed only by leaving the source root: no archive level says goodbye.
    EXPECT_EQ(m_sink.events.mid(m_sink.events.size() - 2),
              (QStringList{QStringLiteral("folder ") + Root() + QStringLiteral("arc.zip#/d/"),
                           QStringLiteral("folder ") + Root()}));
    EXPECT_EQ(State().processedFiles.load(), 3);
    EXPECT_EQ(State().folderStack, QStringList());
    // The volume's current folder stayed inside the archive.
    CArchiveFolderItem item = {};
    item.SetName(QStringLiteral("later"));
    ASSERT_EQ(m_job.volume->CreateFolderItem(&item), QZ_S_OK);
    EXPECT_EQ(Tree().filter(QStringLiteral("later")), QStringList{QStringLiteral("arc.zip\\d\\later 0x0 0")});
    EXPECT_EQ(TempFiles(), QStringList());
}

// The medium goes away at the first file of the work pass: the files of the listing already taken are no
// longer there, nor are the folders not yet listed.
TEST_F(ScanEngineTest, MediumThatGoesAwayStopsTheScanWithOneMessage)
{
    for (int i = 0; i < 5; ++i)
        WriteFile(QStringLiteral("Sub/f%1.txt").arg(i), "f");
    const QString source = m_job.sourceRootPath;
    const QString away = m_dir.path() + QStringLiteral("/away");
    enum Loss { Renamed, Replaced, ShareDied };
    const struct {
        const char* name;
        Loss loss;
        const char* reason;
    } cases[] = {
        {"renamed away", Renamed, "No such file or directory"},
        // Another folder (an empty mount point) stands where the root was, as after a USB stick was pulled.
        {"unmounted or replaced", Replaced, "it was unmounted, moved or replaced"},
        {"its share died", ShareDied, "Transport endpoint is not connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.loss == ShareDied && !DeadShare::Possible())
            continue;  // mounting a FUSE file system needs root and /dev/fuse
        NewVolume();
        m_messages.clear();
        m_sink.events.clear();
        std::optional<DeadShare> share;
        m_sink.onCounters = [&](const SScanCounters& counters) {
            if (counters.counting || counters.processedFiles != 1)
                return;
            if (c.loss == ShareDied) {
                share.emplace(QFile::encodeName(source));
                return;
            }
            ASSERT_TRUE(QDir().rename(source, away));
            if (c.loss == Replaced) {
                ASSERT_TRUE(QDir().mkdir(source));
            }
        };
        ASSERT_EQ(Run(), QZ_S_OK);
        const QString text = QStringLiteral("Cannot read the medium '%1': %2. The scan stopped without storing anything.")
                                 .arg(Root(), QString::fromLatin1(c.reason));
        EXPECT_EQ(Messages(QZ_MSG_ERROR), QStringList{text});
        EXPECT_TRUE(MessagesTo(QZ_MSG_TO_LOG).contains(text));
        EXPECT_EQ(Messages(QZ_MSG_WARNING), QStringList());
        EXPECT_EQ(m_sink.events.last(), QStringLiteral("stopped ") + text);
        EXPECT_FALSE(m_sink.events.contains(QStringLiteral("finished")));
        EXPECT_EQ(m_job.action, QZ_JOB_CANCELLED);
        // The medium comes back for the next case.
        if (c.loss == ShareDied) {
            ASSERT_TRUE(share && share->Mounted());
            share.reset();
            continue;
        }
        ASSERT_TRUE(QDir(source).removeRecursively());
        ASSERT_TRUE(QDir().rename(away, source));
    }
}

// Fails every write to a catalogue file while it lives, as a full disk does.
class FullDisk : public CFileFaultInjector {
public:
    FullDisk() { CFileEx::SetFaultInjector(this); }
    ~FullDisk() override { CFileEx::SetFaultInjector(nullptr); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool AllowWrite(uint64_t, uint32_t) override { return false; }
};

// A scanned volume gathers its writes in memory (4 MiB of pages) and writes them when the pages are needed for
// more, and at the end of the scan: a large text makes them leave in the middle of the walk.
TEST_F(ScanEngineTest, CatalogueThatCannotBeWrittenStopsTheScanAndNamesItsFile)
{
    QString large;
    QRandomGenerator random(34);
    for (int i = 0; i < 3'000'000; ++i)
        large.append(QChar(char16_t(0x4E00 + random.bounded(0x5000))));  // stored as it is: nothing to compress
    const QString text = QStringLiteral("Cannot write to the catalogue file '%1/catalog/Disk.tmp': No space left on "
                                        "device. The scan stopped without storing anything.")
                             .arg(m_dir.path());
    // A scan's file has a name of its own: "Disk.<16 hex digits>.tmp".
    const auto ownNameLeft = [](QString message) {
        return message.replace(QRegularExpression(QStringLiteral("\\.[0-9a-f]{16}\\.tmp'")), QStringLiteral(".tmp'"));
    };
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "pages leave during the walk" : "everything leaves at the end");
        if (atOnce)
            WriteFile(QStringLiteral("Large.txt"), large.toUtf8());
        NewVolume();
        m_messages.clear();
        m_sink.events.clear();
        {
            FullDisk disk;
            ASSERT_EQ(Run(), QZ_S_OK);
        }
        const QStringList errors = Messages(QZ_MSG_ERROR);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(ownNameLeft(errors.first()), text);
        EXPECT_TRUE(MessagesTo(QZ_MSG_TO_LOG).contains(errors.first()));
        EXPECT_EQ(Messages(QZ_MSG_WARNING), QStringList());
        EXPECT_EQ(ownNameLeft(m_sink.events.last()), QStringLiteral("stopped ") + text);
        EXPECT_FALSE(m_sink.events.contains(QStringLiteral("finished")));
        EXPECT_EQ(m_job.action, QZ_JOB_CANCELLED);
        // Sub/b.txt, after Large.txt, is reached only when the failure shows at the end.
        EXPECT_EQ(State().processedFiles.load() < State().totalFiles.load(), atOnce);
    }
}

// Every message of a scan reaches the run log as well as the output list; a cancelled scan says that nothing
// was stored.
TEST_F(ScanEngineTest, TheLogTellsWhatTheOutputListTells)
{
    WriteFile(QStringLiteral("z.txt"), "z");
    const QByteArray sub = QFile::encodeName(Source() + QStringLiteral("Sub"));
    ASSERT_EQ(::chmod(sub.constData(), 0300), 0);  // cannot be listed
    m_sink.onCounters = [this](const SScanCounters& counters) {
        if (!counters.counting && counters.processedFiles == 1)  // z.txt: the count starts at -1
            State().runState = -1;
    };
    {
        ScopedFolderPermissions asAnyone;
        ASSERT_EQ(Run(), QZ_S_OK);
    }
    ASSERT_EQ(::chmod(sub.constData(), 0700), 0);
    EXPECT_EQ(m_job.action, QZ_JOB_CANCELLED);
    const QStringList told = {
        QStringLiteral("Start of scanning: Disk"),
        QStringLiteral("Cannot list the folder '%1Sub/': Permission denied").arg(Root()),
        QStringLiteral("The scan was cancelled: nothing was stored."),
        QStringLiteral("End of scanning"),
    };
    EXPECT_EQ(MessagesTo(QZ_MSG_TO_LIST), told);
    EXPECT_EQ(MessagesTo(QZ_MSG_TO_LOG), told);
}

// A cancel the user confirms while the worker tells its end: the worker either says the scan was cancelled and
// drops it, or keeps it for the job window, which then says so and drops it. Never dropped without a word.
TEST_F(ScanEngineTest, ACancelWhileTheWorkerEndsIsToldOnceByOneOfThem)
{
    QObject window;
    SetErrorMessageReceiver(&window, [this](const CErrorMessage& message) {
        m_messages.append(message);
        if (message.Text() == QStringLiteral("End of scanning"))
            State().runState = -1;  // the user's Yes, handled by the window while the worker waits for this call
    });
    ASSERT_EQ(Run(), QZ_S_OK);
    ClearErrorMessageReceiver();
    const bool toldByWorker = Messages(QZ_MSG_INFORMATION).contains(QzScanCancelledText());
    EXPECT_EQ(m_job.action == QZ_JOB_CANCELLED, toldByWorker);
}

TEST_F(ScanEngineTest, PauseHoldsTheWorkerUntilResumed)
{
    std::atomic<bool> paused{false};
    m_sink.onCounters = [&](const SScanCounters& counters) {
        if (!counters.counting && counters.processedFiles == 1 && !paused.exchange(true)) {
            State().runState = 0;
            State().pauseEvent.Reset();
        }
    };
    ASSERT_EQ(Start(), QZ_S_OK);
    while (!paused)
        QCoreApplication::processEvents();
    // While paused, a second scan cannot start and the counters stand still.
    EXPECT_EQ(Scanner().Parse(&m_job), QZ_E_FAIL);
    const int32_t before = State().processedFiles;
    std::thread resumer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(State().processedFiles.load(), before);
        State().runState = 1;
        State().pauseEvent.Set();
    });
    WaitForEnd();
    resumer.join();
    EXPECT_EQ(m_job.action, QZ_JOB_COMMIT);
    EXPECT_EQ(State().processedFiles.load(), 2);
}

TEST_F(ScanEngineTest, FailuresToStartLeaveTheScannerIdle)
{
    SSettingsEntryPoints refusing;
    refusing.createJobWindow = [](void*) { return 1; };
    {
        ScopedSettingsEntryPoints scoped(refusing);
        EXPECT_EQ(Start(), QZ_E_FAIL);
    }
    EXPECT_EQ(State().runState.load(), -1);
    EXPECT_TRUE(State().doneEvent.IsSet());

    CArchiveVolume* volume = std::exchange(m_job.volume, nullptr);
    EXPECT_EQ(Start(), QZ_E_FAIL);
    m_job.volume = volume;
    EXPECT_EQ(State().runState.load(), -1);
}

TEST_F(ScanEngineTest, UnknownRuleWritesNothing)
{
    ASSERT_EQ(Start(), QZ_S_OK);
    WaitForEnd();
    // Start put the rule at the end of the table; a second scan names a rule past it.
    State().ruleIndex = int32_t(State().rules.size());
    m_sink.events.clear();
    m_messages.clear();
    NewVolume();
    ASSERT_EQ(Scanner().Parse(&m_job), QZ_S_OK);
    WaitForEnd();
    EXPECT_EQ(m_job.action, QZ_JOB_CANCELLED);
    EXPECT_EQ(m_sink.events, QStringList{QStringLiteral("cancel")});
    EXPECT_EQ(Messages(QZ_MSG_ERROR).size(), 1);
    EXPECT_EQ(Tree(), QStringList());
}

TEST_F(ScanEngineTest, DestroyingTheScannerCancelsARunningScan)
{
    auto sandbox = std::make_unique<ScannerSandbox>();
    QZ_SHARED_PARSER& state = sandbox->State();
    m_statePtr = &state;
    state.rules.push_back(std::make_unique<QZ_PROFILE>(m_rule));
    state.ruleIndex = int32_t(state.rules.size() - 1);
    std::atomic<bool> paused{false};
    m_sink.onCounters = [&](const SScanCounters&) {
        if (!paused.exchange(true)) {
            state.runState = 0;
            state.pauseEvent.Reset();
        }
    };
    sandbox->Scanner().SetScanServices(m_services);
    ASSERT_EQ(sandbox->Scanner().Parse(&m_job), QZ_S_OK);
    while (!paused)
        QCoreApplication::processEvents();
    sandbox.reset();
    EXPECT_EQ(m_job.action, QZ_JOB_CANCELLED);
}

TEST_F(ScanEngineTest, WizardAndStopReachTheSettingsLibraryAndTheJobWindow)
{
    QWidget window;
    SSettingsEntryPoints entryPoints;
    entryPoints.setupParsing = [](void* state, QWidget*) {
        static_cast<QZ_SHARED_PARSER*>(state)->job->action = QZ_JOB_SCAN;
        return 1;
    };
    ScopedSettingsEntryPoints scoped(entryPoints);
    EXPECT_EQ(Scanner().ParseWizard(&m_job), QZ_S_OK);
    EXPECT_EQ(State().job, &m_job);
    EXPECT_EQ(m_job.action, QZ_JOB_SCAN);
    // The volume overload runs the wizard first and gives up when it was not confirmed.
    EXPECT_EQ(Scanner().Parse(static_cast<CArchiveVolume*>(nullptr)), QZ_E_FAIL);

    // Stopping closes the job window at once; a window that stays open (the user let the scan run on) says so.
    window.show();
    State().jobWindow = &window;
    EXPECT_EQ(Scanner().StopParsing(), QZ_S_OK);
    EXPECT_FALSE(window.isVisible());
    StayingWindow staying;
    staying.show();
    State().jobWindow = &staying;
    EXPECT_EQ(Scanner().StopParsing(), 1);
    EXPECT_TRUE(staying.isVisible());
}
