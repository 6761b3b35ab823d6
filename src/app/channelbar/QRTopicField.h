#pragma once
// The topic of a channel on one line, as the topic bar and the separate window show it: the
// topic's IRC colours, bold and underline through the message formatter, then "by" and who set it
// in the plain style, its web addresses marked as links; background colours are left out. A text
// wider than the field ends in an ellipsis. A click on a link asks for that address
// (linkClicked); a click anywhere else asks to change the topic (clicked). Main thread only.

#include "AttributedText.h"
#include "QRMessageFormatter.h"

#include <QTextLayout>
#include <QWidget>

class QRTopicField : public QWidget {
    Q_OBJECT
public:
    explicit QRTopicField(QWidget* parent = nullptr);

    // The styled text for topic set by who, in font and the colours and filters of style (no
    // emoticons): the topic's styles end before "by", its addresses are links.
    static AttributedText styledTopic(QRMessageFormatter::Style style, const QFont& font, const QString& topic,
                                      const QString& by);

    // Shows the styled text (its background colours are not drawn); its plain text becomes the
    // tool tip.
    void setTopic(const AttributedText& topic);
    // Empties the field; the tool tip goes back to "Click to change...".
    void clear();
    const AttributedText& topic() const { return m_topic; }
    // The plain text shown.
    QString text() const { return m_topic.string(); }
    // The address of the link at a point of the field, empty when there is none.
    QString linkAt(QPoint point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void clicked();
    void linkClicked(const QString& url);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int Indent = 3;
    void relayout();
    // The character under a point, -1 beside the text or past the shown part.
    qsizetype characterAt(QPoint point) const;
    void setHovered(const QString& url);

    AttributedText m_topic;
    QTextLayout m_layout;
    QString m_pressedLink;
    QString m_hovered;
    bool m_pressed = false;
};
