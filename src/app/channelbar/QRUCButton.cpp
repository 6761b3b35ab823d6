/*
 * A small fixed-size button with a painted icon that lets only left presses through to
 * QToolButton, which turns them into clicked().
 */
#include "QRUCButton.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

// Three short lines, as a list of commands.
QIcon userCommandsImage()
{
    QPixmap image(12, 12);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.5));
    for (int y : {3, 6, 9})
        painter.drawLine(2, y, 10, y);
    return QIcon(image);
}

} // namespace

QRUCButton::QRUCButton(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("QRUCButton"));
    setAutoRaise(true);
    setIcon(userCommandsImage());
    setIconSize(QSize(12, 12));
    setFixedSize(16, 16);
    setToolTip(tr("User commands"));
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void QRUCButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // QAbstractButton ignores other buttons, which would pass the press on to the parent
        // widget; accepting it here ends it at the button.
        event->accept();
        return;
    }
    QToolButton::mousePressEvent(event);
}

void QRUCButton::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}
