#pragma once
// A loopback TCP port that refuses connections for as long as the object lives. A port from
// Peers::freePort() is free only at that moment: a test running in parallel may start listening
// there at any time. This one stays bound, so nobody else can, but is never listened on.

#include <QtGlobal>

class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    // The port on 127.0.0.1; 0 when none could be bound.
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};
