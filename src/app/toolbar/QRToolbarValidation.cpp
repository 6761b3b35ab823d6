// QRToolbarController: bringing the items in line with the current context.
#include "QRToolbarController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRComboTextField.h"
#include "QRToolbarItems.h"
#include "QuorConnectionController.h"
#include "QRMainWindow.h"
#include "QRChannelTable.h"
#include "QRUsersTable.h"

#include <QAction>
#include <QDockWidget>
#include <QSplitter>

namespace {

bool isClass(const QObject* object, const char* name)
{
    return object && qstrcmp(object->metaObject()->className(), name) == 0;
}

} // namespace

void QRToolbarController::validateVisibleItems()
{
    for (const QString& identifier : m_shown) {
        if (QAction* item = m_items.value(identifier))
            validateItem(identifier, item);
    }
}

void QRToolbarController::validateItem(const QString& identifier, QAction* item)
{
    IRCChannel* channel = currentChannel();
    if (identifier == QRToolbarItems::Connection) {
        validateConnectionItem(item);
        item->setEnabled(true);
        return;
    }
    if (identifier == QRToolbarItems::Drawer) {
        const bool open = m_services.drawerIsOpen && m_services.drawerIsOpen();
        setImage(item, open ? QStringLiteral("HideDrawerImage") : QStringLiteral("ShowDrawerImage"));
        item->setEnabled(bool(m_services.setDrawerOpen));
        return;
    }
    if (identifier == QRToolbarItems::Leave) {
        item->setEnabled(channel != nullptr);
        setLabel(item, channel && !channel->isQuery() ? tr("Leave channel") : tr("Close the query"));
        return;
    }
    bool enabled = true;
    if (identifier == QRToolbarItems::ShowHideChannels)
        setLabel(item, channelsListHidden() ? tr("Show Channels") : tr("Hide Channels"));
    else if (identifier == QRToolbarItems::ChannelAttributes)
        enabled = channel && !channel->isQuery() && m_services.channelAttributes;
    else if (identifier == QRToolbarItems::AudioChat)
        enabled = channel && m_windows->usersTable()->numberOfSelectedUsers() > 0 && m_services.audioChat;
    else if (identifier == QRToolbarItems::DuplicateChannel)
        enabled = channel != nullptr && m_services.duplicateChannel;
    else if (identifier == QRToolbarItems::ScriptCenter)
        enabled = bool(m_services.scriptCenter);
    else if (identifier == QRToolbarItems::Preferences)
        enabled = bool(m_services.preferencesWindowOpen);
    item->setEnabled(enabled);
    if (enabled)
        setJoinFieldEditable();
}

// Disconnect while the connection is under way or registered; Reconnect for an IRC connection
// gone off line; Connect otherwise. A DCC chat offers only its end: Disconnect while it runs,
// Close once its peer has gone.
void QRToolbarController::validateConnectionItem(QAction* item)
{
    QRContext* connection = m_connections->currentConnection();
    const quint32 status = connection ? connection->status() : 0;
    if (isClass(connection, "QRDCCChat") && status == QRContext::stsO) {
        setImage(item, QStringLiteral("OffConnectionImage"));
        setLabel(item, tr("Close"));
    } else if (status == QRContext::stsN || status == QRContext::stsG || status == QRContext::stsC
        || status == QRContext::stsR) {
        setImage(item, QStringLiteral("OnConnectionImage"));
        setLabel(item, tr("Disconnect"));
    } else if (status == QRContext::stsO && !isClass(currentContext(), "QRDCCChat")) {
        setImage(item, QStringLiteral("OffConnectionImage"));
        setLabel(item, tr("Reconnect"));
    } else {
        setImage(item, QStringLiteral("OffConnectionImage"));
        setLabel(item, tr("Connect"));
    }
}

// The join field takes text while the current connection is an IRC connection registered with
// its server.
void QRToolbarController::setJoinFieldEditable()
{
    QRContext* connection = m_connections->currentConnection();
    const bool registered = connection && !isClass(connection, "QRDCCChat") && connection->status() == QRContext::stsR;
    m_joinField->setReadOnly(!registered);
}

// With the outline in its drawer: the drawer is closed. Otherwise the outline is collapsed out
// of the window's split view.
bool QRToolbarController::channelsListHidden() const
{
    return m_windows->channelsListHidden();
}

void QRToolbarController::setLabel(QAction* item, const QString& label)
{
    if (item->text() != label)
        item->setText(label);
}

void QRToolbarController::setImage(QAction* item, const QString& image)
{
    if (m_images.value(item) == image)
        return;
    m_images.insert(item, image);
    item->setIcon(QRToolbarItems::image(image));
}
