/*
 * Turns menu choices and clicks on the main window's controls into IRC commands or calls on the
 * connection controller. Typically an action starts from the window's current context, narrows it
 * to a channel or a registered connection, and then acts at once or opens a question. Answers
 * arrive later through callbacks, so those written here hold guarded pointers and test them again.
 * m_question ties the dialogs together: while the one it points to is visible, the text, topic and
 * away questions do not open.
 */
#include "QRMainWindowActions.h"

#include "QRCommandServices.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRContext.h"
#include "QRSheetServices.h"
#include "QuorDrawerController.h"
#include "QuorConnectionController.h"
#include "QRMainWindow.h"
#include "QRModeDiscs.h"
#include "QRTopicField.h"
#include "QRTopicSheet.h"
#include "QuorStylesColorsSheet.h"
#include "QRTextQuestion.h"
#include "QRUsersTable.h"
#include "QRUsersTableModel.h"
#include "QRWindowOpeners.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

const QString MarkAllHighlightsAsRead = QStringLiteral("MarkAllHighlightsAsReadNotification");

// A channel answers with its connection and a connection with itself; any other context, null
// included, gives null.
IRCConnection* connectionOf(QRContext* context)
{
    if (auto* channel = qobject_cast<IRCChannel*>(context))
        return channel->connection();
    return qobject_cast<IRCConnection*>(context);
}

// Null counts as not registered, so callers can pass the result of a lookup unchecked.
bool isRegistered(const IRCConnection* connection)
{
    return connection && connection->status() == QRContext::stsR;
}

} // namespace

QRMainWindowActions::QRMainWindowActions(QRMainWindow* windows, QuorConnectionController* connections,
                                         QObject* parent)
    : QObject(parent), m_windows(windows), m_connections(connections)
{
    connect(windows->nickButton(), &QPushButton::clicked, this, &QRMainWindowActions::changeNickAction);
    connect(windows->usersTable(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        openNewQuery(index.data(QRUsersTableModel::NickRole).toString());
    });
    connect(windows->topicField(), &QRTopicField::clicked, this, &QRMainWindowActions::chanTopicAction);
    m_unregisterChannelList = QRWindowOpeners::add(QStringLiteral("channelsListWindow"), tr("Channel &List"),
                                                   QRWindowOpeners::ChannelListPlace, [this] { channelsListWindow(); });
}

QRMainWindowActions::~QRMainWindowActions()
{
    // The registered opener captures this, so it has to be withdrawn before the object is gone.
    m_unregisterChannelList();
}

void QRMainWindowActions::say(const QString& text, QRContext* context)
{
    m_windows->displayClientLine(text, context);
}

IRCConnection* QRMainWindowActions::registeredConnectionOrSay(QRContext* context)
{
    IRCConnection* connection = connectionOf(context);
    if (isRegistered(connection))
        return connection;
    say(tr("You are not on an IRC Server!"));
    return nullptr;
}

IRCChannel* QRMainWindowActions::currentChannel(bool queriesToo) const
{
    auto* channel = qobject_cast<IRCChannel*>(m_windows->currentContext());
    // Queries are IRCChannel objects too, so the cast alone does not tell them from real channels.
    if (!channel || (!queriesToo && channel->isQuery()))
        return nullptr;
    return channel;
}

void QRMainWindowActions::ask(const QString& label, const QString& text,
                              std::function<void(const QString&)> answered)
{
    // A second request is dropped, not queued. A dialog that is hidden or already deleted no
    // longer blocks, since m_question is a QPointer and turns null on deletion.
    if (m_question && m_question->isVisible())
        return;
    m_question = QRTextQuestion::open(m_windows->window(), label, text, this, std::move(answered));
}

// --- Nick, topic, away ------------------------------------------------------------------------

void QRMainWindowActions::changeNickAction()
{
    // Guarded because the answer comes after this method has returned, when the connection may
    // have been deleted.
    QPointer<IRCConnection> connection = registeredConnectionOrSay(m_windows->currentContext());
    if (!connection)
        return;
    ask(tr("Enter your nick"), connection->nickname(), [this, connection](const QString& entry) {
        const QString nick = entry.trimmed();
        // Outer blanks are already gone here: " bob " is sent as "bob", while "bob smith" still
        // holds a blank and is refused below.
        if (nick.isEmpty() || !connection)
            return;
        // The server would take the first word only: say so instead of renaming to half a nick.
        if (nick.contains(QLatin1Char(' '))) {
            say(tr("Error: a nick cannot contain blanks."), connection);
            return;
        }
        connection->sendNICK(nick);
    });
}

void QRMainWindowActions::chanTopicAction()
{
    IRCChannel* channel = currentChannel(false);
    // The topic sheet is a dialog of its own and does not pass through ask(), so the test for an
    // open question is repeated here.
    if (!channel || !isRegistered(channel->connection()) || (m_question && m_question->isVisible()))
        return;
    m_question = QRTopicSheet::open(m_windows->window(), channel, this);
}

void QRMainWindowActions::setAwayAction()
{
    QPointer<IRCConnection> connection = registeredConnectionOrSay(m_windows->currentContext());
    if (!connection)
        return;
    // Coming back needs no answer from the user, so it is handled before the test for an open
    // question and works even while one is showing.
    if (connection->isAway()) {
        connection->sendMarkAway(false);
        return;
    }
    if (m_question && m_question->isVisible())
        return;
    QRSheetServices* sheets = QRSheetServices::shared();
    if (!sheets)
        return;
    m_question = sheets->askAway(m_windows->window(), this, [this, connection](const QRSheetServices::AwayAnswer& answer) {
        // The sheet may stay open for long: by now the connection can be deleted, dropped by the
        // controller or no longer registered. The null test comes first because the other two use
        // the pointer.
        if (!connection || !m_connections->contextExists(connection) || !isRegistered(connection)) {
            say(tr("The connection went away: you were not marked away."));
            return;
        }
        // The message is one line: its line breaks become blanks.
        QString message = answer.message;
        // A whole run of breaks becomes one blank, so "lunch\r\n\r\nback soon" turns into "lunch
        // back soon".
        message.replace(QRegularExpression(QStringLiteral("[\r\n]+")), QStringLiteral(" "));
        message = IRCConnection::wireSafe(message).trimmed();
        // Stored first, because sendMarkAway receives only the flag and not the text.
        connection->setAwayMessage(message);
        connection->sendMarkAway(true);
        if (answer.showAwayTime)
            connection->setAwayTime(true);
        if (!answer.sendOnChannels)
            return;
        // Sent as typed text is: an encrypted channel gets it encrypted.
        const QString text = connection->awayMessage();
        for (const IRCChannelPtr& channel : connection->channelsAndQueries())
            connection->sendPRIVMSG(channel->contextName(), text);
    });
}

void QRMainWindowActions::showChannelAttributes()
{
    IRCChannel* channel = currentChannel(false);
    if (!channel || !isRegistered(channel->connection()))
        return;
    if (QRSheetServices* sheets = QRSheetServices::shared())
        sheets->channelAttributes(m_windows->window(), channel, QRSheetServices::ModesTab);
}

void QRMainWindowActions::channelsListWindow()
{
    QRSheetServices* sheets = QRSheetServices::shared();
    if (!sheets)
        return;
    // The callback captures this guarded pointer instead of the actions object, so a row chosen
    // after the main window is gone does nothing.
    QPointer<QRMainWindow> windows = m_windows;
    sheets->channelList(m_windows->window(), [windows](const QString& channel) {
        if (windows && windows->drawerController())
            windows->drawerController()->addFavoriteChannelNamed(channel);
    });
}

// --- Mode discs -------------------------------------------------------------------------------

void QRMainWindowActions::channelMode(int index, bool discWasOn)
{
    // A query is passed on as null, like having no channel. Handing over ask() keeps the value
    // questions of the discs under the same one-at-a-time rule as the others.
    QRModeDiscs::channelDiscClicked(
        m_windows->window(), currentChannel(false), index, discWasOn,
        [this](const QString& label, const QString& offered, std::function<void(const QString&)> answered) {
            ask(label, offered, std::move(answered));
        },
        [this](const QString& text) { say(text); });
}

void QRMainWindowActions::userMode(int index, bool discWasOn)
{
    QRModeDiscs::userDiscClicked(connectionOf(m_windows->currentContext()), index, discWasOn,
                                 [this](const QString& text) { say(text); });
}

// --- The current context ----------------------------------------------------------------------

void QRMainWindowActions::closeCurrentConnection()
{
    if (QRContext* connection = m_connections->currentConnection())
        m_connections->closeConnection(connection, QString());
}

void QRMainWindowActions::closeCurrentChannel()
{
    if (IRCChannel* channel = currentChannel(true)) {
        m_connections->leaveContext(channel);
        return;
    }
    // A DCC chat (open, or closed by its peer) ends and leaves the outline.
    QRContext* context = m_windows->currentContext();
    const QRCommandServices* services = QRCommandServices::shared();
    // A context that is neither a channel, a query nor a DCC chat is left alone.
    if (context && services && services->isDCCChat(context))
        m_connections->closeConnection(context, QString());
}

void QRMainWindowActions::toggleChannelLogAction()
{
    if (IRCChannel* channel = currentChannel(true))
        channel->setLog(!channel->logIsOpen());
}

void QRMainWindowActions::sendFileAction()
{
    // Guarded because the panel does not block: the channel may be closed before a file is picked,
    // and then nothing is sent.
    QPointer<IRCChannel> channel = currentChannel(true);
    if (!channel) {
        say(tr("Choose a channel or a query to send the file to."));
        return;
    }
    if (!registeredConnectionOrSay(channel))
        return;
    auto* panel = new QFileDialog(m_windows->window(), tr("Send a text file to %1").arg(channel->contextName()));
    panel->setObjectName(QStringLiteral("QuorSendFilePanel"));
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setDirectory(QDir::homePath());
    panel->setWindowModality(Qt::WindowModal);
    // Covers both choosing and cancelling. Deletion waits for the event loop, so fileSelected is
    // still delivered, and m_question turns null afterwards.
    connect(panel, &QDialog::finished, panel, &QObject::deleteLater);
    connect(panel, &QFileDialog::fileSelected, this, [this, channel](const QString& path) {
        if (channel)
            sendFileLines(channel, path);
    });
    // Recorded so that the other questions stay closed while the panel is visible.
    m_question = panel;
    panel->open();
}

void QRMainWindowActions::sendFileLines(IRCChannel* channel, const QString& path)
{
    IRCConnection* connection = channel->connection();
    if (!connection)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(tr("Error: %1 cannot be read (%2).").arg(path, file.errorString()), channel);
        return;
    }
    // Text files are read as UTF-8, Latin-1 where they are not; anything holding a NUL byte is
    // not text and would reach the channel as garbage.
    const QByteArray bytes = file.readAll();
    if (bytes.contains('\0')) {
        say(tr("Error: %1 is not a text file.").arg(path), channel);
        return;
    }
    // Stateless makes a sequence cut off at the end of the file count as an error too, instead of
    // being kept for a next call that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() only prepares the conversion; storing it in a QString runs it. With auto here,
    // hasError() below would be asked before anything was decoded.
    QString text = utf8.decode(bytes);
    // One bad sequence sends the whole file through Latin-1, not just the line holding it: a lone
    // byte 0xE9 makes every line be read that way.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // A blank line would be refused by the server ("No text to send"): it is left out.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // SkipEmptyParts drops empty lines but keeps those made of blanks. trimmed() serves only
        // as the test; the line goes out with its indentation.
        if (!line.trimmed().isEmpty())
            connection->sendPRIVMSG(channel->contextName(), line);
    }
}

void QRMainWindowActions::clearHighlightsInAllChannel()
{
    for (QRContext* context : m_connections->contexts())
        NotificationCenter::defaultCenter()->post(MarkAllHighlightsAsRead, context);
    // Done once after the loop, when every context has been notified, rather than per context.
    m_windows->reloadOutline();
}

void QRMainWindowActions::openNewQuery(const QString& nick)
{
    // The warning belongs to the main window; pointing m_question at it makes a refused query
    // count as the open question.
    if (!m_windows->openNewQuery(connectionOf(m_windows->currentContext()), nick) && m_windows->queryWarning())
        m_question = m_windows->queryWarning();
}
