#include "DbusSession.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ruvia::test {

DbusSession::~DbusSession() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool DbusSession::start() {
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        return false;
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        std::perror("fork");
        return false;
    }
    if (pid_ == 0) {
        // Ends with the test program even when that is killed (a ctest timeout).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const std::string option = "--print-address=" + std::to_string(fds[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", option.c_str(),
                 static_cast<char*>(nullptr));
        std::perror("dbus-daemon");
        ::_exit(127);
    }
    ::close(fds[1]);
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || c == '\n') {
            break;
        }
        address_.push_back(c);
    }
    ::close(fds[0]);
    if (address_.empty()) {
        std::fprintf(stderr, "dbus-daemon did not report an address\n");
        return false;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return true;
}

} // namespace ruvia::test
