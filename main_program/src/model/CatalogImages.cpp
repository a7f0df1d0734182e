/*
 * Supplies the standard images: each index takes the desktop theme's icon when the theme has one,
 * and otherwise a shape drawn with QPainter from the kStandard table. The icon list keeps one
 * QIcon per entry holding its 16 and 32 pixel images. The thumbnail list keeps 96 × 96 images; its
 * first 18 are built once from the 48 pixel standard images and then copied on each reset.
 * Out-of-range indexes give a null icon or image rather than failing.
 */
#include "CatalogImages.h"

#include "qzshared/Icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

enum class Shape { Box, Computer, Folder, OpenFolder, Disc, Drive, Page, Pages };

struct StandardEntry {
    const char* themeName;  // empty: always drawn
    Shape shape;
    QRgb colour;
    char mark;  // a letter that tells similar images apart; 0 none
};

// Indexed by standard image index, so rows must stay in the header's order.
const StandardEntry kStandard[QZ_STANDARD_IMAGE_COUNT] = {
    {"computer", Shape::Computer, 0xFF3C6E9F, 0},
    {"folder-documents", Shape::Folder, 0xFF2E7D32, 'C'},
    {"folder-pictures", Shape::Folder, 0xFF8E6C2E, 'A'},
    {"", Shape::Box, 0xFF9E9E9E, 0},
    {"network-server", Shape::Box, 0xFF5E35B1, 'S'},
    {"folder-remote", Shape::Folder, 0xFF6D4C41, 'A'},
    {"folder", Shape::Folder, 0xFFE0B040, 0},
    {"folder-open", Shape::OpenFolder, 0xFFE0B040, 0},
    {"package-x-generic", Shape::Folder, 0xFFB07030, 'Z'},
    {"", Shape::OpenFolder, 0xFFB07030, 'Z'},
    {"media-optical", Shape::Disc, 0xFF1E88E5, 0},
    {"media-optical-audio", Shape::Disc, 0xFFD81B60, 'A'},
    {"media-floppy", Shape::Drive, 0xFF43A047, 'F'},
    {"drive-harddisk", Shape::Drive, 0xFF546E7A, 'H'},
    {"network-workgroup", Shape::Drive, 0xFF00897B, 'N'},
    {"text-x-generic", Shape::Page, 0xFFFAFAFA, 0},
    {"application-x-executable", Shape::Page, 0xFF90CAF9, 'X'},
    {"", Shape::Pages, 0xFFFAFAFA, 0},
};

void DrawShape(QPainter& painter, Shape shape, const QColor& colour, qreal s)
{
    // Every coordinate is a fraction of s, so one drawing serves each size; the outline is s/16
    // wide, which is 1 pixel at 16 and 2 at 32.
    painter.setPen(QPen(colour.darker(170), s / 16));
    painter.setBrush(colour);
    switch (shape) {
    case Shape::Box:
        painter.drawRoundedRect(QRectF(s * 0.1, s * 0.15, s * 0.8, s * 0.7), s * 0.1, s * 0.1);
        break;
    case Shape::Computer:
        // A screen on a stand, recognisable at 16 pixels.
        painter.drawRect(QRectF(s * 0.42, s * 0.68, s * 0.16, s * 0.16));
        painter.drawRect(QRectF(s * 0.22, s * 0.82, s * 0.56, s * 0.1));
        // The screen is drawn after the neck so it covers the neck's top edge; then its face is
        // filled in a lighter colour.
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.1, s * 0.88, s * 0.6), s * 0.06, s * 0.06);
        painter.setBrush(colour.lighter(190));
        painter.drawRect(QRectF(s * 0.17, s * 0.2, s * 0.66, s * 0.4));
        break;
    case Shape::Folder:
    case Shape::OpenFolder: {
        QPainterPath path;
        path.moveTo(s * 0.06, s * 0.2);
        path.lineTo(s * 0.4, s * 0.2);
        path.lineTo(s * 0.48, s * 0.3);
        path.lineTo(s * 0.94, s * 0.3);
        path.lineTo(s * 0.94, s * 0.85);
        path.lineTo(s * 0.06, s * 0.85);
        path.closeSubpath();
        painter.drawPath(path);
        // The lighter front flap is laid over the lower body and reaches the right edge at s *
        // 1.0.
        if (shape == Shape::OpenFolder) {
            painter.setBrush(colour.lighter(130));
            painter.drawPolygon(QPolygonF({QPointF(s * 0.2, s * 0.45), QPointF(s * 1.0, s * 0.45),
                                           QPointF(s * 0.86, s * 0.85), QPointF(s * 0.06, s * 0.85)}));
        }
        break;
    }
    case Shape::Disc:
        painter.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(s * 0.4, s * 0.4, s * 0.2, s * 0.2));
        break;
    case Shape::Drive:
        painter.drawRect(QRectF(s * 0.08, s * 0.3, s * 0.84, s * 0.45));
        break;
    case Shape::Pages:
        // The back page is drawn first, so the front page, drawn by the next case, overlaps it.
        painter.drawRect(QRectF(s * 0.3, s * 0.06, s * 0.55, s * 0.7));
        [[fallthrough]];
    case Shape::Page:
        painter.drawRect(QRectF(s * 0.15, s * 0.2, s * 0.55, s * 0.74));
        break;
    }
}

QImage DrawStandardImage(int index, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const StandardEntry& entry = kStandard[index];
    DrawShape(painter, entry.shape, QColor::fromRgba(entry.colour), size);
    // Letters are left off below 32 pixels. At 32 the font is 10 pixels (32 / 3), centred in a
    // band from 30 to 90 percent of the height.
    if (entry.mark && size >= 32) {
        QFont font = painter.font();
        font.setPixelSize(size / 3);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, size * 0.3, size, size * 0.6), Qt::AlignCenter, QString(QChar(entry.mark)));
    }
    return image;
}

// The 18 standard thumbnails: the 48 pixel images centred on the 96 × 96 canvas.
const std::vector<QImage>& StandardThumbnails()
{
    // Built once, on the first call, and reused; C++ runs the initialization of a local static
    // only once, even with concurrent callers.
    static const std::vector<QImage> thumbnails = [] {
        std::vector<QImage> made;
        for (int i = 0; i < QZ_STANDARD_IMAGE_COUNT; ++i)
            made.push_back(ComposeNewIcon(StandardImage(i, 48), QZ_THUMBNAIL_SIZE, QZ_THUMBNAIL_SIZE, -1, -1, -1, -1));
        return made;
    }();
    return thumbnails;
}

}  // namespace

QImage StandardImage(int index, int size)
{
    if (index < 0 || index >= QZ_STANDARD_IMAGE_COUNT)
        return {};
    const QString themeName = QString::fromLatin1(kStandard[index].themeName);
    // A theme pixmap may come back smaller than asked, so it is scaled to exactly size × size
    // without keeping aspect; a null one falls back to drawing.
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName)) {
        const QImage themed = QIcon::fromTheme(themeName).pixmap(size, size).toImage();
        if (!themed.isNull())
            return themed.size() == QSize(size, size) ? themed : themed.scaled(size, size);
    }
    return DrawStandardImage(index, size);
}

void CIconList::AppendStandardImages()
{
    // Entry indexes match standard indexes only when the list was empty before this call.
    for (int i = 0; i < QZ_STANDARD_IMAGE_COUNT; ++i)
        Add(StandardImage(i, 16), StandardImage(i, 32));
}

int CIconList::Add(const QImage& small, const QImage& large)
{
    QIcon icon;
    for (const QImage& image : {small, large}) {
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    m_icons.push_back(icon);
    return Count() - 1;
}

const QIcon& CIconList::At(int index) const
{
    static const QIcon none;
    // A function static is returned for bad indexes, so the reference stays valid.
    return index >= 0 && index < Count() ? m_icons[static_cast<size_t>(index)] : none;
}

QImage CIconList::Image(int index, int size) const
{
    if (index < 0 || index >= Count())
        return {};
    const QIcon& icon = m_icons[static_cast<size_t>(index)];
    // availableSizes lists the sizes added. Asking 24 of an entry holding 16 and 32 therefore
    // gives a null image rather than a scaled one.
    if (!icon.availableSizes().contains(QSize(size, size)))
        return {};
    return icon.pixmap(size, size).toImage();
}

void CThumbnailList::ResetToStandard()
{
    if (Count() >= QZ_STANDARD_IMAGE_COUNT) {
        // The first 18 entries are kept as they are, not rebuilt.
        m_images.resize(QZ_STANDARD_IMAGE_COUNT);
        return;
    }
    // Copies the cached standard list, replacing any shorter content.
    m_images = StandardThumbnails();
}

int CThumbnailList::Add(const QImage& thumbnail)
{
    m_images.push_back(thumbnail);
    return Count() - 1;
}

const QImage& CThumbnailList::At(int index) const
{
    static const QImage none;
    return index >= 0 && index < Count() ? m_images[static_cast<size_t>(index)] : none;
}
