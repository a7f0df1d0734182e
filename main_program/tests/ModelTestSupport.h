// Catalogues for the model's tests: a directory catalogue and an SQLite database catalogue built in a temporary
// folder through the archive, fakes of the icon sources, and a receiver of the log channel.
#pragma once

#include "model/CatalogDataSource.h"
#include "CatalogTestSupport.h"
#include "TestBlobs.h"
#include "qzarchive/ArchiveCatalog.h"
#include "qzarchive/ArchiveVolume.h"
#include "qzarchive/VarData.h"
#include "qzshared/Dib.h"
#include "qzshared/ErrorMessage.h"
#include "qzshared/Icon.h"
#include "qzshared/QzStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace model_test {

constexpr FILETIME kCreated = 133000000000000000ull;   // 2022-06-18 04:26:40 UTC
constexpr FILETIME kModified = 133000036000000000ull;  // one hour later

inline void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, static_cast<uint16_t>(value));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

// An icon blob with one 32-bit entry of size × size pixels, all of colour, opaque.
inline std::unique_ptr<CIcon> MakeIcon(int size, QRgb colour)
{
    std::vector<uint8_t> image;
    Put32(image, 40);
    Put32(image, static_cast<uint32_t>(size));
    Put32(image, static_cast<uint32_t>(2 * size));
    Put16(image, 1);
    Put16(image, 32);
    for (int i = 0; i < 6; ++i)
        Put32(image, 0);
    for (int pixel = 0; pixel < size * size; ++pixel)
        Put32(image, 0xFF000000u | (colour & 0xFFFFFFu));
    image.insert(image.end(), static_cast<size_t>((size + 31) / 32 * 4 * size), 0);  // mask: all opaque
    std::vector<uint8_t> blob;
    Put32(blob, static_cast<uint32_t>(image.size()));
    blob.insert(blob.end(), image.begin(), image.end());
    return archive_test::MakeIcon(blob);
}

// A 4 × 2 24-bit thumbnail of one colour.
inline std::unique_ptr<CDib> MakeThumbnail(QRgb colour)
{
    std::vector<uint8_t> dib;
    Put32(dib, 40);
    Put32(dib, 4);
    Put32(dib, 2);
    Put16(dib, 1);
    Put16(dib, 24);
    Put32(dib, 0);
    Put32(dib, 24);
    for (int i = 0; i < 4; ++i)
        Put32(dib, 0);
    for (int pixel = 0; pixel < 8; ++pixel) {
        dib.push_back(static_cast<uint8_t>(qBlue(colour)));
        dib.push_back(static_cast<uint8_t>(qGreen(colour)));
        dib.push_back(static_cast<uint8_t>(qRed(colour)));
    }
    qzDibInfo info;
    info.originalWidth = 400;
    info.originalHeight = 200;
    auto result = std::make_unique<CDib>();
    if (!result->Create(dib.data(), static_cast<uint32_t>(dib.size()), &info))
        return nullptr;
    return result;
}

// Root, then (with both catalogues) the directory catalogue, then catalogue folders, a volume, folders in it.
inline CCatalogItemIDList InDirectory(bool both, const QStringList& folders,
                                      const std::optional<QString>& volume = std::nullopt,
                                      const QStringList& volumeFolders = {})
{
    CCatalogItemIDList list;
    list.AppendRoot();
    if (both)
        list.AppendCatalogueRoot(true, QZ_ATTR_HAS_SUBFOLDER);
    for (const QString& folder : folders)
        list.AppendCatalogueFolder(folder, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
    if (volume)
        list.AppendVolume(8, *volume, std::nullopt, std::nullopt, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
    for (const QString& folder : volumeFolders)
        list.AppendVolumeFolder(folder, std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, false, 0);
    return list;
}

inline CArchiveFolderItem Item(const QString& name, uint32_t attributes, uint64_t size = 0,
                               const QString& alias = QString())
{
    return archive_test::MakeItem(name, attributes, size, kCreated, kModified, alias);
}

// Adds a volume to the catalogue's current folder, lets fill add its entries, then stores its record.
inline void AddVolume(CArchiveCatalog& catalogue, const QString& name, uint32_t mediaType,
                      const std::function<void(CArchiveVolume*)>& fill = {}, const QString& alias = QString(),
                      const QString& userIndex = QString())
{
    CArchiveVolumeInfo info;
    info.SetName(name);
    CArchiveVolume* raw = nullptr;
    ASSERT_EQ(catalogue.CreateVolume(&info, &raw, 0), QZ_S_OK) << name.toStdString();
    std::unique_ptr<CArchiveVolume> volume(raw);
    if (fill)
        fill(volume.get());
    CArchiveVolumeInfo stored;
    ASSERT_EQ(volume->ReadVolumeInfo(&stored), QZ_S_OK);
    stored.mediaType = mediaType;
    QzSetFixedString(stored.alias, QZ_ARCHIVE_NAME_UNITS, alias);
    QzSetFixedString(stored.userIndex, QZ_ARCHIVE_USER_INDEX_UNITS, userIndex);
    QzSetFixedString(stored.sourcePath, QZ_ARCHIVE_NAME_UNITS, QStringLiteral("/media/") + name);
    ASSERT_EQ(volume->WriteVolumeInfo(&stored), QZ_S_OK);
}

// Adds a volume of media type 1 holding folders (at its root) to a database catalogue.
inline void AddDbVolume(CArchiveCatalog& catalogue, const QString& name, const QStringList& folders = {})
{
    CArchiveVolumeInfo info;
    info.SetName(name);
    info.mediaType = 1;
    CArchiveVolume* raw = nullptr;
    ASSERT_EQ(catalogue.CreateVolume(&info, &raw, 1), QZ_S_OK) << name.toStdString();
    std::unique_ptr<CArchiveVolume> volume(raw);
    for (const QString& folder : folders) {
        const CArchiveFolderItem item = Item(folder, 0x10);
        ASSERT_EQ(volume->CreateFolder(&item), QZ_S_OK);
    }
}

inline void AddFile(CArchiveVolume* volume, const CArchiveFolderItem& item, std::vector<CVarData*> values = {})
{
    ASSERT_EQ(volume->CreateFolderItem(&item), QZ_S_OK);
    for (CVarData* value : values) {
        ASSERT_EQ(volume->AddFolderItemData(value), QZ_S_OK);
        delete value;
    }
}

inline CVarData* IconValue(int size, QRgb colour)
{
    auto* value = new CVarData;
    value->AttachData(MakeIcon(size, colour).release());
    return value;
}

inline CVarData* ThumbnailValue(QRgb colour)
{
    auto* value = new CVarData;
    value->AttachData(QZ_VAR_THUMBNAIL, MakeThumbnail(colour).release());
    return value;
}

inline CVarData* TextValue(const char16_t* text)
{
    auto* value = new CVarData;
    value->SetData(text);
    return value;
}

// The scanner's side of the extension icons: extensions of known get icons of their own, remembered by the
// position the caller gave, as the scanner does; every other extension has none (1).
class FakeIconSource : public IIconSource {
public:
    int32_t GetIconForExtension(const QString& extension, int* index16, QImage* icon16, int* index32,
                                QImage* icon32, int* index48, QImage* icon48) override
    {
        asked.push_back(extension);
        if (!known.count(extension))
            return 1;
        Remembered& remembered = m_remembered[extension];
        Answer(index16, icon16, 16, &remembered.at16);
        Answer(index32, icon32, 32, &remembered.at32);
        Answer(index48, icon48, 48, &remembered.at48);
        return 0;
    }
    int32_t ClearEnumerationIconOffsets(int32_t iconType) override
    {
        clears.push_back(iconType);
        m_remembered.clear();
        return 0;
    }

    std::set<QString> known;
    QStringList asked;
    std::vector<int32_t> clears;
    static constexpr QRgb kColour = 0xFF00C000;

private:
    struct Remembered {
        int at16 = -1, at32 = -1, at48 = -1;
    };
    static void Answer(int* index, QImage* icon, int size, int* remembered)
    {
        if (!index)
            return;
        if (*remembered != -1) {
            *index = *remembered;
            *icon = QImage();
            return;
        }
        *icon = QImage(size, size, QImage::Format_ARGB32);
        icon->fill(kColour);
        *remembered = *index;
    }
    QHash<QString, Remembered> m_remembered;
};

// The desktop's icons: one colour for the extensions of known, none for the others.
class FakeShellIcons : public IShellIcons {
public:
    QImage IconForExtension(const QString& extension, int size) override
    {
        asked.push_back(extension);
        if (!known.count(extension))
            return {};
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(kColour);
        return image;
    }
    std::set<QString> known;
    QStringList asked;
    static constexpr QRgb kColour = 0xFF0000C0;
};

// Collects what reaches the error and log channel while it lives: lines for the log file, and the errors
// for the message list.
class LogReceiver {
public:
    LogReceiver()
    {
        SetErrorMessageReceiver(qApp, [this](const CErrorMessage& message) {
            if (message.flags & QZ_MSG_TO_LOG)
                lines.append(message.Text());
            else if (message.type == QZ_MSG_ERROR && (message.flags & QZ_MSG_TO_LIST))
                errors.append(message.Text());
        });
    }
    ~LogReceiver() { ClearErrorMessageReceiver(); }
    QStringList lines;
    QStringList errors;
};

// The shared fixture: built once for a test suite.
//   directory catalogue: folders Music (empty) and Photos (holding volume "Disk 1", media type 1, alias
//   "Summer", user index "12"); volumes Audio, Floppy, Hard, Net (media types 2 to 5), Odd (7), Zero (0).
//   "Disk 1": folders DCIM (holding folder Sub and file img.jpg) and pack.zip (an archive folder); files
//   a.txt (a stored 16-pixel icon), b.txt, c.txt, readme, setup.exe, photo.jpg (a stored thumbnail),
//   notes.doc (a text and a block), song.cda (an audio track of 65:03).
//   database catalogue: volume "Shared Disk" (media type 1) holding folder Docs.
struct Catalogues {
    QTemporaryDir dir;
    QString root;
    QString database;

    Catalogues()
    {
        root = dir.path() + QStringLiteral("/catalog");
        database = QStringLiteral("Provider=SQLite;Data Source=%1/shared.db").arg(dir.path());
        QDir().mkpath(root + QStringLiteral("/Music"));
        QDir().mkpath(root + QStringLiteral("/Photos"));
        CArchiveCatalog catalogue;
        EXPECT_EQ(catalogue.SetConnection(QZ_CONNECTION_DIRECTORY, root), QZ_S_OK);
        const std::pair<const char*, uint32_t> plain[] = {{"Audio", 2}, {"Floppy", 3}, {"Hard", 4}, {"Net", 5},
                                                          {"Odd", 7},   {"Zero", 0}};
        for (const auto& [name, media] : plain)
            AddVolume(catalogue, QString::fromLatin1(name), media);
        EXPECT_EQ(catalogue.SetCurrentFolder(QStringLiteral("\\Photos")), QZ_S_OK);
        AddVolume(catalogue, QStringLiteral("Disk 1"), 1, FillDisk, QStringLiteral("Summer"), QStringLiteral("12"));

        // A database volume keeps only folders; its record is given when it is made.
        CArchiveCatalog shared;
        EXPECT_EQ(shared.SetConnection(QZ_CONNECTION_DATABASE, database), QZ_S_OK);
        AddDbVolume(shared, QStringLiteral("Shared Disk"), {QStringLiteral("Docs")});
    }

    static void FillDisk(CArchiveVolume* volume)
    {
        const CArchiveFolderItem dcim = Item(QStringLiteral("DCIM"), 0x10, 0, QStringLiteral("camera"));
        ASSERT_EQ(volume->CreateFolder(&dcim), QZ_S_OK);
        ASSERT_EQ(volume->OpenFolder(QStringLiteral("DCIM")), QZ_S_OK);
        const CArchiveFolderItem sub = Item(QStringLiteral("Sub"), 0x10);
        ASSERT_EQ(volume->CreateFolder(&sub), QZ_S_OK);
        AddFile(volume, Item(QStringLiteral("img.jpg"), 0x20, 2048));
        ASSERT_EQ(volume->OpenFolder(QStringLiteral("\\")), QZ_S_OK);
        const CArchiveFolderItem pack = Item(QStringLiteral("pack.zip"), 0x20 | QZ_ATTR_ARCHIVE_FOLDER);
        ASSERT_EQ(volume->CreateFolder(&pack), QZ_S_OK);
        AddFile(volume, Item(QStringLiteral("a.txt"), 0x20, 1999), {IconValue(16, 0xFFC00000)});
        AddFile(volume, Item(QStringLiteral("b.txt"), 0x21, 10));
        AddFile(volume, Item(QStringLiteral("c.txt"), 0x20, 20));
        AddFile(volume, Item(QStringLiteral("readme"), 0x20, 30));
        AddFile(volume, Item(QStringLiteral("setup.exe"), 0x20, 40));
        AddFile(volume, Item(QStringLiteral("photo.jpg"), 0x22, 50), {ThumbnailValue(0xFF808000)});
        AddFile(volume, Item(QStringLiteral("notes.doc"), 0x20, 60, QStringLiteral("memo")),
                {TextValue(u"first words"), BlockValue()});
        AddFile(volume, Item(QStringLiteral("song.cda"), 0x20 | QZ_ATTR_AUDIO_TRACK, 3903000));
    }

    static CVarData* BlockValue()
    {
        auto* value = new CVarData;
        value->AttachData(QZ_VAR_BLOCK, new uint8_t[3]{1, 2, 3}, 3);
        return value;
    }
};

}  // namespace model_test
