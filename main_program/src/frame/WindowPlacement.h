// The placement of an MDI child as the saved window list keeps it: how it is shown (1 normal, 2 minimised,
// 3 maximised), its minimised and maximised positions and its restored (normal) rectangle, packed into the field
// "Status" of a field string.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

class CFieldString;
class QMdiSubWindow;

enum : int32_t {
    QZ_SHOW_NORMAL = 1,
    QZ_SHOW_MINIMIZED = 2,
    QZ_SHOW_MAXIMIZED = 3,
};

struct SWindowPlacement {
    int32_t flags = 0;
    int32_t showCmd = QZ_SHOW_NORMAL;
    QPoint minPosition{-1, -1};
    QPoint maxPosition{-1, -1};
    QRect normal;  // right and bottom as the stored numbers have them: one past the last pixel

    // Writes the field "Status" into an emptied field string; active marks the child that was active.
    void ToFieldString(CFieldString& fields, bool active) const;
    // Reads the ten values from "Flags" on; a missing value or field counts as 0.
    static SWindowPlacement FromFieldString(const CFieldString& fields);
};

// True when a restored rectangle can be shown on a screen of that size: it has an area no larger than the
// screen, and no corner lies beyond the largest widget coordinate (positions off the screen are moved inside
// the MDI area later).
bool FitsScreen(const QRect& normal, const QSize& screen);
// Starts keeping the child's restored rectangle while it is neither minimised nor maximised; once per child.
void TrackWindowPlacement(QMdiSubWindow* child);
SWindowPlacement GetWindowPlacement(QMdiSubWindow* child);
// Places the child; a restored rectangle that does not fit the screen is not applied, one lying outside the MDI
// area is moved inside it.
void SetWindowPlacement(QMdiSubWindow* child, const SWindowPlacement& placement);
