#pragma once
// A private conversation with one nick: a channel whose one member is that person. It never
// waits for names or modes, never asks WHO, ignores quits (the connection shows them), and a
// message in it plays the private-message sound.

#include "IRCChannel.h"

class IRCQuery : public IRCChannel {
    Q_OBJECT
public:
    // A new query named after nick, with nick as its member; on any thread, like a channel.
    static std::shared_ptr<IRCQuery> queryWithNick(const QString& nick);

    void eventUserQuit(const QString& address) override;
    void eventPRIVMSG(const QString& text, QStringView nick, QStringView userhost) override;
    void checkSynchronization() override;

private:
    explicit IRCQuery(const QString& nick);
};
