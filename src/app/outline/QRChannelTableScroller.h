#pragma once
// The context outline's vertical scroll bar with, above it, a small toggle button that moves the
// outline between the main window and the side drawer. Main thread only.

#include <QScrollBar>

class QToolButton;

class QRChannelTableScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit QRChannelTableScroller(QWidget* parent = nullptr);

    QToolButton* toggleButton() const { return m_toggleButton; }
    // Alternates the button's tip, releases the button and asks the window to move the outline.
    void toggleAction();

    static QString showInMainWindowTip();
    static QString showInDrawerTip();

Q_SIGNALS:
    void moveChannelTable();

private:
    QToolButton* m_toggleButton;
};
