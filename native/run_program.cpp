#include "native/run_program.h"

#include "base/folders.h"
#include "browser/executable_search.h"
#include "browser/shell_words.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace gs {

namespace {

namespace fs = std::filesystem;

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A thread per child waits for its end; it costs nothing while the child runs, and it never
// touches children of others as a SIGCHLD handler or waitpid(-1) would.
void ReapWhenDone(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

ProgramStart Spawn(const std::vector<std::string>& argv, const std::string& folder) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: a terminal's Ctrl+C for Gridscope does not reach the program. The
    // signal dispositions Gridscope changed (an ignored SIGPIPE) and its mask are not the child's.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {false, std::strerror(rc)};
    ReapWhenDone(pid);
    return {true, {}};
}

}  // namespace

std::string ResolveProgram(const std::string& program, const Folders& folders) {
    if (program.empty()) return {};
    std::string path = program;
    if (program.find('/') == std::string::npos) path = folders.AppDir + program;
    if (fs::exists(path)) return path;
    return FindOnPath(fs::path(program).filename().string());
}

ProgramStart RunProgram(const std::string& program, const std::string& args, const Folders& folders) {
    const std::string path = ResolveProgram(program, folders);
    if (path.empty()) return {false, program + ": " + std::strerror(ENOENT)};
    if (IsExecutableFile(path)) {
        // Absolute, because the child changes into the program's folder before it starts it.
        const std::string absolute = fs::absolute(path).lexically_normal().string();
        const auto words = SplitShellWords(args);
        if (!words) return {false, "unbalanced quotes in the arguments: " + args};
        std::vector<std::string> argv{absolute};
        argv.insert(argv.end(), words->begin(), words->end());
        return Spawn(argv, fs::path(absolute).parent_path().string());
    }
    const std::string opener = FindOnPath("xdg-open");
    if (opener.empty()) return {false, "xdg-open: " + std::string(std::strerror(ENOENT))};
    return Spawn({opener, path}, {});
}

}  // namespace gs
