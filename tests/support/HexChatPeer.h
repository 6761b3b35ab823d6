#pragma once
// HexChat as a second real user on a test server, with the plug-ins it ships (FiSH: "fishlim",
// from hexchat-plugins), as a user runs it: its default settings but for logging and the start-up
// windows. It runs on an Xvfb display and a D-Bus bus of its own (run as root, HexChat itself runs
// as nobody: as root it stops at a warning window), with a fresh configuration folder.
//
// The test drives it through HexChat's D-Bus interface (org.hexchat.service): a command runs in
// the window named, as if typed there ("SAY text" is text typed into the input line, which FiSH
// encrypts where a key is set). What HexChat shows is read from its logs, one file per window,
// without time stamps: "<nick>\ttext" for a message, "*\tnick text" for an action.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

class DBusPeer;

class HexChatPeer {
public:
    // HexChat connected to 127.0.0.1:port as nick and registered; null with why set otherwise
    // (why ends with "is not installed" when hexchat, its FiSH plug-in, Xvfb or dbus-daemon is
    // missing).
    static std::unique_ptr<HexChatPeer> start(quint16 port, const QString& nick, QString* why,
                                              int timeoutMs = 60000);
    // A HexChat for each of clients (its port and nick), as start gives them, started side by side
    // and then waited for: all of them, or none with why set.
    struct Client {
        quint16 port;
        QString nick;
    };
    static std::vector<std::unique_ptr<HexChatPeer>> startAll(const QList<Client>& clients, QString* why,
                                                              int timeoutMs = 60000);
    ~HexChatPeer();
    HexChatPeer(const HexChatPeer&) = delete;
    HexChatPeer& operator=(const HexChatPeer&) = delete;

    QString nick() const { return m_nick; }
    // HexChat's configuration folder (hexchat.conf, addon_fishlim.conf, logs/).
    QString configDir() const;

    // Runs command (without "/") in the window of a channel or query (empty: the server's
    // window); false when there is no such window or HexChat did not answer.
    bool command(const QString& window, const QString& command);
    // "JOIN channel", then waits until HexChat shows that it talks there.
    bool join(const QString& channel, int timeoutMs = 30000);
    // FiSH's SETKEY for a channel or nick ("cbc:" before the key asks for CBC); waits until FiSH
    // says it stored the key.
    bool setKey(const QString& target, const QString& key, int timeoutMs = 30000);
    // Text typed into the window's input line (FiSH encrypts it where a key is set).
    bool say(const QString& window, const QString& text);
    // "/me text" typed in the window.
    bool me(const QString& window, const QString& text);
    // FiSH's TOPIC+: the window's channel topic, encrypted.
    bool setEncryptedTopic(const QString& channel, const QString& topic);

    // The lines of a window's log so far (a channel, a query's nick, or "server").
    QStringList windowLog(const QString& window) const;
    // Waits until done is true of the window's log.
    bool waitForLog(const QString& window, const std::function<bool(const QStringList&)>& done,
                    int timeoutMs = 30000) const;
    // Waits until a line of the window's log contains text.
    bool waitForLogLine(const QString& window, const QString& text, int timeoutMs = 30000) const;
    // What HexChat printed on its standard output and error.
    QString output() const;

private:
    HexChatPeer();
    bool startDisplay(QString* why);
    // Starts HexChat on the display and bus; waitUntilRegistered waits until it is on the bus and
    // registered with the server.
    bool launch(quint16 port, QString* why);
    bool waitUntilRegistered(QString* why, int timeoutMs);
    // The path of the D-Bus plug-in object of this client, made on first use.
    QString pluginPath();
    bool call(const QString& method, const QVariantList& arguments, QVariant* result = nullptr);
    bool setWindow(const QString& window);
    QString logPath(const QString& window) const;

    QString m_nick;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_display;
    QString m_displayName;
    std::unique_ptr<DBusPeer> m_bus;
    QString m_busName;
    std::unique_ptr<QProcess> m_hexchat;
    QString m_pluginPath;
};
