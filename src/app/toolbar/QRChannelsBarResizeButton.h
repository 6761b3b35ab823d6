#pragma once
// The grip at the lower right of the channels bar. Dragging it resizes the panel directly: the
// width follows the horizontal movement and the height the downward movement (the top edge stays),
// each only within the panel's minimum and maximum size; at the minimum, a pointer that went past
// the panel's edge by more than 3 points must come back before the panel follows it again.
// Main thread only.

#include <QPoint>
#include <QWidget>
#include <optional>

class QRChannelsBarResizeButton : public QWidget {
    Q_OBJECT
public:
    explicit QRChannelsBarResizeButton(QWidget* parent = nullptr);

    // One step of a drag to the pointer at global (screen coordinates); the first step of a drag
    // only takes the point.
    void dragTo(const QPoint& global);
    void endDrag() { m_last.reset(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> m_last;
};
