/*
 * Runs a drag to its end, then combines its result with the pointer's position to tell whether it
 * left the view.
 */
#include "QRDragOut.h"

#include <QCursor>
#include <QDrag>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

bool QRDragOut::canReportDropPoint()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

bool QRDragOut::endedOutside(Qt::DropAction result, const QRect& visibleGlobal, const QPoint& endPoint)
{
    // A copy or link means that a target took the data, so the position no longer matters.
    if (result != Qt::IgnoreAction && result != Qt::MoveAction)
        return false;
    return !visibleGlobal.contains(endPoint);
}

std::optional<QPoint> QRDragOut::exec(QDrag* drag, QWidget* source, Qt::DropActions actions,
                                      Qt::DropAction defaultAction)
{
    // The drag runs an event loop in which the source can be deleted; the guard is then null.
    QPointer<QWidget> guarded(source);
    const Qt::DropAction result = drag->exec(actions, defaultAction);
    if (!guarded || !canReportDropPoint())
        return std::nullopt;
    // The drag's result carries no position, so the pointer is read right after it ends.
    const QPoint end = QCursor::pos();
    const QRect visible(guarded->mapToGlobal(guarded->visibleRegion().boundingRect().topLeft()),
                        guarded->visibleRegion().boundingRect().size());
    if (!endedOutside(result, visible, end))
        return std::nullopt;
    return end;
}
