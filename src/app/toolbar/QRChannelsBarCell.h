#pragma once
// One button of the channels bar: the name of a channel or query and, while the context has
// unread lines, an orange pill with their number before it. It holds its context weakly, so a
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
    // The unread lines the pill shows (0: no pill).
    quint32 unreadMessages() const;
    // Where the title starts: after the pill when there is one.
    int titleOffset() const { return unreadMessages() > 0 ? 27 : 3; }

    QSize sizeHint() const override { return {ButtonWidth, ButtonHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawBezel(QPainter& painter) const;
    void drawBadge(QPainter& painter, const QPoint& origin, quint32 count) const;

    QPointer<QRContext> m_context;
    QFont m_badgeFont;
    QFont m_titleFont;
};
