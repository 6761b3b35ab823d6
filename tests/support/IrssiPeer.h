#pragma once
// irssi as a second real user on a test server. It runs in a tmux server of its own (in the
// foreground, as our child, so it ends with the test even when the test crashes), with a fresh
// home folder; every window is logged to one file ("all.log") and each channel or query window
// to a file of its own, which is where the test reads what irssi shows. Commands are typed into
// its input line byte by byte, so no text is taken for a tmux key name or command separator.
//
// Reading what irssi shows waits for the answer to the request just made (text after the log's
// end at the time of the request), never for a fixed time.

#include "Peers.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class IrssiPeer {
public:
    // irssi connected to 127.0.0.1:port as nick and registered; null with why set otherwise
    // (why ends with "is not installed" when tmux or irssi is missing).
    static std::unique_ptr<IrssiPeer> start(quint16 port, const QString& nick, QString* why, int timeoutMs = 20000);
    ~IrssiPeer();
    IrssiPeer(const IrssiPeer&) = delete;
    IrssiPeer& operator=(const IrssiPeer&) = delete;

    QString nick() const { return m_nick; }
    // irssi's home folder (its DCC downloads land where a test sets dcc_download_path).
    QString home() const { return m_server.dirPath(); }
    // Types text into the input line and presses Enter.
    void type(const QString& text);
    // Types "/join channel" and waits until irssi listed the channel's users.
    bool join(const QString& channel, int timeoutMs = 15000);

    // Every line irssi printed so far, in every window ("HH:MM text" per line).
    QString logs() const;
    // The log of one window: a channel ("#c") or a query (the other nick); empty before it opened.
    QString windowLog(const QString& name) const;
    // How many times the log of window (a channel) shows nick joining it.
    qsizetype joinsSeen(const QString& window, const QString& nick) const;
    // Waits until logs() contains text.
    bool waitForLog(const QString& text, int timeoutMs = 15000) const;

    // Types "/names channel" and answers the users irssi lists, each with the prefix irssi
    // shows ("@op", "+voice", "plain"), sorted; nothing when the list did not come in time or
    // did not add up to irssi's own total.
    std::optional<QStringList> names(const QString& channel, int timeoutMs = 15000);
    // Types "/mode channel" and answers the modes irssi shows for it ("+klnt key 10", "+").
    std::optional<QString> modes(const QString& channel, int timeoutMs = 15000);
    // What the terminal shows right now.
    QString screen() const;

private:
    IrssiPeer() = default;
    bool tmux(const QStringList& arguments, QString* why = nullptr, QString* output = nullptr) const;
    QString logPath() const;
    qsizetype logSize() const;
    // The lines of all.log written after offset.
    QStringList linesAfter(qsizetype offset) const;

    RunningPeer m_server; // the tmux server; its folder is irssi's home
    QString m_tmux;
    QString m_socket;
    QString m_nick;
};
