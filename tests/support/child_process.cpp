/*
 * Starts helper programs with fork and execv, with stdin on /dev/null and stdout and stderr
 * appended to a log file, and waits for them. RunChild is SpawnChild followed by a blocking
 * waitpid, and ReadWholeFile wraps ReadFileBytes.
 */
#include "tests/support/child_process.h"

#include "base/text.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gs::test {

pid_t SpawnChild(const std::vector<std::string>& args, const std::string& logPath) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Read before fork so the child can tell whether the parent died before the death signal was
    // armed.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between fork and prctl, no SIGKILL would ever arrive, so the child
        // quits at once.
        if (::getppid() != parent) ::_exit(127);
        const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        // Status 127 marks any failure in the child, including an execv that returns, and RunChild
        // reports it as false.
        if (out < 0 || in < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

bool RunChild(const std::vector<std::string>& args, const std::string& logPath) {
    const pid_t pid = SpawnChild(args, logPath);
    int status = 0;
    // Retries only a waitpid interrupted by a signal.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadWholeFile(const std::string& path) { return ReadFileBytes(path).value_or(""); }

}  // namespace gs::test
