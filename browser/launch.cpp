#include "browser/launch.h"

#include "base/log.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace gs {

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// The spawn attributes and the log file, released on every return path.
class SpawnSetup {
public:
    explicit SpawnSetup(const std::string& logPath) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
        logFd_ = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        // Without a log folder the output is dropped rather than keeping the browser from starting.
        if (logFd_ >= 0) posix_spawn_file_actions_adddup2(&actions_, logFd_, 1);
        else posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, 1, 2);

        // Own process group: a Ctrl+C meant for the program must not kill the browser behind its back.
        // Signal dispositions the program changed (an ignored SIGPIPE) go back to their defaults.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        posix_spawnattr_setpgroup(&attr_, 0);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
        if (logFd_ >= 0) ::close(logFd_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // posix_spawn reports a failed exec (missing file, no permission, bad format) as its result.
    int spawn(const std::vector<std::string>& args, pid_t& pid) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        return ::posix_spawnp(&pid, argv[0], &actions_, &attr_, argv.data(), environ);
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
    int logFd_ = -1;
};

}  // namespace

bool HasDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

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
    if (HeadlessForLackOfDisplay(launch, hasDisplay)) {
        LogLine("LaunchBrowser: no display (DISPLAY and WAYLAND_DISPLAY unset), starting the browser with --headless");
    }
    SpawnSetup setup(launch.logDir + "browser.log");
    pid_t pid = 0;
    if (const int rc = setup.spawn(args, pid); rc != 0) {
        errorText = std::strerror(rc);
        return false;
    }
    processId = pid;
    return true;
}

}  // namespace gs
