#include "QRFieldNote.h"

#include <QPalette>

QRFieldNote::QRFieldNote(const QString& objectName, QWidget* parent) : QLabel(parent)
{
    setObjectName(objectName);
    setWordWrap(true);
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    setPalette(colors);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    setFont(small);
    hide();
}

void QRFieldNote::setMessage(const QString& message)
{
    setText(message);
    setVisible(!message.isEmpty());
}
