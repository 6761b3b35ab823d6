#include "QRChanSplitView.h"

QRChanSplitView::QRChanSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("QRChanSplitView"));
    setHandleWidth(1);
    setChildrenCollapsible(true);
    setOpaqueResize(true);
}

bool QRChanSplitView::rightViewIsCollapsed() const
{
    return count() < 2 || sizes().value(1) <= 0;
}

// Hiding remembers both widths and gives the messages all of it; showing restores both.
void QRChanSplitView::collapseRightSubview()
{
    if (count() < 2)
        return;
    const QList<int> widths = sizes();
    if (widths.at(1) > 0) {
        m_lastLeftWidth = widths.at(0);
        m_lastRightWidth = widths.at(1);
        setSizes({widths.at(0) + widths.at(1), 0});
    } else if (m_lastRightWidth > 0) {
        setSizes({m_lastLeftWidth, m_lastRightWidth});
    } else {
        const int total = widths.at(0);
        setSizes({total - m_minRight, m_minRight});
    }
}

void QRChanSplitView::moveDividerTo(int x)
{
    if (count() < 2)
        return;
    const int total = width() - handleWidth();
    const int left = std::clamp(x, std::min(m_minLeft, total), std::max(m_minLeft, total - m_minRight));
    setSizes({left, std::max(0, total - left)});
}
