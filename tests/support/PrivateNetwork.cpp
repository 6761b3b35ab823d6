/*
 * Moves the calling thread into a fresh network namespace, then brings up the loopback interface
 * there, which starts out down.
 */
#include "PrivateNetwork.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

bool enterPrivateNetwork(QString* why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = QStringLiteral("no network namespace of the test's own (unshare: %1)")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        // SIOCSIFFLAGS replaces the whole set, so IFF_UP is added to the flags just read.
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // The message is built before close(), which could overwrite errno.
    if (!up)
        *why = QStringLiteral("the loopback interface of the private network is not up: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return up;
}
