#pragma once
// A segmented level meter, 203 x 16: a level of 0-255 lights (level / 17) of its 15 segments of
// 14 pixels. Setting the level it already shows draws nothing. Main thread.
#include <QWidget>

class QRLevelMeterView : public QWidget {
    Q_OBJECT
public:
    static constexpr int SegmentWidth = 14;
    static constexpr int Segments = 15;

    explicit QRLevelMeterView(QWidget* parent = nullptr);

    void setLevel(int level);
    int level() const { return m_peek; }
    // Segments lit now, and how many times the meter was redrawn for a new level.
    int litSegments() const { return m_lastPeek / 17; }
    int redraws() const { return m_redraws; }

    QSize sizeHint() const override { return {203, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_lastPeek = -1;
    int m_peek = 0;
    int m_redraws = 0;
};
