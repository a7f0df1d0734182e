// The plain records through which catalogues are read and written: a volume's information, one catalogued
// file or folder, one catalogue folder, and typed paths of catalogue folders and volumes.
// The operations that fill these records take a mask of the wanted fields and report the fields they filled.
#pragma once

#include "qzshared/QzTypes.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

class CDib;
class CIcon;

// Units of the fixed UTF-16 arrays in the records: 260 characters and the terminator.
constexpr size_t QZ_ARCHIVE_NAME_UNITS = 261;
constexpr size_t QZ_ARCHIVE_USER_INDEX_UNITS = 45;
constexpr size_t QZ_ARCHIVE_FOLDER_NAME_UNITS = 262;

// Field masks: the same bit means the same field in every record that has it.
enum : uint32_t {
    QZ_FIELD_NAME = 0x00000001,
    QZ_FIELD_ALIAS = 0x00000002,
    QZ_FIELD_ATTRIBUTES = 0x00000004,
    QZ_FIELD_CREATED = 0x00000008,
    QZ_FIELD_MODIFIED = 0x00000010,
    QZ_FIELD_SIZE = 0x00000020,
    QZ_FIELD_THUMBNAIL = 0x00000100,  // also fetches the icon
    QZ_FIELD_ICON = 0x00000200,
    QZ_FIELD_USER_INDEX = 0x00010000,
    QZ_FIELD_HAS_SUBFOLDER = 0x10000000,  // test whether the folder or volume root holds a folder
};

// What a directory catalogue reports for a volume: the record is read whole.
constexpr uint32_t QZ_VOLUME_INFO_FIELDS = 0xC05F;

// Attribute bits above the Windows attributes (low 28 bits) of a catalogued entry.
enum : uint32_t {
    QZ_ATTR_WINDOWS_MASK = 0x0FFFFFFF,
    QZ_ATTR_FOLDER = 0x10000000,
    QZ_ATTR_ARCHIVE_FOLDER = 0x20000000,  // a folder that stands for an archive file
    QZ_ATTR_HAS_SUBFOLDER = 0x40000000,   // catalogue folders and volume flags: holds a folder
    QZ_ATTR_AUDIO_TRACK = 0x80000000,
};

// Copies text into a fixed array of units (at most units - 1 UTF-16 units, always terminated, never ending in
// the first half of a surrogate pair).
void QzSetFixedString(char16_t* target, size_t units, const QString& text);
// The text of a fixed array up to its terminator (or its end).
QString QzFixedString(const char16_t* source, size_t units);

// A volume's information. Kept whole in a storage volume's fast buffer, so its byte layout is a file format:
// ToBytes and FromBytes write and read it field by field at the offsets below.
class CArchiveVolumeInfo {
public:
    static constexpr size_t kSize = 1696;
    static constexpr size_t kOffVolumeId = 0;
    static constexpr size_t kOffMediaType = 4;
    static constexpr size_t kOffName = 8;
    static constexpr size_t kOffAlias = 530;
    static constexpr size_t kOffSourcePath = 1052;
    static constexpr size_t kOffMajorVersion = 1574;
    static constexpr size_t kOffMinorVersion = 1576;
    static constexpr size_t kOffCreated = 1578;
    static constexpr size_t kOffModified = 1586;
    static constexpr size_t kOffUserIndex = 1594;
    static constexpr size_t kOffReserved1 = 1684;
    static constexpr size_t kOffReserved2 = 1688;
    static constexpr size_t kOffFlags = 1692;

    CArchiveVolumeInfo();
    CArchiveVolumeInfo(const CArchiveVolumeInfo&) = default;
    // Copies the id, media type, name, both version numbers and both times; alias, source path, user index,
    // the reserved fields and the flags of this record stay as they were.
    CArchiveVolumeInfo& operator=(const CArchiveVolumeInfo& other);

    void ToBytes(uint8_t (&bytes)[kSize]) const;
    void FromBytes(const uint8_t (&bytes)[kSize]);

    QString Name() const { return QzFixedString(name, QZ_ARCHIVE_NAME_UNITS); }
    void SetName(const QString& text) { QzSetFixedString(name, QZ_ARCHIVE_NAME_UNITS, text); }

    uint32_t volumeId;   // the database catalogue's id; 0 in a directory catalogue
    uint32_t mediaType;  // 1 to 5 as the scan job's media type; 0 none
    char16_t name[QZ_ARCHIVE_NAME_UNITS];
    char16_t alias[QZ_ARCHIVE_NAME_UNITS];
    char16_t sourcePath[QZ_ARCHIVE_NAME_UNITS];  // the scanned root path
    uint16_t majorVersion;
    uint16_t minorVersion;
    FILETIME created;   // UTC
    FILETIME modified;  // UTC
    char16_t userIndex[QZ_ARCHIVE_USER_INDEX_UNITS];
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t flags;  // low 28 bits as stored; QZ_ATTR_HAS_SUBFOLDER when asked for and the root holds a folder
};

// One catalogued file or folder inside a volume. The destructor frees nothing: the owner of the thumbnail and
// icon calls Empty. Assignment copies both pointers, so two records may share the objects.
class CArchiveFolderItem {
public:
    CArchiveFolderItem();
    CArchiveFolderItem(const CArchiveFolderItem&) = default;
    CArchiveFolderItem& operator=(const CArchiveFolderItem&) = default;
    ~CArchiveFolderItem() = default;

    // Deletes the thumbnail and the icon and clears both pointers.
    void Empty();

    QString Name() const { return QzFixedString(name, QZ_ARCHIVE_NAME_UNITS); }
    void SetName(const QString& text) { QzSetFixedString(name, QZ_ARCHIVE_NAME_UNITS, text); }
    QString Alias() const { return QzFixedString(alias, QZ_ARCHIVE_NAME_UNITS); }
    void SetAlias(const QString& text) { QzSetFixedString(alias, QZ_ARCHIVE_NAME_UNITS, text); }

    // A name beginning with "\" is a path from the volume root when a folder is created.
    char16_t name[QZ_ARCHIVE_NAME_UNITS];
    char16_t alias[QZ_ARCHIVE_NAME_UNITS];
    uint32_t attributes;  // low 28 bits Windows attributes; QZ_ATTR_FOLDER, QZ_ATTR_ARCHIVE_FOLDER, QZ_ATTR_AUDIO_TRACK
    FILETIME created;     // UTC
    FILETIME modified;    // UTC
    uint64_t size;
    CDib* thumbnail;
    CIcon* icon;
    uint32_t reserved1;
    uint32_t reserved2;
};

// One catalogue folder (a directory of a directory catalogue).
struct SArchiveFolderInfo {
    SArchiveFolderInfo();

    QString Name() const { return QzFixedString(name, QZ_ARCHIVE_FOLDER_NAME_UNITS); }
    void SetName(const QString& text) { QzSetFixedString(name, QZ_ARCHIVE_FOLDER_NAME_UNITS, text); }

    char16_t name[QZ_ARCHIVE_FOLDER_NAME_UNITS];
    FILETIME created;   // UTC
    FILETIME modified;  // UTC
    uint32_t unused;
    uint32_t attributes;  // Windows attributes of the directory; QZ_ATTR_HAS_SUBFOLDER when asked for and found
};

enum QZE_ArchivePathType : int32_t {
    QZ_ARCHIVE_PATH_VOLUME = 1,
    QZ_ARCHIVE_PATH_FOLDER = 2,
};

// A typed catalogue path: relative to the catalogue root when it begins with "\", otherwise to the current
// catalogue folder; a volume is named without its file extension.
class CArchivePath {
public:
    CArchivePath(QZE_ArchivePathType pathType, const QString& pathText) : type(pathType), path(pathText) {}

    QZE_ArchivePathType type;
    QString path;
};

// A list of heap CArchivePath objects. The destructor drops the pointers only: callers delete the objects
// with RemoveAllWithObjects first.
class CArchivePathList : public QList<CArchivePath*> {
public:
    CArchivePathList() { reserve(10); }
    virtual ~CArchivePathList() = default;
    CArchivePathList(const CArchivePathList&) = delete;
    CArchivePathList& operator=(const CArchivePathList&) = delete;

    void AddPath(QZE_ArchivePathType type, const QString& path) { append(new CArchivePath(type, path)); }
    void RemoveAllWithObjects();
};
