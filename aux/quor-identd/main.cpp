// quor-identd: answers ident (RFC 1413) queries on TCP port 113 for the user who started it,
// controlled by that user's Quor over the daemon's standard input and output. One command a
// line, each answered by one line:
//   ENV [IdentUser=<name>]  the name the next LAUNCH reports ("Quor" without one)   -> OK
//   LAUNCH                  bind port 113 and answer queries      -> OK | ERROR <errno>
//   RUNNING                 is the listener running?              -> 1 | 0
//   SUSPEND                 stop listening, free the port         -> OK
//   QUIT                    stop and leave                        -> OK
// The daemon says "HELLO quor-identd" when it is ready, and leaves when its input ends (its
// client quit or crashed).

#include "IdentListener.h"
#include "IdentPrivileges.h"

#include <csignal>
#include <cstring>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace {

void say(const std::string& line)
{
    const std::string text = line + "\n";
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + at, text.size() - at);
        if (n <= 0)
            return;
        at += std::size_t(n);
    }
}

// One line of the input without its line end; false at the end of the input.
bool readLine(std::string& pending, std::string& line)
{
    for (;;) {
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        if (pending.size() > 4096)
            pending.clear(); // no command is that long
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending.append(buffer, std::size_t(n));
    }
}

} // namespace

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    openlog("quor-identd", LOG_PID, LOG_DAEMON);
    std::string why;
    if (!IdentPrivileges::dropToServingUser(&why)) {
        syslog(LOG_ERR, "quor-identd: %s", why.c_str());
        say("ERROR " + why);
        return 1;
    }
    IdentListener listener;
    std::string userName;
    std::string pending, line;
    say("HELLO quor-identd");
    while (readLine(pending, line)) {
        if (line == "ENV") {
            userName.clear();
            say("OK");
        } else if (line.rfind("ENV IdentUser=", 0) == 0) {
            userName = line.substr(std::strlen("ENV IdentUser="));
            say("OK");
        } else if (line == "LAUNCH") {
            const int error = listener.launch(userName);
            say(error ? "ERROR " + std::to_string(error) : std::string("OK"));
        } else if (line == "RUNNING") {
            say(listener.running() ? "1" : "0");
        } else if (line == "SUSPEND") {
            listener.suspend();
            say("OK");
        } else if (line == "QUIT") {
            listener.suspend();
            say("OK");
            return 0;
        } else {
            say("ERROR unknown command");
        }
    }
    listener.suspend();
    return 0;
}
