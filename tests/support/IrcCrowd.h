#pragma once
// A crowd of plain IRC clients on a test server (tests/data/peers/irc_crowd.py, one python3
// process on asyncio): they register at start, then join, speak, leave and quit when told, all
// of them or a range of them. Each step returns once the server has handled it for every client
// concerned (its own JOIN/PART echo, a PING round trip, the closed connection), so the next
// step of the test sees a settled server. 500 clients take well under a second to register and
// join on ngircd configured by Peers::startNgircd.

#include "ScriptPeer.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class IrcCrowd {
public:
    // count clients named nickPrefix0 .. nickPrefix(count-1), registered on 127.0.0.1:port;
    // null with why set otherwise.
    static std::unique_ptr<IrcCrowd> start(quint16 port, int count, QString* why,
                                           const QString& nickPrefix = QStringLiteral("crowd"));

    int count() const { return m_count; }
    QString nick(int index) const { return m_prefix + QString::number(index); }

    // The steps, for clients first..last (last < 0: through the last client). False when a
    // client was refused or the step did not finish in time; lastError() says which and why.
    bool join(const QString& channel, int first = 0, int last = -1, const QString& key = QString());
    bool part(const QString& channel, const QString& reason = QString(), int first = 0, int last = -1);
    bool say(const QString& target, const QString& text, int first = 0, int last = -1);
    bool quit(const QString& reason = QString(), int first = 0, int last = -1);
    // Client index sends line as it is.
    bool raw(int index, const QString& line);
    // Client index sends the bytes of line as they are (no CR or LF in them).
    bool rawBytes(int index, const QByteArray& line);
    // Client index writes count lines "text 1" .. "text <count>" to target in one write, as a
    // client sends a paste; returns once the server has handled them all (a server that paces its
    // clients, as ngircd does by default, takes about a third of a second a line).
    bool paste(int index, const QString& target, int count, const QString& text);
    // The same lines, perSecond of them a second, evenly spaced.
    bool pace(int index, const QString& target, int count, double perSecond, const QString& text);
    // What the server lists for channel (NAMES, asked by the first client still connected):
    // every entry with its prefixes, sorted.
    std::optional<QStringList> names(const QString& channel);
    // How many lines of each command (JOIN, PART, QUIT, PRIVMSG, ...) the first client has
    // received from other users.
    QMap<QString, int> heard();
    QString lastError() const { return m_lastError; }

private:
    IrcCrowd() = default;
    bool step(const QString& command, int extraMs = 0);
    QString range(int first, int last) const;
    int timeoutMs() const;

    ScriptPeer m_script;
    QString m_prefix;
    int m_count = 0;
    QString m_lastError;
};
