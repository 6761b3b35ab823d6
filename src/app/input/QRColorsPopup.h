#pragma once
// The two-part colour button of the input bar: its left half opens the menu of IRC colours for
// the foreground, its right half the one for the background. Item 0 ("--") is no colour, item n
// the IRC colour n - 1 of the preferences; the chosen item is checked and shown as a swatch on the
// button. Clicks count only while it is enabled and its window active. Main thread only.

#include <QImage>
#include <QWidget>

class QMenu;

class QRColorsPopup : public QWidget {
    Q_OBJECT
public:
    // imagesDir empty: the tree's Resources/Images (selectedCPopup, deselectedCPopup).
    explicit QRColorsPopup(QWidget* parent = nullptr, const QString& imagesDir = QString());

    // Refills both menus from the preferences' IRC colours (keeping the selection).
    void buildPopups();
    bool isEnabledPopup() const { return m_enabled; }
    void setEnabledPopup(bool enabled);
    unsigned indexOfSelectedForegroundColor() const { return m_selForeColor; }
    unsigned indexOfSelectedBackgroundColor() const { return m_selBackColor; }
    void selectForegroundColorAtIndex(unsigned index);
    void selectBackgroundColorAtIndex(unsigned index);
    void resetSelectedColors();
    QMenu* foregroundMenu() const { return m_foreMenu; }
    QMenu* backgroundMenu() const { return m_backMenu; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void foregroundColorAction(QRColorsPopup* sender);
    void backgroundColorAction(QRColorsPopup* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fillMenu(QMenu* menu, bool foreground);
    void choose(bool foreground, unsigned index);
    static void moveCheck(QMenu* menu, unsigned from, unsigned to);

    QImage m_selPopupImage;
    QImage m_desPopupImage;
    QMenu* m_foreMenu;
    QMenu* m_backMenu;
    unsigned m_selForeColor = 0;
    unsigned m_selBackColor = 0;
    bool m_enabled = true;
};
