#include "browser/launch.h"

#include "base/log.h"
#include "browser/executable_search.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace gs {

namespace {

// File descriptors released on every return path of the parent.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Everything the child needs, prepared before fork: after fork in a threaded program only
// async-signal-safe calls are allowed, so no allocation, no PATH search, no logging there.
struct ChildPlan {
    std::string path;
    std::vector<char*> argv;
    pid_t parent = 0;
    int stdinFd = -1;
    int stdoutFd = -1;
    int errorPipe = -1;  // write end; exec closes it (CLOEXEC), a failure writes errno into it
};

[[noreturn]] void ChildFail(const ChildPlan& plan) {
    const int error = errno;
    [[maybe_unused]] auto n = ::write(plan.errorPipe, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
    // Own process group: a Ctrl+C meant for the program must not kill the browser behind its back.
    ::setpgid(0, 0);
    // The group no longer shares the program's fate, so the kernel ends the browser when the
    // program ends, however it ends (a crash or SIGKILL included). SIGTERM lets the browser close
    // its profile cleanly.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) ChildFail(plan);
    // The program may have died before the line above took effect: then nobody is left to own us.
    if (::getppid() != plan.parent) ::_exit(127);
    // Signal dispositions and the mask the program changed (an ignored SIGPIPE) go back to defaults.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(plan.stdinFd, 0) < 0 || ::dup2(plan.stdoutFd, 1) < 0 || ::dup2(1, 2) < 0) ChildFail(plan);
    ::execve(plan.path.c_str(), plan.argv.data(), environ);
    ChildFail(plan);
}

// The executable to run: a name with "/" as it stands (exec then names what is wrong with it),
// any other name searched on PATH.
std::string ResolveExecutable(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    return FindOnPath(name);
}

// Starts the child; 0 with pid set, or the errno of what failed (the exec included).
int Spawn(const std::vector<std::string>& args, const std::string& logPath, pid_t& pid) {
    ChildPlan plan;
    plan.path = ResolveExecutable(args[0]);
    if (plan.path.empty()) return ENOENT;
    for (const std::string& a : args) plan.argv.push_back(const_cast<char*>(a.c_str()));
    plan.argv.push_back(nullptr);
    const Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    // Without a log folder the output is dropped rather than keeping the browser from starting.
    const Fd log(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (devNull.fd < 0) return errno;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
    const Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);
    plan.parent = ::getpid();
    plan.stdinFd = devNull.fd;
    plan.stdoutFd = log.fd >= 0 ? log.fd : devNull.fd;
    plan.errorPipe = writeEnd.fd;
    const pid_t child = ::fork();
    if (child < 0) return errno;
    if (child == 0) RunChild(plan);
    writeEnd.reset();
    int childError = 0;
    ssize_t n;
    while ((n = ::read(readEnd.fd, &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof childError)) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return childError;
    }
    pid = child;
    return 0;
}

}  // namespace

bool LaunchBrowser(const BrowserLaunch& launch, pid_t& processId, std::string& errorText) {
    const bool hasDisplay = HasDisplay();
    std::vector<std::string> args;
    try {
        args = BuildBrowserArgs(launch, hasDisplay, ::geteuid() == 0);
    } catch (const std::exception& e) {
        errorText = e.what();
        return false;
    }
    if (launch.chromeExe.empty()) {
        errorText = std::strerror(ENOENT);
        return false;
    }
    // The browser would read a port beyond 65535 as some other port, or refuse to start silently.
    if (launch.port < 1 || launch.port > 65535) {
        errorText = "Port " + std::to_string(launch.port) + " is outside 1-65535";
        return false;
    }
    if (HeadlessForLackOfDisplay(launch, hasDisplay)) {
        LogLine("LaunchBrowser: no display (DISPLAY and WAYLAND_DISPLAY unset), starting the browser with --headless");
    }
    pid_t pid = 0;
    if (const int rc = Spawn(args, launch.logDir + "browser.log", pid); rc != 0) {
        errorText = std::strerror(rc);
        return false;
    }
    processId = pid;
    return true;
}

}  // namespace gs
