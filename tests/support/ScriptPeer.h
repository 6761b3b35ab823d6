#pragma once
// A peer written in python3 (a script under tests/data/peers) run as a child of the test: it
// takes one command per line on its standard input and answers each with one line beginning
// "ok" or "error"; other lines it prints are events, kept apart in order. Its first line is
// "ready ..." once it is connected, or "error start why". It is stopped (SIGTERM, then SIGKILL)
// when the object goes, and by the system when the test process dies.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

class ScriptPeer {
public:
    ScriptPeer();
    ~ScriptPeer();
    ScriptPeer(const ScriptPeer&) = delete;
    ScriptPeer& operator=(const ScriptPeer&) = delete;

    // The path of a script in tests/data/peers.
    static QString scriptPath(const QString& name);

    // Starts the script and waits for its "ready" line; that line, or nothing with why set
    // (why ends with "is not installed" when python3 is missing, or when the script reported
    // "error start missing PACKAGE").
    std::optional<QString> start(const QString& script, const QStringList& arguments, QString* why,
                                 int timeoutMs = 30000);
    // Sends command and waits for its answer ("ok VERB ..." or "error VERB why"); nothing when
    // none came in time or the script ended.
    std::optional<QString> request(const QString& command, int timeoutMs = 30000);
    // The event lines printed so far that begin with prefix.
    QStringList events(const QString& prefix = QString());
    // What the script wrote to its standard error.
    QString errors();
    bool isRunning() const;
    void stop();

private:
    void readLines();
    std::optional<QString> nextReply(int timeoutMs);

    QProcess m_process;
    QByteArray m_partial;
    QStringList m_replies;
    QStringList m_events;
    QByteArray m_errors;
};
