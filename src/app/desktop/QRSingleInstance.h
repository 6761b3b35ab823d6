#pragma once
// One running Quor per user settings folder. The first instance holds a lock on the folder (an
// flock on the folder itself, held as long as the process lives, so a read-only folder can be
// locked too) and listens on a local socket named after
// the folder, in the user's private runtime folder; a later `quor` hands its arguments (irc and
// ircs URLs, script files, made absolute) to it and leaves. The lock tells a live instance from
// one that crashed: only a socket whose folder is not locked is left over and removed. Either side
// talks only to a peer of its own user (SO_PEERCRED). Main thread only.
//
// The hand-over: the later instance sends the list, the running one answers "OK" once it has it
// whole, the later one confirms with "GO" and only then is the list opened. A later instance that
// gives up waiting never confirms, so what it carried is not opened after it has said it failed.

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class QRSingleInstance : public QObject {
    Q_OBJECT
public:
    // How long a start waits for the running instance to take its arguments (it may be busy,
    // or stopped) before it says it cannot start.
    static constexpr int HandOverTimeoutMs = 30000;

    enum class Start {
        HandedOver,     // a running instance took the arguments: leave
        First,          // this instance holds the settings folder: run
        Refused,        // another live instance holds it and did not take them: leave, saying why
    };

    explicit QRSingleInstance(QObject* parent = nullptr);
    ~QRSingleInstance() override;

    // The socket's path for the current settings folder; empty (with why) when the user has no
    // private runtime folder.
    static QString serverName(QString* why = nullptr);
    // Hands arguments to a running instance of the same user: true when one took them.
    static bool sendToRunningInstance(const QStringList& arguments, int timeoutMs = HandOverTimeoutMs);

    // Hands the arguments to a running instance or takes the settings folder for this one, waiting
    // at most HandOverTimeoutMs for a running instance that does not answer; why says what
    // refused.
    Start start(const QStringList& arguments, QString* why);
    // Starts listening, once start() answered First (removing a socket left by an instance that
    // crashed); false with why set when that failed.
    bool listen(QString* why = nullptr);

Q_SIGNALS:
    // Another instance handed these arguments over.
    void argumentsReceived(const QStringList& arguments);

private:
    bool lockSettingsFolder();
    void readConnection();
    void readFrom(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
    int m_lock = -1;
};
