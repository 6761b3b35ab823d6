#include "QRMainWindowNotifications.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRChannelTable.h"
#include "QRContext.h"
#include "QRMainContext.h"
#include "QRMainOutline.h"
#include "QRMainUsersList.h"
#include "QRMainWindowBuilder.h"
#include "QRMainWindowParts.h"
#include "QRMessage.h"
#include "QRPromptDialog.h"
#include "QRRecentConnections.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"

#include <utility>
#include <QApplication>
#include <QMainWindow>
#include <QTreeWidgetItem>

namespace {

bool isClass(const QObject* object, const char* name)
{
    return object && qstrcmp(object->metaObject()->className(), name) == 0;
}

} // namespace

QRMainWindowNotifications::QRMainWindowNotifications(QRMainWindowParts& parts) : m_parts(parts)
{
    observe(IRCChannel::UserDidAdded, &QRMainWindowNotifications::usersDidChange);
    observe(IRCChannel::UsersDidChange, &QRMainWindowNotifications::usersDidChange);
    observe(QuorConnectionController::ChannelDidRemove, &QRMainWindowNotifications::channelDidRemove);
    observe(IRCChannel::TopicDidChange, &QRMainWindowNotifications::topicDidChange);
    observe(IRCConnection::ChannelDidJoin, &QRMainWindowNotifications::channelDidJoin);
    observe(IRCConnection::ConnectionDidReceiveError, &QRMainWindowNotifications::connectionDidReceiveError);
    observe(QuorConnectionController::ConnectionDidClose, &QRMainWindowNotifications::connectionDidClose);
    observe(IRCConnection::ConnectionWillEstablishing, &QRMainWindowNotifications::connectionWillEstablishing);
    observe(IRCConnection::ConnectionDidEstablished, &QRMainWindowNotifications::connectionDidEstablished);
    observe(IRCConnection::ConnectionDidRegistered, &QRMainWindowNotifications::connectionDidRegistered);
    observe(IRCConnection::ConnectionSocketError, &QRMainWindowNotifications::connectionSocketError);
    observe(IRCConnection::YourNickDidChange, &QRMainWindowNotifications::yourNickDidChange);
    observe(IRCConnection::QueryDidRename, &QRMainWindowNotifications::queryDidRename);
    observe(QStringLiteral("DCCConnectionDidEstablished"), &QRMainWindowNotifications::dccConnectionDidEstablished);
    observe(QStringLiteral("DCCConnectionDidClose"), &QRMainWindowNotifications::dccConnectionDidClose);
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("QuorPreferencesDidChange"), nullptr,
                                                     [this](const Notification&) { m_parts.window->preferencesDidChange(); });
}

QRMainWindowNotifications::~QRMainWindowNotifications()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void QRMainWindowNotifications::observe(const QString& name,
                                        void (QRMainWindowNotifications::*handler)(const Notification&))
{
    NotificationCenter::defaultCenter()->addObserver(this, name, nullptr,
                                                     [this, handler](const Notification& n) { (this->*handler)(n); });
}

void QRMainWindowNotifications::usersDidChange(const Notification& n)
{
    m_parts.users->usersDidChange(n);
    m_parts.outline->queueUserCount(qobject_cast<IRCChannel*>(n.object.data()));
}

void QRMainWindowNotifications::topicDidChange(const Notification& n)
{
    QRContext* current = m_parts.context->current();
    if (n.object && n.object == current)
        m_parts.context->setTopicForChannel(current);
}

bool QRMainWindowNotifications::comesForward(const IRCChannel& channel, const QVariantMap& join) const
{
    if (channel.isQuery())
        return false;
    if (join.value(QStringLiteral("AskedByUser")).toBool())
        return true;
    // What the program joins by itself (a channel joined again after a reconnect, a script, an
    // automatic join) never takes the window from the channel or query the user is in, so the
    // next line typed goes where the user looked; a channel joined again is never brought forward.
    QRContext* current = m_parts.context->current();
    return !join.value(QStringLiteral("Rejoined")).toBool() && !qobject_cast<IRCChannel*>(current);
}

void QRMainWindowNotifications::channelDidJoin(const Notification& n)
{
    QRMainContext* context = m_parts.context;
    auto* channel = qobject_cast<IRCChannel*>(n.userInfo.value(QStringLiteral("Channel")).value<QObject*>());
    const bool exists = channel && m_parts.connections->contextExists(channel);
    // A new channel adds its own row: a burst of joins never rebuilds the outline per join.
    if (!exists || !m_parts.outline->addItem(channel))
        m_parts.outline->reload();
    QRContext* shown = exists && comesForward(*channel, n.userInfo) ? channel : context->current();
    // A join shows its channel at once. The joins that follow before the event loop comes round
    // again (a bouncer joining the client to its channels) show only the last of them, once they
    // were all taken, instead of laying out the view, the topic bar and the users table per join.
    if (m_joinsArriving) {
        m_joinedToShow = shown;
        m_joinedWaiting = true;
        return;
    }
    m_joinsArriving = true;
    QMetaObject::invokeMethod(this, [this, context] {
        m_joinsArriving = false;
        if (!std::exchange(m_joinedWaiting, false))
            return;
        QRContext* last = std::exchange(m_joinedToShow, nullptr);
        // Another view chosen meanwhile stays chosen.
        if (context->viewsChosen() != m_joinBurstChoice)
            return;
        // A channel left again meanwhile leaves the view where its leaving put it.
        context->toggle(last && m_parts.connections->contextExists(last) ? last : context->current());
    }, Qt::QueuedConnection);
    context->toggle(shown);
    m_joinBurstChoice = context->viewsChosen();
}

void QRMainWindowNotifications::reloadAfterRemoval(bool wasCurrent, int row)
{
    m_parts.outline->reload();
    if (wasCurrent)
        m_parts.outline->showRemainingContext(row);
    else
        m_parts.context->toggle(m_parts.context->current());
}

void QRMainWindowNotifications::channelDidRemove(const Notification& n)
{
    QObject* channel = n.userInfo.value(QStringLiteral("Channel")).value<QObject*>();
    QRContext* current = m_parts.context->current();
    const bool wasCurrent = channel && channel == current;
    const int row = m_parts.outline->currentRow();
    m_parts.outline->reload();
    // A current context deleted meanwhile is gone too.
    if (wasCurrent || !m_parts.context->current())
        m_parts.outline->showRemainingContext(row);
    else
        m_parts.context->toggle(m_parts.context->current());
}

void QRMainWindowNotifications::connectionDidReceiveError(const Notification& n)
{
    auto* connection = qobject_cast<IRCConnection*>(n.object.data());
    if (!connection || !m_parts.connections->contextExists(connection))
        return;
    // Always over the main window: an answer may post the next question while its own dialog is
    // closing, and a dialog over that one would go with it.
    QRPromptDialog::showPrompt(m_parts.widgets.window, connection, n.userInfo, m_parts.connections);
}

void QRMainWindowNotifications::connectionDidClose(const Notification& n)
{
    QRContext* current = m_parts.context->current();
    const bool wasCurrent = !current || n.object == current
        || (qobject_cast<IRCChannel*>(current) && static_cast<IRCChannel*>(current)->connection() == n.object);
    if (auto* context = qobject_cast<QRContext*>(n.object.data())) {
        m_parts.widgets.channelTable->removeSpinningCellForItem(context->stringContextID());
        m_connectionsShown.remove(context->stringContextID());
    }
    const int row = m_parts.outline->currentRow();
    reloadAfterRemoval(wasCurrent, row);
}

void QRMainWindowNotifications::connectionWillEstablishing(const Notification& n)
{
    auto* context = qobject_cast<QRContext*>(n.object.data());
    if (context)
        m_parts.widgets.channelTable->addSpinningCellForItem(context->stringContextID());
    m_parts.outline->reload();
    // A new connection is shown at once, so that its lookup, refusal or certificate error is seen
    // where the user looks; registration shows it again.
    if (context && m_parts.connections->contextExists(context) && !m_connectionsShown.contains(context->stringContextID())) {
        m_connectionsShown.insert(context->stringContextID());
        m_parts.context->toggle(context);
    }
}

void QRMainWindowNotifications::connectionDidEstablished(const Notification&)
{
    m_parts.outline->reload();
}

void QRMainWindowNotifications::connectionDidRegistered(const Notification& n)
{
    auto* connection = qobject_cast<IRCConnection*>(n.object.data());
    if (!connection)
        return;
    m_parts.widgets.channelTable->removeSpinningCellForItem(connection->stringContextID());
    m_parts.outline->reload();
    // A session registered again after a reconnect leaves the user in its channel or query.
    QRContext* current = m_parts.context->current();
    auto* channel = qobject_cast<IRCChannel*>(current);
    m_parts.context->toggle(channel && channel->connection() == connection ? current : connection);
    if (QRRecentConnections().addRecentConnection(connection->profileID()))
        m_parts.window->setRecentConnections();
    NotificationCenter::defaultCenter()->post(QStringLiteral("IgnoresDidChange"),
                                              m_parts.connections->currentConnection());
}

void QRMainWindowNotifications::connectionSocketError(const Notification& n)
{
    auto* connection = qobject_cast<IRCConnection*>(n.object.data());
    if (!connection)
        return;
    const QVariantMap error = n.userInfo.value(QStringLiteral("NSError")).toMap();
    const QString text = n.userInfo.contains(QStringLiteral("NSError"))
        ? QuorWindowController::tr("Error: %1").arg(error.value(QStringLiteral("description")).toString())
        : QuorWindowController::tr("Remote host (%1) closed connection\n").arg(connection->ircServerName());
    QApplication::beep();
    connection->postMessage(text, QString(), QRMessage::Client, connection);
    m_parts.widgets.channelTable->removeSpinningCellForItem(connection->stringContextID());
}

void QRMainWindowNotifications::yourNickDidChange(const Notification&)
{
    m_parts.context->validateInterface();
}

// A query that took its peer's new nick shows it on its row (and in the title while shown).
void QRMainWindowNotifications::queryDidRename(const Notification& n)
{
    auto* query = qobject_cast<IRCChannel*>(n.userInfo.value(QStringLiteral("Channel")).value<QObject*>());
    if (!query || !m_parts.connections->contextExists(query))
        return;
    if (QTreeWidgetItem* item = m_parts.outline->itemForContext(query))
        item->setText(0, query->contextName());
    if (query == m_parts.context->current())
        m_parts.context->validateInterface();
}

void QRMainWindowNotifications::dccConnectionDidEstablished(const Notification& n)
{
    auto* chat = qobject_cast<QRContext*>(n.object.data());
    if (!isClass(chat, "QRDCCChat") || !m_parts.connections->contextExists(chat))
        return;
    const bool isNew = !m_parts.outline->itemForContext(chat);
    m_parts.outline->reload();
    if (isNew)
        m_parts.context->toggle(chat);
    else
        m_parts.context->validateInterface();
}

void QRMainWindowNotifications::dccConnectionDidClose(const Notification& n)
{
    if (!isClass(n.object.data(), "QRDCCChat"))
        return;
    QRContext* current = m_parts.context->current();
    const bool wasCurrent = !current || n.object == current;
    const int row = m_parts.outline->currentRow();
    reloadAfterRemoval(wasCurrent, row);
}
