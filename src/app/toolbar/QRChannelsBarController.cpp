/*
 * Runs the floating panel that holds one button for each channel and query. Building it makes the
 * panel, fills the matrix from the open connections and marks the current channel; later
 * additions, removals and selections are passed to the matrix. A click goes the other way, from
 * the matrix to the main window. An event filter on the panel handles its layout, dragging and
 * closing. Closing saves the place, gives up the shared pointer and schedules the deletion of this
 * object, so a later request for the shared bar builds a new one.
 */
#include "QRChannelsBarController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRChannelsBarCell.h"
#include "QRChannelTable.h"
#include "QRChannelsBarResizeButton.h"
#include "QRChannelsMatrix.h"
#include "QRSideBarView.h"
#include "QuorConnectionController.h"
#include "QRMainWindow.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>

QRChannelsBarController* QRChannelsBarController::s_shared = nullptr;
const QString QRChannelsBarController::FrameKey = QStringLiteral("QuorChannelsBarWindow");

namespace {

constexpr int Margin = 5;

// The panel's saved place, "x y width height"; nullopt when there is none or it is off every screen.
std::optional<QPoint> savedPosition(const UserDefaults* store)
{
    const QStringList parts = store ? store->persistentValue(QRChannelsBarController::FrameKey).toString().split(QLatin1Char(' '))
                                    : QStringList();
    // With nothing saved the split gives fewer than four parts. Of "40 60 130 30" only 40 and 60
    // are used: the width and height must be present but are not read.
    if (parts.size() != 4)
        return std::nullopt;
    bool xOk = false;
    bool yOk = false;
    const QPoint at(parts[0].toInt(&xOk), parts[1].toInt(&yOk));
    // A place on a screen that is no longer connected is refused, or the panel would open out of
    // reach.
    if (!xOk || !yOk || !QGuiApplication::screenAt(at))
        return std::nullopt;
    return at;
}

// The first place of the panel: over the main window's views, below its menu bar and toolbar
// (a place on the screen taken as is would put it over the menu bar), beside the connections
// list when it is shown rather than over the names it lists.
QPoint defaultPosition(QWidget* parent)
{
    auto* window = qobject_cast<QMainWindow*>(parent);
    if (!window || !window->isVisible() || !window->centralWidget())
        return {20, 50};
    const QPoint corner = window->centralWidget()->mapToGlobal(QPoint(20, 20));
    const auto* outline = window->findChild<QRChannelTable*>();
    if (!outline || !outline->isVisible() || outline->width() <= 0)
        return corner;
    // With the corner at x 120 and a list 180 wide that starts at x 100, the list gives 100 + 180
    // + 20 = 300, so the panel goes to x 300. A list that ends further left leaves it at 120.
    return {std::max(corner.x(), outline->mapToGlobal(QPoint(outline->width() + 20, 0)).x()), corner.y()};
}

} // namespace

QRChannelsBarController* QRChannelsBarController::sharedChannelsBar(QRMainWindow* windows,
                                                                   QuorConnectionController* connections,
                                                                   std::shared_ptr<UserDefaults> store)
{
    // The arguments count only for the call that creates the bar; while one exists they are
    // ignored.
    if (!s_shared)
        s_shared = new QRChannelsBarController(windows, connections, std::move(store));
    return s_shared;
}

QRChannelsBarController* QRChannelsBarController::existingChannelsBar()
{
    // Null when no bar is open, so a caller can update the bar without bringing one up.
    return s_shared;
}

QRChannelsBarController::QRChannelsBarController(QRMainWindow* windows, QuorConnectionController* connections,
                                                 std::shared_ptr<UserDefaults> store)
    : m_windows(windows), m_connections(connections),
      m_store(store ? std::move(store) : UserDefaults::standardUserDefaults())
{
    // The panel comes first, because it creates the matrix that addAllChannels fills.
    buildBarWindow();
    addAllChannels();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &QRChannelsBarController::applicationStateChanged);
}

QRChannelsBarController::~QRChannelsBarController()
{
    // After a close the shared pointer may already name a newer bar, built before this one's
    // deferred deletion ran; that one must stay registered.
    if (s_shared == this)
        s_shared = nullptr;
    // The panel's parent is the main window, not this object, so it would outlive the bar if it
    // were not deleted here.
    delete m_win.data();
}

// --- The panel ------------------------------------------------------------------------------------

void QRChannelsBarController::buildBarWindow()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // More than 1024 points of usable width select the larger form, for the minimum width and the
    // side strip alike; without a primary screen the smaller one is used.
    const bool big = screen && screen->availableGeometry().width() > 1024;
    const int minimumWidth = big ? 130 : 126;
    QWidget* parent = m_windows ? m_windows->window() : nullptr;
    // A utility panel with its title bar and close box; it floats above the main window.
    m_win = new QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint
                                    | Qt::WindowDoesNotAcceptFocus);
    m_win->setObjectName(FrameKey);
    m_win->setWindowTitle(tr("Channels"));
    // Together with WindowDoesNotAcceptFocus this keeps the panel from taking activation, both
    // when it first opens and when it comes back after being hidden.
    m_win->setAttribute(Qt::WA_ShowWithoutActivating);
    m_win->setAutoFillBackground(true);
    QPalette palette = m_win->palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    m_win->setPalette(palette);
    m_win->setMinimumSize(minimumWidth, 30);
    m_win->setMaximumSize(16000, 16000);
    // The saved place is the panel's frame, title bar included.
    const QPoint at = savedPosition(m_store.get()).value_or(defaultPosition(parent));
    // Only the position is restored; the size starts at the minimum each time.
    m_win->resize(minimumWidth, 30);
    m_win->move(at);

    m_side = new QRSideBarView(big, m_win);
    connect(m_side, &QRSideBarView::closeClicked, this, &QRChannelsBarController::close);
    m_matrix = new QRChannelsMatrix(m_win);
    connect(m_matrix, &QRChannelsMatrix::activated, this, &QRChannelsBarController::toggleChannel);
    m_resize = new QRChannelsBarResizeButton(m_win);
    layoutPanel();
    // Each Resize event runs layoutPanel, which uses the strip, the matrix and the grip, so the
    // filter is installed only once all three exist.
    m_win->installEventFilter(this);
    m_win->show();
}

// The strip down the left side, the buttons beside it, the grip in the lower right corner.
void QRChannelsBarController::layoutPanel()
{
    const QSize size = m_win->size();
    m_side->setGeometry(0, 0, m_side->width(), size.height());
    const int left = m_side->width() + Margin;
    // The width and height are held at zero or more, for a panel smaller than the strip and
    // margins.
    m_matrix->setGeometry(left, Margin, std::max(0, size.width() - left - Margin),
                          std::max(0, size.height() - 2 * Margin));
    m_resize->move(size.width() - m_resize->width() - 1, size.height() - m_resize->height());
    // The grip's corner can overlap the matrix, and it must lie on top to be seen and grabbed.
    m_resize->raise();
}

void QRChannelsBarController::addAllChannels()
{
    for (IRCConnection* connection : m_connections->ircConnections()) {
        for (const IRCChannelPtr& channel : connection->channelsAndQueries())
            addChannel(channel.get());
    }
    // Selecting comes last, when the buttons have been added.
    selectChannel(m_connections->currentChannel().get());
}

bool QRChannelsBarController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_win)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        layoutPanel();
        break;
    case QEvent::Close:
        windowWillClose();
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The offset from the panel's corner to the pointer stays fixed during a drag. A press at
        // (150, 210) on a panel at (100, 200) gives (50, 10); moving the pointer to (160, 215)
        // puts the panel at (110, 205).
        if (mouse->button() == Qt::LeftButton)
            m_dragOffset = mouse->globalPosition().toPoint() - m_win->pos();
        break;
    }
    case QEvent::MouseMove:
        if (m_dragOffset)
            m_win->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - *m_dragOffset);
        break;
    case QEvent::MouseButtonRelease:
        m_dragOffset.reset();
        break;
    default:
        break;
    }
    // The base class filters nothing out, so the panel still handles the event itself, and a Close
    // goes on to close it.
    return QObject::eventFilter(watched, event);
}

// The panel's place is kept for the next bar; this bar ends.
void QRChannelsBarController::windowWillClose()
{
    // The deletion is deferred, so another Close event can arrive before it; the place is saved
    // and the bar ended only once.
    if (m_closing)
        return;
    m_closing = true;
    if (m_store) {
        const QRect frame(m_win->pos(), m_win->size());
        m_store->setObject(QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()),
                           FrameKey);
        m_store->synchronize();
    }
    if (s_shared == this)
        s_shared = nullptr;
    // This runs inside the panel's own Close event, and the destructor deletes the panel; deleting
    // at once would destroy it while it is still handling that event.
    deleteLater();
}

void QRChannelsBarController::close()
{
    if (m_win)
        m_win->close();
    else
        windowWillClose();
}

// The bar goes out of sight while another program is in front.
void QRChannelsBarController::applicationStateChanged(Qt::ApplicationState state)
{
    if (!m_win)
        return;
    if (state == Qt::ApplicationActive) {
        // Only a panel hidden by this method is shown again. If the state moves from one inactive
        // kind to another, the panel is already hidden and the flag is kept.
        if (m_hiddenWhileInactive)
            m_win->show();
        m_hiddenWhileInactive = false;
    } else if (m_win->isVisible()) {
        m_hiddenWhileInactive = true;
        m_win->hide();
    }
}

// --- The buttons ----------------------------------------------------------------------------------

void QRChannelsBarController::addChannel(QRContext* context)
{
    m_matrix->addChannel(context);
}

void QRChannelsBarController::removeChannel(const QObject* context)
{
    m_matrix->removeChannel(context);
}

void QRChannelsBarController::selectChannel(QRContext* context)
{
    m_matrix->selectChannel(context);
}

void QRChannelsBarController::refreshChannel(QRContext* context)
{
    // A context without a button is passed over.
    if (QRChannelsBarCell* button = m_matrix->buttonForChannel(context))
        button->refresh();
}

void QRChannelsBarController::removeChannelsOfConnection(QRContext* connection)
{
    // Removing connection A takes its channels and also those with no connection left, whichever
    // they had; channels still held by a connection B stay.
    m_matrix->removeChannelsWhere([connection](QRContext* context) {
        const auto* channel = qobject_cast<IRCChannel*>(context);
        // A channel whose connection let it go has none any more.
        return channel && (channel->connection() == connection || !channel->connection());
    });
}

void QRChannelsBarController::toggleChannel(QRContext* context)
{
    // The main window is asked to make the switch; this method marks no button itself. A null
    // context does nothing.
    if (context && m_windows)
        m_windows->selectContext(context);
}
