/*
 * Finds a PE module's resource directory from its headers, reads it once into m_directory and
 * answers from those bytes. Read checks the MZ and PE signatures, takes the resource entry of the
 * optional header's data directories, keeps the section table so RawSpan can turn addresses into
 * file offsets, and reads the directory from the section holding it. Resources walks the
 * directory's three levels, type, name and language, through Entries and NameText; Data follows a
 * data record found that way back into the file.
 */
#include "PeResources.h"

#include <algorithm>
#include <map>

namespace {

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe64 = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kSectionHeaderSize = 40;
// Section counts above this are refused.
constexpr uint16_t kMaxSections = 96;
// A directory table: characteristics, time stamp, version, then the named and id entry counts at
// 12 and 14.
constexpr uint32_t kDirectoryHeaderSize = 16;
// Each entry is a name field and a target, four bytes each.
constexpr uint32_t kDirectoryEntrySize = 8;
// Set in a name field, the rest is a text offset; set in a target, the rest is a subdirectory
// offset.
constexpr uint32_t kHighBit = 0x80000000u;
// The resource directory read at most (names, entries and data records; the data itself is read apart).
constexpr uint32_t kMaxDirectoryBytes = 16u << 20;

} // namespace

std::optional<CPeResources> CPeResources::Read(CFileBytes& file)
{
    if (file.Value<uint16_t>(0) != uint16_t(0x5A4D))  // "MZ"
        return std::nullopt;
    // The PE header's offset is stored at 0x3C of the MZ header.
    const std::optional<uint32_t> peOffset = file.Value<uint32_t>(0x3C);
    if (!peOffset || file.Value<uint32_t>(*peOffset) != kPeSignature)
        return std::nullopt;
    // The 20-byte COFF header follows the 4-byte signature: section count at 2, optional header
    // size at 16.
    const std::optional<QByteArray> coff = file.Read(uint64_t(*peOffset) + 4, 20);
    if (!coff)
        return std::nullopt;
    const uint16_t sectionCount = FieldAt<uint16_t>(*coff, 2);
    const uint16_t optionalSize = FieldAt<uint16_t>(*coff, 16);
    const uint64_t optionalOffset = uint64_t(*peOffset) + 24;
    const std::optional<QByteArray> optional = file.Read(optionalOffset, optionalSize);
    if (!optional || sectionCount > kMaxSections)
        return std::nullopt;
    const uint16_t magic = FieldAt<uint16_t>(*optional, 0);
    // Where the data directories start in the optional header: 96 for PE32, 112 for PE32+.
    uint64_t directories = 0;
    if (magic == kMagicPe32)
        directories = 96;
    else if (magic == kMagicPe64)
        directories = 112;
    else
        return std::nullopt;
    // The four bytes before the directories count them; the resource directory is entry 2, so at
    // least three are needed and its eight bytes must lie in the optional header read.
    if (FieldAt<uint32_t>(*optional, directories - 4) <= kResourceDirectoryIndex
        || uint64_t(optional->size()) < directories + 8 * (kResourceDirectoryIndex + 1))
        return std::nullopt;
    const uint32_t resourceRva = FieldAt<uint32_t>(*optional, directories + 8 * kResourceDirectoryIndex);
    const uint32_t resourceSize = FieldAt<uint32_t>(*optional, directories + 8 * kResourceDirectoryIndex + 4);
    if (resourceRva == 0 || resourceSize < kDirectoryHeaderSize)
        return std::nullopt;

    // The section table follows the optional header, 40 bytes a section: virtual address at 12,
    // raw size at 16, raw offset at 20.
    const std::optional<QByteArray> table = file.Read(optionalOffset + optionalSize, uint64_t(sectionCount) * kSectionHeaderSize);
    if (!table)
        return std::nullopt;
    CPeResources resources;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = uint64_t(i) * kSectionHeaderSize;
        resources.m_sections.push_back(
            Section{FieldAt<uint32_t>(*table, at + 12), FieldAt<uint32_t>(*table, at + 16), FieldAt<uint32_t>(*table, at + 20)});
    }
    // The directory is read as far as its section and the file hold it.
    const std::optional<Span> span = resources.RawSpan(resourceRva);
    if (!span || span->offset > file.Size())
        return std::nullopt;
    // Capped by the directory's stated size, its section's raw bytes, the file and
    // kMaxDirectoryBytes; the offset was checked against the file size, so the subtraction cannot
    // wrap.
    const uint64_t length =
        std::min<uint64_t>({resourceSize, span->available, file.Size() - span->offset, kMaxDirectoryBytes});
    std::optional<QByteArray> directory = file.Read(span->offset, length);
    if (!directory || length < kDirectoryHeaderSize)
        return std::nullopt;
    resources.m_directory = std::move(*directory);
    return resources;
}

// Sections are tried in table order and the first whose raw bytes hold the address wins; an
// address past a section's raw bytes finds none there. A section at 0x1000 with 0x200 raw bytes at
// file offset 0x400 maps 0x1010 to offset 0x410 with 0x1F0 bytes left.
std::optional<CPeResources::Span> CPeResources::RawSpan(uint64_t rva) const
{
    for (const Section& section : m_sections) {
        if (rva < section.virtualAddress)
            continue;
        const uint64_t into = rva - section.virtualAddress;
        if (into < section.rawSize)
            return Span{uint64_t(section.rawOffset) + into, section.rawSize - into};
    }
    return std::nullopt;
}

std::vector<CPeResources::Entry> CPeResources::Entries(uint32_t directoryOffset) const
{
    std::vector<Entry> entries;
    const uint64_t size = uint64_t(m_directory.size());
    if (directoryOffset > size || size - directoryOffset < kDirectoryHeaderSize)
        return entries;
    // Named entries come first, then id entries; together they give the entries to read.
    const uint32_t count = uint32_t(FieldAt<uint16_t>(m_directory, directoryOffset + 12))
                           + FieldAt<uint16_t>(m_directory, directoryOffset + 14);
    // Reading stops at kMaxNames entries or at the first entry past the directory's end, so an
    // inflated count gives only the entries that are there.
    for (uint32_t i = 0; i < count && entries.size() < kMaxNames; ++i) {
        const uint64_t at = uint64_t(directoryOffset) + kDirectoryHeaderSize + uint64_t(i) * kDirectoryEntrySize;
        if (at + kDirectoryEntrySize > size)
            break;
        const uint32_t target = FieldAt<uint32_t>(m_directory, at + 4);
        entries.push_back(Entry{FieldAt<uint32_t>(m_directory, at), target & ~kHighBit, (target & kHighBit) != 0});
    }
    return entries;
}

// A name is a 16-bit count of UTF-16 units followed by the units; the whole text must lie in the
// directory.
std::optional<QString> CPeResources::NameText(uint32_t nameField) const
{
    const uint64_t text = nameField & ~kHighBit;
    const uint64_t length = FieldAt<uint16_t>(m_directory, text);
    if (text + 2 + length * 2 > uint64_t(m_directory.size()))
        return std::nullopt;
    // Starts non-null, so a name of no characters still reads as text and not as an id.
    QString name = QStringLiteral("");
    name.reserve(qsizetype(length));
    for (uint64_t c = 0; c < length; ++c)
        name.append(QChar(FieldAt<uint16_t>(m_directory, text + 2 + 2 * c)));
    return name;
}

std::vector<PeResource> CPeResources::Resources(uint32_t type) const
{
    std::vector<PeResource> resources;
    const std::vector<Entry> types = Entries(0);
    // Level one lists types; only id-named type entries are matched, by their low 16 bits.
    const auto typeEntry = std::find_if(types.begin(), types.end(), [type](const Entry& entry) {
        return !(entry.name & kHighBit) && (entry.name & 0xFFFF) == type;
    });
    if (typeEntry == types.end() || !typeEntry->subdirectory)
        return resources;
    std::map<uint32_t, QString> texts;  // by name field: a text that several names point at is decoded once
    for (const Entry& entry : Entries(typeEntry->target)) {
        PeResource resource;
        if (entry.name & kHighBit) {
            auto text = texts.find(entry.name);
            if (text == texts.end()) {
                std::optional<QString> decoded = NameText(entry.name);
                // A name whose text lies outside the directory drops its resource.
                if (!decoded)
                    continue;
                text = texts.emplace(entry.name, std::move(*decoded)).first;
            }
            resource.name.text = text->second;
        } else {
            resource.name.id = int32_t(entry.name & 0xFFFF);
        }
        // Level three lists languages; only the first is kept, and only when it points at a data
        // record rather than a further directory.
        if (entry.subdirectory) {
            const std::vector<Entry> languages = Entries(entry.target);
            if (!languages.empty() && !languages.front().subdirectory)
                resource.dataRecord = languages.front().target;
        }
        resources.push_back(std::move(resource));
    }
    return resources;
}

std::optional<QByteArray> CPeResources::Data(CFileBytes& file, uint32_t dataRecord, uint64_t maxLength) const
{
    const uint64_t record = dataRecord;
    if (record + 8 > uint64_t(m_directory.size()))
        return std::nullopt;
    // A data record holds the data's address at 0 and its size at 4; the data must fit in the raw
    // bytes of the section holding that address.
    const uint32_t dataRva = FieldAt<uint32_t>(m_directory, record);
    const uint32_t dataSize = FieldAt<uint32_t>(m_directory, record + 4);
    const std::optional<Span> span = RawSpan(dataRva);
    if (!span || dataSize > span->available || dataSize > maxLength)
        return std::nullopt;
    return file.Read(span->offset, dataSize);
}
