/*
 * Cuts the process down to the asking user and at most the right to bind low ports, through raw
 * capget and capset calls. dropToServingUser has to run before other threads start, because
 * capabilities belong to single threads. The right then stays permitted but not effective, and
 * raiseBindRight and lowerBindRight switch it on and off for the calling thread.
 */
#include "IdentPrivileges.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace IdentPrivileges {

namespace {

// CAP_NET_BIND_SERVICE is 10, so this is 0x400, in the first of the two 32-bit words.
constexpr uint32_t BindBit = 1u << CAP_NET_BIND_SERVICE;

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool readCapabilities(Capabilities& caps)
{
    return ::syscall(SYS_capget, &caps.header, caps.data) == 0;
}

bool writeCapabilities(Capabilities& caps)
{
    return ::syscall(SYS_capset, &caps.header, caps.data) == 0;
}

// Keeps at most the bind right, permitted; effective as asked.
bool keepOnlyBindRight(bool effective)
{
    Capabilities caps;
    if (!readCapabilities(caps))
        return false;
    // Tests the permitted set, because a right lowered earlier is missing from the effective one
    // yet may be raised again.
    const bool held = caps.data[0].permitted & BindBit;
    for (auto& word : caps.data)
        word = {};
    if (held) {
        caps.data[0].permitted = BindBit;
        caps.data[0].effective = effective ? BindBit : 0;
    }
    return writeCapabilities(caps);
}

std::string failure(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

bool dropToServingUser(std::string* why)
{
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    if (::geteuid() == 0) {
        uid_t uid = ::getuid();
        if (const char* asked = std::getenv("PKEXEC_UID"); asked && *asked) {
            char* end = nullptr;
            errno = 0;
            const unsigned long value = std::strtoul(asked, &end, 10);
            // The limit leaves out 0xffffffff, which setresuid takes as "leave unchanged". "1000"
            // passes; "12x" stops at the x and is refused.
            if (errno || *end || value > 0xfffffffeUL) {
                *why = "PKEXEC_UID is not a user id";
                return false;
            }
            uid = uid_t(value);
        }
        gid_t gid = ::getgid();
        if (const passwd* entry = ::getpwuid(uid))
            gid = entry->pw_gid;
        else if (uid != 0)
            gid = gid_t(uid);
        // Nothing of root is needed later but the bind right: keep no other even in the bounding set.
        for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) {
            if (cap != CAP_NET_BIND_SERVICE)
                ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
        }
        // Without this, the change from user 0 to another would clear the permitted set, and the
        // bind right with it.
        if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) {
            *why = failure("keeping the bind right");
            return false;
        }
        // Groups change before the user, since the right to change them does not outlast the
        // switch.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0) {
            *why = failure("changing the group");
            return false;
        }
        if (::setresuid(uid, uid, uid) != 0) {
            *why = failure("changing the user");
            return false;
        }
        ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0);
    }
    if (!keepOnlyBindRight(false)) {
        *why = failure("dropping the capabilities");
        return false;
    }
    // Nothing the daemon could ever run gains privileges.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    return true;
}

void raiseBindRight()
{
    keepOnlyBindRight(true);
}

void lowerBindRight()
{
    keepOnlyBindRight(false);
}

} // namespace IdentPrivileges
