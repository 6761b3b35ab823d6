#pragma once
// The strip at the left of the channels bar, with the panel's close button at its top; the close
// button lights up while the mouse is over the strip. Presses on the strip itself go on to the
// panel, which moves with them. Main thread only.

#include <QIcon>
#include <QWidget>

class QToolButton;

class QRSideBarView : public QWidget {
    Q_OBJECT
public:
    // big: the strip of a large screen (20 points wide instead of 16).
    QRSideBarView(bool big, QWidget* parent = nullptr);

    QToolButton* closeButton() const { return m_closeButton; }
    bool closeButtonHighlighted() const { return m_highlighted; }

Q_SIGNALS:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHighlighted(bool highlighted);

    bool m_big;
    bool m_highlighted = false;
    QToolButton* m_closeButton;
    QIcon m_closeIcon;
    QIcon m_dimCloseIcon;
};
