#pragma once
// The socket a test that drives a real program asks what the program shows: off unless the
// environment variable given names a local socket path; then it listens there (for the user only)
// and answers each query line with one line of JSON made by the program's own answer function.
// Main thread only.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

class ProbeServer : public QObject {
public:
    using Answer = std::function<QJsonObject(const QString& query)>;

    // Listening on the socket the variable environmentVariable names, answering with answer; null
    // when it names none, or when it cannot listen there (that is written to the error output,
    // under the program's name).
    static std::unique_ptr<ProbeServer> fromEnvironment(const char* environmentVariable, const char* program,
                                                        Answer answer);
    ~ProbeServer() override;

private:
    explicit ProbeServer(Answer answer);
    void acceptConnections();

    Answer m_answer;
    QLocalServer* m_server = nullptr;
};
