/*
 * Builds one-person channels for private chats: the constructor enters the partner as a member,
 * and the overrides drop quits and synchronization and add a sound to messages.
 */
#include "IRCQuery.h"

IRCQuery::IRCQuery(const QString& nick) : IRCChannel(nick, Kind::Query)
{
    insertUser(nick);
}

std::shared_ptr<IRCQuery> IRCQuery::queryWithNick(const QString& nick)
{
    return std::static_pointer_cast<IRCQuery>(adopt(new IRCQuery(nick)));
}

void IRCQuery::eventUserQuit(const QString&) {}

void IRCQuery::eventPRIVMSG(const QString& text, QStringView nick, QStringView userhost)
{
    IRCChannel::eventPRIVMSG(text, nick, userhost);
    playSound(QStringLiteral("PrivateMessage"));
}

void IRCQuery::checkSynchronization() {}
