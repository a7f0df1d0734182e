/*
 * Reads .ico files into icon groups, one entry per directory record holding its size, depth and
 * image bytes. It decodes a single entry through CIcon and builds the shared small-icon list from
 * groups loaded out of the embedded Qt resources. A missing group number falls back to the default
 * group. CreateSmallIconList clears the list and adds the default icon and then the overlay,
 * before RegisterExtensionIcon adds one icon per extension.
 */
#include "qzcatalog/IconGroups.h"

#include "qzshared/ByteOrder.h"
#include "qzshared/Icon.h"

#include <QFile>

#include <cstring>

namespace {

// An .ico file starts with a 6-byte header (reserved, type, count), followed by one 16-byte
// directory entry per image.
constexpr qsizetype kFileHeaderSize = 6;
constexpr qsizetype kDirectoryEntrySize = 16;

template <typename T>
T field(const QByteArray& data, qsizetype offset)
{
    return qz::LoadLE<T>(reinterpret_cast<const uint8_t*>(data.constData()) + offset);
}

// Sides 32 and 48 each have their own type, and every other side gets type 1.
int iconType(int side)
{
    switch (side) {
    case 32:
        return 2;
    case 48:
        return 3;
    default:
        return 1;
    }
}

int depth(const SIconGroupEntry& entry)
{
    return entry.planes * entry.bitCount;
}

} // namespace

std::optional<IconGroup> ParseIconFile(const QByteArray& data)
{
    // The reserved word must be 0 and the type 1, so a cursor file (type 2) is refused.
    if (data.size() < kFileHeaderSize || field<uint16_t>(data, 0) != 0 || field<uint16_t>(data, 2) != 1)
        return std::nullopt;
    const int count = field<uint16_t>(data, 4);
    // A group with zero images, or a directory larger than the data, is refused. Count is at most
    // 65535, so the product cannot overflow.
    if (count == 0 || data.size() < kFileHeaderSize + count * kDirectoryEntrySize)
        return std::nullopt;
    IconGroup group;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = kFileHeaderSize + i * kDirectoryEntrySize;
        const uint32_t size = field<uint32_t>(data, at + 8);
        const uint32_t offset = field<uint32_t>(data, at + 12);
        // Each image must lie within the data. Comparing in 64 bits and subtracting instead of
        // adding keeps offset plus size from wrapping, so offset 10 with size 0xFFFFFFFF fails.
        if (offset > uint64_t(data.size()) || size > uint64_t(data.size()) - offset)
            return std::nullopt;
        SIconGroupEntry entry;
        // In an .ico directory, a width or height byte of 0 stands for 256.
        entry.width = uint8_t(data[at]) == 0 ? 256 : uint8_t(data[at]);
        entry.height = uint8_t(data[at + 1]) == 0 ? 256 : uint8_t(data[at + 1]);
        entry.planes = field<uint16_t>(data, at + 4);
        entry.bitCount = field<uint16_t>(data, at + 6);
        entry.image = data.mid(offset, size);
        group.append(entry);
    }
    return group;
}

QImage DecodeIconEntry(const SIconGroupEntry& entry, int side)
{
    // One entry in the shared icon-blob form: its size, then its bytes.
    CIcon icon;
    // The blob is 4 bytes longer than the image, to hold the little-endian count. A failed
    // allocation gives a null image.
    uint8_t* blob = nullptr;
    const uint32_t size = uint32_t(entry.image.size());
    if (!icon.AllocateBuffer(size + 4, &blob))
        return {};
    qz::StoreLE<uint32_t>(blob, size);
    std::memcpy(blob + 4, entry.image.constData(), size);
    return icon.ToImage(iconType(side));
}

std::optional<IconGroup> CResourceIconGroups::Group(int number) const
{
    // Group N is read from :/qzcatalog/icons/N.ico. A missing or malformed file gives nothing.
    QFile file(QStringLiteral(":/qzcatalog/icons/%1.ico").arg(number));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseIconFile(file.readAll());
}

// Registers the embedded icon groups; needed where the library's objects are linked from a static archive.
static void initIconResources()
{
    Q_INIT_RESOURCE(qzcatalog_icons);
}

const IIconGroupSource& DefaultIconGroups()
{
    // The comma expression registers the resources before the static is constructed, which happens
    // once, on the first call.
    static const CResourceIconGroups groups = (initIconResources(), CResourceIconGroups());
    return groups;
}

IconGroup LoadIconGroup(const IIconGroupSource& source, int number)
{
    // An unknown number falls back to the default group, and if that is missing too, the result is
    // an empty group.
    std::optional<IconGroup> group = source.Group(number);
    if (!group)
        group = source.Group(QZ_DEFAULT_ICON_GROUP);
    return group.value_or(IconGroup());
}

QImage LoadImageW(const IIconGroupSource& source, int number)
{
    const IconGroup group = LoadIconGroup(source, number);
    if (group.isEmpty())
        return {};
    const SIconGroupEntry* chosen = nullptr;
    for (const SIconGroupEntry& entry : group)
        if (entry.width == 16 && entry.height == 16 && (!chosen || depth(entry) > depth(*chosen)))
            chosen = &entry;
    return DecodeIconEntry(chosen ? *chosen : group.first(), SmallIconList::kSide);
}

void CreateSmallIconList(QZ_SHARED_PARSER& state, const IIconGroupSource& source)
{
    state.smallIcons.Clear();
    state.smallIcons.Add(LoadImageW(source, QZ_DEFAULT_ICON_GROUP));
    state.smallIcons.overlay1 = state.smallIcons.Add(LoadImageW(source, QZ_OVERLAY_ICON_GROUP));
}

void RegisterExtensionIcon(QZ_SHARED_PARSER& state, QZ_PARSER_EXTENSION& entry, const IIconGroupSource& source)
{
    // On entry, the entry's icon field holds a group number; afterwards it holds the position in
    // the small-icon list, and the group number moves to iconGroup.
    entry.iconGroup = entry.icon;
    entry.icon = state.smallIcons.Add(LoadImageW(source, entry.iconGroup));
}
