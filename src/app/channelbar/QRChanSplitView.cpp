/*
 * Shares the width between two panes on three occasions: a drag, a toggle that hides or shows the
 * right pane, and a request to fit it. Drags and toggles set m_userSet, which ends the fitting for
 * good; the fitting leaves the flag alone and so can be repeated.
 */
#include "QRChanSplitView.h"

#include <algorithm>

QRChanSplitView::QRChanSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("QRChanSplitView"));
    setHandleWidth(1);
    setChildrenCollapsible(true);
    setOpaqueResize(true);
    // Only the user's drags of the divider itself are told (not setSizes).
    connect(this, &QSplitter::splitterMoved, this, [this] { m_userSet = true; });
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
    m_userSet = true;
    const QList<int> widths = sizes();
    if (widths.at(1) > 0) {
        // Stored only while the right pane is visible, so the call that shows it again still finds
        // the widths from before.
        m_lastLeftWidth = widths.at(0);
        m_lastRightWidth = widths.at(1);
        setSizes({widths.at(0) + widths.at(1), 0});
    } else if (m_lastRightWidth > 0) {
        setSizes({m_lastLeftWidth, m_lastRightWidth});
    } else {
        // The pane was hidden without the toggle, so no widths are stored: of 900 pixels the left
        // pane keeps 800 and the list gets its default minimum of 100.
        const int total = widths.at(0);
        setSizes({total - m_minRight, m_minRight});
    }
}

void QRChanSplitView::moveDividerTo(int x)
{
    if (count() < 2)
        return;
    m_userSet = true;
    const int total = width() - handleWidth();
    // std::clamp needs a lower bound no greater than the upper one, also in a narrow split. With
    // both minimums 100, a total of 920 allows 100 to 820, while a total of 150 allows just 100
    // and leaves the list 50.
    const int left = std::clamp(x, std::min(m_minLeft, total), std::max(m_minLeft, total - m_minRight));
    setSizes({left, std::max(0, total - left)});
}

void QRChanSplitView::fitRightWidth(int width)
{
    if (count() < 2 || m_userSet || rightViewIsCollapsed())
        return;
    // With the default minimum, 40 becomes 100, 130 stays and 300 becomes 160. A minimum above 160
    // wins over the upper limit.
    const int wanted = std::clamp(width, m_minRight, std::max(m_minRight, FittedRightWidth));
    const QList<int> widths = sizes();
    if (widths.at(1) == wanted)
        return;
    const int total = widths.at(0) + widths.at(1);
    setSizes({std::max(0, total - wanted), wanted});
}
