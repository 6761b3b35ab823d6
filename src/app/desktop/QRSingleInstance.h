#pragma once
// One running Quor per user settings folder: the first instance listens on a local socket named
// after the folder; a later `quor` hands its arguments (irc and ircs URLs, script files, made
// absolute) to it and leaves. Main thread only.

#include <QObject>
#include <QStringList>

class QLocalServer;

class QRSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit QRSingleInstance(QObject* parent = nullptr);
    ~QRSingleInstance() override;

    // The socket name for the current settings folder.
    static QString serverName();
    // Hands arguments to a running instance: true when one took them.
    static bool sendToRunningInstance(const QStringList& arguments, int timeoutMs = 2000);
    // Starts listening (removing a socket left by a crashed instance); false when that failed.
    bool listen();

Q_SIGNALS:
    // Another instance handed these arguments over.
    void argumentsReceived(const QStringList& arguments);

private:
    void readConnection();

    QLocalServer* m_server = nullptr;
};
