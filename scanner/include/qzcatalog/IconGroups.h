// The scanner's icon groups (ICO files in the library's resources) and the small-icon list built from them.
#pragma once

#include "qzcatalog/ScannerRecords.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <optional>

// The default icon: image 0 of the small-icon list and the fallback of every icon lookup.
constexpr int QZ_DEFAULT_ICON_GROUP = 151;
// Image 1 of the small-icon list, its overlay image 1.
constexpr int QZ_OVERLAY_ICON_GROUP = 200;
// The groups the library holds.
constexpr int QZ_ICON_GROUPS[] = {1, 2, 151, 200, 258, 23017, 23027, 32529, 32530, 32531, 32532, 32533, 32534};

// One image of an icon group as its directory lists it, with the image's bytes (information header, palette,
// colour rows, mask rows).
struct SIconGroupEntry {
    int width = 0;
    int height = 0;
    int planes = 0;
    int bitCount = 0;
    QByteArray image;
};
using IconGroup = QList<SIconGroupEntry>;

// The entries of an ICO file; nothing when the data is not a whole ICO file with at least one entry.
std::optional<IconGroup> ParseIconFile(const QByteArray& data);

// The entry decoded at side × side pixels (16, 32 or 48); a null image when it does not decode.
QImage DecodeIconEntry(const SIconGroupEntry& entry, int side);

// Where icon groups come from: the library's resources, or a test's groups.
class IIconGroupSource {
public:
    virtual ~IIconGroupSource() = default;
    // The group with that number; nothing when the source does not hold it.
    virtual std::optional<IconGroup> Group(int number) const = 0;
};

// The groups in the library's resources (":/qzcatalog/icons/<number>.ico").
class CResourceIconGroups : public IIconGroupSource {
public:
    std::optional<IconGroup> Group(int number) const override;
};
const IIconGroupSource& DefaultIconGroups();

// The group with that number, else the default group 151 (empty when the source has neither).
IconGroup LoadIconGroup(const IIconGroupSource& source, int number);

// A 16 × 16 icon of the group (group 151 when the number is unknown): the 16 × 16 entry with the largest planes
// times bit count (the first of equal ones), else entry 0.
QImage LoadImageW(const IIconGroupSource& source, int number);

// Starts the small-icon list of a new registry: group 151 as image 0, group 200 as image 1 and overlay 1.
void CreateSmallIconList(QZ_SHARED_PARSER& state, const IIconGroupSource& source);

// Registers the icon of one extension entry of a plug-in or built-in parser: its icon field (an icon-group
// number) moves to its second icon field and becomes the index of the group's small icon, appended to the list.
void RegisterExtensionIcon(QZ_SHARED_PARSER& state, QZ_PARSER_EXTENSION& entry, const IIconGroupSource& source);
