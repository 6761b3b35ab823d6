#pragma once
// weechat-headless as a second real user on a test server, with a fresh --dir folder. It is
// driven through its FIFO plugin (a named pipe in that folder: each line "buffer *command") and
// read from its logger files, which it writes at once (flush delay 0). Its own anti-flood delay
// is off, so "/repeat N /msg #c text" reaches the server as one burst.

#include "Peers.h"

#include <QString>
#include <memory>

class WeechatPeer {
public:
    // weechat connected to 127.0.0.1:port as nick and registered; null with why set otherwise
    // (why ends with "is not installed" when weechat-headless or its FIFO plugin is missing).
    static std::unique_ptr<WeechatPeer> start(quint16 port, const QString& nick, QString* why, int timeoutMs = 20000);
    ~WeechatPeer();
    WeechatPeer(const WeechatPeer&) = delete;
    WeechatPeer& operator=(const WeechatPeer&) = delete;

    QString nick() const { return m_nick; }
    // weechat's --dir folder (its xfer downloads go to <home>/xfer unless a test sets another).
    QString home() const { return m_process.dirPath(); }
    // Runs a command (or sends text) in a buffer: the server buffer when buffer is empty, else a
    // channel or query buffer by its name ("#c"). False when the pipe could not take the line.
    bool command(const QString& text, const QString& buffer = QString());
    // "/join channel"; waits until weechat shows the channel's user count.
    bool join(const QString& channel, int timeoutMs = 15000);
    bool say(const QString& target, const QString& text);
    // count messages of text to target in one burst ("/repeat count /msg target text").
    bool burst(const QString& target, int count, const QString& text);

    // The log of a buffer: a channel ("#c"), a query (the other nick), or the server buffer
    // (empty). Lines read "YYYY-MM-DD HH:MM:SS<TAB>prefix<TAB>message"; the prefix of a message
    // is the sender with its channel prefix ("@nick").
    QString log(const QString& buffer = QString()) const;
    // The messages of sender in a buffer's log, in order.
    QStringList messagesFrom(const QString& sender, const QString& buffer) const;
    // Waits until the buffer's log contains text.
    bool waitForLog(const QString& text, const QString& buffer = QString(), int timeoutMs = 15000) const;

    // DCC chats: loads the xfer plugin and accepts every chat offered from then on.
    bool enableChats();
    // Sends text in the DCC chat with nick; the log of that chat.
    bool sayInChat(const QString& nick, const QString& text);
    QString chatLog(const QString& nick) const;

private:
    WeechatPeer() = default;
    // Writes one "buffer *text" line to the FIFO; buffer is a buffer's full name.
    bool writeFifo(const QString& buffer, const QString& text);
    QString logPath(const QString& buffer) const;

    RunningPeer m_process; // its folder is weechat's --dir
    QString m_nick;
};
