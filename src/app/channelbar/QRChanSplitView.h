#pragma once
// The split between a channel's messages (left) and its users list (right): a divider one pixel
// thin, moved by dragging the users list's resize grip (QRChanSplitGrip) or the divider; a double
// click on the grip hides the users list (0 wide) and a second brings both widths back. The
// messages keep at least minimumLeftWidth and the list, while shown, at least minimumRightWidth.
// Until the user moves the divider, the list is as wide as its nicks need (fitRightWidth), within
// minimumRightWidth and FittedRightWidth; once moved, the width the user chose stays.
// Main thread only.

#include <QSplitter>

class QRChanSplitView : public QSplitter {
    Q_OBJECT
public:
    // The widest a list sized to its nicks becomes.
    static constexpr int FittedRightWidth = 160;

    explicit QRChanSplitView(QWidget* parent = nullptr);

    bool rightViewIsCollapsed() const;
    void collapseRightSubview();
    // Puts the divider at x (split coordinates), within the limits.
    void moveDividerTo(int x);
    // Makes the list width wide (within the limits above) unless the user has moved the divider
    // or hidden the list.
    void fitRightWidth(int width);
    bool dividerSetByUser() const { return m_userSet; }
    void setMinimumLeftWidth(int width) { m_minLeft = width; }
    void setMinimumRightWidth(int width) { m_minRight = width; }
    int minimumLeftWidth() const { return m_minLeft; }
    int minimumRightWidth() const { return m_minRight; }

private:
    int m_lastLeftWidth = 0;
    int m_lastRightWidth = 0;
    int m_minLeft = 100;
    int m_minRight = 100;
    bool m_userSet = false;
};
