/*
 * Supplies the toolbar and menu icons for command ids, and the program icon. CommandIcon looks up
 * a vector drawing for the id. If a theme name also exists, it prefers the platform theme's icon
 * and keeps the drawing as the fallback. Ids with no drawing get an empty icon. Each drawing is a
 * lambda chosen by id and rendered by Draw at three sizes on a 32-unit grid. Outlines use the
 * palette's text colour, and fills use a few fixed colours.
 */
#include "AppIcons.h"

#include "commands.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

using Painter = std::function<void(QPainter&)>;

// Lines take the look's text colour, so that the pictures read on light and dark toolbars alike.
QColor Ink()
{
    // Read at each draw, so icons made after a palette change take the new colour; icons already
    // made keep the old one.
    return QApplication::palette().color(QPalette::WindowText);
}

const QColor kBlue(0x3a, 0x6e, 0xb5);
const QColor kPaper(0xfb, 0xfb, 0xfd);
const QColor kFolder(0xe8, 0xb9, 0x4a);

// Every picture is drawn on a 32 x 32 grid and scaled for 16 and 24 pixels.
QIcon Draw(const Painter& paint)
{
    QIcon icon;
    // Each size is rendered on its own instead of being scaled from one bitmap; QIcon then picks
    // the closest pixmap for each requested size.
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        // A new pixmap's content is undefined and most drawings leave parts of the grid empty, so
        // it is cleared to transparent first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The scale maps grid units to pixels: at 16 pixels one unit is 0.5 pixel, so the default
        // 2-unit pen draws 1 pixel wide.
        painter.scale(size / 32.0, size / 32.0);
        // Every painter starts with this pen. Helpers that change the pen leave it changed for any
        // strokes drawn after them.
        painter.setPen(QPen(Ink(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        paint(painter);
        icon.addPixmap(pixmap);
    }
    return icon;
}

void Arrow(QPainter& p, QPointF from, QPointF to)
{
    p.setPen(QPen(kBlue, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    // The wings start at the tip: line runs back from to toward from, and turning it 40 degrees
    // each way gives the two 9-unit barbs.
    const QLineF line(to, from);
    QLineF wing1 = line;
    wing1.setLength(9);
    wing1.setAngle(line.angle() + 40);
    QLineF wing2 = line;
    wing2.setLength(9);
    wing2.setAngle(line.angle() - 40);
    p.drawLine(wing1);
    p.drawLine(wing2);
}

void Page(QPainter& p, QRectF rect)
{
    p.setBrush(kPaper);
    p.drawRect(rect);
    p.setPen(QPen(QColor(0x90, 0x9a, 0xaa), 1.5));
    // Ruled lines every 5 units start 6 below the top and stop 3 short of the bottom. For the copy
    // pages at y 3 with height 20, that gives lines at 9, 14 and 19.
    for (qreal y = rect.top() + 6; y < rect.bottom() - 3; y += 5)
        p.drawLine(QPointF(rect.left() + 4, y), QPointF(rect.right() - 4, y));
    // An ink pen of width 2 is put back so outlines drawn after the page match the default width.
    p.setPen(QPen(Ink(), 2));
}

void Window(QPainter& p, QRectF rect)
{
    p.setBrush(kPaper);
    p.drawRect(rect);
    // A 5-unit blue title strip fills the top of the frame, inset one unit from the top and left
    // edges.
    p.fillRect(QRectF(rect.left() + 1, rect.top() + 1, rect.width() - 1, 5), kBlue);
}

void Grid(QPainter& p, int cells, qreal gap)
{
    // The cells share 26 units minus the gaps. Two cells with gap 4 are 11 wide each, and three
    // cells with gap 3 are about 6.67 wide, so every grid spans x and y from 3 to 29.
    const qreal cell = (26 - gap * (cells - 1)) / cells;
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column)
            p.drawRect(QRectF(3 + column * (cell + gap), 3 + row * (cell + gap), cell, cell));
    }
}

void Lines(QPainter& p, int count, bool bullets)
{
    for (int i = 0; i < count; ++i) {
        // Rows are spread evenly over 22 units from y 6 to 28, so count must be at least 2. With 4
        // rows they fall at 6, 13.33, 20.67 and 28.
        const qreal y = 6 + i * (22.0 / (count - 1));
        if (bullets)
            p.fillRect(QRectF(3, y - 2.5, 5, 5), kBlue);
        // With bullets, each line starts at 11, past the 5-unit square at x 3.
        p.drawLine(QPointF(bullets ? 11 : 3, y), QPointF(29, y));
    }
}

// Returns an empty function for an id with no drawing, and CommandIcon treats that as no icon.
Painter Fallback(int id)
{
    switch (id) {
    case ID_GO_BACK:
        // Arrow runs from tail to tip, so going from 27 to 5 points left.
        return [](QPainter& p) { Arrow(p, {27, 16}, {5, 16}); };
    case ID_GO_FORWARD:
        return [](QPainter& p) { Arrow(p, {5, 16}, {27, 16}); };
    case ID_GO_UP:
        return [](QPainter& p) { Arrow(p, {16, 28}, {16, 5}); };
    case ID_GO_ROOT:
        return [](QPainter& p) {
            p.setBrush(kFolder);
            // A house outline: the roof peaks at (16,5) with eaves at x 4 and 28, and the walls
            // stand at x 8 and 24.
            p.drawPolygon(QPolygonF({{4, 16}, {16, 5}, {28, 16}, {24, 16}, {24, 28}, {8, 28}, {8, 16}}));
        };
    case ID_EDIT_CUT:
        return [](QPainter& p) {
            p.drawLine(QPointF(9, 4), QPointF(21, 21));
            p.drawLine(QPointF(23, 4), QPointF(11, 21));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(kBlue, 2.5));
            p.drawEllipse(QPointF(9, 24), 4.5, 4.5);
            p.drawEllipse(QPointF(23, 24), 4.5, 4.5);
        };
    case ID_EDIT_COPY:
        return [](QPainter& p) {
            Page(p, QRectF(4, 3, 16, 20));
            Page(p, QRectF(12, 9, 16, 20));
        };
    case ID_EDIT_PASTE:
        return [](QPainter& p) {
            p.setBrush(kFolder);
            p.drawRoundedRect(QRectF(4, 5, 20, 24), 2, 2);
            p.setBrush(QColor(0x9a, 0xa4, 0xb4));
            p.drawRect(QRectF(9, 2, 10, 6));
            Page(p, QRectF(14, 12, 14, 17));
        };
    case ID_ITEM_DELETE:
        return [](QPainter& p) {
            p.setPen(QPen(QColor(0xc8, 0x32, 0x32), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(7, 7), QPointF(25, 25));
            p.drawLine(QPointF(25, 7), QPointF(7, 25));
        };
    case ID_ITEM_PROPERTIES:
        return [](QPainter& p) {
            Page(p, QRectF(5, 3, 22, 26));
            p.fillRect(QRectF(9, 7, 5, 5), kBlue);
        };
    case ID_HELP:
        return [](QPainter& p) {
            p.setBrush(kBlue);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(3, 3, 26, 26));
            p.setPen(Qt::white);
            QFont font = p.font();
            font.setBold(true);
            font.setPixelSize(20);
            p.setFont(font);
            p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
        };
    case ID_CREATE_MEDIA_IMAGE:
        return [](QPainter& p) {
            p.setBrush(QColor(0xdd, 0xe3, 0xec));
            p.drawEllipse(QRectF(3, 3, 26, 26));
            p.setBrush(kBlue);
            p.drawEllipse(QPointF(16, 16), 4, 4);
        };
    case ID_VIEW_REFRESH:
        return [](QPainter& p) {
            p.setPen(QPen(QColor(0x2e, 0x8b, 0x3e), 3.5, Qt::SolidLine, Qt::RoundCap));
            // Arc angles are in sixteenths of a degree. The arc starts at 60 degrees and sweeps
            // 280 counterclockwise, leaving an 80-degree gap on the right. The arrowhead sits near
            // the arc's start at the upper right.
            p.drawArc(QRectF(5, 5, 22, 22), 60 * 16, 280 * 16);
            p.setBrush(QColor(0x2e, 0x8b, 0x3e));
            p.drawPolygon(QPolygonF({{20, 2}, {27, 8}, {19, 11}}));
        };
    case ID_EDIT_FIND:
        return [](QPainter& p) {
            p.setBrush(QColor(0xd8, 0xe8, 0xfa));
            // The lens takes a 3-unit ink outline and the handle a 5-unit one, both replacing the
            // default pen.
            p.setPen(QPen(Ink(), 3));
            p.drawEllipse(QRectF(4, 4, 17, 17));
            p.setPen(QPen(Ink(), 5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(20, 20), QPointF(28, 28));
        };
    case ID_VIEW_LARGE_ICONS:
        return [](QPainter& p) { Grid(p, 2, 4); };
    case ID_VIEW_SMALL_ICONS:
        return [](QPainter& p) { Grid(p, 3, 3); };
    case ID_VIEW_LIST:
        return [](QPainter& p) { Lines(p, 4, true); };
    case ID_VIEW_DETAILS:
        return [](QPainter& p) {
            Lines(p, 5, false);
            // A vertical divider at x 13 splits the detail rows into two columns.
            p.drawLine(QPointF(13, 4), QPointF(13, 28));
        };
    case ID_VIEW_THUMBNAILS:
        return [](QPainter& p) {
            for (QRectF rect : {QRectF(3, 4, 12, 11), QRectF(17, 4, 12, 11), QRectF(3, 18, 12, 11),
                                QRectF(17, 18, 12, 11)}) {
                p.setBrush(QColor(0x9c, 0xc8, 0x8e));
                p.drawRect(rect);
            }
        };
    case ID_VIEW_CATALOG_WINDOW:
        return [](QPainter& p) {
            p.setBrush(kFolder);
            p.drawRect(QRectF(3, 4, 12, 9));
            // Connector lines run from the folder down x 8 to the two child boxes at y 18 and 24.
            p.drawLine(QPointF(8, 13), QPointF(8, 24));
            p.drawLine(QPointF(8, 18), QPointF(15, 18));
            p.drawLine(QPointF(8, 24), QPointF(15, 24));
            p.drawRect(QRectF(16, 14, 12, 8));
            p.drawRect(QRectF(16, 21, 12, 8));
        };
    case ID_VIEW_OUTPUT_WINDOW:
        return [](QPainter& p) {
            Window(p, QRectF(3, 4, 26, 24));
            p.drawLine(QPointF(7, 14), QPointF(25, 14));
            p.drawLine(QPointF(7, 19), QPointF(25, 19));
            p.drawLine(QPointF(7, 24), QPointF(18, 24));
        };
    case ID_VIEW_INFORMATION_WINDOW:
        return [](QPainter& p) {
            p.setBrush(kPaper);
            p.drawEllipse(QRectF(3, 3, 26, 26));
            p.setPen(QPen(kBlue, 4, Qt::SolidLine, Qt::RoundCap));
            // With a 4-unit round-capped pen, drawPoint makes the round dot above the stem.
            p.drawPoint(QPointF(16, 9));
            p.drawLine(QPointF(16, 15), QPointF(16, 24));
        };
    case ID_WINDOW_NEW_VIEW:
        return [](QPainter& p) {
            Window(p, QRectF(3, 6, 22, 20));
            p.setPen(QPen(QColor(0x2e, 0x8b, 0x3e), 3.5, Qt::SolidLine, Qt::RoundCap));
            // A green plus sign over the window's top right corner.
            p.drawLine(QPointF(24, 2), QPointF(24, 14));
            p.drawLine(QPointF(18, 8), QPointF(30, 8));
        };
    case ID_WINDOW_CASCADE:
        return [](QPainter& p) {
            Window(p, QRectF(2, 2, 18, 14));
            Window(p, QRectF(7, 8, 18, 14));
            Window(p, QRectF(12, 15, 18, 14));
        };
    case ID_WINDOW_TILE_HORZ:
        return [](QPainter& p) {
            Window(p, QRectF(3, 3, 26, 12));
            Window(p, QRectF(3, 17, 26, 12));
        };
    case ID_WINDOW_TILE_VERT:
        return [](QPainter& p) {
            Window(p, QRectF(3, 3, 12, 26));
            Window(p, QRectF(17, 3, 12, 26));
        };
    case ID_WINDOW_LIST:
        return [](QPainter& p) {
            Window(p, QRectF(3, 3, 26, 26));
            for (qreal y : {13.0, 18.0, 23.0}) {
                p.fillRect(QRectF(7, y - 1.5, 3, 3), kBlue);
                p.drawLine(QPointF(12, y), QPointF(25, y));
            }
        };
    default:
        return {};
    }
}

// Only these ids have theme names; every other drawn id always uses its drawing.
const char* ThemeName(int id)
{
    switch (id) {
    case ID_GO_BACK:
        return "go-previous";
    case ID_GO_FORWARD:
        return "go-next";
    case ID_GO_UP:
        return "go-up";
    case ID_GO_ROOT:
        return "go-home";
    case ID_EDIT_CUT:
        return "edit-cut";
    case ID_EDIT_COPY:
        return "edit-copy";
    case ID_EDIT_PASTE:
        return "edit-paste";
    case ID_ITEM_DELETE:
        return "edit-delete";
    case ID_ITEM_PROPERTIES:
        return "document-properties";
    case ID_HELP:
        return "help-contents";
    case ID_CREATE_MEDIA_IMAGE:
        return "media-optical";
    case ID_VIEW_REFRESH:
        return "view-refresh";
    case ID_EDIT_FIND:
        return "edit-find";
    case ID_WINDOW_NEW_VIEW:
        return "window-new";
    default:
        return nullptr;
    }
}

}  // namespace

QIcon CommandIcon(int id)
{
    const Painter paint = Fallback(id);
    // An id with no drawing gets an empty icon without the theme being asked.
    if (!paint)
        return {};
    // The drawing is made even when the theme supplies the icon, because fromTheme needs it as its
    // argument.
    const QIcon fallback = Draw(paint);
    const char* theme = ThemeName(id);
    // fromTheme returns the drawing when the current theme lacks the name.
    return theme ? QIcon::fromTheme(QLatin1String(theme), fallback) : fallback;
}

QIcon ProgramIcon()
{
    // Uses the same three-size rendering. Its fills are fixed colours, so only the outlines follow
    // the palette.
    return Draw([](QPainter& p) {
        p.setBrush(QColor(0x1f, 0x4e, 0x96));
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        p.setBrush(QColor(0xe8, 0xec, 0xf2));
        p.drawEllipse(QRectF(5, 5, 22, 22));
        p.setBrush(QColor(0x1f, 0x4e, 0x96));
        p.drawEllipse(QPointF(16, 16), 4, 4);
    });
}
