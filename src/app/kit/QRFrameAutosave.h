#pragma once
// Keeps a window's frame in the preference store under a name, as "x y width height" (the
// window's own area, without the desktop's decorations): the frame saved last is taken back when
// the autosave is made, when it still lies on a screen, and the window's frame is saved again
// whenever it moves or is resized (a moment after the last change) and when it closes. A
// maximised window keeps its normal frame. Main thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <memory>
#include <optional>

class QWidget;
class UserDefaults;

class QRFrameAutosave : public QObject {
    Q_OBJECT
public:
    // store null: the application's preference store. The autosave belongs to window.
    QRFrameAutosave(QWidget* window, const QString& name, std::shared_ptr<UserDefaults> store = nullptr);

    // The frame stored under name: nullopt when there is none, it does not read as four whole
    // numbers, it is empty, or not enough of it lies on any screen to be grabbed.
    static std::optional<QRect> savedFrame(const UserDefaults& store, const QString& name);
    static QString frameString(const QRect& frame);
    // Writes the window's frame into the store now; false when it was there already.
    bool saveFrame();
    // Whether a saved frame was taken back when the autosave was made.
    bool restoredFrame() const { return m_restored; }
    // For a window shown for the first time with no frame of its own: its size bounded by the
    // available area of the screen the application's active window is on (else the primary
    // screen), and the window centred on that area, so the desktop never places it partly off
    // the screen. Call before the window is shown.
    static void placeOnScreen(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QString m_name;
    std::shared_ptr<UserDefaults> m_store;
    QTimer m_later;
    bool m_restored = false;
};
