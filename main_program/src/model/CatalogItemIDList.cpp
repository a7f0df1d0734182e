/*
 * Encodes and reads catalogue item identifier lists held as bytes: a run of elements, then two
 * zero bytes. Each element is a 2-byte little-endian size covering the whole element, a kind byte,
 * 2 flag bytes, and then only the fields its flags mark present. VisitElements is the one walk
 * over elements that counting, slicing and reading all use; CElementReader decodes a single
 * element and ReadWithDefaults adds the kind's default name and icons. AddElement encodes fields
 * in the order the reader expects and appends through AddPidl, which drops terminators and writes
 * one new one. Free functions match nodes by volume id or by name, and order names.
 */
#include "CatalogItemIDList.h"

#include "qzshared/ByteOrder.h"
#include "qzshared/CaseFold.h"

#include <QCollator>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace {

// Size (2 bytes), kind (1) and flags (2); the size counts these header bytes too.
constexpr qsizetype kHeaderBytes = 5;
// The largest value the 16-bit size field can hold.
constexpr qsizetype kMaxElementBytes = 0xFFFF;
const QByteArray kTerminator(2, '\0');

// No bounds check here: callers first make sure at + 2 lies inside bytes.
uint16_t ReadU16(QByteArrayView bytes, qsizetype at)
{
    return qz::LoadLE<uint16_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// The fixed-size fields in layout order after the two leading strings.
struct FixedField {
    uint16_t flag;
    qsizetype width;
};
// AddElement writes these fields in this same order, so the two must change together.
constexpr FixedField kFixedFields[] = {
    {QZ_ELEMENT_NUMBER1, 4}, {QZ_ELEMENT_NUMBER2, 4}, {QZ_ELEMENT_CREATED, 8},     {QZ_ELEMENT_MODIFIED, 8},
    {QZ_ELEMENT_SIZE, 8},    {QZ_ELEMENT_ATTRIBUTES, 4}, {QZ_ELEMENT_ICON, 4}, {QZ_ELEMENT_SECOND_ICON, 4},
};

// Reads the fields of one element (its bytes, size field included) as they are stored, without defaults.
// False when the element is shorter than its header or a present field does not lie inside it.
class CElementReader {
public:
    explicit CElementReader(QByteArrayView element) : m_bytes(element) {}

    // Bytes 0 and 1 hold the size, which the slice length already reflects. Example: an element
    // with only the name "ab" is 11 bytes: header 5, count 4 at offset 5, units at 7 to 10.
    bool Read(SCatalogElement* out)
    {
        if (m_bytes.size() < kHeaderBytes)
            return false;
        out->kind = static_cast<uint8_t>(m_bytes[2]);
        out->flags = ReadU16(m_bytes, 3);
        m_at = kHeaderBytes;
        if (!String(out->flags & QZ_ELEMENT_NAME, &out->name) || !String(out->flags & QZ_ELEMENT_ALIAS, &out->alias))
            return false;
        for (const FixedField& field : kFixedFields) {
            if (!(out->flags & field.flag))
                continue;
            if (m_at + field.width > m_bytes.size())
                return false;
            const uint8_t* at = reinterpret_cast<const uint8_t*>(m_bytes.data()) + m_at;
            // A 4-byte field is widened to 64 bits here and narrowed back in Store.
            const uint64_t value = field.width == 8 ? qz::LoadLE<uint64_t>(at) : qz::LoadLE<uint32_t>(at);
            Store(field.flag, value, out);
            m_at += field.width;
        }
        // The text comes last, so its offset depends on which fixed fields are present.
        return String(out->flags & QZ_ELEMENT_TEXT, &out->text);
    }

private:
    // The 2-byte count is in bytes and must be even, 2 per UTF-16 unit: a count of 6 gives 3
    // units. Only a string that lies fully inside the element moves m_at past it.
    bool String(bool present, QString* out)
    {
        if (!present)
            return true;
        if (m_at + 2 > m_bytes.size())
            return false;
        const qsizetype count = ReadU16(m_bytes, m_at);
        if (count % 2 != 0 || m_at + 2 + count > m_bytes.size())
            return false;
        QString text(count / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < count / 2; ++i)
            text[i] = QChar(ReadU16(m_bytes, m_at + 2 + 2 * i));
        *out = text;
        m_at += 2 + count;
        return true;
    }

    static void Store(uint16_t flag, uint64_t value, SCatalogElement* out)
    {
        switch (flag) {
        case QZ_ELEMENT_NUMBER1: out->number1 = static_cast<uint32_t>(value); break;
        case QZ_ELEMENT_NUMBER2: out->number2 = static_cast<uint32_t>(value); break;
        case QZ_ELEMENT_CREATED: out->created = value; break;
        case QZ_ELEMENT_MODIFIED: out->modified = value; break;
        case QZ_ELEMENT_SIZE: out->size = value; break;
        case QZ_ELEMENT_ATTRIBUTES: out->attributes = static_cast<uint32_t>(value); break;
        case QZ_ELEMENT_ICON: out->iconIndex = static_cast<uint32_t>(value); break;
        case QZ_ELEMENT_SECOND_ICON: out->secondIconIndex = static_cast<uint32_t>(value); break;
        default: break;
        }
    }

    QByteArrayView m_bytes;
    // Offset inside the element of the next field to read; Read sets it to just after the header.
    qsizetype m_at = 0;
};

// Where a walk over a list's elements ended: the offset after the last element, and whether the terminator
// was met there.
struct SWalkEnd {
    qsizetype end = 0;
    bool terminated = false;
};

// Calls visit(offset) for each element of a list while it answers true: each element's size field must be at
// least 2 and lie inside the bytes; the walk stops at the terminator or at the first unusable size.
template <typename Visit>
SWalkEnd VisitElements(QByteArrayView bytes, Visit visit)
{
    // A size below 2 could not even hold its own size field, so the walk stops there. Example: an
    // 11-byte element then 00 00 calls visit(0), moves to 11, reads 0 and returns {11, true}. A
    // walk stopped by visit returns the offset of the element where it stopped.
    qsizetype at = 0;
    while (at + 2 <= bytes.size()) {
        const qsizetype size = ReadU16(bytes, at);
        if (size == 0)
            return {at, true};
        if (size < 2 || at + size > bytes.size() || !visit(at))
            break;
        at += size;
    }
    return {at, false};
}

// Offsets of every reachable element; walkEnd, when given, gets where and how the walk ended.
std::vector<qsizetype> WalkElements(QByteArrayView bytes, SWalkEnd* walkEnd = nullptr)
{
    std::vector<qsizetype> offsets;
    const SWalkEnd end = VisitElements(bytes, [&](qsizetype offset) {
        offsets.push_back(offset);
        return true;
    });
    if (walkEnd)
        *walkEnd = end;
    return offsets;
}

QByteArrayView ElementAt(QByteArrayView bytes, qsizetype offset)
{
    // Offsets from a walk already had their size checked against bytes, so the slice stays inside.
    return bytes.sliced(offset, ReadU16(bytes, offset));
}

// Element index of a list (-1 the last); empty when there is none.
QByteArrayView ElementOf(QByteArrayView bytes, int index)
{
    if (index < -1)
        return {};
    qsizetype found = -1;
    int at = 0;
    // For -1 every element overwrites found, leaving the last. For index i the visitor answers
    // false on reaching i, which ends the walk. An index past the end leaves found at -1.
    VisitElements(bytes, [&](qsizetype offset) {
        if (index == -1 || at == index)
            found = offset;
        return at++ != index;
    });
    return found < 0 ? QByteArrayView() : ElementAt(bytes, found);
}

// Appends the UTF-16LE units of text.
void PutUnits(QByteArray& out, const QString& text)
{
    // Low byte first; a character outside the BMP goes out as its two surrogate units.
    for (QChar unit : text) {
        out.append(static_cast<char>(unit.unicode() & 0xFF));
        out.append(static_cast<char>(unit.unicode() >> 8));
    }
}

template <typename T>
void PutLE(QByteArray& out, T value)
{
    uint8_t bytes[sizeof(T)];
    qz::StoreLE<T>(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

void PutString(QByteArray& out, const QString& text)
{
    // The count is in bytes, twice the unit count.
    PutLE<uint16_t>(out, static_cast<uint16_t>(2 * text.size()));
    PutUnits(out, text);
}

// Reads the element and fills the absent name and icons with the kind's defaults.
bool ReadWithDefaults(QByteArrayView element, uint32_t iconFlags, SCatalogElement* out)
{
    // The element's attributes feed the default icon, so a volume folder's attribute bits can
    // change its image.
    SCatalogElement read;
    if (!CElementReader(element).Read(&read))
        return false;
    // An unnamed element, such as a root, reads back with its kind's display name.
    if (!(read.flags & QZ_ELEMENT_NAME))
        read.name = KindDisplayName(read.kind);
    const uint32_t defaultIcon = CCatalogItemIDList::GetDefaultIconIndex(read.kind, read.attributes, iconFlags);
    if (!(read.flags & QZ_ELEMENT_ICON))
        read.iconIndex = defaultIcon;
    if (!(read.flags & QZ_ELEMENT_SECOND_ICON))
        read.secondIconIndex = defaultIcon;
    *out = read;
    return true;
}

}  // namespace

bool IsVolumeKind(uint8_t kind)
{
    return kind >= QZ_KIND_VOLUME_FIRST && kind <= QZ_KIND_VOLUME_LAST;
}

uint8_t VolumeKindFromMediaType(uint32_t mediaType)
{
    static constexpr uint8_t kKinds[] = {8, 9, 10, 11, 12};
    // Media types 1 to 5 map to kinds 8 to 12 in order, for example 3 to 10; anything else gives
    // QZ_KIND_INVALID.
    return mediaType >= 1 && mediaType <= 5 ? kKinds[mediaType - 1] : uint8_t{QZ_KIND_INVALID};
}

QString KindDisplayName(uint8_t kind)
{
    switch (kind) {
    case QZ_KIND_ROOT: return QStringLiteral("Root");
    case QZ_KIND_CATALOGUE_ROOT: return QStringLiteral("Catalogue Root");
    case QZ_KIND_ALBUM_ROOT: return QStringLiteral("Album Root");
    case QZ_KIND_SHARED_ROOT: return QStringLiteral("Catalogue Shared Root");
    case QZ_KIND_ALBUM_SHARED_ROOT: return QStringLiteral("Album Shared Root");
    default: return QStringLiteral("No Name");
    }
}

CCatalogItemIDList::CCatalogItemIDList(const CItemIDList& list)
{
    // An empty list leaves m_bytes empty rather than holding a terminator.
    if (!list.IsEmpty())
        m_bytes = QByteArray(reinterpret_cast<const char*>(static_cast<LPCITEMIDLIST>(list)),
                             static_cast<qsizetype>(list.GetSize()));
}

CItemIDList CCatalogItemIDList::ToItemIDList() const
{
    CItemIDList list;
    // Bytes that CItemIDList::IsValid rejects give an empty list.
    if (!m_bytes.isEmpty() && CItemIDList::IsValid(m_bytes.constData(), static_cast<size_t>(m_bytes.size())))
        list = reinterpret_cast<LPCITEMIDLIST>(m_bytes.constData());
    return list;
}

bool CCatalogItemIDList::Validate(QByteArrayView bytes)
{
    SWalkEnd end;
    const std::vector<qsizetype> offsets = WalkElements(bytes, &end);
    // The terminator must be the last two bytes. An 11-byte element plus 00 00 is 13 bytes, and
    // end 11 + 2 matches; extra bytes after the terminator, or no terminator, fail.
    if (!end.terminated || end.end + 2 != bytes.size())
        return false;
    SCatalogElement element;
    // Then each element must decode, with every present field inside its own size.
    for (qsizetype offset : offsets) {
        if (!CElementReader(ElementAt(bytes, offset)).Read(&element))
            return false;
    }
    return true;
}

int CCatalogItemIDList::GetCount() const
{
    int count = 0;
    // Counts only elements before the terminator or the first unusable size.
    VisitElements(m_bytes, [&](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

CCatalogItemIDList CCatalogItemIDList::Duplicate(int count) const
{
    const std::vector<qsizetype> offsets = WalkElements(m_bytes);
    // A count of 0, or a list with no elements, gives an empty list; a negative or too large count
    // keeps all.
    if (count == 0 || offsets.empty())
        return {};
    if (count < 0 || count > static_cast<int>(offsets.size()))
        count = static_cast<int>(offsets.size());
    // The cut is where the next element starts, or the end of the last one. Example: with elements
    // at 0, 11 and 20, count 2 cuts at 20, and then the terminator is added.
    const qsizetype end = count < static_cast<int>(offsets.size())
        ? offsets[count]
        : offsets.back() + ReadU16(m_bytes, offsets.back());
    return CCatalogItemIDList(m_bytes.left(end) + kTerminator);
}

CCatalogItemIDList CCatalogItemIDList::GetAt(int index) const
{
    // -1 picks the last element; an index outside the list gives an empty list.
    const QByteArrayView element = GetElementPtr(index);
    if (element.isEmpty())
        return {};
    return CCatalogItemIDList(element.toByteArray() + kTerminator);
}

int CCatalogItemIDList::AddPidl(const CCatalogItemIDList& other)
{
    const auto all = [](qsizetype) { return true; };
    // Only the bytes up to each list's walk end are kept, so both old terminators go and one new
    // one is written.
    const qsizetype otherEnd = VisitElements(other.m_bytes, all).end;
    if (m_bytes.isEmpty()) {
        if (!other.m_bytes.isEmpty())
            m_bytes = other.m_bytes.left(otherEnd) + kTerminator;
    } else {
        m_bytes = m_bytes.left(VisitElements(m_bytes, all).end) + other.m_bytes.left(otherEnd) + kTerminator;
    }
    // 1 when the list now holds bytes, 0 when both were empty.
    return m_bytes.isEmpty() ? 0 : 1;
}

CCatalogItemIDList CCatalogItemIDList::Join(const std::vector<CCatalogItemIDList>& parts)
{
    const auto all = [](qsizetype) { return true; };
    QByteArray joined;
    // Parts are joined in vector order; when none has an element the result is empty, with no
    // terminator.
    for (const CCatalogItemIDList& part : parts)
        joined += part.m_bytes.left(VisitElements(part.m_bytes, all).end);
    return joined.isEmpty() ? CCatalogItemIDList() : CCatalogItemIDList(joined + kTerminator);
}

int CCatalogItemIDList::AddElement(uint8_t kind, const std::optional<QString>& name,
                                   const std::optional<QString>& alias, uint32_t number1, uint32_t number2,
                                   const FILETIME* created, const FILETIME* modified, uint64_t size,
                                   bool hasAttributes, uint32_t attributes, uint32_t iconIndex,
                                   uint32_t secondIconIndex, const std::optional<QString>& text)
{
    // flags gathers a bit for each field written, so the header always matches the fields that
    // follow.
    uint16_t flags = 0;
    QByteArray fields;
    const auto field = [&](bool present, uint16_t flag, const auto& write) {
        if (present) {
            flags |= flag;
            write();
        }
    };
    field(name.has_value(), QZ_ELEMENT_NAME, [&] { PutString(fields, *name); });
    field(alias.has_value(), QZ_ELEMENT_ALIAS, [&] { PutString(fields, *alias); });
    // QZ_NO_NUMBER, QZ_NO_SIZE, QZ_NO_ICON and null time pointers mean the field is left out.
    field(number1 != QZ_NO_NUMBER, QZ_ELEMENT_NUMBER1, [&] { PutLE<uint32_t>(fields, number1); });
    field(number2 != QZ_NO_NUMBER, QZ_ELEMENT_NUMBER2, [&] { PutLE<uint32_t>(fields, number2); });
    field(created != nullptr, QZ_ELEMENT_CREATED, [&] { PutLE<uint64_t>(fields, *created); });
    field(modified != nullptr, QZ_ELEMENT_MODIFIED, [&] { PutLE<uint64_t>(fields, *modified); });
    field(size != QZ_NO_SIZE, QZ_ELEMENT_SIZE, [&] { PutLE<uint64_t>(fields, size); });
    field(hasAttributes, QZ_ELEMENT_ATTRIBUTES, [&] { PutLE<uint32_t>(fields, attributes); });
    field(iconIndex != QZ_NO_ICON, QZ_ELEMENT_ICON, [&] { PutLE<uint32_t>(fields, iconIndex); });
    field(secondIconIndex != QZ_NO_ICON, QZ_ELEMENT_SECOND_ICON, [&] { PutLE<uint32_t>(fields, secondIconIndex); });
    field(text.has_value(), QZ_ELEMENT_TEXT, [&] { PutString(fields, *text); });
    // A string longer than its count field can say ends up here too: the element would not fit its size.
    const qsizetype elementSize = kHeaderBytes + fields.size();
    // Returning -1 leaves the list as it was.
    if (elementSize > kMaxElementBytes)
        return -1;
    QByteArray element;
    element.reserve(elementSize);
    PutLE<uint16_t>(element, static_cast<uint16_t>(elementSize));
    element.append(static_cast<char>(kind));
    PutLE<uint16_t>(element, flags);
    element.append(fields);
    // Appending through AddPidl moves this list's terminator after the new element.
    return AddPidl(CCatalogItemIDList(element + kTerminator));
}

int CCatalogItemIDList::AppendRootKind(uint8_t kind, bool hasAttributes, uint32_t attributes)
{
    // Root elements store no name, so reads show KindDisplayName and the kind's default icon.
    return AddElement(kind, std::nullopt, std::nullopt, QZ_NO_NUMBER, QZ_NO_NUMBER, nullptr, nullptr, QZ_NO_SIZE,
                      hasAttributes, attributes, QZ_NO_ICON, QZ_NO_ICON, std::nullopt);
}

int CCatalogItemIDList::AppendRoot()
{
    return AppendRootKind(QZ_KIND_ROOT, false, 0);
}

int CCatalogItemIDList::AppendCatalogueRoot(bool hasAttributes, uint32_t attributes)
{
    return AppendRootKind(QZ_KIND_CATALOGUE_ROOT, hasAttributes, attributes);
}

int CCatalogItemIDList::AppendSharedRoot(bool hasAttributes, uint32_t attributes)
{
    return AppendRootKind(QZ_KIND_SHARED_ROOT, hasAttributes, attributes);
}

int CCatalogItemIDList::AppendCatalogueFolder(const std::optional<QString>& name, uint32_t number1,
                                              const FILETIME* created, const FILETIME* modified,
                                              bool hasAttributes, uint32_t attributes)
{
    return AddElement(QZ_KIND_CATALOGUE_FOLDER, name, std::nullopt, number1, QZ_NO_NUMBER, created, modified,
                      QZ_NO_SIZE, hasAttributes, attributes, QZ_NO_ICON, QZ_NO_ICON, std::nullopt);
}

int CCatalogItemIDList::AppendVolume(uint8_t kind, const std::optional<QString>& name,
                                     const std::optional<QString>& alias, const std::optional<QString>& text,
                                     uint32_t number1, const FILETIME* created, const FILETIME* modified,
                                     bool hasAttributes, uint32_t attributes)
{
    return AddElement(kind, name, alias, number1, QZ_NO_NUMBER, created, modified, QZ_NO_SIZE, hasAttributes,
                      attributes, QZ_NO_ICON, QZ_NO_ICON, text);
}

int CCatalogItemIDList::AppendVolumeFolder(const std::optional<QString>& name, const std::optional<QString>& alias,
                                           uint32_t number2, uint32_t number1, const FILETIME* created,
                                           const FILETIME* modified, bool hasAttributes, uint32_t attributes)
{
    // number2 comes before number1 in the parameters; each still goes to its own field.
    return AddElement(QZ_KIND_VOLUME_FOLDER, name, alias, number1, number2, created, modified, QZ_NO_SIZE,
                      hasAttributes, attributes, QZ_NO_ICON, QZ_NO_ICON, std::nullopt);
}

int CCatalogItemIDList::AppendVolumeFile(const std::optional<QString>& name, const std::optional<QString>& alias,
                                         uint32_t number1, uint32_t number2, const FILETIME* created,
                                         const FILETIME* modified, uint64_t size, bool hasAttributes,
                                         uint32_t attributes, uint32_t iconIndex, uint32_t secondIconIndex)
{
    return AddElement(QZ_KIND_VOLUME_FILE, name, alias, number1, number2, created, modified, size, hasAttributes,
                      attributes, iconIndex, secondIconIndex, std::nullopt);
}

QByteArrayView CCatalogItemIDList::GetElementPtr(int index) const
{
    return ElementOf(m_bytes, index);
}

int CCatalogItemIDList::GetElementInfo(uint32_t iconFlags, int index, SCatalogElement* element) const
{
    // Returns 0 on success, and -1 for an empty list, a missing index or an element that fails to
    // decode; element is written only on success.
    if (m_bytes.isEmpty())
        return -1;
    const QByteArrayView bytes = GetElementPtr(index);
    SCatalogElement read;
    if (bytes.isEmpty() || !ReadWithDefaults(bytes, iconFlags, &read))
        return -1;
    if (element)
        *element = read;
    return 0;
}

int CCatalogItemIDList::GetElements(uint32_t iconFlags, std::vector<SCatalogElement>* elements) const
{
    std::vector<SCatalogElement> read;
    // A failure part way through returns -1 and leaves elements untouched.
    for (const qsizetype offset : WalkElements(m_bytes)) {
        read.emplace_back();
        if (!ReadWithDefaults(ElementAt(m_bytes, offset), iconFlags, &read.back()))
            return -1;
    }
    if (elements)
        *elements = std::move(read);
    return 0;
}

int CCatalogItemIDList::GetElementAttributes(int index, uint32_t* attributes) const
{
    SCatalogElement element;
    // Icon flags do not matter for attributes, so 0 is passed.
    const int result = GetElementInfo(0, index, &element);
    if (result == 0 && attributes)
        *attributes = element.attributes;
    return result;
}

int CCatalogItemIDList::GetElementName(uint32_t iconFlags, int index, QString& name, uint8_t* kind) const
{
    SCatalogElement element;
    const int result = GetElementInfo(iconFlags, index, &element);
    if (result == 0) {
        name = element.name;
        if (kind)
            *kind = element.kind;
    }
    return result;
}

int CCatalogItemIDList::GetElementTexts(uint32_t iconFlags, int index, uint8_t* kind, QString& name,
                                        QString& alias, QString& text) const
{
    SCatalogElement element;
    const int result = GetElementInfo(iconFlags, index, &element);
    if (result == 0) {
        if (kind)
            *kind = element.kind;
        name = element.name;
        alias = element.alias;
        text = element.text;
    }
    return result;
}

int CCatalogItemIDList::GetElementFlags(int index, uint16_t* flags) const
{
    SCatalogElement element;
    const int result = GetElementInfo(0, index, &element);
    if (result == 0 && flags)
        *flags = element.flags;
    return result;
}

int CCatalogItemIDList::GetElementKind(int index, uint8_t* kind) const
{
    SCatalogElement element;
    const int result = GetElementInfo(0, index, &element);
    if (result == 0 && kind)
        *kind = element.kind;
    return result;
}

int CCatalogItemIDList::FindVolumeElement(SCatalogElement* element) const
{
    const int count = GetCount();
    if (count == 0)
        return -1;
    int result = 0;
    SCatalogElement read;
    // Scans from the first element. When none is a volume, the result is 0 and element holds the
    // last element, so callers check its kind.
    for (int i = 0; i < count; ++i) {
        result = GetElementInfo(0, i, &read);
        if (result != 0 || IsVolumeKind(read.kind))
            break;
    }
    if (element)
        *element = read;
    return result;
}

int CCatalogItemIDList::CompareAncestry(const CCatalogItemIDList& other) const
{
    const int count = GetCount();
    const int otherCount = other.GetCount();
    // other must be at least as long as this list.
    if (otherCount < count)
        return -1;
    for (int i = 0; i < count; ++i) {
        SCatalogElement mine;
        SCatalogElement theirs;
        if (GetElementInfo(0, i, &mine) != 0 || other.GetElementInfo(0, i, &theirs) != 0)
            return -1;
        // Elements match on kind and name alone, with names after their defaults are filled in.
        if (mine.kind != theirs.kind || mine.name != theirs.name)
            return -1;
    }
    if (otherCount == count)
        return 0;
    // 1 when other is a direct child, 2 for a deeper descendant: 2 elements against 4 matching
    // ones gives 2.
    return otherCount == count + 1 ? 1 : 2;
}

QByteArray CCatalogItemIDList::Serialize(int mode) const
{
    if (mode != 1 && mode != 2)
        return {};
    QByteArray out;
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        SCatalogElement element;
        if (GetElementInfo(0, i, &element) != 0)
            return {};
        if (mode == 1) {
            // Mode 1 rebuilds each element with only kind and name: 5 header bytes, 2 count bytes
            // and 2 per unit, so "ab" takes 11.
            PutLE<uint16_t>(out, static_cast<uint16_t>(7 + 2 * element.name.size()));
            out.append(static_cast<char>(element.kind));
            PutLE<uint16_t>(out, QZ_ELEMENT_NAME);
            PutString(out, element.name);
        } else {
            // Mode 2 writes one UTF-16LE path such as \A\B, and the closing two zero bytes end it
            // as a null unit.
            PutUnits(out, QStringLiteral("\\") + element.name);
        }
    }
    out.append(kTerminator);
    return out;
}

// Indexes follow the standard image order in CatalogImages.h.
uint32_t CCatalogItemIDList::GetDefaultIconIndex(uint8_t kind, uint32_t attributes, uint32_t iconFlags)
{
    const bool open = iconFlags & QZ_ICON_OPEN;
    switch (kind) {
    case QZ_KIND_ROOT: return 0;
    case QZ_KIND_CATALOGUE_ROOT: return 1;
    case QZ_KIND_ALBUM_ROOT: return 2;
    case QZ_KIND_SHARED_ROOT: return 4;
    case QZ_KIND_ALBUM_SHARED_ROOT: return 5;
    case QZ_KIND_CATALOGUE_FOLDER:
    case QZ_KIND_RESERVED_FOLDER: return open ? 7 : 6;
    case QZ_KIND_VOLUME_FOLDER:
        // The 0x20000000 attribute bit picks the archive folder images 8 and 9.
        if (attributes & 0x20000000u)
            return open ? 9 : 8;
        return open ? 7 : 6;
    default:
        // The first volume kind gives 10, the next 11, and so on.
        if (IsVolumeKind(kind))
            return 10u + (kind - QZ_KIND_VOLUME_FIRST);
        return QZ_NO_ICON;
    }
}

int CCatalogItemIDList::GetIconIndex(QByteArrayView list, uint32_t iconFlags)
{
    // Static, and works on raw bytes. The stored icon wins, then the second icon, then the kind's
    // default; -1 when there is no readable last element.
    const QByteArrayView last = ElementOf(list, -1);
    SCatalogElement element;
    if (last.isEmpty() || !CElementReader(last).Read(&element))
        return -1;
    if (element.flags & QZ_ELEMENT_ICON)
        return static_cast<int>(element.iconIndex);
    if (element.flags & QZ_ELEMENT_SECOND_ICON)
        return static_cast<int>(element.secondIconIndex);
    return static_cast<int>(GetDefaultIconIndex(element.kind, element.attributes, iconFlags));
}

bool IsSingleLevelName(const QString& name)
{
    // Rejects anything that would add zero or more than one path level when appended: empty, ".",
    // "..", either slash, or NUL.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'\\')
        && !name.contains(u'/') && !name.contains(QChar(0));
}

int FindNameExactFirst(const QString& name, const QStringList& candidates)
{
    // An exact match wins, the first one when repeated. Otherwise a case-folded match counts only
    // when unique, so "Docs" against "docs" and "DOCS" gives -1.
    const qsizetype exact = candidates.indexOf(name);
    if (exact >= 0)
        return static_cast<int>(exact);
    const QString folded = FoldCase(name);
    int found = -1;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (FoldCase(candidates.at(i)) != folded)
            continue;
        if (found >= 0)
            return -1;
        found = static_cast<int>(i);
    }
    return found;
}

uint32_t DatabaseVolumeId(const CCatalogItemIDList& element)
{
    SCatalogElement info;
    // The last element must be a volume with number1 stored; a stored 0 reads the same as no id.
    if (element.GetElementInfo(0, -1, &info) != 0 || !IsVolumeKind(info.kind) || info.number1 == QZ_NO_NUMBER)
        return 0;
    return info.number1;
}

int FindSameNode(const CCatalogItemIDList& element, const CCatalogItemList& candidates)
{
    return CSameNodeIndex(candidates).Find(element);
}

CSameNodeIndex::CSameNodeIndex(const CCatalogItemList& candidates)
{
    // One pass fills all three maps. The first candidate wins for an id or an exact key, and a
    // folded key shared by two candidates is marked -1.
    for (size_t i = 0; i < candidates.size(); ++i) {
        const int index = int(i);
        // The id is recorded before the name check, so a nameless volume can still be found by id.
        if (const uint32_t id = DatabaseVolumeId(candidates[i]); id && !m_ids.contains(id))
            m_ids.insert(id, index);
        QString name;
        uint8_t kind = QZ_KIND_NONE;
        if (candidates[i].GetElementName(0, -1, name, &kind) != 0 || name.isEmpty())
            continue;
        if (const QString exact = Key(kind, name); !m_exact.contains(exact))
            m_exact.insert(exact, index);
        const QString folded = Key(kind, FoldCase(name));
        const auto known = m_folded.constFind(folded);
        if (known == m_folded.cend())
            m_folded.insert(folded, index);
        else if (*known != index)
            m_folded.insert(folded, -1);
    }
}

// Looks up by id first, and with an id the answer is final: no name match is tried. Otherwise it
// tries the exact name, then the case-folded name, where the folded map gives -1 for a key that
// several candidates share.
int CSameNodeIndex::Find(const CCatalogItemIDList& element) const
{
    QString name;
    uint8_t kind = QZ_KIND_NONE;
    if (element.GetElementName(0, -1, name, &kind) != 0 || name.isEmpty())
        return -1;
    // Volumes of a database catalogue may share a name: there only the id tells them apart.
    if (const uint32_t id = DatabaseVolumeId(element))
        return m_ids.value(id, -1);
    if (const auto exact = m_exact.constFind(Key(kind, name)); exact != m_exact.cend())
        return *exact;
    return m_folded.value(Key(kind, FoldCase(name)), -1);
}

QString CSameNodeIndex::Key(uint8_t kind, const QString& name)
{
    // Volumes of every media type are one sort.
    const char16_t sort = IsVolumeKind(kind) ? u'v' : char16_t(kind);
    // Equal names of different sorts get different keys.
    return QChar(sort) + name;
}

int CompareNamesForOrder(const QString& a, const QString& b)
{
    // Built once, with the locale current at the first call.
    static const QCollator collator = [] {
        QCollator made{QLocale()};
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    const int result = collator.compare(a, b);
    if (result != 0)
        return result < 0 ? -1 : 1;
    // Ties from case-insensitive collation are broken by code units, so distinct strings never
    // compare equal; results are always -1, 0 or 1.
    const int tie = QString::compare(a, b);
    return tie < 0 ? -1 : (tie > 0 ? 1 : 0);
}
