// Icons of file extensions for the caller's image lists, and the positions the caller gave them.
#pragma once

#include "qzcatalog/IconGroups.h"
#include "qzcatalog/ScannerRecords.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>

// The icon index cache: per extension (the exact text the caller passed) the image-list positions the caller
// gave its 16, 32 and 48 pixel icons, or that it has no icon of its own, and which icon images are preferred.
// Extensions are found in the extension table through an index of its entries, made at the first look-up after
// the cache was emptied (the table does not change while one set of image lists is filled).
class CIconIndexCache {
public:
    explicit CIconIndexCache(const IIconGroupSource& source = DefaultIconGroups());
    CIconIndexCache(const CIconIndexCache&) = delete;
    CIconIndexCache& operator=(const CIconIndexCache&) = delete;

    // For each size whose index pointer is given: when a position is remembered for the extension, the index
    // receives it and the icon is null; otherwise the icon receives a new image of that size and the caller's
    // index is remembered. 0, or 1 when the extension has no icon of its own (the caller shows the system's).
    int32_t GetIconForExtension(const QZ_SHARED_PARSER& state, const QString& extension, int* index16,
                                QImage* icon16, int* index32, QImage* icon32, int* index48, QImage* icon48);
    // Forgets every remembered position and stores the icon type; 0.
    int32_t ClearEnumerationIconOffsets(QZE_IconType iconType);
    // Forgets the remembered positions and what was found in the extension table.
    void DeleteIcons();
    QZE_IconType IconType() const { return m_iconType; }

private:
    // The entry of each of the sizes 16, 32 and 48.
    std::array<const SIconGroupEntry*, 3> ChooseEntries(const IconGroup& group) const;
    // The first extension record that names the extension (one leading "." dropped) as one of the entries of
    // its "|"-separated text, without regard to case; null when none does.
    const QZ_EXTENSION* FindRecord(const QZ_SHARED_PARSER& state, const QString& extension);

    const IIconGroupSource& m_source;
    QZE_IconType m_iconType = QZ_ICON_TYPE_16_COLOURS;
    QHash<QString, std::array<int, 3>> m_positions;
    QSet<QString> m_withoutIcon;  // extensions (the exact text) that have no icon of their own
    // Upper-case entry of the extension table -> position of the first record naming it; empty until needed.
    QHash<QString, qsizetype> m_records;
};
