/*
 * Turns a press into either a click or a drag, depending on how far the pointer moves before the
 * button is released.
 */
#include "QRDraggableButton.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

QRDraggableButton::QRDraggableButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setAutoRaise(true);
}

QPixmap QRDraggableButton::dragImage()
{
    return grab();
}

void QRDraggableButton::mousePressEvent(QMouseEvent* event)
{
    m_mouseDownLocation = event->position().toPoint();
    m_dragging = false;
    QToolButton::mousePressEvent(event);
}

void QRDraggableButton::mouseMoveEvent(QMouseEvent* event)
{
    // With a start distance of 10, a move of 6 across and 3 down counts as 9 and stays a possible
    // click.
    if (!(event->buttons() & Qt::LeftButton) || m_dragging
        || (event->position().toPoint() - m_mouseDownLocation).manhattanLength() < QApplication::startDragDistance()) {
        QToolButton::mouseMoveEvent(event);
        return;
    }
    m_dragging = true;
    // The button is raised by hand because the drag takes over the mouse release that would have
    // done it.
    setDown(false);
    auto* data = new QMimeData;
    data->setData(ToolbarItemMimeType, m_identifier.toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(dragImage());
    // The picture is the button's own size, so the press point keeps it under the pointer where it
    // was gripped.
    drag->setHotSpot(m_mouseDownLocation);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
