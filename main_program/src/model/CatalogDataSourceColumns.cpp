// Column texts, the order of items and the column sets of the catalogue data source.
#include "CatalogDataSource.h"

#include "qzshared/FileTime.h"
#include "qzshared/QzStatus.h"

#include <QDateTime>
#include <QLocale>

namespace {

// GetColumnInfo and GetColumnFromCommand map column c to command kFirstColumnCommand + c - 1 and
// back, so the second column's command is 32934 and 32934 gives column 2 again.
constexpr uint32_t kFirstColumnCommand = 32933;  // arrange by Name; Alias to Type follow
// Each capability row has this many entries, and entry k describes column k + 1. GetColumnTexts
// looks up only columns 1 to 10; any other column gets {0, 0}, meaning no value and no editing.
constexpr int kTableColumns = 10;

// Capability word (bit 0 the column has a value, bit 1 it may be edited in place) and edit limit, per column.
struct SColumnCapability {
    // Bit 0 lets GetColumnTexts fill the Location and Source path columns. Bit 1 is the in-place
    // edit bit, which GetColumnTexts clears for the database catalogue.
    uint16_t capability;
    // This is the limit GetColumnTexts packs into the high 16 bits of a column's flags, where 0
    // means no limit is given.
    uint16_t limit;
};
using CapabilityRow = SColumnCapability[kTableColumns];

// Texts are limited to what the records keep: 260 characters of a name or alias, 44 of a volume's user index.
constexpr uint16_t kText = QZ_ARCHIVE_NAME_UNITS - 1;
constexpr uint16_t kUserIndex = QZ_ARCHIVE_USER_INDEX_UNITS - 1;
// Entries not listed are zero by aggregate initialisation. So a root, catalogue root or shared
// root shows only its first column, and that column cannot be edited.
constexpr CapabilityRow kRootRow = {{1, 255}};
// For a catalogue folder only the first column may be edited. The second entry has no value bit,
// and the ninth and tenth are zero, so no location or source path is computed.
constexpr CapabilityRow kFolderRow = {{3, kText}, {0, kText}, {0, 0}, {0, 0}, {1, 0}, {1, 0}};
// For a volume, the seventh entry holds the user index, which may be edited up to kUserIndex
// characters. Only volumes have bit 0 set in the tenth entry, so only they read a source path.
constexpr CapabilityRow kVolumeRow = {{3, kText}, {3, kText},      {0, 0}, {0, 0}, {1, 0},
                                      {1, 0},     {3, kUserIndex}, {1, 0}, {1, 0}, {1, 0}};
// A folder or file inside a volume may have its second column edited but not its first. Its
// seventh entry is zero, and its missing tenth entry is zero too, so it shows no source path.
constexpr CapabilityRow kItemRow = {{1, kText}, {3, kText}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 0}, {1, 0}, {1, 0}};

// The row of a kind; null for kinds without one (the reserved kinds and unknown values).
const CapabilityRow* CapabilitiesOfKind(uint8_t kind)
{
    // Kinds that are not named here fall through to IsVolumeKind. Every volume kind shares
    // kVolumeRow, and anything else has no row.
    switch (kind) {
    case QZ_KIND_ROOT:
    case QZ_KIND_CATALOGUE_ROOT:
    case QZ_KIND_SHARED_ROOT: return &kRootRow;
    case QZ_KIND_CATALOGUE_FOLDER: return &kFolderRow;
    case QZ_KIND_VOLUME_FOLDER:
    case QZ_KIND_VOLUME_FILE: return &kItemRow;
    default: return IsVolumeKind(kind) ? &kVolumeRow : nullptr;
    }
}

// GetColumnInfo reads entry column - 1, so these captions must follow the column numbers from Name
// on.
const char* const kCaptions[] = {"Name", "Alias", "Length", "Attributes", "Created", "Modified", "User Index", "Type"};

QString LengthText(const SCatalogElement& element)
{
    // Folders and elements without a recorded size leave the Length column empty.
    if ((element.attributes & QZ_ATTR_FOLDER) || element.size == QZ_NO_SIZE)
        return {};
    // Sizes are unsigned: one above 2^63 (a pasted or dropped identifier may carry any) is no negative number.
    const uint64_t value = element.size;
    if (element.attributes & QZ_ATTR_AUDIO_TRACK) {
        // An audio-CD track holds its duration in milliseconds.
        const uint64_t seconds = value / 1000;
        // The check below is in milliseconds: anything under one hour (3600000 ms) prints as m:ss.
        // So 125500 ms gives "2:05", and 3723000 ms gives "1:02:03".
        if (value < 3600000)
            return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
            .arg(seconds % 60, 2, 10, QChar(u'0'));
    }
    // The division by 1000 truncates, so 1536000 bytes gives "1536 KB" and 999 bytes gives "0 KB".
    return QStringLiteral("%1 KB").arg(value / 1000);
}

// The letters come in this fixed order whatever the bits are, so 0x21 gives "RA". CompareByColumn
// sorts the Attributes column by these strings.
QString AttributeLetters(uint32_t attributes)
{
    static const struct {
        uint32_t bit;
        char16_t letter;
    } kLetters[] = {{0x1, u'R'}, {0x2, u'H'}, {0x4, u'S'}, {0x20, u'A'}, {QZ_ATTR_ARCHIVE_FOLDER, u'Z'}};
    QString letters;
    for (const auto& entry : kLetters) {
        if (attributes & entry.bit)
            letters += QChar(entry.letter);
    }
    return letters;
}

// The local date in the locale's short form and the time with seconds.
QString TimeText(FILETIME time)
{
    // A zero time means no time is recorded. That, or a failed conversion, leaves the column
    // empty.
    if (time == 0)
        return {};
    QDate date;
    QTime clock;
    if (!FileTimeToLocal(time, &date, &clock))
        return {};
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // A short format without seconds gets them added after the minutes, so "HH:mm" becomes
    // "HH:mm:ss".
    if (!timeFormat.contains(u's'))
        timeFormat.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return locale.toString(date, QLocale::ShortFormat) + u' ' + locale.toString(clock, timeFormat);
}

// Sort groups: a lower group sorts first.
int SortGroup(uint8_t kind)
{
    // Reserved folders share group 5 with catalogue folders. Volume kinds take group 6, between
    // those folders and the volumes' contents, and every other value sorts last.
    switch (kind) {
    case QZ_KIND_ROOT: return 0;
    case QZ_KIND_CATALOGUE_ROOT: return 1;
    case QZ_KIND_SHARED_ROOT: return 2;
    case QZ_KIND_ALBUM_ROOT: return 3;
    case QZ_KIND_ALBUM_SHARED_ROOT: return 4;
    case QZ_KIND_CATALOGUE_FOLDER:
    case QZ_KIND_RESERVED_FOLDER: return 5;
    case QZ_KIND_VOLUME_FOLDER: return 7;
    case QZ_KIND_VOLUME_FILE: return 8;
    default: return IsVolumeKind(kind) ? 6 : 9;
    }
}

// This reduces a difference or a QString::compare result to -1, 0 or 1 before CompareWithSet may
// negate it.
int Sign(int64_t value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// A name split at its last dot into the file name and the extension.
struct SplitName {
    QString base;
    QString extension;
};

// The split is at the last dot, so "a.tar.gz" gives "a.tar" and "gz". With no dot the extension is
// empty, and ".profile" gives an empty base.
SplitName Split(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

// When sorting by Type, names compare without their extension. That way a tie on the extension,
// broken by the name, is not decided by the extension again. Columns that are not listed, such as
// the location, compare equal.
int CompareByColumn(uint32_t column, const SCatalogElement& a, const SCatalogElement& b, bool byType)
{
    switch (column) {
    case QZ_COLUMN_NAME:
        if (byType)
            return CompareNamesForOrder(Split(a.name).base, Split(b.name).base);
        return CompareNamesForOrder(a.name, b.name);
    case QZ_COLUMN_ALIAS: return CompareNamesForOrder(a.alias, b.alias);
    case QZ_COLUMN_USER_INDEX: return CompareNamesForOrder(a.text, b.text);
    case QZ_COLUMN_TYPE: return CompareNamesForOrder(Split(a.name).extension, Split(b.name).extension);
    // Sizes compare as unsigned numbers, so a QZ_NO_SIZE or an oversized value does not turn
    // negative.
    case QZ_COLUMN_LENGTH: return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
    case QZ_COLUMN_ATTRIBUTES:
        return Sign(QString::compare(AttributeLetters(a.attributes), AttributeLetters(b.attributes)));
    case QZ_COLUMN_CREATED: return CompareFiletimes(a.created, b.created);
    case QZ_COLUMN_MODIFIED: return CompareFiletimes(a.modified, b.modified);
    default: return 0;
    }
}

int CompareWithSet(const SCatalogElement& a, const SCatalogElement& b, const CColumnSet& set)
{
    // The folder that stands for an archive file sorts among the files.
    const auto group = [](const SCatalogElement& element) {
        // An archive folder is given the group of a volume file, so it sorts among the files and
        // not before them.
        return SortGroup(element.attributes & QZ_ATTR_ARCHIVE_FOLDER ? uint8_t{QZ_KIND_VOLUME_FILE} : element.kind);
    };
    uint32_t sortColumn = 0;
    uint32_t direction = 0;
    set.GetSort(&sortColumn, &direction);
    int result = Sign(group(a) - group(b));
    if (result == 0) {
        const bool byType = sortColumn == QZ_COLUMN_TYPE;
        result = CompareByColumn(sortColumn, a, b, byType);
        if (result == 0) {
            // Only the first column of the set's order that differs from the sort column breaks a
            // tie. Items equal there too compare as 0.
            for (uint32_t column : set.GetSortOrder()) {
                if (column != sortColumn) {
                    result = CompareByColumn(column, a, b, byType);
                    break;
                }
            }
        }
    }
    // Descending order negates the whole result, including the group comparison, so the groups
    // come in reverse as well.
    return direction == QZ_SORT_DESCENDING ? -result : result;
}

int CompareDefault(const SCatalogElement& a, const SCatalogElement& b, CompareMode mode)
{
    // Without a set, items compare by group first. Within a group, archive folders come after the
    // others, and only then do names decide.
    const int groups = Sign(SortGroup(a.kind) - SortGroup(b.kind));
    if (groups != 0)
        return groups;
    const bool aArchive = a.attributes & QZ_ATTR_ARCHIVE_FOLDER;
    const bool bArchive = b.attributes & QZ_ATTR_ARCHIVE_FOLDER;
    if (aArchive != bArchive)
        return aArchive ? 1 : -1;
    // Only a is tested here. With equal groups, b lies in the same group, and each of these root
    // kinds has a group of its own.
    if (a.kind >= QZ_KIND_ROOT && a.kind <= QZ_KIND_ALBUM_SHARED_ROOT)
        return 0;
    const auto shown = [mode](const SCatalogElement& element) {
        // For example, name "Disk" with alias "Backup" compares as "Disk [Backup]", so volumes
        // that share a name are ordered by their alias.
        if (mode == CompareMode::NameAndAlias && !element.alias.isEmpty())
            return QStringLiteral("%1 [%2]").arg(element.name, element.alias);
        return element.name;
    };
    return CompareNamesForOrder(shown(a), shown(b));
}

}  // namespace

// Only element elementIndex of the first level is read. Each flags entry is (limit << 16) |
// capability; for example, a volume's Name in the directory catalogue gives (kText << 16) | 3, and
// in the database catalogue (kText << 16) | 1.
int32_t CCatalogDataSource::GetColumnTexts(const CCatalogItemIDList& identifier, int elementIndex,
                                           const QList<uint16_t>& columns, QStringList& texts,
                                           QList<uint32_t>* flags, int* iconIndex, int* secondIconIndex)
{
    SCatalogElement element;
    if (identifier.GetElementInfo(0, elementIndex, &element) != 0)
        return QZ_E_FAIL;
    if (iconIndex)
        *iconIndex = static_cast<int>(element.iconIndex);
    if (secondIconIndex)
        *secondIconIndex = static_cast<int>(element.secondIconIndex);

    const CapabilityRow* row = CapabilitiesOfKind(element.kind);
    // The database catalogue keeps no renames.
    const bool inDatabase = LiesInDatabaseCatalogue(identifier);

    // The texts and flags are sized to the requested columns so that the caller can index them in
    // parallel with columns.
    texts.resize(columns.size());
    if (flags)
        flags->resize(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const uint16_t column = columns.at(i);
        SColumnCapability capability{0, 0};
        // Name, Alias and the other plain texts are filled whatever the capability says. Only the
        // location and source path depend on bit 0, because they walk the catalogues.
        if (row && column >= 1 && column <= kTableColumns)
            capability = (*row)[column - 1];
        if (inDatabase && (column == QZ_COLUMN_NAME || column == QZ_COLUMN_ALIAS || column == QZ_COLUMN_USER_INDEX))
            capability.capability &= ~2u;
        if (flags)
            (*flags)[i] = (uint32_t{capability.limit} << 16) | capability.capability;

        QString text;
        switch (column) {
        case QZ_COLUMN_NAME: text = element.name; break;
        case QZ_COLUMN_ALIAS: text = element.alias; break;
        case QZ_COLUMN_USER_INDEX: text = element.text; break;
        case QZ_COLUMN_LENGTH: text = LengthText(element); break;
        case QZ_COLUMN_ATTRIBUTES: text = AttributeLetters(element.attributes); break;
        case QZ_COLUMN_CREATED: text = TimeText(element.created); break;
        case QZ_COLUMN_MODIFIED: text = TimeText(element.modified); break;
        case QZ_COLUMN_VOLUME_PATH:
            if (capability.capability & 1)
                text = LocationText(identifier, element.kind);
            break;
        case QZ_COLUMN_SOURCE_PATH:
            // ReadVolumeInfo resolves the identifier again. The source path is a fixed field that
            // is read up to QZ_ARCHIVE_NAME_UNITS units.
            if (CArchiveVolumeInfo info; (capability.capability & 1) && ReadVolumeInfo(identifier, &info) == QZ_S_OK)
                text = QzFixedString(info.sourcePath, QZ_ARCHIVE_NAME_UNITS);
            break;
        default: break;
        }
        texts[i] = text;
    }
    return QZ_S_OK;
}

QString CCatalogDataSource::VolumeLengthText(const CCatalogItemIDList& identifier)
{
    SVolumeLength length;
    if (ReadVolumeLength(identifier, &length) != QZ_S_OK)
        return {};
    // A volume of audio-CD tracks only shows their duration, any other the bytes of its files.
    SCatalogElement total;
    // For example, tracks totalling 7384000 ms with no other file give "2:03:04". A single other
    // file switches the text to bytes in KB.
    const bool tracksOnly = length.trackMilliseconds > 0 && !length.hasOtherFiles;
    total.size = tracksOnly ? length.trackMilliseconds : length.bytes;
    total.attributes = tracksOnly ? uint32_t{QZ_ATTR_AUDIO_TRACK} : 0u;
    return LengthText(total);
}

QString CCatalogDataSource::LocationText(const CCatalogItemIDList& identifier, uint8_t kind)
{
    QString path;
    // A volume lies in a catalogue folder: its place is the catalogue's path of that folder.
    if (IsVolumeKind(kind)) {
        // Duplicate(count - 1) drops the volume's own element, which leaves the catalogue folder
        // that holds it.
        const CCatalogItemIDList parent = identifier.Duplicate(identifier.GetCount() - 1);
        return GetDisplayPath(parent, 0, path) == QZ_S_OK ? path : QString();
    }
    // A path that cannot be built leaves the column empty rather than showing a bare "[Vol]:".
    return GetDisplayPath(identifier, QZ_PATH_FROM_VOLUME, path) == QZ_S_OK ? QStringLiteral("[Vol]:") + path
                                                                           : QString();
}

int32_t CCatalogDataSource::GetColumnInfo(uint32_t column, uint32_t* command, QString& caption)
{
    // Only Name through Type have captions and commands. The location and source path columns fail
    // here.
    if (column < QZ_COLUMN_NAME || column > QZ_COLUMN_TYPE)
        return QZ_E_FAIL;
    if (command)
        *command = kFirstColumnCommand + column - 1;
    caption = QString::fromLatin1(kCaptions[column - 1]);
    return QZ_S_OK;
}

int32_t CCatalogDataSource::GetColumnFromCommand(uint32_t command, uint16_t* column)
{
    // This is the inverse of GetColumnInfo: command kFirstColumnCommand + k gives column k + 1,
    // and anything outside that range fails.
    if (command < kFirstColumnCommand || command > kFirstColumnCommand + QZ_COLUMN_TYPE - 1)
        return QZ_E_FAIL;
    if (column)
        *column = static_cast<uint16_t>(command - kFirstColumnCommand + 1);
    return QZ_S_OK;
}

int32_t CCatalogDataSource::CompareItems(const CCatalogItemIDList& first, const CCatalogItemIDList& second)
{
    // Items that the default order calls equal are split by their database volume id. For example,
    // two volumes named "Disk" with ids 4 and 9 give -1.
    if (const int result = CompareItemsCallback(first, second, nullptr); result != 0)
        return result;
    // Two volumes of a database catalogue may share a name: the id tells them apart.
    const uint32_t firstId = DatabaseVolumeId(first);
    const uint32_t secondId = DatabaseVolumeId(second);
    return firstId == secondId ? 0 : (firstId < secondId ? -1 : 1);
}

int CCatalogDataSource::CompareItemsCallback(const CCatalogItemIDList& first, const CCatalogItemIDList& second,
                                             const CColumnSet* set, CompareMode mode)
{
    SCatalogElement a;
    SCatalogElement b;
    // An element that cannot be read makes the pair compare equal instead of failing the sort.
    if (first.GetElementInfo(0, 0, &a) != 0 || second.GetElementInfo(0, 0, &b) != 0)
        return 0;
    return set ? CompareWithSet(a, b, *set) : CompareDefault(a, b, mode);
}

// A shorter identifier always sorts first, whatever its elements are. Identifiers of equal length
// then compare level by level through the virtual CompareItems, so a data source's own
// tie-breaking applies.
int32_t CViewDataSource::CompareIdentifiers(const CCatalogItemIDList& first, const CCatalogItemIDList& second)
{
    const int count = first.GetCount();
    const int otherCount = second.GetCount();
    if (count != otherCount)
        return count > otherCount ? 1 : -1;
    for (int i = 0; i < count; ++i) {
        const int result = CompareItems(first.GetAt(i), second.GetAt(i));
        if (result != 0)
            return static_cast<int16_t>(result);
    }
    return 0;
}
