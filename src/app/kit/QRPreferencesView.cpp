#include "QRPreferencesView.h"

#include "QRRankView.h"

#include <QPainter>
#include <algorithm>

namespace {

// The light grey line between two rows.
class QRSeparatorLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xc8, 0xc8, 0xc8));
    }
};

} // namespace

QRPreferencesView::QRPreferencesView(QWidget* parent) : QWidget(parent)
{
}

QRRankView* QRPreferencesView::addRankView()
{
    auto* rank = new QRRankView(this);
    rank->setGeometry(0, m_bottom, width(), QRRankView::Height);
    rank->show();
    m_bottom += QRRankView::Height;
    addSeparatorView();
    updateGeometry();
    return rank;
}

void QRPreferencesView::addSeparatorView()
{
    auto* separator = new QRSeparatorLine(this);
    separator->setGeometry(0, m_bottom, width(), 1);
    separator->show();
    m_bottom += 1;
}

// As wide as its widest row needs (never its current width: a window sized from the hint would
// grow each time it is shown again).
QSize QRPreferencesView::sizeHint() const
{
    int width = 400;
    for (const QRRankView* rank : findChildren<QRRankView*>(Qt::FindDirectChildrenOnly))
        width = std::max(width, rank->sizeHint().width());
    return QSize(width, m_bottom);
}

void QRPreferencesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->resize(width(), child->height());
}
