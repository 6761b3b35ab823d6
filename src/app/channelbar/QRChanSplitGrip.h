#pragma once
// The resize grip of the users list: dragging it moves the divider of its QRChanSplitView (the
// closed hand shows while dragging); a double click hides or shows the users list. Main thread
// only.

#include <QWidget>

class QRChanSplitView;

class QRChanSplitGrip : public QWidget {
    Q_OBJECT
public:
    explicit QRChanSplitGrip(QRChanSplitView* split, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {12, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRChanSplitView* m_split;
    int m_grabOffset = 0;
    bool m_dragging = false;
};
