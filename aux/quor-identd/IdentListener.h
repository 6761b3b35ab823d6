#pragma once
// The ident daemon's listener: a thread that accepts on TCP port 113 (IPv4, every interface) and
// answers each connection's one query (IdentAnswer), never blocked by one peer: sockets are
// non-blocking, a peer that says nothing is dropped after ReceiveTimeout, and at most
// MaxPeers are served at once (the oldest goes when another comes). Each connection is closed a
// second after its reply. Driven from the daemon's control thread; launch, suspend and running
// may be called from that one thread only.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class IdentListener {
public:
    static constexpr std::chrono::seconds ReceiveTimeout{30};
    static constexpr std::size_t MaxPeers = 32;

    IdentListener() = default;
    ~IdentListener();
    IdentListener(const IdentListener&) = delete;
    IdentListener& operator=(const IdentListener&) = delete;

    // Binds the port and starts the thread, which answers with userName (sanitised). 0 when
    // listening (also when it already was: nothing changes then), else the errno of what failed.
    int launch(const std::string& userName, unsigned short port = 113);
    // Stops listening and waits for the thread; the port is free again afterwards.
    void suspend();
    bool running() const { return m_running.load(); }

private:
    void serve(int listening, std::string userName);

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_suspend{false};
    int m_wake = -1;
};
