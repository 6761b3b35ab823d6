#include "QRFieldNote.h"

#include <QPalette>

QRFieldNote::QRFieldNote(const QString& objectName, QWidget* parent) : QLabel(parent)
{
    setObjectName(objectName);
    setWordWrap(true);
    // As wide as the column it sits in gives, also under a narrow field.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    setPalette(colors);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    setFont(small);
    hide();
}

// A form lays a row out at the height of its first line: the note asks for the height its wrapped
// lines need at the width it got, so that none is cut.
void QRFieldNote::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    const int needed = heightForWidth(width());
    if (needed > 0 && needed != minimumHeight())
        setMinimumHeight(needed);
}

void QRFieldNote::setMessage(const QString& message)
{
    setText(message);
    setVisible(!message.isEmpty());
}
