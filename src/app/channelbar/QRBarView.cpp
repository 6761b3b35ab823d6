/*
 * Lays a topic field and a mode view side by side over a painted gradient. Both resizing and
 * painting can lead to layoutFields, which records the width it worked for. Painting checks that
 * record and the mode view's right edge first, so the frames it then draws fit the children's
 * present geometry.
 */
#include "QRBarView.h"

#include "QRLagMeterModeView.h"
#include "QRTopicField.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

QRBarView::QRBarView(QRLagMeterModeView* modeView, QWidget* parent)
    : QWidget(parent), m_textField(new QRTopicField(this)), m_modeView(modeView)
{
    setObjectName(QStringLiteral("QRBarView"));
    m_modeView->setParent(this);
    m_modeView->setBackground(false);
    m_textField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QFont small = m_textField->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_textField->setFont(small);
    m_textField->setAutoFillBackground(true);
    QPalette palette = m_textField->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    m_textField->setPalette(palette);
    // setParent hides the widget it moves, so the mode view has to be shown again.
    m_modeView->show();
}

QSize QRBarView::sizeHint() const
{
    return QSize(200 + m_modeView->modeViewThickness(), m_modeView->height() + 2);
}

QSize QRBarView::minimumSizeHint() const
{
    return QSize(m_modeView->modeViewThickness() + 20, m_modeView->height());
}

// The topic takes the bar's width less the mode view's; the mode view follows it. Laid out again
// only when the width changed.
void QRBarView::layoutFields()
{
    const int modeWidth = m_modeView->modeViewThickness();
    const int fieldHeight = std::max(1, height() - 2);
    // In a bar 300 wide with a mode view of 80, the topic gets x 1 and width 218, and the mode
    // view starts at 219 and ends one pixel short of the bar's right edge. That pixel is left for
    // the outline.
    m_textField->setGeometry(1, 1, std::max(0, width() - modeWidth - 2), fieldHeight);
    m_modeView->setGeometry(width() - modeWidth - 1, 0, modeWidth, height());
    m_laidOutWidth = width();
}

void QRBarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutFields();
}

void QRBarView::paintEvent(QPaintEvent*)
{
    // The second test catches a mode view that changed its own width or position while the bar's
    // width stayed the same.
    if (m_laidOutWidth != width() || m_modeView->x() + m_modeView->width() != width() - 1)
        layoutFields();
    QPainter painter(this);
    QLinearGradient bar(0, 0, 0, height());
    bar.setColorAt(0, QColor(0xf4, 0xf4, 0xf4));
    bar.setColorAt(1, QColor(0xd8, 0xd8, 0xd8));
    painter.fillRect(rect(), bar);
    painter.setPen(QColor(0xb8, 0xb8, 0xb8));
    // drawRect reaches one pixel past the rectangle's width and height, so these frames lie around
    // the fields. The mode view is as tall as the bar, so its frame is cut at the bottom instead
    // of raised at the top.
    for (const QWidget* field : {static_cast<QWidget*>(m_textField), static_cast<QWidget*>(m_modeView)})
        painter.drawRect(field->geometry().adjusted(-1, field == m_modeView ? 0 : -1, 0, field == m_modeView ? -1 : 0));
}

void QRBarView::mousePressEvent(QMouseEvent* event)
{
    // An accepted event goes no further; otherwise Qt would offer the click to the parent widget.
    event->accept();
}

void QRBarView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}
