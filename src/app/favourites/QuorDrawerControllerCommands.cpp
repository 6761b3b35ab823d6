// The drawer's commands: add, edit and remove by the selected list, the sheets they open and what
// their results change, joining and leaving favourites, connecting profiles, and the commands on
// a notify user who is on line. Each reads its entry's key first and works on the stored list as
// it is when the change is made.
#include "QuorDrawerController.h"
#include "QRWindowOpeners.h"
#include "QRDCCController.h"
#include "QRScriptDCCServices.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QRFavoriteChannels.h"
#include "QRIgnoreManager.h"
#include "QRNotifyList.h"
#include "QRSheetServices.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "QuorNewChannelSheet.h"
#include "QuorNewIgnoreSheet.h"
#include "QuorPreferences.h"
#include "QRMainWindow.h"
#include "SysLog.h"
#include "QuorStylesColorsSheet.h"
#include "QRTextQuestion.h"
#include "QuorTextView.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>
#include <functional>

namespace fav = QRFavoriteChannels;

namespace {

// The ignore type an entry added with the button starts out with. It is passed where QRIgnore
// takes its types, with 0 as the types left out.
constexpr int kPublicType = 0x2;

} // namespace

// --- Add, edit, remove --------------------------------------------------------------------------

namespace {

// What a button of the drawer does on each tab.
struct ByTab {
    // The members are filled by position from a braced list, so their order has to match the one
    // used by the three button handlers: channels, connections, notifies, ignores, actions.
    // Swapping two of them still compiles, since all have the same type, and would run one list's
    // command on another.
    std::function<void()> channels;
    std::function<void()> connections;
    std::function<void()> notifies;
    std::function<void()> ignores;
    std::function<void()> actions;
};

// Runs the one function that belongs to the tab. A number outside the five, such as -1, runs
// nothing. Each function must be set, because calling an empty std::function throws.
void runOnTab(int tab, const ByTab& byTab)
{
    switch (tab) {
    case QuorDrawerController::ChannelsTab:
        byTab.channels();
        break;
    case QuorDrawerController::ConnectionsTab:
        byTab.connections();
        break;
    case QuorDrawerController::NotifiesTab:
        byTab.notifies();
        break;
    case QuorDrawerController::IgnoresTab:
        byTab.ignores();
        break;
    case QuorDrawerController::ActionsTab:
        byTab.actions();
        break;
    default:
        break;
    }
}

} // namespace

// The functions are built anew at each press and run before this method returns, so capturing this
// is enough and none of them outlives the press.
void QuorDrawerController::addButtonAction()
{
    runOnTab(selectedTab(), {[this] { addFavoriteChannel(); }, [this] { addConnection(); }, [this] { addNotify(); },
                             [this] {
                                 // The ignore list is the current connection's: without one there is none
                                 // to add to. The sheet hints "<ignored user>".
                                 if (currentIRCConnection())
                                     openIgnoreSheet(QRIgnore(QString(), kPublicType, 0), false);
                             },
                             [this] { addAction(); }});
}

void QuorDrawerController::editButtonAction()
{
    runOnTab(selectedTab(), {[this] { editFavoriteChannel(); }, [this] { editConnection(); }, [this] { editNotify(); },
                             [this] {
                                 // The entry is copied out of the selection here, so the sheet
                                 // keeps working on it even if the table is refilled while the
                                 // sheet is open. With nothing selected no sheet opens.
                                 if (const std::optional<QRIgnore> entry = selectedIgnore())
                                     openIgnoreSheet(*entry, true);
                             },
                             [this] { editAction(); }});
}

void QuorDrawerController::removeButtonAction()
{
    runOnTab(selectedTab(), {[this] { removeFavoriteChannel(); }, [this] { removeConnection(); },
                             [this] { removeNotify(); },
                             [this] {
                                 // The connection is looked up only once there is an entry to
                                 // remove; a missing entry or a missing connection both end in a
                                 // null connection and no change. Unlike the removal of a
                                 // favourite channel, nothing here reloads the table.
                                 const std::optional<QRIgnore> entry = selectedIgnore();
                                 IRCConnection* connection = entry ? currentIRCConnection() : nullptr;
                                 if (connection)
                                     connection->ignoreManager()->removeIgnore(*entry);
                             },
                             [this] { removeAction(); }});
}

// --- Favourite channels -------------------------------------------------------------------------

void QuorDrawerController::addFavoriteChannel()
{
    // An empty map opens a blank sheet, and modify unset makes its result an append instead of a
    // search for an entry to replace.
    openChannelSheet({}, false);
}

void QuorDrawerController::addFavoriteChannelNamed(const QString& channel)
{
    // The name only prefills the sheet. It is still add mode, so nothing is stored until the sheet
    // is accepted.
    openChannelSheet({{fav::ChannelName, channel}, {fav::ChannelDescription, QString()}}, false);
}

void QuorDrawerController::editFavoriteChannel()
{
    // The row yields only a name; the attributes are looked up from it and cover more than the row
    // shows. An empty map means there is no such favourite, and no sheet is opened in modify mode
    // for it.
    const QVariantMap favourite = channelAttributesForChannelNamed(selectedChannelName());
    if (!favourite.isEmpty())
        openChannelSheet(favourite, true);
}

// Serves both add and edit. The sheet does not block: this method returns while it is open, and
// the result arrives later through accepted. A cancelled sheet changes nothing.
void QuorDrawerController::openChannelSheet(const QVariantMap& favourite, bool modify)
{
    auto* sheet = new QuorNewChannelSheet(sheetParent(), m_preferences->channels());
    sheet->setObjectName(QStringLiteral("QuorNewChannelSheet"));
    // The sheet frees itself after closing. Qt defers that deletion to the event loop, so the
    // handler of accepted can still read its fields through the plain pointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setModifyMode(modify);
    sheet->setSheetTitle(modify ? tr("Modify the channel %1").arg(favourite.value(fav::ChannelName).toString())
                                : tr("Add channel to favorites"));
    sheet->setChannel(favourite);
    // With this as the context object, Qt drops the handler if the controller is destroyed before
    // the sheet is accepted.
    connect(sheet, &QDialog::accepted, this, [this, sheet, modify] {
        channelSheetDidEnd(sheet->editedName(), sheet->channel(), modify);
    });
    sheet->open();
}

void QuorDrawerController::channelSheetDidEnd(const QString& editedName, const QVariantMap& edited, bool modify)
{
    // The stored list is read now, not when the sheet opened, so favourites changed in between are
    // kept. editedName finds the entry to replace, while edited supplies the values, which may
    // include a new name.
    QList<QVariantMap> stored = m_preferences->channels();
    const qsizetype index = modify ? fav::indexOfChannelNamed(stored, editedName) : -1;
    if (index >= 0) {
        // The sheet edits the name, description and key; the settings carried from the last
        // join stay with the favourite.
        QVariantMap merged = stored.at(index);
        // The loop below can only add or overwrite, so a key the user cleared would survive if
        // edited simply lacks it. For example, a stored name, key and encryption setting merged
        // with an edited name and description ends up with the name, the description and the
        // encryption setting, but no key.
        merged.remove(fav::ChannelKey);
        for (auto it = edited.constBegin(); it != edited.constEnd(); ++it)
            merged.insert(it.key(), it.value());
        // Written back at the same index, so an edit does not move the favourite within the stored
        // list.
        stored[index] = merged;
    } else {
        // Added, or the favourite edited went away meanwhile: nothing typed is lost.
        stored.append(edited);
    }
    // The order matters: the list is stored first, then the drawer's own copy is renewed, and only
    // then are the tables filled from it.
    m_preferences->setChannels(stored);
    loadChannels();
    reloadChannelsTable();
    reloadFavoritesTable();
}

void QuorDrawerController::removeFavoriteChannel()
{
    const QString name = selectedChannelName();
    QList<QVariantMap> stored = m_preferences->channels();
    // The index is searched in the same local copy it is used on, so it cannot be out of date. One
    // press removes one entry, even if another favourite has the same name.
    const qsizetype index = fav::indexOfChannelNamed(stored, name);
    if (name.isEmpty() || index < 0)
        return;
    stored.removeAt(index);
    m_preferences->setChannels(stored);
    loadChannels();
    reloadChannelsTable();
    reloadFavoritesTable();
}

void QuorDrawerController::joinFavoriteChannel()
{
    const QString name = selectedChannelName();
    if (name.isEmpty())
        return;
    // The channel key decides the way taken below. A favourite with a key, on a registered
    // connection and with a valid channel name, is joined by a JOIN that carries the key. In all
    // other cases the controller gets the name alone.
    const QString key = channelAttributesForChannelNamed(name).value(fav::ChannelKey).toString();
    IRCConnection* connection = currentIRCConnection();
    bool joined;
    if (!key.isEmpty() && connection && connection->isRegistered() && QuorExtension::isChannelName(name))
        joined = connection->sendJOIN(name, key, JoinAsker::User) != SendResult::NotSent;
    else
        joined = m_connectionController->joinChannelOnCurrentConnection(name);
    // Joined means here that the request went out, not that the server let the user in: for the
    // direct JOIN, every result other than NotSent counts.
    if (!joined)
        SysLog::log(QStringLiteral("Error: i can't join the channel"));
    // What the user types next is for the channel: the list gives the keys back to the input line.
    if (joined && m_windowController)
        m_windowController->lineView()->setFocus();
    reloadChannelsTable();
    reloadFavoritesTable();
}

void QuorDrawerController::leaveFavoriteChannel()
{
    const QString name = selectedChannelName();
    if (name.isEmpty())
        return;
    // Stays null until the current connection turns out to hold the name. A channel is preferred
    // to a query of the same name.
    QRContext* context = nullptr;
    if (IRCConnection* connection = currentIRCConnection()) {
        if (IRCChannelPtr channel = connection->channelWithName(name))
            context = channel.get();
        else if (std::shared_ptr<IRCQuery> query = connection->queryWithName(name))
            context = query.get();
        if (context && !m_connectionController->leaveContext(context))
            SysLog::log(QStringLiteral("Error: i can't leave the channel"));
    }
    // From here on context is only tested for null and not followed, since leaving may have
    // destroyed it. If the current connection held the name, other connections are left alone,
    // even when leaving failed.
    if (!context) {
        const QList<IRCConnection*> holders = m_connectionController->connectionsForChannel(name);
        // Only the first connection that holds the channel is used. The local shared pointer keeps
        // the channel alive while closeChannel works on it.
        IRCChannelPtr channel = holders.isEmpty() ? nullptr : holders.first()->channelWithName(name);
        if (channel)
            holders.first()->closeChannel(channel.get());
        else
            SysLog::log(QStringLiteral("Error: no connection for channel!!!"));
    }
    reloadChannelsTable();
    reloadFavoritesTable();
}

// --- Connection profiles ------------------------------------------------------------------------

void QuorDrawerController::addConnection()
{
    if (QRSheetServices* sheets = QRSheetServices::shared())
        sheets->addConnection(sheetParent());
}

void QuorDrawerController::editConnection()
{
    // The test below asks whether a profile is selected, not whether its id is nonzero. In the
    // notify commands, by contrast, an id of 0 means that there is none.
    const std::optional<qlonglong> profileID = selectedProfileID();
    if (!profileID)
        return;
    if (QRSheetServices* sheets = QRSheetServices::shared())
        sheets->modifyConnection(sheetParent(), *profileID);
}

void QuorDrawerController::removeConnection()
{
    const std::optional<qlonglong> profileID = selectedProfileID();
    if (!profileID)
        return;
    QList<QVariantMap> stored = m_preferences->connections();
    // The size tells whether the profile was still stored. If it was already gone, the list is not
    // written again.
    const qsizetype before = stored.size();
    stored.removeIf([&](const QVariantMap& p) { return p.value(QStringLiteral("ConnectionID")).toLongLong() == *profileID; });
    if (stored.size() != before)
        m_preferences->setConnections(stored);
}

void QuorDrawerController::connectProfile()
{
    const std::optional<qlonglong> profileID = selectedProfileID();
    // The profile is fetched by id at the moment of the command, so its present settings are used.
    // One deleted meanwhile comes back empty and is not connected.
    const QVariantMap profile = profileID ? QuorConnectionController::profileWithID(*profileID) : QVariantMap();
    if (!profile.isEmpty())
        m_connectionController->connectWithProfile(profile);
}

void QuorDrawerController::disconnectProfile()
{
    const std::optional<qlonglong> profileID = selectedProfileID();
    const QVariantMap profile = profileID ? QuorConnectionController::profileWithID(*profileID) : QVariantMap();
    // The connection to close is matched by the profile's ConnectionName, not by its id.
    if (IRCConnection* connection =
            m_connectionController->connectionWithName(profile.value(QStringLiteral("ConnectionName")).toString()))
        m_connectionController->closeConnection(connection, QString());
}

// --- Ignores -----------------------------------------------------------------------------------

void QuorDrawerController::openIgnoreSheet(const QRIgnore& entry, bool modify)
{
    // The list belongs to the connection current now, even if another is shown before the end.
    QPointer<IRCConnection> connection = currentIRCConnection();
    if (!connection)
        return;
    auto* sheet = new QuorNewIgnoreSheet(sheetParent());
    sheet->setObjectName(QStringLiteral("QuorNewIgnoreSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setModifyMode(modify);
    sheet->setSheetTitle(modify ? tr("Modify the ignore types for %1").arg(entry.nick()) : tr("Add user to ignore list"));
    sheet->setIgnoredUser(entry);
    // Both checks are needed. The QPointer turns null when the connection object is destroyed, and
    // contextExists catches one that still exists as an object but is no longer held by the
    // controller. In either case the result is dropped instead of going to another connection's
    // list.
    connect(sheet, &QDialog::accepted, this, [this, sheet, modify, connection] {
        if (connection && m_connectionController->contextExists(connection))
            ignoreSheetDidEnd(sheet->ignoredUser(), modify, connection);
    });
    sheet->open();
}

void QuorDrawerController::ignoreSheetDidEnd(const QRIgnore& edited, bool modify, IRCConnection* connection)
{
    QRIgnoreManager* manager = connection->ignoreManager();
    // Senders are matched as nick!user@host: a nick typed stands for every address it comes from.
    QRIgnore entry = edited;
    // Done on a copy and before either call below, so replaced and added entries are stored in the
    // same form: "bob" becomes "bob!*@*". In add mode replaceIgnore is not called at all; in
    // modify mode addIgnore runs only when the replacement found nothing.
    entry.setNick(QRIgnore::senderMask(edited.nick()));
    // An entry removed while the sheet was open is added again rather than lost.
    if (!modify || !manager->replaceIgnore(entry))
        manager->addIgnore(entry.nick(), entry.types(), entry.dontTypes());
}

// --- Notify list --------------------------------------------------------------------------------

void QuorDrawerController::addNotify()
{
    QRNotifyList::sharedNotifyList()->newNotify();
}

void QuorDrawerController::editNotify()
{
    // Stays 0 for an entry's own row and becomes the profile id for an on-line row under it. Only
    // the entry's own row can be edited.
    qlonglong onlineProfile = 0;
    std::shared_ptr<QRNotify> entry = selectedNotify(&onlineProfile);
    if (entry && onlineProfile == 0)
        QRNotifyList::sharedNotifyList()->editNotify(entry);
}

void QuorDrawerController::removeNotify()
{
    // The same test as for editing: with an on-line row selected, the button must not remove the
    // whole entry above it.
    qlonglong onlineProfile = 0;
    std::shared_ptr<QRNotify> entry = selectedNotify(&onlineProfile);
    if (entry && onlineProfile == 0)
        QRNotifyList::sharedNotifyList()->removeNotify(entry);
}

void QuorDrawerController::infoAction()
{
    qlonglong profileID = 0;
    std::shared_ptr<QRNotify> entry = selectedNotify(&profileID);
    // The reverse of the edit test: a profile id is required, so only an on-line row gets through.
    // A connection found also proves that entry is not null, which is why entry is used below
    // without another test.
    IRCConnection* connection = entry && profileID ? m_connectionController->activeConnectionWithProfileID(profileID) : nullptr;
    if (connection && connection->isRegistered())
        connection->sendWHOIS(entry->nick());
}

void QuorDrawerController::queryAction()
{
    qlonglong profileID = 0;
    std::shared_ptr<QRNotify> entry = selectedNotify(&profileID);
    IRCConnection* connection = entry && profileID ? m_connectionController->activeConnectionWithProfileID(profileID) : nullptr;
    if (!connection || !connection->isRegistered())
        return;
    // Copied because the lambda below may run later on the connection's thread, where it should
    // not depend on the notify entry.
    const QString nick = entry->nick();
    if (std::shared_ptr<IRCQuery> query = connection->queryWithName(nick)) {
        if (m_windowController)
            m_windowController->toggleContext(query.get());
        // An open query is shown instead of being opened again.
        return;
    }
    // The connection opens its queries on its own thread; the new query shows in the outline.
    if (connection->onConnectionThread() || !connection->worker())
        connection->eventChannelJoin(nick);
    else
        connection->performOnConnectionThread([connection, nick] { connection->eventChannelJoin(nick); });
}

void QuorDrawerController::messageAction()
{
    qlonglong profileID = 0;
    std::shared_ptr<QRNotify> entry = selectedNotify(&profileID);
    IRCConnection* connection = entry && profileID ? m_connectionController->activeConnectionWithProfileID(profileID) : nullptr;
    if (!connection || !connection->isRegistered())
        return;
    const QString nick = entry->nick();
    // The user may take a long time to write, so the nick is kept as a copy and the connection as
    // a pointer that turns null when it is destroyed.
    QPointer<IRCConnection> target = connection;
    // The message is written with styles and leaves with their control codes, a line per line.
    const auto send = [this, target, nick](const QString& text) {
        // The conditions checked before the sheet opened may have changed by now, so they are
        // tested again for each text sent. Empty text is skipped.
        if (target && m_connectionController->contextExists(target) && target->isRegistered() && !text.isEmpty())
            target->sendPRIVMSG(nick, text);
    };
    QuorStylesColorsSheet::ask(sheetParent(), tr("Private message to %1").arg(nick), {}, this, send);
}

namespace {

// A request from this side that listens and offers itself through connection.
QRDCCTransferRequest offerThrough(IRCConnection* connection, const QString& nick)
{
    // Fills only what a chat and a file transfer have in common. A chat uses the request as it is;
    // a send adds the file, its size and the transfer options. The connection must not be null, as
    // its nickname is read at once.
    QRDCCTransferRequest request;
    request.connection = connection;
    request.nickname = connection->nickname();
    request.ipAddress = QRDCCController::ownAddress(connection);
    request.remoteNickname = nick;
    request.fakeAddress = QuorPreferences::sharedPreferences()->dccFakeAddress();
    request.negotiation = true;
    request.passive = true;
    request.usesForSend = true;
    return request;
}

} // namespace

void QuorDrawerController::dccChatAction()
{
    qlonglong profileID = 0;
    std::shared_ptr<QRNotify> entry = selectedNotify(&profileID);
    IRCConnection* connection = entry && profileID ? m_connectionController->activeConnectionWithProfileID(profileID) : nullptr;
    QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    if (!connection || !connection->isRegistered() || !dcc)
        return;
    // Filled by runChat when it has something to say about a failure. A failure without a text is
    // not reported.
    QString error;
    if (!dcc->runChat(offerThrough(connection, entry->nick()), &error) && !error.isEmpty())
        m_windowController->displayClientLine(error, nullptr);
}

void QuorDrawerController::dccSendAction()
{
    qlonglong profileID = 0;
    std::shared_ptr<QRNotify> entry = selectedNotify(&profileID);
    IRCConnection* connection = entry && profileID ? m_connectionController->activeConnectionWithProfileID(profileID) : nullptr;
    QRSheetServices* sheets = QRSheetServices::shared();
    if (!connection || !connection->isRegistered() || !sheets)
        return;
    // The selected user and connection are only what the sheet starts from. The answer carries its
    // own nick and connection id, and those are the ones used.
    sheets->askDCCSend(sheetParent(), entry->nick(), QString(), connection->contextID(), this,
                       [this](const QRSheetServices::DCCSendAnswer& answer) {
        // The connection chosen is looked up now: one closed meanwhile is never used.
        IRCConnection* chosen = m_connectionController->connectionWithID(QString::number(answer.connectionID));
        QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
        if (!chosen || !chosen->isRegistered() || !dcc) {
            m_windowController->displayClientLine(
                tr("The connection chosen for the DCC send was closed meanwhile: %1 was not sent.").arg(answer.file), nullptr);
            return;
        }
        const QFileInfo info(answer.file);
        QRDCCTransferRequest request = offerThrough(chosen, answer.nick);
        request.file = info.absoluteFilePath();
        // The size is signed and the request's field is not: without the lower limit, -1 would
        // turn into 18446744073709551615.
        request.fileSize = quint64(qMax<qint64>(0, info.size()));
        request.bufferSize = answer.bufferSize;
        request.turbo = answer.turbo;
        request.useSSL = answer.useSSL;
        QString error;
        if (!dcc->runTransfer(request, &error) && !error.isEmpty())
            m_windowController->displayClientLine(error, nullptr);
        // Follows the user's choice alone, so the monitor also opens when the transfer could not
        // be started.
        if (answer.openVisor)
            QRWindowOpeners::open(QStringLiteral("toggleDCCStatusMonitor"));
    });
}

