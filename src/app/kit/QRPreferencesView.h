#pragma once
// The overview panel of the preferences window: rows of titled buttons (QRRankView), 103 high,
// stacked from the top, each followed by a one-pixel light grey separator. Main thread only.

#include <QWidget>

class QRRankView;

class QRPreferencesView : public QWidget {
    Q_OBJECT
public:
    explicit QRPreferencesView(QWidget* parent = nullptr);

    // A new row across the panel directly below the last one, then its separator; answers the row.
    QRRankView* addRankView();
    void addSeparatorView();
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_bottom = 0;
};
