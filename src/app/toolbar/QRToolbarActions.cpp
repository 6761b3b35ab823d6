// QRToolbarController: what the items do.
#include "QRToolbarController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QRComboTextField.h"
#include "QRModule.h"
#include "QRPrinting.h"
#include "QRRecentChannels.h"
#include "QRSheetServices.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "QRMainWindow.h"
#include "SysLog.h"
#include "QRChannelTable.h"
#include "QuorTextView.h"
#include "QRUsersTable.h"
#include "QRChannelView.h"

#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QSplitter>
#include <QTextDocument>

// --- Helpers ------------------------------------------------------------------------------------

QRContext* QRToolbarController::currentContext() const
{
    return m_windows->currentContext();
}

IRCConnection* QRToolbarController::currentIRCConnection() const
{
    // Null both when there is no current connection and when the current one is of another kind,
    // such as a direct chat; callers have to check.
    return qobject_cast<IRCConnection*>(m_connections->currentConnection());
}

IRCChannel* QRToolbarController::currentChannel() const
{
    // A borrowed pointer: it gives the caller no share in the channel's ownership.
    return m_connections->currentChannel().get();
}

// --- Connection, drawer, channels list ----------------------------------------------------------

void QRToolbarController::toggleConnection()
{
    QRContext* connection = m_connections->currentConnection();
    const quint32 status = connection ? connection->status() : 0;
    // A direct chat is recognised by its exact class name and is closed whatever its status; other
    // connections are closed only in the four statuses listed.
    if (status == QRContext::stsN || status == QRContext::stsG || status == QRContext::stsC
        || status == QRContext::stsR
        || (connection && qstrcmp(connection->metaObject()->className(), "QRDCCChat") == 0)) {
        m_connections->closeConnection(connection, QString());
    } else if (IRCConnection* irc = currentIRCConnection(); irc && status == QRContext::stsO) {
        // Only an IRC connection in status stsO is reconnected; the remaining cases fall through
        // to the manual connection sheet.
        irc->reconnect();
    } else if (QRSheetServices* sheets = QRSheetServices::shared()) {
        sheets->manualConnection(m_windows->window());
    }
    validateVisibleItems();
}

void QRToolbarController::toggleDrawer()
{
    // The window is shown even when no drawer service is registered, because this comes before
    // that check.
    if (!m_windows->window()->isVisible())
        m_windows->showWindow();
    if (!m_services.setDrawerOpen)
        return;
    // Without a drawerIsOpen service the drawer counts as closed, so the request is to open it.
    const bool open = m_services.drawerIsOpen && m_services.drawerIsOpen();
    m_services.setDrawerOpen(!open);
    validateVisibleItems();
}

void QRToolbarController::showHideChannels()
{
    m_windows->showHideChannels();
    validateVisibleItems();
}

// --- Windows made elsewhere ---------------------------------------------------------------------

void QRToolbarController::showChannelAttributes()
{
    IRCChannel* channel = currentChannel();
    // A query is also an IRCChannel here, so it has to be ruled out separately.
    if (!channel || channel->isQuery())
        return;
    if (m_services.channelAttributes)
        m_services.channelAttributes(channel);
}

void QRToolbarController::scriptCenter()
{
    if (m_services.scriptCenter)
        m_services.scriptCenter();
}

void QRToolbarController::preferencesWindowOpen()
{
    if (m_services.preferencesWindowOpen)
        m_services.preferencesWindowOpen();
}

void QRToolbarController::audioChat()
{
    IRCChannel* channel = currentChannel();
    // With several users selected, only the first nick is passed on; with none, nothing happens.
    const QStringList nicks = m_windows->usersTable()->nickOfSelectedUsers();
    if (!channel || nicks.isEmpty())
        return;
    if (m_services.audioChat)
        m_services.audioChat(channel, nicks.first());
}

void QRToolbarController::duplicateChannel()
{
    IRCChannel* channel = currentChannel();
    if (!channel)
        return;
    if (m_services.duplicateChannel)
        m_services.duplicateChannel(channel);
}

void QRToolbarController::leaveChannel()
{
    if (IRCChannel* channel = currentChannel())
        m_connections->leaveContext(channel);
}

// The lines of the context shown, as text.
void QRToolbarController::printDocument()
{
    QString error;
    // The print function is looked up by name at each call. When that fails, the reason appears as
    // a client line in the window and nothing is printed.
    const auto print = QRModule::function<QRPrintText>(QString::fromLatin1(QRPrintModuleName), QRPrintTextName, &error);
    if (!print) {
        m_windows->displayClientLine(tr("Printing is not available: %1").arg(error), nullptr);
        return;
    }
    print(m_windows->window(), m_windows->channelView()->toPlainText());
}

// --- The join field -----------------------------------------------------------------------------

void QRToolbarController::selectChannel()
{
    // Done before the name is checked, so Return in an empty field still moves the focus to the
    // input line.
    m_windows->lineView()->setFocus();
    const QString name = m_joinField->text().trimmed();
    if (name.isEmpty())
        return;
    // Taken before the join request, so that a query awaited below is tied to the connection that
    // was current when the name was entered.
    IRCConnection* connection = currentIRCConnection();
    if (m_connections->joinChannelOnCurrentConnection(name)) {
        // A nick opens the query with that user, which the connection makes on its own thread.
        if (connection && !QuorExtension::isChannelName(name)) {
            // A query that already exists is shown at once. Otherwise the nick and its connection
            // are remembered, and channelDidJoin shows the query when its notification arrives.
            // There is one such slot: a second nick entered meanwhile replaces the first.
            if (connection->queryWithName(name)) {
                showQuery(connection, name);
            } else {
                m_pendingQueryConnection = connection;
                m_pendingQuery = name;
            }
        }
    } else {
        SysLog::log(QStringLiteral("Error! I cannot join the channel %1").arg(name));
    }
    // The name goes into the recent list whether or not the join request was accepted.
    updateRecentChannels(name);
    QuorPreferences::sharedPreferences()->setNeedsSave(true);
}

void QRToolbarController::showQuery(IRCConnection* connection, const QString& nick)
{
    // Looked up again by nick because the query may have gone by the time a delayed call arrives;
    // the shared pointer keeps it alive while the window switches to it.
    const std::shared_ptr<IRCQuery> query = connection->queryWithName(nick);
    if (query)
        m_windows->toggleContext(query.get());
}

void QRToolbarController::updateRecentChannels(const QString& name)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // The stored list is cleaned before the name is added, and the same result goes to the
    // preferences and the field, so the two agree. Marking the preferences for saving is left to
    // the caller.
    const QStringList recent = QRRecentChannels::adding(QRRecentChannels::cleaned(preferences->recentChannels()), name);
    preferences->setRecentChannels(recent);
    m_joinField->setRecentChannels(recent);
}

void QRToolbarController::insertRecentChannel(const QString& name)
{
    // Choosing from the menu takes the same path as typing the name and pressing Return, so the
    // name also moves to the front of the list.
    m_joinField->setText(name);
    selectChannel();
}

void QRToolbarController::removeAllRecentChannels()
{
    // Both copies are emptied, the stored one and the field's; clearing just one would leave them
    // different until the next join.
    QuorPreferences::sharedPreferences()->setRecentChannels({});
    m_joinField->setRecentChannels({});
    QuorPreferences::sharedPreferences()->setNeedsSave(true);
}
