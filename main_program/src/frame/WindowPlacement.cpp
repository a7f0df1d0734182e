/*
 * Saves and restores the placement of MDI child windows. A tracker event filter copies a child's
 * geometry into a dynamic property whenever the child moves or resizes while neither minimised nor
 * maximised, so the restored rectangle stays known in every state. GetWindowPlacement gathers that
 * rectangle, the state and the kept positions. ToFieldString and FromFieldString turn them into
 * numbers under "Status", with right and bottom one past the rectangle. SetWindowPlacement tracks
 * the child, shows it normal, applies the rectangle only when FitsScreen accepts it and then
 * applies the state again. A rectangle lying wholly outside the MDI area is afterwards moved to
 * the area's corner, later if the area is not shown yet.
 */
#include "WindowPlacement.h"

#include "FieldString.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>

namespace {

const char* const kNormalGeometry = "qzNormalGeometry";
const char* const kMinPosition = "qzMinPosition";
const char* const kMaxPosition = "qzMaxPosition";
// Marks a tracked child, so that TrackWindowPlacement installs only one filter on it.
const char* const kTracked = "qzPlacementTracked";

// Keeps the restored rectangle of a child in a property, since the MDI area does not tell it while the child is
// minimised or maximised.
class CPlacementTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            auto* child = static_cast<QMdiSubWindow*>(watched);
            // In a minimised or maximised state the geometry is not the restored one, so it is not
            // kept.
            if (!(child->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
                child->setProperty(kNormalGeometry, child->geometry());
        }
        // Returns false, so the event still reaches the child.
        return false;
    }
};

QRect NormalRectangle(QMdiSubWindow* child)
{
    const QVariant kept = child->property(kNormalGeometry);
    // A child that was never tracked falls back to its current geometry.
    return kept.isValid() ? kept.toRect() : child->geometry();
}

QPoint KeptPosition(QMdiSubWindow* child, const char* name)
{
    const QVariant kept = child->property(name);
    // (-1, -1) when the position was never set.
    return kept.isValid() ? kept.toPoint() : QPoint(-1, -1);
}

// A restored rectangle that lies wholly outside the MDI area is moved to its top left corner.
void KeepInsideArea(QMdiSubWindow* child)
{
    QMdiArea* area = child->mdiArea();
    const QRect normal = NormalRectangle(child);
    // For example, with an 800x600 viewport a 300x200 rectangle at (900, 50) does not intersect it
    // and is moved to (0, 0).
    if (!area || !normal.isValid() || area->viewport()->rect().intersects(normal))
        return;
    const QRect inside(QPoint(0, 0), normal.size());
    // In these states setGeometry would change the shown window, so only the kept rectangle
    // changes.
    if (child->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        child->setProperty(kNormalGeometry, inside);
    else
        child->setGeometry(inside);
}

}  // namespace

bool FitsScreen(const QRect& normal, const QSize& screen)
{
    // In 64 bits: the corners of a stored rectangle may lie anywhere in the 32-bit range.
    const int64_t width = int64_t(normal.right()) - normal.left() + 1;
    const int64_t height = int64_t(normal.bottom()) - normal.top() + 1;
    const auto reachable = [](int64_t coordinate) {
        return coordinate >= -QWIDGETSIZE_MAX && coordinate <= QWIDGETSIZE_MAX;
    };
    // For example, an 800x600 rectangle fits a 1920x1080 screen, while one 2000 wide does not. A
    // default QRect has width 0 and fails.
    return width > 0 && height > 0 && width <= screen.width() && height <= screen.height() && reachable(normal.left())
        && reachable(normal.top()) && reachable(normal.right()) && reachable(normal.bottom());
}

void SWindowPlacement::ToFieldString(CFieldString& fields, bool active) const
{
    fields.Clear();
    const int32_t index = fields.AddField(QStringLiteral("Status"));
    // Right and bottom are written one past: left 10 with width 100 gives right 110.
    const std::pair<const char*, int32_t> values[] = {
        {"Active", active ? 1 : 0},
        {"Flags", flags},
        {"ShowCmd", showCmd},
        {"MinPositionX", minPosition.x()},
        {"MinPositionY", minPosition.y()},
        {"MaxPositionX", maxPosition.x()},
        {"MaxPositionY", maxPosition.y()},
        {"NormalPositionLeft", normal.left()},
        {"NormalPositionTop", normal.top()},
        {"NormalPositionRight", normal.x() + normal.width()},
        {"NormalPositionBottom", normal.y() + normal.height()},
    };
    for (const auto& [key, value] : values)
        fields.SetNumber(index, QString::fromLatin1(key), value);
}

SWindowPlacement SWindowPlacement::FromFieldString(const CFieldString& fields)
{
    const auto number = [&fields](const char* key) {
        int32_t value = 0;
        // A missing field reads as 0.
        fields.GetNumber(QStringLiteral("Status"), QString::fromLatin1(key), &value, 0);
        return value;
    };
    SWindowPlacement placement;
    placement.flags = number("Flags");
    placement.showCmd = number("ShowCmd");
    placement.minPosition = {number("MinPositionX"), number("MinPositionY")};
    placement.maxPosition = {number("MaxPositionX"), number("MaxPositionY")};
    // Right and bottom lie one past the rectangle; a rectangle without area stays invalid and is not applied.
    const int32_t left = number("NormalPositionLeft");
    const int32_t top = number("NormalPositionTop");
    const int32_t right = number("NormalPositionRight");
    const int32_t bottom = number("NormalPositionBottom");
    // For example, left 10 and right 110 give a last column of 109 and a width of 100. When right
    // is not above left, normal keeps the default invalid QRect.
    if (right > left && bottom > top)
        placement.normal = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    return placement;
}

void TrackWindowPlacement(QMdiSubWindow* child)
{
    if (!child || child->property(kTracked).toBool())
        return;
    child->setProperty(kTracked, true);
    if (!(child->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        child->setProperty(kNormalGeometry, child->geometry());
    // The tracker is a child object of the window, so it is deleted with it.
    child->installEventFilter(new CPlacementTracker(child));
}

SWindowPlacement GetWindowPlacement(QMdiSubWindow* child)
{
    SWindowPlacement placement;
    if (child->isMinimized())
        placement.showCmd = QZ_SHOW_MINIMIZED;
    else if (child->isMaximized())
        placement.showCmd = QZ_SHOW_MAXIMIZED;
    placement.minPosition = KeptPosition(child, kMinPosition);
    placement.maxPosition = KeptPosition(child, kMaxPosition);
    placement.normal = NormalRectangle(child);
    return placement;
}

void SetWindowPlacement(QMdiSubWindow* child, const SWindowPlacement& placement)
{
    TrackWindowPlacement(child);
    // The positions are only kept for GetWindowPlacement to report; the window does not use them.
    child->setProperty(kMinPosition, placement.minPosition);
    child->setProperty(kMaxPosition, placement.maxPosition);
    // The child is shown normal first, so that setGeometry sets its restored rectangle and not the
    // minimised or maximised one.
    if (child->isMinimized() || child->isMaximized())
        child->showNormal();
    // A rectangle that fails the check leaves the child at its current geometry.
    if (FitsScreen(placement.normal, child->screen()->availableVirtualGeometry().size()))
        child->setGeometry(placement.normal);
    if (placement.showCmd == QZ_SHOW_MINIMIZED)
        child->showMinimized();
    else if (placement.showCmd == QZ_SHOW_MAXIMIZED)
        child->showMaximized();
    // The MDI area has its size only once the frame is shown, which at start-up comes later.
    QMdiArea* area = child->mdiArea();
    if (area && area->isVisible())
        KeepInsideArea(child);
    else
        QTimer::singleShot(0, child, [child] { KeepInsideArea(child); });
}
