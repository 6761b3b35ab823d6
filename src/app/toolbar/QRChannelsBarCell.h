#pragma once
// One button of the channels bar: the name of a channel or query and, while the context has
// unread lines, an orange pill with their number before it. The button that is on stands for the
// context being read, whose lines are read as they come: it shows no pill, whatever count the
// connection has raised for lines the window has not shown yet. It holds its context weakly, so a
// context that went reads as none. Main thread only.

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include "QRContext.h"

class QRChannelsBarCell : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int ButtonWidth = 100;
    static constexpr int ButtonHeight = 20;
    // The pill's colour.
    static inline const QColor BadgeColor = QColor(255, 128, 0);

    explicit QRChannelsBarCell(QRContext* context, QWidget* parent = nullptr);

    // The context the button stands for (null once it is gone, or after clearContext()).
    QRContext* context() const { return m_context; }
    void clearContext() { m_context = nullptr; }
    // The unread lines the pill shows (0: no pill; always 0 while the button is on).
    quint32 unreadMessages() const;
    // Draws the button again when the count it shows is not the one it last drew (new lines come
    // in bursts: most of them change nothing that shows).
    void refresh();
    // Where the title starts: after the pill when there is one.
    int titleOffset() const { return unreadMessages() > 0 ? 27 : 3; }

    QSize sizeHint() const override { return {ButtonWidth, ButtonHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawBezel(QPainter& painter) const;
    void drawBadge(QPainter& painter, const QPoint& origin, quint32 count) const;

    QPointer<QRContext> m_context;
    quint32 m_drawnCount = 0;
    QFont m_badgeFont;
    QFont m_titleFont;
};
