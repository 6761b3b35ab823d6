#pragma once
// Calls a function once a window has been painted for the first time, in the event loop: Qt paints
// a window as it handles its first expose and hands the picture to the window system before it
// goes back to the loop. A window the window system never exposes (one it keeps hidden) does not
// hold the call longer than FirstPaintWait. Main thread only.

#include <QObject>
#include <functional>

class QWidget;

class QRFirstPaintWatch : public QObject {
public:
    static constexpr int FirstPaintWait = 2000;

    // Calls then once window has been painted (or FirstPaintWait ms from now); the watch is a child
    // of window and goes with it.
    static void whenPainted(QWidget* window, std::function<void()> then);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRFirstPaintWatch(QObject* parent, std::function<void()> then);
    void fire();

    std::function<void()> m_then;
};
