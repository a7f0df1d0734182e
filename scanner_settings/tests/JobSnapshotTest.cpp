// Pictures of the job window, the Set Password dialog and the wizard's pages for a look at their layouts: set
// VELKOR_SNAPSHOT_DIR to a folder and run this test (under Xvfb for the desktop's fonts and style); without the
// variable it is skipped.
#include "SettingsFixture.h"

#include "JobWnd.h"
#include "MediaServices.h"
#include "PasswordDlg.h"
#include "SetupVolume.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <thread>

namespace {

// Two fixed drives, one removable and one CD. driveOf reports a CD for paths under /dev/sr0 and
// removable for all others, using the path itself as the root; volumeInformation always fails.
class CPictureDrives : public IDriveProvider {
public:
    QList<SDrive> drives() override
    {
        return {{"/media/usb/", "HOLIDAY (sdb)", QZ_DRIVE_REMOVABLE}, {"/dev/sr0", "Audio CD (sr0)", QZ_DRIVE_CDROM}};
    }
    SPathDrive driveOf(const QString& path) override
    {
        SPathDrive drive;
        drive.type = path.startsWith("/dev/sr0") ? QZ_DRIVE_CDROM : QZ_DRIVE_REMOVABLE;
        drive.root = path;
        return drive;
    }
    bool volumeInformation(const QString&, QString*, uint32_t*) override { return false; }
    QString displayName(const QString& path) override { return path.startsWith("/dev") ? "Audio CD" : "HOLIDAY"; }
};

// sites keeps a silent server waiting, polling the abort flag every millisecond, and then reports
// failure; a server that is not silent succeeds at once. query returns matches with ids 1 and 2,
// and read gives each id a different artist, so the chosen match shows in the picture.
class CPictureServer : public ICddbServer {
public:
    // silent: the server keeps the lookup waiting until it is cancelled.
    CPictureServer(bool silent, const std::atomic<bool>* abort) : m_silent(silent), m_abort(abort) {}
    bool sites(const CCDDBSite&) override
    {
        while (m_silent && !m_abort->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !m_silent;
    }
    bool query(const CCDDBSite&, uint32_t, const QList<CCDDBTrackPosition>&, QList<CCDDBQueryResult>* out) override
    {
        *out = {{"rock", 1, "", ""}, {"misc", 2, "", ""}};
        return true;
    }
    bool read(const CCDDBSite&, uint32_t id, const QString&, CCDDBRecord* record) override
    {
        record->artist = id == 1 ? "The Lighthouse Keepers" : "Lighthouse Keepers";
        record->title = "Songs from the Harbour";
        record->trackTitles = {"Low Tide", "Gulls over the Pier", "Night Ferry", "Harbour Lights"};
        return true;
    }
    QString failure() override { return {}; }

private:
    bool m_silent;
    const std::atomic<bool>* m_abort;
};

class CPictureCddb : public ICddbService {
public:
    bool connected() override { return true; }
    // The comma operator stores the id and then returns true.
    bool computeDiscId(const QString&, uint32_t* id) override { return *id = 0x2A0B3C03, true; }
    bool trackPositions(const QString&, QList<CCDDBTrackPosition>* out) override
    {
        *out = {{0, 2, 0}, {4, 12, 0}, {8, 1, 0}, {12, 44, 0}, {15, 3, 0}};
        return true;
    }
    std::unique_ptr<ICddbServer> server(const std::atomic<bool>* abort) override
    {
        // silent is read only when a server is created, so changing it affects lookups started
        // afterwards, not a lookup already waiting.
        return std::make_unique<CPictureServer>(silent, abort);
    }
    bool silent = false;
};

// The fakes are public members so the test can change m_cddb.silent between lookups.
class CPictureServices : public CMediaServices {
public:
    IDriveProvider& drives() override { return m_drives; }
    ICddbService& cddb() override { return m_cddb; }
    CPictureDrives m_drives;
    CPictureCddb m_cddb;
};

class JobSnapshotTest : public SnapshotTest {};

TEST_F(JobSnapshotTest, JobWindowPasswordAndWizard)
{
    if (m_folder.isEmpty())
        GTEST_SKIP() << "VELKOR_SNAPSHOT_DIR not set";
    auto pictureServices = std::make_unique<CPictureServices>();
    // A raw pointer is kept before ownership moves into install, so the test can still reach the
    // fakes afterwards.
    CPictureServices* services = pictureServices.get();
    CMediaServices::install(std::move(pictureServices));
    CArchiveCatalog catalog;
    // The catalog lives in the fixture's temporary folder, and the volume it creates is deleted
    // through owned, which is destroyed before the catalog.
    ASSERT_EQ(catalog.SetConnection(QZ_CONNECTION_DIRECTORY, dir.path()), 0);
    CArchiveVolumeInfo info;
    info.SetName("Temporary volume");
    CArchiveVolume* volume = nullptr;
    ASSERT_EQ(catalog.CreateVolume(&info, &volume, 1), 0);
    const std::unique_ptr<CArchiveVolume> owned(volume);
    CParserParam job;
    job.volume = volume;
    job.sourceRootPath = "/media/usb/";
    // The state points at this local job, which stays alive for the whole test.
    state->job = &job;
    state->runState = 1;

    {
        // The window is scoped so it is destroyed before the dialogs; it takes three pictures:
        // while analyzing, mid-scan with counters and a long nested path, and finished.
        CJobWnd window(state.get(), nullptr);
        Save(window, "job_window_analyzing");
        window.ScanStarted(false);
        SScanCounters counters;
        counters.totalFiles = 12480;
        counters.processedFiles = 5316;
        counters.failedFiles = 3;
        counters.scannedFolders = 412;
        counters.scannedArchives = 17;
        window.ScanFolder("/media/usb/photos/2004/summer holiday in the north/harbour/archive.zip#inner/"
                          "pictures of the lighthouse at night/img_0042.jpg",
                          counters);
        // Waits give the event loop time to update the window before each picture.
        QTest::qWait(150);
        Save(window, "job_window_processing");
        window.ScanFinished();
        QTest::qWait(50);
        Save(window, "job_window_finished");
    }
    state->passwords = {"first", "second"};
    // The first dialog is built for a scan, with the path of a protected entry; the second is for
    // editing, with no path.
    CPasswordDlg scanning(state.get(), true, "/media/usb/backup/archive.zip#secret.doc");
    Save(scanning, "password_scan");
    CPasswordDlg editing(state.get(), false, QString());
    Save(editing, "password_edit");

    CSetupVolume wizard(state.get());
    Save(wizard, "wizard_media_empty");
    Child<QListWidget>(wizard, "idc_23096")->setCurrentRow(1);
    Save(wizard, "wizard_media");
    Child<QPushButton>(wizard, "idc_12324")->click();
    Save(wizard, "wizard_image_name");
    auto* box = Child<QCheckBox>(wizard, "idc_23063");
    // With the server silent, the lookup started by the box keeps waiting, so the waiting state
    // can be captured.
    services->m_cddb.silent = true;
    box->click();
    Save(wizard, "wizard_image_name_waiting");
    Child<QPushButton>(wizard, "idc_23073")->click();
    // After 23073 is clicked, silent is turned off and the box is toggled twice, which starts a
    // new lookup that gets answers; the wait of up to 60 s lasts until 23073 is hidden.
    services->m_cddb.silent = false;
    box->click();
    box->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Child<QWidget>(wizard, "idc_23073")->isVisibleTo(&wizard); }, 60000));
    Save(wizard, "wizard_image_name_cddb");
    Child<QLineEdit>(wizard, "idc_23102")->setText("Harbour Songs");
    Child<QPushButton>(wizard, "idc_12324")->click();
    Save(wizard, "wizard_summary_cddb");
    // Goes back two pages, picks the other media row, moves forward and names it, to capture the
    // rule and summary pages for that path.
    Child<QPushButton>(wizard, "idc_12323")->click();
    Child<QPushButton>(wizard, "idc_12323")->click();
    Child<QListWidget>(wizard, "idc_23096")->setCurrentRow(0);
    Child<QPushButton>(wizard, "idc_12324")->click();
    Child<QLineEdit>(wizard, "idc_23103")->setText("Summer 2004");
    Child<QPushButton>(wizard, "idc_12324")->click();
    Save(wizard, "wizard_rule");
    Child<QPushButton>(wizard, "idc_12324")->click();
    Save(wizard, "wizard_summary");
    CMediaServices::install(nullptr);
}

}  // namespace
