/*
 * Drives the catalogue application through the fixture's Start and Shutdown, or builds a
 * CCatalogApp directly from the fixture's seams, and checks what start and exit leave on disk. It
 * covers the data folders, config.xml and the settings file, the run log, a second start that must
 * end at once, leftover temporary files, log pruning and the order of teardown. Seams such as the
 * scanner factory, data source factory and clock are swapped per test to watch or steer that path.
 * Messages are read back from the Output list's message rows, and files are compared as raw bytes.
 * CLogWriter line formatting and two scanners made in turn are also tested on their own.
 */
#include "AppFixture.h"

#include "app/AppOptions.h"
#include "app/KelParserFacade.h"
#include "app/LogWriter.h"
#include "views/MultiView.h"
#include "frame/OptionsDialog.h"
#include "app/ScannerFacade.h"
#include "app/ViewEventBus.h"

#include "qzshared/QzStatus.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "frame/OutputList.h"
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// Returns an empty string when the file cannot be opened, so a missing log simply fails any later
// contains() check.
QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Counts as written only when every byte went out; a short write fails the assertion that uses
    // it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool ReadBytesAre(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

QStringList Messages(const CCatalogApp& app)
{
    QStringList texts;
    // Column 2 of each message row holds the text; the tests filter and compare only that column.
    COutputList* list = app.MainFrame()->GetOutputList(OUTPUT_LIST_MESSAGES);
    for (int i = 0; i < list->RowCount(); ++i)
        texts.append(list->RowText(i, 2));
    return texts;
}

CErrorMessage Record(int32_t type, uint32_t code, const QString& text)
{
    CErrorMessage record;
    record.type = type;
    record.code = code;
    record.SetText(text);
    return record;
}

// Keeps the C locale for the test's time formats.
class CLocaleScope {
public:
    CLocaleScope() { QLocale::setDefault(QLocale::c()); }
    // Restores the system locale, not whatever default was set before the scope began.
    ~CLocaleScope() { QLocale::setDefault(QLocale::system()); }
};

class AppStartupTest : public AppFixture {};

}  // namespace

TEST_F(AppStartupTest, FirstStartMakesTheFoldersAndWritesConfigAtExit)
{
    auto app = Start();
    for (const char* folder : {"", "Tmp", "Logs", "Data"})
        EXPECT_TRUE(QFileInfo(DataFolder() + QLatin1String(folder)).isDir()) << folder;
    EXPECT_TRUE(QFileInfo(ProgramFolder() + QStringLiteral("/PlugIns")).isDir());
    EXPECT_TRUE(PrivateToOwner(DataFolder() + QStringLiteral("Tmp")));
    // The run log lies in Logs/ and its name is built from the start time, in the same form the
    // pruning test below expects.
    EXPECT_EQ(app->LogPath(), DataFolder() + QStringLiteral("Logs/20050306_122821.log"));
    EXPECT_EQ(app->StorageRoot(), DataFolder() + QStringLiteral("Data/"));
    // Nothing is saved at start; config.xml appears only after Shutdown.
    EXPECT_FALSE(QFile::exists(DataFolder() + QStringLiteral("config.xml")));
    Shutdown(app);

    // Made with an empty argument and then filled by Load, so the check below reads what was saved
    // rather than a default.
    CAppOptions saved(QString{});
    saved.Load(DataFolder() + QStringLiteral("config.xml"));
    EXPECT_EQ(saved.storageRoot, DataFolder() + QStringLiteral("Data/"));
    EXPECT_TRUE(PrivateToOwner(DataFolder() + QStringLiteral("config.xml")));
    QSettings settings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0"));
    // The settings file, like config.xml and Tmp, must be readable by its owner only.
    EXPECT_TRUE(PrivateToOwner(settings.fileName()));
    EXPECT_EQ(settings.value(QStringLiteral("Version/Major")).toInt(), 2);
    EXPECT_EQ(settings.value(QStringLiteral("Version/Minor")).toInt(), 0);
    EXPECT_EQ(settings.value(QStringLiteral("Version/Build")).toInt(), 1043);
    EXPECT_TRUE(settings.contains(QStringLiteral("Version/Suffix")));
}

// A config.xml cut short is told at start, in the Output list and the log, with its place and reason; the
// options written at the end go into a new file only after the old one is kept beside it, byte for byte.
TEST_F(AppStartupTest, AnUnreadableConfigIsToldAndKeptBeforeItIsWrittenOver)
{
    QDir().mkpath(DataFolder());
    const QString config = DataFolder() + QStringLiteral("config.xml");
    const QString cut = QStringLiteral("<options><application><show_grid_lines>true</show_grid_lines>");
    // A UTF-16 byte-order mark followed by the string's code units in host order, which on a
    // little-endian host is UTF-16LE; the elements are never closed, so the document ends early.
    QByteArray original("\xFF\xFE", 2);
    original.append(reinterpret_cast<const char*>(cut.utf16()), cut.size() * 2);
    ASSERT_TRUE(WriteBytes(config, original));

    auto app = Start();
    const QStringList told = Messages(*app).filter(config);
    // Exactly one message names the file; on failure every message is printed to show what was
    // reported instead.
    ASSERT_EQ(told.size(), 1) << Messages(*app).join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("cut short"))) << told[0].toStdString();
    // The same text reaches the log file, not just the Output list.
    EXPECT_TRUE(ReadText(app->LogPath()).contains(told[0]));
    {
        // The options dialog shows the defaults in the file's place, and says so.
        COptions dialog(app->Options(), app->EventBus());
        auto* line = dialog.findChild<QLabel*>(QStringLiteral("unreadableFileLine"));
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->text().contains(config) && line->text().contains(QStringLiteral("cut short")))
            << line->text().toStdString();
    }
    const QString log = app->LogPath();
    Shutdown(app);

    // The old file is kept under its own name plus an ".unreadable-" suffix; exactly one such copy
    // must exist.
    const QStringList kept = QDir(DataFolder()).entryList({QStringLiteral("config.xml.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(ReadBytesAre(DataFolder() + kept[0], original));
    EXPECT_TRUE(ReadText(log).contains(DataFolder() + kept[0]));
    // The file written at exit is whole again and parses.
    EXPECT_TRUE(CXmlSettingsDocument().Load(config));
}

// The registry's settings file, cut short inside a section name, is told at start and kept beside itself byte for
// byte before the settings are written over it.
TEST_F(AppStartupTest, AnUnreadableSettingsFileIsToldAndKeptBeforeItIsWrittenOver)
{
    const QString path = QSettings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0")).fileName();
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray original("[Settings]\nShowGrid=true\n[Workspa");
    ASSERT_TRUE(WriteBytes(path, original));

    auto app = Start();
    const QStringList told = Messages(*app).filter(path);
    // Two messages name the file: the first gives the reason, the second the path of the kept
    // copy.
    ASSERT_EQ(told.size(), 2) << Messages(*app).join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("not a well-formed settings file"))) << told[0].toStdString();
    const QStringList kept = QDir(QFileInfo(path).path()).entryList({QFileInfo(path).fileName() + ".unreadable-*"});
    ASSERT_EQ(kept.size(), 1);
    const QString copy = QFileInfo(path).path() + u'/' + kept[0];
    EXPECT_TRUE(told[1].contains(copy)) << told[1].toStdString();
    EXPECT_TRUE(ReadBytesAre(copy, original));
    Shutdown(app);
}

TEST_F(AppStartupTest, ALongDataFolderKeepsItsWholeStoragePath)
{
    SAppSeams seams = Seams();
    seams.dataBase = m_dir.filePath(QString(250, u'd'));
    CCatalogApp app(std::move(seams));
    const QString data = app.DataFolder() + QStringLiteral("Data/");
    // The storage path must be longer than QZ_OPTION_PATH_MAX, so the check below shows it is not
    // cut to that limit.
    ASSERT_GT(data.size(), QZ_OPTION_PATH_MAX);
    EXPECT_EQ(app.Options()->storageRoot, data);
    EXPECT_TRUE(QFileInfo(data).isDir());
}

// A second start ends at once and leaves the first program's config.xml as it is.
TEST_F(AppStartupTest, ASecondStartDoesNotRewriteTheConfig)
{
    auto first = Start();
    const QString config = DataFolder() + QStringLiteral("config.xml");
    first->Options()->Save();
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Added after Save so that any rewrite by the second program would remove it and change the
    // bytes.
    const QString mark = QStringLiteral("<!-- the first program's -->\r\n");  // the file is UTF-16LE
    file.write(reinterpret_cast<const char*>(mark.utf16()), mark.size() * 2);
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        CCatalogApp second(Seams());
        // The second program reports failure from InitInstance; ExitInstance is still called, as
        // the application's owner would.
        EXPECT_FALSE(second.InitInstance());
        second.ExitInstance();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    Shutdown(first);
}

TEST_F(AppStartupTest, StartOpensOneMaximisedListWindowAndNotesTheStart)
{
    SAppSeams seams = Seams();
    seams.arguments = {QStringLiteral("/media/cdrom")};
    auto app = Start(std::move(seams));
    const QList<QMdiSubWindow*> windows = app->MainFrame()->MdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows[0]->isMaximized());
    EXPECT_EQ(app->FindFirstListWindow(), qobject_cast<CMultiView*>(windows[0]->widget()));
    EXPECT_EQ(Messages(*app), (QStringList{QStringLiteral("Velkor is starting"),
                                            QStringLiteral("Error during parser engine starting"),
                                            QStringLiteral("Error during plugins loading"),
                                            QStringLiteral("Command-line arguments are ignored: /media/cdrom")}));
    // Of the start-up notes only the errors reach the log file, unless everything goes there.
    const QString log = ReadText(app->LogPath());
    // A log line is time, space, type letter, then a six-wide code field that stays blank for code
    // 0, then the text.
    EXPECT_TRUE(log.contains(QStringLiteral(" E       Error during plugins loading\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("Velkor is starting")));

    app->OnFileNew();  // a child is active: the new one is not maximised by force
    EXPECT_EQ(app->MainFrame()->MdiArea()->subWindowList().size(), 2);
    Shutdown(app);
}

TEST_F(AppStartupTest, EverythingToLogFileLogsTheStartNotes)
{
    CLocaleScope locale;
    QSettings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0"))
        .setValue(QStringLiteral("Settings/EverythingToLogFile"), 1);
    auto app = Start();
    const QString log = ReadText(app->LogPath());
    EXPECT_TRUE(log.contains(QStringLiteral(" I       Velkor is starting\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" E       Error during plugins loading\n")));
    Shutdown(app);
    // Never written back: it is switched on only by editing the settings file.
    QSettings settings(QStringLiteral("Harrowen"), QStringLiteral("Velkor 2.0"));
    // Shutdown writes the other Settings values below but leaves this one as the test set it.
    EXPECT_EQ(settings.value(QStringLiteral("Settings/EverythingToLogFile")).toInt(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("Settings/ApplicationLook")).toInt(), LOOK_BLUE);
    EXPECT_EQ(settings.value(QStringLiteral("Settings/MDITabs")).toInt(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("Settings/GradientCaption")).toInt(), 0);
}

TEST(LogWriter, LineFormat)
{
    CLocaleScope locale;
    const QTime time(12, 28, 21);
    const struct {
        int32_t type;
        uint32_t code;
        const char* line;
    } cases[] = {
        {QZ_MSG_INFORMATION, 0, "12:28:21 I       text"},
        {QZ_MSG_ERROR, 5, "12:28:21 E     5 text"},
        {QZ_MSG_WARNING, 123456, "12:28:21 W123456 text"},
        {7, 0x80004005u, "12:28:21 ?-2147467259 text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLogWriter::FormatLine(time, Record(c.type, c.code, QStringLiteral("text"))),
                  QString::fromLatin1(c.line));
    }
}

TEST(LogWriter, TwoRunsInOneSecondAppendToOneFileInUtf8)
{
    CLocaleScope locale;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("20050306_122821.log"));
    const auto clock = [] { return QTime(12, 28, 21); };
    // The first writer is a temporary destroyed at the end of the statement, so the second opens
    // the same path and must append, not truncate.
    CLogWriter(path, clock).WriteLine(Record(QZ_MSG_INFORMATION, 0, QStringLiteral("first run")));
    CLogWriter second(path, clock);
    second.WriteLine(Record(QZ_MSG_WARNING, 2, QStringLiteral("Grüße")));
    second.WriteLine(Record(QZ_MSG_ERROR, 3, QStringLiteral("again")));
    // ReadText decodes as UTF-8, so the umlaut and sharp s match only if the writer wrote UTF-8.
    EXPECT_EQ(ReadText(path), QStringLiteral("12:28:21 I       first run\n12:28:21 W     2 Grüße\n"
                                             "12:28:21 E     3 again\n"));
}

TEST_F(AppStartupTest, BlockedLogsFolderMeansNoLogFile)
{
    QDir().mkpath(DataFolder());
    QFile blocker(DataFolder() + QStringLiteral("Logs"));
    // A plain file named Logs stops the log folder from being created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    CCatalogApp app(Seams());
    EXPECT_TRUE(app.LogPath().isEmpty());
    const CErrorMessage record = Record(QZ_MSG_ERROR, 1, QStringLiteral("dropped"));
    // Writing without a log file must drop the line quietly.
    app.WriteLogLine(&record);
    EXPECT_EQ(SendText2LogFile(QStringLiteral("dropped"), 0), 0);
    // The blocker is the only file in the data folder, so no log went anywhere else.
    EXPECT_EQ(QDir(DataFolder()).entryList(QDir::Files), QStringList{QStringLiteral("Logs")});
}

TEST_F(AppStartupTest, RegistrySectionsPushOnce)
{
    CCatalogApp app(Seams());
    app.SetRegistrySection(QStringLiteral("Status"));
    // Only one level of pushing is allowed: the first push returns 0 and saves Status, the second
    // returns -1 and changes nothing.
    EXPECT_EQ(app.PushRegistrySection(QStringLiteral("Settings")), 0);
    EXPECT_EQ(app.PushRegistrySection(QStringLiteral("Other")), -1);
    EXPECT_EQ(app.RegistrySection(), QStringLiteral("Settings"));
    app.WriteSectionValue(QStringLiteral("Value"), 7);
    EXPECT_EQ(app.PopRegistrySection(), 0);
    EXPECT_EQ(app.RegistrySection(), QStringLiteral("Status"));
    // Popping with nothing pushed returns -1.
    EXPECT_EQ(app.PopRegistrySection(), -1);
    // A value written while Settings was pushed is stored under that section.
    EXPECT_EQ(app.Settings().value(QStringLiteral("Settings/Value")).toInt(), 7);
}

namespace {

// Records teardown events in a shared list so the test can check their order; the plug-in calls
// succeed so the start reports success.
class JournalScanner : public CScannerStandIn {
public:
    explicit JournalScanner(QStringList& journal)
        : m_journal(journal)
    {
    }
    ~JournalScanner() override { m_journal.append(QStringLiteral("scanner")); }
    int32_t SetPlugInPath(const QString&) override { return QZ_S_OK; }
    int32_t ReloadPlugInParsers() override { return QZ_S_OK; }
    bool StopParsing() override
    {
        m_journal.append(QStringLiteral("stop parsing"));
        return true;
    }

private:
    // A reference: the list must outlive the scanner, which holds for the test's local journal.
    QStringList& m_journal;
};

}  // namespace

TEST_F(AppStartupTest, ShutdownRunsInOrder)
{
    QStringList journal;
    SAppSeams seams = Seams();
    seams.scannerFactory = [&journal] { return std::make_unique<JournalScanner>(journal); };
    seams.dataSourceFactory = [&](QSettings& store, IIconSource* icons, const QString& root,
                                  const QString& connection) {
        // Logs the storage root relative to the data folder and the connection string, which is
        // empty by default.
        journal.append(QStringLiteral("open %1|%2").arg(root.mid(DataFolder().size()), connection));
        std::shared_ptr<CCatalogDataSource> real = CreateCatalogDataSource(store, icons, root, connection);
        // An aliasing handle whose deleter owns a copy of the real pointer, so the data source
        // stays alive until the application drops its last handle; the deleter then logs the
        // release and frees it, which is why it is mutable.
        return std::shared_ptr<CCatalogDataSource>(real.get(), [real, &journal](CCatalogDataSource*) mutable {
            journal.append(QStringLiteral("data source"));
            real.reset();
        });
    };
    auto app = Start(std::move(seams));
    EXPECT_EQ(Messages(*app).mid(1, 2), (QStringList{QStringLiteral("Parser engine successfully started"),
                                                     QStringLiteral("Plugins successfully loaded")}));
    QObject::connect(app->MainFrame(), &QObject::destroyed, [&journal] { journal.append(QStringLiteral("frame")); });
    const QString config = DataFolder() + QStringLiteral("config.xml");
    app->MainFrame()->close();
    journal.append(QStringLiteral("closed"));
    app->ExitInstance();
    // ExitInstance alone does not save; the config is written when the application object is
    // destroyed.
    EXPECT_FALSE(QFile::exists(config));
    CViewEvent late(VIEW_EVENT_SHOW_OUTPUT);  // the frame's listeners left the bus with it
    // BroadcastAll returns how many listeners took the event; 0 shows the frame removed its
    // listeners when it was destroyed.
    EXPECT_EQ(app->EventBus()->BroadcastAll(&late), 0);
    app.reset();
    EXPECT_TRUE(QFile::exists(config));
    // Parsing is stopped while the frame closes, before the close call returns; the frame is
    // destroyed next, then the data source is released, and the scanner goes last.
    EXPECT_EQ(journal, (QStringList{QStringLiteral("open Data/|"), QStringLiteral("stop parsing"),
                                    QStringLiteral("closed"), QStringLiteral("frame"), QStringLiteral("data source"),
                                    QStringLiteral("scanner")}));
    // Destroying the application clears the global pointer.
    EXPECT_EQ(theApp(), nullptr);
}

// The data source is opened before the frame exists; its failed connection is reported once the frame receives
// errors. A new list window shows the catalogue root.
TEST_F(AppStartupTest, FailedCatalogueIsReportedAndNewWindowShowsTheRoot)
{
    SAppSeams seams = Seams();
    const QString missing = m_dir.filePath(QStringLiteral("missing"));
    seams.dataSourceFactory = [missing](QSettings& store, IIconSource* icons, const QString&, const QString&) {
        // Every requested root is replaced by a path that does not exist, so opening the catalogue
        // fails.
        return CreateCatalogDataSource(store, icons, missing, QString());
    };
    auto app = Start(std::move(seams));
    EXPECT_TRUE(Messages(*app).contains(QStringLiteral("Unable to open the catalogue %1").arg(missing)));
    ASSERT_NE(app->FindFirstListWindow(), nullptr);
    // Even with the catalogue failing, the new list window still shows the root.
    EXPECT_EQ(app->FindFirstListWindow()->windowTitle(), QStringLiteral("\\Root"));
    Shutdown(app);
}

// A crash leaves extracted (even decrypted) archive entries in "Tmp/": the next start deletes the names the
// scanner makes, and nothing else; a second program that ends at once deletes nothing.
TEST_F(AppStartupTest, StartDeletesTheScannersLeftoverTemporaryFiles)
{
    const QString tmp = DataFolder() + QStringLiteral("Tmp/");
    // A directory whose name fits the pattern must survive, since only the scanner's files are
    // deleted.
    ASSERT_TRUE(QDir().mkpath(tmp + QStringLiteral("qzmp2f")));  // a folder: not the scanner's
    const QStringList leftovers = {QStringLiteral("qzmp0"), QStringLiteral("qzmp1a2.zip"),
                                   QStringLiteral("qzmp7fff.Secret-file_1"), QStringLiteral("qzmp3b.pdf")};
    const QStringList others = {QStringLiteral("qzmp8000.txt"), QStringLiteral("qzmp01.txt"),
                                QStringLiteral("qzmpA.txt"),    QStringLiteral("qzmp12.a.b"),
                                QStringLiteral("qzmp.txt"),     QStringLiteral("notes.txt"),
                                QStringLiteral("qzmp5.ext+"),   QStringLiteral("xqzmp5")};
    auto write = [&tmp](const QString& name) {
        QFile file(tmp + name);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    for (const QString& name : leftovers + others)
        ASSERT_TRUE(write(name)) << name.toStdString();
    // A link is deleted itself, never what it points at.
    const QString target = m_dir.filePath(QStringLiteral("kept.txt"));
    ASSERT_TRUE(QFile(target).open(QIODevice::WriteOnly));
    // The link's name fits the pattern, so the link goes, and the check below shows its target
    // stays.
    ASSERT_TRUE(QFile::link(target, tmp + QStringLiteral("qzmp44.txt")));

    auto first = Start();
    QStringList expected = others;
    expected << QStringLiteral("qzmp2f");
    expected.sort();
    // QDir::System is needed so that a dangling or leftover link would still be listed.
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name), expected);
    EXPECT_TRUE(QFile::exists(target));

    // Rewritten after the first start so that a deletion by the second program would show.
    ASSERT_TRUE(write(leftovers[1]));
    {
        CCatalogApp second(Seams());
        EXPECT_FALSE(second.InitInstance());
        second.ExitInstance();
    }
    EXPECT_TRUE(QFile::exists(tmp + leftovers[1]));
    Shutdown(first);
}

// The start keeps the 20 most recent run logs, its own among them; other files stay, and a second start
// that ends at once removes nothing.
TEST_F(AppStartupTest, StartKeepsTheMostRecentLogs)
{
    const QString logs = DataFolder() + QStringLiteral("Logs/");
    ASSERT_TRUE(QDir().mkpath(logs));
    QStringList runs;
    for (int day = 1; day <= 25; ++day)
        runs << QStringLiteral("200502%1_101010.log").arg(day, 2, 10, QLatin1Char('0'));
    const QStringList others = {QStringLiteral("notes.txt"), QStringLiteral("saved.log"),
                                QStringLiteral("20050101_1010.log")};
    for (const QString& name : runs + others)
        ASSERT_TRUE(QFile(logs + name).open(QIODevice::WriteOnly)) << name.toStdString();

    auto app = Start();
    ASSERT_TRUE(QFile(app->LogPath()).open(QIODevice::WriteOnly));
    // Of 25 old runs plus the new log, 20 are kept: the new one and the 19 most recent, so the
    // first 6 are dropped; the other names, including one with a shorter time part, do not count
    // as run logs.
    QStringList expected = runs.mid(6) + others + QStringList{QStringLiteral("20050306_122821.log")};
    expected.sort();
    EXPECT_EQ(QDir(logs).entryList(QDir::Files, QDir::Name), expected);
    {
        SAppSeams seams = Seams();
        // A later clock gives the second program another log name; it still removes nothing and
        // creates no log.
        seams.clock = [] { return QDateTime(QDate(2005, 3, 7), QTime(9, 0, 0)); };
        CCatalogApp second(std::move(seams));
        EXPECT_FALSE(second.InitInstance());
        second.ExitInstance();
    }
    EXPECT_EQ(QDir(logs).entryList(QDir::Files, QDir::Name), expected);
    Shutdown(app);
}

// The scanner of the main program, made and destroyed twice in one process: the second builds its registry
// from the same icon groups as the first.
TEST(KelParserFacade, TwoScannersInTurn)
{
    // Two rounds in one process: the second scanner must rebuild its registry after the first is
    // destroyed.
    for (int round = 0; round < 2; ++round) {
        QTemporaryDir folder;
        CKelParserFacade scanner;
        scanner.SetDataFilePath(folder.path() + QLatin1Char('/'));
        scanner.SetTmpFilePath(folder.path() + QLatin1Char('/'));
        EXPECT_EQ(scanner.ReloadPlugInParsers(), QZ_S_OK) << round;
        int index = 7;
        QImage icon;
        EXPECT_EQ(scanner.GetIconForExtension(QStringLiteral("txt"), &index, &icon, nullptr, nullptr, nullptr, nullptr),
                  QZ_S_OK)
            << round;
        // An icon is returned for a known extension in both rounds, always 16 by 16.
        EXPECT_EQ(icon.size(), QSize(16, 16)) << round;
    }
}
