/*
 * Runs the gridscope binary as a child via posix_spawn, reaps it with waitpid, and finds leftover
 * processes by scanning /proc command lines for the home folder. Free helpers write config text
 * and read the program's HTTP /status. pid_ is -1 whenever there is no unreaped child, because
 * running(), stop() and a failed spawn all reset it. That way each child is waited for once, and
 * the destructor's stop is a no-op after an earlier stop.
 */
#include "tests/support/gridscope_process.h"

#include "tests/support/child_process.h"
#include "tests/support/free_port.h"

#include <httplib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace gs::test {

namespace {

// True for a non-empty, all-digit name, the form of /proc process entries; "self" and "12a" give
// false.
bool IsPidName(const char* name) {
    if (*name == '\0') return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Accepts exactly 12 characters ending in ".txt" with no underscore: "abcdefgh.txt" passes,
// "abcd_fgh.txt" and "abc.txt" do not.
bool IsLogFile(const std::string& name) {
    return name.size() == 12 && name.compare(8, 4, ".txt") == 0 && name.find('_') == std::string::npos;
}

}  // namespace

// Each call picks a fresh browser port with FreePort. more lands inside [Browser], before
// [HTTPServer], so its lines must end in \r\n.
std::string HeadlessConfig(int httpPort, const std::string& more) {
    return "[Browser]\r\nPort=" + std::to_string(FreePort()) +
           "\r\nShowBrowserWindow=0\r\nSaveLog=1\r\nUserAgent=\r\nExtraArgs=--disable-gpu "
           "--disable-background-networking --disable-component-update --disable-sync --no-first-run\r\n" +
           more + "[HTTPServer]\r\nPort=" + std::to_string(httpPort) + "\r\n";
}

nlohmann::json ProgramStatus(int httpPort) {
    httplib::Client client("127.0.0.1", httpPort);
    client.set_read_timeout(30, 0);
    const httplib::Result res = client.Get("/status");
    // A failed connection, a non-200 answer, or a body that is not a JSON object all give an empty
    // object; parse with exceptions off yields a discarded value instead of throwing.
    if (!res || res->status != 200) return nlohmann::json::object();
    nlohmann::json reply = nlohmann::json::parse(res->body, nullptr, false);
    return reply.is_object() ? reply : nlohmann::json::object();
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream state is checked after writing, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

GridscopeProcess::GridscopeProcess(std::string homeDir) : home_(std::move(homeDir)) {
    const std::string binary = GRIDSCOPE_BINARY;
    const std::string output = home_ + "/stdout.log";
    std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>("--home"),
                               const_cast<char*>(home_.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in order: fd 1 is opened on stdout.log first, then fd 2 becomes its copy.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("GridscopeProcess: spawn failed: " + std::string(std::strerror(rc)));
    }
}

GridscopeProcess::~GridscopeProcess() {
    stop(std::chrono::seconds(10));
    // Kills any process whose command line still names the home folder, such as a browser in its
    // own group. The trailing slash keeps "/tmp/a" from matching "/tmp/ab".
    for (pid_t pid : ProcessesUsing(home_ + "/")) ::kill(pid, SIGKILL);
}

bool GridscopeProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // Any result other than the pid, including 0 while the child still runs, counts as running.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    lastStatus_ = status;
    return false;
}

int GridscopeProcess::stop(std::chrono::milliseconds timeout) {
    // Nothing to stop when no child is left or it was already reaped.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // Polls with WNOHANG every 20 ms until the deadline.
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return -1;
}

std::vector<pid_t> GridscopeProcess::ProcessesUsing(const std::string& dir) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc)) {
        if (!IsPidName(entry->d_name)) continue;
        // cmdline holds the arguments separated by NUL bytes, which std::string keeps, so find
        // still matches within one argument. An entry that vanished reads as empty and matches
        // nothing.
        std::string cmdline = ReadWholeFile(std::string("/proc/") + entry->d_name + "/cmdline");
        if (cmdline.find(dir) != std::string::npos) found.push_back(std::atoi(entry->d_name));
    }
    ::closedir(proc);
    return found;
}

std::string GridscopeProcess::logText() const {
    std::string text;
    const std::string logDir = home_ + "/log/";
    DIR* dir = ::opendir(logDir.c_str());
    if (!dir) return text;
    while (const dirent* entry = ::readdir(dir)) {
        // Files are joined in readdir order, which is not sorted.
        if (IsLogFile(entry->d_name)) text += ReadWholeFile(logDir + entry->d_name);
    }
    ::closedir(dir);
    return text;
}

}  // namespace gs::test
