// What the separate channel window does when the user acts in it: disc clicks send modes, the
// nick button and the topic ask and send, typed lines run in the window's context, links join or
// open queries, and the close items leave the context or close its connection.
#include "QRSWWindowController.h"

#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QRDisplayRoad.h"
#include "QRMessage.h"
#include "QRScriptHost.h"
#include "QRWindowInput.h"
#include "QRModeDiscs.h"
#include "QRModeView.h"
#include "QRTopicSheet.h"
#include "QuorStylesColorsSheet.h"
#include "QRTextQuestion.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QuorWindowController.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QUrl>

// Joins the mode held by the disc view at this index with the shared rule for that disc. Nothing
// is sent here; channelMode acts on the same pair of values.
std::optional<QString> QRSWWindowController::channelModeChange(int index) const
{
    return QRModeDiscs::channelModeChange(index, m_channelModes->modeAtIndex(index));
}

std::optional<QString> QRSWWindowController::userModeChange(int index) const
{
    return QRModeDiscs::userModeChange(index, m_yourAttrs->modeAtIndex(index));
}

// The shared disc code decides what the click does and gets two ways back into this window.
// Questions go through askText, so they obey its limit of one at a time, and text for the user
// appears in this window's own view.
void QRSWWindowController::channelMode(int index)
{
    QRModeDiscs::channelDiscClicked(
        this, m_channel.get(), index, m_channelModes->modeAtIndex(index),
        [this](const QString& label, const QString& offered, std::function<void(const QString&)> answered) {
            askText(label, offered, std::move(answered));
        },
        [this](const QString& text) { displayClientLine(text); });
}

void QRSWWindowController::userMode(int index)
{
    IRCConnection* connection = m_connection;
    // The exact class name is compared, so an object of another dynamic class is turned away,
    // derived ones included. A connection already deleted reads as null through the QPointer.
    if (!connection || qstrcmp(connection->metaObject()->className(), "IRCConnection") != 0)
        return;
    QRModeDiscs::userDiscClicked(connection, index, m_yourAttrs->modeAtIndex(index),
                                 [this](const QString& text) { displayClientLine(text); });
}

void QRSWWindowController::askText(const QString& label, const QString& text, std::function<void(const QString&)> done)
{
    // One question at a time.
    if (m_question && m_question->isVisible())
        return;
    // A request made while a question is visible is dropped together with its callback. The
    // QPointer turns null when the dialog is deleted, so a finished question needs no reset.
    m_question = QRTextQuestion::open(this, label, text, this, std::move(done));
}

void QRSWWindowController::changeNickAction()
{
    if (!m_connection)
        return;
    askText(tr("Enter your nick"), m_connection->nickname(), [this](const QString& entry) {
        // The answer comes later, so the connection is tested again. Trimming goes first: " bob "
        // is sent as "bob", while "bob smith" still holds a blank and gives the error line.
        const QString nick = entry.trimmed();
        if (nick.isEmpty() || !m_connection)
            return;
        if (nick.contains(QLatin1Char(' '))) {
            displayClientLine(tr("Error: a nick cannot contain blanks."));
            return;
        }
        m_connection->sendNICK(nick);
    });
}

void QRSWWindowController::chanTopicAction()
{
    // The topic sheet shares m_question with askText, so a visible nick, key or limit question
    // keeps it from opening, and the other way round.
    if (m_channel->isQuery() || !m_channel->connection() || (m_question && m_question->isVisible()))
        return;
    m_question = QRTopicSheet::open(this, m_channel.get(), this);
}

// --- Typed lines, links, popups ---------------------------------------------------------------

void QRSWWindowController::sendInputLine(const QString& line)
{
    QRWindowInput::handOff(m_windows ? m_windows->scriptHost() : nullptr, m_channel.get(), line);
}

void QRSWWindowController::messageViewClickedOnLink(const QString& target, bool url)
{
    QRScriptHost* scripts = m_windows ? m_windows->scriptHost() : nullptr;
    if (url) {
        const QString event = QStringLiteral("OnURLLinkClicked");
        // Script handlers see the link first; the desktop opens it unless the event ran and
        // answered true.
        if (scripts && scripts->checkIfTriggeringEventForType(event) && scripts->doEventForType(event, m_channel.get(), {target}))
            return;
        QDesktopServices::openUrl(QUrl(target));
        return;
    }
    IRCConnection* connection = m_channel->connection();
    if (!connection)
        return;
    // The first character tells channels from nicks: "#qt" is shown when the connection has it and
    // joined with an empty key otherwise, while "alice" leads to a query.
    if (target.startsWith(QLatin1Char('#')) || target.startsWith(QLatin1Char('&'))) {
        IRCChannelPtr found = connection->channelWithName(target);
        if (!found) {
            connection->sendJOIN(target, QString(), JoinAsker::User);
            return;
        }
        if (m_windows)
            showElsewhere(found.get());
        return;
    }
    openNewQuery(target);
}

void QRSWWindowController::openNewQuery(const QString& nick)
{
    if (!m_windows || !m_connection)
        return;
    if (IRCQuery* query = m_windows->openNewQuery(m_connection, nick, this))
        showElsewhere(query);
}

// The main window shows context; while it is hidden the user would see nothing there, so the
// context opens in a window of its own.
void QRSWWindowController::showElsewhere(IRCChannel* context)
{
    // Both callers test m_windows before coming here, and a new caller must too. The main window
    // is switched even while hidden, before its visibility is looked at.
    m_windows->toggleContext(context);
    if (!m_windows->window()->isVisible())
        openForContext(context, m_windows);
}

void QRSWWindowController::messageViewPopup(const QString& event, const QStringList& params)
{
    QRScriptHost* scripts = m_windows ? m_windows->scriptHost() : nullptr;
    if (scripts && scripts->checkIfTriggeringEventForType(event))
        scripts->doEventForType(event, m_channel.get(), params);
}

// The line goes straight to this window's display method rather than through a notification, so
// other views of the channel do not receive it.
void QRSWWindowController::displayClientLine(const QString& text)
{
    messageNeedDisplay(m_channel.get(), QRMessage::make(text, QString(), QRMessage::Client));
}

// --- Closing ----------------------------------------------------------------------------------

void QRSWWindowController::closeCurrentChannel()
{
    // No close() is needed: the window closes itself once the channel leaves the registry.
    QuorConnectionController::sharedConnectionController()->leaveContext(m_channel.get());
}

void QRSWWindowController::closeCurrentConnection()
{
    // Taken before close(), which starts the end of this window, so no member is read afterwards.
    // The local QPointer also turns null if closing takes the connection with it.
    QPointer<IRCConnection> connection = m_connection;
    close();
    if (connection)
        QuorConnectionController::sharedConnectionController()->closeConnection(connection, QString());
}

QString QRSWWindowController::closeChannelTitle() const
{
    return tr("Close %1").arg(m_channel->contextName());
}

QDialog* QRSWWindowController::openQuestion() const
{
    return m_question;
}
