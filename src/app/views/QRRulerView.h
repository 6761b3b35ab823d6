#pragma once
// The gutter at the left of a channel view: per display line in view its time stamp, the
// sender's channel-status icon, a coloured bar for private, notice and action lines and a mark
// for unread highlights. A click on an unread line marks it read; a click on another line
// selects and copies it. Its menu switches the columns. Main thread only.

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildMenu();
    void refreshMenu();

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
};
