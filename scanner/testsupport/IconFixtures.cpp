/*
 * Builds icon fixtures. TestIconImage::Bytes renders one image as a bitmap header, a palette,
 * colour pixels filled with the image's marker byte, and a zero mask. BuildIconFile and
 * BuildGroupDirectory write directories describing those images. BuildPeModule and
 * BuildNeExecutable embed the images and the group directories as resources in a minimal
 * executable. Icons are numbered from 1 across all groups in order, and each group directory
 * refers to its images by those numbers, so both module builders walk the groups in the same
 * order.
 */
#include "IconFixtures.h"

#include "qzshared/ByteOrder.h"

#include <map>

namespace {

// Appends little-endian values and returns itself so calls chain.
class Bytes
{
public:
    Bytes& U8(uint8_t v)
    {
        m_data.append(char(v));
        return *this;
    }
    Bytes& U16(uint16_t v)
    {
        uint8_t b[2];
        qz::StoreLE(b, v);
        m_data.append(reinterpret_cast<const char*>(b), 2);
        return *this;
    }
    Bytes& U32(uint32_t v)
    {
        uint8_t b[4];
        qz::StoreLE(b, v);
        m_data.append(reinterpret_cast<const char*>(b), 4);
        return *this;
    }
    Bytes& Raw(const QByteArray& bytes)
    {
        m_data += bytes;
        return *this;
    }
    Bytes& PadTo(qsizetype size)
    {
        // PadTo only grows the data and never cuts it.
        if (m_data.size() < size)
            m_data.append(size - m_data.size(), '\0');
        return *this;
    }
    qsizetype Size() const { return m_data.size(); }
    QByteArray& Data() { return m_data; }

private:
    QByteArray m_data;
};

// These overwrite bytes already present, so `at` plus the value's width must lie within the data.
void SetU16(QByteArray& data, qsizetype at, uint16_t v)
{
    qz::StoreLE(reinterpret_cast<uint8_t*>(data.data()) + at, v);
}

void SetU32(QByteArray& data, qsizetype at, uint32_t v)
{
    qz::StoreLE(reinterpret_cast<uint8_t*>(data.data()) + at, v);
}

std::vector<TestIconImage> AllImages(const std::vector<TestIconGroup>& groups)
{
    std::vector<TestIconImage> all;
    for (const TestIconGroup& group : groups)
        all.insert(all.end(), group.images.begin(), group.images.end());
    return all;
}

} // namespace

QByteArray TestIconImage::Bytes() const
{
    const uint32_t depth = uint32_t(planes) * bitCount;
    // Rows are padded to 4 bytes. A 10-pixel, 4-bit row is 40 bits, rounded up to 64, giving 8
    // bytes. Its 1-bit mask row is 10 bits, giving 4 bytes.
    const uint32_t colourStride = (uint32_t(width) * depth + 31) / 32 * 4;
    const uint32_t maskStride = (uint32_t(width) + 31) / 32 * 4;
    // Depths up to 8 get a palette of 2^depth entries; deeper images have none.
    const uint32_t tableEntries = depth <= 8 ? 1u << depth : 0;
    ::Bytes out;
    // The height is doubled because the header covers the colour and mask rows together.
    out.U32(40).U32(width).U32(uint32_t(height) * 2).U16(1).U16(uint16_t(depth)).U32(0);
    out.U32((colourStride + maskStride) * height).U32(0).U32(0).U32(0).U32(0);
    // A grey palette: entry i repeats i in each of its three colour bytes.
    for (uint32_t i = 0; i < tableEntries; ++i)
        out.U32(i * 0x010101u);
    // The pixels are filled with the marker byte so tests can tell images apart by their data.
    out.Raw(QByteArray(qsizetype(colourStride * height), char(marker)));
    out.Raw(QByteArray(qsizetype(maskStride * height), '\0'));
    return out.Data();
}

QByteArray BuildIconFile(const std::vector<TestIconImage>& images, uint16_t type)
{
    Bytes out;
    out.U16(0).U16(type).U16(uint16_t(images.size()));
    // Image data begins after the 6-byte header and the 16-byte entries, so with two images the
    // first starts at 38.
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (const TestIconImage& image : images) {
        const uint32_t size = uint32_t(image.Bytes().size());
        out.U8(image.width).U8(image.height).U8(image.colorCount).U8(0).U16(image.planes).U16(image.bitCount);
        out.U32(size).U32(offset);
        offset += size;
    }
    for (const TestIconImage& image : images)
        out.Raw(image.Bytes());
    return out.Data();
}

QByteArray BuildGroupDirectory(const std::vector<TestIconImage>& images, uint16_t firstId)
{
    Bytes out;
    out.U16(0).U16(1).U16(uint16_t(images.size()));
    for (const TestIconImage& image : images) {
        out.U8(image.width).U8(image.height).U8(image.colorCount).U8(0).U16(image.planes).U16(image.bitCount);
        // Group entries carry a 16-bit resource id in place of the file offset, with ids counting
        // up from firstId.
        out.U32(uint32_t(image.Bytes().size())).U16(firstId++);
    }
    return out.Data();
}

QByteArray BuildPeModule(const std::vector<TestIconGroup>& groups, bool pe64)
{
    constexpr uint32_t kSectionRva = 0x1000;
    constexpr uint32_t kSectionFileOffset = 0x400;
    // Resource directory: root (2 types) → type → names → one language each → data records, then strings
    // and data. Offsets are relative to the section start.
    const std::vector<TestIconImage> icons = AllImages(groups);
    std::vector<QByteArray> iconData;
    for (const TestIconImage& image : icons)
        iconData.push_back(image.Bytes());
    std::vector<QByteArray> groupData;
    uint16_t nextId = 1;
    for (const TestIconGroup& group : groups) {
        groupData.push_back(BuildGroupDirectory(group.images, nextId));
        nextId = uint16_t(nextId + group.images.size());
    }
    // The number of groups with a name; the rest are numbered.
    const uint32_t named = uint32_t(std::count_if(groups.begin(), groups.end(), [](const auto& g) { return !g.name.isEmpty(); }));

    // Layout sizes.
    const uint32_t root = 0;
    // The root directory is 16 bytes plus two 8-byte entries.
    const uint32_t iconTypeDir = root + 16 + 2 * 8;
    const uint32_t groupTypeDir = iconTypeDir + 16 + 8 * uint32_t(icons.size());
    const uint32_t languageDirs = groupTypeDir + 16 + 8 * uint32_t(groups.size());
    const uint32_t resources = uint32_t(icons.size() + groups.size());
    // Each resource has its own 24-byte language directory (a 16-byte header and one entry) and a
    // 16-byte data record.
    const uint32_t dataRecords = languageDirs + (16 + 8) * resources;
    const uint32_t strings = dataRecords + 16 * resources;
    Bytes section;
    // Zeros fill the section up to the strings, so the directories can be written in place later.
    section.PadTo(strings);
    // Groups of one name share its text.
    std::vector<uint32_t> nameOffsets;
    std::map<QString, uint32_t> written;
    for (const TestIconGroup& group : groups) {
        // try_emplace keeps the first offset for a name, so repeated names reuse it. Empty names
        // get an entry too, but nothing is written for them and their offset goes unused.
        const auto [text, fresh] = written.try_emplace(group.name, uint32_t(section.Size()));
        nameOffsets.push_back(text->second);
        if (group.name.isEmpty() || !fresh)
            continue;
        // Names are a 16-bit length followed by UTF-16 units, with no terminator.
        section.U16(uint16_t(group.name.size()));
        for (const QChar c : group.name)
            section.U16(c.unicode());
    }
    // Resource data starts on a 16-byte boundary.
    section.PadTo((section.Size() + 15) / 16 * 16);
    std::vector<uint32_t> dataOffsets;
    for (const QByteArray& data : iconData) {
        dataOffsets.push_back(uint32_t(section.Size()));
        section.Raw(data);
    }
    for (const QByteArray& data : groupData) {
        dataOffsets.push_back(uint32_t(section.Size()));
        section.Raw(data);
    }
    QByteArray& s = section.Data();
    auto directory = [&](uint32_t at, uint16_t namedCount, uint16_t idCount) {
        SetU16(s, at + 12, namedCount);
        SetU16(s, at + 14, idCount);
    };
    directory(root, 0, 2);
    // The root's two entries are type ids 3 and 14, in ascending order. The high bit of each
    // offset marks it as a subdirectory.
    SetU32(s, root + 16, 3);
    SetU32(s, root + 20, 0x80000000u | iconTypeDir);
    SetU32(s, root + 24, 14);
    SetU32(s, root + 28, 0x80000000u | groupTypeDir);
    uint32_t resource = 0;
    // Fills the entry at entryAt and points it to the language directory of the current resource.
    // That directory's single entry, language 0x409, points to the resource's data record, which
    // holds the section RVA plus the data offset and the data size. It then advances `resource`,
    // so icons take slots in call order.
    auto language = [&](uint32_t entryAt, uint32_t nameField) {
        const uint32_t dir = languageDirs + 24 * resource;
        SetU32(s, entryAt, nameField);
        SetU32(s, entryAt + 4, 0x80000000u | dir);
        directory(dir, 0, 1);
        SetU32(s, dir + 16, 0x409);
        const uint32_t record = dataRecords + 16 * resource;
        SetU32(s, dir + 20, record);
        // Resources below the icon count are icons; the rest are groups, in group order.
        const QByteArray& data = resource < icons.size() ? iconData[resource] : groupData[resource - icons.size()];
        SetU32(s, record, kSectionRva + dataOffsets[resource]);
        SetU32(s, record + 4, uint32_t(data.size()));
        ++resource;
    };
    directory(iconTypeDir, 0, uint16_t(icons.size()));
    // Icon ids are i + 1, matching the ids that BuildGroupDirectory hands out from 1.
    for (uint32_t i = 0; i < icons.size(); ++i)
        language(iconTypeDir + 16 + 8 * i, i + 1);
    directory(groupTypeDir, uint16_t(named), uint16_t(groups.size() - named));
    // Named groups first, then numbered ones, as a resource directory sorts them.
    uint32_t slot = 0;
    // Two passes: named groups first, then numbered ones.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t g = 0; g < groups.size(); ++g) {
            const bool isNamed = !groups[g].name.isEmpty();
            if (isNamed != (pass == 0))
                continue;
            const uint32_t saved = resource;
            // Sets `resource` to the group's own index so its language directory and data record
            // match its data, whatever slot sorting gives it. It is restored because language
            // advances it.
            resource = uint32_t(icons.size() + g);
            // A named entry stores the high bit plus the offset of its name text.
            language(groupTypeDir + 16 + 8 * slot++, isNamed ? 0x80000000u | nameOffsets[g] : groups[g].number);
            resource = saved;
        }

    // Headers.
    const uint32_t optionalSize = pe64 ? 240 : 224;
    Bytes out;
    out.U16(0x5A4D).PadTo(0x3C).U32(0x80).PadTo(0x80);
    // PE signature, machine type for 64 or 32 bits, one section, the optional header's size and
    // the characteristics.
    out.U32(0x00004550).U16(pe64 ? 0x8664 : 0x14C).U16(1).U32(0).U32(0).U32(0).U16(uint16_t(optionalSize)).U16(0x2102);
    const qsizetype optional = out.Size();
    out.U16(pe64 ? 0x20B : 0x10B).PadTo(optional + optionalSize);
    QByteArray& o = out.Data();
    // The data directories end the optional header, preceded by their count of 16. The resource
    // table is the third entry, at +16.
    const qsizetype dirs = optional + (pe64 ? 112 : 96);
    SetU32(o, dirs - 4, 16);
    SetU32(o, dirs + 16, kSectionRva);
    SetU32(o, dirs + 20, uint32_t(s.size()));
    // Section header: the 8-byte name (".rsrc" and three zero bytes), virtual size, RVA, raw size
    // and raw offset. The remaining fields stay zero from the padding to 0x400.
    out.Raw(".rsrc").PadTo(out.Size() + 3);
    out.U32(uint32_t(s.size())).U32(kSectionRva).U32(uint32_t(s.size())).U32(kSectionFileOffset);
    out.PadTo(kSectionFileOffset);
    out.Raw(s);
    return out.Data();
}

QByteArray BuildNeExecutable(const std::vector<TestIconGroup>& groups)
{
    // Resource offsets and lengths are stored shifted right by 4, in units of 16 bytes.
    constexpr uint16_t kShift = 4;
    constexpr qsizetype kNewHeader = 0x80;
    const std::vector<TestIconImage> icons = AllImages(groups);
    Bytes out;
    // DOS header: 0x40 at offset 24, and the new header's offset at 60.
    out.U16(0x5A4D).PadTo(24).U16(0x40).PadTo(60).U16(uint16_t(kNewHeader)).PadTo(kNewHeader);
    // The value 0x40 at offset 36 of the new header matches where the resource table starts, at
    // kNewHeader + 0x40, beginning with the shift.
    out.Raw("NE").PadTo(kNewHeader + 36).U16(0x40).PadTo(kNewHeader + 0x40);
    out.U16(kShift);
    const qsizetype iconRecords = out.Size() + 8;
    // Each type block is a type id with the high bit set, a count and 4 zero bytes, followed by
    // zeroed 12-byte records that place fills in. iconRecords points past those 8 bytes.
    out.U16(0x8003).U16(uint16_t(icons.size())).U32(0);
    out.PadTo(out.Size() + 12 * qsizetype(icons.size()));
    const qsizetype groupRecords = out.Size() + 8;
    out.U16(0x800E).U16(uint16_t(groups.size())).U32(0);
    out.PadTo(out.Size() + 12 * qsizetype(groups.size()));
    // A zero type id ends the resource table.
    out.U16(0);
    auto place = [&](qsizetype record, const QByteArray& data) {
        out.PadTo((out.Size() + 15) / 16 * 16);
        // Each resource is aligned to 16 bytes, and its offset and rounded-up length are stored in
        // 16-byte units. For example, 600 bytes at 0x200 give an offset of 0x20 and a length of
        // 38.
        SetU16(out.Data(), record, uint16_t(out.Size() >> kShift));
        SetU16(out.Data(), record + 2, uint16_t((data.size() + 15) >> kShift));
        out.Raw(data);
    };
    for (size_t i = 0; i < icons.size(); ++i)
        place(iconRecords + 12 * qsizetype(i), icons[i].Bytes());
    uint16_t nextId = 1;
    for (size_t g = 0; g < groups.size(); ++g) {
        // Group directory ids continue across groups, as in BuildPeModule, so they match the icon
        // records in order.
        place(groupRecords + 12 * qsizetype(g), BuildGroupDirectory(groups[g].images, nextId));
        nextId = uint16_t(nextId + groups[g].images.size());
    }
    return out.Data();
}
