/*
 * Converts archive records to and from their fixed stored forms. Volume information goes to a
 * kSize-byte little-endian image and back through ToBytes and FromBytes, at offsets that the
 * assertions pin down. Fixed-size UTF-16 name fields go to and from QString through
 * QzSetFixedString and QzFixedString. Folder items own their thumbnail and icon, which Empty
 * frees.
 */
#include "qzarchive/ArchiveTypes.h"

#include "qzshared/ByteOrder.h"
#include "qzshared/Dib.h"
#include "qzshared/Icon.h"

#include <algorithm>
#include <cstring>

using qz::LoadLE;
using qz::LoadUnits;
using qz::StoreLE;
using qz::StoreUnits;

using VI = CArchiveVolumeInfo;
// The fields lie end to end with no gaps: each offset is the previous one plus its size, name
// fields hold 2-byte units, and kSize ends right after the 4-byte flags, so a moved or resized
// field fails to compile.
static_assert(VI::kOffMediaType == VI::kOffVolumeId + 4);
static_assert(VI::kOffName == VI::kOffMediaType + 4);
static_assert(VI::kOffAlias == VI::kOffName + 2 * QZ_ARCHIVE_NAME_UNITS);
static_assert(VI::kOffSourcePath == VI::kOffAlias + 2 * QZ_ARCHIVE_NAME_UNITS);
static_assert(VI::kOffMajorVersion == VI::kOffSourcePath + 2 * QZ_ARCHIVE_NAME_UNITS);
static_assert(VI::kOffMinorVersion == VI::kOffMajorVersion + 2);
static_assert(VI::kOffCreated == VI::kOffMinorVersion + 2);
static_assert(VI::kOffModified == VI::kOffCreated + 8);
static_assert(VI::kOffUserIndex == VI::kOffModified + 8);
static_assert(VI::kOffReserved1 == VI::kOffUserIndex + 2 * QZ_ARCHIVE_USER_INDEX_UNITS);
static_assert(VI::kOffReserved2 == VI::kOffReserved1 + 4);
static_assert(VI::kOffFlags == VI::kOffReserved2 + 4);
static_assert(VI::kSize == VI::kOffFlags + 4);

void QzSetFixedString(char16_t* target, size_t units, const QString& text)
{
    if (units == 0)
        return;
    // At most units - 1 units are copied, so a NUL always follows. Example: units 4 and text
    // "abcdef" copy "abc"; with "ab" and then a surrogate pair, count 3 would end on the high
    // half, so it drops to 2.
    size_t count = std::min(static_cast<size_t>(text.size()), units - 1);
    // A cut between the halves of a surrogate pair would leave half a character: cut before the pair.
    if (count > 0 && count < static_cast<size_t>(text.size()) && text.at(count - 1).isHighSurrogate())
        --count;
    std::memcpy(target, text.utf16(), count * sizeof(char16_t));
    // The rest of the array is zeroed, so no part of an older, longer text remains after the new
    // one.
    std::fill(target + count, target + units, u'\0');
}

QString QzFixedString(const char16_t* source, size_t units)
{
    size_t length = 0;
    // A field filled to all its units has no NUL; the loop stops at units, so it never reads past
    // the array.
    while (length < units && source[length] != u'\0')
        ++length;
    return QString(reinterpret_cast<const QChar*>(source), static_cast<qsizetype>(length));
}

CArchiveVolumeInfo::CArchiveVolumeInfo()
{
    // Setting every field from a zeroed image gives the same starting values as reading a stored
    // record of zeros.
    uint8_t zeros[kSize] = {};
    FromBytes(zeros);
}

CArchiveVolumeInfo& CArchiveVolumeInfo::operator=(const CArchiveVolumeInfo& other)
{
    if (this == &other)
        return *this;
    // Only the identity, media type, name, versions and times are copied; alias, source path, user
    // index, reserved fields and flags keep the target's own values.
    volumeId = other.volumeId;
    mediaType = other.mediaType;
    std::memcpy(name, other.name, sizeof(name));
    majorVersion = other.majorVersion;
    minorVersion = other.minorVersion;
    created = other.created;
    modified = other.modified;
    return *this;
}

void CArchiveVolumeInfo::ToBytes(uint8_t (&bytes)[kSize]) const
{
    StoreLE(bytes + kOffVolumeId, volumeId);
    StoreLE(bytes + kOffMediaType, mediaType);
    StoreUnits(bytes + kOffName, name, QZ_ARCHIVE_NAME_UNITS);
    StoreUnits(bytes + kOffAlias, alias, QZ_ARCHIVE_NAME_UNITS);
    StoreUnits(bytes + kOffSourcePath, sourcePath, QZ_ARCHIVE_NAME_UNITS);
    StoreLE(bytes + kOffMajorVersion, majorVersion);
    StoreLE(bytes + kOffMinorVersion, minorVersion);
    StoreLE(bytes + kOffCreated, created);
    StoreLE(bytes + kOffModified, modified);
    StoreUnits(bytes + kOffUserIndex, userIndex, QZ_ARCHIVE_USER_INDEX_UNITS);
    StoreLE(bytes + kOffReserved1, reserved1);
    StoreLE(bytes + kOffReserved2, reserved2);
    StoreLE(bytes + kOffFlags, flags);
}

void CArchiveVolumeInfo::FromBytes(const uint8_t (&bytes)[kSize])
{
    volumeId = LoadLE<uint32_t>(bytes + kOffVolumeId);
    mediaType = LoadLE<uint32_t>(bytes + kOffMediaType);
    LoadUnits(bytes + kOffName, name, QZ_ARCHIVE_NAME_UNITS);
    LoadUnits(bytes + kOffAlias, alias, QZ_ARCHIVE_NAME_UNITS);
    LoadUnits(bytes + kOffSourcePath, sourcePath, QZ_ARCHIVE_NAME_UNITS);
    majorVersion = LoadLE<uint16_t>(bytes + kOffMajorVersion);
    minorVersion = LoadLE<uint16_t>(bytes + kOffMinorVersion);
    created = LoadLE<uint64_t>(bytes + kOffCreated);
    modified = LoadLE<uint64_t>(bytes + kOffModified);
    LoadUnits(bytes + kOffUserIndex, userIndex, QZ_ARCHIVE_USER_INDEX_UNITS);
    reserved1 = LoadLE<uint32_t>(bytes + kOffReserved1);
    reserved2 = LoadLE<uint32_t>(bytes + kOffReserved2);
    flags = LoadLE<uint32_t>(bytes + kOffFlags);
}

CArchiveFolderItem::CArchiveFolderItem()
    : name{}, alias{}, attributes(0), created(0), modified(0), size(0), thumbnail(nullptr), icon(nullptr),
      reserved1(0), reserved2(0)
{
}

void CArchiveFolderItem::Empty()
{
    // Each pointer is set to null after its delete, so a second Empty deletes nothing twice.
    delete thumbnail;
    thumbnail = nullptr;
    delete icon;
    icon = nullptr;
}

SArchiveFolderInfo::SArchiveFolderInfo() : name{}, created(0), modified(0), unused(0), attributes(0) {}

void CArchivePathList::RemoveAllWithObjects()
{
    // The objects are deleted first and the pointers removed after, so the list never holds
    // pointers to freed objects.
    qDeleteAll(*this);
    clear();
}
