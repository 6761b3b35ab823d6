#pragma once
// The split between the context outline (above) and the channel area (below), whose divider is
// the topic bar: 15 pixels thick, the bar across it but for a grip at its right end. A double
// click on the grip hides the outline (1 pixel high) and a second brings it back at its former
// height; a drag on the grip moves the divider. With the standard divider the bar is taken out
// and kept. Main thread only.

#include <QSplitter>
#include <QSplitterHandle>

class QRBarView;

class QRMainSplitView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int DividerThickness = 15;
    static constexpr int GripWidth = 15;

    // The bar is owned by the split view (shown in its divider).
    explicit QRMainSplitView(QRBarView* barView, QWidget* parent = nullptr);

    QRBarView* barView() const { return m_barView; }
    bool canLostFirstResponder() const { return true; }
    void setStandardDivider(bool standard);
    bool standardDivider() const { return m_stdDivider; }
    bool subviewsAreResizable() const { return m_subviewsAreResizable; }
    void setSubviewsAreResizable(bool resizable) { m_subviewsAreResizable = resizable; }
    bool topViewIsCollapsed() const;
    void collapseTopSubview();

protected:
    QSplitterHandle* createHandle() override;

private:
    friend class QRMainSplitHandle;
    QRBarView* m_barView;
    bool m_stdDivider = false;
    bool m_subviewsAreResizable = true;
    int m_lastTopHeight = 0;
    int m_lastBottomHeight = 0;
};

// The divider of QRMainSplitView: it holds the topic bar and the grip.
class QRMainSplitHandle : public QSplitterHandle {
    Q_OBJECT
public:
    QRMainSplitHandle(QRMainSplitView* split);
    void showBar(bool show);
    QRect gripRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRMainSplitView* m_split;
};
