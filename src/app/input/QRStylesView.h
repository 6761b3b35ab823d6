#pragma once
// The strip of four toggle buttons above the input line: Plain, Bold, Underline and Reverse.
// Plain excludes the three others; each of the three releases Plain. A click (only while the
// strip's parent is enabled and its window active) changes the buttons and emits the button's
// action. The buttons are the images Plain, Bold, Underline, Reverse of Resources/Images, each in
// a normal, a pressed and an inactive-window form. Main thread only.

#include <QImage>
#include <QList>
#include <QWidget>

class QRStylesView : public QWidget {
    Q_OBJECT
public:
    // imagesDir empty: the tree's Resources/Images.
    explicit QRStylesView(QWidget* parent = nullptr, const QString& imagesDir = QString());

    // False when fewer than the twelve images loaded (the view then draws nothing).
    bool isValid() const { return m_images.size() == 12; }

    bool plainIsPressed() const { return m_flags & PlainFlag; }
    bool boldIsPressed() const { return m_flags & BoldFlag; }
    bool underlineIsPressed() const { return m_flags & UnderlineFlag; }
    bool reverseIsPressed() const { return m_flags & ReverseFlag; }
    void setPlain(bool on);
    void setBold(bool on);
    void setUnderline(bool on);
    void setReverse(bool on);

    QSize sizeHint() const override;
    // Where the button (0 Plain, 1 Bold, 2 Underline, 3 Reverse) takes clicks, in the view's
    // coordinates; null while the images are missing.
    QRect buttonRect(int button) const;

Q_SIGNALS:
    void plainAction();
    void boldAction(QRStylesView* sender);
    void underlineAction(QRStylesView* sender);
    void reverseAction(QRStylesView* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum Flag { PlainFlag = 1, BoldFlag = 2, UnderlineFlag = 4, ReverseFlag = 8 };
    void setFlag(Flag flag, bool on);
    // Which button x falls on (-1: none), by the widths of the normal images.
    int buttonAt(int x) const;

    QList<QImage> m_images; // per button: normal, pressed, pressed in an inactive window
    int m_flags = PlainFlag;
};
