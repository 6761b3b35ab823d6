#pragma once
// A row of mode discs: each a small grey circle with a mode letter (lit or dark), or an image pair
// (the dark image and the lit one). Discs are 13 wide (an image disc: its image's width) with 2
// between them; a click on a disc, while the view is enabled, tells modeClicked with its index;
// a click between discs tells nothing. The view is made disabled; the window enables it when its
// context has modes to show. Main thread only.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <vector>

class QRModeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int NotFound = 0x7FFFFFFF;
    static constexpr int DiscSize = 13;
    static constexpr int Gap = 2;

    explicit QRModeView(QWidget* parent = nullptr);

    void addDiscWithCharacter(QChar character);
    void addImage(const QPixmap& image, const QPixmap& alternateImage);
    int discCount() const { return int(m_discs.size()); }
    // Dark for an index beyond the discs.
    bool modeAtIndex(int index) const;
    // Ignored beyond the discs; redraws only when the state changes.
    void setModeAtIndex(int index, bool on);
    // Every disc dark.
    void clearModes();
    // The disc of the last click, NotFound when it missed.
    int indexOfClickedMode() const { return m_index; }
    // The disc under x (view coordinates), NotFound between and after the discs.
    int indexAtX(int x) const;
    // The x where disc index is drawn.
    int discX(int index) const;
    int discWidth(int index) const;
    void setBackground(bool background);
    bool background() const { return m_background; }
    // The width the discs take: their widths plus 2 x (discs + 1).
    int modeViewThickness() const;
    QSize sizeHint() const override;
    static QColor onColor();
    static QColor offColor();

Q_SIGNALS:
    void modeClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Draws the discs over what is there.
    void drawDiscs(QPainter* painter) const;

private:
    struct Disc {
        QString character;
        QPixmap data;
        QPixmap data2;
        bool state = false;
    };
    void resizeToThickness();

    std::vector<Disc> m_discs;
    QFont m_carFont;
    int m_index = NotFound;
    bool m_background = true;
};
