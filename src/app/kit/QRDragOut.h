#pragma once
// Runs a drag out of a view and tells whether it ended outside that view with no operation (or
// the move that stands for "delete"), and where: a row dropped on the desktop or anywhere outside
// the view. Only a platform that reports the pointer outside the application can say where a drag
// ended: X11 does; on Wayland the drag runs as usual and is never reported as dragged out. Main
// thread only.

#include <QPoint>
#include <QRect>
#include <Qt>
#include <optional>

class QDrag;
class QWidget;

class QRDragOut {
public:
    // Whether the end point of a drag outside the application can be known here.
    static bool canReportDropPoint();
    // Whether a drag that ended with result at endPoint (global) counts as dragged out of a view
    // whose visible area is visibleGlobal.
    static bool endedOutside(Qt::DropAction result, const QRect& visibleGlobal, const QPoint& endPoint);
    // Runs drag from source (its visible area is the view's); the global end point when the drag
    // ended outside it, nullopt otherwise (and always where the point cannot be known).
    static std::optional<QPoint> exec(QDrag* drag, QWidget* source, Qt::DropActions actions,
                                      Qt::DropAction defaultAction);
};
