/*
 * Turns notifications and main window signals into calls on the channels bar. The handlers keep no
 * pointer to the bar: they look it up at each event, because the user can close it between two
 * events, and without a bar they do nothing. Only channelsBar() makes one, reached from outside,
 * from the toggle or from applyPreferences().
 */
#include "QRChannelsBarKeeper.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRChannelsBarController.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QRMainWindow.h"

#include <QWidget>

QRChannelsBarKeeper::QRChannelsBarKeeper(QRMainWindow* windows, QuorConnectionController* connections,
                                         std::shared_ptr<UserDefaults> store, QObject* parent)
    : QObject(parent), m_windows(windows), m_connections(connections), m_store(std::move(store))
{
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, IRCConnection::ChannelDidJoin, nullptr, [this](const Notification& n) { channelDidJoin(n); });
    center->addObserver(this, QuorConnectionController::ChannelDidRemove, nullptr,
                        [this](const Notification& n) { channelDidRemove(n); });
    center->addObserver(this, QuorConnectionController::ConnectionDidClose, nullptr,
                        [this](const Notification& n) { connectionDidClose(n); });
    center->addObserver(this, QStringLiteral("QuorPreferencesDidChange"), nullptr,
                        [this](const Notification&) { applyPreferences(); });
    // The lambdas capture nothing; passing this as the context object ends the connections with
    // the keeper.
    connect(windows, &QRMainWindow::contextToggled, this, [](QRContext* context) {
        if (QRChannelsBarController* bar = QRChannelsBarController::existingChannelsBar())
            bar->selectChannel(context);
    });
    connect(windows, &QRMainWindow::contextReceivedLine, this, [](QRContext* context) {
        if (QRChannelsBarController* bar = QRChannelsBarController::existingChannelsBar())
            bar->refreshChannel(context);
    });
    // Comes last, so that a bar opened here is already followed by the observers and connections
    // above.
    applyPreferences();
}

QRChannelsBarKeeper::~QRChannelsBarKeeper()
{
    // The observers' lambdas capture this, so they have to be gone before the keeper is.
    NotificationCenter::defaultCenter()->removeObserver(this);
    delete QRChannelsBarController::existingChannelsBar();
}

QRChannelsBarController* QRChannelsBarKeeper::channelsBar()
{
    QRChannelsBarController* bar = QRChannelsBarController::sharedChannelsBar(m_windows, m_connections, m_store);
    // The bar holds its panel through a QPointer, which can be null.
    if (QWidget* panel = bar->window())
        panel->show();
    return bar;
}

void QRChannelsBarKeeper::toggleChannelsBar()
{
    if (QRChannelsBarController* bar = QRChannelsBarController::existingChannelsBar())
        bar->close();
    else
        channelsBar();
}

bool QRChannelsBarKeeper::channelsBarIsOpen()
{
    return QRChannelsBarController::existingChannelsBar() != nullptr;
}

void QRChannelsBarKeeper::applyPreferences()
{
    // Only ever opens: clearing the preference leaves an open bar alone, while any preference
    // change with it set brings back a bar that was closed.
    if (QuorPreferences::sharedPreferences()->openChannelsBar() && !QRChannelsBarController::existingChannelsBar())
        channelsBar();
}

void QRChannelsBarKeeper::channelDidJoin(const Notification& n)
{
    QRChannelsBarController* bar = QRChannelsBarController::existingChannelsBar();
    auto* channel = qobject_cast<IRCChannel*>(n.userInfo.value(QStringLiteral("Channel")).value<QObject*>());
    if (!bar || !channel || !m_connections->contextExists(channel))
        return;
    // Added before the selection, since the joined channel may be the current one and needs its
    // button by then.
    bar->addChannel(channel);
    // The bar marks what the main window shows, which a join does not always change.
    bar->selectChannel(m_connections->currentChannel().get());
}

void QRChannelsBarKeeper::channelDidRemove(const Notification& n)
{
    QRChannelsBarController* bar = QRChannelsBarController::existingChannelsBar();
    if (bar)
        bar->removeChannel(n.userInfo.value(QStringLiteral("Channel")).value<QObject*>());
}

void QRChannelsBarKeeper::connectionDidClose(const Notification& n)
{
    // A sender that is no QRContext becomes null in the cast.
    if (QRChannelsBarController* bar = QRChannelsBarController::existingChannelsBar())
        bar->removeChannelsOfConnection(qobject_cast<QRContext*>(n.object.data()));
}
