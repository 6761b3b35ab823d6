#include "QRRankView.h"

#include <algorithm>

#include "QRDraggableButton.h"

#include <QFontMetrics>
#include <QPainter>

QRRankView::QRRankView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
}

void QRRankView::setTitle(const QString& title)
{
    m_title = title;
    update();
}

// Width: the larger of the image's and the title's plus 6; height: the image's plus the title's.
QRDraggableButton* QRRankView::addButtonWithTitle(const QString& title, const QString& identifier, const QIcon& image,
                                                  std::function<void()> action)
{
    auto* button = new QRDraggableButton(this);
    button->setText(title);
    button->setItemIdentifier(identifier);
    button->setIcon(image);
    QFont small = button->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    button->setFont(small);
    const QSize imageSize = image.availableSizes().value(0, QSize(32, 32));
    button->setIconSize(imageSize);
    const QFontMetrics metrics(small);
    const int width = std::max(imageSize.width(), metrics.horizontalAdvance(title) + 6);
    // The button's own frame and the gap between icon and text come on top of the two: its size
    // hint counts them, so the text under the icon is never cut, within the row's height.
    const int height = std::min(Height - ButtonTop - 2,
                                std::max(imageSize.height() + metrics.height(), button->sizeHint().height()));
    const int slot = FirstSlot + SlotWidth * m_buttons;
    button->setGeometry(slot + (SlotWidth - width) / 2, ButtonTop, width, height);
    if (action)
        connect(button, &QToolButton::clicked, this, [action] { action(); });
    button->show();
    ++m_buttons;
    return button;
}

void QRRankView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(13);
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(10, 5 + QFontMetrics(bold).ascent()), m_title);
}
