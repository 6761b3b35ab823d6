#pragma once
// The topic bar: the current channel's topic (click to change it) with the channel-mode discs and
// lag meter right after it, on a light bar; both outlined in light grey. Clicks on the bar itself
// do nothing. Main thread only.

#include <QWidget>

class QRLagMeterModeView;
class QRTopicField;

class QRBarView : public QWidget {
    Q_OBJECT
public:
    // The mode view is made by the caller (it needs the current connection) and owned by the bar.
    explicit QRBarView(QRLagMeterModeView* modeView, QWidget* parent = nullptr);

    QRTopicField* topicField() const { return m_textField; }
    QRLagMeterModeView* modeView() const { return m_modeView; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void layoutFields();

    QRTopicField* m_textField;
    QRLagMeterModeView* m_modeView;
    int m_laidOutWidth = -1;
};
