#pragma once
// A relay between a client and a real server that holds back what the server sends until the test
// lets it through, so that a registration takes as long as the test needs (a real network's
// server may take seconds to welcome a client). What the client sends goes to the server at once;
// what the server sends is kept, byte for byte, and passed on unchanged once release() is called
// (and at once from then on). When the server ends the link, the client's ends after everything
// held was passed on. It runs on a thread of its own, so the test may wait on its own thread.
// Each client the relay accepts gets a link of its own to the server, held the same way.

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class HeldRelayWorker;

class HeldRelay {
public:
    // Relays to the server at port on 127.0.0.1.
    explicit HeldRelay(quint16 serverPort);
    ~HeldRelay();
    HeldRelay(const HeldRelay&) = delete;
    HeldRelay& operator=(const HeldRelay&) = delete;

    // The port clients connect to (127.0.0.1); 0 when the relay could not listen.
    quint16 port() const { return m_port; }
    // Passes on what the server sent so far, and everything it sends later as it comes.
    void release();
    // How many bytes of the server's the relay holds back now (any thread).
    qint64 heldBytes() const;
    // Clients accepted so far.
    int clients() const;

private:
    // Runs work on the relay's thread and waits for it.
    void runThere(const std::function<void()>& work);

    QThread m_thread;
    HeldRelayWorker* m_worker = nullptr;
    quint16 m_port = 0;
};
