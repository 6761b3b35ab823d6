#pragma once
// The gutter at the left of a channel view: per display line in view its time stamp, the
// sender's channel-status icon, a coloured bar for private, notice and action lines and a mark
// for unread highlights. A click on an unread line marks it read; a click on another line
// selects and copies it. Its menu switches the columns. When the view scrolls, the gutter moves
// the image it has drawn by a pixel copy and draws only the band that came into view. Main thread
// only.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QWidget>

class QRChannelView;

class QRRulerView : public QWidget {
    Q_OBJECT
public:
    explicit QRRulerView(QRChannelView* view);
    ~QRRulerView() override;

    // 12 pixels, with the time stamps the width of the current time + 15, with the status 10 more.
    int gutterWidth() const { return m_width; }
    void calcGutterWidth();
    bool showTimeStamp() const { return m_showTimeStamp; }
    void setShowTimeStamp(bool show);
    bool showUserStatus() const { return m_showUserStatus; }
    void setShowUserStatus(bool show);
    // Seconds since 1970 written in the time-stamp format (the preference), "" when too long.
    QString timeString(qint64 seconds) const;
    // The image for a status icon name ("OpStatusSmall" ...), null for an unknown name.
    static QPixmap statusImage(const QString& name);
    // Posts MarkAllHighlightsAsReadNotification for the view's context.
    void markAllHighlightsAsRead();
    // What a click at y does: marks the line read or copies it; false below the last line.
    bool clickAt(int y);
    QMenu* menu() const { return m_menu; }

    // Follows the view after its lines moved (a scroll, or lines appended at the bottom): moves
    // the drawn image by the distance the lines of the last drawing moved and draws the band that
    // came into view. False when the image cannot follow by a copy (none of the lines drawn last
    // is in view, the view is not full of lines, or the move disagrees with the scroller); the
    // caller then repaints the gutter whole.
    bool scrollToMatchContentView();
    // The step itself: the lines moved up by dy pixels (down when negative) since the last drawing
    // and the view's scroller now stands at scrollerValue. Scrolled down (dy > 0, the scroller at
    // or past its cached value), the image moves up and the band at the bottom, widened upward by
    // the height of an empty line, is drawn; scrolled up (dy < 0, the scroller before its cached
    // value), the image moves down and the band at the top is drawn. A move that disagrees with
    // the scroller draws nothing and keeps the cache. False in that case.
    bool scrollToMatchContentView(int dy, double scrollerValue);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildMenu();
    void refreshMenu();
    // Notes where the lines of the view stand now, as the image shows them.
    void cacheContentPosition(double scrollerValue);

    QRChannelView* m_view;
    QFont m_labelFont;
    bool m_showTimeStamp = true;
    bool m_showUserStatus = false;
    int m_width = 12;
    QColor m_background{238, 238, 238};
    QPixmap m_unreadMark;
    QMenu* m_menu = nullptr;
    QAction* m_timeAction = nullptr;
    QAction* m_statusAction = nullptr;
    QAction* m_markAction = nullptr;

    // Where the lines of the last drawing stood: the first and the last line (their serials and
    // tops; the last one's bottom), and the scroller's value. Invalid until drawn whole once.
    bool m_cacheValid = false;
    quint64 m_cachedFirst = 0;
    int m_cachedTop = 0;
    quint64 m_cachedLast = 0;
    int m_cachedLastTop = 0;
    int m_cachedBottom = 0;
    double m_cachedValue = 0;
};
