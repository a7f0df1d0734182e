#include "ArchiveStorageVolume.h"
#include "CatalogTestSupport.h"
#include "TestBlobs.h"
#include "qzarchive/MediaImageBeingMade.h"
#include "qzarchive/VarData.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/FileTime.h"
#include "qzstorage/FileEx.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <utility>
#include <sys/resource.h>

using archive_test::CatalogTest;
using archive_test::MakeDib;
using archive_test::MakeIcon;

namespace {

using VolumePtr = std::unique_ptr<CArchiveVolume>;

CArchiveFolderItem Item(const QString& name, uint32_t attributes, uint64_t size = 0, const QString& alias = QString())
{
    return archive_test::MakeItem(name, attributes, size, 131000000000000000ull, 131000000200000000ull, alias);
}

class CatalogVolumeTest : public CatalogTest {
protected:
    VolumePtr Create(const QString& name, int temporary = 0)
    {
        CArchiveVolumeInfo info;
        info.SetName(name);
        CArchiveVolume* volume = nullptr;
        EXPECT_EQ(m_catalog.CreateVolume(&info, &volume, temporary), QZ_S_OK);
        return VolumePtr(volume);
    }
    VolumePtr Open(const QString& name)
    {
        CArchiveVolume* volume = nullptr;
        m_catalog.OpenVolume(name, &volume);
        return VolumePtr(volume);
    }
    // The record names of the current folder's volumes, in listing order; every listed volume reports mask.
    QStringList ListVolumes(uint32_t mask = QZ_FIELD_NAME, uint32_t reportedMask = QZ_VOLUME_INFO_FIELDS)
    {
        QStringList names;
        CArchiveVolumeInfo info;
        uint32_t reported = 0;
        int32_t result = m_catalog.GetFirstVolume(&info, mask, &reported);
        for (; result == QZ_S_OK; result = m_catalog.GetNextVolume(&info, mask, &reported)) {
            names << info.Name();
            EXPECT_EQ(reported, reportedMask) << info.Name().toStdString();
        }
        EXPECT_EQ(result, QZ_S_CATALOG_NO_MORE_ENTRIES);
        return names;
    }
    // The files of temporary volumes of the name in a folder below the root.
    QStringList TemporaryFiles(const QString& relative = QString(),
                               const QString& name = QStringLiteral("Temporary volume")) const
    {
        return QDir(Host(relative)).entryList({name + QStringLiteral(".*.tmp")}, QDir::Files);
    }
    void WriteInfo(const QString& volumeName, const QString& recordName)
    {
        VolumePtr volume = Open(volumeName);
        ASSERT_NE(volume, nullptr);
        CArchiveVolumeInfo info;
        ASSERT_EQ(volume->ReadVolumeInfo(&info), QZ_S_OK);
        info.SetName(recordName);
        ASSERT_EQ(volume->WriteVolumeInfo(&info), QZ_S_OK);
    }
};

}  // namespace

// Builds a catalogue the way a scan and its commit do, closes everything, and reads every field back.
TEST_F(CatalogVolumeTest, CatalogueReadsBackAfterReopening)
{
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Backups\\2026")), QZ_S_OK);
    {
        CArchiveVolumeInfo info;
        info.SetName(QStringLiteral("Temporary volume"));
        CArchiveVolume* raw = nullptr;
        ASSERT_EQ(m_catalog.CreateVolume(&info, &raw, 1), QZ_S_OK);
        VolumePtr volume(raw);
        EXPECT_NE(info.created, 0u);
        EXPECT_EQ(TemporaryFiles(QStringLiteral("Backups/2026")).size(), 1);
        EXPECT_EQ(ListVolumes(), QStringList());

        const CArchiveFolderItem docs = Item(QStringLiteral("Docs"), 0x10);
        ASSERT_EQ(volume->CreateFolder(&docs), QZ_S_OK);
        ASSERT_EQ(volume->OpenFolder(QStringLiteral("Docs")), QZ_S_OK);
        CArchiveFolderItem empty = Item(QStringLiteral("empty.txt"), 0x21, 0, QStringLiteral("nothing"));
        ASSERT_EQ(volume->CreateFolderItem(&empty), QZ_S_OK);
        CVarData value;
        value.SetData("caf\xE9");
        ASSERT_EQ(volume->AddFolderItemData(&value), QZ_S_OK);
        CArchiveFolderItem big = Item(QStringLiteral("disc.iso"), 0x20, 5ull << 30);
        ASSERT_EQ(volume->CreateFolderItem(&big), QZ_S_OK);
        value.AttachData(MakeIcon({4, 3, 2, 1}).release());
        ASSERT_EQ(volume->AddFolderItemData(&value), QZ_S_OK);
        value.AttachData(QZ_VAR_THUMBNAIL, MakeDib().release());
        ASSERT_EQ(volume->AddFolderItemData(&value), QZ_S_OK);
        value.SetData(u"the disc's text");
        ASSERT_EQ(volume->AddFolderItemData(&value), QZ_S_OK);
        value.AttachData(QZ_VAR_BLOCK, new uint8_t[4]{0, 1, 0xFE, 0xFF}, 4);
        ASSERT_EQ(volume->AddFolderItemData(&value), QZ_S_OK);
        ASSERT_EQ(volume->OpenFolder(QStringLiteral("..")), QZ_S_OK);
        const CArchiveFolderItem pack = Item(QStringLiteral("pack.zip"), 0x20 | QZ_ATTR_ARCHIVE_FOLDER);
        ASSERT_EQ(volume->CreateFolder(&pack), QZ_S_OK);

        // The commit of a finished scan.
        CArchiveVolumeInfo stored;
        ASSERT_EQ(volume->ReadVolumeInfo(&stored), QZ_S_OK);
        EXPECT_EQ(stored.created, info.created);
        stored.mediaType = 1;
        stored.majorVersion = 2;
        QzSetFixedString(stored.sourcePath, QZ_ARCHIVE_NAME_UNITS, QStringLiteral("/media/cdrom"));
        ASSERT_EQ(volume->WriteVolumeInfo(&stored), QZ_S_OK);
        ASSERT_EQ(volume->OpenFolder(QStringLiteral("\\")), QZ_S_OK);
        ASSERT_EQ(volume->SetFolderPropertyString(QStringLiteral("ParseProfileName"), QStringLiteral("Full")), QZ_S_OK);
        ASSERT_EQ(volume->SetFolderPropertyString(QStringLiteral("ParseProfile"), QStringLiteral("<rule/>")), QZ_S_OK);
    }
    EXPECT_EQ(TemporaryFiles(QStringLiteral("Backups/2026")), QStringList());
    CArchiveVolumeInfo rename;
    rename.SetName(QStringLiteral("Holiday CD"));
    QzSetFixedString(rename.alias, QZ_ARCHIVE_NAME_UNITS, QStringLiteral("Summer"));
    QzSetFixedString(rename.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS, QStringLiteral("B-12"));
    ASSERT_EQ(m_catalog.SetArchiveVolumeInfo(QStringLiteral("Temporary volume"), &rename,
                                             QZ_FIELD_NAME | QZ_FIELD_ALIAS | QZ_FIELD_USER_INDEX),
              QZ_S_OK);
    EXPECT_TRUE(Exists(QStringLiteral("Backups/2026/Holiday CD.qzs")));

    CArchiveCatalog catalog;
    ASSERT_EQ(catalog.SetConnection(QZ_CONNECTION_DIRECTORY, m_root + u'/'), QZ_S_OK);
    ASSERT_EQ(catalog.SetCurrentFolder(QStringLiteral("backups\\2026")), QZ_S_OK);
    CArchiveVolumeInfo info;
    uint32_t reported = 0;
    ASSERT_EQ(catalog.GetFirstVolume(&info, QZ_FIELD_NAME | QZ_FIELD_HAS_SUBFOLDER, &reported), QZ_S_OK);
    EXPECT_EQ(reported, QZ_VOLUME_INFO_FIELDS | QZ_FIELD_HAS_SUBFOLDER);
    EXPECT_EQ(info.Name(), QStringLiteral("Holiday CD"));
    EXPECT_EQ(QzFixedString(info.alias, QZ_ARCHIVE_NAME_UNITS), QStringLiteral("Summer"));
    EXPECT_EQ(QzFixedString(info.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS), QStringLiteral("B-12"));
    EXPECT_EQ(QzFixedString(info.sourcePath, QZ_ARCHIVE_NAME_UNITS), QStringLiteral("/media/cdrom"));
    EXPECT_EQ(info.mediaType, 1u);
    EXPECT_EQ(info.majorVersion, 2);
    EXPECT_EQ(info.flags, QZ_ATTR_HAS_SUBFOLDER);
    EXPECT_EQ(catalog.GetNextVolume(&info, 0, &reported), QZ_S_CATALOG_NO_MORE_ENTRIES);

    CArchiveVolume* raw = nullptr;
    ASSERT_EQ(catalog.OpenVolume(QStringLiteral("holiday cd"), &raw), QZ_S_OK);
    VolumePtr volume(raw);
    QString text;
    ASSERT_EQ(volume->GetFolderPropertyString(QStringLiteral("ParseProfile"), text), QZ_S_OK);
    EXPECT_EQ(text, QStringLiteral("<rule/>"));
    ASSERT_EQ(volume->FindFirst(), QZ_S_OK);
    CArchiveFolderItem item;
    constexpr uint32_t kAll = QZ_FIELD_NAME | QZ_FIELD_ALIAS | QZ_FIELD_ATTRIBUTES | QZ_FIELD_CREATED
        | QZ_FIELD_MODIFIED | QZ_FIELD_SIZE | QZ_FIELD_THUMBNAIL;
    ASSERT_EQ(volume->GetFolderItemInfo(&item, kAll, &reported), QZ_S_OK);
    EXPECT_EQ(item.Name(), QStringLiteral("Docs"));
    EXPECT_EQ(item.attributes, 0x10 | QZ_ATTR_FOLDER);
    ASSERT_EQ(volume->FindNext(), QZ_S_OK);
    ASSERT_EQ(volume->GetFolderItemInfo(&item, kAll, &reported), QZ_S_OK);
    EXPECT_EQ(item.Name(), QStringLiteral("pack.zip"));
    EXPECT_EQ(item.attributes, 0x20 | QZ_ATTR_FOLDER | QZ_ATTR_ARCHIVE_FOLDER);
    EXPECT_EQ(volume->FindNext(), QZ_S_NO_MORE_ENTRIES);

    ASSERT_EQ(volume->OpenFolder(QStringLiteral("\\Docs")), QZ_S_OK);
    ASSERT_EQ(volume->FindFirst(), QZ_S_OK);
    ASSERT_EQ(volume->GetFolderItemInfo(&item, kAll, &reported), QZ_S_OK);
    EXPECT_EQ(item.Name(), QStringLiteral("empty.txt"));
    EXPECT_EQ(item.Alias(), QStringLiteral("nothing"));
    EXPECT_EQ(item.attributes, 0x21u);
    EXPECT_EQ(item.size, 0u);
    EXPECT_EQ(item.created, 131000000000000000ull);
    EXPECT_EQ(item.modified, 131000000200000000ull);
    EXPECT_EQ(reported, kAll & ~QZ_FIELD_THUMBNAIL);
    ASSERT_EQ(volume->GetFirstFolderItemData(), QZ_S_OK);
    CVarData* lent = nullptr;
    ASSERT_EQ(volume->GetFolderItemData(&lent), QZ_S_OK);
    lent->GetData(text);
    EXPECT_EQ(text, QString::fromUtf8("café"));

    ASSERT_EQ(volume->FindNext(), QZ_S_OK);
    ASSERT_EQ(volume->GetFolderItemInfo(&item, kAll, &reported), QZ_S_OK);
    EXPECT_EQ(item.Name(), QStringLiteral("disc.iso"));
    EXPECT_EQ(item.size, 5ull << 30);
    EXPECT_EQ(reported, kAll | QZ_FIELD_ICON);
    ASSERT_NE(item.thumbnail, nullptr);
    ASSERT_NE(item.icon, nullptr);
    QSize original;
    item.thumbnail->GetOriginalSize(&original);
    EXPECT_EQ(original, QSize(640, 480));
    EXPECT_EQ(item.thumbnail->ToImage().size(), QSize(2, 2));
    item.Empty();

    const uint8_t types[] = {QZ_VAR_ICON, QZ_VAR_THUMBNAIL, QZ_VAR_TEXT, QZ_VAR_BLOCK};
    int32_t result = volume->GetFirstFolderItemData();
    for (uint8_t type : types) {
        ASSERT_EQ(result, QZ_S_OK);
        ASSERT_EQ(volume->GetFolderItemData(&lent), QZ_S_OK);
        EXPECT_EQ(lent->GetType(), type);
        if (type == QZ_VAR_ICON) {
            CIcon* icon = nullptr;
            ASSERT_EQ(lent->DetachData(&icon), QZ_S_OK);
            uint8_t* blob = nullptr;
            uint32_t size = 0;
            ASSERT_TRUE(icon->GetBufferPtr(&blob, &size));
            EXPECT_EQ(std::vector<uint8_t>(blob, blob + size), (std::vector<uint8_t>{4, 3, 2, 1}));
            delete icon;
        } else if (type == QZ_VAR_TEXT) {
            lent->GetData(text);
            EXPECT_EQ(text, QStringLiteral("the disc's text"));
        } else if (type == QZ_VAR_BLOCK) {
            uint8_t* block = nullptr;
            ASSERT_EQ(lent->GetData(&block), QZ_S_OK);
            EXPECT_EQ(lent->GetSize(), 4u);
            EXPECT_EQ(block[3], 0xFF);
        }
        result = volume->GetNextFolderItemData();
    }
    EXPECT_EQ(result, QZ_S_END_OF_DATA);
    EXPECT_EQ(catalog.CloseVolume(volume.release()), QZ_S_OK);
    EXPECT_EQ(catalog.CloseVolume(nullptr), QZ_E_INVALIDARG);
}

TEST_F(CatalogVolumeTest, ListingSkipsFilesThatAreNoStorage)
{
    for (const char* name : {"Bravo", "alpha", "Delta"})
        Create(QString::fromLatin1(name));
    const VolumePtr scanning = Create(QStringLiteral("Scanning"), 1);
    for (const char* corrupt : {"0 first.qzs", "charlie.qzs", "zulu.QZS"}) {
        SCOPED_TRACE(corrupt);
        MakeFile(QString::fromLatin1(corrupt), QByteArray(6000, 'x'));
        EXPECT_EQ(ListVolumes(QZ_FIELD_NAME | QZ_FIELD_HAS_SUBFOLDER),
                  (QStringList{QStringLiteral("alpha"), QStringLiteral("Bravo"), QStringLiteral("Delta")}));
        QFile::remove(Host(QString::fromLatin1(corrupt)));
    }
    MakeDir(QStringLiteral("folder.qzs"));
    EXPECT_EQ(ListVolumes().size(), 3);
    CArchiveCatalog none;
    CArchiveVolumeInfo info;
    EXPECT_EQ(none.GetFirstVolume(&info, QZ_FIELD_NAME, nullptr), QZ_E_FAIL);
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("Empty")), QZ_S_OK);
    EXPECT_EQ(m_catalog.GetFirstVolume(&info, QZ_FIELD_NAME, nullptr), QZ_S_CATALOG_NO_MORE_ENTRIES);
}

TEST_F(CatalogVolumeTest, RenamingAVolumeNeverReplaces)
{
    Create(QStringLiteral("Disk"));
    Create(QStringLiteral("Other"));
    MakeFile(QStringLiteral("Broken.QZS"), "not a storage");

    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("disk"));
    ASSERT_EQ(m_catalog.SetArchiveVolumeInfo(QStringLiteral("Disk"), &info, QZ_FIELD_NAME), QZ_S_OK);
    EXPECT_TRUE(Exists(QStringLiteral("Disk.qzs")));
    EXPECT_FALSE(Exists(QStringLiteral("disk.qzs")));
    EXPECT_EQ(ListVolumes(), (QStringList{QStringLiteral("disk"), QStringLiteral("Other")}));

    for (const char* taken : {"OTHER", "broken"}) {
        info.SetName(QString::fromLatin1(taken));
        EXPECT_EQ(m_catalog.SetArchiveVolumeInfo(QStringLiteral("disk"), &info, QZ_FIELD_NAME), QZ_S_NAME_EXISTS);
    }
    EXPECT_EQ(ListVolumes(), (QStringList{QStringLiteral("disk"), QStringLiteral("Other")}));
    EXPECT_EQ(ReadWhole(QStringLiteral("Broken.QZS")), QByteArray("not a storage"));

    info.SetName(QStringLiteral("a/b"));
    EXPECT_EQ(m_catalog.SetArchiveVolumeInfo(QStringLiteral("disk"), &info, QZ_FIELD_NAME), QZ_E_FAIL);
    EXPECT_EQ(m_catalog.SetArchiveVolumeInfo(QStringLiteral("Missing"), &info, QZ_FIELD_ALIAS), QZ_E_FAIL);
    // A file that is no storage cannot take a new name: it keeps the old one.
    info.SetName(QStringLiteral("Fixed"));
    EXPECT_EQ(m_catalog.SetArchiveVolumeInfo(QStringLiteral("Broken"), &info, QZ_FIELD_NAME), QZ_E_FAIL);
    EXPECT_TRUE(Exists(QStringLiteral("Broken.QZS")));
    EXPECT_FALSE(Exists(QStringLiteral("Fixed.qzs")));
    // A name the file system refuses (257 bytes with ".qzs"): its errno comes back, the volume keeps its name.
    info.SetName(QString(253, u'v'));
    EXPECT_EQ(QzErrnoOf(m_catalog.SetArchiveVolumeInfo(QStringLiteral("disk"), &info, QZ_FIELD_NAME)), ENAMETOOLONG);
    EXPECT_EQ(ListVolumes(), (QStringList{QStringLiteral("disk"), QStringLiteral("Other")}));

    CArchiveCatalog none;
    EXPECT_EQ(none.SetArchiveVolumeInfo(QStringLiteral("Disk"), &info, QZ_FIELD_NAME), QZ_E_NOTIMPL);
}

TEST_F(CatalogVolumeTest, TemporaryVolumesCommitOrDiscard)
{
    {
        VolumePtr disk = Create(QStringLiteral("Temporary volume"));
        CArchiveVolumeInfo info;
        disk->ReadVolumeInfo(&info);
        info.SetName(QStringLiteral("committed earlier"));
        disk->WriteVolumeInfo(&info);
    }
    // A cancelled scan: the committed volume of the same name stays.
    VolumePtr cancelled = Create(QStringLiteral("Temporary volume"), 1);
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(cancelled->Discard(), QZ_S_OK);
    EXPECT_EQ(cancelled->FindFirst(), QZ_E_FAIL);
    cancelled.reset();
    EXPECT_EQ(TemporaryFiles(), QStringList());
    EXPECT_EQ(ListVolumes(), QStringList{QStringLiteral("committed earlier")});

    // A finished scan replaces it, as the user agreed.
    VolumePtr finished = Create(QStringLiteral("Temporary volume"), 1);
    ASSERT_NE(finished, nullptr);
    CArchiveVolumeInfo info;
    finished->ReadVolumeInfo(&info);
    EXPECT_EQ(info.Name(), QStringLiteral("Temporary volume"));
    ASSERT_EQ(finished->AllowReplacing(QStringLiteral("Temporary volume")), QZ_S_OK);
    finished.reset();
    EXPECT_EQ(ListVolumes(), QStringList{QStringLiteral("Temporary volume")});
}

TEST_F(CatalogVolumeTest, ATemporaryVolumeCommittedUnderAnotherNameReplacesOnlyThatVolume)
{
    Create(QStringLiteral("Temporary volume"));
    Create(QStringLiteral("holiday"));
    VolumePtr scanned = Create(QStringLiteral("Temporary volume"), 1);
    ASSERT_NE(scanned, nullptr);
    const CArchiveFolderItem music = archive_test::MakeItem(QStringLiteral("Music"), 0x10, 0, 0, 0);
    ASSERT_EQ(scanned->CreateFolder(&music), QZ_S_OK);
    for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("a/b")})
        EXPECT_EQ(scanned->CommitAs(bad), QZ_E_FAIL);
    ASSERT_EQ(scanned->AllowReplacing(QStringLiteral("Holiday")), QZ_S_OK);
    EXPECT_EQ(scanned->CommitAs(QStringLiteral("Holiday")), QZ_S_OK);
    EXPECT_EQ(scanned->CommitAs(QStringLiteral("Again")), QZ_E_FAIL);
    EXPECT_EQ(scanned->Discard(), QZ_E_FAIL);
    scanned.reset();
    // The older volume in another letter case is replaced; the one named like the temporary volume stays.
    EXPECT_EQ(TemporaryFiles(), QStringList());
    EXPECT_FALSE(Exists(QStringLiteral("holiday.qzs")));
    EXPECT_TRUE(Exists(QStringLiteral("Temporary volume.qzs")));
    CArchiveVolume* opened = nullptr;
    ASSERT_EQ(m_catalog.OpenVolume(QStringLiteral("Holiday"), &opened), QZ_S_OK);
    VolumePtr holiday(opened);
    EXPECT_EQ(holiday->OpenFolder(QStringLiteral("Music")), QZ_S_OK);
    EXPECT_EQ(holiday->CommitAs(QStringLiteral("Other")), QZ_E_FAIL);  // a volume file is never committed

}

// A commit replaces only the volume file that held the name when the user agreed to replace it, wherever it
// was written to meanwhile. A file that took the name later (another volume renamed or copied to it, by this
// program or another one) stays as it was: the commit answers that the name is taken and the scan's volume
// stays open, to be committed under another name. Destroying the volume object, which commits under the volume's
// own name, replaces the same file only: where another holds the name, nothing is committed and the ".tmp" stays.
TEST_F(CatalogVolumeTest, ACommitReplacesOnlyTheVolumeTheUserAgreedToReplace)
{
    const auto bytes = [this](const QString& file) {
        QFile opened(Host(file));
        return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray();
    };
    const auto rename = [this](const QString& from, const QString& to) {
        EXPECT_TRUE(QFile::rename(Host(from), Host(to)));
    };
    const auto removeHoliday = [this] { EXPECT_TRUE(QFile::remove(Host(QStringLiteral("Holiday.qzs")))); };
    struct Case {
        const char* what;
        const char* agreed;  // the volume of the name when the user agreed; none: the name was free
        std::function<void()> meanwhile;
        bool replaces;
    };
    const Case cases[] = {
        {"the agreed volume, its record written meanwhile", "Holiday",
         [this] { WriteInfo(QStringLiteral("Holiday"), QStringLiteral("Holiday")); }, true},
        {"the agreed volume in another letter case", "holiday", {}, true},
        {"a volume renamed to the free name", nullptr,
         [&] { rename(QStringLiteral("Trip.qzs"), QStringLiteral("Holiday.qzs")); }, false},
        {"a volume renamed to the name after the agreed one went away", "Holiday",
         [&] {
             rename(QStringLiteral("Holiday.qzs"), QStringLiteral("Away.qzs"));
             rename(QStringLiteral("Trip.qzs"), QStringLiteral("Holiday.qzs"));
         },
         false},
        {"a copy made after the agreed one was deleted", "Holiday",
         [&] {
             removeHoliday();
             EXPECT_TRUE(QFile::copy(Host(QStringLiteral("Trip.qzs")), Host(QStringLiteral("Holiday.qzs"))));
         },
         false},
    };
    const QString holiday = QStringLiteral("Holiday");
    for (const bool destroyed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (destroyed ? ", committed by destroying it" : ""));
            for (const QString& file : QDir(Host(QString())).entryList(QDir::Files))
                QFile::remove(Host(file));
            Create(QStringLiteral("Trip"));
            if (c.agreed)
                Create(QString::fromLatin1(c.agreed));
            VolumePtr scan = Create(holiday, 1);
            ASSERT_NE(scan, nullptr);
            const CArchiveFolderItem music = Item(QStringLiteral("Music"), 0x10);
            ASSERT_EQ(scan->CreateFolder(&music), QZ_S_OK);
            ASSERT_EQ(scan->AllowReplacing(holiday), QZ_S_OK);
            if (c.meanwhile)
                c.meanwhile();
            const QByteArray before = bytes(QStringLiteral("Holiday.qzs"));

            const int32_t committed = destroyed ? (scan.reset(), QZ_S_OK) : scan->CommitAs(holiday);
            if (c.replaces) {
                EXPECT_EQ(committed, QZ_S_OK);
                EXPECT_EQ(QDir(Host(QString())).entryList({QStringLiteral("*.qzs")}, QDir::Files),
                          (QStringList{QStringLiteral("Holiday.qzs"), QStringLiteral("Trip.qzs")}));
                VolumePtr stored = Open(holiday);
                ASSERT_NE(stored, nullptr);
                EXPECT_EQ(stored->OpenFolder(QStringLiteral("Music")), QZ_S_OK);
                continue;
            }
            EXPECT_EQ(bytes(QStringLiteral("Holiday.qzs")), before);
            if (destroyed) {
                EXPECT_EQ(TemporaryFiles(QString(), holiday).size(), 1);
                continue;
            }
            EXPECT_EQ(committed, QZ_S_NAME_EXISTS);
            EXPECT_EQ(scan->CommitAs(QStringLiteral("Holiday (2)")), QZ_S_OK);
            EXPECT_EQ(TemporaryFiles(QString(), holiday), QStringList());
            VolumePtr stored = Open(QStringLiteral("Holiday (2)"));
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->OpenFolder(QStringLiteral("Music")), QZ_S_OK);
        }
    }
}

// A scan's volume in a directory catalogue, through its owner: the start-up clean-up leaves a running scan's
// file, a volume that took the image's names meanwhile stays and the scan takes the first free name, with its
// record saying so; a cancelled scan leaves nothing.
TEST_F(CatalogVolumeTest, AnImageBeingMadeKeepsOtherVolumesAndLeavesNothingBehind)
{
    const QString holiday = QStringLiteral("Holiday");
    std::unique_ptr<CMediaImageBeingMade> image = CMediaImageBeingMade::Create(&m_catalog);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->StoresIn(QStringLiteral("\\")));
    EXPECT_FALSE(image->StoresIn(QStringLiteral("\\Other\\")));
    ASSERT_EQ(image->Volume()->AllowReplacing(holiday), QZ_S_OK);  // the name was free
    CMediaImageBeingMade::DiscardDirectoryLeftovers(m_root, nullptr);
    EXPECT_EQ(TemporaryFiles().size(), 1);
    Create(holiday);
    Create(QStringLiteral("Holiday (2)"));

    CArchiveVolumeInfo info = image->Record();
    info.SetName(holiday);
    QString stored;
    EXPECT_EQ(image->Commit(&info, &stored), QZ_S_OK);
    EXPECT_EQ(stored, QStringLiteral("Holiday (3)"));
    image.reset();
    EXPECT_EQ(ListVolumes(), (QStringList{QStringLiteral("Holiday (2)"), QStringLiteral("Holiday (3)"), holiday}));
    EXPECT_EQ(TemporaryFiles(), QStringList());

    image = CMediaImageBeingMade::Create(&m_catalog);
    ASSERT_NE(image, nullptr);
    image->Discard();
    image.reset();
    EXPECT_EQ(TemporaryFiles(), QStringList());
    EXPECT_EQ(QDir(Host(QString())).entryList(QDir::Files).size(), 3);
}

// The file the user agreed to replace, as its name leads to it later. With a birth time, the file is the one
// agreed to however it was written meanwhile. Without one (file systems that keep none), a new file made in the
// freed inode of a deleted volume is told apart by its length, its status-change time or the name it holds, so
// the commit never replaces a volume nobody agreed to replace.
TEST(FileIdentityTest, AFileInAFreedInodeIsAnotherFile)
{
    using qzarchive::SFileIdentity;
    const auto agreed = [](bool born) {
        SFileIdentity identity;
        identity.device = 2049;
        identity.inode = 777;
        identity.bornKnown = born;
        identity.bornSeconds = born ? 1700000000 : 0;
        identity.size = 4096;
        identity.changedSeconds = 1700000100;
        identity.storedName = QStringLiteral("Holiday");
        return identity;
    };
    struct Case {
        const char* what;
        bool born;
        std::function<void(SFileIdentity&)> later;
        bool same;
    };
    const Case cases[] = {
        {"the same file, untouched", false, [](SFileIdentity&) {}, true},
        {"born: the agreed file written meanwhile", true,
         [](SFileIdentity& file) {
             file.size = 8192;
             file.changedSeconds += 50;
         },
         true},
        {"born: a new file in the freed inode", true, [](SFileIdentity& file) { file.bornSeconds += 60; }, false},
        {"another inode", false, [](SFileIdentity& file) { file.inode = 778; }, false},
        {"no birth time: a new file in the freed inode, made later", false,
         [](SFileIdentity& file) { file.changedNanoseconds = 1; }, false},
        {"no birth time: made in the same clock tick, of another length", false,
         [](SFileIdentity& file) { file.size = 2048; }, false},
        {"no birth time: same tick and length, another volume's name inside", false,
         [](SFileIdentity& file) { file.storedName = QStringLiteral("Trip"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SFileIdentity later = agreed(c.born);
        c.later(later);
        EXPECT_EQ(later.IsSameFile(agreed(c.born)), c.same);
    }
}

// What scans cut short leave is dropped in any catalogue folder, with its index; a file that a scan holds
// locked and files of other names stay.
TEST_F(CatalogVolumeTest, TheCleanUpDropsOnlyUnlockedLeftoversOfTheTemporaryVolumesName)
{
    MakeDir(QStringLiteral("Disks/2026"));
    const QStringList dropped = {"Temporary volume.tmp", "Disks/2026/Temporary volume.0123456789abcdef.tmp",
                                 "Disks/2026/Temporary volume.0123456789abcdef.QZD"};
    const QStringList kept = {"Disks/Other.tmp", "Temporary volume.0123456789ABCDEF.tmp",
                              "Temporary volume.12345.tmp", "Temporary volume.QZD", "Temporary volume.qzs",
                              "Disks/Temporary volume.fedcba9876543210.tmp"};
    for (const QString& name : dropped + kept)
        MakeFile(name);
    CFileEx held;  // a running scan's file
    ASSERT_TRUE(held.Open(Host(kept.last()), CFileEx::modeReadWrite));
    ASSERT_TRUE(held.LockExclusive(Host(kept.last())));

    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryVolumes(m_root, QStringLiteral("Temporary volume")), QZ_S_OK);
    for (const QString& name : dropped)
        EXPECT_FALSE(Exists(name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(Exists(name)) << name.toStdString();
    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryVolumes(QString(), QStringLiteral("Temporary volume")), QZ_E_FAIL);
    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryVolumes(m_root, QStringLiteral("..")), QZ_E_FAIL);
}

// Two programs on one catalogue: the second one's start-up clean-up and its own scans leave the first one's
// running scan whole, and the first one's commit gives its volume.
TEST_F(CatalogVolumeTest, AScanInAnotherCatalogueObjectLeavesARunningScanWhole)
{
    ASSERT_EQ(m_catalog.CreateFolder(QStringLiteral("Disks")), QZ_S_OK);
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Disks")), QZ_S_OK);
    VolumePtr first = Create(QStringLiteral("Temporary volume"), 1);
    ASSERT_NE(first, nullptr);
    const CArchiveFolderItem music = Item(QStringLiteral("Music"), 0x10);
    ASSERT_EQ(first->CreateFolder(&music), QZ_S_OK);

    CArchiveCatalog other;
    ASSERT_EQ(other.SetConnection(QZ_CONNECTION_DIRECTORY, m_root), QZ_S_OK);
    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryVolumes(m_root, QStringLiteral("Temporary volume")), QZ_S_OK);
    ASSERT_EQ(other.SetCurrentFolder(QStringLiteral("\\Disks")), QZ_S_OK);
    for (const char* outcome : {"Theirs", ""}) {
        CArchiveVolumeInfo info;
        info.SetName(QStringLiteral("Temporary volume"));
        CArchiveVolume* raw = nullptr;
        ASSERT_EQ(other.CreateVolume(&info, &raw, 1), QZ_S_OK);
        VolumePtr theirs(raw);
        const CArchiveFolderItem photos = Item(QStringLiteral("Photos"), 0x10);
        ASSERT_EQ(theirs->CreateFolder(&photos), QZ_S_OK);
        EXPECT_EQ(*outcome ? theirs->CommitAs(QLatin1String(outcome)) : theirs->Discard(), QZ_S_OK) << outcome;
    }

    ASSERT_EQ(first->OpenFolder(QStringLiteral("Music")), QZ_S_OK);
    const CArchiveFolderItem song = Item(QStringLiteral("song.mp3"), 0x20, 3);
    ASSERT_EQ(first->CreateFolderItem(&song), QZ_S_OK);  // the scan goes on
    EXPECT_EQ(first->CommitAs(QStringLiteral("Mine")), QZ_S_OK);
    first.reset();
    EXPECT_EQ(TemporaryFiles(QStringLiteral("Disks")), QStringList());
    EXPECT_EQ(ListVolumes(), (QStringList{QStringLiteral("Temporary volume"), QStringLiteral("Temporary volume")}));
    const std::pair<const char*, const char*> volumes[] = {{"Mine", "Music"}, {"Theirs", "Photos"}};
    for (const auto& [name, folder] : volumes) {
        VolumePtr volume = Open(QLatin1String(name));
        ASSERT_NE(volume, nullptr) << name;
        ASSERT_EQ(volume->FindFirst(), QZ_S_OK) << name;
        CArchiveFolderItem found;
        uint32_t reported = 0;
        ASSERT_EQ(volume->GetFolderItemInfo(&found, QZ_FIELD_NAME, &reported), QZ_S_OK);
        EXPECT_EQ(found.Name(), QLatin1String(folder)) << name;
        EXPECT_EQ(volume->FindNext(), QZ_S_NO_MORE_ENTRIES) << name;
    }
}

// A scan's catalogue folder renamed or moved before its commit, by the catalogue's own commands or another
// program, takes the scan along: the volume file, its index and a discard all land in the folder's new place.
TEST_F(CatalogVolumeTest, AScansFolderRenamedOrMovedTakesItsVolumeAlong)
{
    enum Change { Rename, MoveInto };
    struct Case {
        const char* what;
        const char* made;    // the scan's catalogue folder, from the root
        Change change;
        const char* folder;  // the folder renamed or moved
        const char* to;      // its new name, or the folder it is moved into
        const char* place;   // where the scan's folder is afterwards
        bool commit;         // else the scan is discarded
    };
    const Case cases[] = {
        {"renamed", "Disks", Rename, "\\Disks", "Discs", "Discs", true},
        {"moved", "Tapes", MoveInto, "\\Tapes\\", "\\Archive", "Archive/Tapes", true},
        {"its parent renamed", "Media\\CDs", Rename, "\\Media", "Old media", "Old media/CDs", true},
        {"moved, then discarded", "Floppies", MoveInto, "\\Floppies\\", "\\Archive", "Archive/Floppies", false},
        // The system marks a deleted folder's place with this ending: a name that has it is not taken for one.
        {"renamed, named like a deleted one", "Zip (deleted)", Rename, "\\Zip (deleted)", "Jaz (deleted)",
         "Jaz (deleted)", true},
    };
    ASSERT_EQ(m_catalog.CreateFolder(QStringLiteral("\\Archive")), QZ_S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString made = QString::fromUtf8(c.made);
        ASSERT_EQ(m_catalog.SetCurrentFolder(u'\\' + made), QZ_S_OK);
        VolumePtr scan = Create(QStringLiteral("Temporary volume"), 1);
        ASSERT_NE(scan, nullptr);
        const CArchiveFolderItem music = Item(QStringLiteral("Music"), 0x10);
        ASSERT_EQ(scan->CreateFolder(&music), QZ_S_OK);

        if (c.change == Rename) {
            SArchiveFolderInfo info;
            info.SetName(QString::fromUtf8(c.to));
            ASSERT_EQ(m_catalog.SetFolderInfo(QString::fromUtf8(c.folder), &info, QZ_FIELD_NAME), QZ_S_OK);
        } else {
            CArchivePathList moved;
            moved.AddPath(QZ_ARCHIVE_PATH_FOLDER, QString::fromUtf8(c.folder));
            ASSERT_EQ(m_catalog.CopyItems(&m_catalog, QString::fromUtf8(c.to), &moved, 1), QZ_S_OK);
            moved.RemoveAllWithObjects();
        }
        const QString place = QString::fromUtf8(c.place);
        ASSERT_FALSE(Exists(QString(made).replace(u'\\', u'/')));
        ASSERT_EQ(TemporaryFiles(place).size(), 1);
        // Asked during the scan, the volume names its folder's new place.
        QString now;
        scan->GetRelativePath(now);
        EXPECT_EQ(now, u'\\' + QString(place).replace(u'/', u'\\') + u'\\');
        // The scan goes on in the new place: a removal makes the volume's index there.
        EXPECT_EQ(scan->RemoveFolder(QStringLiteral("Music")), QZ_S_OK);
        const CArchiveFolderItem photos = Item(QStringLiteral("Photos"), 0x10);
        ASSERT_EQ(scan->CreateFolder(&photos), QZ_S_OK);
        if (!c.commit) {
            EXPECT_EQ(scan->Discard(), QZ_S_OK);
            EXPECT_EQ(QDir(Host(place)).entryList(QDir::Files), QStringList());
            continue;
        }
        EXPECT_EQ(scan->CommitAs(QStringLiteral("Holiday")), QZ_S_OK);
        QString relative;
        scan->GetRelativePath(relative);
        EXPECT_EQ(relative, u'\\' + QString(place).replace(u'/', u'\\') + u'\\');
        EXPECT_EQ(QDir(Host(place)).entryList(QDir::Files), (QStringList{"Holiday.QZD", "Holiday.qzs"}));
        ASSERT_EQ(m_catalog.SetCurrentFolder(relative), QZ_S_OK);
        VolumePtr holiday = Open(QStringLiteral("Holiday"));
        ASSERT_NE(holiday, nullptr);
        ASSERT_EQ(holiday->FindFirst(), QZ_S_OK);
        CArchiveFolderItem found;
        uint32_t reported = 0;
        ASSERT_EQ(holiday->GetFolderItemInfo(&found, QZ_FIELD_NAME, &reported), QZ_S_OK);
        EXPECT_EQ(found.Name(), QStringLiteral("Photos"));
    }
}

// A scan's catalogue folder deleted before its commit: the user learns which volume was lost and why, and
// nothing lands in a folder made in the old place meanwhile.
TEST_F(CatalogVolumeTest, AScansFolderDeletedBeforeItsCommitIsReported)
{
    ASSERT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("\\Disks")), QZ_S_OK);
    VolumePtr scan = Create(QStringLiteral("Temporary volume"), 1);
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(m_catalog.DeleteFolder(QStringLiteral("\\Disks\\")), QZ_S_OK);
    MakeDir(QStringLiteral("Disks"));
    // The scan learns it before its end: the volume has no folder left to be stored in.
    EXPECT_EQ(scan->CheckWrites(nullptr, nullptr), QZ_E_FOLDER_DELETED);
    QString now;
    scan->GetRelativePath(now);
    EXPECT_EQ(now, QString());

    QObject context;
    QList<CErrorMessage> messages;
    SetErrorMessageReceiver(&context, [&messages](const CErrorMessage& message) { messages << message; });
    EXPECT_EQ(scan->CommitAs(QStringLiteral("Holiday")), QZ_E_FOLDER_DELETED);
    scan.reset();
    ClearErrorMessageReceiver();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].type, QZ_MSG_ERROR);
    EXPECT_TRUE(messages[0].flags & QZ_MSG_TO_LIST);
    EXPECT_EQ(messages[0].Text(), QStringLiteral("The volume \"Holiday\" was not stored: its catalogue folder was "
                                                 "deleted while it was being made"));
    EXPECT_EQ(QDir(Host(QStringLiteral("Disks"))).entryList(QDir::Files), QStringList());
}

// A commit cut short between its two renames leaves the scan's index without its file: the clean-up drops such
// an index once no storage holds it open, and leaves a running scan's index alone.
TEST_F(CatalogVolumeTest, TheCleanUpDropsAnIndexLeftWithoutItsScanFile)
{
    const auto scanWithIndex = [this](const QString& folder) {
        EXPECT_EQ(m_catalog.SetCurrentFolder(folder), QZ_S_OK);
        VolumePtr scan = Create(QStringLiteral("Temporary volume"), 1);
        const CArchiveFolderItem music = Item(QStringLiteral("Music"), 0x10);
        EXPECT_EQ(scan->CreateFolder(&music), QZ_S_OK);
        EXPECT_EQ(scan->RemoveFolder(QStringLiteral("Music")), QZ_S_OK);  // opens the volume's index
        return scan;
    };
    const auto indexes = [this](const QString& folder) {
        return QDir(Host(folder)).entryList({QStringLiteral("*.QZD")}, QDir::Files);
    };
    VolumePtr running = scanWithIndex(QStringLiteral("\\Running"));
    VolumePtr open = scanWithIndex(QStringLiteral("\\Open"));
    for (const QString& file : TemporaryFiles(QStringLiteral("Open")))
        ASSERT_TRUE(QFile::remove(Host(QStringLiteral("Open/") + file)));
    MakeDir(QStringLiteral("Crashed"));
    const QStringList crashed = {"Holiday.QZD", "Temporary volume.0123456789ABCDEF.QZD",
                                 "Temporary volume.0123456789abcdef.QZD"};
    for (const QString& name : crashed)
        MakeFile(QStringLiteral("Crashed/") + name);

    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryVolumes(m_root, QStringLiteral("Temporary volume")), QZ_S_OK);
    EXPECT_EQ(indexes(QStringLiteral("Crashed")), crashed.mid(0, 2));
    EXPECT_EQ(indexes(QStringLiteral("Running")).size(), 1);
    EXPECT_EQ(TemporaryFiles(QStringLiteral("Running")).size(), 1);
    EXPECT_EQ(indexes(QStringLiteral("Open")).size(), 1);
    // Closed (its commit fails without the file), the storage lets its index go.
    open.reset();
    EXPECT_EQ(CArchiveCatalog::DiscardTemporaryVolumes(m_root, QStringLiteral("Temporary volume")), QZ_S_OK);
    EXPECT_EQ(indexes(QStringLiteral("Open")), QStringList());
    EXPECT_EQ(indexes(QStringLiteral("Running")).size(), 1);
}

TEST_F(CatalogVolumeTest, CreateOpenDeleteAndExistence)
{
    CArchiveVolumeInfo info;
    CArchiveVolume* volume = reinterpret_cast<CArchiveVolume*>(0x1);
    CArchiveCatalog none;
    EXPECT_EQ(none.CreateVolume(&info, &volume, 0), QZ_E_NOTIMPL);
    EXPECT_EQ(volume, nullptr);
    EXPECT_EQ(none.DeleteVolume(QStringLiteral("x")), QZ_E_NOTIMPL);
    for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b")}) {
        info.SetName(bad);
        volume = reinterpret_cast<CArchiveVolume*>(0x1);
        EXPECT_EQ(m_catalog.CreateVolume(&info, &volume, 1), QZ_E_FAIL);
        EXPECT_EQ(volume, nullptr);
    }
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    int exists = 1;
    ASSERT_EQ(m_catalog.VolumeExists(QStringLiteral("Disk"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(Open(QStringLiteral("Disk")), nullptr);
    EXPECT_EQ(m_catalog.OpenVolume(QString(), &volume), QZ_E_FAIL);
    Create(QStringLiteral("Disk"));
    ASSERT_EQ(m_catalog.VolumeExists(QStringLiteral("DISK"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 1);
    MakeFile(QStringLiteral("Junk.qzs"), "junk");
    ASSERT_EQ(m_catalog.VolumeExists(QStringLiteral("Junk"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(Open(QStringLiteral("Junk")), nullptr);

    MakeFile(QStringLiteral("Disk.QZD"), "index");
    EXPECT_EQ(m_catalog.DeleteVolume(QStringLiteral("disk")), QZ_S_OK);
    EXPECT_FALSE(Exists(QStringLiteral("Disk.qzs")));
    EXPECT_TRUE(Exists(QStringLiteral("Disk.QZD")));
    EXPECT_EQ(m_catalog.DeleteVolume(QStringLiteral("Disk")), QZ_E_FAIL);
    EXPECT_EQ(m_catalog.DeleteVolume(QStringLiteral("..\\Junk")), QZ_E_FAIL);
}

// Volume names are one name space whatever their letter case: a new or committed volume replaces the file of
// a volume whose name differs only in case, under the newly given spelling.
TEST_F(CatalogVolumeTest, VolumeNamesIgnoreLetterCase)
{
    // The replaced volume's index file goes with it.
    Create(QStringLiteral("Disk"));
    WriteInfo(QStringLiteral("Disk"), QStringLiteral("old disk"));
    MakeFile(QStringLiteral("Disk.QZD"), "index");
    VolumePtr created = Create(QStringLiteral("disk"));
    ASSERT_NE(created, nullptr);
    created.reset();
    EXPECT_EQ(ListVolumes(), QStringList{QStringLiteral("disk")});
    EXPECT_TRUE(Exists(QStringLiteral("disk.qzs")));
    EXPECT_FALSE(Exists(QStringLiteral("Disk.qzs")));
    EXPECT_FALSE(Exists(QStringLiteral("Disk.QZD")));

    Create(QStringLiteral("Tape"));
    WriteInfo(QStringLiteral("Tape"), QStringLiteral("old tape"));
    MakeFile(QStringLiteral("Tape.QZD"), "index");
    VolumePtr scanned = Create(QStringLiteral("TAPE"), 1);
    ASSERT_NE(scanned, nullptr);
    ASSERT_EQ(scanned->AllowReplacing(QStringLiteral("TAPE")), QZ_S_OK);  // the user agreed to replace "Tape"
    scanned.reset();
    EXPECT_EQ(ListVolumes(), (QStringList{QStringLiteral("disk"), QStringLiteral("TAPE")}));
    EXPECT_FALSE(Exists(QStringLiteral("Tape.qzs")));
    EXPECT_FALSE(Exists(QStringLiteral("Tape.QZD")));

    // Two files made outside the program: an exact name is found first, either one counts as the volume.
    ASSERT_TRUE(QFile::copy(Host(QStringLiteral("disk.qzs")), Host(QStringLiteral("DISK.qzs"))));
    int exists = 0;
    for (const QString& name : {QStringLiteral("Disk"), QStringLiteral("DISK"), QStringLiteral("disk")}) {
        ASSERT_EQ(m_catalog.VolumeExists(name, &exists), QZ_S_OK);
        EXPECT_EQ(exists, 1) << name.toStdString();
    }
    EXPECT_EQ(m_catalog.DeleteVolume(QStringLiteral("DISK")), QZ_S_OK);
    EXPECT_TRUE(Exists(QStringLiteral("disk.qzs")));
}

TEST_F(CatalogVolumeTest, StorageFilesAreCaseSensitive)
{
    VolumePtr volume = Create(QStringLiteral("Case"));
    CArchiveFolderItem upper = Item(QStringLiteral("Docs"), 0x10);
    CArchiveFolderItem lower = Item(QStringLiteral("docs"), 0x10);
    ASSERT_EQ(volume->CreateFolder(&upper), QZ_S_OK);
    ASSERT_EQ(volume->CreateFolder(&lower), QZ_S_OK);
    ASSERT_EQ(volume->OpenFolder(QStringLiteral("docs")), QZ_S_OK);
    CArchiveFolderItem file = Item(QStringLiteral("only in lower"), 0x20);
    ASSERT_EQ(volume->CreateFolderItem(&file), QZ_S_OK);
    ASSERT_EQ(volume->OpenFolder(QStringLiteral("\\Docs")), QZ_S_OK);
    EXPECT_EQ(volume->FindFirst(), QZ_S_NO_MORE_ENTRIES);
}

TEST_F(CatalogVolumeTest, FailedCommitIsLogged)
{
    QObject context;
    QStringList lines;
    VolumePtr volume = Create(QStringLiteral("Lost"), 1);
    ASSERT_NE(volume, nullptr);
    const QStringList files = TemporaryFiles(QString(), QStringLiteral("Lost"));
    ASSERT_EQ(files.size(), 1);
    ASSERT_TRUE(QFile::remove(Host(files.first())));
    SetErrorMessageReceiver(&context, [&lines](const CErrorMessage& message) { lines << message.Text(); });
    volume.reset();
    ClearErrorMessageReceiver();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("could not be committed"))) << lines.first().toStdString();
    EXPECT_FALSE(Exists(QStringLiteral("Lost.qzs")));
}

// A scan whose file cannot be finished (here: no room to write its last bytes) must not replace the volume it
// was meant to replace: the damaged ".tmp" file stays behind and the failure is logged.
TEST_F(CatalogVolumeTest, TemporaryFileThatDoesNotCloseIsNotCommitted)
{
    {
        VolumePtr disk = Create(QStringLiteral("Disk"));
        ASSERT_NE(disk, nullptr);
        CArchiveVolumeInfo info;
        ASSERT_EQ(disk->ReadVolumeInfo(&info), QZ_S_OK);
        info.SetName(QStringLiteral("committed earlier"));
        ASSERT_EQ(disk->WriteVolumeInfo(&info), QZ_S_OK);
    }
    const QByteArray committed = ReadWhole(QStringLiteral("Disk.qzs"));
    VolumePtr scan = Create(QStringLiteral("Disk"), 1);
    ASSERT_NE(scan, nullptr);
    const CArchiveFolderItem file = Item(QStringLiteral("file.txt"), 0x20, 3);
    ASSERT_EQ(scan->CreateFolderItem(&file), QZ_S_OK);
    CVarData value;
    value.SetData(u"text that waits in the body's buffer until the file is closed");
    ASSERT_EQ(scan->AddFolderItemData(&value), QZ_S_OK);

    QObject context;
    QStringList lines;
    SetErrorMessageReceiver(&context, [&lines](const CErrorMessage& message) { lines << message.Text(); });
    // From here on every write beyond the first kilobyte of a file fails.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    scan.reset();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    ClearErrorMessageReceiver();

    EXPECT_EQ(ReadWhole(QStringLiteral("Disk.qzs")), committed);
    EXPECT_EQ(ListVolumes(), QStringList{QStringLiteral("committed earlier")});
    EXPECT_EQ(TemporaryFiles(QString(), QStringLiteral("Disk")).size(), 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("could not be committed"))) << lines.first().toStdString();
}

// A scan whose file once refused a write misses what that write held, even when the disk takes its later
// writes: it is not committed, and the volume it was meant to replace stays.
TEST_F(CatalogVolumeTest, TemporaryFileThatRefusedAWriteIsNotCommitted)
{
    class FullDisk : public CFileFaultInjector {
    public:
        bool AllowWrite(uint64_t, uint32_t) override { return false; }
    };
    Create(QStringLiteral("Disk"));
    const QByteArray committed = ReadWhole(QStringLiteral("Disk.qzs"));
    VolumePtr scan = Create(QStringLiteral("Disk"), 1);
    ASSERT_NE(scan, nullptr);
    const CArchiveFolderItem file = Item(QStringLiteral("file.txt"), 0x20, 3);
    ASSERT_EQ(scan->CreateFolderItem(&file), QZ_S_OK);
    FullDisk disk;
    CFileEx::SetFaultInjector(&disk);
    QString path;
    QString reason;
    EXPECT_EQ(scan->CheckWrites(&path, &reason), QZ_E_FAIL);
    CFileEx::SetFaultInjector(nullptr);

    ASSERT_EQ(scan->AllowReplacing(QStringLiteral("Disk")), QZ_S_OK);
    EXPECT_EQ(scan->CommitAs(QStringLiteral("Disk")), QZ_E_FAIL);
    EXPECT_EQ(ReadWhole(QStringLiteral("Disk.qzs")), committed);
    EXPECT_EQ(TemporaryFiles(QString(), QStringLiteral("Disk")).size(), 1);
}

// A symbolic link in the catalogue is neither a catalogue folder nor a volume: nothing is made, renamed, opened
// or written through one, so the folder it points to (outside the catalogue) stays as it is.
TEST_F(CatalogVolumeTest, SymbolicLinksLeadNowhere)
{
    const QString outside = m_dir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/inner")));
    {
        VolumePtr real = Create(QStringLiteral("Real"));
        ASSERT_NE(real, nullptr);
    }
    ASSERT_TRUE(QFile::rename(Host(QStringLiteral("Real.qzs")), outside + QStringLiteral("/real.qzs")));
    ASSERT_TRUE(QFile::link(outside, Host(QStringLiteral("Out"))));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/real.qzs"), Host(QStringLiteral("Link.qzs"))));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/real.qzs"), Host(QStringLiteral("Scan.tmp"))));
    const auto outsideEntries = [&outside] {
        QStringList entries;
        QDirIterator it(outside, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            entries << entry.filePath() + u' ' + QString::number(entry.size()) + u' '
                    + entry.lastModified().toString(Qt::ISODateWithMs);
        }
        entries.sort();
        return entries;
    };
    const QStringList before = outsideEntries();

    int exists = 1;
    ASSERT_EQ(m_catalog.FolderExists(QStringLiteral("Out"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(m_catalog.SetCurrentFolder(QStringLiteral("Out\\inner")), QZ_E_FAIL);
    EXPECT_EQ(CurrentPath(), QString());
    EXPECT_EQ(m_catalog.CreateFolder(QStringLiteral("Out\\made")), QZ_S_NAME_EXISTS);
    SArchiveFolderInfo folder;
    folder.SetName(QStringLiteral("renamed"));
    EXPECT_EQ(m_catalog.SetFolderInfo(QStringLiteral("Out\\inner"), &folder, QZ_FIELD_NAME), QZ_E_FAIL);
    uint32_t reported = 0;
    EXPECT_EQ(m_catalog.GetFirstSubFolder(&folder, QZ_FIELD_NAME, &reported), QZ_S_CATALOG_NO_MORE_ENTRIES);

    EXPECT_EQ(ListVolumes(), QStringList());
    EXPECT_EQ(Open(QStringLiteral("Link")), nullptr);
    ASSERT_EQ(m_catalog.VolumeExists(QStringLiteral("Link"), &exists), QZ_S_OK);
    EXPECT_EQ(exists, 0);
    CArchiveVolumeInfo info;
    info.SetName(QStringLiteral("Link"));
    EXPECT_EQ(m_catalog.SetArchiveVolumeInfo(QStringLiteral("Link"), &info, QZ_FIELD_ALIAS), QZ_E_FAIL);
    CArchiveVolume* volume = reinterpret_cast<CArchiveVolume*>(0x1);
    EXPECT_EQ(m_catalog.CreateVolume(&info, &volume, 0), QZ_E_FAIL);
    EXPECT_EQ(volume, nullptr);
    // A scan's file is always a new one: a link of the old temporary name is not written through.
    VolumePtr scan = Create(QStringLiteral("Scan"), 1);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->Discard(), QZ_S_OK);
    EXPECT_EQ(outsideEntries(), before);
    EXPECT_TRUE(QFileInfo(Host(QStringLiteral("Link.qzs"))).isSymLink());
    EXPECT_TRUE(QFileInfo(Host(QStringLiteral("Scan.tmp"))).isSymLink());
}
