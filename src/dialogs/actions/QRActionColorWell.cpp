/*
 * Shows a colour as the button's icon and lets a click change it through a colour dialog. The
 * dialog's choice goes through setColor like any other change, which redraws the swatch and emits
 * colorChanged only when the colour differs.
 */
#include "QRActionColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

QRActionColorWell::QRActionColorWell(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("colorWell"));
    setToolTip(tr("Choose the highlight colour"));
    setFixedSize(48, 24);
    setIconSize(QSize(38, 16));
    connect(this, &QToolButton::clicked, this, &QRActionColorWell::chooseColor);
    updateSwatch();
}

void QRActionColorWell::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    updateSwatch();
    Q_EMIT colorChanged(m_color);
}

void QRActionColorWell::chooseColor()
{
    // Without a colour the dialog starts at white, but cancelling it leaves the well empty, as
    // colorSelected comes only on acceptance.
    auto* dialog = new QColorDialog(m_color.isValid() ? m_color : QColor(Qt::white), this);
    dialog->setObjectName(QStringLiteral("colorDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Highlight colour"));
    connect(dialog, &QColorDialog::colorSelected, this, &QRActionColorWell::setColor);
    dialog->open();
}

void QRActionColorWell::updateSwatch()
{
    QPixmap swatch(iconSize());
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    // drawRect reaches one pixel past the width and height, so a 38 by 16 swatch needs a 37 by 15
    // box to show its right and bottom edges.
    const QRect box = swatch.rect().adjusted(0, 0, -1, -1);
    if (m_color.isValid())
        painter.fillRect(box, m_color);
    else
        painter.drawLine(box.bottomLeft(), box.topRight());
    painter.setPen(QColor(0, 0, 0, 110));
    painter.drawRect(box);
    painter.end();
    setIcon(QIcon(swatch));
}
