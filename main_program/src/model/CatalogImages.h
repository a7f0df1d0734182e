// The image lists of the catalogue views: one icon list whose entries hold the 16 and 32 pixel images of
// one picture (so small and large images can never fall out of step), and the 96 × 96 thumbnail list. Both
// start with the 18 standard images, in the order of CCatalogItemIDList::GetDefaultIconIndex:
// 0 root, 1 directory catalogue, 2 reserved, 3 unused, 4 database catalogue, 5 reserved, 6 closed folder,
// 7 open folder, 8 closed archive folder, 9 open archive folder, 10 to 14 volumes of media types 1 to 5,
// 15 file, 16 program file, 17 several items.
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>

#include <vector>

constexpr int QZ_STANDARD_IMAGE_COUNT = 18;
constexpr int QZ_IMAGE_FILE = 15;
constexpr int QZ_IMAGE_PROGRAM = 16;
constexpr int QZ_IMAGE_SEVERAL = 17;
constexpr int QZ_THUMBNAIL_SIZE = 96;

// Standard image index at size × size pixels (16, 32 or 48): the desktop theme's icon when it has one,
// otherwise one drawn here.
QImage StandardImage(int index, int size);

class CIconList {
public:
    // Appends the 18 standard images, each with its 16 and 32 pixel forms.
    void AppendStandardImages();
    // Appends one entry holding the given images (null images are left out); its index.
    int Add(const QImage& small, const QImage& large);
    int Count() const { return static_cast<int>(m_icons.size()); }
    // Entry index; a null icon for an index outside the list (indexes come from identifiers and clipboard data).
    const QIcon& At(int index) const;
    // The image of entry index held at exactly size × size pixels; null when the entry holds none.
    QImage Image(int index, int size) const;
    void Clear() { m_icons.clear(); }

private:
    std::vector<QIcon> m_icons;
};

class CThumbnailList {
public:
    // Cuts a longer list back to the 18 standard thumbnails, refills a shorter one.
    void ResetToStandard();
    // Appends a 96 × 96 image; its index.
    int Add(const QImage& thumbnail);
    int Count() const { return static_cast<int>(m_images.size()); }
    // Thumbnail index; a null image for an index outside the list.
    const QImage& At(int index) const;

private:
    std::vector<QImage> m_images;
};
