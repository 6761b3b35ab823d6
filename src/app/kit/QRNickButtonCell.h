#pragma once
// How the nick button draws: the nick in bold, black; while the mouse is over it (and there is a
// nick) a grey lozenge behind it and the nick in white with a soft shadow. Its size is the
// title's plus 16 by 2. Main thread only.

#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

class QRNickButtonCell {
public:
    QRNickButtonCell();

    // Both attribute sets take the bold variant of font.
    void setFont(const QFont& font);
    QFont font() const { return m_font; }
    QSize cellSize(const QString& title) const;
    // The lozenge's centre line: across frame inset 8 on each side, 8 below its top.
    static QLineF lozengeLine(const QRectF& frame);
    // Fills frame with background, then the lozenge (mouse inside) and the title.
    void drawWithFrame(QPainter* painter, const QRectF& frame, const QString& title, bool mouseInside,
                       const QColor& background, bool enabled) const;

    static constexpr qreal LozengeWidth = 16;

private:
    QFont m_font;
};
