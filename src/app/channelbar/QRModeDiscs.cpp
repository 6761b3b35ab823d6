/*
 * Fills two rows of mode discs, lights them from a channel's or connection's state, and turns
 * clicks into MODE commands. Everything hangs on one order: the discs added, the states arrays,
 * the letter strings and the enums in the header must agree index by index, so a new disc means
 * changing them together. A row has to be filled before its modes are shown. Clicks change no disc
 * here; they only send, and the row is lit again by the next show call. Values that need typing
 * come back later through a callback.
 */
#include "QRModeDiscs.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRContext.h"
#include "QRModeView.h"
#include "QRSheetServices.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

// The letters of the channel discs t to m and of the user discs invisible to operator.
const QString ChannelFlagLetters = QStringLiteral("tnsipm");
// The position of a letter is its disc's index less InvisibleDisc, so the order must follow
// UserDisc.
const QString UserModeLetters = QStringLiteral("iwso");

// These are free functions without QObject's tr(), so the translation context is named here.
QString tr(const char* text)
{
    return QCoreApplication::translate("QRModeDiscs", text);
}

QString sign(bool discWasOn)
{
    return discWasOn ? QStringLiteral("-") : QStringLiteral("+");
}

// A null connection counts as not registered, which lets callers pass channel->connection()
// unchecked.
bool isRegistered(const IRCConnection* connection)
{
    return connection && connection->status() == QRContext::stsR;
}

void askChannelKey(IRCChannel* channel, bool discWasOn, const QRModeDiscs::Ask& ask)
{
    // The answer may come after the channel is gone. The guarded pointer is then null, and the
    // connection is looked up only at that time, so nothing stale is used.
    QPointer<IRCChannel> guarded(channel);
    ask(tr("Enter the channel key:"), channel->channelKey(), [guarded, discWasOn](const QString& entry) {
        const QString key = entry.trimmed();
        IRCConnection* connection = guarded ? guarded->connection() : nullptr;
        if (key.isEmpty() || !connection)
            return;
        // The key goes along for removal too: "abc" typed for a lit disc sends "-k" with abc. An
        // empty entry has already ended the call without a message.
        connection->sendMODE(guarded->contextName(), sign(discWasOn) + QLatin1Char('k'), key);
    });
}

// A limit of no users (or fewer) is no limit at all: the server would refuse or misread it.
void askUsersLimit(IRCChannel* channel, const QRModeDiscs::Ask& ask, const QRModeDiscs::Say& say)
{
    QPointer<IRCChannel> guarded(channel);
    // The callback takes its own copy of say, because the caller's reference may no longer be
    // valid when the answer arrives.
    ask(tr("New users limit:"), QString::number(channel->maxUsers()), [guarded, say](const QString& entry) {
        bool number = false;
        const int limit = entry.trimmed().toInt(&number);
        IRCConnection* connection = guarded ? guarded->connection() : nullptr;
        if (!connection)
            return;
        // toInt() clears number for empty text, for letters and for values too big for an int.
        // "25" sends "+l" with 25; "0" and "abc" only show the message. No "-l" is sent from here,
        // even when the disc was lit.
        if (!number || limit <= 0) {
            say(tr("Error: the users limit must be a number above 0."));
            return;
        }
        connection->sendMODE(guarded->contextName(), QStringLiteral("+l"), QString::number(limit));
    });
}

} // namespace

QPixmap QRModeDiscs::lockImage(bool locked)
{
    QPixmap image(13, 13);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = locked ? QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.8f) : QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.4f);
    painter.setPen(QPen(color, 1.6));
    QPainterPath shackle;
    shackle.moveTo(4, 6);
    shackle.lineTo(4, 4);
    // Half a circle, drawn clockwise from the left side to the right.
    shackle.arcTo(QRectF(4, 1, 5, 5), 180, -180);
    // The body starts at y 6: the closed shackle reaches it, while the open one stops at 4 and
    // leaves its right leg hanging above.
    shackle.lineTo(9, locked ? 6 : 4);
    painter.drawPath(shackle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(2.5, 6, 8, 6), 1.5, 1.5);
    return image;
}

void QRModeDiscs::addChannelDiscs(QRModeView* view)
{
    view->setObjectName(QStringLiteral("QRChannelModeView"));
    // The image must go in first to become LockDisc, index 0. The six flag letters then take 1 to
    // 6, and k and l take 7 and 8. The view should be empty, since discs are appended.
    view->addImage(lockImage(false), lockImage(true));
    for (QChar letter : ChannelFlagLetters + QStringLiteral("kl"))
        view->addDiscWithCharacter(letter);
}

void QRModeDiscs::addUserDiscs(QRModeView* view)
{
    view->setObjectName(QStringLiteral("QRUserModeView"));
    for (QChar letter : QStringLiteral("a") + UserModeLetters)
        view->addDiscWithCharacter(letter);
    view->setToolTip(tr("Your user modes:\na = away\ni = invisible\nw = wallops\ns = server notices\no = operator"));
}

void QRModeDiscs::showChannelModes(QRModeView* view, const IRCChannel* channel)
{
    // A query has no channel modes, so it is shown like no channel at all.
    if (channel && channel->isQuery())
        channel = nullptr;
    view->setEnabled(channel != nullptr);
    if (!channel) {
        view->clearModes();
        return;
    }
    // In the order of ChannelDisc. The n disc is lit when outside messages are not let in, hence
    // the negation; the limit disc is lit for any limit above 0.
    const bool states[] = {channel->cryptEngine() != nullptr,
                           channel->topicOnlyOperator(),
                           !channel->outMessagesChannel(),
                           channel->secretChannel(),
                           channel->inviteChannel(),
                           channel->privateChannel(),
                           channel->moderatedChannel(),
                           channel->keyedChannel(),
                           channel->maxUsers() > 0};
    for (int i = 0; i < int(std::size(states)); ++i)
        view->setModeAtIndex(i, states[i]);
}

void QRModeDiscs::showUserModes(QRModeView* view, const IRCConnection* connection)
{
    view->setEnabled(connection != nullptr);
    if (!connection) {
        view->clearModes();
        return;
    }
    // In the order of UserDisc.
    const bool states[] = {connection->isAway(), connection->invisible(), connection->wallops(),
                           connection->notices(), connection->ircOperator()};
    for (int i = 0; i < int(std::size(states)); ++i)
        view->setModeAtIndex(i, states[i]);
}

std::optional<QString> QRModeDiscs::channelModeChange(int index, bool discWasOn)
{
    // The lock, key and limit discs have no plain flag to send. For the others, index 2 on a lit
    // disc takes letter 1 of the string and gives "-n".
    if (index < TopicDisc || index > ModeratedDisc)
        return std::nullopt;
    return sign(discWasOn) + ChannelFlagLetters.at(index - TopicDisc);
}

std::optional<QString> QRModeDiscs::userModeChange(int index, bool discWasOn)
{
    // Away is not a mode letter here and gives nothing. Index 4 on a dark disc takes letter 3 and
    // gives "+o".
    if (index < InvisibleDisc || index > OperatorDisc)
        return std::nullopt;
    return sign(discWasOn) + UserModeLetters.at(index - InvisibleDisc);
}

void QRModeDiscs::channelDiscClicked(QWidget* window, IRCChannel* channel, int index, bool discWasOn, const Ask& ask,
                                     const Say& say)
{
    if (!channel || channel->isQuery() || index < LockDisc || index > LimitDisc)
        return;
    // Handled before the connection is checked, so the sheet can be opened while not registered.
    if (index == LockDisc) {
        if (QRSheetServices* sheets = QRSheetServices::shared())
            sheets->channelAttributes(window, channel, QRSheetServices::EncryptionTab);
        return;
    }
    IRCConnection* connection = channel->connection();
    if (!isRegistered(connection)) {
        say(tr("You are not on an IRC Server!"));
        return;
    }
    // Once lock, key and limit are taken out, the index lies between TopicDisc and ModeratedDisc,
    // so channelModeChange() has a value to dereference.
    if (index == KeyDisc)
        askChannelKey(channel, discWasOn, ask);
    else if (index == LimitDisc)
        askUsersLimit(channel, ask, say);
    else
        connection->sendMODE(channel->contextName(), *channelModeChange(index, discWasOn));
}

void QRModeDiscs::userDiscClicked(IRCConnection* connection, int index, bool discWasOn, const Say& say)
{
    if (!connection || index < AwayDisc || index > OperatorDisc)
        return;
    if (!isRegistered(connection)) {
        say(tr("You are not on an IRC Server!"));
        return;
    }
    if (index == AwayDisc) {
        // An empty away message is the preferences' default one.
        if (!discWasOn)
            connection->setAwayMessage(QString());
        // On going away the message is set before this call; on coming back it is left as it was.
        connection->sendMarkAway(!discWasOn);
        return;
    }
    // The index is now between InvisibleDisc and OperatorDisc, so the optional holds a value.
    connection->sendMODE(connection->nickname(), *userModeChange(index, discWasOn));
}
