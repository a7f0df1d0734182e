// Draws the scanner's icon groups and writes them as "<number>.ico" into the folder given as the only argument.
// Every group holds 16, 32 and 48 pixel images at 4, 8 and 32 bits per pixel. The glyphs are drawn on a 16-unit
// grid and scaled, so all sizes show the same picture.
#include "IconWriter.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Shapes drawGlyph can draw; several groups may share one and differ only by colour.
enum class Glyph { Page, Lines, Picture, Grid, Globe, Window, Box, Note, Diamond, Forbidden };

// One icon group: number names its .ico file, and colour tints the glyph.
struct GroupLook {
    int number;
    Glyph glyph;
    QColor colour;
};

// Default icon 151 and overlay 200 first; then one look per kind of file.
const GroupLook kGroups[] = {
    {151, Glyph::Page, QColor(224, 224, 224)},     {200, Glyph::Forbidden, QColor(220, 0, 0)},
    {1, Glyph::Lines, QColor(200, 30, 30)},        {2, Glyph::Picture, QColor(40, 150, 60)},
    {258, Glyph::Grid, QColor(30, 130, 60)},       {23017, Glyph::Lines, QColor(255, 255, 255)},
    {23027, Glyph::Page, QColor(120, 160, 230)},   {32529, Glyph::Globe, QColor(40, 110, 220)},
    {32530, Glyph::Lines, QColor(60, 100, 200)},   {32531, Glyph::Window, QColor(0, 80, 170)},
    {32532, Glyph::Box, QColor(170, 120, 50)},     {32533, Glyph::Note, QColor(120, 40, 160)},
    {32534, Glyph::Diamond, QColor(230, 60, 20)},
};

// Coordinates are on the 16-unit grid that render scales. The top right corner is cut from (10,1)
// to (13,4), and the two lines draw its fold. The black pen and the fill brush stay set for the
// caller.
void drawPage(QPainter& painter, const QColor& fill)
{
    QPainterPath page;
    page.moveTo(3, 1);
    page.lineTo(10, 1);
    page.lineTo(13, 4);
    page.lineTo(13, 15);
    page.lineTo(3, 15);
    page.closeSubpath();
    painter.setPen(QPen(Qt::black, 0.8));
    painter.setBrush(fill);
    painter.drawPath(page);
    painter.drawLine(QPointF(10, 1), QPointF(10, 4));
    painter.drawLine(QPointF(10, 4), QPointF(13, 4));
}

// The Lines, Picture, Grid and Globe glyphs first draw a white page and then draw their own marks
// on it, so colour tints only those marks.
void drawGlyph(QPainter& painter, const GroupLook& look)
{
    switch (look.glyph) {
    case Glyph::Page:
        drawPage(painter, look.colour);
        break;
    case Glyph::Lines:
        drawPage(painter, Qt::white);
        // A white colour (group 23017) would vanish on the white page, so those lines are drawn
        // black.
        painter.setPen(QPen(look.colour == Qt::white ? Qt::black : look.colour, 1.0));
        // Four lines at y = 6, 8, 10 and 12.
        for (int y = 6; y <= 13; y += 2)
            painter.drawLine(QPointF(5, y), QPointF(11, y));
        break;
    case Glyph::Picture:
        drawPage(painter, Qt::white);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 200, 0));
        // A yellow disc above a triangle in the look's colour.
        painter.drawEllipse(QPointF(9.5, 7), 1.5, 1.5);
        painter.setBrush(look.colour);
        painter.drawPolygon(QPolygonF({QPointF(4, 14), QPointF(7, 8), QPointF(10, 14)}));
        break;
    case Glyph::Grid:
        drawPage(painter, Qt::white);
        painter.setPen(QPen(look.colour, 0.8));
        // Five rows at y = 6 to 14 and three columns at x = 4, 8 and 12 make the grid.
        for (int y = 6; y <= 14; y += 2)
            painter.drawLine(QPointF(4, y), QPointF(12, y));
        for (int x = 4; x <= 12; x += 4)
            painter.drawLine(QPointF(x, 6), QPointF(x, 14));
        break;
    case Glyph::Globe:
        drawPage(painter, Qt::white);
        // A white pen so the equator and the narrow meridian ellipse show on the coloured disc.
        painter.setPen(QPen(Qt::white, 0.6));
        painter.setBrush(look.colour);
        painter.drawEllipse(QPointF(8, 10), 4, 4);
        painter.drawLine(QPointF(4, 10), QPointF(12, 10));
        painter.drawEllipse(QPointF(8, 10), 1.6, 4);
        break;
    case Glyph::Window:
        painter.setPen(QPen(Qt::black, 0.8));
        painter.setBrush(Qt::white);
        // A white window with a coloured title bar three units high across its top.
        painter.drawRect(QRectF(1.5, 2.5, 13, 11));
        painter.setBrush(look.colour);
        painter.drawRect(QRectF(1.5, 2.5, 13, 3));
        break;
    case Glyph::Box:
        painter.setPen(QPen(Qt::black, 0.8));
        painter.setBrush(look.colour);
        painter.drawRect(QRectF(2, 4, 12, 10));
        // The lid is the body colour darkened by the factor 140, and the light grey strip at x 7
        // to 9 runs down the middle over lid and body.
        painter.setBrush(look.colour.darker(140));
        painter.drawRect(QRectF(2, 2, 12, 3));
        painter.setBrush(QColor(230, 230, 230));
        painter.drawRect(QRectF(7, 2, 2, 12));
        break;
    case Glyph::Note:
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.colour);
        // Two note heads, their stems, and a slanted beam joining the stem tops.
        painter.drawEllipse(QPointF(5, 12.5), 2.5, 2);
        painter.drawEllipse(QPointF(11.5, 11), 2.5, 2);
        painter.drawRect(QRectF(6.5, 2, 1.5, 10.5));
        painter.drawRect(QRectF(13, 1, 1.5, 10));
        painter.drawPolygon(QPolygonF({QPointF(6.5, 2), QPointF(14.5, 1), QPointF(14.5, 3.5), QPointF(6.5, 4.5)}));
        break;
    case Glyph::Diamond:
        painter.setPen(QPen(Qt::black, 0.8));
        painter.setBrush(look.colour);
        painter.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 8), QPointF(8, 15), QPointF(1, 8)}));
        break;
    case Glyph::Forbidden:
        // An overlay: a small mark in the lower left corner, the rest transparent.
        painter.setPen(QPen(look.colour, 1.4));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(4.5, 11.5), 3.5, 3.5);
        painter.drawLine(QPointF(2, 14), QPointF(7, 9));
        break;
    }
}

QImage render(const GroupLook& look, int side)
{
    // The transparent fill leaves every pixel the glyph does not touch at alpha 0, which the icon
    // mask then marks transparent.
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales the 16-unit drawing to the side: 2.0 for 32 pixels and 3.0 for 48.
    painter.scale(side / 16.0, side / 16.0);
    drawGlyph(painter, look);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 for a wrong argument count, and 1 for the first file that cannot be written;
    // files written before it stay.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    for (const GroupLook& look : kGroups) {
        QList<SIconImage> images;
        // Nine images per group, ordered by size and then by bit count within each size.
        for (int side : {16, 32, 48})
            for (int bitCount : {4, 8, 32})
                images.append({render(look, side), bitCount});
        // For example "<folder>/151.ico".
        QFile file(QStringLiteral("%1/%2.ico").arg(folder).arg(look.number));
        if (!file.open(QIODevice::WriteOnly) || file.write(WriteIconFile(images)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
