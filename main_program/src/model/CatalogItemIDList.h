// CCatalogItemIDList: the identifier of every node the program shows (the root, the two catalogues,
// catalogue folders, volumes, and the folders and files inside a volume).
//
// It is an item-ID list: one element per step from the root to the node, then a zero u16. Each element is
// {u16 element size (the field included), u8 kind, u16 presence flags} followed by the present fields in
// this order, all little-endian and unpadded, strings UTF-16LE without terminator and preceded by their byte
// count (u16):
//   0x0001 name, 0x0002 alias, 0x0004 number 1 (u32), 0x0008 number 2 (u32), 0x0010 created (FILETIME),
//   0x0020 modified (FILETIME), 0x0040 size (u64), 0x0080 attributes (u32), 0x0100 icon index (u32),
//   0x0200 second icon index (u32), 0x0400 text.
// The bytes travel between windows, in view events and on the clipboard, so they are a wire format.
//
// The object is a value over the exact bytes (terminator included); an empty byte array is "no list".
// Every reader checks the bytes as it goes: an element never reads past its own size.
#pragma once

#include "qzshared/ItemIDList.h"
#include "qzshared/QzTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

enum CatalogItemKind : uint8_t {
    QZ_KIND_NONE = 0,
    QZ_KIND_ROOT = 1,
    QZ_KIND_CATALOGUE_ROOT = 2,
    QZ_KIND_ALBUM_ROOT = 3,  // reserved: read and drawn, never built
    QZ_KIND_SHARED_ROOT = 4,
    QZ_KIND_ALBUM_SHARED_ROOT = 5,  // reserved
    QZ_KIND_CATALOGUE_FOLDER = 6,
    QZ_KIND_RESERVED_FOLDER = 7,  // reserved, drawn like a catalogue folder
    QZ_KIND_VOLUME_FIRST = 8,     // kind = 7 + media type 1 to 5
    QZ_KIND_VOLUME_LAST = 12,
    QZ_KIND_VOLUME_FOLDER = 13,
    QZ_KIND_VOLUME_FILE = 14,
    QZ_KIND_INVALID = 255,  // what a media type outside 1 to 5 gives; no operation recognises it
};

// Presence flags of an element.
enum : uint16_t {
    QZ_ELEMENT_NAME = 0x0001,
    QZ_ELEMENT_ALIAS = 0x0002,
    QZ_ELEMENT_NUMBER1 = 0x0004,
    QZ_ELEMENT_NUMBER2 = 0x0008,
    QZ_ELEMENT_CREATED = 0x0010,
    QZ_ELEMENT_MODIFIED = 0x0020,
    QZ_ELEMENT_SIZE = 0x0040,
    QZ_ELEMENT_ATTRIBUTES = 0x0080,
    QZ_ELEMENT_ICON = 0x0100,
    QZ_ELEMENT_SECOND_ICON = 0x0200,
    QZ_ELEMENT_TEXT = 0x0400,
};

// Absent markers of the element writer's inputs.
constexpr uint32_t QZ_NO_NUMBER = 0xFFFFFFFFu;
constexpr uint32_t QZ_NO_ICON = 0x7FFFFFFFu;
constexpr uint64_t QZ_NO_SIZE = 0xFFFFFFFFFFFFFFFFull;

// Icon flags of the readers: bit 0 asks for the open image of a folder.
constexpr uint32_t QZ_ICON_OPEN = 0x1;

// Nonzero for the volume kinds 8 to 12.
bool IsVolumeKind(uint8_t kind);
// The kind of a volume of the given media type: 8 to 12 for media types 1 to 5, else 255.
uint8_t VolumeKindFromMediaType(uint32_t mediaType);
// The name shown for an element without a name ("Root", "Catalogue Root", ..., "No Name").
QString KindDisplayName(uint8_t kind);

// What one element holds, as the readers hand it out: absent fields keep the defaults below, an absent name
// reads as the kind's display name and an absent icon index as the kind's default icon.
struct SCatalogElement {
    uint8_t kind = QZ_KIND_NONE;
    uint16_t flags = 0;
    QString name;
    QString alias;
    uint32_t number1 = QZ_NO_NUMBER;
    uint32_t number2 = QZ_NO_NUMBER;
    FILETIME created = 0;
    FILETIME modified = 0;
    uint64_t size = QZ_NO_SIZE;
    uint32_t attributes = 0;
    uint32_t iconIndex = QZ_NO_ICON;
    uint32_t secondIconIndex = QZ_NO_ICON;
    QString text;
};

class CCatalogItemIDList {
public:
    CCatalogItemIDList() = default;
    // Takes the bytes as they are; lists from outside pass Validate first.
    explicit CCatalogItemIDList(const QByteArray& bytes) : m_bytes(bytes) {}
    explicit CCatalogItemIDList(const CItemIDList& list);

    // A copy of the bytes as a plain item-ID list; no list when the bytes are not a whole list.
    CItemIDList ToItemIDList() const;
    const QByteArray& Bytes() const { return m_bytes; }
    bool operator==(const CCatalogItemIDList& other) const { return m_bytes == other.m_bytes; }

    // True when bytes are exactly one well-formed list: every element at least 5 bytes with its present
    // fields inside it and even string counts, then the terminator and nothing after it.
    static bool Validate(QByteArrayView bytes);

    bool IsEmpty() const { return m_bytes.isEmpty(); }
    void Empty() { m_bytes.clear(); }
    // Elements before the terminator (or before the first element whose size field is unusable).
    int GetCount() const;
    // The first count elements as a new identifier (all for a negative count or one above the count).
    CCatalogItemIDList Duplicate(int count) const;
    // Element index alone (no list when there is no such element).
    CCatalogItemIDList GetAt(int index) const;
    // Appends the elements of other; 1 when a list is held afterwards.
    int AddPidl(const CCatalogItemIDList& other);
    // The elements of every part in order, as AddPidl would join them one after another.
    static CCatalogItemIDList Join(const std::vector<CCatalogItemIDList>& parts);

    // Building: each appends one element and answers 1, or -1 (identifier unchanged) when the element would
    // exceed 0xFFFF bytes. Absent inputs: std::nullopt strings, QZ_NO_NUMBER, null times, QZ_NO_SIZE,
    // hasAttributes false, QZ_NO_ICON.
    int AddElement(uint8_t kind, const std::optional<QString>& name, const std::optional<QString>& alias,
                   uint32_t number1, uint32_t number2, const FILETIME* created, const FILETIME* modified,
                   uint64_t size, bool hasAttributes, uint32_t attributes, uint32_t iconIndex,
                   uint32_t secondIconIndex, const std::optional<QString>& text);
    int AppendRoot();
    int AppendCatalogueRoot(bool hasAttributes, uint32_t attributes);
    int AppendSharedRoot(bool hasAttributes, uint32_t attributes);
    int AppendCatalogueFolder(const std::optional<QString>& name, uint32_t number1, const FILETIME* created,
                              const FILETIME* modified, bool hasAttributes, uint32_t attributes);
    int AppendVolume(uint8_t kind, const std::optional<QString>& name, const std::optional<QString>& alias,
                     const std::optional<QString>& text, uint32_t number1, const FILETIME* created,
                     const FILETIME* modified, bool hasAttributes, uint32_t attributes);
    int AppendVolumeFolder(const std::optional<QString>& name, const std::optional<QString>& alias,
                           uint32_t number2, uint32_t number1, const FILETIME* created, const FILETIME* modified,
                           bool hasAttributes, uint32_t attributes);
    int AppendVolumeFile(const std::optional<QString>& name, const std::optional<QString>& alias,
                         uint32_t number1, uint32_t number2, const FILETIME* created, const FILETIME* modified,
                         uint64_t size, bool hasAttributes, uint32_t attributes, uint32_t iconIndex,
                         uint32_t secondIconIndex);

    // Reading (index 0 the first element, -1 the last). -1 without a list or when the element is missing or
    // malformed, else 0.
    int GetElementInfo(uint32_t iconFlags, int index, SCatalogElement* element) const;
    // Every element in order, read in one pass; -1 (elements left as they are) when one cannot be read.
    int GetElements(uint32_t iconFlags, std::vector<SCatalogElement>* elements) const;
    int GetElementAttributes(int index, uint32_t* attributes) const;
    int GetElementName(uint32_t iconFlags, int index, QString& name, uint8_t* kind) const;
    int GetElementTexts(uint32_t iconFlags, int index, uint8_t* kind, QString& name, QString& alias,
                        QString& text) const;
    int GetElementFlags(int index, uint16_t* flags) const;
    int GetElementKind(int index, uint8_t* kind) const;

    // The bytes of element index (size field included); -1 the last; empty past the end.
    QByteArrayView GetElementPtr(int index) const;

    // Walks from the first element and stops at the first volume element, whose values element then holds
    // (otherwise those of the last element read). -1 without elements, else the status of the last read.
    int FindVolumeElement(SCatalogElement* element) const;

    // -1 when other has fewer elements or one of this identifier's elements differs from other's at the same
    // place (kind, or name not exactly equal); else 0 same length, 1 other is a direct child, 2 deeper.
    int CompareAncestry(const CCatalogItemIDList& other) const;

    // Mode 1: the names-only identifier (each element as kind and name only). Mode 2: the path text, "\" and
    // the name of each element, then a UTF-16 NUL. Names include display names. Other modes: empty.
    QByteArray Serialize(int mode) const;

    // Index into the 18 standard images for an element without its own icon; 0x7FFFFFFF for unknown kinds.
    static uint32_t GetDefaultIconIndex(uint8_t kind, uint32_t attributes, uint32_t iconFlags);
    // Icon of the last element of list: its icon index when present, else its second icon index when
    // present, else the default icon; -1 for no list or a malformed element.
    static int GetIconIndex(QByteArrayView list, uint32_t iconFlags);
    int GetIconIndex(uint32_t iconFlags) const { return GetIconIndex(m_bytes, iconFlags); }

private:
    // An element of kind 1, 2 or 4: no fields but the attributes.
    int AppendRootKind(uint8_t kind, bool hasAttributes, uint32_t attributes);

    QByteArray m_bytes;
};

using CCatalogItemList = std::vector<CCatalogItemIDList>;

// True for a name that one catalogue or volume level may have: not empty, ".", "..", and without "\", "/"
// or NUL, so that a step to it never climbs or jumps.
bool IsSingleLevelName(const QString& name);

// Index of the entry among candidates that name means: the exactly equal one, else the only one equal under
// case folding, else -1.
int FindNameExactFirst(const QString& name, const QStringList& candidates);
// Index of the candidate (by its last element) that is the same node as the last element of element: of the
// same sort (a catalogue folder, a volume of any media type, a folder or a file in a volume) and with the name
// that FindNameExactFirst matches; -1 when none. A volume that carries a database catalogue's id (number 1) is
// the same node only as the volume of that id.
int FindSameNode(const CCatalogItemIDList& element, const CCatalogItemList& candidates);
// FindSameNode over one list of candidates for many elements: the candidates are read once, and each look-up
// costs the same whatever their number.
class CSameNodeIndex {
public:
    explicit CSameNodeIndex(const CCatalogItemList& candidates);
    int Find(const CCatalogItemIDList& element) const;

private:
    // Keys of a name among the candidates of one sort: the sort, then the name.
    static QString Key(uint8_t kind, const QString& name);

    QHash<QString, int> m_exact;   // the first candidate of each sort and name
    QHash<QString, int> m_folded;  // the candidate of each sort and case-folded name; -1 when several
    QHash<uint32_t, int> m_ids;    // the first volume of each database catalogue id
};
// The database catalogue's id of the volume that the last element names (its number 1); 0 for any other element.
uint32_t DatabaseVolumeId(const CCatalogItemIDList& element);
// Order of two names for lists: the user's collation ignoring case; different names that collate equal are
// ordered by their UTF-16 units. Negative, 0 or positive.
int CompareNamesForOrder(const QString& a, const QString& b);
