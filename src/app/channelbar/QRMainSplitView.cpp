/*
 * Stacks two panes and puts a bar widget inside the divider between them. The splitter keeps the
 * state (the bar pointer, the kind of divider, the remembered heights) and its handle reads it
 * through m_split. There is a single bar, so its parentWidget() tells whether a handle holds it at
 * the moment. The handle leaves drags to the base class and turns a left double click into
 * collapseTopSubview().
 */
#include "QRMainSplitView.h"

#include "QRBarView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

QRMainSplitView::QRMainSplitView(QRBarView* barView, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), m_barView(barView)
{
    setObjectName(QStringLiteral("QRMainSplitView"));
    setChildrenCollapsible(false);
    setHandleWidth(DividerThickness);
    setOpaqueResize(true);
}

QSplitterHandle* QRMainSplitView::createHandle()
{
    // Qt makes a pane's handle before it counts the pane: count() is 0 for the first pane, whose
    // handle stays hidden, and 1 for the second.
    auto* handle = new QRMainSplitHandle(this);
    // Only the first divider (below the outline) carries the bar.
    if (count() == 1)
        handle->showBar(!m_stdDivider);
    return handle;
}

void QRMainSplitView::setStandardDivider(bool standard)
{
    // Stored first because a handle created later reads it in createHandle(); handle(1) is null
    // until there are two panes.
    m_stdDivider = standard;
    setHandleWidth(standard ? style()->pixelMetric(QStyle::PM_SplitterWidth, nullptr, this) : DividerThickness);
    if (auto* first = qobject_cast<QRMainSplitHandle*>(handle(1)))
        first->showBar(!standard);
}

bool QRMainSplitView::topViewIsCollapsed() const
{
    // Fewer than two panes count as collapsed, and so does the 1-pixel height that
    // collapseTopSubview() asks for.
    return count() < 2 || sizes().value(0) <= 1;
}

// Hiding remembers both heights and gives the lower pane all but 1 pixel; showing puts the outline
// back at its remembered height.
void QRMainSplitView::collapseTopSubview()
{
    if (count() < 2)
        return;
    // Heights of 120 and 380 become 1 and 499, and the next call asks for 120 and 380 again. If
    // the total has grown to 600 meanwhile, the lower pane is given 480.
    QList<int> heights = sizes();
    const int total = heights.at(0) + heights.at(1);
    if (heights.at(0) > 1) {
        m_lastTopHeight = heights.at(0);
        m_lastBottomHeight = heights.at(1);
        setSizes({1, total - 1});
    } else {
        // With no height remembered yet, the upper pane gets a quarter of the total, 125 of 500.
        const int top = m_lastTopHeight > 1 ? m_lastTopHeight : total / 4;
        setSizes({top, std::max(0, total - top)});
    }
}

QRMainSplitHandle::QRMainSplitHandle(QRMainSplitView* split) : QSplitterHandle(Qt::Vertical, split), m_split(split)
{
    setCursor(Qt::ArrowCursor);
}

void QRMainSplitHandle::showBar(bool show)
{
    QRBarView* bar = m_split->barView();
    if (!bar)
        return;
    if (show) {
        // Changing the parent hides a widget, so show() has to come after it. In a handle 400 wide
        // the bar takes 385; in one narrower than the grip its width is 0.
        bar->setParent(this);
        bar->setGeometry(0, 0, std::max(0, width() - QRMainSplitView::GripWidth), height());
        bar->show();
    } else if (bar->parentWidget() == this) {
        // Kept by the split view while the standard divider shows.
        bar->hide();
        bar->setParent(m_split);
        bar->hide();
    }
}

QRect QRMainSplitHandle::gripRect() const
{
    return QRect(width() - QRMainSplitView::GripWidth, 0, QRMainSplitView::GripWidth, height());
}

void QRMainSplitHandle::resizeEvent(QResizeEvent* event)
{
    QSplitterHandle::resizeEvent(event);
    // The handle may not have its final width when createHandle() places the bar, so the bar is
    // fitted again here. A bar held by another parent is left alone.
    QRBarView* bar = m_split->barView();
    if (bar && bar->parentWidget() == this)
        bar->setGeometry(0, 0, std::max(0, width() - QRMainSplitView::GripWidth), height());
}

// The grip: three short lines at the divider's right end.
void QRMainSplitHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QRect grip = gripRect();
    painter.setPen(palette().color(QPalette::Mid));
    // In a handle 15 pixels high the centre is at y 7, so the lines lie at 4, 7 and 10.
    for (int i = -1; i <= 1; ++i) {
        const int y = grip.center().y() + 3 * i;
        painter.drawLine(grip.left() + 4, y, grip.right() - 4, y);
    }
}

void QRMainSplitHandle::mousePressEvent(QMouseEvent* event)
{
    // Returning before the base call keeps a drag from starting.
    if (!m_split->subviewsAreResizable())
        return;
    setCursor(Qt::ClosedHandCursor);
    QSplitterHandle::mousePressEvent(event);
}

void QRMainSplitHandle::mouseReleaseEvent(QMouseEvent* event)
{
    setCursor(Qt::ArrowCursor);
    QSplitterHandle::mouseReleaseEvent(event);
}

void QRMainSplitHandle::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_split->subviewsAreResizable() && event->button() == Qt::LeftButton)
        m_split->collapseTopSubview();
}
