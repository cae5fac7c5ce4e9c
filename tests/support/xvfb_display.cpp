/*
 * Starts Xvfb and learns its display number through a pipe: the child gets the pipe's write end as
 * descriptor 3 and "-displayfd 3". The parent reads digits up to a newline, then keeps ":N".
 * stop() sends SIGTERM and waits for the child, and it runs from both the constructor's failure
 * path and the destructor.
 */
#include "tests/support/xvfb_display.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so Xvfb inherits the test process's environment.
extern char** environ;

namespace gs::test {

XvfbDisplay::XvfbDisplay() {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of other children, while dup2 to descriptor 3 gives Xvfb
    // a copy without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("XvfbDisplay: pipe failed");
    // The server writes its display number to this descriptor once it accepts clients.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // Xvfb's stderr is sent to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          nullptr};
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        throw std::runtime_error(std::string("XvfbDisplay: cannot start Xvfb: ") + std::strerror(rc));
    }
    std::string number;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // No digits arrived, so the spawned server is terminated and reaped before the throw.
    if (number.empty()) {
        stop();
        throw std::runtime_error("XvfbDisplay: Xvfb reported no display");
    }
    display_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() { stop(); }

void XvfbDisplay::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Retries only when waitpid is interrupted by a signal; any other failure ends the loop.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace gs::test
