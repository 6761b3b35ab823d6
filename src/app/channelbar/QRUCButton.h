#pragma once
// The user-commands button beside the users list: a plain click (right clicks are ignored, and it
// has no menu of its own) asks for the user-commands popup through clicked(). Main thread only.

#include <QToolButton>

class QRUCButton : public QToolButton {
    Q_OBJECT
public:
    explicit QRUCButton(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
