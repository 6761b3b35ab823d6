/*
 * Restores a window's frame from the preference store, then watches the window's events to write
 * changes back. Moves and resizes restart a single-shot timer, while closing and quitting save at
 * once, and all three go through saveFrame(). Stored text passes through savedFrame(), which
 * rejects what cannot be read or reached on the present screens. placeOnScreen() is independent of
 * the store and serves windows without a frame to restore.
 */
#include "QRFrameAutosave.h"

#include "UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

// How much of a saved frame must lie on a screen: enough to grab its top and move it back.
constexpr int Grabbable = 40;
constexpr int SaveDelayMilliseconds = 300;
// Room left for the desktop's decorations (a title bar above, borders) around a window's own area.
constexpr int DecorationAllowance = 40;

} // namespace

QRFrameAutosave::QRFrameAutosave(QWidget* window, const QString& name, std::shared_ptr<UserDefaults> store)
    : QObject(window), m_window(window), m_name(name),
      m_store(store ? std::move(store) : UserDefaults::standardUserDefaults())
{
    m_later.setSingleShot(true);
    m_later.setInterval(SaveDelayMilliseconds);
    connect(&m_later, &QTimer::timeout, this, &QRFrameAutosave::saveFrame);
    if (m_store) {
        if (std::optional<QRect> frame = savedFrame(*m_store, name)) {
            // Never larger than the screen it is on, never smaller than the window allows.
            const QScreen* screen = QGuiApplication::screenAt(frame->topLeft() + QPoint(Grabbable / 2, Grabbable / 2));
            QSize size = frame->size().expandedTo(window->minimumSize());
            if (screen)
                size = size.boundedTo(screen->availableGeometry().size());
            window->setGeometry(QRect(frame->topLeft(), size));
            m_restored = true;
        }
    }
    window->installEventFilter(this);
    // A change made just before quitting is not lost to the delay.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (saveFrame() && m_store)
            m_store->synchronize();
    });
}

QString QRFrameAutosave::frameString(const QRect& frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

void QRFrameAutosave::placeOnScreen(QWidget* window)
{
    const QWidget* active = QApplication::activeWindow();
    // When the window itself is the active one, it says nothing about where the user is working,
    // so the primary screen is used.
    const QScreen* screen = active && active != window ? active->screen() : QGuiApplication::primaryScreen();
    if (!window || !screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize room(std::max(1, available.width() - DecorationAllowance), std::max(1, available.height() - DecorationAllowance));
    // The minimum size is applied last and wins over the room. On an available area of 1920 by
    // 1080 the room is 1880 by 1040, so a window of 2000 by 600 with a small minimum becomes 1880
    // by 600 and goes 20 from the left and 240 from the top.
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    window->resize(size);
    // The lower bounds keep the left and top edges on the screen when the minimum size exceeds the
    // available area.
    const int x = available.x() + std::max(0, (available.width() - size.width()) / 2);
    const int y = available.y() + std::max(DecorationAllowance / 2, (available.height() - size.height()) / 2);
    window->move(x, y);
}

std::optional<QRect> QRFrameAutosave::savedFrame(const UserDefaults& store, const QString& name)
{
    const QStringList parts = store.persistentValue(name).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QRect frame(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    // Its top edge (where it is grabbed) must show on a screen as it is now.
    const QRect top(frame.x(), frame.y(), frame.width(), std::min(frame.height(), Grabbable));
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(top);
        // A frame 300 wide at x -270 shows 30 pixels on a screen that starts at 0 and is refused;
        // at x -260 it shows 40 and passes. Frames narrower than 40 must show their whole width.
        if (shown.width() >= std::min(Grabbable, frame.width()) && shown.height() >= std::min(Grabbable, top.height()) / 2)
            return frame;
    }
    return std::nullopt;
}

bool QRFrameAutosave::saveFrame()
{
    // This save covers the pending change, so the delayed one is dropped.
    m_later.stop();
    if (!m_window || !m_store)
        return false;
    // A maximised, full-screen or minimised window reports the frame it will return to through
    // normalGeometry(); if that is not valid, nothing is written below.
    const bool normal = !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    const QRect frame = normal ? m_window->geometry() : m_window->normalGeometry();
    const QString text = frameString(frame);
    if (!frame.isValid() || m_store->persistentValue(m_name).toString() == text)
        return false;
    return m_store->setObject(text, m_name);
}

bool QRFrameAutosave::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Each event restarts the delay, so a long drag of the window ends in one write.
            // Changes to a hidden window do not start it.
            if (m_window->isVisible())
                m_later.start();
            break;
        case QEvent::Close:
            // The filter runs before the window handles the close, so the frame is saved even if
            // the window then refuses to close.
            if (saveFrame() && m_store)
                m_store->synchronize();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
