/*
 * Answers, for each extension, the icon-list positions of its 16, 32 and 48 pixel icons. Learned
 * positions are remembered per extension, and so are the extensions found to have no icon group.
 * On a miss, the extension is looked up among the shared state's records, the icon group of that
 * record's icon parser is loaded, one entry is chosen per side and decoded for the caller.
 * Clearing the offsets, as for a new icon type, empties the position and no-icon caches and the
 * record index that FindRecord builds lazily.
 */
#include "qzcatalog/ExtensionIcons.h"

namespace {

// The order of the three sides here is the order of the index and icon arguments and of each
// cached position array.
constexpr std::array<int, 3> kSides = {16, 32, 48};
constexpr int kUnknown = -1;

// The icon-group number of the icon parser's entry for that extension, else the default group.
int iconGroupFor(const QZ_PARSER_INFO& parser, const QString& extension)
{
    for (int32_t i = 0; i < parser.extensionCount; ++i) {
        const QZ_PARSER_EXTENSION& entry = parser.extensions[i];
        if (QString::fromUtf16(entry.extension).compare(extension, Qt::CaseInsensitive) == 0)
            return entry.iconGroup;
    }
    return QZ_DEFAULT_ICON_GROUP;
}

} // namespace

CIconIndexCache::CIconIndexCache(const IIconGroupSource& source) : m_source(source) {}

int32_t CIconIndexCache::GetIconForExtension(const QZ_SHARED_PARSER& state, const QString& extension,
                                                 int* index16, QImage* icon16, int* index32, QImage* icon32,
                                                 int* index48, QImage* icon48)
{
    const std::array<int*, 3> indexes = {index16, index32, index48};
    const std::array<QImage*, 3> icons = {icon16, icon32, icon48};
    const auto cached = m_positions.constFind(extension);
    // kUnknown marks a side whose position has not yet been learned for this extension.
    std::array<int, 3> positions = cached != m_positions.cend() ? *cached : std::array{kUnknown, kUnknown, kUnknown};

    std::array<bool, 3> needed{};
    for (size_t size = 0; size < kSides.size(); ++size) {
        // A null index pointer means that side is not wanted. A cached side answers with its
        // position and clears the caller's image.
        if (!indexes[size])
            continue;
        if (positions[size] != kUnknown) {
            *indexes[size] = positions[size];
            if (icons[size])
                *icons[size] = QImage();
        } else {
            needed[size] = true;
        }
    }
    // Returns 0 when every wanted side was cached, and also when no side was wanted.
    if (needed == std::array<bool, 3>{})
        return 0;
    // A result of 1 means the extension has no icon, whether that comes from the no-icon set or
    // from a load that failed just now.
    if (m_withoutIcon.contains(extension))
        return 1;

    const QZ_EXTENSION* record = FindRecord(state, extension);
    // The record's icon parser must be a valid index into state.parsers. Otherwise the group stays
    // empty and the extension is remembered as having no icon.
    const bool ownIcon = record && record->iconParser >= 0 && size_t(record->iconParser) < state.parsers.size();
    const IconGroup group =
        ownIcon ? LoadIconGroup(m_source, iconGroupFor(*state.parsers[size_t(record->iconParser)], record->extension))
                : IconGroup();
    if (group.isEmpty()) {
        m_withoutIcon.insert(extension);
        return 1;
    }

    const std::array<const SIconGroupEntry*, 3> entries = ChooseEntries(group);
    for (size_t size = 0; size < kSides.size(); ++size) {
        if (!needed[size])
            continue;
        if (icons[size])
            *icons[size] = DecodeIconEntry(*entries[size], kSides[size]);
        // The position stored is whatever the caller's index held on entry. For an uncached side,
        // the call reads the index rather than writing it.
        positions[size] = *indexes[size];
    }
    m_positions.insert(extension, positions);
    return 0;
}

int32_t CIconIndexCache::ClearEnumerationIconOffsets(QZE_IconType iconType)
{
    DeleteIcons();
    m_iconType = iconType;
    return 0;
}

void CIconIndexCache::DeleteIcons()
{
    m_positions.clear();
    m_withoutIcon.clear();
    m_records.clear();
}

const QZ_EXTENSION* CIconIndexCache::FindRecord(const QZ_SHARED_PARSER& state, const QString& extension)
{
    // The index is built on the first lookup after a clear. Each '|'-separated name of each record
    // is upper-cased and mapped to that record's position, and the first record wins.
    if (m_records.isEmpty()) {
        for (qsizetype at = 0; at < qsizetype(state.extensions.size()); ++at)
            for (const QString& entry : state.extensions[size_t(at)]->extension.split(QLatin1Char('|'))) {
                const QString key = entry.toUpper();
                if (!m_records.contains(key))  // the first record naming an entry wins
                    m_records.insert(key, at);
            }
    }
    // A leading dot is dropped and case is ignored, so ".jpg" and "JPG" find the same record. The
    // stored position is checked against the current record count.
    const QString bare = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    const auto found = m_records.constFind(bare.toUpper());
    return found != m_records.cend() && size_t(*found) < state.extensions.size() ? state.extensions[size_t(*found)].get()
                                                                                 : nullptr;
}

std::array<const SIconGroupEntry*, 3> CIconIndexCache::ChooseEntries(const IconGroup& group) const
{
    // The preferred depth is 4 bits for the 16-colour type and 8 otherwise. For example, an entry
    // with 1 plane and 4 bits is preferred for 16 colours.
    const int preferredDepth = m_iconType == QZ_ICON_TYPE_16_COLOURS ? 4 : 8;
    std::array<const SIconGroupEntry*, 3> chosen{};
    for (size_t size = 0; size < kSides.size(); ++size) {
        for (const SIconGroupEntry& entry : group) {
            if (entry.width != kSides[size] || entry.height != kSides[size])
                continue;
            // The first entry of the exact side is taken, and a later one of the preferred depth
            // replaces it, so the last such entry wins.
            if (!chosen[size] || entry.planes * entry.bitCount == preferredDepth)
                chosen[size] = &entry;
        }
        // When the group has no entry of that side, its first entry stands in. The group is
        // non-empty here.
        if (!chosen[size])
            chosen[size] = &group.first();
    }
    return chosen;
}
