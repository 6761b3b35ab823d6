/*
 * Runs an ident server as one poll loop on its own thread. launch binds the listening socket on
 * the calling thread and hands it to serve, which owns it from then on and closes it at the end. A
 * connection gathers bytes until a line end, the size limit, the end of its stream or its
 * deadline, is answered from a fresh read of the kernel's socket tables, and lingers briefly
 * before it is closed. suspend sets a flag and signals an eventfd, so a loop waiting in poll ends
 * at once.
 */
#include "IdentListener.h"

#include "IdentAnswer.h"
#include "IdentPrivileges.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One accepted connection, whose socket serve must close. deadline first limits the wait for a
// query; answer() then moves it to limit the wait for the asker to hang up.
struct Peer {
    int socket = -1;
    std::string received;
    Clock::time_point deadline;
    bool answered = false;
};

// Reads until read gives 0 or fails, since files under /proc report no useful size beforehand. A
// file that cannot be opened gives empty text.
std::string readFile(const char* path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return text;
}

// Both tables are needed though the daemon listens on IPv4 only: an IPv4 connection made through a
// dual-stack IPv6 socket is listed in tcp6, under its mapped address.
std::vector<IdentAnswer::SocketEntry> socketTables()
{
    std::vector<IdentAnswer::SocketEntry> all = IdentAnswer::parseSocketTable(readFile("/proc/net/tcp"), false);
    const auto v6 = IdentAnswer::parseSocketTable(readFile("/proc/net/tcp6"), true);
    all.insert(all.end(), v6.begin(), v6.end());
    return all;
}

in6_addr endpointAddress(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return IdentAnswer::mappedIPv4(reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    if (address.ss_family == AF_INET6)
        return reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    return {};
}

// The query as far as it goes: up to its line end, or all of it when none came.
std::string_view queryLine(const std::string& received)
{
    // The length 3 is given because the literal would otherwise end at its NUL. For "6191, 23\r\n"
    // end is 8 and the view is "6191, 23"; without a match end is npos, which substr takes as
    // everything.
    const std::size_t end = received.find_first_of(std::string_view("\r\n\0", 3));
    return std::string_view(received).substr(0, end);
}

void answer(Peer& peer, const std::string& userName)
{
    // Set before anything can fail, so a peer that gets no reply (its addresses cannot be read, or
    // its query has no comma) is still closed by serve a second later.
    peer.answered = true;
    peer.deadline = Clock::now() + std::chrono::seconds(1);
    sockaddr_storage local{}, remote{};
    socklen_t localLength = sizeof local, remoteLength = sizeof remote;
    if (::getsockname(peer.socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
        || ::getpeername(peer.socket, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
        return;
    const IdentAnswer::Asker asker{endpointAddress(local), endpointAddress(remote)};
    const auto line = IdentAnswer::reply(queryLine(peer.received), asker, socketTables(), ::getuid(), userName);
    if (line)
        [[maybe_unused]] ssize_t n = ::send(peer.socket, line->data(), line->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

IdentListener::~IdentListener()
{
    suspend();
}

int IdentListener::launch(const std::string& userName, unsigned short port)
{
    if (m_running.load()) {
        syslog(LOG_NOTICE, "Quor Ident deamon already running");
        return 0;
    }
    suspend(); // a listener that ended on its own is joined before the next
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listening < 0) {
        const int error = errno;
        syslog(LOG_ERR, "Quor Ident deamon: i cannot create a socket");
        return error;
    }
    const int one = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    IdentPrivileges::raiseBindRight();
    const int bound = ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Saved before lowerBindRight, whose system calls may overwrite errno.
    const int bindError = errno;
    IdentPrivileges::lowerBindRight();
    if (bound != 0) {
        syslog(LOG_ERR, "QuorIdent: %% bind() failed, errno=%d", bindError);
        ::close(listening);
        return bindError;
    }
    if (::listen(listening, int(MaxPeers)) != 0) {
        const int error = errno;
        syslog(LOG_ERR, "QuorIdent: %% listen() failed, errno=%d", error);
        ::close(listening);
        return error;
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        const int error = errno;
        ::close(listening);
        return error;
    }
    // Both flags are set before the thread exists: a leftover m_suspend would end serve at once,
    // and a later store to m_running could overwrite the false that serve leaves when it ends.
    m_suspend.store(false);
    m_running.store(true);
    m_thread = std::thread(&IdentListener::serve, this, listening, IdentAnswer::sanitizeUserName(userName));
    return 0;
}

void IdentListener::suspend()
{
    if (!m_thread.joinable())
        return;
    // The flag goes first, so the woken thread finds it set. m_wake must stay open until the join,
    // as serve polls it.
    m_suspend.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    m_thread.join();
    ::close(m_wake);
    m_wake = -1;
}

void IdentListener::serve(int listening, std::string userName)
{
    std::list<Peer> peers;
    std::vector<pollfd> polled;
    while (!m_suspend.load()) {
        polled.assign({{m_wake, POLLIN, 0}, {listening, POLLIN, 0}});
        auto nearest = Clock::time_point::max();
        for (const Peer& peer : peers) {
            // Even with no events asked for, poll reports POLLHUP and POLLERR, which is all an
            // answered peer waits for.
            polled.push_back({peer.socket, short(peer.answered ? 0 : POLLIN), 0});
            nearest = std::min(nearest, peer.deadline);
        }
        int timeout = -1;
        if (nearest != Clock::time_point::max()) {
            // Rounded up, so poll does not return just short of the deadline and spin: 0.4 ms left
            // gives 1, not 0. A deadline already past gives 0, which polls without waiting.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
            timeout = int(std::max<long long>(0, std::min<long long>(left, 60000)));
        }
        // An interrupted poll falls through with revents still 0, so that pass checks only the
        // deadlines.
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
            syslog(LOG_ERR, "QuorIdent: %% accept() failed");
            break;
        }
        if (m_suspend.load())
            break;
        // The peers first, while polled still lines up with them.
        std::size_t index = 2;
        for (auto it = peers.begin(); it != peers.end(); ++index) {
            Peer& peer = *it;
            const short events = polled[index].revents;
            bool done = false;
            if (!peer.answered && (events & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[IdentAnswer::MaxQueryLength];
                // Never 0, as a peer that reaches the limit is answered and not read again; a recv
                // of 0 therefore means the asker closed its side.
                const std::size_t room = IdentAnswer::MaxQueryLength - peer.received.size();
                const ssize_t n = ::recv(peer.socket, buffer, room, MSG_DONTWAIT);
                if (n > 0)
                    peer.received.append(buffer, std::size_t(n));
                const bool ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
                if (peer.received.find('\n') != std::string::npos || peer.received.size() >= IdentAnswer::MaxQueryLength
                    || (ended && !peer.received.empty()))
                    answer(peer, userName);
                else if (ended)
                    done = true;
            }
            if (peer.answered && (events & (POLLHUP | POLLERR)))
                done = true; // the asker has gone: nothing more to wait for
            if (!done && Clock::now() >= peer.deadline) {
                if (!peer.answered && !peer.received.empty())
                    answer(peer, userName); // a query without line end: what came is the query
                else
                    done = true;
            }
            if (done) {
                ::close(peer.socket);
                it = peers.erase(it);
            } else {
                ++it;
            }
        }
        if (polled[1].revents & POLLIN) {
            for (;;) {
                const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (accepted < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED
                        && errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM)
                        syslog(LOG_ERR, "QuorIdent: %% accept() failed");
                    break;
                }
                // New peers go to the back, so the front is the oldest, answered or not.
                if (peers.size() >= MaxPeers) {
                    ::close(peers.front().socket);
                    peers.pop_front();
                }
                peers.push_back({accepted, {}, Clock::now() + ReceiveTimeout, false});
            }
        }
    }
    for (Peer& peer : peers)
        ::close(peer.socket);
    ::close(listening);
    m_running.store(false);
}
