// The create-media-image wizard with fake drives and a fake CDDB service over a real directory catalogue, and
// the pieces of its pages that need no widgets.
#include "SettingsFixture.h"

#include "CDDBTestSupport.h"
#include "CddbLookUp.h"
#include "DialogParts.h"
#include "ImageName.h"
#include "MediaServices.h"
#include "RuleOps.h"
#include "SetupVolume.h"
#include "VolumePages.h"
#include "qzarchive/ADODatabase.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzctlgset/SettingsDialogs.h"
#include "qzshared/CDDBServerSetting.h"
#include "qzshared/HelpService.h"
#include "qzxml/XmlSettingsDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QTreeWidget>

#include <atomic>
#include <map>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kCeilingMs = 60000;  // bounds a failing wait only

TEST(ImageNameTest, NamesAndRoots)
{
    const std::pair<const char*, const char*> roots[] = {
        {"", ""}, {"/", "/"}, {"/media/cd", "/media/cd/"}, {"/media/cd/", "/media/cd/"}, {"/dev/sr0", "/dev/sr0/"}};
    for (const auto& [path, root] : roots)
        EXPECT_EQ(NormaliseSourceRoot(QString::fromLatin1(path)), QString::fromLatin1(root)) << path;

    // A volume without a label is named after its folder.
    const struct {
        const char* label;
        uint32_t serial;
        const char* folder;
        const char* name;
    } proposals[] = {{"BACKUP", 0x1A2B3C4D, "usb", "BACKUP_1A2B3C4D"},
                     {"", 0xABC, "usb", "usb"},
                     {"", 0, "Photos 2004", "Photos 2004"},
                     {"", 0, "", "Untitled"}};
    for (const auto& p : proposals)
        EXPECT_EQ(ProposeImageName(p.label, p.serial, p.folder), QString::fromUtf8(p.name)) << p.label << p.folder;

    const std::pair<QString, QString> names[] = {{"my disk #2", "my disk 2"},
                                                 {"Fotos_2004", "Fotos_2004"},
                                                 {"Ürlaub/Ära.2", "ÜrlaubÄra2"},
                                                 {"a\tb", "ab"},
                                                 {"#?!", ""}};
    for (const auto& [name, stripped] : names)
        EXPECT_EQ(StripImageName(name), stripped) << name.toStdString();
}

TEST(ImageNameTest, TrackRows)
{
    const QList<CCDDBTrackPosition> positions = {{0, 2, 0}, {3, 7, 10}, {12, 0, 0}, {11, 58, 0}};
    const QList<STrackRow> rows = BuildTrackRows(positions, {"Intro", "Song"});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].number, "1");
    EXPECT_EQ(rows[0].title, "Intro");
    EXPECT_EQ(rows[0].lengthSeconds, 185);
    EXPECT_EQ(rows[0].length, " 3:05");
    EXPECT_EQ(rows[1].lengthSeconds, 533);
    EXPECT_EQ(rows[1].length, " 8:53");
    EXPECT_EQ(rows[2].title, "Track03.cda");  // the album has no title for it
    EXPECT_EQ(rows[2].lengthSeconds, 0);      // a damaged table of contents: the track would end before it starts
    EXPECT_EQ(rows[2].length, " 0:00");
    EXPECT_TRUE(BuildTrackRows({{0, 2, 0}}, {}).isEmpty());
}

TEST(MediaTypeTest, DrivesAndPaths)
{
    const struct {
        QZE_DriveType type;
        bool floppy, belowRoot;
        int32_t mediaType;
    } cases[] = {
        {QZ_DRIVE_NO_ROOT_DIR, false, false, 0}, {QZ_DRIVE_UNKNOWN, false, false, 0},
        {QZ_DRIVE_CDROM, false, false, 1},       {QZ_DRIVE_REMOVABLE, true, false, 2},
        {QZ_DRIVE_REMOVABLE, false, false, 5},   {QZ_DRIVE_FIXED, false, false, 4},
        {QZ_DRIVE_REMOTE, false, false, 4},      {QZ_DRIVE_RAMDISK, false, false, 4},
        {QZ_DRIVE_CDROM, false, true, 4},        {QZ_DRIVE_REMOVABLE, true, true, 4},
    };
    for (const auto& c : cases) {
        SPathDrive drive;
        drive.type = c.type;
        drive.floppy = c.floppy;
        drive.belowRoot = c.belowRoot;
        EXPECT_EQ(MediaTypeFor(drive), c.mediaType) << c.type << c.floppy << c.belowRoot;
    }
    const std::pair<const char*, uint32_t> uuids[] = {{"1A2B-3C4D", 0x1A2B3C4D},
                                                      {"0f1e2d3c-aaaa-bbbb-cccc-000000000000", 0x0F1E2D3C},
                                                      {"12AB", 0},
                                                      {"xyz-1234-5678", 0}};
    for (const auto& [uuid, serial] : uuids)
        EXPECT_EQ(SerialFromUuid(QString::fromLatin1(uuid)), serial) << uuid;
}

// The computer's own drives: whatever is mounted, a folder lies below its file system's root.
TEST(LinuxDrivesTest, PathsOfTheHost)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("a folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    IDriveProvider& drives = CMediaServices::current().drives();
    const SPathDrive drive = drives.driveOf(folder);
    EXPECT_NE(drive.type, QZ_DRIVE_NO_ROOT_DIR);
    EXPECT_TRUE(drive.belowRoot);
    EXPECT_EQ(MediaTypeFor(drive), 4);
    EXPECT_TRUE(drive.root.endsWith('/'));
    QString label;
    uint32_t serial = 0;
    EXPECT_FALSE(drives.volumeInformation(folder, &label, &serial));
    EXPECT_TRUE(drives.volumeInformation(drive.root, &label, &serial));
    EXPECT_EQ(drives.driveOf(dir.filePath("missing/x")).type, QZ_DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(drives.driveOf(QString()).type, QZ_DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(drives.displayName(folder + "/"), "a folder");
    for (const SDrive& removable : drives.drives())
        EXPECT_TRUE(removable.type == QZ_DRIVE_CDROM || removable.type == QZ_DRIVE_REMOVABLE);
    EXPECT_EQ(MediaInfoText(QString(), drives), "Unknown");
}

class CFakeDrives : public IDriveProvider {
public:
    QList<SDrive> drives() override { return list; }
    SPathDrive driveOf(const QString& path) override
    {
        const auto found = paths.find(path);
        return found == paths.end() ? SPathDrive{} : found->second;
    }
    bool volumeInformation(const QString& root, QString* label, uint32_t* serial) override
    {
        const auto found = volumes.find(root);
        if (found == volumes.end())
            return false;
        *label = found->second.first;
        *serial = found->second.second;
        return true;
    }
    QString displayName(const QString& path) override { return names.count(path) ? names[path] : QString(); }

    QList<SDrive> list;
    std::map<QString, SPathDrive> paths;
    std::map<QString, std::pair<QString, uint32_t>> volumes;
    std::map<QString, QString> names;
};

// The computer's own server commands, sent to the test's server on 127.0.0.1 whatever host and port the site names.
class CRedirectedServer : public ICddbServer {
public:
    CRedirectedServer(std::unique_ptr<ICddbServer> server, int port) : m_server(std::move(server)), m_port(port) {}
    bool sites(const CCDDBSite& site) override { return m_server->sites(Local(site)); }
    bool query(const CCDDBSite& site, uint32_t discId, const QList<CCDDBTrackPosition>& positions,
               QList<CCDDBQueryResult>* results) override
    {
        return m_server->query(Local(site), discId, positions, results);
    }
    bool read(const CCDDBSite& site, uint32_t discId, const QString& category, CCDDBRecord* record) override
    {
        return m_server->read(Local(site), discId, category, record);
    }
    QString failure() override { return m_server->failure(); }

private:
    CCDDBSite Local(CCDDBSite site) const
    {
        site.host = "127.0.0.1";
        site.port = m_port;
        return site;
    }
    std::unique_ptr<ICddbServer> m_server;
    int m_port;
};

class CFakeCddb;

// Answers from the fake's lists and records the calls; called on the lookup's worker thread, which has ended before
// the test reads what it recorded.
class CFakeServer : public ICddbServer {
public:
    CFakeServer(CFakeCddb& fake, const std::atomic<bool>* abort);
    ~CFakeServer() override { *m_gone = true; }
    CFakeServer(const CFakeServer&) = delete;
    CFakeServer& operator=(const CFakeServer&) = delete;
    bool sites(const CCDDBSite& site) override;
    bool query(const CCDDBSite&, uint32_t, const QList<CCDDBTrackPosition>&, QList<CCDDBQueryResult>* out) override;
    bool read(const CCDDBSite&, uint32_t id, const QString& category, CCDDBRecord* record) override;
    QString failure() override { return QStringLiteral("401 No such CD entry"); }

private:
    CFakeCddb& m_fake;
    const std::atomic<bool>* m_abort;
    std::shared_ptr<std::atomic<bool>> m_gone;
};

class CFakeCddb : public ICddbService {
public:
    bool connected() override { return online; }
    bool computeDiscId(const QString& root, uint32_t* id) override
    {
        roots.append(root);
        if (discReadsLeft-- <= 0)
            return false;
        *id = discId;
        return true;
    }
    bool trackPositions(const QString&, QList<CCDDBTrackPosition>* out) override
    {
        if (!positionsReadable)
            return false;
        *out = positions;
        return true;
    }
    std::unique_ptr<ICddbServer> server(const std::atomic<bool>* abort) override
    {
        if (serverPort != 0)
            return std::make_unique<CRedirectedServer>(CMediaServices().cddb().server(abort), serverPort);
        return std::make_unique<CFakeServer>(*this, abort);
    }
    std::chrono::milliseconds lookUpDeadline() override { return deadline; }

    std::chrono::milliseconds deadline = ICddbService::lookUpDeadline();
    int serverPort = 0;  // not 0: the computer's own commands go to the test's server on this port
    bool online = true;
    int discReadsLeft = 1000;
    uint32_t discId = 0x2A0B3C03;
    bool positionsReadable = true;
    QList<CCDDBTrackPosition> positions = {{0, 2, 0}, {3, 32, 0}, {7, 2, 0}, {6, 50, 0}};
    bool sitesAnswer = true;
    bool queryAnswers = true;
    QList<CCDDBQueryResult> results;
    QList<CCDDBRecord> records;
    int failingRead = 0;  // 1-based number of the read that fails; 0 none
    bool sitesHangs = false;  // the sites command waits until the lookup is aborted
    std::shared_ptr<std::atomic<bool>> abortSeen = std::make_shared<std::atomic<bool>>(false);
    // Raised when the lookup's worker lets its server go, the last thing it does.
    std::shared_ptr<std::atomic<bool>> serverGone = std::make_shared<std::atomic<bool>>(false);
    QStringList roots, hosts, reads;
};

CFakeServer::CFakeServer(CFakeCddb& fake, const std::atomic<bool>* abort)
    : m_fake(fake), m_abort(abort), m_gone(fake.serverGone)
{
}

bool CFakeServer::sites(const CCDDBSite& site)
{
    m_fake.hosts.append(QStringLiteral("%1:%2").arg(site.host).arg(site.port));
    if (!m_fake.sitesHangs)
        return m_fake.sitesAnswer;
    while (!m_abort->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *m_fake.abortSeen = true;
    return false;
}

bool CFakeServer::query(const CCDDBSite&, uint32_t, const QList<CCDDBTrackPosition>&, QList<CCDDBQueryResult>* out)
{
    *out = m_fake.results;
    return m_fake.queryAnswers;
}

bool CFakeServer::read(const CCDDBSite&, uint32_t id, const QString& category, CCDDBRecord* record)
{
    m_fake.reads.append(QStringLiteral("%1 %2").arg(category).arg(id, 0, 16));
    if (m_fake.reads.size() == m_fake.failingRead)
        return false;
    *record = m_fake.records.value(m_fake.reads.size() - 1);
    return true;
}

class CFakeServices : public CMediaServices {
public:
    IDriveProvider& drives() override { return fakeDrives; }
    ICddbService& cddb() override { return fakeCddb; }
    CFakeDrives fakeDrives;
    CFakeCddb fakeCddb;
};

CCDDBRecord Album(const QString& artist, const QString& title, const QStringList& tracks)
{
    CCDDBRecord record;
    record.artist = artist;
    record.title = title;
    record.trackTitles = tracks;
    return record;
}

// Answers the folder chooser.
class CFolderUi : public CScriptedUi {
public:
    QString chooseFolder(QWidget*, const QString& title, const QString&) override
    {
        titles.append(title);
        return chosenFolder;
    }
    QString chosenFolder;
    QStringList titles;
};

class WizardTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        auto scripted = std::make_unique<CFolderUi>();
        ui = folderUi = scripted.get();
        CSettingsUi::install(std::move(scripted));
        auto services = std::make_unique<CFakeServices>();
        fake = services.get();
        CMediaServices::install(std::move(services));

        const QString root = dir.filePath("catalog");
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_EQ(catalog.SetConnection(QZ_CONNECTION_DIRECTORY, root), 0);
        ASSERT_EQ(catalog.CreateFolder("Disks"), 0);
        ASSERT_EQ(catalog.SetCurrentFolder("\\Disks"), 0);
        {
            CArchiveVolumeInfo existing;
            existing.SetName("Existing");
            CArchiveVolume* raw = nullptr;
            ASSERT_EQ(catalog.CreateVolume(&existing, &raw, 0), 0);
            delete raw;
        }
        CArchiveVolumeInfo info;
        info.SetName("Temporary volume");
        CArchiveVolume* raw = nullptr;
        ASSERT_EQ(catalog.CreateVolume(&info, &raw, QZ_VOLUME_TEMPORARY_COMMIT), 0);
        volume.reset(raw);
        ASSERT_EQ(catalog.SetCurrentFolder("\\"), 0);  // the wizard must find the volume's folder itself
        job.volume = volume.get();
        state->job = &job;

        folder = dir.filePath("source");
        ASSERT_TRUE(QDir().mkpath(folder));
        SPathDrive below;
        below.type = QZ_DRIVE_FIXED;
        below.belowRoot = true;
        below.root = "/";
        fake->fakeDrives.paths[folder + "/"] = below;
        fake->fakeDrives.paths[folder] = below;
        fake->fakeDrives.names[folder + "/"] = "source";
        fake->fakeDrives.names["/"] = "Root";
    }
    void TearDown() override
    {
        CMediaServices::install(nullptr);
        SetHelpHandler({});
        SettingsTest::TearDown();
    }

    // A removable drive or a CD drive at root.
    void AddDrive(const QString& root, const QString& name, QZE_DriveType type)
    {
        fake->fakeDrives.list.append({root, name, type});
        SPathDrive drive;
        drive.type = type;
        drive.root = NormaliseSourceRoot(root);
        fake->fakeDrives.paths[root] = drive;
        fake->fakeDrives.paths[NormaliseSourceRoot(root)] = drive;
        fake->fakeDrives.names[NormaliseSourceRoot(root)] = name;
    }
    void NextPage(CSetupVolume& wizard) { Click(wizard, 12324); }
    void BackPage(CSetupVolume& wizard) { Click(wizard, 12323); }
    QString MediaInfo(CSetupVolume& wizard)
    {
        return Child<QLabel>(*wizard.page(QZ_PAGE_MEDIA), "idc_23099")->text();
    }
    QString MediaPath(CSetupVolume& wizard) { return Child<QLineEdit>(wizard, "idc_23097")->text(); }
    void TypePath(CSetupVolume& wizard, const QString& path)
    {
        auto* list = Child<QListWidget>(wizard, "idc_23096");
        list->setCurrentRow(list->count() - 1);  // "From Path"
        Child<QLineEdit>(wizard, "idc_23097")->setText(path);
    }
    QStringList SummaryRows(CSetupVolume& wizard)
    {
        QStringList rows;
        auto* list = Child<QTreeWidget>(wizard, "idc_23184");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.append((item->text(0) + "|" + item->text(1) + "|" + item->text(2)));
        }
        return rows;
    }
    // "path" and "profile" of "qzImage.xml"; empty when there is no such file.
    QStringList ImageSettings()
    {
        CXmlSettingsDocument document;
        if (!document.Load(ImageSettingsPath(state->dataFolder)))
            return {};
        QStringList values;
        for (int node = document.GetFirstChildNode(0); node >= 0; node = document.GetNextSiblingNode(node))
            values.append(*document.GetNodeValue(node));
        return values;
    }
    void WriteImageSettings(const QString& path, const QString& profile)
    {
        CXmlSettingsDocument document;
        const int root = document.AddRootNode("parse_setup");
        document.AddChildNode(root, "path", path);
        document.AddChildNode(root, "profile", profile);
        ASSERT_TRUE(document.Save(ImageSettingsPath(state->dataFolder)));
    }
    // A CD drive at a real folder holding Track01.cda, with three albums on the server.
    QString AudioCd()
    {
        const QString root = dir.filePath("cd");
        EXPECT_TRUE(QDir().mkpath(root));
        QFile track(root + "/Track01.cda");
        EXPECT_TRUE(track.open(QIODevice::WriteOnly));
        AddDrive(root + "/", "Audio CD (sr0)", QZ_DRIVE_CDROM);
        fake->fakeCddb.results = {{"rock", 0x2A0B3C03, "A", "One"}, {"misc", 0x2A0B3C04, "B", "Two"},
                                  {"jazz", 0x2A0B3C05, "C", "Three"}};
        fake->fakeCddb.records = {Album("Artist A", "First", {"a1", "a2", "a3"}),
                                  Album("Artist B", "Second", {"b1", "b2", "b3"}),
                                  Album("Artist C", "Third", {"c1", "c2", "c3"})};
        return root + "/";
    }
    // A wizard on the image name page for the audio CD.
    void ToImagePage(CSetupVolume& wizard, const QString& root)
    {
        auto* list = Child<QListWidget>(wizard, "idc_23096");
        ASSERT_EQ(list->item(0)->text(), "Audio CD (sr0)");
        list->setCurrentRow(0);
        EXPECT_EQ(MediaPath(wizard), root);
        NextPage(wizard);
        ASSERT_EQ(wizard.activeIndex(), QZ_PAGE_IMAGE_NAME);
    }
    static bool LookingUp(CSetupVolume& wizard) { return Child<QWidget>(wizard, "idc_23073")->isVisibleTo(&wizard); }
    // Waits until the CDDB lookup has ended; false when it did not.
    static bool LookUpEnds(CSetupVolume& wizard)
    {
        return QTest::qWaitFor([&wizard] { return !LookingUp(wizard); }, kCeilingMs);
    }
    static QStringList AlbumEntries(CSetupVolume& wizard)
    {
        QStringList entries;
        auto* albums = Child<QComboBox>(wizard, "idc_23107");
        for (int i = 0; i < albums->count(); ++i)
            entries.append(albums->itemText(i));
        return entries;
    }
    // What the page says beside the albums; empty when the note is hidden.
    static QString LookUpNote(CSetupVolume& wizard)
    {
        const auto* note = Child<QLabel>(wizard, "lookUpNote");
        return note->isVisibleTo(&wizard) ? note->text() : QString();
    }
    QStringList TrackTitles(CSetupVolume& wizard)
    {
        QStringList titles;
        auto* tracks = Child<QTreeWidget>(wizard, "idc_23042");
        for (int i = 0; i < tracks->topLevelItemCount(); ++i)
            titles.append(tracks->topLevelItem(i)->text(1));
        return titles;
    }

    CFakeServices* fake = nullptr;
    CFolderUi* folderUi = nullptr;
    CArchiveCatalog catalog;
    std::unique_ptr<CArchiveVolume> volume;
    CParserParam job;
    QString folder;
};

TEST_F(WizardTest, FolderFromMediaToStart)
{
    OnDialog([this](QDialog& dialog) {
        auto& wizard = dynamic_cast<CSetupVolume&>(dialog);
        EXPECT_EQ(wizard.windowTitle(), "Create Media Image");
        EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_MEDIA);
        // First run: no path, nothing selected, only Next offered and not yet enabled.
        EXPECT_EQ(MediaPath(wizard), "");
        EXPECT_TRUE(Child<QListWidget>(wizard, "idc_23096")->selectedItems().isEmpty());
        EXPECT_EQ(MediaInfo(wizard), "Unknown");
        EXPECT_FALSE(Child<QPushButton>(wizard, "idc_12324")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(wizard, "idc_12323")->isEnabled());
        EXPECT_TRUE(Child<QWidget>(wizard, "idc_23192")->isHidden());

        TypePath(wizard, folder);
        EXPECT_EQ(MediaInfo(wizard), "Local Disk - Root");
        NextPage(wizard);
        EXPECT_EQ(job.sourceRootPath, folder + "/");
        EXPECT_EQ(job.mediaType, 4);
        EXPECT_EQ(Child<QLineEdit>(wizard, "idc_23102")->text(), "source");
        EXPECT_FALSE(Child<QCheckBox>(wizard, "idc_23063")->isEnabled());
        // Alias and user index take what the volume record keeps.
        EXPECT_EQ(Child<QLineEdit>(wizard, "idc_23103")->maxLength(), 260);
        EXPECT_EQ(Child<QLineEdit>(wizard, "idc_23104")->maxLength(), 44);
        Child<QLineEdit>(wizard, "idc_23103")->setText("Holiday");
        Child<QLineEdit>(wizard, "idc_23104")->setText("U-7");
        NextPage(wizard);
        EXPECT_EQ(job.action, QZ_JOB_SCAN);

        EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_RULE);
        EXPECT_EQ(Child<QListWidget>(wizard, "idc_23025")->currentRow(), 4);  // no rule chosen before
        EXPECT_EQ(Child<QLabel>(*wizard.page(QZ_PAGE_RULE), "idc_23099")->text(), "Factory comment 5");
        NextPage(wizard);
        EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_SUMMARY);
        EXPECT_EQ(SummaryRows(wizard),
                  (QStringList{"Image name:||source", "Alias:||Holiday", "User index:||U-7",
                               "Path:||" + folder + "/", "Profile:||Maximal details"}));
        EXPECT_FALSE(Child<QPushButton>(wizard, "idc_12324")->isVisible());
        Click(wizard, 12325);
        return wizard.result();
    });
    EXPECT_EQ(qzSetupParsing(state.get(), nullptr), 0);
    EXPECT_EQ(job.action, QZ_JOB_SCAN);
    EXPECT_EQ(job.imageName, "source");
    EXPECT_EQ(job.alias, "Holiday");
    EXPECT_EQ(job.userIndex, "U-7");
    EXPECT_EQ(job.rulePageMark, 2);
    EXPECT_EQ(job.ruleName, "Maximal details");
    EXPECT_EQ(job.ruleText, RuleToXmlText(*state->rules[4]));
    EXPECT_EQ(ImageSettings(), (QStringList{folder, "Maximal details"}));  // the path as typed

    // The next run starts where this one ended; the rule is found without regard to case.
    WriteImageSettings(folder, "DIRECTORY tree ONLY");
    CSetupVolume wizard(state.get());
    EXPECT_EQ(MediaPath(wizard), folder);
    EXPECT_EQ(Child<QListWidget>(wizard, "idc_23096")->currentItem()->text(), "From Path");
    EXPECT_TRUE(Child<QPushButton>(wizard, "idc_12324")->isEnabled());
    EXPECT_EQ(state->ruleIndex, 1);
}

TEST_F(WizardTest, OpensInFrontOfTheActiveWindow)
{
    QWidget owner;
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    QWidget* parent = nullptr;
    OnDialog([&parent](QDialog& dialog) {
        parent = dialog.parentWidget();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(qzSetupParsing(state.get(), nullptr), 1);
    EXPECT_EQ(parent, &owner);
}

TEST_F(WizardTest, RemovableDriveProposesLabelAndSerial)
{
    AddDrive("/media/usb/", "BACKUP (sdb)", QZ_DRIVE_REMOVABLE);
    fake->fakeDrives.volumes["/media/usb/"] = {"BACKUP_DISK_WITH_A_VERY_LONG_LABEL", 0x1A2B3C4D};
    CSetupVolume wizard(state.get());
    auto* list = Child<QListWidget>(wizard, "idc_23096");
    ASSERT_EQ(list->count(), 2);
    list->setCurrentRow(0);
    EXPECT_EQ(MediaPath(wizard), "/media/usb/");
    EXPECT_FALSE(Child<QWidget>(wizard, "idc_23097")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(wizard, "idc_23021")->isEnabled());
    EXPECT_EQ(MediaInfo(wizard), "Removable Disk - BACKUP (sdb)");

    // A relabelled medium shows on the next look at the drives.
    fake->fakeDrives.list[0].displayName = "HOLIDAY (sdb)";
    static_cast<CVolumePage1*>(wizard.page(QZ_PAGE_MEDIA))->pollDrives();
    EXPECT_EQ(list->item(0)->text(), "HOLIDAY (sdb)");
    EXPECT_TRUE(list->item(0)->isSelected());

    NextPage(wizard);
    EXPECT_EQ(Child<QLineEdit>(wizard, "idc_23102")->text(), "BACKUP_DISK_WITH_A_VERY_LONG_LABEL_1A2B3C4D");
    EXPECT_EQ(job.mediaType, 5);
    EXPECT_EQ(job.volumeLabel, "BACKUP_DISK_WITH_A_VERY_LONG_LA");

    // Back on the media page "From Path" keeps the path and frees the edit.
    BackPage(wizard);
    list->setCurrentRow(1);
    EXPECT_EQ(MediaPath(wizard), "/media/usb/");
    EXPECT_TRUE(Child<QWidget>(wizard, "idc_23097")->isEnabled());
    folderUi->chosenFolder = folder;
    Click(wizard, 23021);
    EXPECT_EQ(folderUi->titles, QStringList{"Select Media Image Folder"});
    EXPECT_EQ(MediaPath(wizard), folder);

    // The drive again, on to Start.
    list->setCurrentRow(0);
    NextPage(wizard);
    EXPECT_EQ(Child<QLineEdit>(wizard, "idc_23102")->text(), "BACKUP_DISK_WITH_A_VERY_LONG_LABEL_1A2B3C4D");
    NextPage(wizard);
    NextPage(wizard);
    Click(wizard, 12325);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(job.sourceRootPath, "/media/usb/");
    EXPECT_EQ(job.mediaType, 5);
    EXPECT_EQ(job.action, QZ_JOB_SCAN);
    EXPECT_EQ(ImageSettings(), (QStringList{"/media/usb/", "Maximal details"}));
}

TEST_F(WizardTest, AudioCdNamedThroughCddbIsWrittenAtStart)
{
    ASSERT_TRUE(WriteCddbServer(QStringLiteral("cddb.example"), 8880));  // as the Options dialog sets it
    const QString root = AudioCd();
    OnDialog([&](QDialog& dialog) {
        auto& wizard = dynamic_cast<CSetupVolume&>(dialog);
        ToImagePage(wizard, root);
        EXPECT_EQ(job.mediaType, 1);
        auto* box = Child<QCheckBox>(wizard, "idc_23063");
        EXPECT_TRUE(box->isEnabled());
        EXPECT_TRUE(Child<QWidget>(wizard, "idc_23107")->isHidden());
        box->click();
        EXPECT_TRUE(LookUpEnds(wizard));
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(fake->fakeCddb.hosts, QStringList{"cddb.example:8880"});
        EXPECT_EQ(fake->fakeCddb.reads, (QStringList{"rock 2a0b3c03", "misc 2a0b3c04", "jazz 2a0b3c05"}));
        EXPECT_EQ(job.discId, 0x2A0B3C03u);
        auto* albums = Child<QComboBox>(wizard, "idc_23107");
        EXPECT_FALSE(albums->isHidden());
        EXPECT_TRUE(albums->isEnabled());
        EXPECT_EQ(albums->itemText(2), "Artist C - Third");
        EXPECT_EQ(TrackTitles(wizard), (QStringList{"a1", "a2", "a3"}));
        EXPECT_EQ(Child<QLineEdit>(wizard, "idc_23103")->text(), "Artist A - First");

        albums->setCurrentIndex(1);
        emit albums->activated(1);
        EXPECT_EQ(TrackTitles(wizard), (QStringList{"b1", "b2", "b3"}));
        auto* tracks = Child<QTreeWidget>(wizard, "idc_23042");
        tracks->topLevelItem(1)->setText(1, "b2 (live)");
        EXPECT_EQ(tracks->topLevelItem(0)->text(2), " 3:30");
        EXPECT_EQ(tracks->topLevelItem(2)->text(2), " 0:00");  // lead-out before the track's start

        // The drive's name has characters an image name may not hold.
        EXPECT_EQ(Child<QLineEdit>(wizard, "idc_23102")->text(), "Audio CD (sr0)");
        Child<QLineEdit>(wizard, "idc_23102")->setText("Harbour Songs");
        NextPage(wizard);  // straight to the summary
        EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_SUMMARY);
        EXPECT_EQ(job.action, QZ_JOB_COMMIT);
        EXPECT_EQ(job.ruleName, "CDDB");
        const QStringList rows = SummaryRows(wizard);
        EXPECT_EQ(rows.mid(4), (QStringList{"Profile:||CDDB", "||", "Tracks:|No.:|Title:", "|01|b1",
                                            "|02|b2 (live)", "|03|b3"}));
        BackPage(wizard);  // skips the rule page and keeps what was typed
        EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_IMAGE_NAME);
        EXPECT_EQ(Child<QLineEdit>(wizard, "idc_23103")->text(), "Artist B - Second");
        EXPECT_EQ(TrackTitles(wizard), (QStringList{"b1", "b2 (live)", "b3"}));
        NextPage(wizard);
        Click(wizard, 12325);
        return wizard.result();
    });
    EXPECT_EQ(qzSetupParsing(state.get(), nullptr), 0);
    EXPECT_EQ(ImageSettings(), (QStringList{root, ""}));  // a CDDB job chose no rule

    volume.reset();  // commits the temporary volume
    ASSERT_EQ(catalog.SetCurrentFolder("\\Disks"), 0);
    CArchiveVolume* raw = nullptr;
    ASSERT_EQ(catalog.OpenVolume("Temporary volume", &raw), 0);
    std::unique_ptr<CArchiveVolume> reopened(raw);
    const QStringList names = {"Track01.cda", "Track02.cda", "Track03.cda"};
    const QStringList aliases = {"b1", "b2 (live)", "b3"};
    const uint64_t sizes[] = {210000, 210000, 0};
    ASSERT_EQ(reopened->FindFirst(), 0);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            ASSERT_EQ(reopened->FindNext(), 0);
        }
        CArchiveFolderItem item;
        uint32_t reported = 0;
        ASSERT_EQ(reopened->GetFolderItemInfo(&item, 0xFFFFFFFF, &reported), 0);
        EXPECT_EQ(item.Name(), names[i]);
        EXPECT_EQ(item.Alias(), aliases[i]);
        EXPECT_EQ(item.attributes, QZ_ATTR_AUDIO_TRACK | 0x1);
        EXPECT_EQ(item.size, sizes[i]);
        // Only Track01.cda exists below the root: the others have no times.
        EXPECT_EQ(item.created != 0, i == 0) << i;
        EXPECT_EQ(item.modified != 0, i == 0) << i;
    }
    EXPECT_NE(reopened->FindNext(), 0);
}

// A database catalogue's volume row keeps a name and folders only: the wizard offers no alias, no user index and
// no CDDB track titles there, and says why; nothing the user cannot keep reaches the summary or the job.
TEST_F(WizardTest, ADatabaseCatalogueIsOfferedTheNameAlone)
{
    CArchiveCatalog shared;
    ASSERT_EQ(shared.SetConnection(QZ_CONNECTION_DATABASE, "Provider=SQLite;Data Source=" + dir.filePath("shared.db")),
              0);
    CArchiveVolumeInfo info;
    info.SetName("Temporary volume");
    CArchiveVolume* raw = nullptr;
    ASSERT_EQ(shared.CreateVolume(&info, &raw, 1), 0);
    std::unique_ptr<CArchiveVolume> sharedVolume(raw);
    job.volume = sharedVolume.get();
    job.alias = "Left from before";
    const QString root = AudioCd();
    OnDialog([&](QDialog& dialog) {
        auto& wizard = dynamic_cast<CSetupVolume&>(dialog);
        ToImagePage(wizard, root);
        EXPECT_EQ(job.mediaType, 1);
        for (const char* field : {"idc_23103", "idc_23104"}) {
            EXPECT_TRUE(Child<QLineEdit>(wizard, field)->isHidden()) << field;
            EXPECT_TRUE(Child<QLineEdit>(wizard, field)->text().isEmpty()) << field;
        }
        const auto* note = Child<QLabel>(wizard, "databaseNote");
        EXPECT_FALSE(note->isHidden());
        EXPECT_TRUE(note->text().contains("no place for an alias, a user index or the track titles"))
            << note->text().toStdString();
        EXPECT_FALSE(Child<QCheckBox>(wizard, "idc_23063")->isEnabled());  // an audio CD, but no track titles here
        Child<QLineEdit>(wizard, "idc_23103")->setText("Hidden");  // a hidden field's text stays out of the job
        Child<QLineEdit>(wizard, "idc_23102")->setText("Harbour Songs");
        // Not knowing whether the name is taken is no leave to replace: Next stays, with the database's reason.
        CADODatabase* database = shared.GetActiveConnection();
        EXPECT_TRUE(database->Execute("ALTER TABLE tblVolumes RENAME TO tblAway", {}));
        prompts->texts.clear();
        NextPage(wizard);
        EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_IMAGE_NAME);
        EXPECT_EQ(prompts->texts.size(), 1);
        EXPECT_TRUE(prompts->texts.value(0).contains("tblVolumes", Qt::CaseInsensitive))
            << prompts->texts.value(0).toStdString();
        EXPECT_TRUE(database->Execute("ALTER TABLE tblAway RENAME TO tblVolumes", {}));
        NextPage(wizard);
        EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_RULE);
        NextPage(wizard);
        EXPECT_EQ(SummaryRows(wizard), (QStringList{"Image name:||Harbour Songs", "Path:||" + root,
                                                    "Profile:||Maximal details"}));
        Click(wizard, 12325);
        return wizard.result();
    });
    EXPECT_EQ(qzSetupParsing(state.get(), nullptr), 0);
    EXPECT_EQ(job.action, QZ_JOB_SCAN);
    EXPECT_TRUE(job.alias.isEmpty());
    EXPECT_TRUE(job.userIndex.isEmpty());

    // The same page for a directory catalogue offers both fields again.
    job.volume = volume.get();
    CSetupVolume wizard(state.get());
    ToImagePage(wizard, root);
    EXPECT_FALSE(Child<QLineEdit>(wizard, "idc_23103")->isHidden());
    EXPECT_TRUE(Child<QLabel>(wizard, "databaseNote")->isHidden());
    EXPECT_TRUE(Child<QCheckBox>(wizard, "idc_23063")->isEnabled());
}

// Every failure leaves the page usable and says what it has to say: in a box when no album can be offered, else
// beside the albums and on the Output list.
TEST_F(WizardTest, CddbFailuresLeaveThePageUsable)
{
    const QString notAudio = "Not audio CD or error while reading CD.";
    const QString connection = "Connection error while attempting internet server.";
    const struct {
        const char* name;
        std::function<void(CFakeCddb&)> arrange;
        QStringList texts;
        bool checked;
        QStringList titles;
        uint32_t discId;
        int albums = 0;
        QString note = {};
    } cases[] = {
        {"disc unreadable", [](CFakeCddb& c) { c.discReadsLeft = 0; }, {notAudio}, false, {}, 0},
        {"offline declined", [](CFakeCddb& c) { c.online = false; },
         {"Your computer in not connected to the Internet.\nContinue anyway?"}, false, {}, 0},
        {"no server", [](CFakeCddb& c) { c.sitesAnswer = false; }, {connection}, true,
         {"Track01.cda", "Track02.cda", "Track03.cda"}, 0x2A0B3C03},
        {"no positions", [](CFakeCddb& c) { c.positionsReadable = false; }, {notAudio}, false, {}, 0x2A0B3C03},
        {"query fails", [](CFakeCddb& c) { c.queryAnswers = false; }, {connection}, true,
         {"Track01.cda", "Track02.cda", "Track03.cda"}, 0x2A0B3C03},
        {"no album", [](CFakeCddb& c) { c.results.clear(); }, {"No CDDB information for inserted CD."}, true,
         {"Track01.cda", "Track02.cda", "Track03.cda"}, 0x2A0B3C03},
        // The albums read are offered; the one that failed is named with its reason.
        {"second read fails", [](CFakeCddb& c) { c.failingRead = 2; }, {}, true, {"a1", "a2", "a3"}, 0x2A0B3C03, 2,
         "Albums not read: misc 2a0b3c04 (401 No such CD entry)."},
        {"the only read fails",
         [](CFakeCddb& c) {
             c.results.resize(1);
             c.failingRead = 1;
         },
         {"No album of the disc could be read from the CDDB server.\n\n"
          "Albums not read: rock 2a0b3c03 (401 No such CD entry)."},
         true, {"Track01.cda", "Track02.cda", "Track03.cda"}, 0x2A0B3C03, 0,
         "Albums not read: rock 2a0b3c03 (401 No such CD entry)."},
        {"one album", [](CFakeCddb& c) { c.results.resize(1); }, {}, true, {"a1", "a2", "a3"}, 0x2A0B3C03, 1},
        // Each match costs a command: only the first twenty are read, and the page says so.
        {"many matches", [](CFakeCddb& c) { c.results = QList<CCDDBQueryResult>(50, c.results.first()); }, {},
         true, {"a1", "a2", "a3"}, 0x2A0B3C03, 20, "The server found 50 matches; only the first 20 are listed."},
    };
    const QString root = AudioCd();
    const CFakeCddb pristine = fake->fakeCddb;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->fakeCddb = pristine;
        prompts->texts.clear();
        CSetupVolume wizard(state.get());
        ToImagePage(wizard, root);
        c.arrange(fake->fakeCddb);
        auto* box = Child<QCheckBox>(wizard, "idc_23063");
        CMessageCollector output;
        box->click();
        ASSERT_TRUE(LookUpEnds(wizard));
        EXPECT_EQ(prompts->texts, c.texts);
        EXPECT_EQ(LookUpNote(wizard), c.note);
        EXPECT_EQ(output.texts, c.note.isEmpty() ? QStringList() : QStringList{c.note});
        EXPECT_EQ(box->isChecked(), c.checked);
        EXPECT_EQ(TrackTitles(wizard), c.titles);
        EXPECT_EQ(job.discId, c.discId);
        auto* albums = Child<QComboBox>(wizard, "idc_23107");
        EXPECT_EQ(albums->count(), c.albums);
        EXPECT_EQ(albums->isEnabled(), c.albums >= 2);
        EXPECT_EQ(Child<QWidget>(wizard, "idc_23042")->isHidden(), !c.checked);

        // Unchecking forgets the albums and the disc id.
        if (box->isChecked()) {
            box->click();
            EXPECT_EQ(job.discId, 0u);
            EXPECT_EQ(Child<QTreeWidget>(wizard, "idc_23042")->topLevelItemCount(), 0);
            EXPECT_TRUE(Child<QWidget>(wizard, "idc_23042")->isHidden());
        }
    }
}

// An xmcd record of the disc as the read command answers it.
QByteArray RecordAnswer(const char* category, const char* discId, const char* discTitle, const QStringList& tracks)
{
    QByteArray text = QByteArray("210 ") + category + ' ' + discId + " CD database entry follows\r\n# xmcd\r\n#\r\n" +
                      "# Track frame offsets:\r\n#\t150\r\n#\t15900\r\n#\t31650\r\n#\r\n" +
                      "# Disc length: 410 seconds\r\n# Revision: 1\r\n# Submitted via: tagger 2.0\r\n" +
                      "DISCID=" + discId + "\r\nDTITLE=" + discTitle + "\r\n";
    for (int track = 0; track < tracks.size(); ++track)
        text += "TTITLE" + QByteArray::number(track) + '=' + tracks[track].toUtf8() + "\r\n";
    for (int track = 0; track < tracks.size(); ++track)
        text += "EXTT" + QByteArray::number(track) + "=\r\n";
    return text + ".\r\n";
}

// The server's answers to a look-up that finds three albums of the audio CD: sites, query, the first two records,
// then third as the answer to the third record's read.
QList<QList<CFakeCDDBServer::Piece>> ThreeAlbums(const QList<CFakeCDDBServer::Piece>& third)
{
    return {WholeAnswer("210 OK, site information follows\r\n.\r\n"),
            WholeAnswer("210 Found exact matches, list follows (until terminating `.')\r\n"
                        "rock 2a0b3c03 Artist A / First\r\nmisc 2a0b3c04 Artist B / Second\r\n"
                        "jazz 2a0b3c05 Artist C / Third\r\n.\r\n"),
            WholeAnswer(RecordAnswer("rock", "2a0b3c03", "Artist A / First", {"a1", "a2", "a3"})),
            WholeAnswer(RecordAnswer("misc", "2a0b3c04", "Artist B / Second", {"b1", "b2", "b3"})),
            third};
}

// The cmd value of each request the server received.
QStringList Commands(CFakeCDDBServer& server)
{
    QStringList commands;
    for (const QByteArray& request : server.Requests()) {
        const qsizetype start = request.indexOf("cmd=") + 4;
        commands.append(QString::fromLatin1(request.mid(start, request.indexOf('&') - start)));
    }
    return commands;
}

// The lookup against a server of the test's own on 127.0.0.1: while it waits for a server that stays silent or
// trickles, the wizard goes on handling events, and Cancel ends the lookup at once, leaving the page as after a
// failure; close matches (211) are offered as such.
TEST_F(WizardTest, CddbLookUpNeverHoldsUpTheWizard)
{
    ASSERT_TRUE(WriteCddbServer(QStringLiteral("cddb.example"), 8880));  // the host the waiting row names
    using Piece = CFakeCDDBServer::Piece;
    const QList<Piece> closeMatches = {
        {"HTTP/1.0 200 OK\r\n\r\n211 Found inexact matches, list follows (until terminating `.')\r\n", 0},
        {"rock 2a0b3c03 A / One\r\n", 50},
        {"misc 2a0b3c09 B / Two\r\n.\r\n", 50}};
    const QStringList untitled = {"Track01.cda", "Track02.cda", "Track03.cda"};
    const struct {
        const char* name;
        QList<QList<Piece>> answers;  // one per command
        bool cancel;
        QStringList commands;
        QStringList albums;
        QStringList titles;
    } cases[] = {
        {"silent", {{}}, true, {"sites"}, {}, untitled},
        {"trickles", {TrickleAnswer(HttpAnswer("210 OK, site information follows\r\n"), 600, 100)}, true, {"sites"}, {},
         untitled},
        {"close matches",
         {WholeAnswer("210 OK, site information follows\r\n.\r\n"), closeMatches,
          WholeAnswer(RecordAnswer("rock", "2a0b3c03", "Artist A / First", {"a1", "a2", "a3"})),
          WholeAnswer(RecordAnswer("misc", "2a0b3c09", "Artist B / Second", {"b1", "b2", "b3"}))},
         false,
         {"sites", "cddb+query+2a0b3c03+3+150+15900+31650+410", "cddb+read+rock+2a0b3c03",
          "cddb+read+misc+2a0b3c09"},
         {"Artist A - First (close match)", "Artist B - Second (close match)"},
         {"a1", "a2", "a3"}},
    };
    const QString root = AudioCd();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->texts.clear();
        CFakeCDDBServer server(c.answers, true);
        fake->fakeCddb.serverPort = server.Port();
        CSetupVolume wizard(state.get());
        wizard.show();
        ToImagePage(wizard, root);
        auto* box = Child<QCheckBox>(wizard, "idc_23063");
        box->click();
        // The click came back at once; the events go on being handled while the server is asked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.RequestCount() > 0; }, kCeilingMs));
        if (c.cancel) {
            bool handled = false;
            QTimer::singleShot(0, &wizard, [&handled] { handled = true; });
            ASSERT_TRUE(QTest::qWaitFor([&handled] { return handled; }, kCeilingMs));
            EXPECT_TRUE(LookingUp(wizard));
            EXPECT_EQ(Child<QLabel>(wizard, "idc_23071")->text(), "Looking up the album on cddb.example...");
            EXPECT_FALSE(box->isEnabled());
            EXPECT_FALSE(Child<QWidget>(wizard, "idc_12324")->isEnabled());
            EXPECT_FALSE(Child<QWidget>(wizard, "idc_12323")->isEnabled());
            Click(wizard, 23073);
            EXPECT_FALSE(LookingUp(wizard));
            // The worker let the server go.
            EXPECT_TRUE(server.ClientClosed());
        } else {
            ASSERT_TRUE(LookUpEnds(wizard));
        }
        EXPECT_EQ(prompts->texts, QStringList());
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(box->isEnabled());
        EXPECT_TRUE(Child<QWidget>(wizard, "idc_12324")->isEnabled());
        EXPECT_EQ(job.discId, 0x2A0B3C03u);
        EXPECT_EQ(AlbumEntries(wizard), c.albums);
        EXPECT_EQ(TrackTitles(wizard), c.titles);
        EXPECT_EQ(Commands(server), c.commands);
    }
}

// The wizard's own Cancel, while the server keeps the lookup waiting, closes the wizard at once and lets the server go.
TEST_F(WizardTest, ClosingTheWizardEndsTheCddbLookUp)
{
    const QString root = AudioCd();
    CFakeCDDBServer server(QList<CFakeCDDBServer::Piece>{}, true);
    fake->fakeCddb.serverPort = server.Port();
    OnDialog([&](QDialog& dialog) {
        auto& wizard = dynamic_cast<CSetupVolume&>(dialog);
        ToImagePage(wizard, root);
        Child<QCheckBox>(wizard, "idc_23063")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.RequestCount() > 0; }, kCeilingMs));
        Click(wizard, 2);
        return wizard.result();
    });
    EXPECT_EQ(qzSetupParsing(state.get(), nullptr), 1);
    EXPECT_EQ(job.action, QZ_JOB_CANCELLED);
    EXPECT_TRUE(server.ClientClosed());
    EXPECT_TRUE(prompts->texts.isEmpty());
}

// What the worker finds after the lookup ended is dropped. At its deadline, however long each command may take, the
// lookup ends with what was read until then and the worker is told to stop; a cancel ends it with nothing.
// Once the worker let its server go its result is queued: only then is the lookup cancelled and the queue handled.
TEST_F(WizardTest, CddbLookUpDropsALateResult)
{
    const struct {
        const char* name;
        bool sitesHangs;
        std::chrono::milliseconds deadline;
        QList<SCddbLookUpResult::Outcome> outcomes;
    } cases[] = {
        {"deadline", true, std::chrono::milliseconds(10), {SCddbLookUpResult::kTimedOut}},
        {"cancelled", false, std::chrono::minutes(3), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->fakeCddb.sitesHangs = c.sitesHangs;
        fake->fakeCddb.deadline = c.deadline;
        *fake->fakeCddb.abortSeen = false;
        *fake->fakeCddb.serverGone = false;
        CCddbLookUp lookUp;
        QList<SCddbLookUpResult::Outcome> outcomes;
        QObject::connect(&lookUp, &CCddbLookUp::finished,
                         [&outcomes](const SCddbLookUpResult& result) { outcomes.append(result.outcome); });
        lookUp.start(fake->fakeCddb, CCDDBSite(), 0x2A0B3C03, fake->fakeCddb.positions);
        EXPECT_TRUE(lookUp.running());
        if (c.sitesHangs) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.isEmpty(); }, kCeilingMs));
            EXPECT_FALSE(lookUp.running());
        }
        // Without handling events, so that the result stays queued.
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCeilingMs);
        while (!*fake->fakeCddb.serverGone && std::chrono::steady_clock::now() < ceiling)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(*fake->fakeCddb.serverGone);
        EXPECT_EQ(fake->fakeCddb.abortSeen->load(), c.sitesHangs);
        lookUp.cancel();
        QCoreApplication::processEvents();
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_FALSE(lookUp.running());
    }
}

// An alias typed while the server is asked is the user's: the look-up's albums and titles come, the alias stays,
// and Start stores it.
TEST_F(WizardTest, AnAliasTypedDuringTheLookUpStays)
{
    const QString root = AudioCd();
    CFakeCDDBServer server(ThreeAlbums(WholeAnswer(RecordAnswer("jazz", "2a0b3c05", "Artist C / Third",
                                                                {"c1", "c2", "c3"}))),
                           true);
    fake->fakeCddb.serverPort = server.Port();
    OnDialog([&](QDialog& dialog) {
        auto& wizard = dynamic_cast<CSetupVolume&>(dialog);
        ToImagePage(wizard, root);
        auto* alias = Child<QLineEdit>(wizard, "idc_23103");
        Child<QCheckBox>(wizard, "idc_23063")->click();
        // The look-up's answer is handled only once the test handles events: the typing falls within the look-up.
        QTest::keyClicks(alias, "Sunday records");
        EXPECT_TRUE(LookingUp(wizard));
        EXPECT_TRUE(LookUpEnds(wizard));
        EXPECT_EQ(AlbumEntries(wizard), (QStringList{"Artist A - First", "Artist B - Second", "Artist C - Third"}));
        EXPECT_EQ(TrackTitles(wizard), (QStringList{"a1", "a2", "a3"}));
        EXPECT_EQ(alias->text(), "Sunday records");
        // Choosing another album changes the titles, not the user's alias.
        auto* albums = Child<QComboBox>(wizard, "idc_23107");
        albums->setCurrentIndex(2);
        emit albums->activated(2);
        EXPECT_EQ(TrackTitles(wizard), (QStringList{"c1", "c2", "c3"}));
        EXPECT_EQ(alias->text(), "Sunday records");
        Child<QLineEdit>(wizard, "idc_23102")->setText("Harbour Songs");
        NextPage(wizard);
        EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_SUMMARY);
        Click(wizard, 12325);
        return wizard.result();
    });
    EXPECT_EQ(qzSetupParsing(state.get(), nullptr), 0);
    EXPECT_EQ(job.alias, "Sunday records");
}

// A record the server cannot give, or a server too slow for the look-up's time limit, costs only the albums not read:
// those read are offered, the disc id is kept, and the page and the Output list say what became of the others.
TEST_F(WizardTest, AlbumsReadAreKeptWhenARecordIsNotRead)
{
    const struct {
        const char* name;
        QList<CFakeCDDBServer::Piece> third;  // the answer to the third record's read
        std::chrono::milliseconds deadline;
        QString note;
    } cases[] = {
        {"refused", WholeAnswer("401 No such CD entry\r\n"), std::chrono::minutes(3),
         "Albums not read: jazz 2a0b3c05 (401 No such CD entry)."},
        // The third record never comes. The limit is short, but it is seen only once the test handles events again,
        // after the third record was asked for.
        {"slow server", {}, std::chrono::milliseconds(1),
         "The look-up stopped at its time limit of 1 ms with 2 of 3 albums read."},
    };
    const QString root = AudioCd();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->texts.clear();
        fake->fakeCddb.deadline = c.deadline;
        CFakeCDDBServer server(ThreeAlbums(c.third), true);
        fake->fakeCddb.serverPort = server.Port();
        CSetupVolume wizard(state.get());
        ToImagePage(wizard, root);
        CMessageCollector output;
        Child<QCheckBox>(wizard, "idc_23063")->click();
        ASSERT_TRUE(server.WaitForRequests(5));
        ASSERT_TRUE(LookUpEnds(wizard));
        EXPECT_EQ(prompts->texts, QStringList());
        EXPECT_EQ(AlbumEntries(wizard), (QStringList{"Artist A - First", "Artist B - Second"}));
        EXPECT_EQ(TrackTitles(wizard), (QStringList{"a1", "a2", "a3"}));
        EXPECT_EQ(Child<QLineEdit>(wizard, "idc_23103")->text(), "Artist A - First");
        EXPECT_EQ(job.discId, 0x2A0B3C03u);
        EXPECT_EQ(LookUpNote(wizard), c.note);
        EXPECT_EQ(output.texts, QStringList{c.note});
        EXPECT_TRUE(server.ClientClosed());
    }
}

// Alias and the track titles come from one album, or both go: the album name the page put into Alias follows the
// album chosen and leaves with the albums when the look-up is unchecked, finds nothing or the medium is chosen again.
// An alias the user typed is never touched.
TEST_F(WizardTest, AliasAndTrackTitlesComeFromOneAlbum)
{
    const QString root = AudioCd();
    const QStringList untitled = {"Track01.cda", "Track02.cda", "Track03.cda"};
    CSetupVolume wizard(state.get());
    ToImagePage(wizard, root);
    auto* alias = Child<QLineEdit>(wizard, "idc_23103");
    auto* box = Child<QCheckBox>(wizard, "idc_23063");
    auto* albums = Child<QComboBox>(wizard, "idc_23107");
    box->click();
    ASSERT_TRUE(LookUpEnds(wizard));
    EXPECT_EQ(alias->text(), "Artist A - First");
    albums->setCurrentIndex(1);
    emit albums->activated(1);
    EXPECT_EQ(TrackTitles(wizard), (QStringList{"b1", "b2", "b3"}));
    EXPECT_EQ(alias->text(), "Artist B - Second");

    box->click();  // unchecked
    EXPECT_EQ(alias->text(), "");
    fake->fakeCddb.sitesAnswer = false;
    box->click();
    ASSERT_TRUE(LookUpEnds(wizard));
    EXPECT_EQ(TrackTitles(wizard), untitled);
    EXPECT_EQ(alias->text(), "");

    fake->fakeCddb.sitesAnswer = true;
    fake->fakeCddb.reads.clear();  // the fake gives its records in the order of the reads
    box->click();
    box->click();
    ASSERT_TRUE(LookUpEnds(wizard));
    EXPECT_EQ(alias->text(), "Artist A - First");
    BackPage(wizard);
    NextPage(wizard);
    ASSERT_EQ(wizard.activeIndex(), QZ_PAGE_IMAGE_NAME);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(alias->text(), "");

    alias->setText("Mine");
    fake->fakeCddb.reads.clear();
    box->click();
    ASSERT_TRUE(LookUpEnds(wizard));
    EXPECT_EQ(TrackTitles(wizard), (QStringList{"a1", "a2", "a3"}));
    EXPECT_EQ(alias->text(), "Mine");
    box->click();
    EXPECT_EQ(alias->text(), "Mine");
}

TEST_F(WizardTest, ImageNameIsCheckedOnNext)
{
    CSetupVolume wizard(state.get());
    TypePath(wizard, folder);
    NextPage(wizard);
    auto* name = Child<QLineEdit>(wizard, "idc_23102");
    const struct {
        const char* typed;
        QList<PromptButton> answers;
        int page;
        const char* kept;
        QStringList texts;
    } cases[] = {
        {"my disk #2", {PromptNo}, QZ_PAGE_IMAGE_NAME, "my disk #2",
         {"Image name includes invalid characters.\nDelete them automatically?"}},
        {"#?!", {PromptYes}, QZ_PAGE_IMAGE_NAME, "",
         {"Image name includes invalid characters.\nDelete them automatically?", "Image name cannot be empty."}},
        {"   ", {}, QZ_PAGE_IMAGE_NAME, "   ", {"Image name cannot be empty."}},
        {"existing", {PromptNo}, QZ_PAGE_IMAGE_NAME, "existing", {"Image with the same name already exists.\nOverwrite?"}},
        {"my disk #2", {PromptYes}, QZ_PAGE_RULE, "my disk 2",
         {"Image name includes invalid characters.\nDelete them automatically?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts->texts.clear();
        prompts->answers.assign(c.answers.begin(), c.answers.end());
        job.action = QZ_JOB_NOT_FINISHED;
        name->setText(QString::fromUtf8(c.typed));
        NextPage(wizard);
        EXPECT_EQ(wizard.activeIndex(), c.page);
        EXPECT_EQ(name->text(), QString::fromUtf8(c.kept));
        EXPECT_EQ(prompts->texts, c.texts);
        EXPECT_EQ(job.action, c.page == QZ_PAGE_RULE ? QZ_JOB_SCAN : QZ_JOB_NOT_FINISHED);
    }
    EXPECT_EQ(job.imageName, "my disk 2");

    // Agreeing to overwrite goes on with a scan; an unreachable folder leaves the action alone.
    BackPage(wizard);
    prompts->answers = {PromptYes};
    name->setText("Existing");
    NextPage(wizard);
    EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_RULE);
    EXPECT_EQ(job.action, QZ_JOB_SCAN);
    BackPage(wizard);
    job.volume = nullptr;
    job.action = QZ_JOB_NOT_FINISHED;
    NextPage(wizard);
    EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_RULE);
    EXPECT_EQ(job.action, QZ_JOB_NOT_FINISHED);
}

TEST_F(WizardTest, RulePageChoosesAndEditsRules)
{
    state->rules[2]->use_folder_depth = true;
    state->rules[2]->folder_depth = 0;
    CSetupVolume wizard(state.get());
    TypePath(wizard, folder);
    NextPage(wizard);
    NextPage(wizard);
    auto* rules = Child<QListWidget>(wizard, "idc_23025");
    ASSERT_EQ(rules->count(), 5);
    EXPECT_FALSE(rules->item(0)->icon().isNull());

    // Next and Back over the rule page keep one rule text, the last one chosen.
    for (int row : {0, 3, 1}) {
        rules->setCurrentRow(row);
        NextPage(wizard);
        EXPECT_EQ(job.ruleName, state->rules[size_t(row)]->name);
        BackPage(wizard);
    }
    EXPECT_EQ(job.ruleText, RuleToXmlText(*state->rules[1]));
    EXPECT_EQ(job.action, QZ_JOB_SCAN);

    // A rule that scans no folder level commits at once: the summary shows no tracks and Back skips the rules.
    rules->setCurrentRow(2);
    NextPage(wizard);
    EXPECT_EQ(job.action, QZ_JOB_COMMIT);
    EXPECT_EQ(SummaryRows(wizard).mid(5), (QStringList{"||", "Tracks:|No.:|Title:"}));
    BackPage(wizard);
    EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_IMAGE_NAME);

    // "Setup Rules..." edits the chosen rule; "Passwords..." the list for the coming scan.
    NextPage(wizard);
    OnDialog([this](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "idd_23204");
        state->rules[2]->name = "Renamed in the dialog";
        return Finish(dialog, true);
    });
    Click(wizard, 23066);
    EXPECT_EQ(rules->item(2)->text(), "Renamed in the dialog");
    EXPECT_EQ(rules->currentRow(), 2);
    OnDialog([this](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "idd_23030");
        EXPECT_FALSE(Child<QWidget>(dialog, "idc_23199")->isEnabled());
        Child<QComboBox>(dialog, "idc_23186")->setEditText("secret");
        return Finish(dialog, true);
    });
    Child<QPushButton>(wizard, "idc_passwords")->click();
    EXPECT_EQ(state->passwords, QStringList{"secret"});
}

// The rule page starts on the rule of the last media image, kept in "qzImage.xml" across restarts, else on
// "Maximal details" (whatever rule another dialog selected), and says which one it took.
TEST_F(WizardTest, RulePageSaysWhichRuleItPreselected)
{
    const struct {
        const char* remembered;  // null: no settings file
        int row;
        QString text;
    } cases[] = {
        {nullptr, 4, "Preselected: \"Maximal details\"."},
        {"Directory tree only", 1, "Preselected: \"Directory tree only\", the rule used last."},
        {"A removed rule", 4, "Preselected: \"Maximal details\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        QFile::remove(ImageSettingsPath(state->dataFolder));
        if (c.remembered)
            WriteImageSettings(folder, c.remembered);
        state->ruleIndex = 0;  // as the Scanning Rules dialog leaves it
        CSetupVolume wizard(state.get());
        TypePath(wizard, folder);
        NextPage(wizard);
        NextPage(wizard);
        EXPECT_EQ(Child<QListWidget>(wizard, "idc_23025")->currentRow(), c.row);
        EXPECT_EQ(Child<QLabel>(wizard, "idc_preselected_rule")->text(), c.text);
    }
}

TEST_F(WizardTest, NextRefusesASourceThatCannotBeScanned)
{
    QFile file(dir.filePath("notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString missing = dir.filePath("missing");
    const struct {
        QString path;
        QString message;
    } refused[] = {
        {missing, "The path \"" + missing + "\" does not exist."},
        {file.fileName(), "The path \"" + file.fileName() + "\" is not a folder."},
    };
    CSetupVolume wizard(state.get());
    for (const auto& source : refused) {
        prompts->texts.clear();
        TypePath(wizard, source.path);
        EXPECT_TRUE(Child<QPushButton>(wizard, "idc_12324")->isEnabled());
        NextPage(wizard);
        EXPECT_EQ(prompts->texts, QStringList{source.message});
        EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_MEDIA);
        EXPECT_EQ(job.sourceRootPath, "");
    }
    // A listed drive is taken as it is: its medium may hold no file system.
    AddDrive("/dev/sr0", "Audio CD (sr0)", QZ_DRIVE_CDROM);
    prompts->texts.clear();
    TypePath(wizard, "/dev/sr0");
    NextPage(wizard);
    EXPECT_TRUE(prompts->texts.isEmpty());
    EXPECT_EQ(wizard.activeIndex(), QZ_PAGE_IMAGE_NAME);
}

TEST(SourcePathTest, UnreadableFolderIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    CFakeDrives drives;
    EXPECT_EQ(SourcePathProblem(locked, drives), "The folder \"" + locked + "\" cannot be read.");
    EXPECT_EQ(SourcePathProblem(dir.path(), drives), "");
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(WizardTest, CancelEndsWithNothingWritten)
{
    OnDialog([this](QDialog& dialog) {
        TypePath(dynamic_cast<CSetupVolume&>(dialog), folder);
        Click(dialog, 12324);
        return Finish(dialog, false);
    });
    EXPECT_EQ(qzSetupParsing(state.get(), nullptr), 1);
    EXPECT_EQ(job.action, QZ_JOB_CANCELLED);
    EXPECT_FALSE(QFile::exists(ImageSettingsPath(state->dataFolder)));
    state->job = nullptr;
    EXPECT_EQ(qzSetupParsing(state.get(), nullptr), 1);
}

TEST_F(WizardTest, HelpNamesTheShownPage)
{
    QList<uint32_t> requests;
    SetHelpHandler([&requests](uint32_t context) { requests.append(context); });
    CSetupVolume wizard(state.get());
    TypePath(wizard, folder);
    Click(wizard, 9);
    NextPage(wizard);
    Click(wizard, 9);
    NextPage(wizard);
    Click(wizard, 9);
    NextPage(wizard);
    Click(wizard, 9);
    EXPECT_EQ(requests, (QList<uint32_t>{23022, 23025, 23023, 23024}));

    // F1 names the page it is pressed on, or the wizard itself on its buttons.
    requests.clear();
    wizard.show();
    wizard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    Child<QWidget>(wizard, "idc_23184")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    Child<QWidget>(wizard, "idc_2")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    EXPECT_EQ(requests, (QList<uint32_t>{23024, 24000}));
}

}  // namespace
