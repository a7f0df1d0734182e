/*
 * Reads icon groups from .ico and .cur files, from modules with a resource section, and from NE
 * modules, and packs one group's accepted images into a blob. Open picks the source by suffix and
 * records its kind and each group's name and number. GroupImages reads a group's directory entries
 * for that kind, ImageBytes fetches each image, and GetImageThumbnail filters the images through
 * IconFormatAccepted with the icon's format mask before writing them out. All reads go through
 * CFileBytes, so an offset or length outside the file yields nothing instead of a short read.
 */
#include "qzcatalog/IconReader.h"

#include "FileBytes.h"
#include "PeResources.h"

#include "qzshared/QzStatus.h"

#include <QFileInfo>

namespace {

// Resource types of icon images and icon groups; the NE values are the same numbers with the high
// bit set.
constexpr uint32_t kResourceIcon = 3;
constexpr uint32_t kResourceGroupIcon = 14;
constexpr uint16_t kNeTypeIcon = 0x8003;
constexpr uint16_t kNeTypeGroupIcon = 0x800E;
// A directory header takes 6 bytes. A file entry takes 16 and ends in a 32-bit offset; a group
// entry takes 14 and ends in a 16-bit number.
constexpr uint32_t kIconHeaderSize = 6;
constexpr uint32_t kFileEntrySize = 16;
constexpr uint32_t kGroupEntrySize = 14;
// In an NE resource table, each 8-byte type record is followed by its count of 12-byte name
// records.
constexpr uint32_t kNeNameRecordSize = 12;
constexpr uint32_t kNeTypeRecordSize = 8;
// Shifts above this are refused, so a 16-bit offset shifted by it stays below 2^40.
constexpr uint32_t kMaxAlignShift = 24;

const QByteArray kIconMagic("\0\0\1\0", 4);
const QByteArray kCursorMagic("\0\0\2\0\1\0\x20\x20", 8);

} // namespace

// Only square 16, 32 or 48-pixel images pass, and the mask has three bits per size: 16 colours or
// 4 bits, then 8 bits, then 24 bits. A 32×32 image of one plane at 8 bits has first = 3 and needs
// bit 4 (0x10). Depths with no bit, such as 32, never pass.
bool IconFormatAccepted(uint32_t mask, uint32_t width, uint32_t height, uint32_t colorCount, uint32_t planes,
                        uint32_t bitCount)
{
    if (width != height || (width != 16 && width != 32 && width != 48))
        return false;
    const uint32_t first = (width / 16 - 1) * 3;
    const uint64_t depth = uint64_t(planes) * bitCount;
    uint32_t bits = 0;
    if (colorCount == 16 || depth == 4)
        bits |= 1u << first;
    if (depth == 8)
        bits |= 1u << (first + 1);
    if (depth == 24)
        bits |= 1u << (first + 2);
    return (mask & bits) != 0;
}

// One image of a group: its directory fields and where its bytes lie (a file offset, or an icon resource).
struct CIconReader::ImageRef
{
    uint32_t width;
    uint32_t height;
    uint32_t colorCount;
    uint32_t planes;
    uint32_t bitCount;
    uint32_t byteCount;
    // The offset serves files and NE modules and resourceId serves modules; the unused one keeps 0
    // or -1.
    uint64_t offset;
    int32_t resourceId;
};

CIconReader::CIconReader() : m_file(std::make_unique<CFileBytes>()) {}

CIconReader::~CIconReader() = default;

// The suffix alone decides the path: .ico and .cur are read as icon files, and anything else as a
// module or, failing that, an NE module. *reader is set only when the open succeeds.
int32_t CIconReader::Open(const QString& path, std::unique_ptr<CIconReader>* reader)
{
    if (!reader)
        return QZ_E_INVALIDARG;
    std::unique_ptr<CIconReader> icons(new CIconReader);
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool opened = false;
    if (suffix == QLatin1String("ico") || suffix == QLatin1String("cur"))
        opened = icons->OpenIconFile(path);
    else if (icons->m_file->Open(path))
        opened = icons->OpenModule() || icons->OpenNe();
    if (!opened)
        return QZ_E_FAIL;
    *reader = std::move(icons);
    return QZ_S_OK;
}

bool CIconReader::OpenIconFile(const QString& path)
{
    const bool cursor = QFileInfo(path).suffix().compare(QLatin1String("cur"), Qt::CaseInsensitive) == 0;
    if (!m_file->Open(path))
        return false;
    const QByteArray& magic = cursor ? kCursorMagic : kIconMagic;
    // The magic must match the first bytes and the whole six-byte header must be readable; a
    // cursor's magic is longer, so it checks more of the header.
    if (m_file->Read(0, uint64_t(magic.size())) != magic || !m_file->Read(0, kIconHeaderSize))
        return false;
    m_kind = kIconSourceFile;
    // A file holds one unnamed group numbered -1.
    m_groupNames = QStringList{QString()};
    m_groupNumbers = {-1};
    return true;
}

bool CIconReader::OpenModule()
{
    std::optional<CPeResources> resources = CPeResources::Read(*m_file);
    if (!resources)
        return false;
    const std::vector<PeResource> groups = resources->Resources(kResourceGroupIcon);
    if (groups.empty())
        return false;
    m_kind = kIconSourceModule;
    for (const PeResource& group : groups) {
        // A group named by text keeps its name and -1; one named by number keeps an empty name and
        // that number. m_groupData holds its record at the same index.
        m_groupNames.append(group.name.text.isNull() ? QString() : group.name.text);
        m_groupNumbers.push_back(group.name.text.isNull() ? group.name.id : -1);
        m_groupData.push_back(group.dataRecord);
    }
    // A group entry names its icon by number; the first icon of a number is the one.
    for (const PeResource& icon : resources->Resources(kResourceIcon))
        if (icon.name.text.isNull())
            m_iconData.try_emplace(icon.name.id, icon.dataRecord);
    m_resources = std::make_unique<CPeResources>(std::move(*resources));
    return true;
}

bool CIconReader::OpenNe()
{
    m_kind = kIconSourceNe;
    const std::optional<uint16_t> relocations = m_file->Value<uint16_t>(24);
    const std::optional<uint16_t> newHeader = m_file->Value<uint16_t>(60);
    // Without a relocation offset of at least 64 and "NE" at the header offset, the open still
    // succeeds with the group lists left as they are.
    if (!relocations || *relocations < 64 || !newHeader || m_file->Read(*newHeader, 2) != QByteArray("NE"))
        return true;
    const std::optional<uint16_t> tableOffset = m_file->Value<uint16_t>(uint64_t(*newHeader) + 36);
    if (!tableOffset)
        return false;
    // The table offset is relative to the NE header, and its first field is the shift applied to
    // every offset in its records.
    const uint64_t table = uint64_t(*newHeader) + *tableOffset;
    const std::optional<uint16_t> shift = m_file->Value<uint16_t>(table);
    if (!shift || *shift > kMaxAlignShift)
        return false;
    m_alignShift = *shift;
    uint32_t groupCount = 0;
    // Type records are walked until a type of 0, and any field outside the file fails the open. A
    // count of 5 advances 8 + 5 × 12 = 68 bytes.
    for (uint64_t at = table + 2;;) {
        const std::optional<uint16_t> type = m_file->Value<uint16_t>(at);
        if (!type)
            return false;
        if (*type == 0)
            break;
        const std::optional<uint16_t> count = m_file->Value<uint16_t>(at + 2);
        if (!count)
            return false;
        if (*type == kNeTypeGroupIcon) {
            // If a type repeats, its last record wins, and the group count is capped at
            // kMaxEntries.
            m_groupRecords = at + kNeTypeRecordSize;
            groupCount = std::min<uint32_t>(*count, kMaxEntries);
        } else if (*type == kNeTypeIcon) {
            m_iconRecords = at + kNeTypeRecordSize;
            m_iconCount = *count;
        }
        at += kNeTypeRecordSize + uint64_t(*count) * kNeNameRecordSize;
    }
    // NE groups get empty names and number -1.
    m_groupNames = QStringList(groupCount, QString());
    m_groupNumbers.assign(groupCount, -1);
    return true;
}

// Every index in range reports an icon with its other fields zeroed.
int32_t CIconReader::GetImageInfo(uint32_t index, ParserImageInfo* info) const
{
    if (!info || index >= GetImageCount())
        return QZ_E_INVALIDARG;
    *info = ParserImageInfo{kImageKindIcon, 0, 0, 0};
    return QZ_S_OK;
}

std::optional<std::vector<CIconReader::ImageRef>> CIconReader::GroupImages(uint32_t index)
{
    // The group directory: its header and entries, and where they start.
    QByteArray directory;
    uint64_t entriesAt = kIconHeaderSize;
    uint32_t entrySize = kGroupEntrySize;
    if (m_kind == kIconSourceFile) {
        directory = m_file->Read(0, kIconHeaderSize).value_or(QByteArray());
        entrySize = kFileEntrySize;
    } else if (m_kind == kIconSourceModule) {
        // A module's directory is one resource, read at most up to the header plus kMaxEntries
        // entries, so its entries are cut from that read.
        if (const std::optional<uint32_t> record = m_groupData[index])
            directory = m_resources->Data(*m_file, *record, kIconHeaderSize + kMaxEntries * kGroupEntrySize)
                            .value_or(QByteArray());
    } else {
        // The name record starts with a 16-bit offset in alignment units: a shift of 4 and an
        // offset of 0x20 put the directory at 0x200 and the entries at 0x206.
        const std::optional<uint16_t> offset = m_file->Value<uint16_t>(m_groupRecords + uint64_t(index) * kNeNameRecordSize);
        if (offset)
            entriesAt = (uint64_t(*offset) << m_alignShift) + kIconHeaderSize;
        directory = offset ? m_file->Read(entriesAt - kIconHeaderSize, kIconHeaderSize).value_or(QByteArray()) : QByteArray();
    }
    if (directory.size() < qsizetype(kIconHeaderSize))
        return std::nullopt;
    const uint32_t count = std::min<uint32_t>(FieldAt<uint16_t>(directory, 4), kMaxEntries);

    std::vector<ImageRef> images;
    for (uint32_t i = 0; i < count; ++i) {
        QByteArray entry;
        if (m_kind == kIconSourceModule)
            entry = directory.mid(qsizetype(kIconHeaderSize + i * entrySize), entrySize);
        else
            entry = m_file->Read(entriesAt + uint64_t(i) * entrySize, entrySize).value_or(QByteArray());
        // An entry cut short ends the list, and the entries before it are kept.
        if (entry.size() != qsizetype(entrySize))
            break;
        // Bytes 0 to 2 hold width, height and colour count, followed by 16-bit planes and bit
        // count and a 32-bit byte count.
        ImageRef image{FieldAt<uint8_t>(entry, 0), FieldAt<uint8_t>(entry, 1), FieldAt<uint8_t>(entry, 2),
                       FieldAt<uint16_t>(entry, 4), FieldAt<uint16_t>(entry, 6), FieldAt<uint32_t>(entry, 8), 0, -1};
        if (m_kind == kIconSourceFile) {
            image.offset = FieldAt<uint32_t>(entry, 12);
        } else if (m_kind == kIconSourceModule) {
            image.resourceId = FieldAt<uint16_t>(entry, 12);
        } else {
            // NE icons are numbered from 1. A number of 0, one past the count or one with an
            // unreadable record skips only that entry.
            const uint32_t number = FieldAt<uint16_t>(entry, 12);
            if (number == 0 || number > m_iconCount)
                continue;
            const std::optional<uint16_t> offset =
                m_file->Value<uint16_t>(m_iconRecords + uint64_t(number - 1) * kNeNameRecordSize);
            if (!offset)
                continue;
            image.offset = uint64_t(*offset) << m_alignShift;
        }
        images.push_back(image);
    }
    return images;
}

std::optional<QByteArray> CIconReader::ImageBytes(const ImageRef& image)
{
    if (m_kind == kIconSourceModule) {
        const auto icon = m_iconData.find(image.resourceId);
        if (icon == m_iconData.end() || !icon->second)
            return std::nullopt;
        // A module image's size comes from its resource, capped at kMaxImageBytes; the entry's
        // byte count is not used.
        return m_resources->Data(*m_file, *icon->second, kMaxImageBytes);
    }
    if (image.byteCount > kMaxImageBytes)
        return std::nullopt;
    return m_file->Read(image.offset, image.byteCount);
}

int32_t CIconReader::GetImageThumbnail(uint32_t index, std::unique_ptr<CIcon>* icon)
{
    if (!icon || index >= GetImageCount())
        return QZ_E_INVALIDARG;
    const std::optional<std::vector<ImageRef>> images = GroupImages(index);
    if (!images)
        return QZ_E_FAIL;
    auto made = std::make_unique<CIcon>();
    // First pass: the accepted images and the blob's size; second pass: each image's size and bytes.
    std::vector<QByteArray> accepted;
    uint64_t total = 0;
    for (const ImageRef& image : *images) {
        if (!IconFormatAccepted(made->GetFormatMask(), image.width, image.height, image.colorCount, image.planes,
                                image.bitCount))
            continue;
        // An image whose bytes cannot be read is dropped, not treated as a failure.
        if (std::optional<QByteArray> bytes = ImageBytes(image)) {
            // Each record is a 32-bit length followed by the bytes, so images of 744 and 2216
            // bytes need 4 + 744 + 4 + 2216 = 2968.
            total += 4 + uint64_t(bytes->size());
            accepted.push_back(std::move(*bytes));
        }
    }
    uint8_t* blob = nullptr;
    // With no accepted image or a failed allocation the call fails and *icon is untouched.
    if (accepted.empty() || !made->AllocateBuffer(uint32_t(total), &blob))
        return QZ_E_FAIL;
    qz::CByteWriter out(blob);
    for (const QByteArray& bytes : accepted) {
        out.U32(uint32_t(bytes.size()));
        out.Bytes(bytes.constData(), size_t(bytes.size()));
    }
    *icon = std::move(made);
    return QZ_S_OK;
}
